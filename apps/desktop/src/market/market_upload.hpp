#pragma once
// The upload of local auction scans to the web service: one realm per request (gzip JSON to
// "/api/v1/upload"), the automatic sync of a client's changed realms behind the market run
// lock, the manual "sync_market_to_server" and the upload loop's market step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "market/market_scan.hpp"
#include "store/store.hpp"
#include "records/account.hpp"
#include "records/client.hpp"
#include "market/records.hpp"

namespace corvanthe {

class HttpClient;
class EventSink;
struct AppConfig;

namespace market {

inline constexpr std::string_view kMarketUploadPath = "/api/v1/upload";
inline constexpr std::string_view kMarketUserAgent = "Corvanthe/1.0";
inline constexpr std::string_view kMarketAutoUploadedEvent = "market-auto-uploaded";
inline constexpr std::string_view kMarketSignIn = "Sign in with Battle.net first to upload market scans.";
// A dead server never holds the run lock for long.
inline constexpr std::chrono::milliseconds kUploadConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kUploadTimeout{120000};

Result<MarketSyncResult> upload_market_scan(std::string_view realm_key, const std::vector<CachedMarketItem>& items,
                                            std::string_view base_url, std::string_view region,
                                            std::uint64_t scanned_at,
                                            const std::optional<CorvantheAuthSession>& session,
                                            const HttpClient& http, const WowClient& client);

// Uploads the realms of the client that changed since the last accepted upload.
Result<MarketAutoSyncStatus> run_market_auto_sync(MarketState& market, const HttpClient& http,
                                                  const WowClient& client, std::optional<std::string> realm,
                                                  const std::filesystem::path& data_dir, std::string_view server_url,
                                                  std::string_view region,
                                                  const std::optional<CorvantheAuthSession>& session);

// The server URL of an upload: `marketServerUrl` when not blank, else the built-in address.
std::string market_server_url(const AppConfig& config, std::string_view built_in);

// The realm a market command works on: the one asked for, else the one remembered for the
// client in `marketSelectedRealms`, else none.
std::optional<std::string> chosen_market_realm(const AppConfig& config, const WowClient& client,
                                               std::optional<std::string> realm);

// Body of "sync_market_to_server": one realm uploaded by hand, without the run lock.
Result<MarketSyncResult> sync_market_to_server(const Store& store, const HttpClient& http, MarketState& market,
                                               const WowClient& client, std::optional<std::string> realm);

// The upload loop's market step for one client: the realm from `marketSelectedRealms`, the
// pass's settings; failures are dropped. Emits "market-auto-uploaded" with the status (to
// `events` when given) and returns it, only when a realm was uploaded.
std::optional<MarketAutoSyncStatus> auto_upload_step(const Store& store, const HttpClient& http, MarketState& market,
                                                     const AppConfig& config, const WowClient& client,
                                                     EventSink* events = nullptr);

}  // namespace market
}  // namespace corvanthe
