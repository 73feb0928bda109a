/*
 * Declares plain records whose record_fields tuples tie each member to its JSON key and its rule
 * for being left out, plus the cursor that keeps state per entry key between reads. The section
 * readers fill a record from a Lua table, hash it and compare the digest with the cursor's. For
 * items, quests, spells, recipes and zone maps the digest covers the whole compact JSON, so
 * renaming or moving a written key makes known entries look changed. NPCs and objects hash a
 * smaller, hand-built list instead, which lets their counters and pins change without touching the
 * digest.
 */
#pragma once
// The Codex records built from the companion's saved variables and the part of a file's
// cursor that remembers what was already read. Their compact JSON is what the digests cover
// and what the ingest batch carries, so key order and omissions are fixed here once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace corvanthe {

using CellSet = std::vector<std::string>;
using CountMap = std::map<std::string, std::int64_t>;

// One place on a zone map where the companion saw an NPC or object, and how often.
struct OutgoingSpawnPin {
  // Compared without regard to ASCII case when pins are merged or turned into cell keys, but sent
  // as the companion spelled it.
  std::string zone;
  double x = 0;
  double y = 0;
  // At least 1 when read from a spawn table. A pin that goes out as new in an NPC or object record
  // has it set back to 1.
  std::int64_t count = 0;

  static constexpr std::string_view record_name = "OutgoingSpawnPin";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingSpawnPin;
    return std::make_tuple(required<&S::zone>("zone"), required<&S::x>("x"), required<&S::y>("y"),
                           required<&S::count>("count"));
  }
};

// The shared section reader sets id and name itself and leaves the other members to a callback, so
// a record type used with it needs members of exactly these two names.
struct OutgoingIngestItem {
  std::int64_t id = 0;
  std::string name;
  // None means that the entry held no number under this key. A 0 that was read is a value of its
  // own: it is written, while none is left out.
  std::optional<std::int64_t> quality;
  std::optional<std::int64_t> ilvl;
  std::optional<std::int64_t> rlvl;
  std::optional<std::int64_t> item_class;
  std::optional<std::int64_t> item_subclass;
  std::optional<std::string> type_label;
  std::optional<std::string> subtype_label;
  std::optional<std::string> equip_loc;
  std::optional<std::string> icon;
  std::optional<std::int64_t> sell_copper;
  std::vector<std::string> tooltip_lines;

  static constexpr std::string_view record_name = "OutgoingIngestItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestItem;
    // The tuple order is the key order of the hashed text. Swapping two written keys here would
    // give an item a new digest, and it would be sent once more though its data is the same.
    return std::make_tuple(
        required<&S::id>("id"), required<&S::name>("name"), defaulted<&S::quality, Omit::IfNone>("quality"),
        defaulted<&S::ilvl, Omit::IfNone>("ilvl"), defaulted<&S::rlvl, Omit::IfNone>("rlvl"),
        defaulted<&S::item_class, Omit::IfNone>("itemClass"),
        defaulted<&S::item_subclass, Omit::IfNone>("itemSubclass"),
        defaulted<&S::type_label, Omit::IfNone>("typeLabel"),
        defaulted<&S::subtype_label, Omit::IfNone>("subtypeLabel"),
        defaulted<&S::equip_loc, Omit::IfNone>("equipLoc"), defaulted<&S::icon, Omit::IfNone>("icon"),
        defaulted<&S::sell_copper, Omit::IfNone>("sellCopper"),
        defaulted<&S::tooltip_lines, Omit::IfEmpty>("tooltipLines"));
  }
};

// The four start and end ids are independent of each other, so any mix of NPC and object ids can
// be present or absent.
struct OutgoingIngestQuest {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> quest_level;
  std::optional<std::int64_t> req_level;
  std::optional<std::string> zone;
  std::optional<std::string> objectives;
  std::optional<std::string> description;
  std::optional<std::int64_t> xp_reward;
  std::optional<std::int64_t> money_copper;
  std::optional<std::int64_t> start_npc_id;
  std::optional<std::int64_t> end_npc_id;
  std::optional<std::int64_t> start_object_id;
  std::optional<std::int64_t> end_object_id;
  // Ordered by Lua position, with numbers below 1 dropped. The order is part of the digest, so the
  // same rewards in another order count as a change.
  std::vector<std::int64_t> reward_items;
  std::vector<std::int64_t> choice_items;

