#pragma once
// Cached market items: the price signal of one item's series, the rows and names the market
// screen shows, items built from the web service's candles, the digests that decide when a
// scan is uploaded, the realm scope of an upload and the upload-state file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/market_readers.hpp"
#include "records/client.hpp"
#include "market/records.hpp"

namespace corvanthe::market {

CachedMarketItem build_cached_market_item(std::uint32_t item_id, const MarketItemSeries& series);
MarketItemRow market_item_row(const CachedMarketItem& item, std::string name, std::string category);

using ItemNames = std::map<std::uint32_t, std::string>;

// (name, category): the catalogue, then `names` with "AH", else "Item #{}" with "AH".
std::pair<std::string, std::string> market_item_display_name(std::uint32_t item_id, const ItemNames& names);

// The local and the community list of one realm joined, the later source applied last.
std::vector<CachedMarketItem> merge_market_item_lists(const std::vector<CachedMarketItem>& community,
                                                      std::uint64_t community_time,
                                                      const std::vector<CachedMarketItem>& local,
                                                      std::uint64_t local_time);

// The UTC date of Unix seconds as year-month-day.
std::string format_market_day(std::int64_t unix_seconds);

// The id in a typed number or a pasted item link.
std::optional<std::uint32_t> parse_item_link_id(std::string_view text);

// The item-name cache file's memo, kept for the life of the process.
struct ItemNameMemo {
  std::mutex lock;
  std::optional<ItemNames> names;
};
inline constexpr std::string_view kItemNamesFile = "item-names-cache.json";
ItemNames load_item_name_cache(ItemNameMemo& memo, const std::filesystem::path& data_dir);
void save_item_name_cache(ItemNameMemo& memo, const std::filesystem::path& data_dir, const ItemNames& new_names);

// Market day of a year-month-day text (days since 2020-01-01); none when it does not read or
// lies before 2020.
std::optional<std::uint32_t> parse_market_day_date(std::string_view text);
std::optional<CachedMarketItem> market_item_from_candles(std::uint32_t item_id, const std::vector<OhlcCandle>& candles);
std::optional<CachedMarketItem> market_item_from_wire_candles(std::uint32_t item_id, std::uint64_t current,
                                                              std::optional<std::uint32_t> quantity,
                                                              const std::vector<WireCandle>& candles);

// One located scan file.
struct MarketScanFile {
  std::filesystem::path path;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
  std::uint8_t kind = 0;  // 0 Auctionator.lua, 1 Auc-Stat-Simple.lua, 2 Auc-Stat-StdDev.lua
};

inline constexpr std::size_t kDigestBlock = 65536;
std::optional<std::string> hash_market_scan_files(std::vector<MarketScanFile> files);
std::string hash_market_realm(const std::vector<CachedMarketItem>& items);

std::string realm_slug(std::string_view text, std::size_t limit = 24);
// (ruleset, realm) under which a realm key is addressed on the market server.
std::pair<std::string, std::string> market_realm_scope(Flavor flavor, std::string_view realm_key);

inline constexpr std::string_view kUploadStateFile = "market-upload-state.json";
PersistedMarketUploadState load_market_upload_state(const std::filesystem::path& data_dir);
void save_market_upload_state(const std::filesystem::path& data_dir, const PersistedMarketUploadState& state);

}  // namespace corvanthe::market
