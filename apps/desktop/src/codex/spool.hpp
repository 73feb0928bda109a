#pragma once
// The local Codex spool: per flavour the records found new and not yet accepted by the web
// service, and the armory snapshots waiting for their upload. One JSON file in the data
// folder, owned by one sync run at a time.
//
// The spool and the sync ledger change together: both are written beside themselves as new
// files, then a commit marker, then both are renamed and the marker removed. The next run
// first completes a marked commit and drops new files without a marker, so a crash, a kill
// or a failed write leaves both files old or both new.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/ledger.hpp"
#include "codex/records.hpp"
#include "common/result.hpp"
#include "lua/armory_records.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct SpooledFlavorBatch {
  std::optional<std::string> realm;
  std::vector<std::string> source_watermarks;
  std::map<std::string, OutgoingIngestItem> items;
  std::map<std::string, OutgoingIngestQuest> quests;
  std::map<std::string, OutgoingIngestNpc> npcs;
  std::map<std::string, OutgoingIngestObject> objects;
  std::map<std::string, OutgoingIngestSpell> spells;
  std::map<std::string, OutgoingIngestRecipe> recipes;
  std::map<std::string, OutgoingIngestZoneMap> zone_maps;

  static constexpr std::string_view record_name = "SpooledFlavorBatch";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SpooledFlavorBatch;
    return std::make_tuple(defaulted<&S::realm, Omit::IfNone>("realm"),
                           defaulted<&S::source_watermarks>("sourceWatermarks"), defaulted<&S::items>("items"),
                           defaulted<&S::quests>("quests"), defaulted<&S::npcs>("npcs"),
                           defaulted<&S::objects>("objects"), defaulted<&S::spells>("spells"),
                           defaulted<&S::recipes>("recipes"), defaulted<&S::zone_maps>("zoneMaps"));
  }
};

using ArmoryFlavorMap = std::map<std::string, OutgoingArmoryCharacter>;

struct CodexLocalSpool {
  std::map<std::string, SpooledFlavorBatch> flavors;
  std::map<std::string, ArmoryFlavorMap> armory_by_flavor;

  static constexpr std::string_view record_name = "CodexLocalSpool";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CodexLocalSpool;
    return std::make_tuple(defaulted<&S::flavors>("flavors"), defaulted<&S::armory_by_flavor>("armoryByFlavor"));
  }
};

inline constexpr std::size_t kMaxSourceWatermarks = 32;

struct LoadedCodexSpool {
  CodexLocalSpool spool;
  bool unreadable = false;
};

// "codex_local_spool.json" in the data folder.
std::filesystem::path codex_local_spool_path(const Store& store);
// Any failure (missing, not UTF-8, not the spool's shape, a repeated key, one record its
// reader refuses) gives the empty spool; `unreadable` tells an existing file that failed.
LoadedCodexSpool load_codex_local_spool(const Store& store);
// Pretty, two-space indent, no line feed at the end.
std::string codex_local_spool_text(const CodexLocalSpool& spool);

// The realm-and-name key of an armory snapshot in the spool: both trimmed and lower-cased,
// joined by a colon, realm first.
std::string armory_spool_key(const OutgoingArmoryCharacter& character);

// Appends each watermark the batch does not hold yet, keeping the newest 32.
void add_source_watermarks(SpooledFlavorBatch& batch, const std::vector<std::string>& watermarks);
// Folds a run's new records into a waiting batch, one record per entity: counters add up,
// pins merge, texts refresh, recipes and zone maps are replaced whole.
void merge_spooled_batch(SpooledFlavorBatch& batch, const std::optional<std::string>& run_realm,
                         CodexBatchRecords&& records);
bool spooled_batch_is_empty(const SpooledFlavorBatch& batch);
// The sum of the NPCs' and objects' `dropDeltas` (quest drops do not count).
std::int64_t batch_drop_sample_count(const SpooledFlavorBatch& batch);
// The batch's seven maps as lists, each ascending by its key (ids; recipes' spell ids; zones
// by bytes).
CodexBatchRecords spooled_batch_records(const SpooledFlavorBatch& batch);

// ---- the paired commit -------------------------------------------------------------------

// Where a commit stands; a test hook may stop a commit at any of them, as a crash would.
enum class CodexCommitStep { NewFilesWritten, MarkerWritten, SpoolRenamed, LedgerRenamed };
// Called at each step of every commit; a hook that throws stops the commit there. Tests only.
using CodexCommitHook = std::function<void(CodexCommitStep)>;
void set_codex_commit_hook(CodexCommitHook hook);

// What one commit replaces: the spool, the ledger, or both. An unreadable old file is kept
// aside before it is replaced.
struct CodexCommit {
  const LoadedCodexSpool* spool = nullptr;
  const LoadedCodexLedger* ledger = nullptr;
};

// Writes the new files, the marker, renames both and removes the marker. A failure answers
// "Failed creating Codex spool dir: {}" or "Failed saving local Codex spool: {}"; the old
// files then stay as they were.
Status commit_codex_files(const Store& store, const CodexCommit& commit);
// Completes a commit whose marker is on disk; drops new files that have none.
void recover_codex_commit(const Store& store);

}  // namespace corvanthe