  static constexpr std::string_view record_name = "OutgoingIngestQuest";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestQuest;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::name>("name"),
        defaulted<&S::quest_level, Omit::IfNone>("questLevel"), defaulted<&S::req_level, Omit::IfNone>("reqLevel"),
        defaulted<&S::zone, Omit::IfNone>("zone"), defaulted<&S::objectives, Omit::IfNone>("objectives"),
        defaulted<&S::description, Omit::IfNone>("description"),
        defaulted<&S::xp_reward, Omit::IfNone>("xpReward"),
        defaulted<&S::money_copper, Omit::IfNone>("moneyCopper"),
        defaulted<&S::start_npc_id, Omit::IfNone>("startNpcId"),
        defaulted<&S::end_npc_id, Omit::IfNone>("endNpcId"),
        defaulted<&S::start_object_id, Omit::IfNone>("startObjectId"),
        defaulted<&S::end_object_id, Omit::IfNone>("endObjectId"),
        defaulted<&S::reward_items, Omit::IfEmpty>("rewardItems"),
        defaulted<&S::choice_items, Omit::IfEmpty>("choiceItems"));
  }
};

// Apart from the id, the values stay text as the table spells them, only trimmed; no number is
// parsed out of the cost, range or times.
struct OutgoingIngestSpell {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> rank_text;
  std::optional<std::string> icon;
  std::optional<std::string> class_name;
  std::optional<std::string> cost_text;
  std::optional<std::string> range_text;
  std::optional<std::string> cast_time_text;
  std::optional<std::string> cooldown_text;
  std::vector<std::string> tooltip_lines;

  static constexpr std::string_view record_name = "OutgoingIngestSpell";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestSpell;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::name>("name"), defaulted<&S::rank_text, Omit::IfNone>("rankText"),
        defaulted<&S::icon, Omit::IfNone>("icon"), defaulted<&S::class_name, Omit::IfNone>("className"),
        defaulted<&S::cost_text, Omit::IfNone>("costText"), defaulted<&S::range_text, Omit::IfNone>("rangeText"),
        defaulted<&S::cast_time_text, Omit::IfNone>("castTimeText"),
        defaulted<&S::cooldown_text, Omit::IfNone>("cooldownText"),
        defaulted<&S::tooltip_lines, Omit::IfEmpty>("tooltipLines"));
  }
};

// The id member is called spell_id here, so this type does not fit the shared section reader and
// has a reader of its own. The cursor holds only a digest for it, no timestamp.
struct OutgoingIngestRecipe {
  std::int64_t spell_id = 0;
  std::string name;
  std::optional<std::string> profession;
  // 0 when the entry gives no output item id of 1 or more.
  std::int64_t output_item_id = 0;
  // At least 1 once read, since a missing, zero or negative count becomes 1. The 0 here is only
  // the value before reading.
  std::int64_t output_count = 0;
  // Item key to quantity. The ordered map sorts its keys, so the digest does not depend on the
  // order of the Lua table.
  std::map<std::string, std::int64_t> reagents;

  static constexpr std::string_view record_name = "OutgoingIngestRecipe";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestRecipe;
    return std::make_tuple(required<&S::spell_id>("spellId"), required<&S::name>("name"),
                           defaulted<&S::profession, Omit::IfNone>("profession"),
                           defaulted<&S::output_item_id>("outputItemId"), defaulted<&S::output_count>("outputCount"),
                           defaulted<&S::reagents, Omit::IfEmpty>("reagents"));
  }
};

struct OutgoingIngestZoneMap {
  std::string zone;
  // Taken from the entry's numeric id or else its key, without a range check, so it is 0 when the
  // id is absent and the key is not a number.
  std::int64_t ui_map_id = 0;
  std::int64_t layer_width = 0;
  std::int64_t layer_height = 0;
  std::int64_t tile_width = 0;
  std::int64_t tile_height = 0;
  // Not empty in a record that was read, because the reader skips maps without tiles.
  std::vector<std::int64_t> tiles;

  static constexpr std::string_view record_name = "OutgoingIngestZoneMap";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestZoneMap;
    return std::make_tuple(required<&S::zone>("zone"), required<&S::ui_map_id>("uiMapId"),
                           required<&S::layer_width>("layerWidth"), required<&S::layer_height>("layerHeight"),
                           required<&S::tile_width>("tileWidth"), required<&S::tile_height>("tileHeight"),
                           required<&S::tiles>("tiles"));
  }
};

