#pragma once
// The local market data of one game client: its Auctionator and Auc-Advanced files found
// under every `WTF/Account` root, read and merged into cached items per realm, kept in a
// process-wide memo and in a cache file in the data folder so that large files are parsed
// again only when they change.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "market/market_items.hpp"
#include "records/client.hpp"
#include "market/records.hpp"

namespace corvanthe::market {

// The last scan built or loaded per client id. The lock is held only for a lookup or an
// insertion, never while files are read.
struct MarketScanMemo {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const MarketCacheFile>> by_client;
};

// What the market keeps for the life of the process.
struct MarketState {
  MarketScanMemo scans;
  ItemNameMemo names;
  // Held for a whole upload run (network included), so that a command and the upload loop
  // never upload at once; the scan memo's lock may be taken under it, never the reverse.
  std::mutex run_lock;
};

std::vector<MarketScanFile> locate_market_scan_files(const WowClient& client);

// `market-cache-{:016x}.json`: FNV-1a 64 of the ASCII-lower-cased client id.
std::string market_cache_file_name(std::string_view client_id);

// The scan of the client; null when it has no scan files or no realm with items. `digest`
// is the files' digest when the caller has computed it.
std::shared_ptr<const MarketCacheFile> read_market_scan(MarketScanMemo& memo, const WowClient& client,
                                                        const std::filesystem::path& data_dir,
                                                        std::optional<std::string_view> digest = std::nullopt);

// Every non-zero item id of every realm of the scan; empty without one.
std::set<std::uint32_t> scanned_market_item_ids(MarketScanMemo& memo, const WowClient& client,
                                                const std::filesystem::path& data_dir);

// The realm folder names of the client's accounts.
std::vector<std::string> list_wtf_realm_names(const WowClient& client);

}  // namespace corvanthe::market
