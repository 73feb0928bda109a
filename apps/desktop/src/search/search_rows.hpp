#pragma once
// The command rows of the add-on search.
#include "search/sources.hpp"

namespace corvanthe {

class CommandTable;

// "search_addons", asking `sources`.
void add_search_rows(CommandTable& table, SearchSources sources);

}  // namespace corvanthe
