#pragma once
// "search_addons": which catalogues a query goes to, and the merge of their answers.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "search/sources.hpp"

namespace corvanthe {

struct SearchRequest {
  WowClient client;
  std::string query;
  std::string provider;  // "all", "tukui", "github", "wowinterface", anything else: CurseForge
  std::uint32_t sort_field = 2;
  std::vector<std::uint32_t> category_ids;
  std::uint32_t page = 0;
};

// Category ids from 1000 up belong to CurseForge, those below to WoWInterface.
inline constexpr std::uint32_t kFirstCurseForgeCategory = 1000;

// A catalogue the search asked that did not answer: its name ("CurseForge", "WoWInterface",
// "Tukui", "GitHub") and its failure sentence.
struct SearchSourceFailure {
  std::string source;
  std::string error;

  static constexpr std::string_view record_name = "SearchSourceFailure";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SearchSourceFailure;
    return std::make_tuple(required<&S::source>("source"), required<&S::error>("error"));
  }
};

// The command's answer: the results, and the catalogues that failed while others answered.
struct SearchAnswer {
  std::vector<AddonSearchResult> results;
  std::vector<SearchSourceFailure> failed_sources;
  // Whether the next page would bring more: some catalogue asked holds results after this
  // page (told by the catalogue's own paging, not by how many results were kept).
  bool has_more = false;

  static constexpr std::string_view record_name = "SearchAnswer";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SearchAnswer;
    return std::make_tuple(required<&S::results>("results"), required<&S::failed_sources>("failedSources"),
                           defaulted<&S::has_more>("hasMore"));
  }
};

// The command's body. A query that names a GitHub repository (owner/repo or its address)
// is answered by that repository's latest release alone, whatever the provider.
Result<SearchAnswer> search_addons(CallContext& call, const SearchRequest& request, const SearchSources& sources);

// The search across every catalogue. A catalogue that fails adds nothing and is named in
// `failed_sources`; when every catalogue asked failed, the search fails, naming them all.
Result<SearchAnswer> search_all_catalogues(CallContext& call, const std::string& query, const SearchFilters& filters,
                                           const InstalledRefs& installed, const SearchSources& sources);

}  // namespace corvanthe
