#pragma once
// The catalogue searches of "search_addons" (search/sources.hpp), filled in by every
// catalogue module.
#include "search/sources.hpp"

namespace corvanthe {

// The program's sources: every catalogue module's search.
SearchSources default_search_sources();

}  // namespace corvanthe
