#pragma once
// The market's records: the price cache, the upload state and the answers of its commands.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/market.hpp"
#include "records/record.hpp"

namespace corvanthe {

// One kept price point of a cached item: written as [day, copper].
struct MarketDayPrice {
  std::uint32_t day = 0;
  std::uint64_t copper = 0;
  bool operator==(const MarketDayPrice&) const = default;

  static constexpr bool record_written_as_array = true;
  static constexpr std::string_view record_name = "MarketDayPrice";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketDayPrice;
    return std::make_tuple(required<&S::day>("day"), required<&S::copper>("copper"));
  }
};

// One kept daily range of a cached item: written as [day, low, high].
struct MarketDayRange {
  std::uint32_t day = 0;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const MarketDayRange&) const = default;

  static constexpr bool record_written_as_array = true;
  static constexpr std::string_view record_name = "MarketDayRange";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketDayRange;
    return std::make_tuple(required<&S::day>("day"), required<&S::low>("low"), required<&S::high>("high"));
  }
};

// The one item record of local scans, community data and candles.
struct CachedMarketItem {
  std::uint32_t id = 0;
  std::uint64_t c = 0;
  std::uint64_t a7 = 0;
  std::uint64_t a30 = 0;
  std::uint64_t mn = 0;
  std::uint64_t mx = 0;
  double pct = 0;
  std::string sig;
  std::optional<std::uint32_t> q;
  std::vector<MarketDayPrice> h;
  std::vector<MarketDayRange> hl;
  bool operator==(const CachedMarketItem&) const = default;

  static constexpr std::string_view record_name = "CachedMarketItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CachedMarketItem;
    return std::make_tuple(required<&S::id>("id"), required<&S::c>("c"), required<&S::a7>("a7"),
                           required<&S::a30>("a30"), required<&S::mn>("mn"), required<&S::mx>("mx"),
                           required<&S::pct>("pct"), required<&S::sig>("sig"),
                           defaulted<&S::q, Omit::IfNone>("q"), defaulted<&S::h>("h"), defaulted<&S::hl>("hl"));
  }
};

// The parsed local scan of one client, and its cache file.
struct MarketCacheFile {
  std::string source_path;
  std::string source_sha256;
  std::uint64_t mtime = 0;
  std::uint64_t file_size = 0;
  std::vector<std::string> realms;
  std::map<std::string, std::vector<CachedMarketItem>> by_realm;
  bool operator==(const MarketCacheFile&) const = default;

  static constexpr std::string_view record_name = "MarketCacheFile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketCacheFile;
    return std::make_tuple(required<&S::source_path>("source_path"), defaulted<&S::source_sha256>("source_sha256"),
                           required<&S::mtime>("mtime"), required<&S::file_size>("file_size"),
                           required<&S::realms>("realms"), required<&S::by_realm>("by_realm"));
  }
};

struct ClientUploadRecord {
  std::string file_sha256;
  std::map<std::string, std::string> realm_hashes;
  std::string server_url;
  std::string region;
  std::optional<std::string> uploader_battletag;
  std::uint64_t last_uploaded_at = 0;
  bool operator==(const ClientUploadRecord&) const = default;

  static constexpr std::string_view record_name = "ClientUploadRecord";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ClientUploadRecord;
    return std::make_tuple(required<&S::file_sha256>("fileSha256"), defaulted<&S::realm_hashes>("realmHashes"),
                           required<&S::server_url>("serverUrl"), required<&S::region>("region"),
                           defaulted<&S::uploader_battletag, Omit::IfNone>("uploaderBattletag"),
                           required<&S::last_uploaded_at>("lastUploadedAt"));
  }
};

struct PersistedMarketUploadState {
  std::map<std::string, ClientUploadRecord> clients;

  static constexpr std::string_view record_name = "PersistedMarketUploadState";
  static constexpr auto record_fields() {
    using namespace json;
    using S = PersistedMarketUploadState;
    return std::make_tuple(defaulted<&S::clients>("clients"));
  }
};

struct MarketAutoSyncStatus {
  std::string client_id;
  bool uploaded = false;
  std::vector<std::string> uploaded_realms;
  std::uint64_t total_accepted = 0;
  std::optional<std::string> file_sha256;
  std::optional<std::uint64_t> last_uploaded_at;
  bool operator==(const MarketAutoSyncStatus&) const = default;

