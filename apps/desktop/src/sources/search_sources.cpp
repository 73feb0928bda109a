#include "sources/search_sources.hpp"

#include "providers/curseforge/search.hpp"
#include "providers/open_sources/open_sources.hpp"

namespace corvanthe {

SearchSources default_search_sources() {
  SearchSources sources;
  // Each catalogue module fills its own entries.
  sources.curseforge = curseforge::curseforge_search_source;
  sources.recognize.curseforge_slug_from_link = curseforge::curseforge_slug_from_link;
  add_open_source_searches(sources);
  return sources;
}

}  // namespace corvanthe
