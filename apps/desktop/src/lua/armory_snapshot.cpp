#include "lua/armory_snapshot.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/text.hpp"

namespace corvanthe {
namespace {

// An unsigned decimal key: an optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> entry_number(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc{} || end != key.data() + key.size()) return std::nullopt;
  return value;
}

const LuaValue* field(const LuaTable* table, std::string_view key) {
  return table ? lua_field(*table, key) : nullptr;
}

std::optional<std::string> text(const LuaTable* table, std::string_view key) {
  return lua_trimmed_string(field(table, key));
}
std::string text_or_empty(const LuaTable* table, std::string_view key) { return text(table, key).value_or(""); }

std::optional<std::int64_t> integer(const LuaTable* table, std::string_view key) {
  const LuaValue* value = field(table, key);
  if (!value || !value->number()) return std::nullopt;
  return lua_number_to_i64(*value->number());
}
std::int64_t integer_or(const LuaTable* table, std::string_view key, std::int64_t fallback) {
  return integer(table, key).value_or(fallback);
}
std::int64_t positive(const LuaTable* table, std::string_view key) {
  auto value = integer(table, key);
  return value && *value >= 1 ? *value : 0;
}
// Every float of a snapshot. A number that is not finite (a damaged or edited file; the
// game writes none) reads as 0.0: it has no JSON form, and the record must read back as
// it was written.
double floating(const LuaTable* table, std::string_view key) {
  const LuaValue* value = field(table, key);
  return value && value->number() && std::isfinite(*value->number()) ? *value->number() : 0.0;
}
const LuaTable* section(const LuaTable* table, std::string_view key) {
  const LuaValue* value = field(table, key);
  return value ? value->table() : nullptr;
}

bool is_unknown(std::string_view text) {
  constexpr std::string_view kUnknown = "unknown";
  if (text.size() != kUnknown.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnknown[i]) return false;
  }
  return true;
}

