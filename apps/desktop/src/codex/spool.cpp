/*
 * Keeps Codex records and armory characters waiting in a local JSON spool, one batch per flavor,
 * until they are taken out as sorted lists. New records are folded into the batch by id, so
 * repeated sightings become one record with newer fields and summed counts. Saving puts the spool
 * and the sync ledger in place as one unit: both are written beside the old files, a marker
 * decides the commit, and renames finish it. Recovery either completes a commit whose marker
 * exists or throws its new files away. It has to run before loading, because loading reads only
 * the final file name.
 */
#include "codex/spool.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "codex/sections.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/side_by_side.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "records/json_text.hpp"
#include "records/record.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

// Its presence alone decides what recovery does; the names written inside it are not read back
// here.
constexpr std::string_view kMarkerName = "codex_commit.marker";

// An absent fresh value leaves the held one alone, so a sparse later record can't wipe fields that
// an earlier one filled. The fresh value is moved from.
template <class T>
void take_if(std::optional<T>& held, std::optional<T>& fresh) {
  if (fresh) held = std::move(fresh);
}

void take_name(std::string& held, std::string& fresh) {
  if (!fresh.empty()) held = std::move(fresh);
}

// A non-empty list replaces the held list whole; entries are not appended, so the same tooltip
// seen twice does not double its lines.
template <class T>
void take_list(std::vector<T>& held, std::vector<T>& fresh) {
  if (!fresh.empty()) held = std::move(fresh);
}

// Counts are increments, so they add up: held 3 and fresh 2 give 5. Values below 1 are skipped
// before the lookup, since held[key] would otherwise create a zero entry.
void add_counts(CountMap& held, const CountMap& fresh) {
  for (const auto& [key, value] : fresh) {
    if (value >= 1) held[key] += value;
  }
}

void add_delta(std::int64_t& held, std::int64_t fresh) {
  if (fresh >= 1) held += fresh;
}

// Keeps the highest value seen. An absent held value counts as 0, so the result is never negative
// once a fresh value arrives.
void larger(std::optional<std::int64_t>& held, const std::optional<std::int64_t>& fresh) {
  if (fresh) held = std::max(held.value_or(0), *fresh);
}

void merge_into(OutgoingIngestItem& held, OutgoingIngestItem& fresh) {
  take_name(held.name, fresh.name);
  take_if(held.quality, fresh.quality);
  take_if(held.ilvl, fresh.ilvl);
  take_if(held.rlvl, fresh.rlvl);
  take_if(held.item_class, fresh.item_class);
  take_if(held.item_subclass, fresh.item_subclass);
  take_if(held.type_label, fresh.type_label);
  take_if(held.subtype_label, fresh.subtype_label);
  take_if(held.equip_loc, fresh.equip_loc);
  take_if(held.icon, fresh.icon);
  take_if(held.sell_copper, fresh.sell_copper);
  take_list(held.tooltip_lines, fresh.tooltip_lines);
}

void merge_into(OutgoingIngestQuest& held, OutgoingIngestQuest& fresh) {
  take_name(held.name, fresh.name);
  take_if(held.quest_level, fresh.quest_level);
  take_if(held.req_level, fresh.req_level);
  take_if(held.zone, fresh.zone);
  take_if(held.objectives, fresh.objectives);
  take_if(held.description, fresh.description);
  take_if(held.xp_reward, fresh.xp_reward);
  take_if(held.money_copper, fresh.money_copper);
  take_if(held.start_npc_id, fresh.start_npc_id);
  take_if(held.end_npc_id, fresh.end_npc_id);
  take_if(held.start_object_id, fresh.start_object_id);
  take_if(held.end_object_id, fresh.end_object_id);
  take_list(held.reward_items, fresh.reward_items);
  take_list(held.choice_items, fresh.choice_items);
}

