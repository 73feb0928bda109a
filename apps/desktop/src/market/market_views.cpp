#include "market/market_views.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "account/account.hpp"
#include "store/config.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "market/market_catalog.hpp"
#include "market/market_items.hpp"
#include "market/market_upload.hpp"
#include "store/config.hpp"
#include "store/store.hpp"

namespace corvanthe::market {

namespace {

using namespace std::chrono_literals;

struct Reagent {
  std::uint32_t item_id;
  std::uint32_t quantity;
};

struct CooldownRecipe {
  std::string_view name;
  std::string_view match_key;
  std::string_view profession;
  std::array<Reagent, 2> reagents;
  std::size_t reagent_count;
  Reagent output;
};

constexpr std::array<CooldownRecipe, 8> kCooldowns{{
    {"Transmute: Arcanite", "arcanite", "Alchemy", {{{12363, 1}, {12359, 1}}}, 2, {12360, 1}},
    {"Mooncloth", "mooncloth", "Tailoring", {{{14256, 2}, {0, 0}}}, 1, {14342, 1}},
    {"Salt Shaker \u2192 Cured Rugged Hide", "salt shaker", "Leatherworking", {{{8171, 1}, {8150, 1}}}, 2, {15407, 1}},
    {"Transmute: Undeath to Water", "undeath to water", "Alchemy", {{{12808, 1}, {0, 0}}}, 1, {7080, 1}},
    {"Transmute: Water to Air", "water to air", "Alchemy", {{{7080, 1}, {0, 0}}}, 1, {7082, 1}},
    {"Transmute: Earth to Water", "earth to water", "Alchemy", {{{7076, 1}, {0, 0}}}, 1, {7080, 1}},
    {"Transmute: Life to Earth", "life to earth", "Alchemy", {{{12803, 1}, {0, 0}}}, 1, {7076, 1}},
    {"Transmute: Elemental Fire", "elemental fire", "Alchemy", {{{7077, 1}, {0, 0}}}, 1, {7068, 3}},
}};

constexpr std::size_t kFallbackRows = 36;
constexpr std::uint32_t kDefaultDays = 30;

std::string staple_name(std::uint32_t id) {
  for (const auto& staple : market_catalog::staples()) {
    if (staple.item_id == id) return std::string(staple.name);
  }
  return "Reagent";
}

std::vector<CooldownProfitRow> cooldown_rows(const std::map<std::uint32_t, std::uint64_t>& prices) {
  std::vector<CooldownProfitRow> rows;
  for (const auto& recipe : kCooldowns) {
    const auto output = prices.find(recipe.output.item_id);
    if (output == prices.end()) continue;
    std::uint64_t reagents = 0;
    std::string summary;
    bool priced = true;
    for (std::size_t i = 0; i < recipe.reagent_count; ++i) {
      const Reagent& reagent = recipe.reagents[i];
      const auto price = prices.find(reagent.item_id);
      if (price == prices.end()) {
        priced = false;
        break;
      }
      reagents += price->second * reagent.quantity;
      if (!summary.empty()) summary += " + ";
      summary += reagent.quantity < 2 ? staple_name(reagent.item_id)
                                      : format("{}x {}", reagent.quantity, staple_name(reagent.item_id));
    }
    if (!priced) continue;
    const std::uint64_t out = output->second * recipe.output.quantity;
    rows.push_back({std::string(recipe.name), std::string(recipe.match_key), std::string(recipe.profession), out,
                    reagents, static_cast<std::int64_t>(out) - static_cast<std::int64_t>(reagents), summary});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.profit_copper > b.profit_copper; });
  return rows;
}

MarketSnapshot snapshot_head(const LoadedMarketSnapshot& loaded) {
  MarketSnapshot out;
  out.has_data = !loaded.items.empty();
  out.has_local_scan = loaded.has_local_scan;
  out.source = loaded.source;
  out.realms = loaded.realms;
  out.active_realm = loaded.active_realm;
  out.active_ruleset = loaded.active_ruleset;
  out.last_scanned_at = loaded.last_scanned_at;
  out.last_auto_uploaded_at = loaded.last_auto_uploaded_at;
  out.local_scan_sha256 = loaded.local_scan_sha256;
  out.total_scanned_items = loaded.total_scanned_items;
  out.community_error = loaded.community_error;
  return out;
}

// A trimmed decimal uint32 other than 0, an optional '+' allowed.
std::optional<std::uint32_t> query_number(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::uint64_t quantity(const CachedMarketItem& item) { return item.q.value_or(0); }

struct Common {
  AppConfig config;
  std::string base;
  std::optional<std::string> realm;
  std::filesystem::path data;
};

Common common_start(CallContext& call, const WowClient& client, std::optional<std::string> realm) {
  Common out{load_config(call.store), {}, std::nullopt, data_dir(call.store)};
  out.base = market_server_url(out.config, call.store.web_service);
  out.realm = chosen_market_realm(out.config, client, std::move(realm));
  return out;
}

LoadedMarketSnapshot load(CallContext& call, const WowClient& client, const Common& common,
                          const std::vector<std::uint32_t>& ids) {
  return load_market_snapshot({call.module_state<market::MarketState>().scans, call.module_state<market::RemoteMarketMemo>(), call.runtime.clock(), *call.http},
                              client, common.data, common.base, common.config.market_region,
                              common.realm ? std::optional<std::string_view>(*common.realm) : std::nullopt, ids);
}

std::string candle_day(std::uint32_t day) {
  std::int64_t seconds = static_cast<std::int64_t>(day) * 86400;
  if (day < 15001) seconds += 1577836800;  // days counted from 2020-01-01
  return format_market_day(seconds);
}

struct SingleItemCandles {
  std::vector<OhlcCandle> candles;

  static constexpr std::string_view record_name = "ItemCandlesReply";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SingleItemCandles;
    return std::make_tuple(required<&S::candles>("candles"));
  }
};

}  // namespace

