// "search_addons" through the command table: which catalogues are asked with what, the
// repository shortcut, failures, and the installed flag, over sources that record their calls.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "common/text.hpp"
#include "runtime/runtime.hpp"
#include "search/search.hpp"
#include "search/search_rows.hpp"
#include "store/state.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

class NullApp : public AppHandle {
 public:
  void emit(const std::string&, const Json&) override {}
  void show_main_window() override {}
  void request_exit(int) override {}
};

struct Asked {
  std::string query;
  SearchFilters filters;
  InstalledRefs installed;
};

AddonSearchResult hit(AddonProvider provider, std::string id, std::string name, std::uint64_t downloads = 0,
                      bool installed = false) {
  AddonSearchResult r;
  r.provider = provider;
  r.external_id = std::move(id);
  r.name = std::move(name);
  r.download_count = downloads;
  r.installed = installed;
  return r;
}

constexpr const char* kAddons = "/games/wow/_retail_/Interface/AddOns";

class SearchAddonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<AppState>(open_store_at(dir_).value(), make_shared_http_client().value());
    SearchSources sources;
    sources.curseforge = source("curseforge");
    sources.wowinterface = source("wowinterface");
    sources.tukui = source("tukui");
    sources.curated_github = source("curated");
    sources.github_repositories = source("live");
    sources.github_latest_release = [this](CallContext&, const std::string& repo, Flavor flavor)
        -> Result<GithubReleaseSummary> {
      std::lock_guard lock(mutex_);
      asked_["release"] = {repo, SearchFilters{.flavor = flavor}, {}};
      if (release_error_) return fail(*release_error_);
      return GithubReleaseSummary{repo, "v2.1.0", "https://github.com/" + repo + "/releases/tag/v2.1.0",
                                  "Fixes for 11.1", "https://github.com/" + repo};
    };
    sources.recognize.curseforge_slug_from_link = [](std::string_view text) -> std::optional<std::string> {
      constexpr std::string_view marker = "https://www.curseforge.com/wow/addons/";
      if (!text.starts_with(marker) || text.size() == marker.size()) return std::nullopt;
      return std::string(text.substr(marker.size()));
    };
    sources.recognize.parse_github_repo = [](std::string_view text) -> std::optional<std::string> {
      std::string_view t = trim(text);
      auto slash = t.find('/');
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size() ||
          t.find_first_of("/: ", slash + 1) != std::string_view::npos || t.find(':') != std::string_view::npos) {
        return std::nullopt;
      }
      return std::string(t);
    };
    add_search_rows(table_, std::move(sources));
  }
  void TearDown() override {
    state_.reset();
    std::filesystem::remove_all(dir_);
  }

  SourceSearch source(std::string name) {
    return [this, name](CallContext&, const std::string& query, const SearchFilters& filters,
                        const InstalledRefs& installed) -> SearchList {
      std::lock_guard lock(mutex_);
      asked_[name] = {query, filters, installed};
      if (auto error = errors_.find(name); error != errors_.end()) return fail(error->second);
      return SearchPage{answers_[name], more_.contains(name)};
    };
  }

  CommandAnswer search(Json args) {
    if (!args.contains("client")) {
      args["client"] = Json{{"id", kAddons},           {"name", "Retail"},      {"flavor", "retail"},
                            {"flavorDir", "_retail_"}, {"path", "/games/wow"},  {"addonsPath", kAddons},
                            {"manual", false}};
    }
    std::promise<CommandAnswer> answer;
    auto future = answer.get_future();
    table_.invoke(CallContext{*state_, app_, runtime_}, "search_addons", std::move(args),
                  [&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
    // The answer's results; the catalogues that failed are kept aside in `failed_`.
    CommandAnswer got = future.get();
    failed_ = Json::array();
    if (!got) return got;
    EXPECT_TRUE(got->is_object() && got->contains("results") && got->contains("failedSources")) << got->dump();
    failed_ = (*got)["failedSources"];
    has_more_ = got->value("hasMore", Json());
    return Json((*got)["results"]);
  }

  std::set<std::string> asked_names() {
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    for (const auto& [name, _] : asked_) names.insert(name);
    return names;
  }

  void track(AddonProvider provider, std::string id, std::string name) {
    TrackedAddon record;
    record.provider = provider;
    record.external_id = std::move(id);
    record.name = std::move(name);
    record.folders = {record.name};
    ASSERT_TRUE(upsert_tracked_addon(state_->store, kAddons, record));
  }

  std::filesystem::path dir_ = testing::make_temp_dir("cv-search");
  std::unique_ptr<AppState> state_;
  CommandTable table_{[](std::function<void()> task) { std::thread(std::move(task)).detach(); }};
  NullApp app_;
  Runtime runtime_{Runtime::Options{.workers = 1, .blocking_workers = 1}};
  std::mutex mutex_;
  std::map<std::string, Asked> asked_;
  std::map<std::string, std::vector<AddonSearchResult>> answers_;
  std::map<std::string, std::string> errors_;
  std::optional<std::string> release_error_;
  Json failed_ = Json::array();
  std::set<std::string> more_;  // the sources that hold more after their page
  Json has_more_;
};

std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r["provider"].get<std::string>() + ":" + r["externalId"].get<std::string>());
  return ids;
}