// Three rules meet here: descriptive fields take the newest value, health, level and rank keep an
// extreme, and kills and drops are summed. A field put under the wrong rule would lose or double
// data on the next merge.
void merge_into(OutgoingIngestNpc& held, OutgoingIngestNpc& fresh) {
  take_name(held.name, fresh.name);
  take_if(held.sub_name, fresh.sub_name);
  take_if(held.creature_type, fresh.creature_type);
  take_if(held.faction, fresh.faction);
  take_if(held.zone, fresh.zone);
  take_if(held.x, fresh.x);
  take_if(held.y, fresh.y);
  larger(held.max_health, fresh.max_health);
  larger(held.max_level, fresh.max_level);
  larger(held.rank, fresh.rank);
  if (fresh.min_level) {
    // A held level of 0 or less counts as unknown and gives way. Held 10 stays against fresh 12,
    // while held 0 or held 14 is replaced by 12.
    const bool keep = held.min_level && *held.min_level > 0 && *held.min_level < *fresh.min_level;
    if (!keep) held.min_level = fresh.min_level;
  }
  merge_spawn_pins(held.spawns, std::move(fresh.spawns));
  add_delta(held.kill_delta, fresh.kill_delta);
  add_delta(held.quest_kill_delta, fresh.quest_kill_delta);
  add_counts(held.drop_deltas, fresh.drop_deltas);
  add_counts(held.quest_drop_deltas, fresh.quest_drop_deltas);
  // A price is a current value and not an increment, so the newest one replaces the held one;
  // prices below 1 are ignored.
  for (const auto& [key, price] : fresh.vendor_prices) {
    if (price >= 1) held.vendor_prices[key] = price;
  }
}

void merge_into(OutgoingIngestObject& held, OutgoingIngestObject& fresh) {
  take_name(held.name, fresh.name);
  take_if(held.zone, fresh.zone);
  take_if(held.x, fresh.x);
  take_if(held.y, fresh.y);
  merge_spawn_pins(held.spawns, std::move(fresh.spawns));
  add_delta(held.open_delta, fresh.open_delta);
  add_delta(held.quest_open_delta, fresh.quest_open_delta);
  add_counts(held.drop_deltas, fresh.drop_deltas);
  add_counts(held.quest_drop_deltas, fresh.quest_drop_deltas);
}

void merge_into(OutgoingIngestSpell& held, OutgoingIngestSpell& fresh) {
  take_name(held.name, fresh.name);
  take_if(held.rank_text, fresh.rank_text);
  take_if(held.icon, fresh.icon);
  take_if(held.class_name, fresh.class_name);
  take_if(held.cost_text, fresh.cost_text);
  take_if(held.range_text, fresh.range_text);
  take_if(held.cast_time_text, fresh.cast_time_text);
  take_if(held.cooldown_text, fresh.cooldown_text);
  take_list(held.tooltip_lines, fresh.tooltip_lines);
}

// The map key is the decimal text of the id. The first record for an id is moved in unchanged, and
// later ones, even from the same list, go through merge_into. The fresh records are left moved
// from.
template <class Record>
void merge_by_id(std::map<std::string, Record>& map, std::vector<Record>& fresh) {
  for (Record& record : fresh) {
    auto [at, inserted] = map.try_emplace(std::to_string(record.id));
    if (inserted) {
      at->second = std::move(record);
    } else {
      merge_into(at->second, record);
    }
  }
}

// The map is ordered by key text, where "10" comes before "9", so the copies are sorted again by
// the real key. The map itself is not changed.
template <class Record, class Key>
std::vector<Record> sorted_values(const std::map<std::string, Record>& map, Key key) {
  std::vector<Record> list;
  list.reserve(map.size());
  for (const auto& [ignored, record] : map) list.push_back(record);
  std::stable_sort(list.begin(), list.end(), [&](const Record& a, const Record& b) { return key(a) < key(b); });
  return list;
}

// A function-local static, made on first use. Read or replace it only while holding
// commit_hook_mutex.
CodexCommitHook& commit_hook() {
  static CodexCommitHook hook;
  return hook;
}