MarketSnapshot market_snapshot_rows(const LoadedMarketSnapshot& loaded, const std::vector<MarketListItem>& extras,
                                    const ItemNames& names) {
  MarketSnapshot out = snapshot_head(loaded);
  if (loaded.items.empty()) return out;
  std::map<std::uint32_t, const CachedMarketItem*> by_id;
  for (const auto& item : loaded.items) by_id.emplace(item.id, &item);
  std::map<std::uint32_t, std::uint64_t> prices;

  std::set<std::uint32_t> seen;
  for (const auto& staple : market_catalog::staples()) {
    seen.insert(staple.item_id);
    const auto found = by_id.find(staple.item_id);
    if (found == by_id.end()) continue;
    out.items.push_back(market_item_row(*found->second, std::string(staple.name), std::string(staple.category)));
    prices[staple.item_id] = found->second->c;
  }
  for (const auto& extra : extras) {
    if (!seen.insert(extra.item_id).second) continue;
    const auto found = by_id.find(extra.item_id);
    if (found == by_id.end()) continue;
    std::string name = is_blank(extra.name) ? market_item_display_name(extra.item_id, names).first : extra.name;
    out.items.push_back(market_item_row(*found->second, std::move(name), extra.category.value_or("Custom")));
    prices[extra.item_id] = found->second->c;
  }
  if (out.items.empty()) {
    std::vector<const CachedMarketItem*> order;
    for (const auto& item : loaded.items) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const CachedMarketItem* a, const CachedMarketItem* b) {
      if (quantity(*a) != quantity(*b)) return quantity(*a) > quantity(*b);
      if (a->h.size() != b->h.size()) return a->h.size() > b->h.size();
      return a->c > b->c;
    });
    order.resize(std::min(order.size(), kFallbackRows));
    for (const auto* item : order) {
      auto [name, category] = market_item_display_name(item->id, names);
      out.items.push_back(market_item_row(*item, std::move(name), std::move(category)));
    }
  }
  out.cooldown_profits = cooldown_rows(prices);
  return out;
}