TEST_F(SearchAddonsTest, AllCataloguesJoinedMergedAndMarkedByProviderAndId) {
  track(AddonProvider::WowInterface, "1234", "Bagnon");
  track(AddonProvider::CurseForge, "999", "Details");
  answers_["curseforge"] = {hit(AddonProvider::CurseForge, "1234", "Baggins", 50, true),  // a source's wrong flag
                            hit(AddonProvider::CurseForge, "65387", "WeakAuras", 900)};
  answers_["wowinterface"] = {hit(AddonProvider::WowInterface, "1234", "Bagnon", 10),
                              hit(AddonProvider::WowInterface, "24910", "WeakAuras 2", 100)};
  answers_["tukui"] = {hit(AddonProvider::TukUi, "elvui", "ElvUI", 5)};
  answers_["curated"] = {};
  answers_["live"] = {hit(AddonProvider::GitHub, "someone/ba", "Ba Helper", 1)};

  auto answer = search(Json{{"query", " ba "}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(asked_names(), (std::set<std::string>{"curseforge", "wowinterface", "tukui", "curated", "live"}));

  // Every source sees the tracked pairs, the flavour, the channel, the page and the query.
  const InstalledRefs expected_refs = {{AddonProvider::CurseForge, "999"}, {AddonProvider::WowInterface, "1234"}};
  for (const auto& [name, asked] : asked_) {
    EXPECT_EQ(asked.installed, expected_refs) << name;
    EXPECT_EQ(asked.query, " ba ") << name;
    EXPECT_EQ(asked.filters.flavor, Flavor::Retail) << name;
    EXPECT_EQ(asked.filters.page, 0u) << name;
  }
  // "ba": the first word of Ba Helper (tier 1), the start of Baggins and Bagnon (tier 2); the rest miss.
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"git_hub:someone/ba", "curse_forge:1234", "wow_interface:1234"}));
  for (const auto& r : *answer) {
    const bool should = r["provider"] == "wow_interface" && r["externalId"] == "1234";
    EXPECT_EQ(r["installed"].get<bool>(), should) << r.dump();
  }
  EXPECT_FALSE(answer->at(0).contains("tier"));

  // A blank query keeps every result, merged by key and ranked by downloads.
  answer = search(Json{{"query", ""}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"curse_forge:65387", "curse_forge:1234", "wow_interface:1234",
                                                       "tuk_ui:elvui"}));
  EXPECT_EQ(answer->at(0)["downloadCount"], 900);
}