std::mutex& commit_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The hook is copied under the lock and called after it is released. Calling it under the lock
// would deadlock a hook that itself calls set_codex_commit_hook, because the mutex is not
// recursive.
void reach(CodexCommitStep step) {
  CodexCommitHook hook;
  {
    std::lock_guard lock(commit_hook_mutex());
    hook = commit_hook();
  }
  if (hook) hook(step);
}

// The suffix keeps the new file in the same folder as its target, so the later rename does not
// cross file systems.
fs::path new_file(const fs::path& path) { return fs::path(path.string() + ".new"); }


Status rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

fs::path codex_local_spool_path(const Store& store) { return data_dir(store) / "codex_local_spool.json"; }

// A missing file gives an empty spool with `unreadable` false. A file that exists but can't be
// read, is not UTF-8 or does not parse also gives an empty spool, but with `unreadable` true,
// which makes commit_codex_files keep a copy before replacing it.
LoadedCodexSpool load_codex_local_spool(const Store& store) {
  LoadedCodexSpool out;
  const fs::path path = codex_local_spool_path(store);
  auto text = files::read_file(path);
  std::error_code ec;
  if (!text) {
    out.unreadable = fs::exists(path, ec);
    return out;
  }
  if (!is_valid_utf8(*text)) {
    out.unreadable = true;
    return out;
  }
  auto spool = json::from_text<CodexLocalSpool>(*text);
  if (!spool) {
    out.unreadable = true;
    return out;
  }
  out.spool = std::move(*spool);
  return out;
}

namespace {

// One map entry of the spool's text: its key, and the record it holds, written later.
struct SpoolEntry {
  std::string head;                        // the text before the record: separator, indent, key
  std::function<std::string()> record;     // the record's pretty text, at the indent of the key
  // Filled by finish() from `record`; stays empty for plain layout pieces, whose whole text is in
  // `head`.
  std::string text;
};

// `text` (pretty, as written at the top level) indented as a value written at `indent`.
std::string indented(std::string text, std::size_t indent) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The pad goes after each line break and not before the first line, which continues behind its
  // key. With indent 4, "{\n  \"a\": 1\n}" has its second line start at column 6 and its closing
  // brace at column 4.
  const std::string pad(indent, ' ');
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  std::string out;
  out.reserve(text.size() + lines * indent);
  std::size_t from = 0;
  while (true) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) break;
    out.append(text, from, end + 1 - from);
    out += pad;
    from = end + 1;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Keys go through the JSON writer so that quotes, backslashes and control characters in them are
// escaped.
std::string quoted(const std::string& key) { return json::to_compact(key); }

// The spool's layout, written here; the records' own texts (nearly all of the file) are made
// on a few threads at once.
class SpoolTextBuilder {
 public:
  void text(std::string piece) { pieces_.push_back({std::move(piece), nullptr, {}}); }
  // Only the layout is made now. Each piece keeps a pointer to its record, so the map must stay
  // alive and unchanged until finish() returns.
  template <class Record>
  void map(const std::map<std::string, Record>& records, std::size_t indent) {
    if (records.empty()) {
      text("{}");
      return;
    }
    text("{");
    bool first = true;
    for (const auto& [key, record] : records) {
      std::string head = first ? "\n" : ",\n";
      head += std::string(indent + 2, ' ') + quoted(key) + ": ";
      const Record* held = &record;
      pieces_.push_back({std::move(head), [held, indent] {
                           return indented(json::to_pretty(*held, json::FloatForm::Shortest), indent + 2);
                         },
                         {}});
      first = false;
    }
    text("\n" + std::string(indent, ' ') + "}");
  }
  // Runs the stored record functions, then joins all pieces in the order they were added, so the
  // result does not depend on which thread finishes first.
  std::string finish() {
    std::vector<SpoolEntry*> work;
    for (auto& piece : pieces_) {
      if (piece.record) work.push_back(&piece);
    }
    // One worker per 256 records, at least 1 and at most 8: 600 records give 2 workers, 5000 give
    // 8.
    const std::size_t workers = std::min<std::size_t>(8, std::max<std::size_t>(1, work.size() / 256));
    std::vector<std::function<void()>> jobs;
    for (std::size_t part = 0; part < workers; ++part) {
      // Workers take every workers-th entry, so with 3 of them part 1 handles entries 1, 4, 7 and
      // so on. No two write to the same entry, which is why no lock is needed. `work` is captured
      // by reference, so the jobs must be done before this function goes on.
      jobs.push_back([&work, part, workers] {
        for (std::size_t i = part; i < work.size(); i += workers) work[i]->text = work[i]->record();
      });
    }
    side_by_side(std::move(jobs));
    std::size_t size = 0;
    for (const auto& piece : pieces_) size += piece.head.size() + piece.text.size();
    std::string out;
    out.reserve(size);
    for (const auto& piece : pieces_) {
      out += piece.head;
      out += piece.text;
    }
    return out;
  }

