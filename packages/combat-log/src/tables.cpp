/*
 * Answers lookups about names and ids taken from a combat log: what sort of buff or consumable a
 * name is, which encounter and zone an npc belongs to, and which class, spec and role a spell
 * points to. Buff, consumable and fallback boss lookups lower the name's case and search it for
 * fragments, so ranks and prefixes around a fragment don't matter. Spell lookups instead need the
 * exact, case-sensitive name, because they binary search a table sorted at compile time. The
 * tables are constants and the functions change no shared state, so calls may come in any order
 * and from several threads at once.
 */
#include "combat_log/tables.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace corvanthe::combat_log {

namespace {

// Works on a copy, so the caller's text stays untouched and the result has the same length. The
// tables searched with it are written in lower case; a needle with a capital letter could never
// match.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The explicit range keeps this independent of the locale and leaves bytes of multi-byte UTF-8
    // characters as they are. 'R' (82) becomes 82 - 65 + 97 = 114, 'r'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// N is deduced from the table, so tables of any length share this search. An empty needle is found
// in every text. Each declared array size must therefore equal its number of entries: a size too
// large compiles, fills the rest with empty views and makes every name match, while one too small
// fails to compile.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Whole names in lower case, apostrophes included; the name in the log must carry the same plain
// apostrophe to match.
constexpr std::array<std::string_view, 9> kWorldBuffs = {
    "rallying cry of the dragonslayer", "warchief's blessing", "songflower serenade",
    "spirit of zandalar",               "fengus' ferocious",  "mol'dar's moxie",
    "slip'kik's savvy",                 "sayge's dark fortune", "boon of blackfathom"};

// Fragments that cover whole families: "Elixir of the Mongoose" is lowered and matches "elixir of
// ". The trailing spaces in "flask of ", "elixir of " and "juju " are part of the match. A short
// fragment also hits inside longer words, so check a new one against unrelated aura names.
constexpr std::array<std::string_view, 27> kConsumableBuffs = {
    "flask of ",        "elixir of ",      "greater arcane elixir", "arcane elixir",  "juju ",
    "firewater",        "protection potion", "mighty rage",         "great rage",     "free action",
    "living action",    "invulnerability", "mageblood",             "well fed",       "increased stamina",
    "blessed sunfruit", "smoked desert",   "tuber surprise",        "nightfin",       "cerebral cortex",
    "gizzard gum",      "roids",           "lung juice",            "wizard oil",     "mana oil",
    "sharpening stone", "weightstone"};

// Matched against spell names, apart from the buff list above: "Major Healing Potion" matches
// through "healing potion", while a name holding only "protection potion" is a buff and not a hit
// here.
constexpr std::array<std::string_view, 12> kCombatConsumables = {
    "healing potion", "restore mana",  "mana potion",     "rejuvenation potion", "dark rune",    "demonic rune",
    "healthstone",    "goblin sapper", "dense dynamite",  "thorium grenade",     "thistle tea",  "whipper root"};

struct NpcRow {
  std::uint32_t npc;
  // Same numbering as the identifier in a logged encounter start, so a boss recognised by npc id
  // and one announced by the log agree: Ragnaros, npc 11502, gives 672 both ways.
  std::uint32_t encounter;
  std::string_view zone;
};

// Scanned from front to back, so row order has no effect on the result as long as each npc id
// appears once.
constexpr std::array<NpcRow, 20> kBosses = {{
    {1853, 450, "Scholomance"},          {9019, 228, "Blackrock Depths"},  {10184, 1084, "Onyxia's Lair"},
    {10363, 284, "Blackrock Spire"},     {10440, 456, "Stratholme"},       {10813, 448, "Stratholme"},
    {11501, 368, "Dire Maul"},           {11502, 672, "Molten Core"},      {11583, 617, "Blackwing Lair"},
    {11982, 664, "Molten Core"},         {12056, 668, "Molten Core"},      {12435, 610, "Blackwing Lair"},
    {13020, 611, "Blackwing Lair"},      {14834, 793, "Zul'Gurub"},        {15339, 723, "Ruins of Ahn'Qiraj"},
    {15727, 717, "Temple of Ahn'Qiraj"}, {15990, 1114, "Naxxramas"},       {16011, 1115, "Naxxramas"},
    {16028, 1118, "Naxxramas"},          {250657, 90001, "Ruins of Lordaeron"},
}};

struct SpellRow {
  std::string_view spell;
  // Class, spec and role, in that order. Where the spec repeats the class name, as for "Heroic
  // Strike" with "Warrior" twice, the spell tells the class but no particular spec.
  ClassEntry entry;
};

// Sorted by spell name (byte order) for a binary search.
constexpr auto kSpells = [] {
  // Rows may be added in any position, since the sort below orders them. Keep spell names unique:
  // the sort is not stable, so which of two equal names a lookup finds would be unspecified.
  std::array<SpellRow, 129> rows = {{
      {"Mortal Strike", {"Warrior", "Arms", "dps"}},
      {"Sweeping Strikes", {"Warrior", "Arms", "dps"}},
      {"Bloodthirst", {"Warrior", "Fury", "dps"}},
      {"Death Wish", {"Warrior", "Fury", "dps"}},
      {"Concussion Blow", {"Warrior", "Protection", "tank"}},
      {"Last Stand", {"Warrior", "Protection", "tank"}},
      {"Shield Slam", {"Warrior", "Protection", "tank"}},
      {"Execute", {"Warrior", "Warrior", "dps"}},
      {"Heroic Strike", {"Warrior", "Warrior", "dps"}},
      {"Revenge", {"Warrior", "Warrior", "dps"}},
      {"Shield Block", {"Warrior", "Warrior", "dps"}},
      {"Sunder Armor", {"Warrior", "Warrior", "dps"}},
      {"Whirlwind", {"Warrior", "Warrior", "dps"}},
      {"Divine Favor", {"Paladin", "Holy", "healer"}},
      {"Flash of Light", {"Paladin", "Holy", "healer"}},
      {"Holy Light", {"Paladin", "Holy", "healer"}},
      {"Holy Shock", {"Paladin", "Holy", "healer"}},
      {"Avenger's Shield", {"Paladin", "Protection", "tank"}},
      {"Holy Shield", {"Paladin", "Protection", "tank"}},
      {"Consecration", {"Paladin", "Retribution", "dps"}},
      {"Crusader Strike", {"Paladin", "Retribution", "dps"}},
      {"Exorcism", {"Paladin", "Retribution", "dps"}},
      {"Judgement", {"Paladin", "Retribution", "dps"}},
      {"Repentance", {"Paladin", "Retribution", "dps"}},
      {"Seal of Command", {"Paladin", "Retribution", "dps"}},
      {"Vengeance", {"Paladin", "Retribution", "dps"}},
      {"Bestial Wrath", {"Hunter", "Beast Mastery", "dps"}},
      {"Intimidation", {"Hunter", "Beast Mastery", "dps"}},
      {"Aimed Shot", {"Hunter", "Marksmanship", "dps"}},
      {"Arcane Shot", {"Hunter", "Marksmanship", "dps"}},
      {"Auto Shot", {"Hunter", "Marksmanship", "dps"}},
      {"Multi-Shot", {"Hunter", "Marksmanship", "dps"}},
      {"Serpent Sting", {"Hunter", "Marksmanship", "dps"}},
      {"Trueshot Aura", {"Hunter", "Marksmanship", "dps"}},
      {"Counterattack", {"Hunter", "Survival", "dps"}},
      {"Wyvern Sting", {"Hunter", "Survival", "dps"}},
      {"Cold Blood", {"Rogue", "Assassination", "dps"}},
      {"Mutilate", {"Rogue", "Assassination", "dps"}},
      {"Seal Fate", {"Rogue", "Assassination", "dps"}},
      {"Adrenaline Rush", {"Rogue", "Combat", "dps"}},
      {"Backstab", {"Rogue", "Combat", "dps"}},
      {"Blade Flurry", {"Rogue", "Combat", "dps"}},
      {"Eviscerate", {"Rogue", "Combat", "dps"}},
      {"Sinister Strike", {"Rogue", "Combat", "dps"}},
      {"Slice and Dice", {"Rogue", "Combat", "dps"}},
      {"Hemorrhage", {"Rogue", "Subtlety", "dps"}},
      {"Preparation", {"Rogue", "Subtlety", "dps"}},
      {"Power Infusion", {"Priest", "Discipline", "healer"}},
      {"Flash Heal", {"Priest", "Holy", "healer"}},
      {"Greater Heal", {"Priest", "Holy", "healer"}},
      {"Heal", {"Priest", "Holy", "healer"}},
      {"Power Word: Shield", {"Priest", "Holy", "healer"}},
      {"Prayer of Healing", {"Priest", "Holy", "healer"}},
      {"Renew", {"Priest", "Holy", "healer"}},
      {"Mind Blast", {"Priest", "Shadow", "dps"}},
      {"Mind Flay", {"Priest", "Shadow", "dps"}},
      {"Shadow Word: Pain", {"Priest", "Shadow", "dps"}},
      {"Shadowform", {"Priest", "Shadow", "dps"}},
      {"Smite", {"Priest", "Shadow", "dps"}},
      {"Vampiric Embrace", {"Priest", "Shadow", "dps"}},
      {"Chain Lightning", {"Shaman", "Elemental", "dps"}},
      {"Earth Shock", {"Shaman", "Elemental", "dps"}},
      {"Elemental Mastery", {"Shaman", "Elemental", "dps"}},
      {"Flame Shock", {"Shaman", "Elemental", "dps"}},
      {"Lightning Bolt", {"Shaman", "Elemental", "dps"}},
      {"Flurry", {"Shaman", "Enhancement", "dps"}},
      {"Stormstrike", {"Shaman", "Enhancement", "dps"}},
      {"Chain Heal", {"Shaman", "Restoration", "healer"}},
      {"Healing Wave", {"Shaman", "Restoration", "healer"}},
      {"Lesser Healing Wave", {"Shaman", "Restoration", "healer"}},
      {"Mana Tide Totem", {"Shaman", "Restoration", "healer"}},
      {"Nature's Swiftness", {"Shaman", "Restoration", "healer"}},
      {"Arcane Blast", {"Mage", "Arcane", "dps"}},
      {"Arcane Missiles", {"Mage", "Arcane", "dps"}},
      {"Arcane Power", {"Mage", "Arcane", "dps"}},
      {"Combustion", {"Mage", "Fire", "dps"}},
      {"Fireball", {"Mage", "Fire", "dps"}},
      {"Pyroblast", {"Mage", "Fire", "dps"}},
      {"Scorch", {"Mage", "Fire", "dps"}},
      {"Frostbolt", {"Mage", "Frost", "dps"}},
      {"Ice Barrier", {"Mage", "Frost", "dps"}},
      {"Ice Block", {"Mage", "Frost", "dps"}},
      {"Winter's Chill", {"Mage", "Frost", "dps"}},
      {"Corruption", {"Warlock", "Affliction", "dps"}},
      {"Curse of Shadow", {"Warlock", "Affliction", "dps"}},
      {"Curse of the Elements", {"Warlock", "Affliction", "dps"}},
      {"Dark Pact", {"Warlock", "Affliction", "dps"}},
      {"Immolate", {"Warlock", "Affliction", "dps"}},
      {"Shadow Bolt", {"Warlock", "Affliction", "dps"}},
      {"Siphon Life", {"Warlock", "Affliction", "dps"}},
      {"Unstable Affliction", {"Warlock", "Affliction", "dps"}},
      {"Demonic Sacrifice", {"Warlock", "Demonology", "dps"}},
      {"Soul Link", {"Warlock", "Demonology", "dps"}},
      {"Conflagrate", {"Warlock", "Destruction", "dps"}},
      {"Ruin", {"Warlock", "Destruction", "dps"}},
      {"Shadowburn", {"Warlock", "Destruction", "dps"}},
      {"Moonfire", {"Druid", "Balance", "dps"}},
      {"Moonkin Form", {"Druid", "Balance", "dps"}},
      {"Starfire", {"Druid", "Balance", "dps"}},
      {"Wrath", {"Druid", "Balance", "dps"}},
      {"Claw", {"Druid", "Feral", "dps"}},
      {"Ferocious Bite", {"Druid", "Feral", "dps"}},
      {"Leader of the Pack", {"Druid", "Feral", "dps"}},
      {"Rake", {"Druid", "Feral", "dps"}},
      {"Shred", {"Druid", "Feral", "dps"}},
      {"Growl", {"Druid", "Feral (Tank)", "tank"}},
      {"Maul", {"Druid", "Feral (Tank)", "tank"}},
      {"Swipe", {"Druid", "Feral (Tank)", "tank"}},
      {"Healing Touch", {"Druid", "Restoration", "healer"}},
      {"Innervate", {"Druid", "Restoration", "healer"}},
      {"Regrowth", {"Druid", "Restoration", "healer"}},
      {"Rejuvenation", {"Druid", "Restoration", "healer"}},
      {"Swiftmend", {"Druid", "Restoration", "healer"}},
      {"Death Strike", {"Death Knight", "Blood", "tank"}},
      {"Heart Strike", {"Death Knight", "Blood", "tank"}},
      {"Frost Strike", {"Death Knight", "Frost", "dps"}},
      {"Howling Blast", {"Death Knight", "Frost", "dps"}},
      {"Obliterate", {"Death Knight", "Frost", "dps"}},
      {"Festering Strike", {"Death Knight", "Unholy", "dps"}},
      {"Scourge Strike", {"Death Knight", "Unholy", "dps"}},
      {"Keg Smash", {"Monk", "Brewmaster", "tank"}},
      {"Enveloping Mist", {"Monk", "Mistweaver", "healer"}},
      {"Renewing Mist", {"Monk", "Mistweaver", "healer"}},
      {"Fists of Fury", {"Monk", "Windwalker", "dps"}},
      {"Rising Sun Kick", {"Monk", "Windwalker", "dps"}},
      {"Blade Dance", {"Demon Hunter", "Havoc", "dps"}},
      {"Chaos Strike", {"Demon Hunter", "Havoc", "dps"}},
      {"Disintegrate", {"Evoker", "Devastation", "dps"}},
      {"Pyre", {"Evoker", "Devastation", "dps"}},
  }};
  // Runs during compilation, so nothing is sorted or initialised at run time. The order must be
  // the one both lookups compare with; changing only one side would make the binary search miss
  // rows.
  std::sort(rows.begin(), rows.end(), [](const SpellRow& a, const SpellRow& b) { return a.spell < b.spell; });
  return rows;
}();

}  // namespace

