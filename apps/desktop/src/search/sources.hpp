#pragma once
// The catalogue searches that "search_addons" asks, as one table of functions. Each
// catalogue module fills its own entries in `default_search_sources()` (sources/).
// Tests hand the command a table of their own.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"

namespace corvanthe {

struct TrackedAddon;

// An add-on tracked for the client, as the searches compare it: provider and external id
// together (WoWInterface 1234 is not CurseForge 1234). External ids compare exactly.
struct InstalledRef {
  AddonProvider provider = AddonProvider::Local;
  std::string external_id;
  auto operator<=>(const InstalledRef&) const = default;
};
using InstalledRefs = std::set<InstalledRef>;

InstalledRefs installed_refs_of(const std::vector<TrackedAddon>& tracked);
bool is_installed(const InstalledRefs& installed, AddonProvider provider, std::string_view external_id);

// What one catalogue search is asked besides the query.
struct SearchFilters {
  Flavor flavor = Flavor::Unknown;
  // In the search across all catalogues, only the ids that belong to the catalogue asked:
  // 1000 and above for CurseForge, below 1000 for WoWInterface, all of them for GitHub.
  std::vector<std::uint32_t> category_ids;
  std::uint32_t sort_field = 2;
  std::uint32_t page = 0;
  ReleaseChannel default_channel = ReleaseChannel::Release;  // the settings' `defaultChannel`
};

// One catalogue's page of results, and whether the catalogue holds more after it (a later
// page would bring results this one has not). A list of results alone has nothing after it.
struct SearchPage {
  std::vector<AddonSearchResult> results;
  bool more = false;

  SearchPage() = default;
  SearchPage(std::vector<AddonSearchResult> list, bool more_after = false)  // NOLINT: a list is a last page
      : results(std::move(list)), more(more_after) {}
};

using SearchList = Result<SearchPage>;

// One catalogue search: the query as the user typed it, the filters and the client's
// installed add-ons; marks `installed` on results whose (provider, externalId) is in the set.
// A failure is one sentence for the user.
using SourceSearch = std::function<SearchList(CallContext& call, const std::string& query,
                                              const SearchFilters& filters, const InstalledRefs& installed)>;

// The latest GitHub release of one repository, as the owner/repo shortcut shows it.
struct GithubReleaseSummary {
  std::string repo;            // owner/repo
  std::string tag;             // the release tag: the version and the file id
  std::string release_url;     // the release page
  std::string summary;         // the first line of the release notes, else "GitHub Release"
  std::string repository_url;  // the repository's page on the GitHub web site
};
using GithubReleaseLookup =
    std::function<Result<GithubReleaseSummary>(CallContext& call, const std::string& repo, Flavor flavor)>;

// The three recognisers the ranking needs of the catalogue modules. An empty function
// recognises nothing.
struct SourceRecognizers {
  // The slug of a pasted CurseForge add-on page link; none for any other text.
  std::function<std::optional<std::string>(std::string_view text)> curseforge_slug_from_link;
  // The owner/repo pair of a GitHub repository address or of a bare pair; none otherwise.
  std::function<std::optional<std::string>(std::string_view text)> parse_github_repo;
  // True for a repository of the built-in list of GitHub add-ons.
  std::function<bool(std::string_view repo)> is_curated_github_repo;

  std::optional<std::string> slug_of(std::string_view text) const {
    return curseforge_slug_from_link ? curseforge_slug_from_link(text) : std::nullopt;
  }
  std::optional<std::string> repo_of(std::string_view text) const {
    return parse_github_repo ? parse_github_repo(text) : std::nullopt;
  }
  bool curated(std::string_view repo) const { return is_curated_github_repo && is_curated_github_repo(repo); }
};

struct SearchSources {
  SourceSearch curseforge;           // its failure is the command's error for a single provider
  SourceSearch wowinterface;         // fetches the file list, then one page of it; its failure likewise
  SourceSearch tukui;                // never fails in practice
  SourceSearch curated_github;       // the built-in list; never fails
  SourceSearch github_repositories;  // the live repository search
  GithubReleaseLookup github_latest_release;
  SourceRecognizers recognize;
};

}  // namespace corvanthe
