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

SearchSources default_search_sources() {
  SearchSources sources;
  // Each catalogue module fills its own entries.
  sources.curseforge = curseforge::curseforge_search_source;
  sources.recognize.curseforge_slug_from_link = curseforge::curseforge_slug_from_link;
  add_open_source_searches(sources);
  return sources;
}

}  // namespace corvanthe
