#include "search/sources.hpp"

#include "providers/curseforge/search.hpp"
#include "providers/open_sources/open_sources.hpp"
#include "store/state.hpp"

namespace corvanthe {

InstalledRefs installed_refs_of(const std::vector<TrackedAddon>& tracked) {
  InstalledRefs refs;
  for (const auto& addon : tracked) refs.insert({addon.provider, addon.external_id});
  return refs;
}

bool is_installed(const InstalledRefs& installed, AddonProvider provider, std::string_view external_id) {
  return installed.contains(InstalledRef{provider, std::string(external_id)});
}

namespace {

SearchList no_results(CallContext&, const std::string&, const SearchFilters&, const InstalledRefs&) {
  return std::vector<AddonSearchResult>{};
}

}  // namespace

SearchSources default_search_sources() {
  SearchSources sources;
  // Each catalogue module replaces its entry here with its own search.
  sources.curseforge = curseforge::curseforge_search_source;
  sources.wowinterface = no_results;
  sources.tukui = no_results;
  sources.curated_github = no_results;
  sources.github_repositories = no_results;
  sources.github_latest_release = [](CallContext&, const std::string& repo, Flavor) -> Result<GithubReleaseSummary> {
    return fail("No published releases found on GitHub for '" + repo + "'.");
  };
  sources.recognize.curseforge_slug_from_link = curseforge::curseforge_slug_from_link;
  add_open_source_searches(sources);
  return sources;
}

}  // namespace corvanthe
