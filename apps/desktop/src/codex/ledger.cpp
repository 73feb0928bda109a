/*
 * Keeps the sync ledger on disk and computes the digest that identifies a batch. A run takes the
 * lock, loads the ledger, and later saves the same loaded object, whose unreadable flag decides
 * whether the old file is set aside first. The digest is taken over a canonical text, so the order
 * in which records with distinct keys were collected does not change it.
 */
#include "codex/ledger.hpp"

#include <algorithm>
#include <utility>

#include "codex/sections.hpp"
#include "common/digest.hpp"
#include "records/json_text.hpp"
#include "records/record_file.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

fs::path codex_sync_ledger_path(const Store& store) { return data_dir(store) / "codex_sync_ledger.json"; }

Result<EditLock> lock_codex_sync_ledger(const Store& store) {
  // Local but static, so callers in this process share one mutex; a plain local would exclude
  // nobody.
  static std::mutex ledger_mutex;
  std::error_code ec;
  // The lock is taken beside the ledger, so on a first run the folder has to exist before it.
  fs::create_directories(data_dir(store), ec);
  return EditLock::take(ledger_mutex, codex_sync_ledger_path(store));
}

LoadedCodexLedger load_codex_sync_ledger(const Store& store) {
  auto loaded = load_record_file<CodexSyncLedger>(codex_sync_ledger_path(store));
  return LoadedCodexLedger{std::move(loaded.value), loaded.unreadable};
}

std::string codex_sync_ledger_text(const CodexSyncLedger& ledger) {
  std::string text = json::to_pretty(ledger);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Status save_codex_sync_ledger(const Store& store, const LoadedCodexLedger& loaded) {
  const fs::path path = codex_sync_ledger_path(store);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // The file may have gone since it was loaded; then there is nothing to keep and the save goes
  // ahead.
  if (loaded.unreadable && fs::exists(path, ec)) {
    if (auto kept = keep_unreadable_aside(path, "The Codex sync ledger was not saved"); !kept) return kept;
  }
  return files::write_atomic(path, codex_sync_ledger_text(loaded.ledger));
}

namespace {

// Each record's compact form beside its sort key, in ascending key order, joined as an array.
template <class Record, class Key>
void append_sorted(std::string& out, const std::vector<Record>& records, Key key) {
  // decltype does not evaluate front(), so an empty list is fine here and comes out as ",[]".
  std::vector<std::pair<decltype(key(records.front())), std::string>> rows;
  rows.reserve(records.size());
  for (const auto& record : records) rows.emplace_back(key(record), codex_compact(record));
  // Stable, so records with equal keys keep their incoming order: ids 7, 3, 7 become 3, then the
  // first 7, then the second. For such duplicates the digest does depend on the input order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out += ",[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += rows[i].second;
  }
  out += ']';
}

}  // namespace

std::string codex_batch_compact(std::string_view flavor, const std::optional<std::string>& realm,
                                const CodexBatchRecords& records, const std::vector<std::string>& source_watermarks) {
  const auto by_id = [](const auto& r) { return r.id; };
  // The order of the parts belongs to the digest; changing it makes an unchanged batch differ from
  // the digest stored in the ledger. Flavour "retail" with no realm, records or watermarks gives
  // ["retail",null,[],[],[],[],[],[],[],[]].
  std::string out = "[" + json::to_compact(std::string(flavor)) + ",";
  out += realm ? json::to_compact(*realm) : std::string("null");
  append_sorted(out, records.items, by_id);
  append_sorted(out, records.quests, by_id);
  append_sorted(out, records.npcs, by_id);
  append_sorted(out, records.objects, by_id);
  append_sorted(out, records.spells, by_id);
  append_sorted(out, records.recipes, [](const OutgoingIngestRecipe& r) { return r.spell_id; });
  append_sorted(out, records.zone_maps, [](const OutgoingIngestZoneMap& r) { return r.zone; });
  out += ',' + json::to_compact(source_watermarks) + ']';
  return out;
}

std::string codex_batch_hash(std::string_view flavor, const std::optional<std::string>& realm,
                             const CodexBatchRecords& records, const std::vector<std::string>& source_watermarks) {
  return sha256_hex(codex_batch_compact(flavor, realm, records, source_watermarks));
}

}  // namespace corvanthe