  static constexpr std::string_view record_name = "MarketAutoSyncStatus";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketAutoSyncStatus;
    return std::make_tuple(required<&S::client_id>("clientId"), required<&S::uploaded>("uploaded"),
                           required<&S::uploaded_realms>("uploadedRealms"),
                           required<&S::total_accepted>("totalAccepted"), optional<&S::file_sha256>("fileSha256"),
                           optional<&S::last_uploaded_at>("lastUploadedAt"));
  }
};

// The web service's answer to a scan upload.
struct MarketSyncResult {
  bool ok = false;
  std::uint64_t accepted = 0;
  std::string day;
  bool operator==(const MarketSyncResult&) const = default;

  static constexpr std::string_view record_name = "MarketSyncResult";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketSyncResult;
    return std::make_tuple(required<&S::ok>("ok"), required<&S::accepted>("accepted"), required<&S::day>("day"));
  }
};

struct MarketUploadItem {
  std::uint32_t item_id = 0;
  std::uint64_t current_copper = 0;
  std::optional<std::uint32_t> available_qty;
  std::vector<MarketDayRange> history;

  static constexpr std::string_view record_name = "MarketUploadItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketUploadItem;
    return std::make_tuple(required<&S::item_id>("itemId"), required<&S::current_copper>("currentCopper"),
                           optional<&S::available_qty>("availableQty"), required<&S::history>("history"));
  }
};

struct MarketScanUpload {
  std::string flavor;
  std::string region;
  std::string ruleset;
  std::string realm;
  std::optional<std::string> uploader;
  std::uint64_t scanned_at = 0;
  std::vector<MarketUploadItem> items;

  static constexpr std::string_view record_name = "MarketScanUpload";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketScanUpload;
    return std::make_tuple(required<&S::flavor>("flavor"), required<&S::region>("region"),
                           required<&S::ruleset>("ruleset"), required<&S::realm>("realm"),
                           defaulted<&S::uploader, Omit::IfNone>("uploader"),
                           required<&S::scanned_at>("scannedAt"), required<&S::items>("items"));
  }
};

struct MarketPricePoint {
  std::uint32_t day = 0;
  std::uint64_t copper = 0;
  bool operator==(const MarketPricePoint&) const = default;

  static constexpr std::string_view record_name = "MarketPricePoint";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketPricePoint;
    return std::make_tuple(required<&S::day>("day"), required<&S::copper>("copper"));
  }
};

struct MarketItemRow {
  std::uint32_t item_id = 0;
  std::string name;
  std::string category;
  std::uint64_t current_copper = 0;
  std::uint64_t avg7d_copper = 0;
  std::uint64_t avg30d_copper = 0;
  std::uint64_t min30d_copper = 0;
  std::uint64_t max30d_copper = 0;
  double pct_vs_avg = 0;
  std::string signal;
  std::optional<std::uint32_t> available_qty;
  std::vector<MarketPricePoint> history;
  bool operator==(const MarketItemRow&) const = default;

  static constexpr std::string_view record_name = "MarketItemRow";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketItemRow;
    return std::make_tuple(required<&S::item_id>("itemId"), required<&S::name>("name"),
                           required<&S::category>("category"), required<&S::current_copper>("currentCopper"),
                           required<&S::avg7d_copper>("avg7dCopper"), required<&S::avg30d_copper>("avg30dCopper"),
                           required<&S::min30d_copper>("min30dCopper"), required<&S::max30d_copper>("max30dCopper"),
                           required<&S::pct_vs_avg>("pctVsAvg"), required<&S::signal>("signal"),
                           optional<&S::available_qty>("availableQty"), required<&S::history>("history"));
  }
};

struct OhlcCandle {
  std::string day;
  std::uint64_t open = 0;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint64_t close = 0;
  std::optional<std::uint32_t> qty;
  std::uint32_t samples = 0;

  static constexpr std::string_view record_name = "OhlcCandle";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OhlcCandle;
    return std::make_tuple(required<&S::day>("day"), required<&S::open>("open"), required<&S::high>("high"),
                           required<&S::low>("low"), required<&S::close>("close"), optional<&S::qty>("qty"),
                           required<&S::samples>("samples"));
  }
};