MarketSearchResult search_market_items(const LoadedMarketSnapshot& loaded, const MarketSearch& search,
                                       const ItemNames& names) {
  MarketSearchResult out;
  out.total_scanned_items = loaded.total_scanned_items;
  out.active_realm = loaded.active_realm;
  const std::string filter = search.signal_filter.value_or("all");
  const std::string query = ascii_lower(trim(search.query));
  struct Match {
    const CachedMarketItem* item;
    std::pair<std::string, std::string> display;
  };
  std::vector<Match> matches;
  for (const auto& item : loaded.items) {
    if (filter != "all" && item.sig != filter) continue;
    auto display = market_item_display_name(item.id, names);
    if (!query.empty() && ascii_lower(display.first).find(query) == std::string::npos &&
        std::to_string(item.id).find(query) == std::string::npos) {
      continue;
    }
    matches.push_back({&item, std::move(display)});
  }
  const std::string sort = search.sort_by.value_or("dip");
  std::stable_sort(matches.begin(), matches.end(), [&](const Match& ma, const Match& mb) {
    const CachedMarketItem& a = *ma.item;
    const CachedMarketItem& b = *mb.item;
    if (sort == "spike") return a.pct != b.pct ? a.pct > b.pct : a.c > b.c;
    if (sort == "price") return a.c > b.c;
    if (sort == "qty") return quantity(a) != quantity(b) ? quantity(a) > quantity(b) : a.c > b.c;
    return a.pct != b.pct ? a.pct < b.pct : a.c > b.c;
  });
  out.total_matched = matches.size();
  const std::size_t limit = std::clamp<std::uint32_t>(search.limit.value_or(80), 1, 200);
  for (std::size_t i = 0; i < std::min(limit, matches.size()); ++i) {
    out.items.push_back(market_item_row(*matches[i].item, matches[i].display.first, matches[i].display.second));
  }
  return out;
}

std::vector<OhlcCandle> local_item_candles(const CachedMarketItem& item, std::uint32_t days,
                                           std::uint64_t scanned_at) {
  std::vector<MarketDayRange> entries = item.hl;
  if (entries.empty()) {
    for (const auto& point : item.h) entries.push_back({point.day, point.copper, point.copper});
  }
  if (entries.size() > days) entries.erase(entries.begin(), entries.end() - days);
  std::vector<OhlcCandle> candles;
  for (const auto& entry : entries) {
    OhlcCandle candle;
    candle.day = candle_day(entry.day);
    candle.low = entry.low != 0 ? entry.low : entry.high;
    candle.high = std::max(candle.low, entry.high);
    candle.close = candle.low != 0 && candle.high != 0 ? (candle.low + candle.high) / 2
                                                       : std::max(candle.low, candle.high);
    candle.open = candles.empty() ? candle.low : std::clamp(candles.back().close, candle.low, candle.high);
    candle.samples = 1;
    candles.push_back(std::move(candle));
  }
  if (item.c != 0) {
    if (!candles.empty()) {
      OhlcCandle& last = candles.back();
      last.close = item.c;
      last.high = std::max(last.high, item.c);
      last.low = std::min(last.low, item.c);
      last.qty = item.q;
    } else {
      candles.push_back({format_market_day(static_cast<std::int64_t>(scanned_at)), item.c, item.c, item.c, item.c,
                         item.q, 1});
    }
  }
  return candles;
}

MarketSnapshot read_market_snapshot(CallContext& call, const WowClient& client, std::optional<std::string> realm,
                                    const std::vector<MarketListItem>& extras) {
  const Common common = common_start(call, client, std::move(realm));
  std::vector<std::uint32_t> ids;
  for (const auto& extra : extras) ids.push_back(extra.item_id);
  const auto loaded = load(call, client, common, ids);
  if (loaded.items.empty()) return snapshot_head(loaded);
  return market_snapshot_rows(loaded, extras, load_item_name_cache(call.module_state<market::MarketState>().names, common.data));
}

