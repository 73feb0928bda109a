#include "search/search_rows.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "records/client.hpp"
#include "search/search.hpp"

namespace corvanthe {

void add_search_rows(CommandTable& table, SearchSources sources) {
  table.add("search_addons", CommandMode::Async,
            bind_command(
                [sources = std::move(sources)](CallContext& call, WowClient client, std::string query,
                                               std::string provider, std::uint32_t sort_field,
                                               std::optional<std::vector<std::uint32_t>> category_ids,
                                               std::optional<std::uint32_t> page) -> Result<SearchAnswer> {
                  SearchRequest request{std::move(client), std::move(query), std::move(provider), sort_field,
                                        category_ids.value_or(std::vector<std::uint32_t>{}), page.value_or(0)};
                  return search_addons(call, request, sources);
                },
                Req<WowClient>{"client"}, Req<std::string>{"query"}, Req<std::string>{"provider"},
                Req<std::uint32_t>{"sortField"}, Opt<std::vector<std::uint32_t>>{"categoryIds"},
                Opt<std::uint32_t>{"page"}));
}

}  // namespace corvanthe