struct CooldownProfitRow {
  std::string name;
  std::string match_key;
  std::string profession;
  std::uint64_t output_copper = 0;
  std::uint64_t reagent_copper = 0;
  std::int64_t profit_copper = 0;
  std::string reagents_summary;
  bool operator==(const CooldownProfitRow&) const = default;

  static constexpr std::string_view record_name = "CooldownProfitRow";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CooldownProfitRow;
    return std::make_tuple(required<&S::name>("name"), required<&S::match_key>("matchKey"),
                           required<&S::profession>("profession"), required<&S::output_copper>("outputCopper"),
                           required<&S::reagent_copper>("reagentCopper"), required<&S::profit_copper>("profitCopper"),
                           required<&S::reagents_summary>("reagentsSummary"));
  }
};

// One realm's market as the market screen shows it.
struct MarketSnapshot {
  bool has_data = false;
  bool has_local_scan = false;
  std::string source;
  std::vector<std::string> realms;
  std::string active_realm;
  std::string active_ruleset;
  std::optional<std::uint64_t> last_scanned_at;
  std::optional<std::uint64_t> last_auto_uploaded_at;
  std::optional<std::string> local_scan_sha256;
  std::uint64_t total_scanned_items = 0;
  std::vector<MarketItemRow> items;
  std::vector<CooldownProfitRow> cooldown_profits;
  std::optional<std::string> community_error;  // the community read's failure; the data stays

  static constexpr std::string_view record_name = "MarketSnapshot";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketSnapshot;
    return std::make_tuple(required<&S::has_data>("hasData"), required<&S::has_local_scan>("hasLocalScan"),
                           required<&S::source>("source"), required<&S::realms>("realms"),
                           required<&S::active_realm>("activeRealm"), required<&S::active_ruleset>("activeRuleset"),
                           optional<&S::last_scanned_at>("lastScannedAt"),
                           optional<&S::last_auto_uploaded_at>("lastAutoUploadedAt"),
                           defaulted<&S::local_scan_sha256, Omit::IfNone>("localScanSha256"),
                           required<&S::total_scanned_items>("totalScannedItems"), required<&S::items>("items"),
                           required<&S::cooldown_profits>("cooldownProfits"),
                           defaulted<&S::community_error, Omit::IfNone>("communityError"));
  }
};

struct MarketSearchResult {
  std::uint64_t total_scanned_items = 0;
  std::uint64_t total_matched = 0;
  std::string active_realm;
  std::vector<MarketItemRow> items;

  static constexpr std::string_view record_name = "MarketSearchResult";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketSearchResult;
    return std::make_tuple(required<&S::total_scanned_items>("totalScannedItems"),
                           required<&S::total_matched>("totalMatched"), required<&S::active_realm>("activeRealm"),
                           required<&S::items>("items"));
  }
};

// Daily price candles of one item, from the web service or built from the local scan.
struct ItemCandles {
  std::uint32_t item_id = 0;
  std::string source;  // "community" or "local"
  std::vector<OhlcCandle> candles;

  static constexpr std::string_view record_name = "ItemCandles";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ItemCandles;
    return std::make_tuple(required<&S::item_id>("itemId"), required<&S::source>("source"),
                           required<&S::candles>("candles"));
  }
};

// One candle of the community market reply: [day, low, high, price].
struct WireCandle {
  std::string day;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint64_t price = 0;

  static constexpr bool record_written_as_array = true;
  static constexpr std::string_view record_name = "WireCandle";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WireCandle;
    return std::make_tuple(required<&S::day>("day"), required<&S::low>("low"), required<&S::high>("high"),
                           required<&S::price>("price"));
  }
};

struct ServerMarketItemWire {
  std::uint32_t id = 0;
  std::uint64_t c = 0;
  std::optional<std::uint32_t> q;
  std::vector<WireCandle> candles;

  static constexpr std::string_view record_name = "ServerMarketItemWire";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ServerMarketItemWire;
    return std::make_tuple(required<&S::id>("id"), required<&S::c>("c"), defaulted<&S::q, Omit::IfNone>("q"),
                           defaulted<&S::candles>("candles"));
  }
};

}  // namespace corvanthe