 private:
  // Order here is order in the file. It must not grow while finish() holds pointers into it.
  std::vector<SpoolEntry> pieces_;
};

}  // namespace

// load_codex_local_spool parses this text back into a CodexLocalSpool, so a key changed here has
// to match what that parser expects.
std::string codex_local_spool_text(const CodexLocalSpool& spool) {
  SpoolTextBuilder out;
  out.text("{\n  \"flavors\": ");
  if (spool.flavors.empty()) out.text("{}");
  else {
    out.text("{");
    bool first = true;
    for (const auto& [flavor, batch] : spool.flavors) {
      out.text(std::string(first ? "\n" : ",\n") + "    " + quoted(flavor) + ": {\n");
      first = false;
      // The trailing comma is right because sourceWatermarks always follows; an absent realm
      // leaves no key at all.
      if (batch.realm) out.text("      \"realm\": " + quoted(*batch.realm) + ",\n");
      out.text("      \"sourceWatermarks\": " + indented(json::to_pretty(batch.source_watermarks), 6));
      // Each section writes its own leading comma, so sections can be added or reordered without
      // touching the one before.
      auto kind = [&](const char* key, const auto& records) {
        out.text(",\n      \"" + std::string(key) + "\": ");
        out.map(records, 6);
      };
      kind("items", batch.items);
      kind("quests", batch.quests);
      kind("npcs", batch.npcs);
      kind("objects", batch.objects);
      kind("spells", batch.spells);
      kind("recipes", batch.recipes);
      kind("zoneMaps", batch.zone_maps);
      out.text("\n    }");
    }
    out.text("\n  }");
  }
  out.text(",\n  \"armoryByFlavor\": ");
  if (spool.armory_by_flavor.empty()) out.text("{}");
  else {
    out.text("{");
    bool first = true;
    for (const auto& [flavor, characters] : spool.armory_by_flavor) {
      out.text(std::string(first ? "\n" : ",\n") + "    " + quoted(flavor) + ": ");
      first = false;
      out.map(characters, 4);
    }
    out.text("\n  }");
  }
  out.text("\n}");
  return out.finish();
}

// Trimming and lowering let different spellings meet in one entry: realm " Northmoor " and name
// "Vela" give "northmoor:vela".
std::string armory_spool_key(const OutgoingArmoryCharacter& character) {
  return ascii_lower(trim(character.realm)) + ":" + ascii_lower(trim(character.name));
}

// A mark already held keeps its place. A new one goes to the end, and once the list exceeds
// kMaxSourceWatermarks the one at the front, the earliest added, is dropped.
void add_source_watermarks(SpooledFlavorBatch& batch, const std::vector<std::string>& watermarks) {
  auto& held = batch.source_watermarks;
  for (const std::string& mark : watermarks) {
    if (std::find(held.begin(), held.end(), mark) != held.end()) continue;
    held.push_back(mark);
    if (held.size() > kMaxSourceWatermarks) held.erase(held.begin());
  }
}

