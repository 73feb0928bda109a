#include "search/search.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <set>
#include <utility>

#include "store/config.hpp"
#include "common/text.hpp"
#include "search/merge.hpp"
#include "store/config.hpp"
#include "store/state.hpp"

namespace corvanthe {

namespace {

using Results = std::vector<AddonSearchResult>;

// A source's answer with any exception turned into a failure sentence.
SearchList ask(const SourceSearch& source, CallContext& call, const std::string& query, const SearchFilters& filters,
               const InstalledRefs& installed) {
  if (!source) return Results{};
  try {
    return source(call, query, filters, installed);
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("The search failed.");
  }
}

Results or_empty(SearchList list) { return list ? std::move(list->results) : Results{}; }

// The installed flag compares provider and external id together, whatever the source set.
void mark_installed(Results& results, const InstalledRefs& installed) {
  for (auto& result : results) result.installed = is_installed(installed, result.provider, result.external_id);
}

std::vector<std::uint32_t> ids_where(const std::vector<std::uint32_t>& ids, bool curseforge) {
  std::vector<std::uint32_t> out;
  for (auto id : ids) {
    if ((id >= kFirstCurseForgeCategory) == curseforge) out.push_back(id);
  }
  return out;
}

void append_new_repositories(Results& curated, Results live) {
  std::set<std::string> known;
  for (const auto& result : curated) known.insert(ascii_lower(result.external_id));
  for (auto& result : live) {
    if (!known.contains(ascii_lower(result.external_id))) curated.push_back(std::move(result));
  }
}

AddonSearchResult repository_result(const GithubReleaseSummary& release, const InstalledRefs& installed) {
  AddonSearchResult result;
  result.provider = AddonProvider::GitHub;
  result.external_id = release.repo;
  const auto last_slash = release.repo.rfind('/');
  const auto first_slash = release.repo.find('/');
  result.name = last_slash == std::string::npos ? release.repo : release.repo.substr(last_slash + 1);
  result.author = first_slash == std::string::npos ? release.repo : release.repo.substr(0, first_slash);
  result.summary = release.summary;
  result.categories = {"GitHub"};
  result.website_url = release.release_url;
  result.source_url = release.repository_url;
  result.latest_version = release.tag;
  result.latest_file_id = release.tag;
  result.download_count = 0;
  result.allow_mod_distribution = true;
  result.installed = is_installed(installed, AddonProvider::GitHub, release.repo);
  return result;
}

}  // namespace

Result<SearchAnswer> search_all_catalogues(CallContext& call, const std::string& query, const SearchFilters& filters,
                                           const InstalledRefs& installed, const SearchSources& sources) {
  const bool pasted_link = sources.recognize.slug_of(trim(query)).has_value();
  const auto& categories = filters.category_ids;
  const auto curseforge_ids = ids_where(categories, true);
  const auto wowi_ids = ids_where(categories, false);

  // Each catalogue's part: not asked, answered (maybe with nothing), or failed.
  struct Part {
    bool asked = false;
    SearchList list = Results{};
  };
  auto run = [&](bool wanted, const SourceSearch& source, std::vector<std::uint32_t> ids) {
    if (!wanted || !source) return std::async(std::launch::deferred, [] { return Part{}; });
    SearchFilters mine = filters;
    mine.category_ids = std::move(ids);
    return std::async(std::launch::async, [&call, &query, &installed, &source, mine = std::move(mine)] {
      return Part{true, ask(source, call, query, mine, installed)};
    });
  };

  auto curseforge = run(categories.empty() || !curseforge_ids.empty(), sources.curseforge, curseforge_ids);
  auto wowinterface = run(!pasted_link && (categories.empty() || !wowi_ids.empty()), sources.wowinterface, wowi_ids);
  auto tukui = run(filters.page == 0 && categories.empty() && !pasted_link, sources.tukui, {});
  auto github = std::async(filters.page == 0 && !pasted_link ? std::launch::async : std::launch::deferred, [&]() {
    if (filters.page != 0 || pasted_link || !sources.curated_github) return Part{};
    Part part{true, ask(sources.curated_github, call, query, filters, installed)};
    if (part.list && part.list->results.empty() && categories.empty() && !is_blank(query) && sources.github_repositories) {
      // The built-in list found nothing: the live search speaks for GitHub, failure included.
      part.list = ask(sources.github_repositories, call, query, filters, installed);
    }
    return part;
  });

  SearchAnswer answer;
  Results joined;
  std::size_t asked = 0;
  const std::pair<const char*, std::future<Part>*> parts[] = {
      {"CurseForge", &curseforge}, {"WoWInterface", &wowinterface}, {"Tukui", &tukui}, {"GitHub", &github}};
  for (const auto& [name, future] : parts) {
    Part part = future->get();
    if (!part.asked) continue;
    ++asked;
    if (!part.list) {
      answer.failed_sources.push_back({name, std::move(part.list.error())});
      continue;
    }
    std::move(part.list->results.begin(), part.list->results.end(), std::back_inserter(joined));
    // A later page asks every catalogue again; it has something to bring while one of them
    // holds more.
    answer.has_more = answer.has_more || part.list->more;
  }
  if (asked > 0 && answer.failed_sources.size() == asked) {
    std::string reasons;
    for (const auto& failed : answer.failed_sources) {
      reasons += reasons.empty() ? "" : " ";
      // A reason that already begins with its catalogue's name is not prefixed again.
      reasons += failed.error.starts_with(failed.source) ? failed.error : failed.source + ": " + failed.error;
    }
    return fail("No addon catalogue could be searched. " + reasons);
  }
  mark_installed(joined, installed);
  answer.results = merge_search_results(std::move(joined), query, filters.sort_field, sources.recognize);
  return answer;
}

Result<SearchAnswer> search_addons(CallContext& call, const SearchRequest& request, const SearchSources& sources) {
  const InstalledRefs installed = installed_refs_of(tracked_addons_for(call.store, request.client.addons_path));
  const AppConfig config = load_config(call.store);

  const std::string& query = request.query;
  if (query.find('/') != std::string::npos && !sources.recognize.slug_of(trim(query))) {
    if (auto repo = sources.recognize.repo_of(query)) {
      if (!sources.github_latest_release) return fail("GitHub releases cannot be looked up.");
      auto release = sources.github_latest_release(call, *repo, request.client.flavor);
      if (!release) return fail(std::move(release.error()));
      return SearchAnswer{Results{repository_result(*release, installed)}, {}};
    }
  }

  SearchFilters filters;
  filters.flavor = request.client.flavor;
  filters.category_ids = request.category_ids;
  filters.sort_field = request.sort_field;
  filters.page = request.page;
  filters.default_channel = config.default_channel;

  const std::string& provider = request.provider;
  if (provider == "all") return search_all_catalogues(call, query, filters, installed, sources);

  SearchList list;
  if (provider == "tukui") {
    SearchFilters plain = filters;
    plain.category_ids.clear();
    plain.page = 0;
    list = or_empty(ask(sources.tukui, call, query, plain, installed));
  } else if (provider == "github") {
    Results curated = or_empty(ask(sources.curated_github, call, query, filters, installed));
    if (filters.category_ids.empty() && !is_blank(query) && curated.size() <= 4) {
      if (auto live = ask(sources.github_repositories, call, query, filters, installed)) {
        append_new_repositories(curated, std::move(live->results));
      }
    }
    list = std::move(curated);
  } else if (provider == "wowinterface") {
    list = ask(sources.wowinterface, call, query, filters, installed);
  } else {
    list = ask(sources.curseforge, call, query, filters, installed);
  }
  if (!list) return fail(std::move(list.error()));
  mark_installed(list->results, installed);
  return SearchAnswer{std::move(list->results), {}, list->more};
}

}  // namespace corvanthe
