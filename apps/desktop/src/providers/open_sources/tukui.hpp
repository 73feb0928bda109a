#pragma once
// Tukui, the source of the ElvUI and Tukui interface suites: one add-on record per slug.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"

namespace corvanthe {

struct TukuiService {
  const HttpClient& http;
  std::string api;        // scheme and host of the API
  std::string site;       // scheme and host of the web site, no trailing "/"
  std::string site_name;  // the site's domain as users know it, named in messages
};

// The slugs the search knows, in search order.
inline constexpr std::string_view kTukuiSlugs[] = {"elvui", "tukui"};

struct TukuiEntry {
  std::string name;
  std::string version;
  std::string url;  // the zip archive
  std::optional<std::string> author;
  std::optional<std::string> web_url;
  std::optional<std::string> small_desc;
  std::optional<std::string> desc;
  std::optional<std::string> last_update;
  std::vector<std::string> patch;  // the game versions the add-on supports

  static constexpr std::string_view record_name = "TukuiEntry";
  static constexpr auto record_fields() {
    using namespace json;
    using S = TukuiEntry;
    return std::make_tuple(required<&S::name>("name"), required<&S::version>("version"), required<&S::url>("url"),
                           defaulted<&S::author>("author"), defaulted<&S::web_url>("web_url"),
                           defaulted<&S::small_desc>("small_desc"), defaulted<&S::desc>("desc"),
                           defaulted<&S::last_update>("last_update"), defaulted_or_null<&S::patch>("patch"));
  }
};

// Whether a slug may go into a request path: lower-case letters, digits, "_" and "-".
bool is_tukui_slug(std::string_view slug);

// The add-on record of one slug. A slug outside [a-z0-9_-]+ is refused with
// "Addon was not found on {site name}." before any request.
Result<TukuiEntry> fetch_tukui_addon(const TukuiService& tukui, std::string_view slug);

// The add-on's page: the entry's own `web_url`, else "{site}/{slug}".
std::string tukui_page_url(const TukuiService& tukui, const TukuiEntry& entry, std::string_view slug);

// The slugs that fit the query, fetched one after the other; those whose fetch fails, or
// that list no game version of the flavour, are left out. Never fails.
std::vector<AddonSearchResult> search_tukui(const TukuiService& tukui, std::string_view query, Flavor flavor,
                                            const std::set<std::string>& installed_ids);

// The detail view's record and the release notes of a Tukui add-on.
Result<AddonDetails> tukui_addon_details(const TukuiService& tukui, std::string_view external_id);
Result<std::string> tukui_addon_changelog(const TukuiService& tukui, std::string_view external_id);

}  // namespace corvanthe