// Carries three kinds of data: identity fields, deltas since the last read, and lists that are
// filled in only when the identity changed. In a record sent for its deltas alone those lists are
// empty, so a missing key does not mean that the NPC has no casts, quests or prices.
struct OutgoingIngestNpc {
  std::int64_t id = 0;
  // May be empty: an NPC with a usable id is kept without a name, unlike an item, quest or spell.
  std::string name;
  std::optional<std::string> sub_name;
  std::optional<std::string> creature_type;
  std::optional<std::int64_t> max_health;
  std::optional<std::string> faction;
  std::optional<std::int64_t> min_level;
  std::optional<std::int64_t> max_level;
  std::optional<std::int64_t> rank;
  std::optional<std::string> zone;
  // Set together with y only when spawns holds at least one new pin, so a known position is not
  // repeated with each delta.
  std::optional<double> x;
  std::optional<double> y;
  std::vector<OutgoingSpawnPin> spawns;
  // The growth since the total held in the cursor, not the total: 10 held and 14 read gives 4.
  std::int64_t kill_delta = 0;
  std::int64_t quest_kill_delta = 0;
  CountMap drop_deltas;
  CountMap quest_drop_deltas;
  // Item key to price, each 1 or more. Prices count towards the identity digest, and are cleared
  // from a record whose digest did not change.
  CountMap vendor_prices;
  std::vector<std::int64_t> casts;
  // Spell id text to cost, with 0 when the table gives no cost of 1 or more.
  CountMap teaches;
  std::vector<std::int64_t> starts_quests;
  std::vector<std::int64_t> ends_quests;
  // Item key to currency key to amount, each amount at least 1. An item without a valid currency
  // key is not listed.
  std::map<std::string, CountMap> currency_costs;

  static constexpr std::string_view record_name = "OutgoingIngestNpc";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestNpc;
    // npc_hashes does not cover this JSON. A key added here does not by itself make known NPCs go
    // out again; that depends on npc_identity_compact.
    return std::make_tuple(
        required<&S::id>("id"), defaulted<&S::name>("name"), defaulted<&S::sub_name, Omit::IfNone>("subName"),
        defaulted<&S::creature_type, Omit::IfNone>("creatureType"),
        defaulted<&S::max_health, Omit::IfNone>("maxHealth"), defaulted<&S::faction, Omit::IfNone>("faction"),
        defaulted<&S::min_level, Omit::IfNone>("minLevel"), defaulted<&S::max_level, Omit::IfNone>("maxLevel"),
        defaulted<&S::rank, Omit::IfNone>("rank"), defaulted<&S::zone, Omit::IfNone>("zone"),
        defaulted<&S::x, Omit::IfNone>("x"), defaulted<&S::y, Omit::IfNone>("y"),
        defaulted<&S::spawns, Omit::IfEmpty>("spawns"), defaulted<&S::kill_delta>("killDelta"),
        defaulted<&S::quest_kill_delta>("questKillDelta"), defaulted<&S::drop_deltas, Omit::IfEmpty>("dropDeltas"),
        defaulted<&S::quest_drop_deltas, Omit::IfEmpty>("questDropDeltas"),
        defaulted<&S::vendor_prices, Omit::IfEmpty>("vendorPrices"), defaulted<&S::casts, Omit::IfEmpty>("casts"),
        defaulted<&S::teaches, Omit::IfEmpty>("teaches"),
        defaulted<&S::starts_quests, Omit::IfEmpty>("startsQuests"),
        defaulted<&S::ends_quests, Omit::IfEmpty>("endsQuests"),
        defaulted<&S::currency_costs, Omit::IfEmpty>("currencyCosts"));
  }
};

struct OutgoingIngestObject {
  // At least 1. An object without a usable id gets one made from its name, between 900000000 and
  // 998999999.
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> zone;
  std::optional<double> x;
  std::optional<double> y;
  std::vector<OutgoingSpawnPin> spawns;
  std::int64_t open_delta = 0;
  std::int64_t quest_open_delta = 0;
  CountMap drop_deltas;
  CountMap quest_drop_deltas;

  static constexpr std::string_view record_name = "OutgoingIngestObject";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingIngestObject;
    return std::make_tuple(required<&S::id>("id"), defaulted<&S::name>("name"),
                           defaulted<&S::zone, Omit::IfNone>("zone"), defaulted<&S::x, Omit::IfNone>("x"),
                           defaulted<&S::y, Omit::IfNone>("y"), defaulted<&S::spawns, Omit::IfEmpty>("spawns"),
                           defaulted<&S::open_delta>("openDelta"), defaulted<&S::quest_open_delta>("questOpenDelta"),
                           defaulted<&S::drop_deltas, Omit::IfEmpty>("dropDeltas"),
                           defaulted<&S::quest_drop_deltas, Omit::IfEmpty>("questDropDeltas"));
  }
};

