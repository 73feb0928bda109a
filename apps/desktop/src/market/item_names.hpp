#pragma once
// Item names for the market screen: the catalogue, then the item-name cache, then the public
// item-tooltip service (at most 8 requests at a time), and the resolution of what the user
// typed (a name, an id or a pasted item link) into one list item.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "http/service_endpoints.hpp"
#include "market/market_scan.hpp"
#include "market/records.hpp"
#include "store/store.hpp"

namespace corvanthe::market {

inline constexpr std::size_t kNameIdLimit = 30;
inline constexpr std::size_t kNameLookupsAtOnce = 8;

// The tooltip service's name of the item, trimmed; none on any failure.
std::optional<std::pair<std::uint32_t, std::string>> lookup_item_name_online(const HttpClient& http,
                                                                             std::string_view origin,
                                                                             std::uint32_t item_id);

std::map<std::string, std::string> resolve_market_item_names(const Store& store, const HttpClient& http,
                                                             const ServiceEndpoints& endpoints, MarketState& market,
                                                             const std::vector<std::uint32_t>& ids);
Result<MarketListItem> resolve_market_item(const HttpClient& http, const ServiceEndpoints& endpoints,
                                           std::string_view input);

}  // namespace corvanthe::market
