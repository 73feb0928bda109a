/*
 * Turns a count of ranked players into the places in the rankings that mark the top 10, 5 and 1
 * percent, then fetches the damage at those places for many encounters at once. The query builder
 * and the reader both derive pages from wcl_rank_plan and encounters from unique_items, so the
 * aliases written into the query are the ones looked up in the reply.
 */
#include "wcl/wcl_rankings.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "common/unicode.hpp"
#include "wcl/wcl_client.hpp"

namespace corvanthe {

namespace {

// Ranks count from 1, pages from 1 and offsets from 0. For n = 2000 and 0.1 the rank is 200, i is
// 199, and the spot is page 2, offset 99. The page is capped at 20, and a rank of 0 is treated
// like rank 1.
WclRankSpot spot(double n, double fraction) {
  double r = std::round(n * fraction);  // halves away from zero
  r = std::clamp(r, 0.0, 4294967295.0);
  const std::uint64_t rank = static_cast<std::uint64_t>(r);
  const std::uint64_t i = rank == 0 ? 0 : rank - 1;
  return WclRankSpot{static_cast<std::uint32_t>(std::min<std::uint64_t>(i / 100, 19) + 1),
                     static_cast<std::uint32_t>(i % 100)};
}

// Encounters once each, the first item winning, in ascending id order.
std::map<std::uint32_t, WclSpecEncounter> unique_items(const std::vector<WclSpecEncounter>& items) {
  std::map<std::uint32_t, WclSpecEncounter> kept;
  for (const auto& item : items) kept.emplace(item.encounter_id, item);
  return kept;
}

}  // namespace

// Counts below 50 are raised to 50, and an unknown count is taken as 2000. That gives pages 2, 1
// and 1, reduced to {1, 2} so no page is requested twice.
WclRankPlan wcl_rank_plan(std::optional<std::uint32_t> ranked_count) {
  const double n = ranked_count ? std::max<double>(*ranked_count, 50) : 2000;
  WclRankPlan plan{spot(n, 0.1), spot(n, 0.05), spot(n, 0.01), {}};
  plan.pages = {plan.top10.page, plan.top5.page, plan.top1.page};
  std::sort(plan.pages.begin(), plan.pages.end());
  plan.pages.erase(std::unique(plan.pages.begin(), plan.pages.end()), plan.pages.end());
  return plan;
}

// The result goes between quotes in the query text, so quotes, backslashes and braces are dropped.
// Accented letters survive because whole code points are tested.
std::string wcl_graphql_name(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    // An undecodable byte is skipped singly, so decoding can resume at the next one and the loop
    // still advances.
    if (len == 0) {
      ++i;
      continue;
    }
    if (is_unicode_alnum(cp) || cp == ' ' || cp == '-' || cp == '_') out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string top_spec_rankings_query(const std::string& class_name, const std::vector<WclSpecEncounter>& items) {
  const std::string safe_class = wcl_graphql_name(class_name);
  std::vector<std::string> blocks;
  for (const auto& [id, item] : unique_items(items)) {
    const std::string safe_spec = wcl_graphql_name(item.spec_name);
    std::vector<std::string> fields;
    for (auto page : wcl_rank_plan(item.ranked_count).pages) {
      // The "p" and "e" aliases keep repeated fields apart in one query; fetch_top_spec_rankings
      // reads the reply by the same names.
      fields.push_back(fmt::format("p{}: characterRankings(className: \"{}\", specName: \"{}\", metric: dps, page: {})",
                                   page, safe_class, safe_spec, page));
    }
    blocks.push_back(fmt::format("e{}: encounter(id: {}) {{ {} }}", id, id, fmt::join(fields, " ")));
  }
  return fmt::format("query {{ worldData {{ {} }} }}", fmt::join(blocks, " "));
}

std::optional<double> ranking_amount(const Json& page, std::size_t index) {
  const Json& rankings = wcl_json::member(page, "rankings");
  if (!rankings.is_array() || rankings.empty()) return std::nullopt;
  // The emptiness check above keeps size() - 1 from wrapping around.
  const Json& entry = rankings[std::min(index, rankings.size() - 1)];
  return wcl_json::number(wcl_json::member(entry, "amount"));
}

std::map<std::uint32_t, WclRankThresholds> fetch_top_spec_rankings(const HttpClient& http,
                                                                   const std::string& access_token,
                                                                   const std::string& endpoint,
                                                                   const std::string& class_name,
                                                                   const std::vector<WclSpecEncounter>& items) {
  std::map<std::uint32_t, WclRankThresholds> out;
  const auto kept = unique_items(items);
  if (kept.empty()) return out;
  auto data = wcl_graphql(http, access_token, endpoint, top_spec_rankings_query(class_name, items));
  if (!data) return out;
  const Json& world = wcl_json::member(*data, "worldData");
  for (const auto& [id, item] : kept) {
    const Json& block = wcl_json::member(world, "e" + std::to_string(id));
    const auto plan = wcl_rank_plan(item.ranked_count);
    auto read = [&](const WclRankSpot& at) {
      return ranking_amount(wcl_json::member(block, "p" + std::to_string(at.page)), at.offset);
    };
    // Thresholds on the same page read it at different offsets. An encounter missing from the
    // reply still gets an entry, with empty values.
    out[id] = WclRankThresholds{read(plan.top10), read(plan.top5), read(plan.top1)};
  }
  return out;
}

}  // namespace corvanthe