TEST_F(SearchAddonsTest, CategoriesAndPagesChooseTheCatalogues) {
  answers_["curated"] = {hit(AddonProvider::GitHub, "BigWigsMods/BigWigs", "BigWigs Bossmods")};

  auto answer = search(Json{{"query", "boss"}, {"provider", "all"}, {"sortField", 6}, {"categoryIds", {1019, 25, 1014}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(asked_names(), (std::set<std::string>{"curseforge", "wowinterface", "curated"}));
  EXPECT_EQ(asked_["curseforge"].filters.category_ids, (std::vector<std::uint32_t>{1019, 1014}));
  EXPECT_EQ(asked_["wowinterface"].filters.category_ids, (std::vector<std::uint32_t>{25}));
  EXPECT_EQ(asked_["curated"].filters.category_ids, (std::vector<std::uint32_t>{1019, 25, 1014}));
  EXPECT_EQ(asked_["curseforge"].filters.sort_field, 6u);

  asked_.clear();
  ASSERT_TRUE(search(Json{{"query", "boss"}, {"provider", "all"}, {"sortField", 2}, {"categoryIds", {1019}}}));
  EXPECT_EQ(asked_names(), (std::set<std::string>{"curseforge", "curated"}));

  asked_.clear();
  ASSERT_TRUE(search(Json{{"query", "boss"}, {"provider", "all"}, {"sortField", 2}, {"categoryIds", {25}}}));
  EXPECT_EQ(asked_names(), (std::set<std::string>{"wowinterface", "curated"}));

  // Page 1 asks only CurseForge and WoWInterface.
  asked_.clear();
  ASSERT_TRUE(search(Json{{"query", "boss"}, {"provider", "all"}, {"sortField", 2}, {"page", 1}}));
  EXPECT_EQ(asked_names(), (std::set<std::string>{"curseforge", "wowinterface"}));
  EXPECT_EQ(asked_["curseforge"].filters.page, 1u);

  // A pasted CurseForge link asks only CurseForge, and is ranked by its slug.
  asked_.clear();
  answers_["curseforge"] = {hit(AddonProvider::CurseForge, "1", "Other", 100), hit(AddonProvider::CurseForge, "2", "Details", 1)};
  answer = search(Json{{"query", "https://www.curseforge.com/wow/addons/details"}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(asked_names(), (std::set<std::string>{"curseforge"}));
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"curse_forge:2"}));
}

// The answer has more while some catalogue asked says it holds more after its page,
// whatever the number of results kept; a failed catalogue says nothing.
TEST_F(SearchAddonsTest, MoreFollowsTheCataloguesOwnPaging) {
  answers_["curseforge"] = {hit(AddonProvider::CurseForge, "1", "Boss One")};
  answers_["wowinterface"] = {hit(AddonProvider::WowInterface, "2", "Boss Two")};
  struct Case {
    const char* what;
    std::string provider;
    std::set<std::string> more;
    std::map<std::string, std::string> errors;
    bool has_more;
  };
  const std::vector<Case> cases = {
      {"none has more", "all", {}, {}, false},
      {"CurseForge has more", "all", {"curseforge"}, {}, true},
      {"WoWInterface has more", "all", {"wowinterface"}, {}, true},
      {"the one with more failed", "all", {"curseforge"}, {{"curseforge", "CurseForge is down"}}, false},
      {"a single catalogue with more", "curseforge", {"curseforge"}, {}, true},
      {"a single catalogue at its end", "wowinterface", {"curseforge"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    more_ = c.more;
    errors_ = c.errors;
    auto answer = search(Json{{"query", "boss"}, {"provider", c.provider}, {"sortField", 2}, {"page", 1}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(has_more_, Json(c.has_more));
  }
}

TEST_F(SearchAddonsTest, FailuresOfTheSearchAcrossAllAreNamedBesideTheOthersResults) {
  errors_ = {{"curseforge", "CurseForge is down"}, {"wowinterface", "Could not reach WoWInterface right now."},
             {"live", "GitHub rate limit reached. Please wait a minute and try again."}};
  answers_["tukui"] = {hit(AddonProvider::TukUi, "elvui", "ElvUI", 5)};
  auto answer = search(Json{{"query", "elvui"}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids_of(*answer), std::vector<std::string>{"tuk_ui:elvui"});
  EXPECT_EQ(failed_, Json::parse(R"([{"source": "CurseForge", "error": "CurseForge is down"},
      {"source": "WoWInterface", "error": "Could not reach WoWInterface right now."},
      {"source": "GitHub", "error": "GitHub rate limit reached. Please wait a minute and try again."}])"));

  // A catalogue that answered with nothing is no failure: an empty answer, nothing named.
  errors_.clear();
  answers_.clear();
  answer = search(Json{{"query", "elvui"}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->empty());
  EXPECT_EQ(failed_, Json::array());

  // Every catalogue asked failing is the search's failure, naming each once: a reason that
  // begins with the catalogue's name is not prefixed with it again.
  errors_ = {{"curseforge", "CurseForge answered with an error (HTTP 500)."}, {"wowinterface", "Could not reach WoWInterface."},
             {"tukui", "Tukui is down."}, {"live", "timed out"}};
  answer = search(Json{{"query", "elvui"}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No addon catalogue could be searched. CurseForge answered with an error (HTTP 500). "
                            "WoWInterface: Could not reach WoWInterface. Tukui is down. GitHub: timed out");
}

TEST_F(SearchAddonsTest, SingleProvidersKeepTheirOrderAndTheirErrors) {
  answers_["curseforge"] = {hit(AddonProvider::CurseForge, "1", "Zeta", 1), hit(AddonProvider::CurseForge, "2", "Alpha", 9)};
  auto answer = search(Json{{"query", "x"}, {"provider", "curseforge"}, {"sortField", 2}, {"page", 3}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"curse_forge:1", "curse_forge:2"}));
  EXPECT_EQ(asked_names(), std::set<std::string>{"curseforge"});
  EXPECT_EQ(asked_["curseforge"].filters.page, 3u);

  // Any text but the four names goes to CurseForge, and its failure is the answer.
  errors_["curseforge"] = "Could not look up that CurseForge addon.";
  answer = search(Json{{"query", "x"}, {"provider", "CurseForge"}, {"sortField", 2}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Could not look up that CurseForge addon.");

  errors_["wowinterface"] = "WoWInterface is temporarily unavailable.";
  answer = search(Json{{"query", "x"}, {"provider", "wowinterface"}, {"sortField", 2}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "WoWInterface is temporarily unavailable.");

  asked_.clear();
  errors_["tukui"] = "down";
  answer = search(Json{{"query", "x"}, {"provider", "tukui"}, {"sortField", 2}, {"page", 2}, {"categoryIds", {25}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->empty());
  EXPECT_TRUE(asked_["tukui"].filters.category_ids.empty());
  EXPECT_EQ(asked_["tukui"].filters.page, 0u);
}

TEST_F(SearchAddonsTest, GithubAddsLiveRepositoriesToFewCuratedHits) {
  auto curated = [](int n) {
    std::vector<AddonSearchResult> list;
    for (int i = 0; i < n; ++i) list.push_back(hit(AddonProvider::GitHub, "Owner/Repo" + std::to_string(i), "Repo"));
    return list;
  };
  answers_["curated"] = curated(3);
  answers_["live"] = {hit(AddonProvider::GitHub, "owner/repo1", "Same repo"), hit(AddonProvider::GitHub, "new/one", "New")};
  auto answer = search(Json{{"query", "dbm"}, {"provider", "github"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"git_hub:Owner/Repo0", "git_hub:Owner/Repo1", "git_hub:Owner/Repo2",
                                                       "git_hub:new/one"}));

  asked_.clear();
  answers_["curated"] = curated(5);
  answer = search(Json{{"query", "dbm"}, {"provider", "github"}, {"sortField", 2}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 5u);
  EXPECT_EQ(asked_names(), std::set<std::string>{"curated"});

  // A failing live search, a blank query or categories: the curated hits alone.
  answers_["curated"] = curated(1);
  errors_["live"] = "GitHub rate limit reached. Please wait a minute and try again.";
  answer = search(Json{{"query", "dbm"}, {"provider", "github"}, {"sortField", 2}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 1u);
  asked_.clear();
  ASSERT_TRUE(search(Json{{"query", "  "}, {"provider", "github"}, {"sortField", 2}}));
  ASSERT_TRUE(search(Json{{"query", "dbm"}, {"provider", "github"}, {"sortField", 2}, {"categoryIds", {1014}}}));
  EXPECT_EQ(asked_names(), std::set<std::string>{"curated"});
}

TEST_F(SearchAddonsTest, OwnerRepoQueryIsAnsweredByTheReleaseLookupAlone) {
  track(AddonProvider::GitHub, "someone/some-addon", "some-addon");
  for (const char* provider : {"all", "curseforge", "tukui"}) {
    asked_.clear();
    auto answer = search(Json{{"query", " someone/some-addon "}, {"provider", provider}, {"sortField", 2}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(asked_names(), std::set<std::string>{"release"}) << provider;
    ASSERT_EQ(answer->size(), 1u);
    const Json& r = answer->at(0);
    EXPECT_EQ(r["provider"], "git_hub");
    EXPECT_EQ(r["externalId"], "someone/some-addon");
    EXPECT_EQ(r["name"], "some-addon");
    EXPECT_EQ(r["author"], "someone");
    EXPECT_EQ(r["summary"], "Fixes for 11.1");
    EXPECT_EQ(r["categories"], Json::array({"GitHub"}));
    EXPECT_EQ(r["websiteUrl"], "https://github.com/someone/some-addon/releases/tag/v2.1.0");
    EXPECT_EQ(r["sourceUrl"], "https://github.com/someone/some-addon");
    EXPECT_EQ(r["latestVersion"], "v2.1.0");
    EXPECT_EQ(r["latestFileId"], "v2.1.0");
    EXPECT_EQ(r["downloadCount"], 0);
    EXPECT_EQ(r["allowModDistribution"], true);
    EXPECT_EQ(r["installed"], true);
    EXPECT_TRUE(r["thumbnailUrl"].is_null());
    EXPECT_TRUE(r["lastUpdated"].is_null());
    EXPECT_EQ(r["gameVersions"], Json::array());
    EXPECT_EQ(r["screenshots"], Json::array());
  }
  EXPECT_EQ(asked_["release"].filters.flavor, Flavor::Retail);

  release_error_ = "GitHub rate limit reached. Please wait a minute and try again.";
  auto failed = search(Json{{"query", "someone/other"}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), *release_error_);

  // A pasted CurseForge link holds "/" but is no repository; a text with one "/" that is no pair neither.
  asked_.clear();
  ASSERT_TRUE(search(Json{{"query", "https://www.curseforge.com/wow/addons/x"}, {"provider", "curseforge"}, {"sortField", 2}}));
  ASSERT_TRUE(search(Json{{"query", "a / b"}, {"provider", "curseforge"}, {"sortField", 2}}));
  EXPECT_EQ(asked_names(), std::set<std::string>{"curseforge"});
}

TEST_F(SearchAddonsTest, ArgumentsAreDecodedInOrder) {
  auto answer = search(Json{{"query", 5}, {"provider", "all"}, {"sortField", 2}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("invalid args `query` for command `search_addons`", 0), 0u) << answer.error();
  answer = search(Json{{"query", "x"}, {"provider", "all"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("invalid args `sortField` for command `search_addons`", 0), 0u) << answer.error();
  answer = search(Json{{"query", "x"}, {"provider", "all"}, {"sortField", 2}, {"categoryIds", nullptr}, {"page", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
}

}  // namespace
}  // namespace corvanthe
