#pragma once
// The readers of the auction add-ons' price files: Auctionator's price database (Lua tables
// and realm values packed as CBOR) and the Auc-Advanced Simple and StdDev statistics. They
// fill per-realm maps of raw price series that the scan assembly merges and turns into cached
// market items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lua/market_scanner.hpp"

namespace corvanthe::market {

struct MarketBandPoint {
  std::uint64_t low = 0;
  std::uint32_t day = 0;
  std::uint64_t high = 0;
  bool operator==(const MarketBandPoint&) const = default;
};

// The raw series of one item in one realm while the files are read.
struct MarketItemSeries {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> points;  // (day, copper)
  std::vector<MarketBandPoint> hl;
  std::optional<std::uint32_t> quantity;
  std::uint64_t current = 0;  // 0: no current price

  bool empty() const { return current == 0 && points.empty(); }
};

// Item id to (series, exact): exact when the entry came from a plain item key.
using RealmItemMap = std::unordered_map<std::uint32_t, std::pair<MarketItemSeries, bool>>;
// Item id to series: one realm of the scan.
using RealmEntry = std::unordered_map<std::uint32_t, MarketItemSeries>;
// Realm key to its items.
using ScanRealms = std::unordered_map<std::string, RealmEntry>;
// ASCII-lower-cased item name to item id.
using ItemNameIndex = std::unordered_map<std::string, std::uint32_t>;

inline constexpr std::uint32_t kQuantityMax = 4294967295u;
inline constexpr std::size_t kCborMaxDepth = 64;

std::string parse_realm_faction_key(std::string_view realm, std::optional<std::string_view> faction);
std::optional<std::pair<std::uint32_t, bool>> parse_market_item_key(std::string_view key, const ItemNameIndex& names);

MarketItemSeries read_auctionator_item(LuaScanCursor& cursor);
void merge_auctionator_item(RealmItemMap& map, std::uint32_t item_id, bool exact, MarketItemSeries series);
void merge_market_series(RealmEntry& entry, std::uint32_t item_id, MarketItemSeries series);
void merge_realm_series(RealmEntry& entry, RealmItemMap map);

// Where a CBOR decode stopped short of its bytes (offset into them, and why).
struct CborStop {
  std::size_t offset = 0;
  std::string reason;
};

// Decodes one packed realm value into `map`, keeping what was read before any break.
void decode_auctionator_cbor(std::string_view bytes, const ItemNameIndex& names, RealmItemMap& map,
                             std::optional<CborStop>* stop = nullptr);

// Walks the "AUCTIONATOR_PRICE_DATABASE" of one file's raw bytes into `realms`. `stop`, when
// given, receives where the walk first stopped short.
void read_auctionator_database(std::string_view bytes, const ItemNameIndex& names, ScanRealms& realms,
                               std::optional<LuaReadStop>* stop = nullptr);

// Market day of a Unix time: whole days after 2020-01-01, 1 for any earlier time.
std::uint32_t market_day_of_unix(std::uint64_t unix_seconds);

std::vector<double> parse_auc_stat_list(std::string_view text);
void read_auc_stat_realm(LuaScanCursor& cursor, std::uint32_t day, RealmEntry& entry);
// The Simple and StdDev walks over a whole file's text, with the file's market day.
void read_auc_stat_simple(std::string_view text, std::uint32_t file_day, ScanRealms& realms,
                          std::optional<LuaReadStop>* stop = nullptr);
void read_auc_stat_stddev(std::string_view text, std::uint32_t file_day, ScanRealms& realms,
                          std::optional<LuaReadStop>* stop = nullptr);

// The values greater than 0 (NaN dropped), rounded half away from zero, saturating.
std::vector<std::uint64_t> round_positive_prices(const std::vector<double>& prices);

}  // namespace corvanthe::market
