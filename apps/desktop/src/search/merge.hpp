#pragma once
// Merging the answers of several catalogues into one list that holds each add-on once,
// ranked by how well it matches the query.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/addon.hpp"
#include "records/enums.hpp"
#include "search/sources.hpp"

namespace corvanthe {

// How well a result matches a query: 0 best, 7 no match.
using MatchTier = std::uint8_t;
inline constexpr MatchTier kNoMatch = 7;

struct RankedResult {
  AddonSearchResult result;
  MatchTier tier = 0;
};

// The maximal runs of ASCII letters and digits, lower-cased, in order.
std::vector<std::string> search_tokens(std::string_view text);

// The title without its decorations: cut at the first separator (" - ", " | ", " (" …)
// that leaves text before it, then at " for " or " by ", without leading "!".
std::string clean_search_title(std::string_view name);

// The de-duplication key of an add-on name: lower-cased, without one flavour or kind
// suffix of each sort, letters and digits only, with the known aliases folded. May be empty.
std::string canonical_addon_key(std::string_view name);

MatchTier search_match_tier(const AddonSearchResult& result, std::string_view query,
                            const SourceRecognizers& recognize);

// Lower is preferred: Tukui, CurseForge, WoWInterface, curated GitHub, local, other GitHub.
int provider_priority(const AddonSearchResult& result, const SourceRecognizers& recognize);

// True when `a` is an uncurated GitHub repository that yields to the catalogue entry `b`,
// unless `b` names that very repository as its source.
bool defers_to_listed_source(const AddonSearchResult& a, const AddonSearchResult& b,
                             const SourceRecognizers& recognize);

// Fills what `kept` lacks from `dropped`.
void merge_search_duplicate(AddonSearchResult& kept, const AddonSearchResult& dropped);

// `query_given`: the trimmed query is non-empty. `a` first when less.
std::weak_ordering compare_search_results(const RankedResult& a, const RankedResult& b, bool query_given,
                                          std::uint32_t sort_field, const SourceRecognizers& recognize);

// Removes the tier-7 results, order kept.
void drop_weak_matches(std::vector<RankedResult>& results);

std::vector<AddonSearchResult> merge_search_results(std::vector<AddonSearchResult> results, std::string_view query,
                                                    std::uint32_t sort_field, const SourceRecognizers& recognize);

// The first result whose key equals the non-empty `key` and that fits the flavour: any
// result for `unknown`, otherwise one with a game version of the flavour.
std::optional<AddonSearchResult> find_result_by_canonical_key(const std::vector<AddonSearchResult>& results,
                                                              std::string_view key, Flavor flavor);

}  // namespace corvanthe
