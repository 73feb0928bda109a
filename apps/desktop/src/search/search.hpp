#pragma once
// "search_addons": which catalogues a query goes to, and the merge of their answers.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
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

// The command's body. A query that names a GitHub repository (owner/repo or its address)
// is answered by that repository's latest release alone, whatever the provider.
SearchList search_addons(CallContext& call, const SearchRequest& request, const SearchSources& sources);

// The search across every catalogue: never fails; each catalogue that fails adds nothing.
std::vector<AddonSearchResult> search_all_catalogues(CallContext& call, const std::string& query,
                                                     const SearchFilters& filters, const InstalledRefs& installed,
                                                     const SearchSources& sources);

}  // namespace corvanthe
