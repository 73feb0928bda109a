/*
 * Turns the Codex tables of a saved-variables file into outgoing records, keeping only what is new
 * against a FileSyncCursor. Items, quests and spells share one routine that compares whole-record
 * digests; recipes and zone maps do the same in simpler loops. Objects and NPCs also work out
 * counter deltas and unseen spawn cells, so they can go out with an unchanged identity. The
 * readers advance the cursor in the same pass that fills the output, so a second read of the same
 * table with that cursor yields nothing. A caller that may have to send the records again must
 * keep the earlier cursor.
 */
#include "codex/sections.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "common/digest.hpp"
#include "common/side_by_side.hpp"
#include "common/text.hpp"
#include "lua/armory_snapshot.hpp"
#include "records/json_text.hpp"

namespace corvanthe {
namespace {

// Caps three things separately: the spawn entries looked at per table, the size of a merged pin
// list, and the new pins in one record.
constexpr std::size_t kMaxPins = 24;

// The four-iterator std::equal is false for texts of different length. Only A to Z are folded, so
// the bytes of UTF-8 letters must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char l, char r) { return lower(l) == lower(r); });
}

const LuaValue* member(const LuaTable& table, std::string_view key) { return lua_field(table, key); }

std::optional<std::string> text(const LuaTable& table, std::string_view key) {
  return lua_trimmed_string(member(table, key));
}
// None for a missing key as well as for a value that is not a number; callers that need a default
// add it themselves.
std::optional<std::int64_t> integer(const LuaTable& table, std::string_view key) {
  return codex_integer(member(table, key));
}

// An entry's id: its numeric "id" field, else the id its key spells.
std::int64_t entry_id(const LuaTable& entry, std::string_view key) {
  // A numeric id wins even when it is unusable: id 0 under key "123" gives 0, not 123. The
  // dereference holds because number() was just seen to be non-null.
  const LuaValue* id_value = member(entry, "id");
  return id_value && id_value->number() ? *codex_integer(id_value) : codex_id_text(key);
}

// Records the record's digest under its key; true when it differs from the one held.
template <class Record>
bool digest_changed(std::map<std::string, std::string>& hashes, std::string_view key, const Record& record) {
  std::string digest = codex_record_hash(record);
  // A new key gets an empty text here, which no hex digest equals, so it counts as changed. The
  // digest is stored at once, so a second call with the same record returns false.
  auto& held = hashes[std::string(key)];
  if (held == digest) return false;
  held = std::move(digest);
  return true;
}

// The steps every section shares: count the table, visit each entry with a usable id and
// name, compare its digest (or, for keys without one, its timestamp) with the cursor, update
// the cursor either way, and keep the record only when it changed. Records and digests of a
// large table are made on a few threads; the cursor is then updated in the table's order.
template <class Record, class Build>
void read_section(const LuaTable& codex, std::string_view table_key, std::uint64_t& cached,
                  std::map<std::string, std::uint64_t>& stamps, std::map<std::string, std::string>& hashes,
                  std::vector<Record>& out, std::uint64_t& local_total, Build build) {
  const LuaTable* table = lua_table_field(codex, table_key);
  if (!table) return;
  const std::size_t count = table->size();
  // Added to, not set, because one total runs over several sections, while cached belongs to this
  // table alone. Both count entries that are skipped further down.
  local_total += count;
  cached = count;
  struct Read {
    std::optional<Record> record;
    std::string digest;
    std::uint64_t stamp = 0;
  };
  // Sized before the jobs start, with one slot per table entry. Each thread writes only the slots
  // of its own range, so no lock is needed, and a slot without a record marks a skipped entry.
  std::vector<Read> reads(count);
  auto read_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto& [key, value] = table->begin()[i];
      const LuaTable* entry = value.table();
      if (!entry) continue;
      const std::int64_t id = entry_id(*entry, key);
      auto name = text(*entry, "name");
      if (!name || id < 1) continue;
      Read& read = reads[i];
      read.stamp = codex_timestamp(member(*entry, "ts"));
      read.record.emplace();
      read.record->id = id;
      read.record->name = std::move(*name);
      // Runs on several threads at once, so the callback must touch nothing but its two arguments.
      // It has to come before the digest, which covers the fields it fills.
      build(*entry, *read.record);
      read.digest = codex_record_hash(*read.record);
    }
  };
  // One thread up to 4095 entries, two from 4096, three from 6144 and four from 8192 on. An empty
  // table still gets one job, with an empty range.
  const std::size_t workers = std::min<std::size_t>(4, std::max<std::size_t>(1, count / 2048));
  std::vector<std::function<void()>> jobs;
  for (std::size_t part = 0; part < workers; ++part) {
    // Multiplying before dividing makes the ranges meet without gaps: 5001 entries on two workers
    // give 0 to 2500 and 2500 to 5001. part is captured by value because the loop goes on changing
    // it.
    jobs.push_back([&, part] { read_range(count * part / workers, count * (part + 1) / workers); });
  }
  // The jobs hold references to locals and the loop below reads their results, so this relies on
  // all of them being finished when the call returns.
  side_by_side(std::move(jobs));

  for (std::size_t i = 0; i < count; ++i) {
    Read& read = reads[i];
    if (!read.record) continue;
    const std::string entry_key(table->begin()[i].first);
    bool unchanged = false;
    // A held digest decides alone, whatever the timestamps say. Without one, a held stamp of 500
    // makes an entry stamped 500 unchanged and one stamped 501 changed, and a key with no stamp is
    // new.
    if (auto held = hashes.find(entry_key); held != hashes.end()) {
      unchanged = held->second == read.digest;
    } else {
      auto previous = stamps.find(entry_key);
      const std::uint64_t before = previous == stamps.end() ? 0 : previous->second;
      unchanged = before != 0 && read.stamp <= before;
    }
    // Written for unchanged entries too, so a key known only by its timestamp has a digest from
    // this read on. The move must follow the comparison above, which still needs the digest.
    stamps[entry_key] = read.stamp;
    hashes[entry_key] = std::move(read.digest);
    if (!unchanged) out.push_back(std::move(*read.record));
  }
}

}  // namespace

