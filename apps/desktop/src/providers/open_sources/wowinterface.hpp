#pragma once
// WoWInterface as an add-on source: its whole file list (fetched at most once an hour and
// searched locally) and the details document of one add-on.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "http/service_endpoints.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"
#include "search/sources.hpp"

namespace corvanthe {


struct WowInterfaceService {
  const HttpClient& http;
  std::string api;   // scheme and host of the API
  std::string site;  // scheme and host of the web site
};

// One add-on of the file list.
struct WowiEntry {
  std::uint64_t id = 0;
  std::uint32_t category_id = 0;
  std::string title;
  std::string author;
  std::string version;
  std::optional<std::int64_t> last_update;  // milliseconds since the Unix epoch
  std::string file_info_uri;
  std::uint64_t downloads = 0;
  std::vector<std::string> game_versions;

  // Every key but `id` may be absent or null.
  static constexpr std::string_view record_name = "WowiEntry";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WowiEntry;
    return std::make_tuple(required<&S::id>("id"), defaulted_or_null<&S::category_id>("categoryId"),
                           defaulted_or_null<&S::title>("title"), defaulted_or_null<&S::author>("author"),
                           defaulted_or_null<&S::version>("version"), defaulted<&S::last_update>("lastUpdate"),
                           defaulted_or_null<&S::file_info_uri>("fileInfoUri"),
                           defaulted_or_null<&S::downloads>("downloads"),
                           defaulted_or_null<&S::game_versions>("gameVersions"));
  }
};

struct WowiImage {
  std::string thumb_url;
  std::string image_url;
  std::string description;

  static constexpr std::string_view record_name = "WowiImage";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WowiImage;
    return std::make_tuple(defaulted_or_null<&S::thumb_url>("thumbUrl"), defaulted_or_null<&S::image_url>("imageUrl"),
                           defaulted_or_null<&S::description>("description"));
  }
};

// One add-on's details document.
struct WowiFileDetail {
  std::uint64_t id = 0;
  std::string title;
  std::string author;
  std::string version;
  std::string download_uri;
  std::string description;  // in the site's bracket markup
  std::optional<std::int64_t> last_update;
  std::vector<WowiImage> images;

  // `id` and `downloadUri` are required (a null `downloadUri` too); the rest may be absent or null.
  static constexpr std::string_view record_name = "WowiFileDetail";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WowiFileDetail;
    return std::make_tuple(required<&S::id>("id"), defaulted_or_null<&S::title>("title"),
                           defaulted_or_null<&S::author>("author"), defaulted_or_null<&S::version>("version"),
                           required<&S::download_uri>("downloadUri"),
                           defaulted_or_null<&S::description>("description"), defaulted<&S::last_update>("lastUpdate"),
                           defaulted_or_null<&S::images>("images"));
  }
};

using WowiEntries = std::shared_ptr<const std::vector<WowiEntry>>;

// The cached file list and when it was fetched (on the clock its caller passed).
struct WowiCatalog {
  WowiEntries entries;
  Clock::TimePoint fetched_at;
};

// The file list with the time it was fetched; the lock is held across its download.
using WowiCatalogCache = Guarded<std::optional<WowiCatalog>>;

// How long a fetched file list serves before the next call fetches it again.
inline constexpr std::chrono::hours kWowiCatalogLifetime{1};

// The summary of every WoWInterface result and details record; the search merge knows
// this form as generic.
std::string wowinterface_summary(std::string_view version);

// The category's name, for the ids that have one.
std::optional<std::string_view> wowinterface_category_name(std::uint32_t category_id);

// Parses a file list (a JSON array of entries); one entry without `id` fails the whole list.
Result<std::vector<WowiEntry>> parse_wowinterface_file_list(std::string_view body);
// Parses a details document (a JSON array of details).
Result<std::vector<WowiFileDetail>> parse_wowinterface_file_details(std::string_view body);

// The file list, shared by every caller. The cache's lock is held across the
// download, so callers that arrive together wait for one fetch. A list younger than an
// hour (on `clock`) is answered from the cache; an empty list is not kept.
Result<WowiEntries> fetch_wowinterface_catalog(WowiCatalogCache& catalog, const HttpClient& http,
                                               const ServiceEndpoints& endpoints, const Clock& clock);

// One page (24 results) of the file list's entries that fit the flavour, the categories
// and the query, best matches first, and whether entries that fit are left after it.
// Never fails.
SearchPage search_wowinterface_catalog(const std::vector<WowiEntry>& entries,
                                                           std::string_view query, Flavor flavor,
                                                           const std::vector<std::uint32_t>& category_ids,
                                                           std::uint32_t sort_field, std::uint32_t page,
                                                           const std::set<std::string>& installed_ids);

// Whether an id may go into a request path: decimal digits only.
bool is_wowinterface_id(std::string_view id);

// The details document of one add-on (its last element). An id that is not decimal digits
// is refused with "Addon was not found on WoWInterface." before any request.
Result<WowiFileDetail> fetch_wowinterface_file_details(const WowInterfaceService& wowi, std::string_view id);

// The add-on's page on the web site: "{site}/downloads/info{id}.html".
std::string wowinterface_page_url(std::string_view site, std::uint64_t id);

// The detail view's record, its description turned from markup into HTML.
Result<AddonDetails> wowinterface_addon_details(const WowInterfaceService& wowi, std::string_view id);
// The release notes: the details' HTML description.
Result<std::string> wowinterface_addon_changelog(const WowInterfaceService& wowi, std::string_view id);

}  // namespace corvanthe