// The first flag of the result stands for a consumable, the second for a world buff.
BuffClass classify_buff(std::string_view aura_name) {
  const std::string lower = ascii_lower(aura_name);
  // Tested first, so a name that fits both lists counts as a world buff only.
  if (contains_any(lower, kWorldBuffs)) return {false, true};
  if (contains_any(lower, kConsumableBuffs)) return {true, false};
  return {};
}

bool classify_combat_consumable(std::string_view spell_name) {
  // The lowered temporary lives until the end of this full expression, which is long enough for
  // the view passed to the search.
  return contains_any(ascii_lower(spell_name), kCombatConsumables);
}

// The npc id decides first, and the name is looked at only when no row has that id. An empty name
// then matches nothing and gives no entry.
std::optional<BossEntry> boss_encounter_for_npc(std::uint32_t npc_id, std::string_view npc_name) {
  for (const auto& row : kBosses) {
    if (row.npc == npc_id) return BossEntry{row.encounter, row.zone};
  }
  const std::string lower = ascii_lower(npc_name);
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  // The name tests run in order and the first hit wins: a "Shade of Archimonde" would land here
  // and not under "shade of" below. The identifier is made from the npc id, 91000 to 91899: npc
  // 17968 leaves 868 and gives 91868. Ids that differ by a multiple of 900 share one identifier.
  if (has("archimonde") || has("kaz'rogal") || has("azgalor") || has("anetheron") || has("rage winterchill"))
    return BossEntry{91000 + npc_id % 900, "Hyjal Summit"};
  // The remainder keeps this range at 92000 to 92899, clear of the one above and of the fixed
  // identifiers from 93001 below.
  if (has("barrow") || has("corrupted ancient") || has("shade of"))
    return BossEntry{92000 + npc_id % 900, "The Barrow Deeps"};
  if (has("mugg")) return BossEntry{93001, "Krol'dok Stronghold"};
  if (has("atrexis") || has("grave knight")) return BossEntry{93002, "City of Dalaran"};
  if (has("questioner")) return BossEntry{93003, "Alcaz Prison"};
  // No entry means only that these tables don't know the unit. The analysis may still treat the
  // pull as a boss: the tests expect that of a Lava Spawn pull of 18000 ms and 45000 damage.
  return std::nullopt;
}

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// for an unknown spell.
const ClassEntry* infer_class_entry(std::string_view spell_name) {
  auto it = std::lower_bound(kSpells.begin(), kSpells.end(), spell_name,
                             [](const SpellRow& row, std::string_view name) { return row.spell < name; });
  // The search yields the first row not less than the name, which need not be equal: "Healing"
  // stops at "Healing Touch" and must be refused. The end test comes first, as a name sorting
  // after "Wyvern Sting", the last row, has no row to read.
  if (it == kSpells.end() || it->spell != spell_name) return nullptr;
  return &it->entry;
}

// Same search and same exact match as infer_class_entry, but hands out a copy of the entry, with
// an empty optional in place of null. A change to the matching rule belongs in both.
std::optional<ClassEntry> infer_class_spec_role(std::string_view spell_name) {
  auto it = std::lower_bound(kSpells.begin(), kSpells.end(), spell_name,
                             [](const SpellRow& row, std::string_view name) { return row.spell < name; });
  if (it == kSpells.end() || it->spell != spell_name) return std::nullopt;
  return it->entry;
}

}  // namespace corvanthe::combat_log
