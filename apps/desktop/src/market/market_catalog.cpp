/*
 * Holds a compiled-in list of market items and answers lookups on it by id, by whole name and by
 * part of a name. Two literal tables are joined at compile time into one array, and the lookups
 * walk that array from the front, so row order decides which match wins. Nothing here changes at
 * run time, so there is no set-up call to make and no lock to hold. The name lookups lower-case
 * the stored side and expect the caller to have lower-cased the searched text already.
 */
#include "market/market_catalog.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace corvanthe::market_catalog {
namespace {

// The strings are literals, so the views in a row, and in copies of that row, stay valid for the
// life of the program. A new row's position matters: it fixes where the item shows up in the
// joined list and in the results of find_containing.
constexpr CatalogItem kStaples[] = {
    {12360, "Arcanite Bar", "Cooldowns & Mats"},
    {12363, "Arcane Crystal", "Cooldowns & Mats"},
    {12359, "Thorium Bar", "Cooldowns & Mats"},
    {14342, "Mooncloth", "Cooldowns & Mats"},
    {14256, "Felcloth", "Cooldowns & Mats"},
    {15407, "Cured Rugged Hide", "Cooldowns & Mats"},
    {8171, "Rugged Hide", "Cooldowns & Mats"},
    {15409, "Refined Deeprock Salt", "Cooldowns & Mats"},
    {8150, "Deeprock Salt", "Cooldowns & Mats"},
    {7076, "Essence of Earth", "Cooldowns & Mats"},
    {7078, "Essence of Fire", "Cooldowns & Mats"},
    {7080, "Essence of Water", "Cooldowns & Mats"},
    {7082, "Essence of Air", "Cooldowns & Mats"},
    {12808, "Essence of Undeath", "Cooldowns & Mats"},
    {12803, "Living Essence", "Cooldowns & Mats"},
    {7068, "Elemental Fire", "Cooldowns & Mats"},
    {7077, "Heart of Fire", "Cooldowns & Mats"},
    {12811, "Righteous Orb", "Cooldowns & Mats"},
    {14344, "Large Brilliant Shard", "Cooldowns & Mats"},
    {16203, "Greater Eternal Essence", "Cooldowns & Mats"},
    {13468, "Black Lotus", "Herbs & Flasks"},
    {13463, "Dreamfoil", "Herbs & Flasks"},
    {13465, "Mountain Silversage", "Herbs & Flasks"},
    {13466, "Plaguebloom", "Herbs & Flasks"},
    {13467, "Icecap", "Herbs & Flasks"},
    {13464, "Golden Sansam", "Herbs & Flasks"},
    {8846, "Gromsblood", "Herbs & Flasks"},
    {13510, "Flask of the Titans", "Herbs & Flasks"},
    {13511, "Flask of Distilled Wisdom", "Herbs & Flasks"},
    {13512, "Flask of Supreme Power", "Herbs & Flasks"},
    {13452, "Elixir of the Mongoose", "Consumables"},
    {9206, "Elixir of Giants", "Consumables"},
    {13454, "Greater Arcane Elixir", "Consumables"},
    {20007, "Mageblood Potion", "Consumables"},
    {13444, "Major Mana Potion", "Consumables"},
    {13446, "Major Healing Potion", "Consumables"},
    {20520, "Dark Rune", "Consumables"},
    {13457, "Greater Fire Protection Potion", "Consumables"},
    {13458, "Greater Nature Protection Potion", "Consumables"},
    {13459, "Greater Shadow Protection Potion", "Consumables"},
    {13456, "Greater Frost Protection Potion", "Consumables"},
    {3387, "Limited Invulnerability Potion", "Consumables"},
    {5634, "Free Action Potion", "Consumables"},
    {12451, "Juju Power", "Consumables"},
    {12460, "Juju Might", "Consumables"},
    {12820, "Winterfall Firewater", "Consumables"},
    {18254, "Runn Tum Tuber Surprise", "Consumables"},
    {20452, "Smoked Desert Dumplings", "Consumables"},
    {13931, "Nightfin Soup", "Consumables"},
    {20749, "Brilliant Wizard Oil", "Consumables"},
    {20748, "Brilliant Mana Oil", "Consumables"},
    {12404, "Dense Sharpening Stone", "Consumables"},
    {18262, "Elemental Sharpening Stone", "Consumables"},
};

// Categories cross the two tables: "Cooldowns & Mats", "Herbs & Flasks" and "Consumables" have
// rows in both, so in the joined list a category is not one unbroken run. Code that groups by
// category has to gather its rows rather than watch for the category to change.
constexpr CatalogItem kExtended[] = {
    {10620, "Thorium Ore", "Mining & Bars"},
    {3858, "Mithril Ore", "Mining & Bars"},
    {3860, "Mithril Bar", "Mining & Bars"},
    {7911, "Truesilver Ore", "Mining & Bars"},
    {6037, "Truesilver Bar", "Mining & Bars"},
    {11370, "Dark Iron Ore", "Mining & Bars"},
    {11371, "Dark Iron Bar", "Mining & Bars"},
    {12365, "Dense Stone", "Mining & Bars"},
    {7912, "Solid Stone", "Mining & Bars"},
    {12361, "Blue Sapphire", "Mining & Bars"},
    {12799, "Large Opal", "Mining & Bars"},
    {12364, "Huge Emerald", "Mining & Bars"},
    {12800, "Azerothian Diamond", "Mining & Bars"},
    {14047, "Runecloth", "Cloth & Leather"},
    {4338, "Mageweave Cloth", "Cloth & Leather"},
    {4306, "Silk Cloth", "Cloth & Leather"},
    {8170, "Rugged Leather", "Cloth & Leather"},
    {4304, "Thick Leather", "Cloth & Leather"},
    {15417, "Devilsaur Leather", "Cloth & Leather"},
    {15416, "Black Dragonscale", "Cloth & Leather"},
    {15415, "Blue Dragonscale", "Cloth & Leather"},
    {16204, "Illusion Dust", "Enchanting"},
    {11176, "Dream Dust", "Enchanting"},
    {11178, "Large Radiant Shard", "Enchanting"},
    {20725, "Nexus Crystal", "Enchanting"},
    {14343, "Small Brilliant Shard", "Enchanting"},
    {16202, "Lesser Eternal Essence", "Enchanting"},
    {7067, "Elemental Earth", "Cooldowns & Mats"},
    {7070, "Elemental Water", "Cooldowns & Mats"},
    {7069, "Elemental Air", "Cooldowns & Mats"},
    {7075, "Core of Earth", "Cooldowns & Mats"},
    {7079, "Globe of Water", "Cooldowns & Mats"},
    {12804, "Powerful Mojo", "Cooldowns & Mats"},
    {12809, "Guardian Stone", "Cooldowns & Mats"},
    {17010, "Fiery Core", "Cooldowns & Mats"},
    {17011, "Lava Core", "Cooldowns & Mats"},
    {17012, "Core Leather", "Cooldowns & Mats"},
    {22682, "Frozen Rune", "Cooldowns & Mats"},
    {19774, "Souldarite", "Cooldowns & Mats"},
    {19726, "Bloodvine", "Herbs & Flasks"},
    {8838, "Sungrass", "Herbs & Flasks"},
    {8839, "Blindweed", "Herbs & Flasks"},
    {8845, "Ghost Mushroom", "Herbs & Flasks"},
    {8836, "Arthas' Tears", "Herbs & Flasks"},
    {13422, "Stonescale Eel", "Herbs & Flasks"},
    {13423, "Stonescale Oil", "Herbs & Flasks"},
    {13759, "Raw Nightfin Snapper", "Consumables"},
    {13755, "Winter Squid", "Consumables"},
    {13928, "Grilled Squid", "Consumables"},
    {13442, "Mighty Rage Potion", "Consumables"},
    {9030, "Restorative Potion", "Consumables"},
    {13461, "Greater Arcane Protection Potion", "Consumables"},
    {13455, "Greater Stoneshield Potion", "Consumables"},
    {13445, "Elixir of Superior Defense", "Consumables"},
    {3825, "Elixir of Fortitude", "Consumables"},
    {20004, "Major Troll's Blood Potion", "Consumables"},
    {10646, "Goblin Sapper Charge", "Consumables"},
    {15993, "Thorium Grenade", "Consumables"},
    {18641, "Dense Dynamite", "Consumables"},
    {12458, "Juju Guile", "Consumables"},
    {12457, "Juju Chill", "Consumables"},
    {12455, "Juju Ember", "Consumables"},
    {14551, "Edgemaster's Handguards", "BoE & Gear"},
    {12640, "Lionheart Helm", "BoE & Gear"},
    {14156, "Bottomless Bag", "BoE & Gear"},
    {14046, "Runecloth Bag", "BoE & Gear"},
    {14155, "Mooncloth Bag", "BoE & Gear"},
};
// Taken from the tables themselves, so the size of the joined array follows them without a second
// edit.
constexpr std::size_t kStaplesCount = std::size(kStaples);
constexpr std::size_t kExtendedCount = std::size(kExtended);
// Pins the row counts: adding or dropping a row stops the build until the number here is changed
// as well, and the totals quoted in the header need the same change.
static_assert(kStaplesCount == 53);
static_assert(kExtendedCount == 67);

// Both tables back to back, so the whole catalog is one contiguous span.
constexpr std::array<CatalogItem, kStaplesCount + kExtendedCount> kAll = [] {
  std::array<CatalogItem, kStaplesCount + kExtendedCount> all{};
  std::size_t at = 0;
  // One index runs through both loops: the staples fill 0 to 52, "Thorium Ore" lands at 53, and
  // `at` ends at 120, the size of the array, so no blank row is left over.
  for (const auto& item : kStaples) all[at++] = item;
  for (const auto& item : kExtended) all[at++] = item;
  return all;
}();

// Linear search shared by the id and whole-name lookups. It returns a copy of the row, so the
// caller holds no pointer into the table, and an empty optional when no row satisfies the
// predicate.
template <class Pred>
std::optional<CatalogItem> find_first(Pred pred) {
  auto it = std::find_if(kAll.begin(), kAll.end(), pred);
  if (it == kAll.end()) return std::nullopt;
  return *it;
}

}  // namespace