void merge_spooled_batch(SpooledFlavorBatch& batch, const std::optional<std::string>& run_realm,
                         CodexBatchRecords&& records) {
  // The first realm known for the batch stays; later runs only fill it while it is absent.
  if (!batch.realm) batch.realm = run_realm;
  merge_by_id(batch.items, records.items);
  merge_by_id(batch.quests, records.quests);
  merge_by_id(batch.npcs, records.npcs);
  merge_by_id(batch.objects, records.objects);
  merge_by_id(batch.spells, records.spells);
  // Recipes are replaced whole by the newest one for the same spell_id, with no field-by-field
  // merge.
  for (OutgoingIngestRecipe& recipe : records.recipes) {
    batch.recipes[std::to_string(recipe.spell_id)] = std::move(recipe);
  }
  for (OutgoingIngestZoneMap& map : records.zone_maps) {
    // A map without a zone has no usable key, and one without tiles would replace a good held map
    // with nothing.
    if (map.zone.empty() || map.tiles.empty()) continue;
    // std::move is only a cast here; the zone is still intact when the key is made, and the
    // contents move in the assignment. Zones that differ only in letter case share one entry, and
    // the later one wins.
    batch.zone_maps[ascii_lower(map.zone)] = std::move(map);
  }
}

// Only records count: a batch that holds just a realm or source watermarks is still empty.
bool spooled_batch_is_empty(const SpooledFlavorBatch& batch) {
  return batch.items.empty() && batch.quests.empty() && batch.npcs.empty() && batch.objects.empty() &&
         batch.spells.empty() && batch.recipes.empty() && batch.zone_maps.empty();
}

// Sums the ordinary drop counts of NPCs and objects; quest_drop_deltas are left out. Drops of 3
// and 2 on one NPC and 4 on an object give 9.
std::int64_t batch_drop_sample_count(const SpooledFlavorBatch& batch) {
  std::int64_t total = 0;
  for (const auto& [id, npc] : batch.npcs) {
    for (const auto& [item, count] : npc.drop_deltas) total += count;
  }
  for (const auto& [id, object] : batch.objects) {
    for (const auto& [item, count] : object.drop_deltas) total += count;
  }
  return total;
}

// Returns copies, so the batch still holds everything afterwards. Lists are ordered by numeric id,
// recipes by spell_id and zone maps by the zone's own spelling.
CodexBatchRecords spooled_batch_records(const SpooledFlavorBatch& batch) {
  const auto by_id = [](const auto& r) { return r.id; };
  CodexBatchRecords out;
  out.items = sorted_values(batch.items, by_id);
  out.quests = sorted_values(batch.quests, by_id);
  out.npcs = sorted_values(batch.npcs, by_id);
  out.objects = sorted_values(batch.objects, by_id);
  out.spells = sorted_values(batch.spells, by_id);
  out.recipes = sorted_values(batch.recipes, [](const OutgoingIngestRecipe& r) { return r.spell_id; });
  out.zone_maps = sorted_values(batch.zone_maps, [](const OutgoingIngestZoneMap& r) { return r.zone; });
  return out;
}

// Replaces the hook for the whole process; an empty one turns the step reports off.
void set_codex_commit_hook(CodexCommitHook hook) {
  std::lock_guard lock(commit_hook_mutex());
  commit_hook() = std::move(hook);
}

