/*
 * Connects the WoWInterface, Tukui and GitHub clients to two tables of callbacks, one for searches
 * and one for the latest-version lookups of the scan. Search callbacks are handed a CallContext
 * each time and take the client and addresses from it. Lookup callbacks get no context, so they
 * hold references captured when they are registered. A callback that can fail passes the
 * provider's error on unchanged, and the lookups cut results down to the fields their table needs.
 */
#include "providers/open_sources/open_sources.hpp"

#include <set>
#include <string>

#include "providers/github_catalog/release.hpp"

namespace corvanthe {

namespace {

// The searches compare bare ids, so ids of other providers must be left out: the same text under
// another provider would mark the wrong result as installed.
std::set<std::string> ids_of(const InstalledRefs& installed, AddonProvider provider) {
  std::set<std::string> ids;
  for (const auto& ref : installed) {
    if (ref.provider == provider) ids.insert(ref.external_id);
  }
  return ids;
}

}  // namespace

WowInterfaceService wowinterface_service(const HttpClient& http, const ServiceEndpoints& endpoints) {
  return {http, endpoints.wowinterface_api, endpoints.wowinterface_site};
}

TukuiService tukui_service(const HttpClient& http, const ServiceEndpoints& endpoints) {
  return {http, endpoints.tukui_api, endpoints.tukui_site, endpoints.tukui_site_name};
}

// GithubService keeps `http` as a reference but owns its two address strings. The client must
// outlive the service; the endpoints need not.
GithubService github_service(const HttpClient& http, const ServiceEndpoints& endpoints) {
  return {http, endpoints.github_api, endpoints.github_site};
}

void add_open_source_searches(SearchSources& sources) {
  sources.wowinterface = [](CallContext& call, const std::string& query, const SearchFilters& filters,
                            const InstalledRefs& installed) -> SearchList {
    // The cache is the same module state type that add_open_source_lookups captures for the scan.
    auto entries = fetch_wowinterface_catalog(call.module_state<WowiCatalogCache>(), *call.http, call.endpoints,
                                              call.runtime.clock());
    if (!entries) return fail(std::move(entries.error()));
    // The first star opens the result, the second the handle to the catalogue it holds.
    return search_wowinterface_catalog(**entries, query, filters.flavor, filters.category_ids, filters.sort_field,
                                       filters.page, ids_of(installed, AddonProvider::WowInterface));
  };
  // Only the query and the flavour are used; category, sort field and page of the filters have no
  // effect on this source.
  sources.tukui = [](CallContext& call, const std::string& query, const SearchFilters& filters,
                     const InstalledRefs& installed) -> SearchList {
    return search_tukui(tukui_service(*call.http, call.endpoints), query, filters.flavor, ids_of(installed, AddonProvider::TukUi));
  };
  // Works on the built-in list without a request, so the plain vector it returns always becomes a
  // successful SearchList.
  sources.curated_github = [](CallContext& call, const std::string& query, const SearchFilters& filters,
                              const InstalledRefs& installed) -> SearchList {
    return search_curated_github_addons(call.endpoints.github_site, query, filters.flavor, filters.category_ids,
                                        ids_of(installed, AddonProvider::GitHub));
  };
  // The filters are unnamed because none applies: flavour and categories do not narrow this
  // search.
  sources.github_repositories = [](CallContext& call, const std::string& query, const SearchFilters&,
                                   const InstalledRefs& installed) -> SearchList {
    return search_github_repositories(github_service(*call.http, call.endpoints), query, ids_of(installed, AddonProvider::GitHub));
  };
  sources.github_latest_release = [](CallContext& call, const std::string& repo,
                                     Flavor flavor) -> Result<GithubReleaseSummary> {
    const GithubService github = github_service(*call.http, call.endpoints);
    auto build = fetch_github_latest_release(github, repo, flavor);
    if (!build) return fail(std::move(build.error()));
    return GithubReleaseSummary{build->repo, build->version, build->release_url, build->summary,
                                github.site + "/" + build->repo};
  };
  // The lambda supplies the default `site_host`. A default argument is not part of a function's
  // type, so parse_github_repo can't be assigned directly, unlike the one-parameter function
  // below.
  sources.recognize.parse_github_repo = [](std::string_view text) { return parse_github_repo(text); };
  sources.recognize.is_curated_github_repo = is_curated_github_repo;
}

// The callbacks capture the client and the endpoints themselves, not these local references, and
// they do not hold `call`. The referenced objects must live as long as `sources` is used.
void add_open_source_lookups(RemoteSources& sources, CallContext& call) {
  const HttpClient& http = *call.http;
  const ServiceEndpoints& endpoints = call.endpoints;
  // The cache and the clock are looked up once, at registration, and later calls reuse those
  // references.
  sources.wowinterface_catalog = [&cache = call.module_state<WowiCatalogCache>(), &http, &endpoints,
                                  &clock = call.runtime.clock()]() -> Result<std::vector<WowInterfaceVersion>> {
    auto entries = fetch_wowinterface_catalog(cache, http, endpoints, clock);
    if (!entries) return fail(std::move(entries.error()));
    std::vector<WowInterfaceVersion> versions;
    versions.reserve((*entries)->size());
    // The catalogue's numeric id becomes text, so 4711 is passed on as "4711".
    for (const auto& entry : **entries) versions.push_back({std::to_string(entry.id), entry.version, entry.file_info_uri});
    return versions;
  };
  sources.tukui_version = [&http, &endpoints](const std::string& slug) -> Result<std::string> {
    auto entry = fetch_tukui_addon(tukui_service(http, endpoints), slug);
    if (!entry) return fail(std::move(entry.error()));
    return std::move(entry->version);
  };
  // Runs the full build lookup although only the tag is kept, so a release without a .zip to
  // install gives a failure instead of a version.
  sources.github_latest_tag = [&http, &endpoints](const std::string& repo, Flavor flavor) -> Result<std::string> {
    auto build = fetch_github_latest_release(github_service(http, endpoints), repo, flavor);
    if (!build) return fail(std::move(build.error()));
    return std::move(build->version);
  };
  sources.has_curated_github_repo = [](std::string_view name, Flavor flavor) {
    return find_curated_github_repo(name, flavor).has_value();
  };
}

}  // namespace corvanthe
