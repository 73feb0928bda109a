// The GitHub source: the built-in list and its search, the name and address lookups, the
// live repository search and the latest-release lookup, against a loopback GitHub.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "http/http_client.hpp"
#include "loopback_server.hpp"
#include "providers/github_catalog/catalog.hpp"
#include "providers/github_catalog/release.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// Website addresses in the curated rows are built from this base, so the expected texts show that
// the site passed in is the one used.
constexpr std::string_view kSite = "https://github.example";

std::vector<std::string> names_of(const std::vector<AddonSearchResult>& results) {
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r.name);
  return names;
}

// Nothing counts as installed here; the test of the installed mark calls the search directly.
std::vector<AddonSearchResult> curated(std::string_view query, Flavor flavor, std::vector<std::uint32_t> ids = {}) {
  return search_curated_github_addons(kSite, query, flavor, ids, {});
}

TEST(CuratedGithubSearch, EmptyQueryKeepsTheRowsOfTheFlavoursScopes) {
  // The exact counts change with the built-in list, so adding or removing an entry means updating
  // them. An unknown flavour gets as many rows as Retail.
  EXPECT_EQ(curated("", Flavor::Retail).size(), 22u);
  EXPECT_EQ(curated("", Flavor::Unknown).size(), 22u);
  auto forever = names_of(curated("", Flavor::Forever));
  EXPECT_EQ(forever.size(), 18u);
  // Questie and WeakAuras are opposite cases: the first is listed for Forever and not for Retail,
  // the second for Retail and not for Forever.
  EXPECT_NE(std::find(forever.begin(), forever.end(), "Questie"), forever.end());
  EXPECT_EQ(std::find(forever.begin(), forever.end(), "WeakAuras"), forever.end());
  EXPECT_EQ(curated("", Flavor::ClassicEra).size(), 19u);

  const auto retail = names_of(curated("", Flavor::Retail));
  // First and last row pin the order in which an empty query returns the list.
  EXPECT_EQ(retail.front(), "BigWigs Bossmods");
  EXPECT_EQ(retail.back(), "KethoCombatLog");
  EXPECT_EQ(std::find(retail.begin(), retail.end(), "Questie"), retail.end());
}

TEST(CuratedGithubSearch, MatchesQueriesAndCategoriesAndMapsRows) {
  // The search looks at more than names: "bigwigs" also finds LittleWigs, and "boss timers" finds
  // two rows without "timers" in their names. Spacing does not matter either, as "weak auras"
  // finds WeakAuras.
  EXPECT_EQ(names_of(curated("bigwigs", Flavor::Retail)), (std::vector<std::string>{"BigWigs Bossmods", "LittleWigs"}));
  EXPECT_EQ(names_of(curated("weak auras", Flavor::Retail)), (std::vector<std::string>{"WeakAuras"}));
  EXPECT_EQ(names_of(curated("boss timers", Flavor::Retail)),
            (std::vector<std::string>{"BigWigs Bossmods", "Deadly Boss Mods (DBM)"}));
  // The same rows through the CurseForge id and through the WoWInterface id.
  auto by_curseforge = names_of(curated("", Flavor::Retail, {1019}));
  EXPECT_EQ(by_curseforge, names_of(curated("", Flavor::Retail, {25})));
  EXPECT_EQ(by_curseforge, (std::vector<std::string>{"WeakAuras", "Raider.IO Mythic Plus & Raid Progress",
                                                     "Hekili Priority Helper", "KethoCombatLog"}));

  // The last argument lists installed repositories by owner and name; a match sets "installed" in
  // the row.
  auto rows = search_curated_github_addons(kSite, "bugsack", Flavor::Retail, {}, {"funkydude/BugSack"});
  ASSERT_EQ(rows.size(), 1u);
  // Comparing the whole text also pins the member order, and that values not known are written as
  // null or as an empty list and not left out.
  EXPECT_EQ(json::to_value(rows[0]).dump(),
            R"({"provider":"git_hub","externalId":"funkydude/BugSack","name":"BugSack","author":"funkydude",)"
            R"("summary":"Catches Lua errors cleanly in a minimap sack instead of interrupting gameplay.",)"
            R"("downloadCount":0,"thumbnailUrl":null,"websiteUrl":"https://github.example/funkydude/BugSack",)"
            R"("manualDownloadUrl":null,"sourceUrl":"https://github.example/funkydude/BugSack","latestVersion":null,)"
            R"("latestFileId":null,"allowModDistribution":true,"installed":true,"categories":["UI & Misc"],)"
            R"("gameVersions":[],"lastUpdated":null,"screenshots":[]})");
}

