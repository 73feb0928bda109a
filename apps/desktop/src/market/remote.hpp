#pragma once
// Community market data from the web service: daily candles of chosen items in batches, and
// the realm list with the prices of up to 12 realms per flavour, kept in a process-wide memo
// for 180 seconds and in `remote-market-{flavor}.json` for when the service is out of reach.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.hpp"
#include "records/client.hpp"
#include "market/records.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

struct RemoteRealmSummary {
  std::string region;
  std::string ruleset;
  std::string realm;
  std::int64_t item_count = 0;
  std::int64_t last_updated = 0;

  static constexpr std::string_view record_name = "RemoteRealmSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RemoteRealmSummary;
    return std::make_tuple(required<&S::region>("region"), required<&S::ruleset>("ruleset"),
                           required<&S::realm>("realm"), required<&S::item_count>("itemCount"),
                           required<&S::last_updated>("lastUpdated"));
  }
};

struct ServerMarketRespWire {
  std::int64_t last_updated = 0;
  std::vector<ServerMarketItemWire> items;

  static constexpr std::string_view record_name = "ServerMarketRespWire";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ServerMarketRespWire;
    return std::make_tuple(required<&S::last_updated>("lastUpdated"), required<&S::items>("items"));
  }
};

struct ServerItemCandles {
  std::uint32_t item_id = 0;
  std::vector<OhlcCandle> candles;

  static constexpr std::string_view record_name = "ServerItemCandles";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ServerItemCandles;
    return std::make_tuple(required<&S::item_id>("itemId"), required<&S::candles>("candles"));
  }
};

struct CandleBatchResp {
  std::vector<ServerItemCandles> items;

  static constexpr std::string_view record_name = "BatchResp";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CandleBatchResp;
    return std::make_tuple(required<&S::items>("items"));
  }
};

struct RemoteRealmEntry {
  std::string region;
  std::string ruleset;
  std::string realm;
  std::uint64_t item_count = 0;
  std::uint64_t last_updated = 0;
  bool is_full_dump = false;
  std::vector<std::uint32_t> queried_ids;
  std::vector<CachedMarketItem> items;
  bool operator==(const RemoteRealmEntry&) const = default;

  static constexpr std::string_view record_name = "RemoteRealmEntry";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RemoteRealmEntry;
    return std::make_tuple(required<&S::region>("region"), required<&S::ruleset>("ruleset"),
                           required<&S::realm>("realm"), required<&S::item_count>("item_count"),
                           required<&S::last_updated>("last_updated"), required<&S::is_full_dump>("is_full_dump"),
                           defaulted<&S::queried_ids>("queried_ids"), required<&S::items>("items"));
  }
};

struct RemoteFlavorCache {
  std::string server_url;
  std::string flavor;
  std::vector<std::string> all_realm_names;
  std::vector<RemoteRealmEntry> realms;
  bool operator==(const RemoteFlavorCache&) const = default;

  static constexpr std::string_view record_name = "RemoteFlavorCache";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RemoteFlavorCache;
    return std::make_tuple(required<&S::server_url>("server_url"), required<&S::flavor>("flavor"),
                           defaulted<&S::all_realm_names>("all_realm_names"), required<&S::realms>("realms"));
  }
};

namespace market {

inline constexpr std::size_t kCandleChunk = 180;
inline constexpr std::size_t kRemoteRealmLimit = 12;
inline constexpr std::chrono::seconds kRemoteMemoFresh{180};

// Entries by "{base}|{flavor}"; replaced, never removed. Entries are shared read-only and
// copied only for a top-up.
struct RemoteMarketMemo {
  struct Entry {
    Clock::TimePoint stored;
    std::shared_ptr<const RemoteFlavorCache> cache;
  };
  std::mutex lock;
  std::map<std::string, Entry> entries;
};

// The realm name of a realm key: trimmed, without a trailing " "/"-" and faction.
std::string realm_name_of_key(std::string_view key);

// The base URL trimmed and without trailing "/"; none when nothing is left.
std::optional<std::string> remote_base_url(std::optional<std::string_view> text);

// Candle items of `ids` on one realm, asked for in chunks of 180; failed chunks add nothing,
// the first one's sentence going to `failure` (when given and still empty).
std::vector<CachedMarketItem> fetch_market_candles(const HttpClient& http, std::string_view base,
                                                   std::string_view flavor, std::string_view region,
                                                   std::string_view ruleset, std::string_view realm,
                                                   const std::vector<std::uint32_t>& ids,
                                                   std::optional<std::string>* failure = nullptr);

// The community data of the client's flavour: the memo while fresh, else the service, else the
// cache file. When the service's realm list, or every price read of a realm, could not be
// read, `read_failure` (when given) receives why, in the HTTP layer's wording; the cache file
// stands in when no realm's prices came, and nothing is remembered.
std::optional<RemoteFlavorCache> fetch_remote_market(RemoteMarketMemo& memo, const Clock& clock,
                                                     const HttpClient& http, const WowClient& client,
                                                     const std::filesystem::path& data_dir,
                                                     std::optional<std::string_view> base_url,
                                                     std::string_view region, std::optional<std::string_view> realm,
                                                     const std::vector<std::uint32_t>& extra_ids,
                                                     std::optional<std::string>* read_failure = nullptr);

}  // namespace market
}  // namespace corvanthe
