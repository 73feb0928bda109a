#pragma once
// The market's command rows.
#include <vector>

#include "market/records.hpp"

namespace corvanthe {

class CommandTable;

// Body of "get_market_catalog": the 120 items of the quick catalog in stored order.
std::vector<MarketListItem> market_catalog_items();

// "get_market_catalog" and "sync_market_to_server".
void add_market_rows(CommandTable& table);

}  // namespace corvanthe