// What one saved-variables file gave at its last read: its digest, the size of each kind
// table, and per entry key the entry's timestamp, record or identity digest, sent spawn cells
// and counters. The maps are never pruned. Cell sets are held as sorted lists.
struct FileSyncCursor {
  std::string last_file_sha256;
  std::string cached_flavor;
  // The table's full size at the last read, including entries that were skipped for want of an id
  // or name. A missing table leaves the old number in place.
  std::uint64_t cached_local_items = 0;
  std::uint64_t cached_local_quests = 0;
  std::uint64_t cached_local_npcs = 0;
  std::uint64_t cached_local_objects = 0;
  std::uint64_t cached_local_spells = 0;
  // Stamps written by the readers are 1 or more, which frees 0 to mean a key not seen before. A
  // stamp decides only while the key has no digest; after that the digest alone does.
  std::map<std::string, std::uint64_t> item_ts;
  std::map<std::string, std::string> item_hashes;
  std::map<std::string, std::uint64_t> quest_ts;
  std::map<std::string, std::string> quest_hashes;
  // Large NPC tables are read against partial cursors. An NPC map added here must also be added to
  // copy_npc_cursor and move_npc_cursor, or its state is lost for those tables.
  std::map<std::string, std::uint64_t> npc_ts;
  std::map<std::string, std::string> npc_hashes;
  // Must stay sorted, because cells are looked up by binary search. In an unsorted list known
  // cells could look new and be sent again.
  std::map<std::string, CellSet> npc_spawn_cells;
  // Totals as last read. A key missing here counts as 0, so the first read of an NPC reports its
  // whole count as the delta.
  CountMap npc_kills;
  CountMap npc_q_kills;
  // The outer key is the NPC's entry key, the inner one the item, and the number the total last
  // read.
  std::map<std::string, CountMap> npc_drops;
  std::map<std::string, CountMap> npc_q_drops;
  std::map<std::string, std::uint64_t> object_ts;
  std::map<std::string, std::string> object_hashes;
  std::map<std::string, CellSet> object_spawn_cells;
  CountMap object_opens;
  CountMap object_q_opens;
  std::map<std::string, CountMap> object_drops;
  std::map<std::string, CountMap> object_q_drops;
  std::map<std::string, std::uint64_t> spell_ts;
  std::map<std::string, std::string> spell_hashes;
  // There is no timestamp map beside this one, so a key without a digest counts as new.
  std::map<std::string, std::string> recipe_hashes;
  std::map<std::string, std::string> zone_map_hashes;
  std::map<std::string, std::string> armory_char_hashes;

  static constexpr std::string_view record_name = "FileSyncCursor";
  static constexpr auto record_fields() {
    using namespace json;
    using S = FileSyncCursor;
    return std::make_tuple(
        defaulted<&S::last_file_sha256>("lastFileSha256"), defaulted<&S::cached_flavor>("cachedFlavor"),
        defaulted<&S::cached_local_items>("cachedLocalItems"), defaulted<&S::cached_local_quests>("cachedLocalQuests"),
        defaulted<&S::cached_local_npcs>("cachedLocalNpcs"), defaulted<&S::cached_local_objects>("cachedLocalObjects"),
        defaulted<&S::cached_local_spells>("cachedLocalSpells"), defaulted<&S::item_ts>("itemTs"),
        defaulted<&S::item_hashes>("itemHashes"), defaulted<&S::quest_ts>("questTs"),
        defaulted<&S::quest_hashes>("questHashes"), defaulted<&S::npc_ts>("npcTs"),
        defaulted<&S::npc_hashes>("npcHashes"), defaulted<&S::npc_spawn_cells>("npcSpawnCells"),
        defaulted<&S::npc_kills>("npcKills"), defaulted<&S::npc_q_kills>("npcQKills"),
        defaulted<&S::npc_drops>("npcDrops"), defaulted<&S::npc_q_drops>("npcQDrops"),
        defaulted<&S::object_ts>("objectTs"), defaulted<&S::object_hashes>("objectHashes"),
        defaulted<&S::object_spawn_cells>("objectSpawnCells"), defaulted<&S::object_opens>("objectOpens"),
        defaulted<&S::object_q_opens>("objectQOpens"), defaulted<&S::object_drops>("objectDrops"),
        defaulted<&S::object_q_drops>("objectQDrops"), defaulted<&S::spell_ts>("spellTs"),
        defaulted<&S::spell_hashes>("spellHashes"), defaulted<&S::recipe_hashes>("recipeHashes"),
        defaulted<&S::zone_map_hashes>("zoneMapHashes"), defaulted<&S::armory_char_hashes>("armoryCharHashes"));
  }
};

}  // namespace corvanthe
