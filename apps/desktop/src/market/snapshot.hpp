#pragma once
// One realm's market as the market screen shows it: the local scan and the community data of
// a game client joined, with the realms the user can switch to and where the data came from.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_scan.hpp"
#include "market/remote.hpp"

namespace corvanthe::market {

struct LoadedMarketSnapshot {
  std::optional<std::uint64_t> last_auto_uploaded_at;
  std::optional<std::uint64_t> last_scanned_at;
  std::string source;  // "hybrid", "local", "community" or empty
  std::vector<std::string> realms;
  std::string active_realm;
  std::string active_ruleset;
  std::vector<CachedMarketItem> items;
  std::optional<std::string> local_scan_sha256;
  std::uint64_t total_scanned_items = 0;
  bool has_local_scan = false;
  std::optional<std::string> community_error;  // why the community read failed, when it did
};

struct SnapshotSources {
  MarketScanMemo& scans;
  RemoteMarketMemo& remote;
  const Clock& clock;
  const HttpClient& http;
};

LoadedMarketSnapshot load_market_snapshot(const SnapshotSources& sources, const WowClient& client,
                                          const std::filesystem::path& data_dir,
                                          std::optional<std::string_view> base_url, std::string_view region,
                                          std::optional<std::string_view> realm,
                                          const std::vector<std::uint32_t>& extra_ids);

}  // namespace corvanthe::market
