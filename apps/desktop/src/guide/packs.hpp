#pragma once
// Leveling packs: share codes, reading pasted input, the id rule of local packs, and the
// pack store in the data folder's "leveling_packs" (index, pack files, the progress of the
// packs not in use) with activation of a pack in the guide runtime.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "guide/pack_records.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kPackShareCodePrefix = "CVG1:";
// A share code never inflates past this.
inline constexpr std::uint64_t kMaxPackShareCodeBytes = std::uint64_t{64} << 20;
inline constexpr std::string_view kPackIndexFileName = "index.json";
inline constexpr std::string_view kPackProgressFileName = "pack_progress.json";

// ---- pack files and share codes ---------------------------------------------------------

Result<std::string> encode_pack_share_code(const LevelingPackFile& pack);

// A share code, a pack file's JSON or a bare dataset's JSON, as a pack file.
Result<LevelingPackFile> guide_parse_pack_input(std::string_view input);

// The id rule of local packs: lowered, letters, digits, "-" and "_" kept, spaces as one
// "-", at most 48 characters, no "-" at either end; an empty result or the built-in pack's
// id gives "custom-{unix seconds}".
std::string custom_pack_id(std::string_view text);

// Whether `id` (already trimmed) may name a file of the store: the built-in id, or an id
// that the id rule keeps as it is.
bool is_storable_pack_id(std::string_view id);

// The pack file as a JSON value with its keys in ascending byte order at every depth.
Result<Json> serialize_leveling_pack_file_value(const LevelingPackFile& pack);

// ---- the store --------------------------------------------------------------------------

// character id -> pack id -> step progress.
using PackProgressMap = std::map<std::string, std::map<std::string, GuideStatusMap>>;

std::filesystem::path leveling_packs_dir(const Store& store);
// The index, newest first; when "index.json" does not read, or is missing while pack files
// are present, the index the pack files give (each under its file's id, with its own header).
std::vector<LevelingPackSummary> guide_load_pack_index(const Store& store);
Status guide_save_pack_index(const Store& store, const std::vector<LevelingPackSummary>& list);
void drop_pack_by_id(std::vector<LevelingPackSummary>& list, std::string_view id);

LevelingPackList guide_list_packs(const GuideRuntime& runtime, const Store& store);
Result<LevelingPackFile> guide_load_pack(const GuideRuntime& runtime, const Store& store,
                                         const std::optional<std::string>& pack_id);
Result<std::string> guide_export_pack_json(const GuideRuntime& runtime, const Store& store,
                                           const std::optional<std::string>& pack_id);
Result<std::string> guide_encode_share_code(const GuideRuntime& runtime, const Store& store,
                                            const std::optional<std::string>& pack_id);
Result<LevelingPackList> guide_activate_pack(GuideRuntime& runtime, const Store& store,
                                             const std::optional<WowClient>& client, std::string_view pack_id);
Result<LevelingPackSummary> guide_store_pack(GuideRuntime& runtime, const Store& store,
                                             const std::optional<WowClient>& client, LevelingPackFile pack,
                                             bool activate);
Result<LevelingPackSummary> guide_import_pack_input(GuideRuntime& runtime, const Store& store,
                                                    const std::optional<WowClient>& client,
                                                    std::string_view raw_input, bool activate);
Result<LevelingPackList> guide_delete_pack(GuideRuntime& runtime, const Store& store,
                                           const std::optional<WowClient>& client, std::string_view pack_id);

// What the web service answered for a published pack.
struct PackPublishRecord {
  std::string server_id;
  std::string author;
  std::string version;
  std::string name;
  std::string tagline;
  std::string description;
  std::string flavor;
  std::string faction;
  std::vector<std::string> tags;
};
Status guide_record_pack_publish(GuideRuntime& runtime, const Store& store, std::string_view local_pack_id,
                                 const PackPublishRecord& record);

// The active pack named in guide_progress.json, read from the store for start-up: its
// reference and prepared dataset, or none when it is the built-in pack or cannot be used.
struct RestoredPack {
  GuidePackRef ref;
  LoadedGuideDataset dataset;
};
std::optional<RestoredPack> restore_active_pack(const Store& store);

// The client's guide folder when its "CorvantheCompanion_Guide.toc" is a regular file.
std::optional<std::filesystem::path> installed_guide_folder(const std::optional<WowClient>& client);

}  // namespace corvanthe
