/*
 * Registers the market commands by name in a CommandTable and adapts their arguments to functions
 * of the market namespace. A call arrives with a CallContext, whose store, HTTP client, endpoints
 * and MarketState are passed on as the target function needs them. Most of the logic sits behind
 * these bindings; here the catalog is copied into records, and the automatic sync gets its
 * settings, its realm and its event.
 */
#include "market/market_rows.hpp"

#include <string>

#include "commands/command_table.hpp"
#include "market/item_names.hpp"
#include "market/market_catalog.hpp"
#include "market/market_upload.hpp"
#include "market/market_views.hpp"
#include "store/config.hpp"
#include "store/store.hpp"

namespace corvanthe {

// Name and category are copied into strings the result owns, so callers may change or move the
// list without touching the catalog.
std::vector<MarketListItem> market_catalog_items() {
  std::vector<MarketListItem> items;
  items.reserve(market_catalog::items().size());
  for (const auto& item : market_catalog::items()) {
    items.push_back({item.item_id, std::string(item.name), std::string(item.category)});
  }
  return items;
}

namespace {

// Runs the market upload now; announces it when something was uploaded.
Result<MarketAutoSyncStatus> check_market_auto_sync(CallContext& call, const WowClient& client,
                                                    std::optional<std::string> realm) {
  // Settings are loaded on each call, so a changed server, region or session applies to the next
  // sync without a restart.
  const AppConfig config = load_config(call.store);
  // Falls back to the realm remembered for this client. This has to come before the sync, which
  // looks up no saved choice itself.
  realm = market::chosen_market_realm(config, client, std::move(realm));
  auto status = market::run_market_auto_sync(call.module_state<market::MarketState>(), *call.http, client, std::move(realm),
                                             data_dir(call.store),
                                             market::market_server_url(config, call.store.web_service),
                                             config.market_region, config.auth_session);
  // A failed run, or one that found nothing new, emits no event; the caller still gets the status
  // or the error.
  if (status && status->uploaded) {
    call.app.emit(std::string(market::kMarketAutoUploadedEvent), json::to_value(*status));
  }
  return status;
}

}  // namespace

void add_market_rows(CommandTable& table) {
  // The handler needs nothing from its context and answers from the catalog alone.
  table.add("get_market_catalog", CommandMode::Sync,
            bind_command([](CallContext&) { return market_catalog_items(); }));
  // The Req and Opt entries name the arguments in the order of the lambda's parameters after
  // CallContext; keep the two lists in step.
  table.add("sync_market_to_server", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::optional<std::string> realm) {
                  return market::sync_market_to_server(call.store, *call.http, call.module_state<market::MarketState>(), client,
                                                std::move(realm));
                },
                Req<WowClient>{"client"}, Opt<std::string>{"realm"}));
  table.add("read_market_snapshot", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::optional<std::string> realm,
                   const std::vector<MarketListItem>& extras) {
                  return market::read_market_snapshot(call, client, std::move(realm), extras);
                },
                Req<WowClient>{"client"}, Opt<std::string>{"realm"}, Req<std::vector<MarketListItem>>{"extraItems"}));
  // The last four arguments are packed by position into one options value. Signal and sort have
  // the same type, so swapping them would still compile.
  table.add("search_all_market_items", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::optional<std::string> realm, std::string query,
                   std::optional<std::string> signal, std::optional<std::string> sort,
                   std::optional<std::uint32_t> limit) {
                  return market::search_all_market_items(
                      call, client, std::move(realm), {std::move(query), std::move(signal), std::move(sort), limit});
                },
                Req<WowClient>{"client"}, Opt<std::string>{"realm"}, Req<std::string>{"query"},
                Opt<std::string>{"signalFilter"}, Opt<std::string>{"sortBy"}, Opt<std::uint32_t>{"limit"}));
  // An absent day count is passed on as absent; no default is chosen here.
  table.add("get_item_candles", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::optional<std::string> realm, std::uint32_t item_id,
                   std::optional<std::uint32_t> days) {
                  return market::get_item_candles(call, client, std::move(realm), item_id, days);
                },
                Req<WowClient>{"client"}, Opt<std::string>{"realm"}, Req<std::uint32_t>{"itemId"},
                Opt<std::uint32_t>{"days"}));
  // Sends just the realms whose data changed and waits for the run lock, while
  // sync_market_to_server sends its one realm even when unchanged.
  table.add("check_market_auto_sync", CommandMode::Async,
            bind_command(check_market_auto_sync, Req<WowClient>{"client"}, Opt<std::string>{"realm"}));
  table.add("resolve_market_item_names", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::vector<std::uint32_t>& ids) {
                  return market::resolve_market_item_names(call.store, *call.http, call.endpoints,
                                                    call.module_state<market::MarketState>(), ids);
                },
                Req<std::vector<std::uint32_t>>{"itemIds"}));
  // Gets neither the store nor the market state, unlike the lookup by ids above.
  table.add("resolve_market_item", CommandMode::Async,
            bind_command([](CallContext& call, const std::string& input) { return market::resolve_market_item(*call.http, call.endpoints, input); },
                         Req<std::string>{"input"}));
}

}  // namespace corvanthe