TEST(GithubLookups, CuratedRepositoriesNamesAndAddresses) {
  EXPECT_TRUE(is_curated_github_repo("bigwigsmods/bigwigs"));
  EXPECT_TRUE(is_curated_github_repo("deadlybossmods/dbm-retail"));
  // The name is compared as it stands, so a trailing slash already makes it unknown.
  EXPECT_FALSE(is_curated_github_repo("bigwigsmods/bigwigs/"));
  EXPECT_FALSE(is_curated_github_repo("someone/else"));

  EXPECT_EQ(find_curated_github_repo("DBM - Core", Flavor::Retail), std::nullopt);
  EXPECT_EQ(find_curated_github_repo("Deadly Boss Mods", Flavor::Retail), "DeadlyBossMods/DeadlyBossMods");
  // An ending such as "- Core" or "- Beta" does not prevent a match: this gives the same
  // repository as plain "Deadly Boss Mods".
  EXPECT_EQ(find_curated_github_repo("Deadly Boss Mods - Core", Flavor::Retail), "DeadlyBossMods/DeadlyBossMods");
  EXPECT_EQ(find_curated_github_repo("Mythic Dungeon Tools - Beta", Flavor::Retail), "Nnoggie/MythicDungeonTools");
  // The flavour filters the name lookup too: the name found for Retail one line up gives nothing
  // for ClassicEra.
  EXPECT_EQ(find_curated_github_repo("Mythic Dungeon Tools - Beta", Flavor::ClassicEra), std::nullopt);
  EXPECT_EQ(find_curated_github_repo("WeakAuras2", Flavor::Retail), "WeakAuras/WeakAuras2");
  EXPECT_EQ(find_curated_github_repo("WeakAuras2", Flavor::Forever), std::nullopt);
  EXPECT_EQ(find_curated_github_repo("!!!", Flavor::Retail), std::nullopt);

  struct Case {
    std::string text;
    std::optional<std::string> repo;
  };
  // Outer spaces, a trailing slash and repeated ".git" endings are removed. Anything beyond owner
  // and repository is refused, be it a further path part or a query, and so are an upper-case
  // scheme and the www host.
  const Case cases[] = {
      {"https://github.com/Owner/Repo/", "Owner/Repo"},
      {" https://github.com/Owner/Repo.git.git ", "Owner/Repo"},
      {"http://github.com/a-b/c_d.e", "a-b/c_d.e"},
      {"github.com/owner/repo", "owner/repo"},
      {"owner/repo", "owner/repo"},
      {"https://github.com/owner/repo/releases", std::nullopt},
      {"owner/repo?tab=readme", std::nullopt},
      {"HTTPS://github.com/owner/repo", std::nullopt},
      {"https://www.github.com/owner/repo", std::nullopt},
      {"word", std::nullopt},
      {"/repo", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_github_repo(c.text), c.repo) << c.text;
  // The second argument replaces the host that is accepted, port included.
  EXPECT_EQ(parse_github_repo("http://127.0.0.1:8080/o/r", "127.0.0.1:8080"), "o/r");

  EXPECT_TRUE(is_requestable_repo("owner/repo.name"));
  // This check is stricter than the parser above, which tidies its input: a leading space or a
  // full address is refused here. Dot segments must not pass, because the name becomes part of a
  // request path, where ".." could lead to another endpoint.
  for (const char* hostile : {"../repo", "owner/..", "./x", "owner/repo/../../x", " owner/repo", "owner%2F..",
                              "https://github.com/owner/repo", "owner/repo?x=1"}) {
    EXPECT_FALSE(is_requestable_repo(hostile)) << hostile;
  }
}

// A test fills replies_, calls a lookup, which returns once its answer is in, and then reads
// recorder_ to see what was sent. Replies can therefore be changed between two lookups.
class GithubServerTest : public ::testing::Test {
 protected:
  // Requests go to the loopback server, while the site address stays kSite, so the two cannot be
  // mixed up unnoticed.
  GithubService service() { return GithubService{http_, server_.url(), std::string(kSite)}; }

  // Answers each path from the table; anything else is 404.
  std::map<std::string, std::pair<int, std::string>> replies_;
  // Declared before server_, whose handler uses it and replies_. Members are destroyed in reverse
  // order, so both outlive the server.
  RequestRecorder recorder_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get(".*", recorder_.handler([this](const httplib::Request& req, httplib::Response& res) {
      // The path comes without the query string, so "/search/repositories" answers whatever is
      // searched for.
      auto found = replies_.find(req.path);
      if (found == replies_.end()) {
        res.status = 404;
        return;
      }
      res.status = found->second.first;
      res.set_content(found->second.second, "application/json");
    }));
  }};
  // Goes first, so the server is not left waiting on its open connections.
  HttpClient http_;
};

