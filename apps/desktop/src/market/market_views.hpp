#pragma once
// What the market screen reads: one realm's rows with the priced profession cooldowns, the
// search over every item of the realm, and the daily candles of one item.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "market/item_names.hpp"
#include "market/snapshot.hpp"
#include "records/client.hpp"
#include "market/records.hpp"

namespace corvanthe::market {

// The rows of a loaded snapshot: staples, then extras, else the 36 most posted items; and
// the cooldowns whose output and reagents all have prices.
MarketSnapshot market_snapshot_rows(const LoadedMarketSnapshot& loaded, const std::vector<MarketListItem>& extras,
                                    const ItemNames& names);

struct MarketSearch {
  std::string query;
  std::optional<std::string> signal_filter;
  std::optional<std::string> sort_by;
  std::optional<std::uint32_t> limit;
};
MarketSearchResult search_market_items(const LoadedMarketSnapshot& loaded, const MarketSearch& search,
                                       const ItemNames& names);

// Candles of one item built from its kept ranges or daily prices, the last `days` of them.
std::vector<OhlcCandle> local_item_candles(const CachedMarketItem& item, std::uint32_t days,
                                           std::uint64_t scanned_at);

MarketSnapshot read_market_snapshot(CallContext& call, const WowClient& client, std::optional<std::string> realm,
                                    const std::vector<MarketListItem>& extras);
MarketSearchResult search_all_market_items(CallContext& call, const WowClient& client,
                                           std::optional<std::string> realm, const MarketSearch& search);
ItemCandles get_item_candles(CallContext& call, const WowClient& client, std::optional<std::string> realm,
                             std::uint32_t item_id, std::optional<std::uint32_t> days);

}  // namespace corvanthe::market
