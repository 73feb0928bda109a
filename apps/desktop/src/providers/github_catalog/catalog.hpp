#pragma once
// GitHub as an add-on source: the built-in list of well-known add-on repositories, its
// search, the live repository search, and the lookups that tie names and addresses to
// repositories.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"

namespace corvanthe {

// Where the GitHub requests go.
struct GithubService {
  const HttpClient& http;
  std::string api;   // scheme and host of the API
  std::string site;  // scheme and host of the web site
};

// One repository of the built-in list.
struct CuratedGithubAddon {
  std::string_view repo;  // owner/name
  std::string_view name;
  std::string_view author;
  std::string_view category;
  std::string_view summary;
  std::uint32_t wowi_category_id;
  std::uint32_t curseforge_category_id;
  // 0 every flavour; 1 all but forever; 2 retail, its test clients and unknown; 3 the
  // classic flavours and forever.
  std::uint8_t scope;
};

// The built-in list, in the order of search results and of lookups.
const std::array<CuratedGithubAddon, 23>& curated_github_addons();

bool scope_allows(std::uint8_t scope, Flavor flavor);

// The rows of the built-in list that fit the flavour, the categories (WoWInterface or
// CurseForge ids; empty: any) and the query, in list order. Never fails.
std::vector<AddonSearchResult> search_curated_github_addons(std::string_view site, std::string_view query,
                                                            Flavor flavor, const std::vector<std::uint32_t>& category_ids,
                                                            const std::set<std::string>& installed_ids);

// GitHub's repository search for World of Warcraft add-on repositories (20, by stars).
// Any reply outside 2xx, a rate limit included, is an empty list.
Result<std::vector<AddonSearchResult>> search_github_repositories(const GithubService& github, std::string_view query,
                                                                  const std::set<std::string>& installed_ids);

// Whether the text, as given, names a repository of the built-in list (or DBM's retail
// repository); ASCII letters compared without regard to case.
bool is_curated_github_repo(std::string_view repo);

// The repository of the first row of the built-in list that the installed add-on's name
// designates for the flavour.
std::optional<std::string> find_curated_github_repo(std::string_view addon_name, Flavor flavor);

// The owner/name pair of a repository address on `site_host` (or a bare pair); none for
// anything else. `site_host` is the web site's host, without scheme.
std::optional<std::string> parse_github_repo(std::string_view text, std::string_view site_host = "github.com");

// The owner and the name of an "owner/name" repository text, the name ending at any further
// "/"; a text without "/" is both.
struct GithubRepoParts {
  std::string owner;
  std::string name;
};
GithubRepoParts github_repo_parts(std::string_view repo);

// Whether a repository text may go into a request path: a bare owner/name pair that
// `parse_github_repo` gives back unchanged, with no "." or ".." piece.
bool is_requestable_repo(std::string_view repo);

// ---- the repository search's reply ----

struct GhRepoOwner {
  std::string login;
  std::optional<std::string> avatar_url;

  static constexpr std::string_view record_name = "GhRepoOwner";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&GhRepoOwner::login>("login"), defaulted<&GhRepoOwner::avatar_url>("avatar_url"));
  }
};

struct GhRepoItem {
  std::string full_name;
  std::string name;
  std::optional<std::string> description;
  std::string html_url;
  std::uint64_t stargazers_count = 0;
  std::optional<std::string> pushed_at;
  GhRepoOwner owner;

  static constexpr std::string_view record_name = "GhRepoItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = GhRepoItem;
    return std::make_tuple(required<&S::full_name>("full_name"), required<&S::name>("name"),
                           defaulted<&S::description>("description"), required<&S::html_url>("html_url"),
                           defaulted<&S::stargazers_count>("stargazers_count"),
                           defaulted<&S::pushed_at>("pushed_at"), required<&S::owner>("owner"));
  }
};

struct GhRepoSearchResponse {
  std::vector<GhRepoItem> items;

  static constexpr std::string_view record_name = "GhRepoSearchResponse";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(defaulted<&GhRepoSearchResponse::items>("items"));
  }
};

}  // namespace corvanthe
