#pragma once
// The Codex sync ledger: per saved-variables file what the last read took from it, and per
// flavour the digest and time of the last batch the web service accepted. One JSON file in
// the data folder, held by one sync run at a time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/records.hpp"
#include "common/result.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct CodexSyncLedger {
  std::map<std::string, FileSyncCursor> files;
  std::map<std::string, std::string> last_uploaded_batch_sha256;
  std::map<std::string, std::uint64_t> last_uploaded_at;

  static constexpr std::string_view record_name = "CodexSyncLedger";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CodexSyncLedger;
    return std::make_tuple(defaulted<&S::files>("files"),
                           defaulted<&S::last_uploaded_batch_sha256>("lastUploadedBatchSha256"),
                           defaulted<&S::last_uploaded_at>("lastUploadedAt"));
  }
};

// The ledger as loaded: the defaults when the file is missing or does not read, and whether
// an existing file failed to read (it is kept aside before the next save replaces it).
struct LoadedCodexLedger {
  CodexSyncLedger ledger;
  bool unreadable = false;
};

// "codex_sync_ledger.json" in the data folder.
std::filesystem::path codex_sync_ledger_path(const Store& store);

// Held for a whole sync run: the process's ledger mutex and the file lock beside the ledger,
// so a second instance or a command-line run never interleaves with this one.
Result<EditLock> lock_codex_sync_ledger(const Store& store);

LoadedCodexLedger load_codex_sync_ledger(const Store& store);

// Writes the ledger pretty-printed (two-space indent, no final line feed) through a new file
// renamed over the old one. An unreadable old file is first copied aside; when that fails
// nothing is written and the failure is returned.
Status save_codex_sync_ledger(const Store& store, const LoadedCodexLedger& loaded);
std::string codex_sync_ledger_text(const CodexSyncLedger& ledger);

// The seven record lists of one flavour's batch.
struct CodexBatchRecords {
  std::vector<OutgoingIngestItem> items;
  std::vector<OutgoingIngestQuest> quests;
  std::vector<OutgoingIngestNpc> npcs;
  std::vector<OutgoingIngestObject> objects;
  std::vector<OutgoingIngestSpell> spells;
  std::vector<OutgoingIngestRecipe> recipes;
  std::vector<OutgoingIngestZoneMap> zone_maps;
};

// The digest of one flavour's batch: the array of flavour, realm (null when none), the seven
// record lists each ascending by its key, and the source watermarks in their order.
std::string codex_batch_compact(std::string_view flavor, const std::optional<std::string>& realm,
                                const CodexBatchRecords& records, const std::vector<std::string>& source_watermarks);
std::string codex_batch_hash(std::string_view flavor, const std::optional<std::string>& realm,
                             const CodexBatchRecords& records, const std::vector<std::string>& source_watermarks);

}  // namespace corvanthe