TEST_F(GithubServerTest, RepositorySearchSendsItsQueryAndMapsItems) {
  // The first item has every member the mapping reads; the second leaves out the star count, the
  // push date and the avatar, which must not make the answer unreadable.
  replies_["/search/repositories"] = {200, R"({"total_count":2,"items":[
    {"full_name":"me/Thing","name":"Thing","description":null,"html_url":"https://github.example/me/Thing",
     "stargazers_count":12,"pushed_at":"2024-05-01T00:00:00Z","owner":{"login":"me","avatar_url":"https://a/me.png"}},
    {"full_name":"you/Other","name":"Other","description":"","html_url":"https://github.example/you/Other",
     "owner":{"login":"you"}}]})"};
  auto results = search_github_repositories(service(), "  Boss Timers ", {"you/Other"});
  ASSERT_TRUE(results) << results.error();
  const auto seen = recorder_.last();
  // The query is trimmed before the topic is added, and spaces are sent as %20 and the colon as
  // %3A.
  EXPECT_EQ(seen.query, "q=Boss%20Timers%20topic%3Aworld-of-warcraft&sort=stars&per_page=20");
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.2");
  EXPECT_EQ(seen.header("Accept"), "application/vnd.github+json");
  // The search is sent without any credentials.
  EXPECT_EQ(seen.header("Authorization"), "<absent>");

  ASSERT_EQ(results->size(), 2u);
  const auto& a = (*results)[0];
  EXPECT_EQ(a.external_id, "me/Thing");
  EXPECT_EQ(a.author, "me");
  // A null description gets this fallback text, while an empty one, as in the second item, stays
  // empty.
  EXPECT_EQ(a.summary, "GitHub World of Warcraft addon repository");
  EXPECT_EQ(a.download_count, 12u);
  EXPECT_EQ(a.thumbnail_url, "https://a/me.png");
  EXPECT_EQ(a.source_url, "https://github.example/me/Thing");
  EXPECT_EQ(a.last_updated, "2024-05-01T00:00:00Z");
  EXPECT_EQ(a.categories, std::vector<std::string>{"GitHub"});
  EXPECT_FALSE(a.installed);
  const auto& b = (*results)[1];
  EXPECT_EQ(b.summary, "");
  EXPECT_EQ(b.thumbnail_url, std::nullopt);
  EXPECT_TRUE(b.installed);
}