std::optional<std::int64_t> codex_integer(const LuaValue* value) {
  const double* number = value ? value->number() : nullptr;
  if (!number) return std::nullopt;
  return lua_number_to_i64(*number);
}

// Reads an optional sign and ASCII digits, and gives 0 for anything else: "+12" is 12, "-5" is -5,
// while "", "+", "12a" and "+-5" are 0. Callers take ids below 1 as unusable, so 0 serves as the
// failure value.
std::int64_t codex_id_text(std::string_view key) {
  std::string_view digits = key;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  // std::from_chars accepts a leading minus but not a plus, so the plus has to go first.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // Digits that overflow 64 bits end here as 0 instead of a cut-off number.
  if (ec != std::errc{} || end != key.data() + key.size()) return 0;
  return value;
}

std::uint64_t codex_timestamp(const LuaValue* value) {
  const double* number = value ? value->number() : nullptr;
  // A missing stamp reads as 1, the lowest a stamp can be, because the cursor checks use 0 for a
  // key without one. Zero, negative, fractional values below 1 and NaN end up as 1 through the max
  // below.
  if (!number) return 1;
  const double truncated = std::trunc(*number);
  std::uint64_t stamp = 0;
  if (std::isnan(truncated) || truncated <= 0) {
    stamp = 0;
  } else if (truncated >= 18446744073709551616.0) {
    // The bound is 2 to the 64th. Converting a double that large to a 64-bit integer is undefined
    // in C++, so it is caught before the cast; infinity lands here too.
    stamp = std::numeric_limits<std::uint64_t>::max();
  } else {
    stamp = static_cast<std::uint64_t>(truncated);
  }
  return std::max<std::uint64_t>(stamp, 1);
}

// Flattens a Lua list, dropping keys that are not positions and numbers below 1, and closing the
// gaps: 50 at "1", 0 at "2" and 7 at "10" give 50, 7.
std::vector<std::int64_t> lua_count_list(const LuaValue* value) {
  const LuaTable* table = value ? value->table() : nullptr;
  if (!table) return {};
  std::vector<std::pair<std::uint64_t, std::int64_t>> found;
  for (const auto& [key, entry] : *table) {
    auto position = lua_index_text(key);
    auto number = codex_integer(&entry);
    if (position && number && *number >= 1) found.emplace_back(*position, *number);
  }
  // Sorted by the parsed position, since as text "10" would come before "2". Equal positions keep
  // the table's order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::int64_t> list;
  list.reserve(found.size());
  for (const auto& [position, number] : found) list.push_back(number);
  return list;
}

