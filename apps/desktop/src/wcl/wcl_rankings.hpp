#pragma once
// The damage a class and specialisation needs for the top 10 %, 5 % and 1 % of each
// encounter's public rankings, in one GraphQL request for any number of encounters.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "http/http_client.hpp"

namespace corvanthe {

struct WclSpecEncounter {
  std::string spec_name;
  std::uint32_t encounter_id = 0;
  std::optional<std::uint32_t> ranked_count;
};

struct WclRankThresholds {
  std::optional<double> p90, p95, p99;
};

// Where one percentage's entry lies: a rankings page (1..20) and the offset in it (0..99).
struct WclRankSpot {
  std::uint32_t page = 1;
  std::uint32_t offset = 0;
};
struct WclRankPlan {
  WclRankSpot top10, top5, top1;
  std::vector<std::uint32_t> pages;  // ascending, no repeats
};
WclRankPlan wcl_rank_plan(std::optional<std::uint32_t> ranked_count);

// Letters, digits, spaces, '-' and '_' only: safe inside a GraphQL string.
std::string wcl_graphql_name(std::string_view text);

// One request; a failure gives the empty map.
std::map<std::uint32_t, WclRankThresholds> fetch_top_spec_rankings(const HttpClient& http,
                                                                   const std::string& access_token,
                                                                   const std::string& endpoint,
                                                                   const std::string& class_name,
                                                                   const std::vector<WclSpecEncounter>& items);
// The query text of that request (encounters in ascending id order).
std::string top_spec_rankings_query(const std::string& class_name, const std::vector<WclSpecEncounter>& items);

// The `amount` of entry `index` of a characterRankings page (the last entry when the page
// is shorter).
std::optional<double> ranking_amount(const Json& page, std::size_t index);

}  // namespace corvanthe