TEST_F(GithubServerTest, RepositorySearchRefusalsAndBadReplies) {
  // A refusal by status counts as a search without results and not as an error. An answer without
  // "items" is treated the same way below.
  replies_["/search/repositories"] = {403, R"({"message":"API rate limit exceeded"})"};
  auto limited = search_github_repositories(service(), "x", {});
  ASSERT_TRUE(limited);
  EXPECT_TRUE(limited->empty());

  replies_["/search/repositories"] = {200, R"({"total_count":0})"};
  auto none = search_github_repositories(service(), "x", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // One item without owner and description makes the whole answer unreadable; it is not skipped to
  // save the others.
  replies_["/search/repositories"] = {200, R"({"items":[{"full_name":"a/b","name":"b","html_url":"u"}]})"};
  auto broken = search_github_repositories(service(), "x", {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "GitHub sent an answer that could not be read.");

  HttpClient http;
  // Nothing is expected to listen on port 1, so the connection fails. Unlike a refusal by status,
  // this is reported as an error.
  GithubService nowhere{http, "http://127.0.0.1:1", std::string(kSite)};
  auto unreachable = search_github_repositories(nowhere, "x", {});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "GitHub could not be reached. Check your internet connection and try again.");
}

class GithubReleaseTest : public GithubServerTest {
 protected:
  // A latest release of o/r with these assets (names; each served under /dl/).
  void release(const std::vector<std::string>& assets, const std::string& body_json = R"("Notes\nmore")") {
    // body_json is pasted in as raw JSON: a string has to bring its own quotes, and null can be
    // passed too. Each call replaces the former release, but a packager reply set earlier stays
    // until it is replaced or erased.
    Json list = Json::array();
    for (const auto& name : assets) list.push_back({{"name", name}, {"browser_download_url", server_.url("/dl/" + name)}});
    replies_["/repos/o/r/releases/latest"] = {
        200, R"({"tag_name":"v1.2","html_url":"https://github.example/o/r/releases/v1.2","body":)" + body_json +
                 R"(,"assets":)" + list.dump() + "}"};
  }
  // Only the description needs a reply of its own. The archives need none, because the lookup
  // returns their address without fetching them.
  void packager(const std::string& json) { replies_["/dl/release.json"] = {200, json}; }

  Result<GithubLatestBuild> lookup(Flavor flavor, std::string repo = "o/r") {
    return fetch_github_latest_release(service(), repo, flavor);
  }
  // Folds both outcomes into one text, the bare asset name or "error: " and the message, so a test
  // can compare either in one line. An address outside /dl/ is returned whole and would fail the
  // comparison.
  std::string chosen(Flavor flavor) {
    auto build = lookup(flavor);
    if (!build) return "error: " + build.error();
    const std::string prefix = server_.url("/dl/");
    return build->download_url.starts_with(prefix) ? build->download_url.substr(prefix.size()) : build->download_url;
  }
};

TEST_F(GithubReleaseTest, ArchiveByNamePrefersTheBuildWithLibraries) {
  // The nolib archive comes first and is still passed over. ".ZIP" counts as an archive and
  // ".tar.gz" does not.
  release({"Thing-nolib.zip", "Thing.ZIP", "Thing.tar.gz"});
  EXPECT_EQ(chosen(Flavor::Retail), "Thing.ZIP");
  // With no fuller archive in the release, the one without libraries is taken.
  release({"Thing-NoLib.zip", "notes.txt"});
  EXPECT_EQ(chosen(Flavor::Retail), "Thing-NoLib.zip");
  // Only the exact name is the packager's file.
  release({"Release.json", "a.zip"});
  packager(R"({"releases":[{"filename":"b.zip","metadata":[{"flavor":"mainline"}]}]})");
  EXPECT_EQ(chosen(Flavor::Retail), "a.zip");
  release({});
  EXPECT_EQ(chosen(Flavor::Retail), "error: No downloadable addon .zip was found in the latest release of 'o/r'.");

  release({"a.zip"});
  auto build = lookup(Flavor::Retail);
  ASSERT_TRUE(build) << build.error();
  EXPECT_EQ(build->repo, "o/r");
  EXPECT_EQ(build->version, "v1.2");
  EXPECT_EQ(build->release_url, "https://github.example/o/r/releases/v1.2");
  // The default body is "Notes\nmore", and only its first line becomes the summary.
  EXPECT_EQ(build->summary, "Notes");
  // The last request is still the release itself: without a release.json among the assets, nothing
  // more is fetched.
  const auto seen = recorder_.last();
  EXPECT_EQ(seen.path, "/repos/o/r/releases/latest");
  // The release lookup sends 0.1 where the repository search sends 0.2, so sharing one text
  // between them would break one of the two tests.
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.1");
  EXPECT_EQ(seen.header("Accept"), "application/vnd.github+json");
}

TEST_F(GithubReleaseTest, PackagerDescriptionChoosesTheFlavoursBuild) {
  release({"release.json", "t-mainline.zip", "t-classic-nolib.zip", "t-classic.zip", "t-extra.zip"});
  // Flavour names are compared without regard to case, as "Mainline" shows. For Classic both
  // classic builds suit, and the later one wins because the first is marked nolib.
  packager(R"({"releases":[
      {"filename":"t-mainline.zip","nolib":false,"metadata":[{"flavor":"Mainline","interface":110000}]},
      {"filename":"t-classic-nolib.zip","nolib":true,"metadata":[{"flavor":"classic"}]},
      {"filename":"t-classic.zip","metadata":[{"flavor":"vanilla"},{"flavor":"classic"}]}]})");
  EXPECT_EQ(chosen(Flavor::Retail), "t-mainline.zip");
  EXPECT_EQ(chosen(Flavor::ClassicEra), "t-classic.zip");
  EXPECT_EQ(chosen(Flavor::Classic), "t-classic.zip");
  // When the description names flavours and none of them suits, the lookup fails; it does not fall
  // back to picking an archive by name.
  EXPECT_EQ(chosen(Flavor::Forever), "error: 'o/r' does not include a build for WoW Forever in its latest release.");
  const auto seen = recorder_.last();
  EXPECT_EQ(seen.path, "/dl/release.json");
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.1");
  // The description is fetched as a plain download, without the API's Accept value.
  EXPECT_NE(seen.header("Accept"), "application/vnd.github+json");

  // Only a build without libraries suits the flavour: it is taken.
  packager(R"({"releases":[{"filename":"t-mainline.zip","metadata":[{"flavor":"mainline"}]},
                           {"filename":"t-classic-nolib.zip","nolib":true,"metadata":[{"flavor":"classic"}]}]})");
  EXPECT_EQ(chosen(Flavor::ClassicEra), "t-classic-nolib.zip");
  // The flavour's build names no asset of the release: the archive rule decides.
  packager(R"({"releases":[{"filename":"gone.zip","metadata":[{"flavor":"mainline"}]}]})");
  EXPECT_EQ(chosen(Flavor::Retail), "t-mainline.zip");
}