std::optional<std::string> class_display_name(std::string found) {
  if (is_unknown(found)) return std::nullopt;
  std::string token;
  for (char c : found) {
    if (c == ' ' || c == '_') continue;
    token += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kClasses{{
      {"WARRIOR", "Warrior"}, {"PALADIN", "Paladin"}, {"HUNTER", "Hunter"}, {"ROGUE", "Rogue"},
      {"PRIEST", "Priest"}, {"DEATHKNIGHT", "Death Knight"}, {"SHAMAN", "Shaman"}, {"MAGE", "Mage"},
      {"WARLOCK", "Warlock"}, {"MONK", "Monk"}, {"DRUID", "Druid"}, {"DEMONHUNTER", "Demon Hunter"},
      {"EVOKER", "Evoker"},
  }};
  for (const auto& [key, name] : kClasses) {
    if (token == key) return std::string(name);
  }
  return found;
}

std::optional<std::string> faction_of_race(const std::string& race) {
  std::string key;
  for (char c : race) {
    if (c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::array<std::string_view, 8> kHorde{"orc",    "troll",  "undead", "scourge",
                                                          "forsaken", "tauren", "goblin", "bloodelf"};
  static constexpr std::array<std::string_view, 7> kAlliance{"human",  "dwarf",   "gnome",   "nightelf",
                                                             "draenei", "worgen", "skyborne"};
  if (std::find(kHorde.begin(), kHorde.end(), key) != kHorde.end()) return "Horde";
  if (std::find(kAlliance.begin(), kAlliance.end(), key) != kAlliance.end()) return "Alliance";
  return std::nullopt;
}

// The entries of a section that are tables, by entry number (0 for a key that is none).
struct Entry {
  std::uint64_t order = 0;
  const LuaTable* table = nullptr;
};
std::vector<Entry> table_entries(const LuaTable* s) {
  std::vector<Entry> entries;
  if (!s) return entries;
  for (const auto& [key, value] : *s) {
    const LuaTable* table = value.table();
    if (!table) continue;
    entries.push_back({entry_number(key).value_or(0), table});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  return entries;
}

std::vector<OutgoingArmoryEquippedItem> read_equipment(const LuaTable* s) {
  struct Kept {
    std::uint64_t order;
    OutgoingArmoryEquippedItem item;
  };
  std::vector<Kept> kept;
  if (!s) return {};
  for (const auto& [key, value] : *s) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    OutgoingArmoryEquippedItem item;
    item.slot = integer_or(entry, "slot", 0);
    if (auto id = integer(entry, "id")) {
      item.item_id = *id;
    } else {
      item.item_id = integer_or(entry, "itemId", 0);
    }
    if (item.slot < 1 || item.slot > 19 || item.item_id < 1) continue;
    item.name = text_or_empty(entry, "name");
    auto quality = integer(entry, "q");
    if (!quality) quality = integer(entry, "quality");
    item.quality = std::clamp<std::int64_t>(quality.value_or(1), 0, 7);
    item.item_level = positive(entry, "ilvl");
    item.req_level = positive(entry, "rlvl");
    item.icon = text_or_empty(entry, "icon");
    item.equip_loc = text_or_empty(entry, "equipLoc");
    item.type_label = text_or_empty(entry, "type");
    item.subtype_label = text_or_empty(entry, "subType");
    item.enchant_id = positive(entry, "enchantId");
    item.enchant_text = text_or_empty(entry, "enchantText");
    item.tooltip_lines = lua_string_list(field(entry, "lines"));
    const std::uint64_t order = entry_number(key).value_or(static_cast<std::uint64_t>(item.slot));
    kept.push_back({order, std::move(item)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.item.slot != b.item.slot ? a.item.slot < b.item.slot : a.order < b.order;
  });
  std::vector<OutgoingArmoryEquippedItem> items;
  items.reserve(kept.size());
  for (auto& k : kept) items.push_back(std::move(k.item));
  return items;
}

OutgoingArmoryTalents read_talents(const LuaTable* s) {
  OutgoingArmoryTalents talents;
  if (!s) return talents;
  talents.spec_name = text_or_empty(s, "specName");
  talents.summary = text_or_empty(s, "summary");
  for (const Entry& entry : table_entries(section(s, "trees"))) {
    auto name = text(entry.table, "name");
    if (!name) continue;
    OutgoingArmoryTalentTree tree;
    tree.name = std::move(*name);
    tree.points = positive(entry.table, "points");
    tree.icon = text_or_empty(entry.table, "icon");
    if (const LuaTable* ranks = section(entry.table, "ranks")) {
      for (const auto& [key, value] : *ranks) {
        if (!value.number()) continue;
        const std::int64_t rank = lua_number_to_i64(*value.number());
        if (rank >= 1) tree.ranks.emplace(std::string(key), rank);
      }
    }
    talents.trees.push_back(std::move(tree));
  }
  return talents;
}

OutgoingArmoryStats read_stats(const LuaTable* s) {
  OutgoingArmoryStats stats;
  if (!s) return stats;
  stats.health = positive(s, "health");
  stats.power = positive(s, "power");
  stats.power_type = text_or_empty(s, "powerType");
  stats.armor = positive(s, "armor");
  stats.strength = positive(s, "strength");
  stats.agility = positive(s, "agility");
  stats.stamina = positive(s, "stamina");
  stats.intellect = positive(s, "intellect");
  stats.spirit = positive(s, "spirit");
  stats.attack_power = positive(s, "attackPower");
  stats.spell_power = positive(s, "spellPower");
  stats.healing_power = positive(s, "healingPower");
  stats.crit_pct = floating(s, "critPct");
  stats.spell_crit_pct = floating(s, "spellCritPct");
  stats.dodge_pct = floating(s, "dodgePct");
  stats.parry_pct = floating(s, "parryPct");
  stats.block_pct = floating(s, "blockPct");
  stats.defense = positive(s, "defense");
  return stats;
}

OutgoingArmoryPvpSummary read_pvp(const LuaTable* s) {
  OutgoingArmoryPvpSummary pvp;
  if (!s) return pvp;
  pvp.rank = positive(s, "rank");
  pvp.rank_name = text_or_empty(s, "rankName");
  pvp.rank_progress = floating(s, "rankProgress");
  pvp.lifetime_kills = positive(s, "lifetimeKills");
  pvp.lifetime_highest_rank = positive(s, "lifetimeHighestRank");
  pvp.yesterday_kills = positive(s, "yesterdayKills");
  pvp.yesterday_honor = positive(s, "yesterdayHonor");
  return pvp;
}

std::map<std::string, OutgoingArmoryRecipeBook> read_recipes(const LuaTable* s) {
  std::map<std::string, OutgoingArmoryRecipeBook> books;
  if (!s) return books;
  for (const auto& [key, value] : *s) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    OutgoingArmoryRecipeBook book;
    book.skill = positive(entry, "skill");
    book.updated_at = positive(entry, "updatedAt");
    // Items in list-position order, so the same saved data always gives the same record.
    for (const Entry& item_entry : table_entries(section(entry, "items"))) {
      auto name = text(item_entry.table, "name");
      if (!name) continue;
      book.items.push_back({std::move(*name), positive(item_entry.table, "itemId")});
    }
    if (!book.items.empty()) books.emplace(std::string(key), std::move(book));
  }
  return books;
}

}  // namespace

std::int64_t lua_number_to_i64(double number) {
  if (std::isnan(number)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (number >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (number < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(number));
}

std::optional<std::string> lua_trimmed_string(const LuaValue* value) {
  if (!value || !value->string()) return std::nullopt;
  std::string_view trimmed = trim(*value->string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}
std::optional<std::string> lua_trimmed_string(const std::optional<LuaValue>& value) {
  return lua_trimmed_string(value ? &*value : nullptr);
}

std::optional<std::uint64_t> lua_index_text(std::string_view key) { return entry_number(key); }

std::vector<std::string> lua_string_list(const LuaValue* value) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  const LuaTable* table = value ? value->table() : nullptr;
  if (!table) return {};
  for (const auto& [key, entry] : *table) {
    auto position = entry_number(key);
    if (!position) continue;
    if (auto text = lua_trimmed_string(&entry)) found.emplace_back(*position, std::move(*text));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> list;
  list.reserve(found.size());
  for (auto& [position, text] : found) list.push_back(std::move(text));
  return list;
}
std::vector<std::string> lua_string_list(const std::optional<LuaValue>& value) {
  return lua_string_list(value ? &*value : nullptr);
}

double lua_number_field(const LuaValue& table, std::string_view key) { return floating(table.table(), key); }

std::optional<OutgoingArmoryCharacter> read_armory_snapshot(std::string_view character_key, const LuaValue& character,
                                                            const std::optional<std::string>& fallback_realm) {
  const LuaTable* own = character.table();
  const LuaTable* armory = section(own, "armory");

  std::optional<std::string> key_realm;
  std::optional<std::string> key_name;
  if (auto split = character_key.find(" - "); split != std::string_view::npos) {
    key_realm = std::string(trim(character_key.substr(0, split)));
    key_name = std::string(trim(character_key.substr(split + 3)));
  }

  auto name = text(armory, "name");
  if (!name) name = text(own, "name");
  if (!name) name = key_name;
  if (!name || name->empty() || is_unknown(*name)) return std::nullopt;

  auto realm = text(armory, "realm");
  if (!realm) realm = text(own, "realm");
  if (!realm) realm = key_realm;
  if (!realm) realm = fallback_realm;
  if (!realm) realm = "Forever";
  if (realm->empty() || is_unknown(*realm)) return std::nullopt;

  OutgoingArmoryCharacter out;
  out.name = std::move(*name);
  out.realm = std::move(*realm);

  auto level = integer(armory, "level");
  if (!level) level = integer(own, "level");
  if (level && *level >= 1) out.level = *level;

  auto class_text = text(armory, "className");
  if (!class_text) class_text = text(armory, "classFile");
  if (!class_text) class_text = text(own, "class");
  if (class_text) out.class_name = class_display_name(std::move(*class_text));

  out.race = text(armory, "raceName");
  if (!out.race) out.race = text(own, "race");
  out.faction = text(armory, "faction");
  if (!out.faction && out.race) out.faction = faction_of_race(*out.race);
  out.guild_name = text(armory, "guild");
  out.title = text(armory, "title");

  out.equipment = read_equipment(section(armory, "equipment"));
  out.talents = read_talents(section(armory, "talents"));
  out.stats = read_stats(section(armory, "stats"));
  for (const Entry& entry : table_entries(section(armory, "professions"))) {
    auto profession = text(entry.table, "name");
    if (!profession) continue;
    out.professions.push_back({std::move(*profession), positive(entry.table, "rank"), positive(entry.table, "maxRank")});
  }
  for (const Entry& entry : table_entries(section(armory, "reputations"))) {
    auto faction = text(entry.table, "name");
    if (!faction) continue;
    out.reputations.push_back({std::move(*faction), integer_or(entry.table, "standingId", 4),
                               integer_or(entry.table, "barMin", 0), integer_or(entry.table, "barMax", 0),
                               integer_or(entry.table, "barValue", 0)});
  }
  out.pvp = read_pvp(section(armory, "pvp"));
  out.recipes = read_recipes(section(armory, "recipes"));
  return out;
}

}  // namespace corvanthe