// The span covers static storage and may be kept for as long as the program runs. The joined array
// holds copies of the rows, so a row reached through here has a different address from the same
// row in staples() or extended(); compare ids, not pointers.
std::span<const CatalogItem> items() { return kAll; }
std::span<const CatalogItem> staples() { return kStaples; }
std::span<const CatalogItem> extended() { return kExtended; }

// No row has id 0, so a zero id gives an empty result like any other unknown id.
std::optional<CatalogItem> find_by_id(std::uint32_t item_id) {
  return find_first([&](const CatalogItem& item) { return item.item_id == item_id; });
}

std::optional<CatalogItem> find_by_name(std::string_view lowered) {
  // Just the row's name is lower-cased. "black lotus" finds 13468, while "Black Lotus" passed as
  // it stands matches nothing.
  return find_first([&](const CatalogItem& item) { return ascii_lower(item.name) == lowered; });
}

std::vector<CatalogItem> find_containing(std::string_view lowered) {
  std::vector<CatalogItem> found;
  for (const auto& item : items()) {
    // Plain substring test: "mooncloth" gives Mooncloth (14342) and then Mooncloth Bag (14155). An
    // empty text is contained in every name, so it returns all 120 rows.
    if (ascii_lower(item.name).find(lowered) != std::string::npos) found.push_back(item);
  }
  return found;
}

}  // namespace corvanthe::market_catalog