TEST_F(GithubReleaseTest, PackagerDescriptionWithoutMetadataOrUnusable) {
  release({"release.json", "a-nolib.zip", "b.zip", "c.zip"});
  // Entries without metadata suit every flavour, even Forever. The result is c.zip, although the
  // archive rule alone would pick b.zip.
  packager(R"({"releases":[{"filename":"a-nolib.zip","nolib":true},{"filename":"c.zip"}]})");
  EXPECT_EQ(chosen(Flavor::Forever), "c.zip");
  // The fuller entry wins before its file is looked up. As missing.zip is no asset, the archive
  // rule decides and gives b.zip, not the listed nolib build.
  packager(R"({"releases":[{"filename":"a-nolib.zip","nolib":true},{"filename":"missing.zip"}]})");
  EXPECT_EQ(chosen(Flavor::Retail), "b.zip");
  // Here the listed nolib build is the only candidate, so it is taken although b.zip is also in
  // the release.
  packager(R"({"releases":[{"filename":"a-nolib.zip","nolib":true}]})");
  EXPECT_EQ(chosen(Flavor::Retail), "a-nolib.zip");
  // An empty list, a file that is no description, a duplicate member, a missing file.
  for (const char* bad : {R"({"releases":[]})", "not json", R"({"releases":[],"releases":[]})"}) {
    packager(bad);
    EXPECT_EQ(chosen(Flavor::Retail), "b.zip") << bad;
  }
  // The release still lists the file, but fetching it now gives 404, and the archive rule takes
  // over.
  replies_.erase("/dl/release.json");
  EXPECT_EQ(chosen(Flavor::Retail), "b.zip");
}