MarketSearchResult search_all_market_items(CallContext& call, const WowClient& client,
                                           std::optional<std::string> realm, const MarketSearch& search) {
  const Common common = common_start(call, client, std::move(realm));
  std::vector<std::uint32_t> ids;
  if (auto number = query_number(search.query)) ids.push_back(*number);
  const auto loaded = load(call, client, common, ids);
  if (loaded.items.empty()) {
    MarketSearchResult out;
    out.total_scanned_items = loaded.total_scanned_items;
    out.active_realm = loaded.active_realm;
    return out;
  }
  return search_market_items(loaded, search, load_item_name_cache(call.module_state<market::MarketState>().names, common.data));
}

ItemCandles get_item_candles(CallContext& call, const WowClient& client, std::optional<std::string> realm,
                             std::uint32_t item_id, std::optional<std::uint32_t> days) {
  const Common common = common_start(call, client, std::move(realm));
  const auto scan = read_market_scan(call.module_state<market::MarketState>().scans, client, common.data);
  const auto community =
      fetch_remote_market(call.module_state<market::RemoteMarketMemo>(), call.runtime.clock(), *call.http, client, common.data,
                          common.base, common.config.market_region,
                          common.realm ? std::optional<std::string_view>(*common.realm) : std::nullopt, {});
  std::string realm_name;
  if (common.realm) {
    realm_name = *common.realm;
  } else if (scan && !scan->realms.empty()) {
    realm_name = scan->realms.front();
  } else if (community && !community->realms.empty()) {
    realm_name = community->realms.front().realm;
  }
  const RemoteRealmEntry* entry = nullptr;
  if (community) {
    for (const auto& candidate : community->realms) {
      if (iequals_ascii(candidate.realm, realm_name)) {
        entry = &candidate;
        break;
      }
    }
  }

  ItemCandles out;
  out.item_id = item_id;
  if (const auto base = remote_base_url(common.base)) {
    const std::string region = is_blank(common.config.market_region) ? "us" : std::string(trim(common.config.market_region));
    const std::string ruleset = entry ? entry->ruleset : market_realm_scope(client.flavor, realm_name).first;
    const std::uint32_t asked = std::clamp<std::uint32_t>(days.value_or(kDefaultDays), 1, 365);
    const std::string url = format("{}/api/v1/item/{}/candles?flavor={}&region={}&ruleset={}&realm={}&days={}", *base,
                                   item_id, json::enum_text(client.flavor), percent_encode_query_value(region),
                                   percent_encode_query_value(ruleset), percent_encode_query_value(realm_name), asked);
    Request request = web_service_request("GET", url, *base, std::nullopt, 8s);
    request.user_agent = std::string(kMarketUserAgent);
    if (auto response = call.http->send(request); response && response->status >= 200 && response->status <= 299) {
      if (auto reply = json::from_text<SingleItemCandles>(response->body); reply && !reply->candles.empty()) {
        out.source = "community";
        out.candles = std::move(reply->candles);
        return out;
      }
    }
  }

  const std::uint32_t wanted = days.value_or(kDefaultDays);
  auto find_in = [&](const std::vector<CachedMarketItem>& items) -> const CachedMarketItem* {
    for (const auto& item : items) {
      if (item.id == item_id) return &item;
    }
    return nullptr;
  };
  if (scan) {
    for (const auto& [key, items] : scan->by_realm) {
      if (!iequals_ascii(key, realm_name)) continue;
      if (const auto* item = find_in(items)) {
        out.source = "local";
        out.candles = local_item_candles(*item, wanted, scan->mtime);
        return out;
      }
    }
  }
  out.source = "community";
  if (entry) {
    if (const auto* item = find_in(entry->items)) out.candles = local_item_candles(*item, wanted, entry->last_updated);
  }
  return out;
}

}  // namespace corvanthe::market