// This is also the text that gets hashed, so a change to its form makes the digests held in
// cursors stop matching.
std::string codex_compact(const OutgoingIngestItem& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string codex_compact(const OutgoingIngestQuest& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string codex_compact(const OutgoingIngestSpell& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string codex_record_hash(const OutgoingIngestSpell& record) { return sha256_hex(codex_compact(record)); }
std::string codex_compact(const OutgoingIngestRecipe& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string codex_record_hash(const OutgoingIngestRecipe& record) { return sha256_hex(codex_compact(record)); }
std::vector<OutgoingSpawnPin> read_spawn_pins(const LuaValue* value) {
  const LuaTable* table = value ? value->table() : nullptr;
  if (!table) return {};
  std::vector<OutgoingSpawnPin> pins;
  std::size_t visited = 0;
  for (const auto& [key, entry] : *table) {
    // Counts entries looked at, not pins kept: with five unusable entries among the first 24, at
    // most 19 pins come back and the 25th entry is not read.
    if (visited++ == kMaxPins) break;
    const LuaTable* cell = entry.table();
    if (!cell) continue;
    auto zone = text(*cell, "zone");
    const LuaValue* x = member(*cell, "x");
    const LuaValue* y = member(*cell, "y");
    if (!zone || !x || !y || !x->number() || !y->number()) continue;
    // Written as a negated "greater than" so that NaN is rejected along with zero and negative
    // values.
    if (!(*x->number() > 0) || !(*y->number() > 0)) continue;
    const auto seen = integer(*cell, "c");
    pins.push_back({std::move(*zone), *x->number(), *y->number(), seen && *seen >= 2 ? *seen : 1});
  }
  return pins;
}

// Names the half-unit cell around a point, so nearby sightings share a key: " North Vale " at
// 42.3, 61.8 doubles to 84.6 and 123.6 and gives "north vale:85:124". Cursors store these texts,
// so another format would make known cells look new.
std::string spawn_cell_key(std::string_view zone, double x, double y) {
  std::string name(trim(zone));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name + ":" + std::to_string(lua_number_to_i64(std::round(2 * x))) + ":" +
         std::to_string(lua_number_to_i64(std::round(2 * y)));
}

// Folds each fresh pin into the first held one in the same zone less than 0.6 away on both axes. A
// held pin at 40.0, 50.0 seen 3 times and a fresh one at 40.5, 50.2 seen 5 times leave the held
// place with count 5. Pins appended here can absorb later fresh ones, and a full list still takes
// matches but no new places.
void merge_spawn_pins(std::vector<OutgoingSpawnPin>& pins, std::vector<OutgoingSpawnPin>&& fresh) {
  for (OutgoingSpawnPin& pin : fresh) {
    auto near = std::find_if(pins.begin(), pins.end(), [&](const OutgoingSpawnPin& held) {
      return held.zone.size() == pin.zone.size() && ascii_iequal(held.zone, pin.zone) &&
             std::fabs(held.x - pin.x) < 0.6 && std::fabs(held.y - pin.y) < 0.6;
    });
    if (near != pins.end()) {
      // Takes the larger count, not the sum, so merging the same pins twice changes nothing.
      near->count = std::max(near->count, pin.count);
    } else if (pins.size() < kMaxPins) {
      pins.push_back(std::move(pin));
    }
  }
}

namespace {

// Writes null for an absent value so that each later member keeps its place; otherwise a text
// moving from one optional field to the next could leave the digest the same.
template <class T>
void put_member(std::string& out, const std::optional<T>& value) {
  out += ',';
  out += value ? json::to_compact(*value, json::FloatForm::Shortest) : std::string("null");
}

std::int64_t count_of(const LuaValue* value) {
  auto number = codex_integer(value);
  return number && *number >= 1 ? *number : 0;
}

// A valid id text reads as 1 or more.
std::optional<std::int64_t> valid_id(std::string_view key) {
  const std::int64_t id = codex_id_text(key);
  return id >= 1 ? std::optional(id) : std::nullopt;
}

// The delta of a running counter since its last read; one that went down counts anew.
std::int64_t counter_delta(std::int64_t now, std::int64_t& held) {
  // With 10 held, reading 14 gives 4, reading 10 gives 0 and reading 3 gives 3. The held value is
  // replaced at once, so a counter must go through here only once per read.
  const std::int64_t baseline = now >= held ? held : 0;
  held = now;
  return now - baseline;
}

// Runs counter_delta for each item of a drop table. Items without growth stay out of deltas, so
// callers can take an empty map as no news; items missing from the table keep their held count.
void loot_deltas(const LuaValue* value, std::map<std::string, CountMap>& cursor_maps, const std::string& key,
                 CountMap& deltas) {
  const LuaTable* table = value ? value->table() : nullptr;
  if (!table) return;
  CountMap& held = cursor_maps[key];
  for (const auto& [item, count_value] : *table) {
    std::int64_t& previous = held[std::string(item)];
    const std::int64_t delta = counter_delta(count_of(&count_value), previous);
    if (delta >= 1) deltas[std::string(item)] = delta;
  }
}

// The ids are the table's keys and its values are ignored. Sorting makes the result independent of
// the table's order.
std::vector<std::int64_t> id_keys(const LuaValue* value) {
  const LuaTable* table = value ? value->table() : nullptr;
  std::vector<std::int64_t> ids;
  if (!table) return ids;
  for (const auto& [key, ignored] : *table) {
    if (auto id = valid_id(key)) ids.push_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Records the cells of the candidates and keeps as new pins (count 1, at most 24) those
// whose cell was not known, unless the cursor knew the entry by its timestamp alone.
void take_new_pins(std::vector<OutgoingSpawnPin>&& candidates, CellSet& cells, std::uint64_t previous_stamp,
                   std::uint64_t stamp, std::vector<OutgoingSpawnPin>& pins) {
  // Worked out before the loop, which fills cells. Such an entry was read before cells were held
  // for it, so its cells are only noted down: with stamp 500 held and 500 read no pin goes out,
  // with 501 they do.
  const bool known_without_cells = cells.empty() && previous_stamp != 0 && stamp <= previous_stamp;
  for (OutgoingSpawnPin& pin : candidates) {
    if (!(pin.x > 0) || !(pin.y > 0) || trim(pin.zone).empty()) continue;
    std::string cell = spawn_cell_key(pin.zone, pin.x, pin.y);
    auto at = std::lower_bound(cells.begin(), cells.end(), cell);
    const bool fresh = at == cells.end() || *at != cell;
    // Inserting at the lower bound keeps the list sorted for the next search. fresh is settled
    // beforehand because the insert empties cell and invalidates the iterator.
    if (fresh) cells.insert(at, std::move(cell));
    if (fresh && !known_without_cells && pins.size() < kMaxPins) {
      pin.count = 1;
      pins.push_back(std::move(pin));
    }
  }
}

std::optional<double> number_of(const LuaValue* value) {
  return value && value->number() ? std::optional(*value->number()) : std::nullopt;
}

}  // namespace

// Makes a repeatable id from a name with 32-bit FNV-1a over its ASCII-lowered bytes, so "Chest"
// and "chest" agree. The remainder puts it between 900000000 and 998999999: a hash of 4294967295
// leaves 37967295 and gives 937967295. Different names can meet in one id.
std::int64_t object_id_from_name(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // Without the cast, a byte above 127 would be sign-extended where char is signed and change
    // the upper bits of the hash.
    hash ^= static_cast<unsigned char>(lowered);
    hash *= 16777619u;
  }
  return 900000000 + static_cast<std::int64_t>(hash % 99000000u);
}

// Leaves out counters, drops and pins, which are judged on their own. With them in, each opening
// would count as a changed identity.
std::string object_identity_compact(const OutgoingIngestObject& object) {
  std::string out = "[" + std::to_string(object.id) + "," + json::to_compact(object.name);
  put_member(out, object.zone);
  return out + "]";
}
std::string object_identity_hash(const OutgoingIngestObject& object) {
  return sha256_hex(object_identity_compact(object));
}
std::string codex_compact(const OutgoingIngestObject& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}

void read_codex_objects(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestObject>& out,
                        std::uint64_t& local_total) {
  const LuaTable* table = lua_table_field(codex, "objects");
  if (!table) return;
  local_total += table->size();
  cursor.cached_local_objects = table->size();
  for (const auto& [key_view, value] : *table) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    OutgoingIngestObject object;
    object.name = text(*entry, "name").value_or(std::string());
    const LuaValue* id_value = member(*entry, "id");
    std::int64_t id = id_value && id_value->number() ? *codex_integer(id_value) : codex_id_text(key_view);
    // Unlike NPCs, objects without a usable id are kept as long as they have a name to make one
    // from.
    if (id < 1) {
      if (object.name.empty()) continue;
      id = object_id_from_name(object.name);
    }
    object.id = id;
    const std::string key(key_view);
    const std::uint64_t stamp = codex_timestamp(member(*entry, "ts"));
    const auto held_stamp = cursor.object_ts.find(key);
    // Read before the cursor is updated below, since both the pin rule and the change test need
    // the old stamp.
    const std::uint64_t previous_stamp = held_stamp == cursor.object_ts.end() ? 0 : held_stamp->second;
    object.zone = text(*entry, "zone");
    const auto pos_x = number_of(member(*entry, "x"));
    const auto pos_y = number_of(member(*entry, "y"));
    object.open_delta = counter_delta(count_of(member(*entry, "opens")), cursor.object_opens[key]);
    object.quest_open_delta = counter_delta(count_of(member(*entry, "qOpens")), cursor.object_q_opens[key]);
    loot_deltas(member(*entry, "drops"), cursor.object_drops, key, object.drop_deltas);
    loot_deltas(member(*entry, "qDrops"), cursor.object_q_drops, key, object.quest_drop_deltas);
    std::vector<OutgoingSpawnPin> candidates = read_spawn_pins(member(*entry, "spawns"));
    // The entry's own position joins the spawn list as one more candidate. If its cell is already
    // there, take_new_pins drops it.
    if (pos_x && pos_y && object.zone && *pos_x > 0 && *pos_y > 0) {
      candidates.push_back({*object.zone, *pos_x, *pos_y, 1});
    }
    take_new_pins(std::move(candidates), cursor.object_spawn_cells[key], previous_stamp, stamp, object.spawns);
    std::string digest = object_identity_hash(object);
    const auto held_hash = cursor.object_hashes.find(key);
    const bool changed = held_hash != cursor.object_hashes.end() ? held_hash->second != digest
                                                                 : previous_stamp == 0 || stamp > previous_stamp;
    cursor.object_ts[key] = stamp;
    cursor.object_hashes[key] = std::move(digest);
    // The cursor is already up to date here, so an entry without news is skipped but not
    // forgotten. Any single delta or new pin is enough to send it.
    if (!changed && object.open_delta == 0 && object.quest_open_delta == 0 && object.spawns.empty() &&
        object.drop_deltas.empty() && object.quest_drop_deltas.empty()) {
      continue;
    }
    if (!object.spawns.empty()) {
      object.x = pos_x;
      object.y = pos_y;
    }
    out.push_back(std::move(object));
  }
}

// The texts, numbers and prices whose change makes an NPC go out in full. Prices come from an
// ordered map, so the table's order does not matter. Casts, taught spells, quests and currency
// costs are not covered; adding or moving a member changes the digest of known NPCs.
std::string npc_identity_compact(const OutgoingIngestNpc& npc) {
  std::string out = "[" + std::to_string(npc.id) + "," + json::to_compact(npc.name);
  put_member(out, npc.sub_name);
  put_member(out, npc.creature_type);
  put_member(out, npc.max_health);
  put_member(out, npc.faction);
  put_member(out, npc.min_level);
  put_member(out, npc.max_level);
  put_member(out, npc.rank);
  put_member(out, npc.zone);
  out += ',';
  out += json::to_compact(npc.vendor_prices);
  out += ']';
  return out;
}
std::string codex_compact(const OutgoingIngestNpc& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string npc_identity_hash(const OutgoingIngestNpc& npc) { return sha256_hex(npc_identity_compact(npc)); }

namespace {

// One entry of the NPC table against its own key's part of the cursor.
void read_npc_entry(std::string_view key_view, const LuaValue& value, FileSyncCursor& cursor,
                    std::vector<OutgoingIngestNpc>& out) {
  const LuaTable* entry = value.table();
  if (!entry) return;
  const LuaValue* id_value = member(*entry, "id");
  const std::int64_t id = id_value && id_value->number() ? *codex_integer(id_value) : codex_id_text(key_view);
  if (id < 1) return;
  const std::string key(key_view);
  OutgoingIngestNpc npc;
  npc.id = id;
  npc.name = text(*entry, "name").value_or(std::string());
  const std::uint64_t stamp = codex_timestamp(member(*entry, "ts"));
  const auto held_stamp = cursor.npc_ts.find(key);
  const std::uint64_t previous_stamp = held_stamp == cursor.npc_ts.end() ? 0 : held_stamp->second;

  npc.kill_delta = counter_delta(count_of(member(*entry, "kills")), cursor.npc_kills[key]);
  npc.quest_kill_delta = counter_delta(count_of(member(*entry, "qKills")), cursor.npc_q_kills[key]);
  loot_deltas(member(*entry, "drops"), cursor.npc_drops, key, npc.drop_deltas);
  loot_deltas(member(*entry, "qDrops"), cursor.npc_q_drops, key, npc.quest_drop_deltas);
  // Read ahead of the digest, which includes the prices; prices below 1 are dropped.
  if (const LuaTable* vendor = lua_table_field(*entry, "vendor")) {
    for (const auto& [item, price] : *vendor) {
      auto copper = codex_integer(&price);
      if (copper && *copper >= 1) npc.vendor_prices[std::string(item)] = *copper;
    }
  }
  npc.sub_name = text(*entry, "sub");
  npc.creature_type = text(*entry, "ctype");
  npc.faction = text(*entry, "fac");
  npc.zone = text(*entry, "zone");
  npc.max_health = integer(*entry, "maxHp");
  npc.rank = integer(*entry, "rank");
  npc.min_level = integer(*entry, "minL");
  // The longer key is tried only when the shorter one holds no number; the maximum level works the
  // same way.
  if (!npc.min_level) npc.min_level = integer(*entry, "minLvl");
  npc.max_level = integer(*entry, "maxL");
  if (!npc.max_level) npc.max_level = integer(*entry, "maxLvl");
  const LuaValue* x = member(*entry, "x");
  const LuaValue* y = member(*entry, "y");
  const std::optional<double> pos_x = x && x->number() ? std::optional(*x->number()) : std::nullopt;
  const std::optional<double> pos_y = y && y->number() ? std::optional(*y->number()) : std::nullopt;

  std::vector<OutgoingSpawnPin> candidates = read_spawn_pins(member(*entry, "spawns"));
  if (pos_x && pos_y && npc.zone && *pos_x > 0 && *pos_y > 0) candidates.push_back({*npc.zone, *pos_x, *pos_y, 1});
  take_new_pins(std::move(candidates), cursor.npc_spawn_cells[key], previous_stamp, stamp, npc.spawns);

  std::string digest = npc_identity_hash(npc);
  const auto held_hash = cursor.npc_hashes.find(key);
  const bool changed = held_hash != cursor.npc_hashes.end() ? held_hash->second != digest
                                                            : previous_stamp == 0 || stamp > previous_stamp;
  cursor.npc_ts[key] = stamp;
  cursor.npc_hashes[key] = std::move(digest);

  // The bulky lists are read only now, when the identity is new or different. For a key without a
  // digest, a newer timestamp or none held counts as changed.
  if (changed) {
    npc.casts = id_keys(member(*entry, "casts"));
    npc.starts_quests = id_keys(member(*entry, "startsQuests"));
    npc.ends_quests = id_keys(member(*entry, "endsQuests"));
    if (const LuaTable* teaches = lua_table_field(*entry, "teaches")) {
      for (const auto& [spell, cost] : *teaches) {
        // The id is written back from its parsed number, so the key "+12" becomes "12".
        if (auto spell_id = valid_id(spell)) npc.teaches[std::to_string(*spell_id)] = count_of(&cost);
      }
    }
    if (const LuaTable* costs = lua_table_field(*entry, "currencyCosts")) {
      for (const auto& [item, inner_value] : *costs) {
        const LuaTable* inner = inner_value.table();
        if (!valid_id(item) || !inner) continue;
        CountMap currencies;
        for (const auto& [currency, amount] : *inner) {
          if (!valid_id(currency)) continue;
          auto quantity = codex_integer(&amount);
          // A missing amount or one below 1 counts as 1, so a currency that is named still shows
          // up as a cost.
          currencies[std::string(currency)] = quantity ? std::max<std::int64_t>(*quantity, 1) : 1;
        }
        if (!currencies.empty()) npc.currency_costs[std::string(item)] = std::move(currencies);
      }
    }
  } else if (npc.spawns.empty() && npc.kill_delta == 0 && npc.quest_kill_delta == 0 && npc.drop_deltas.empty() &&
             npc.quest_drop_deltas.empty()) {
    return;
  } else {
    // The digest covers the prices, so an unchanged one means that they were taken before and need
    // not go out again. They can be cleared only here, after hashing.
    npc.vendor_prices.clear();
  }
  if (!npc.spawns.empty()) {
    npc.x = pos_x;
    npc.y = pos_y;
  }
  out.push_back(std::move(npc));
}

// The NPC maps of `from` for `key`, copied into `to` (which holds none of them yet).
void copy_npc_cursor(const FileSyncCursor& from, const std::string& key, FileSyncCursor& to) {
  auto copy = [&](const auto& source, auto& target) {
    // A key the source lacks stays absent in the target, so the tests for unknown keys give the
    // same result as on the full cursor. The jobs only read the shared cursor, which std::map
    // allows from several threads.
    if (auto found = source.find(key); found != source.end()) target.emplace(key, found->second);
  };
  copy(from.npc_ts, to.npc_ts);
  copy(from.npc_hashes, to.npc_hashes);
  copy(from.npc_spawn_cells, to.npc_spawn_cells);
  copy(from.npc_kills, to.npc_kills);
  copy(from.npc_q_kills, to.npc_q_kills);
  copy(from.npc_drops, to.npc_drops);
  copy(from.npc_q_drops, to.npc_q_drops);
}

void move_npc_cursor(FileSyncCursor& from, FileSyncCursor& to) {
  auto move = [](auto& source, auto& target) {
    // Overwrites what the main cursor held for these keys and leaves its other keys alone, so
    // entries gone from the table keep their state.
    for (auto& [key, held] : source) target.insert_or_assign(key, std::move(held));
  };
  move(from.npc_ts, to.npc_ts);
  move(from.npc_hashes, to.npc_hashes);
  move(from.npc_spawn_cells, to.npc_spawn_cells);
  move(from.npc_kills, to.npc_kills);
  move(from.npc_q_kills, to.npc_q_kills);
  move(from.npc_drops, to.npc_drops);
  move(from.npc_q_drops, to.npc_q_drops);
}

}  // namespace

// Each entry touches only its own key in the cursor, so a large table is read in parts on a
// few threads, each against a cursor of its own keys, then folded back in the table's order.
void read_codex_npcs(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestNpc>& out,
                     std::uint64_t& local_total) {
  const LuaTable* table = lua_table_field(codex, "npcs");
  if (!table) return;
  const std::size_t count = table->size();
  local_total += count;
  cursor.cached_local_npcs = count;
  const std::size_t workers = std::min<std::size_t>(4, std::max<std::size_t>(1, count / 2048));
  // Small tables work on the cursor directly and save the copying.
  if (workers == 1) {
    for (const auto& [key, value] : *table) read_npc_entry(key, value, cursor, out);
    return;
  }
  struct Part {
    FileSyncCursor cursor;
    std::vector<OutgoingIngestNpc> records;
  };
  // std::map must not be changed from several threads at once, so each job gets its own cursor and
  // output list. The vector keeps its size while the jobs run, so parts[p] stays put.
  std::vector<Part> parts(workers);
  std::vector<std::function<void()>> jobs;
  for (std::size_t p = 0; p < workers; ++p) {
    jobs.push_back([&, p] {
      for (std::size_t i = count * p / workers; i < count * (p + 1) / workers; ++i) {
        const auto& [key, value] = table->begin()[i];
        copy_npc_cursor(cursor, std::string(key), parts[p].cursor);
        read_npc_entry(key, value, parts[p].cursor, parts[p].records);
      }
    });
  }
  side_by_side(std::move(jobs));
  for (Part& part : parts) {
    // Parts cover consecutive ranges and are folded in that order, so the output matches a
    // single-threaded read.
    move_npc_cursor(part.cursor, cursor);
    for (OutgoingIngestNpc& npc : part.records) out.push_back(std::move(npc));
  }
}

std::string codex_compact(const OutgoingIngestZoneMap& record) {
  return json::to_compact(record, json::FloatForm::Shortest);
}
std::string codex_record_hash(const OutgoingIngestZoneMap& record) { return sha256_hex(codex_compact(record)); }
std::string codex_record_hash(const OutgoingIngestItem& record) { return sha256_hex(codex_compact(record)); }
std::string codex_record_hash(const OutgoingIngestQuest& record) { return sha256_hex(codex_compact(record)); }

void read_codex_items(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestItem>& out,
                      std::uint64_t& local_total) {
  read_section(codex, "items", cursor.cached_local_items, cursor.item_ts, cursor.item_hashes, out, local_total,
               [](const LuaTable& entry, OutgoingIngestItem& item) {
                 item.quality = integer(entry, "quality");
                 item.ilvl = integer(entry, "ilvl");
                 item.rlvl = integer(entry, "rlvl");
                 item.item_class = integer(entry, "cls");
                 // The key "sub" is a number here but a text on NPCs, and "cls" is a number here
                 // but a text on spells. The value type belongs to the section, not to the key.
                 item.item_subclass = integer(entry, "sub");
                 item.type_label = text(entry, "type");
                 item.subtype_label = text(entry, "subType");
                 item.equip_loc = text(entry, "equipLoc");
                 item.icon = text(entry, "icon");
                 item.sell_copper = integer(entry, "sell");
                 item.tooltip_lines = lua_string_list(member(entry, "lines"));
               });
}

void read_codex_quests(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestQuest>& out,
                       std::uint64_t& local_total) {
  read_section(codex, "quests", cursor.cached_local_quests, cursor.quest_ts, cursor.quest_hashes, out, local_total,
               [](const LuaTable& entry, OutgoingIngestQuest& quest) {
                 quest.quest_level = integer(entry, "qlvl");
                 quest.req_level = integer(entry, "rlvl");
                 quest.zone = text(entry, "zone");
                 quest.objectives = text(entry, "obj");
                 quest.description = text(entry, "desc");
                 quest.xp_reward = integer(entry, "xp");
                 quest.money_copper = integer(entry, "money");
                 // These ids are taken as read, without a range check, while the reward lists
                 // below drop numbers below 1.
                 quest.start_npc_id = integer(entry, "startNpcId");
                 quest.end_npc_id = integer(entry, "endNpcId");
                 quest.start_object_id = integer(entry, "startObjectId");
                 quest.end_object_id = integer(entry, "endObjectId");
                 quest.reward_items = lua_count_list(member(entry, "rewards"));
                 quest.choice_items = lua_count_list(member(entry, "choices"));
               });
}

void read_codex_spells(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestSpell>& out,
                       std::uint64_t& local_total) {
  read_section(codex, "spells", cursor.cached_local_spells, cursor.spell_ts, cursor.spell_hashes, out, local_total,
               [](const LuaTable& entry, OutgoingIngestSpell& spell) {
                 spell.rank_text = text(entry, "rank");
                 spell.icon = text(entry, "icon");
                 spell.class_name = text(entry, "cls");
                 spell.cost_text = text(entry, "cost");
                 spell.range_text = text(entry, "range");
                 spell.cast_time_text = text(entry, "cast");
                 spell.cooldown_text = text(entry, "cd");
                 spell.tooltip_lines = lua_string_list(member(entry, "lines"));
               });
}

// Compares by digest alone and adds nothing to the local total. An entry without a name or an id
// of 1 or more is skipped and leaves no digest behind.
void read_codex_recipes(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestRecipe>& out) {
  const LuaTable* table = lua_table_field(codex, "recipes");
  if (!table) return;
  for (const auto& [key, value] : *table) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    const std::int64_t id = entry_id(*entry, key);
    auto name = text(*entry, "name");
    if (!name || id < 1) continue;
    OutgoingIngestRecipe recipe;
    recipe.spell_id = id;
    recipe.name = std::move(*name);
    if (const LuaTable* reagents = lua_table_field(*entry, "reagents")) {
      for (const auto& [item, quantity] : *reagents) {
        auto count = codex_integer(&quantity);
        if (count && *count >= 1) recipe.reagents[std::string(item)] = *count;
      }
    }
    recipe.profession = text(*entry, "prof");
    const auto output = integer(*entry, "outId");
    // 0 stands for an output that is not known, and the count below falls back to 1.
    recipe.output_item_id = output && *output >= 1 ? *output : 0;
    const auto made = integer(*entry, "outCnt");
    recipe.output_count = made && *made >= 2 ? *made : 1;
    // Must come after the last field is set, because it hashes the whole record and stores the
    // result.
    if (!digest_changed(cursor.recipe_hashes, key, recipe)) continue;
    out.push_back(std::move(recipe));
  }
}

void read_codex_zone_maps(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestZoneMap>& out) {
  const LuaTable* table = lua_table_field(codex, "zoneMaps");
  if (!table) return;
  for (const auto& [key, value] : *table) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    auto zone = text(*entry, "zone");
    std::vector<std::int64_t> tiles = lua_count_list(member(*entry, "tiles"));
    // A map needs a zone name and at least one tile; its id is not checked, unlike a recipe's.
    if (!zone || tiles.empty()) continue;
    OutgoingIngestZoneMap map;
    map.zone = std::move(*zone);
    map.ui_map_id = entry_id(*entry, key);
    // The defaults apply only when the entry holds no number for a size. They are part of the
    // hashed record, so changing one resends the maps that rely on it.
    map.layer_width = integer(*entry, "lw").value_or(1002);
    map.layer_height = integer(*entry, "lh").value_or(668);
    map.tile_width = integer(*entry, "tw").value_or(256);
    map.tile_height = integer(*entry, "th").value_or(256);
    map.tiles = std::move(tiles);
    if (!digest_changed(cursor.zone_map_hashes, key, map)) continue;
    out.push_back(std::move(map));
  }
}

}  // namespace corvanthe
