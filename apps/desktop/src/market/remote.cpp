#include "market/remote.hpp"

#include <algorithm>
#include <set>

#include "account/account.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "market/market_catalog.hpp"
#include "market/market_items.hpp"
#include "market/market_upload.hpp"

namespace corvanthe::market {

namespace {

using namespace std::chrono_literals;

// A 2xx answer of the market service, or the sentence of why there is none.
Result<Response> get_ok(const HttpClient& http, const std::string& url, std::string_view base,
                        std::chrono::milliseconds timeout) {
  Request request = web_service_request("GET", url, base, std::nullopt, timeout);
  request.user_agent = std::string(kMarketUserAgent);
  return send_to_service(http, request, kMarketService);
}

// The first failure of several reads is the one told.
void keep_first(std::optional<std::string>* kept, std::string why) {
  if (kept && !*kept) *kept = std::move(why);
}

// The community data last written to the cache file, standing in for a read that failed.
std::optional<RemoteFlavorCache> cached_market(const std::filesystem::path& file) {
  auto text = files::read_file(file);
  if (!text) return std::nullopt;
  auto parsed = json::from_text<RemoteFlavorCache>(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::vector<std::uint32_t> wanted_ids(const std::vector<std::uint32_t>& extra) {
  std::vector<std::uint32_t> ids;
  for (const auto& item : market_catalog::items()) ids.push_back(item.item_id);
  for (std::uint32_t id : extra) {
    if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::uint64_t clamp0(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

bool lists_name(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return iequals_ascii(n, name); });
}

// Candle ids of the caller not yet asked for on each candle-filled realm; true when a call was made.
bool top_up(RemoteFlavorCache& cache, const HttpClient& http, const std::vector<std::uint32_t>& extra) {
  bool called = false;
  for (auto& entry : cache.realms) {
    if (entry.is_full_dump) continue;
    std::vector<std::uint32_t> ask;
    for (std::uint32_t id : extra) {
      if (id == 0) continue;
      if (std::find(entry.queried_ids.begin(), entry.queried_ids.end(), id) != entry.queried_ids.end()) continue;
      ask.push_back(id);
    }
    if (ask.empty()) continue;
    called = true;
    auto items =
        fetch_market_candles(http, cache.server_url, cache.flavor, entry.region, entry.ruleset, entry.realm, ask);
    for (std::uint32_t id : ask) {
      if (std::find(entry.queried_ids.begin(), entry.queried_ids.end(), id) == entry.queried_ids.end()) {
        entry.queried_ids.push_back(id);
      }
    }
    for (auto& item : items) {
      const bool held = std::any_of(entry.items.begin(), entry.items.end(),
                                    [&](const CachedMarketItem& have) { return have.id == item.id; });
      if (!held) entry.items.push_back(std::move(item));
    }
  }
  return called;
}

}  // namespace

std::string realm_name_of_key(std::string_view key) {
  std::string_view name = trim(key);
  for (std::string_view faction : {"Alliance", "Horde", "Neutral"}) {
    if (name.size() > faction.size() &&
        iequals_ascii(name.substr(name.size() - faction.size()), faction)) {
      const char sep = name[name.size() - faction.size() - 1];
      if (sep == ' ' || sep == '-') {
        name = trim(name.substr(0, name.size() - faction.size() - 1));
        break;
      }
    }
  }
  return std::string(name);
}

std::optional<std::string> remote_base_url(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view base = trim(*text);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return std::nullopt;
  return std::string(base);
}

std::vector<CachedMarketItem> fetch_market_candles(const HttpClient& http, std::string_view base,
                                                   std::string_view flavor, std::string_view region,
                                                   std::string_view ruleset, std::string_view realm,
                                                   const std::vector<std::uint32_t>& ids,
                                                   std::optional<std::string>* failure) {
  std::vector<CachedMarketItem> out;
  const std::string query = form_query({{"flavor", std::string(flavor)},
                                        {"region", std::string(region)},
                                        {"ruleset", std::string(ruleset)},
                                        {"realm", std::string(realm)},
                                        {"days", "30"}});
  for (std::size_t start = 0; start < ids.size(); start += kCandleChunk) {
    std::string joined;
    for (std::size_t i = start; i < std::min(ids.size(), start + kCandleChunk); ++i) {
      if (!joined.empty()) joined += ',';
      joined += std::to_string(ids[i]);
    }
    const std::string url = format("{}/api/v1/candles?{}&itemIds={}", base, query, joined);
    auto response = get_ok(http, url, base, 8s);
    if (!response) {
      keep_first(failure, std::move(response.error()));
      continue;
    }
    auto batch = json::from_text<CandleBatchResp>(response->body);
    if (!batch) {
      keep_first(failure, service_unreadable(kMarketService));
      continue;
    }
    for (const auto& element : batch->items) {
      if (auto item = market_item_from_candles(element.item_id, element.candles)) out.push_back(std::move(*item));
    }
  }
  return out;
}

std::optional<RemoteFlavorCache> fetch_remote_market(RemoteMarketMemo& memo, const Clock& clock,
                                                     const HttpClient& http, const WowClient& client,
                                                     const std::filesystem::path& data_dir,
                                                     std::optional<std::string_view> base_url,
                                                     std::string_view region, std::optional<std::string_view> realm,
                                                     const std::vector<std::uint32_t>& extra_ids,
                                                     std::optional<std::string>* read_failure) {
  const auto base = remote_base_url(base_url);
  if (!base) return std::nullopt;
  const std::string flavor(json::enum_text(client.flavor));
  const std::string key = format("{}|{}", *base, flavor);
  const auto file = data_dir / format("remote-market-{}.json", flavor);
  const auto wanted = wanted_ids(extra_ids);

  std::optional<RemoteMarketMemo::Entry> held;
  {
    std::lock_guard guard(memo.lock);
    if (auto found = memo.entries.find(key); found != memo.entries.end()) held = found->second;
  }
  if (held) {
    const RemoteFlavorCache& cached = *held->cache;
    bool serves = true;
    const std::string_view asked = realm ? trim(*realm) : std::string_view{};
    if (!asked.empty() && lists_name(cached.all_realm_names, asked)) {
      const bool fetched = std::any_of(cached.realms.begin(), cached.realms.end(),
                                       [&](const RemoteRealmEntry& e) { return iequals_ascii(e.realm, asked); });
      if (!fetched) serves = false;
    }
    if (serves) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - held->stored);
      serves = age < kRemoteMemoFresh;
    }
    if (serves) {
      RemoteFlavorCache copy = cached;
      if (top_up(copy, http, extra_ids)) {
        auto shared = std::make_shared<const RemoteFlavorCache>(copy);
        std::lock_guard guard(memo.lock);
        memo.entries[key] = RemoteMarketMemo::Entry{held->stored, std::move(shared)};
      }
      return copy;
    }
  }

  const std::string list_url = format("{}/api/v1/realms?{}", *base, form_query({{"flavor", flavor}}));
  auto listed = get_ok(http, list_url, *base, 6s);
  if (!listed) {
    keep_first(read_failure, std::move(listed.error()));
    return cached_market(file);
  }
  auto parsed_list = json::from_text<std::vector<RemoteRealmSummary>>(listed->body);
  if (!parsed_list) {
    // Told as any failed read is, with the prices last read kept: no list is not an empty one.
    keep_first(read_failure, service_unreadable(kMarketService));
    return cached_market(file);
  }
  std::vector<RemoteRealmSummary> summaries = std::move(*parsed_list);

  std::string order_region(trim(region));
  if (order_region.empty()) order_region = "us";
  std::optional<std::string> wanted_name;
  if (realm) {
    std::string name = realm_name_of_key(*realm);
    if (!name.empty()) wanted_name = std::move(name);
  }
  std::stable_sort(summaries.begin(), summaries.end(), [&](const RemoteRealmSummary& a, const RemoteRealmSummary& b) {
    const auto rank = [&](const RemoteRealmSummary& s) {
      const bool named = wanted_name && iequals_ascii(realm_name_of_key(s.realm), *wanted_name);
      return std::make_tuple(named ? 0 : 1, iequals_ascii(s.region, order_region) ? 0 : 1, -s.item_count,
                             -s.last_updated);
    };
    return rank(a) < rank(b);
  });

  RemoteFlavorCache cache;
  cache.server_url = *base;
  cache.flavor = flavor;
  for (const auto& summary : summaries) {
    std::string name = realm_name_of_key(summary.realm);
    if (!name.empty() && !lists_name(cache.all_realm_names, name)) cache.all_realm_names.push_back(std::move(name));
  }
  std::optional<std::string> price_failure;
  const std::size_t take = std::min(summaries.size(), kRemoteRealmLimit);
  for (std::size_t i = 0; i < take; ++i) {
    const auto& summary = summaries[i];
    RemoteRealmEntry entry;
    entry.region = summary.region;
    entry.ruleset = summary.ruleset;
    entry.realm = realm_name_of_key(summary.realm);
    const std::string url = format("{}/api/v1/market?{}", *base,
                                   form_query({{"flavor", flavor},
                                               {"region", summary.region},
                                               {"ruleset", summary.ruleset},
                                               {"realm", summary.realm},
                                               {"days", "30"}}));
    bool made = false;
    // Why this realm's prices could not be read, when they could not.
    std::optional<std::string> realm_failure;
    auto reply = get_ok(http, url, *base, 10s);
    if (!reply) realm_failure = std::move(reply.error());
    if (reply) {
      auto market = json::from_text<ServerMarketRespWire>(reply->body);
      if (!market) realm_failure = service_unreadable(kMarketService);
      if (market) {
        for (const auto& wire : market->items) {
          if (auto item = market_item_from_wire_candles(wire.id, wire.c, wire.q, wire.candles)) {
            entry.items.push_back(std::move(*item));
          }
        }
        if (!entry.items.empty()) {
          entry.item_count = std::max<std::uint64_t>(clamp0(summary.item_count), entry.items.size());
          entry.last_updated = clamp0(std::max(summary.last_updated, market->last_updated));
          entry.is_full_dump = true;
          made = true;
        }
      }
    }
    if (!made) {
      entry.items = fetch_market_candles(http, *base, flavor, summary.region, summary.ruleset, summary.realm, wanted,
                                         &realm_failure);
      if (!entry.items.empty()) {
        entry.item_count = std::max<std::uint64_t>(clamp0(summary.item_count), entry.items.size());
        entry.last_updated = clamp0(summary.last_updated);
        entry.is_full_dump = false;
        entry.queried_ids = wanted;
        made = true;
      }
    }
    if (made) {
      cache.realms.push_back(std::move(entry));
    } else if (realm_failure) {
      keep_first(&price_failure, std::move(*realm_failure));
    }
  }
  if (price_failure) {
    // A realm whose prices failed is told, and nothing is remembered, so the next read asks
    // again; when no realm's prices came, the prices last read stand in for them.
    keep_first(read_failure, std::move(*price_failure));
    if (cache.realms.empty()) {
      if (auto kept = cached_market(file)) return kept;
    }
    return cache;
  }
  {
    auto shared = std::make_shared<const RemoteFlavorCache>(cache);
    std::lock_guard guard(memo.lock);
    memo.entries[key] = RemoteMarketMemo::Entry{clock.now(), std::move(shared)};
  }
  if (!cache.realms.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);
    (void)files::write_atomic(file, json::to_compact(cache));
  }
  return cache;
}

}  // namespace corvanthe::market