TEST_F(GithubReleaseTest, StatusesBodiesAndHostileRepositories) {
  struct StatusCase {
    int status;
    const char* message;
  };
  // Both 403 and 429 are reported as the rate limit, unlike in the repository search, where 403
  // gives an empty list. Other failures, even a 500, read as having no releases.
  for (auto c : {StatusCase{403, "GitHub rate limit reached. Please wait a minute and try again."},
                 StatusCase{429, "GitHub rate limit reached. Please wait a minute and try again."},
                 StatusCase{404, "No published releases found on GitHub for 'o/r'."},
                 StatusCase{500, "No published releases found on GitHub for 'o/r'."}}) {
    replies_["/repos/o/r/releases/latest"] = {c.status, "{}"};
    EXPECT_EQ(chosen(Flavor::Retail), std::string("error: ") + c.message) << c.status;
  }
  // A tag alone is not enough: a reply with status 200 that lacks the other members is an error of
  // its own.
  replies_["/repos/o/r/releases/latest"] = {200, R"({"tag_name":"v1"})"};
  EXPECT_EQ(chosen(Flavor::Retail), "error: Received an invalid release response from GitHub.");

  struct BodyCase {
    std::string body;
    std::string summary;
  };
  // The fallback is for a body that is null or empty as a whole. A body that starts with a line
  // break has an empty first line, and the summary stays empty. A carriage return before the break
  // is dropped.
  for (const auto& c : {BodyCase{R"("\nsecond")", ""}, BodyCase{R"("first\r\nsecond")", "first"},
                        BodyCase{"null", "GitHub Release"}, BodyCase{R"("")", "GitHub Release"}}) {
    release({"a.zip"}, c.body);
    auto build = lookup(Flavor::Retail);
    ASSERT_TRUE(build) << build.error() << " for " << c.body;
    EXPECT_EQ(build->summary, c.summary) << c.body;
  }

  // The message for a refused name is the same as for a 404, so only the request count shows that
  // the name was stopped before anything was sent.
  const auto before = recorder_.count();
  for (const char* hostile : {"../../user", "o/..", "o/r/../../x", "o/r?x", "https://github.com/o/r"}) {
    auto build = lookup(Flavor::Retail, hostile);
    ASSERT_FALSE(build);
    EXPECT_EQ(build.error(), std::string("No published releases found on GitHub for '") + hostile + "'.");
  }
  EXPECT_EQ(recorder_.count(), before) << "a hostile repository sends no request";

  HttpClient http;
  GithubService nowhere{http, "http://127.0.0.1:1", std::string(kSite)};
  auto unreachable = fetch_github_latest_release(nowhere, "o/r", Flavor::Retail);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Could not reach GitHub right now.");
}

}  // namespace
}  // namespace corvanthe
