/*
 * Finds item names from three sources, cheapest first: the built-in catalog, the saved name cache
 * and an online tooltip service. One path resolves a list of ids in bulk and leaves out those it
 * can't name; the other turns typed text into a single list item and explains each failure. Both
 * online paths share one request helper and one way of reading the name from the reply.
 */
#include "market/item_names.hpp"

#include <algorithm>
#include <thread>

#include "common/format.hpp"
#include "common/text.hpp"
#include "market/market_catalog.hpp"
#include "market/market_items.hpp"
#include "market/market_upload.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe::market {

namespace {

// A slow tooltip service must not hold a command for good; a lapse counts as unsent.
constexpr std::chrono::seconds kTooltipTimeout{30};

// The tooltip service as the market's dialog names it.
constexpr std::string_view kTooltipService = "the item database";

// Returns the exchange as it came: either a transfer error or a response of any status. Callers
// have to check both before they use the body.
Exchange tooltip_request(const HttpClient& http, std::string_view origin, std::uint32_t item_id) {
  Request request;
  request.method = "GET";
  request.url = format("{}/tooltip/item/{}?dataEnv=4&locale=0", origin, item_id);
  request.user_agent = std::string(kMarketUserAgent);
  request.timeout = kTooltipTimeout;
  return http.exchange(request);
}

// A body that is no object, or a name that is missing or no string, gives none. A blank name does
// pass, so callers test for that themselves.
std::optional<std::string> name_member(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto found = body.find("name");
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string status_words(const Response& response) {
  std::string words = describe_status(response);
  // The caller's message already writes "HTTP " in front, so "HTTP 404" is cut to "404" to avoid
  // saying it twice.
  if (words.starts_with("HTTP ")) words.erase(0, 5);
  return words;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::string>> lookup_item_name_online(const HttpClient& http,
                                                                             std::string_view origin,
                                                                             std::uint32_t item_id) {
  auto response = tooltip_request(http, origin, item_id);
  // Every kind of failure becomes none, because the bulk lookup simply leaves such an id out.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto body = json::parse(response->body);
  if (!body) return std::nullopt;
  auto name = name_member(*body);
  if (!name || is_blank(*name)) return std::nullopt;
  return std::make_pair(item_id, trimmed(*name));
}

std::map<std::string, std::string> resolve_market_item_names(const Store& store, const HttpClient& http,
                                                             const ServiceEndpoints& endpoints, MarketState& market,
                                                             const std::vector<std::uint32_t>& ids) {
  const auto dir = data_dir(store);
  const ItemNames cache = load_item_name_cache(market.names, dir);
  std::map<std::string, std::string> result;
  std::vector<std::uint32_t> unknown;
  // Ids beyond kNameIdLimit are ignored and get no entry in the result.
  for (std::size_t i = 0; i < std::min(ids.size(), kNameIdLimit); ++i) {
    const std::uint32_t id = ids[i];
    if (auto row = market_catalog::find_by_id(id)) {
      result[std::to_string(id)] = std::string(row->name);
    } else if (auto held = cache.find(id); held != cache.end()) {
      result[std::to_string(id)] = held->second;
    } else if (std::find(unknown.begin(), unknown.end(), id) == unknown.end()) {
      // Each unknown id is listed once, so a repeated id costs one request.
      unknown.push_back(id);
    }
  }
  if (unknown.empty()) return result;
  const std::string origin = endpoints.item_tooltip;
  ItemNames fetched;
  // Works in batches to limit the requests in flight: with 10 ids and a limit of 4, the batches
  // would be 4, 4 and 2.
  for (std::size_t start = 0; start < unknown.size(); start += kNameLookupsAtOnce) {
    const std::size_t end = std::min(unknown.size(), start + kNameLookupsAtOnce);
    // Sized up front with one slot per thread. No two threads write the same slot and the vector
    // never grows, so no lock is needed.
    std::vector<std::optional<std::pair<std::uint32_t, std::string>>> found(end - start);
    {
      // The inner block matters: jthread joins when it is destroyed, so every slot is filled
      // before the loop below reads it.
      std::vector<std::jthread> group;
      for (std::size_t i = start; i < end; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        group.emplace_back([&, i] { found[i - start] = lookup_item_name_online(http, origin, unknown[i]); });
      }
    }
    for (auto& hit : found) {
      // A failed id enters neither the result nor the cache, so a later call can ask for it again.
      if (!hit) continue;
      result[std::to_string(hit->first)] = hit->second;
      fetched[hit->first] = hit->second;
    }
  }
  // Passes on only the names fetched in this call; catalog names are not written to the cache.
  save_item_name_cache(market.names, dir, fetched);
  return result;
}

Result<MarketListItem> resolve_market_item(const HttpClient& http, const ServiceEndpoints& endpoints,
                                           std::string_view input) {
  const std::string text = trimmed(input);
  if (text.empty()) return fail("Enter an item name, item ID, or Wowhead item URL.");
  // Text that yields an id is settled in this branch alone; a failure here does not fall back to a
  // search by name.
  if (auto id = parse_item_link_id(text)) {
    if (auto row = market_catalog::find_by_id(*id)) {
      return MarketListItem{*id, std::string(row->name), std::string(row->category)};
    }
    auto response = tooltip_request(http, endpoints.item_tooltip, *id);
    // Unlike the bulk lookup, each failure gets its own message: no transfer, a refusing status,
    // an unreadable body, or a reply without a name.
    if (!response) return fail(service_transfer_failure(kTooltipService, response.error()));
    if (response->status < 200 || response->status > 299) {
      return fail(format("Item #{} not found (HTTP {})", *id, status_words(*response)));
    }
    auto body = json::parse(response->body);
    if (!body) return fail(service_unreadable(kTooltipService));
    auto name = name_member(*body);
    if (!name || is_blank(*name)) return fail(format("Item #{} not found in Classic database", *id));
    return MarketListItem{*id, *name, "Custom"};
  }
  const std::string needle = ascii_lower(text);
  std::optional<market_catalog::CatalogItem> row = market_catalog::find_by_name(needle);
  if (!row) {
    auto containing = market_catalog::find_containing(needle);
    // An exact name goes first; only without one does the first catalog entry containing the text
    // stand in.
    if (!containing.empty()) row = containing.front();
  }
  if (!row) {
    return fail(format("\"{}\" wasn't in the quick catalog \u2014 enter its numeric Item ID or paste a Wowhead link to "
                       "track any item.",
                       text));
  }
  return MarketListItem{row->item_id, std::string(row->name), std::string(row->category)};
}

}  // namespace corvanthe::market