// The order of steps is what keeps spool and ledger in step: new files, marker, renames, folder
// sync, marker removal. An error before the marker leaves the old files in use; one after it can
// still be completed by recover_codex_commit.
Status commit_codex_files(const Store& store, const CodexCommit& commit) {
  if (!commit.spool && !commit.ledger) return {};
  const fs::path folder = data_dir(store);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(format("Failed creating Codex spool dir: {}", ec.message()));
  const fs::path spool_path = codex_local_spool_path(store);
  const fs::path ledger_path = codex_sync_ledger_path(store);
  auto saving = [](std::string why) { return fail(format("Failed saving local Codex spool: {}", why)); };

  // A file that did not read is copied aside before it is replaced.
  if (commit.spool && commit.spool->unreadable && fs::exists(spool_path, ec)) {
    if (auto kept = keep_unreadable_aside(spool_path, "The Codex spool was not saved"); !kept) {
      return saving(kept.error());
    }
  }
  if (commit.ledger && commit.ledger->unreadable && fs::exists(ledger_path, ec)) {
    if (auto kept = keep_unreadable_aside(ledger_path, "The Codex sync ledger was not saved"); !kept) {
      return saving(kept.error());
    }
  }

  // Each new file is made and written on its own thread: a full spool takes a while.
  Status spool_written;
  Status ledger_written;
  auto write_spool = [&] {
    spool_written = files::write_atomic(new_file(spool_path), codex_local_spool_text(commit.spool->spool));
  };
  auto write_ledger = [&] {
    ledger_written = files::write_atomic(new_file(ledger_path), codex_sync_ledger_text(commit.ledger->ledger));
  };
  std::vector<std::function<void()>> writes;
  if (commit.spool) writes.push_back(write_spool);
  if (commit.ledger) writes.push_back(write_ledger);
  side_by_side(std::move(writes));
  // A status that was not written to keeps its default, which is success, so a commit of one file
  // passes on that file alone. If either write fails both new files go, so that neither is put in
  // place without the other.
  if (!spool_written || !ledger_written) {
    fs::remove(new_file(spool_path), ec);
    fs::remove(new_file(ledger_path), ec);
    return saving(!spool_written ? spool_written.error() : ledger_written.error());
  }
  std::string marker;
  if (commit.spool) marker += "spool\n";
  if (commit.ledger) marker += "ledger\n";
  // The hook steps are reported even when the commit holds only one of the two files.
  reach(CodexCommitStep::NewFilesWritten);
  if (auto written = files::write_atomic(folder / kMarkerName, marker); !written) {
    fs::remove(new_file(spool_path), ec);
    fs::remove(new_file(ledger_path), ec);
    return saving(written.error());
  }
  reach(CodexCommitStep::MarkerWritten);
  // From here the commit is decided: what is not renamed now, the next run renames.
  if (commit.spool) {
    // The marker is left in place on failure, so the new file is still known to be due.
    if (auto renamed = rename_over(new_file(spool_path), spool_path); !renamed) return saving(renamed.error());
  }
  reach(CodexCommitStep::SpoolRenamed);
  if (commit.ledger) {
    if (auto renamed = rename_over(new_file(ledger_path), ledger_path); !renamed) return saving(renamed.error());
  }
  reach(CodexCommitStep::LedgerRenamed);
  // The renames must be on disk before the marker goes. Otherwise a power loss could keep the
  // removal but lose a rename, and recovery would then delete the new file as undecided.
  if (auto synced = files::sync_folder(folder); !synced) return saving(synced.error());
  // The sync after this may fail without harm: a marker that comes back finds no new files to
  // rename and is simply removed at the next recovery.
  fs::remove(folder / kMarkerName, ec);
  if (ec) return saving(ec.message());
  (void)files::sync_folder(folder);
  return {};
}

// Can be run again after being interrupted: a new file that is no longer there was already renamed
// and is passed over.
void recover_codex_commit(const Store& store) {
  const fs::path folder = data_dir(store);
  const fs::path marker = folder / kMarkerName;
  const fs::path spool_new = new_file(codex_local_spool_path(store));
  const fs::path ledger_new = new_file(codex_sync_ledger_path(store));
  std::error_code ec;
  if (fs::exists(marker, ec)) {
    // The marker is written after both new files are whole, so each one still there is due.
    if (fs::exists(spool_new, ec)) (void)rename_over(spool_new, codex_local_spool_path(store));
    if (fs::exists(ledger_new, ec)) (void)rename_over(ledger_new, codex_sync_ledger_path(store));
    if (!files::sync_folder(folder)) return;  // the marker stays, so the next run tries again
    fs::remove(marker, ec);
    return;
  }
  // Without a marker the commit was never decided, and these files may be partial or lack their
  // partner, so the old pair stays in force.
  fs::remove(spool_new, ec);
  fs::remove(ledger_new, ec);
}

}  // namespace corvanthe
