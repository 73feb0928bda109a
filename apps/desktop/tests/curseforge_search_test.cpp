// The CurseForge search against a fake API, key service and mirror on loopback, and the
// file choice and mappings behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "curseforge_fake.hpp"
#include "providers/curseforge/search.hpp"
#include "test_env.hpp"

namespace corvanthe::curseforge {
namespace {

using testing::client_for;
using testing::FakeCurseForge;
using namespace std::chrono_literals;

// The file name is derived from the id, so index(…, 2, …) gives "file-2.zip" and a test can tell
// from a version string which file was picked. Release types run 1 for release, 2 for beta and 3
// for alpha.
CfFileIndex index(std::string version, std::uint32_t file, std::uint32_t type, std::optional<std::uint32_t> vt = {}) {
  return {std::move(version), file, "file-" + std::to_string(file) + ".zip", type, vt};
}

TEST(CurseForgeFileChoice, PickTheFirstAdmittedElseTheFirstForTheClient) {
  // An empty "picked" means that no file suits the client at all, which differs from a file that
  // suits it but lies outside the channel.
  struct Case {
    const char* what;
    std::vector<CfFileIndex> indexes;
    Flavor flavor;
    ReleaseChannel channel;
    std::optional<std::uint32_t> picked;
  };
  // In the first case 1.15.4 is not for Retail and the beta is outside the channel, yet file 2 is
  // picked, being the first for the client. In the second the alpha is passed over for the beta
  // listed after it. In the third the alpha wins over a release with a higher version: list order
  // decides, not the version or the stability.
  const std::vector<Case> cases = {
      {"only a beta for the client, channel release", {index("1.15.4", 1, 1), index("11.0.2", 2, 2)},
       Flavor::Retail, ReleaseChannel::Release, 2},
      {"beta listed after alpha, channel beta", {index("11.0.2", 1, 3), index("11.0.5", 2, 2)}, Flavor::Retail,
       ReleaseChannel::Beta, 2},
      {"alpha channel admits all", {index("11.0.2", 1, 3), index("11.0.5", 2, 1)}, Flavor::Retail,
       ReleaseChannel::Alpha, 1},
      {"by version type", {index("9.9.9", 7, 1, 517)}, Flavor::ClassicEra, ReleaseChannel::Release, std::nullopt},
      {"by version type id", {index("9.9.9", 7, 1, 67408)}, Flavor::ClassicEra, ReleaseChannel::Release, 7},
      {"unknown flavour ignores the version prefix", {index("11.0.2", 1, 1), index("x", 2, 1, 517)},
       Flavor::Unknown, ReleaseChannel::Release, 2},
      {"nothing for the client", {index("1.15.4", 1, 1)}, Flavor::Retail, ReleaseChannel::Release, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An index fits by version prefix or by this type id. The unknown flavour gets 517 as well, so
    // its case shows a match by type id alone: file 1 has a retail version and is still passed
    // over for file 2.
    const std::uint32_t vt = c.flavor == Flavor::ClassicEra ? 67408 : 517;
    auto picked = pick_curseforge_file_index(c.indexes, vt, c.flavor, c.channel);
    // Fatal, because the body below reads both optionals after testing one of them.
    ASSERT_EQ(picked.has_value(), c.picked.has_value());
    if (picked) {
      EXPECT_EQ(picked->file_id, *c.picked);
    }
  }
}

// Each list is longer than what the result keeps or holds an entry that must be dropped: five
// categories, a screenshot without a thumbnail and one without a full image, and seven indexes in
// which 11.0.2 occurs twice.
CfMod sample_mod() {
  CfMod mod;
  mod.id = 12;
  mod.name = "Bagnon";
  mod.slug = "bagnon";
  mod.summary = "Bags";
  mod.download_count = 1234.9;
  mod.authors = {{"Jaliborc"}, {"Other"}};
  mod.categories = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}};
  mod.screenshots = {{"t1", "", "u1"}, {"t2", "th2", ""}, {"t3", "th3", "u3"}};
  mod.latest_files_indexes = {index("1.15.4", 1, 1), index("11.0.2", 2, 1), index("11.0.5", 3, 1),
                              index("11.0.2", 4, 2), index("11.1.0", 5, 1), index("11.1.5", 6, 1),
                              index("11.2.0", 7, 1)};
  return mod;
}

TEST(CurseForgeMapping, ModToSearchResult) {
  auto r = curseforge_mod_to_search_result(sample_mod(), 517, Flavor::Retail, ReleaseChannel::Release,
                                           {{AddonProvider::CurseForge, "12"}}, "https://www.curseforge.com");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->external_id, "12");
  EXPECT_EQ(r->author, "Jaliborc");
  // The fraction of 1234.9 is cut off, not rounded.
  EXPECT_EQ(r->download_count, 1234u);
  // File 2 is the first release for Retail in the list. The later releases, up to 11.2.0, do not
  // displace it.
  EXPECT_EQ(r->latest_file_id, "2");
  EXPECT_EQ(r->latest_version, "file-2.zip");
  EXPECT_TRUE(r->installed);
  EXPECT_TRUE(r->allow_mod_distribution);
  EXPECT_FALSE(r->manual_download_url);
  EXPECT_EQ(r->categories, (std::vector<std::string>{"a", "b", "c"}));
  // Four versions are kept. 11.0.2 is counted once although files 2 and 4 both carry it, and the
  // fifth retail version, 11.2.0, falls off the end. With the four places filled, 1.15.4 gets
  // none.
  EXPECT_EQ(r->game_versions, (std::vector<std::string>{"11.0.2", "11.0.5", "11.1.0", "11.1.5"}));
  // "t2" has no full image and is dropped. "t1" has no thumbnail and uses its full image, "u1", in
  // that place.
  ASSERT_EQ(r->screenshots.size(), 2u);
  EXPECT_EQ(r->screenshots[0].thumbnail_url, "u1");
  EXPECT_EQ(r->screenshots[1].url, "u3");

  // The same mod with distribution forbidden: it still gives a result and keeps its file id, with
  // a page link for downloading by hand. The negative count becomes 0, since the field is
  // unsigned, and the empty installed set makes it not installed.
  auto forbidden = sample_mod();
  forbidden.allow_mod_distribution = false;
  forbidden.download_count = -5;
  auto f = curseforge_mod_to_search_result(forbidden, 517, Flavor::Retail, ReleaseChannel::Release, {},
                                           "https://cf.example");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->allow_mod_distribution);
  EXPECT_EQ(f->manual_download_url, "https://cf.example/wow/addons/bagnon/download/2");
  EXPECT_EQ(f->download_count, 0u);
  EXPECT_FALSE(f->installed);

  // Versions for the client come first, then the others, each once in its part.
  auto era = curseforge_mod_to_search_result(sample_mod(), 67408, Flavor::ClassicEra, ReleaseChannel::Release, {}, "");
  ASSERT_TRUE(era);
  EXPECT_EQ(era->game_versions, (std::vector<std::string>{"1.15.4", "11.0.2", "11.0.5", "11.1.0"}));

  // A mod without a file for the client gives no result, rather than a row that cannot be
  // installed.
  EXPECT_FALSE(curseforge_mod_to_search_result(sample_mod(), 1, Flavor::Forever, ReleaseChannel::Release, {}, ""));
  // 1e30 is beyond the largest 64-bit value, about 1.8e19. Converting it, or a NaN, directly to an
  // integer is undefined behaviour in C++, so both have to be caught before the cast.
  EXPECT_EQ(saturating_count(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_count(std::nan("")), 0u);
}

TEST(CurseForgeMapping, MirrorRecordsAndTheirIds) {
  addon_client::CfCompatMod mod;
  mod.id = 77;
  mod.name = "Details";
  mod.download_count = -1;
  // The mirror's mapping trims less than the API's: all five categories stay and the repeated
  // 11.0.2 is listed twice. Only the empty version is left out. The first index, file 9, is the
  // latest file.
  mod.categories = {{1, "a", "a"}, {2, "b", "b"}, {3, "c", "c"}, {4, "d", "d"}, {5, "e", "e"}};
  mod.latest_files_indexes = {{"11.0.2", 9, "d.zip", 1, std::nullopt}, {"", 10, "e.zip", 2, std::nullopt},
                              {"11.0.2", 11, "f.zip", 1, std::nullopt}};
  auto r = mirror_mod_to_search_result(mod, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->categories.size(), 5u);
  EXPECT_EQ(r->game_versions, (std::vector<std::string>{"11.0.2", "11.0.2"}));
  EXPECT_EQ(r->latest_file_id, "9");
  EXPECT_EQ(r->download_count, 0u);
  EXPECT_TRUE(r->allow_mod_distribution);
  EXPECT_TRUE(r->screenshots.empty());
  // The mirror's ids are signed 64-bit numbers while a project id has to fit 32 unsigned bits and
  // not be zero. 4294967296 is one past that range, and cutting it to 32 bits would turn it into
  // 0; 4294967295 is the largest accepted.
  for (std::int64_t id : {0ll, -3ll, 4294967296ll}) {
    mod.id = id;
    EXPECT_FALSE(mirror_mod_to_search_result(mod, {})) << id;
  }
  mod.id = 4294967295ll;
  EXPECT_TRUE(mirror_mod_to_search_result(mod, {}));
}

TEST(CurseForgeText, SlugsOfLinksAndQueries) {
  // The slug is lowercased and ends at the query, and its underscore stays. A dot makes the whole
  // slug invalid instead of cutting it short, and a bare word is not taken for a link.
  EXPECT_EQ(curseforge_slug_from_link("https://www.curseforge.com/wow/addons/Deadly-Boss_Mods?x"), "deadly-boss_mods");
  EXPECT_FALSE(curseforge_slug_from_link("https://www.curseforge.com/wow/addons/a.b"));
  EXPECT_FALSE(curseforge_slug_from_link("bagnon"));
  EXPECT_EQ(slugify_search_text("  Alpha Beta!  "), "alpha-beta");
  // A run of other characters becomes one hyphen, so "! " does not give two. The underscore
  // becomes a hyphen here, unlike in a link's slug. Hyphens left at the ends are removed, which is
  // also why the bytes of "é" vanish from "café".
  EXPECT_EQ(slugify_search_text("Alpha! Beta_Gamma"), "alpha-beta-gamma");
  EXPECT_EQ(slugify_search_text("a - b"), "a-b");
  EXPECT_EQ(slugify_search_text("café"), "caf");
  EXPECT_EQ(slugify_search_text("ab-"), "ab");
  EXPECT_FALSE(slugify_search_text("x"));
  EXPECT_FALSE(slugify_search_text("!!"));
  // Too long a text is refused, not shortened: 40 characters pass and 41 do not. At the other end
  // one character is too few and two are enough.
  EXPECT_FALSE(slugify_search_text(std::string(41, 'a')));
  EXPECT_EQ(slugify_search_text(std::string(40, 'a')), std::string(40, 'a'));
  // The slash that ends the site address is not doubled in the link.
  EXPECT_EQ(curseforge_download_page_url("https://www.curseforge.com/", "bagnon", 5),
            "https://www.curseforge.com/wow/addons/bagnon/download/5");
}

// One release for 11.0.2, which suits Retail on each channel, so a project built here is kept
// unless a test alters its version. The file id is ten times the project id: project 2 has file
// 20.
std::string mod_json(std::uint32_t id, const std::string& name) {
  return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name + R"(", "slug": "s)" + std::to_string(id) +
         R"(", "latestFilesIndexes": [{"gameVersion": "11.0.2", "fileId": )" + std::to_string(id * 10) +
         R"(, "filename": "f.zip", "releaseType": 1}]})";
}

// A fake CurseForge whose search answers by kind: the slug lookup, the broad lookup and
// the main search each get their own list; and a mirror whose reply the test sets.
class CurseForgeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A request with a slug is the slug lookup, a page size of 25 marks the broad lookup, and the
    // rest is the main search. Only the main search takes the status a test sets, so it can fail
    // while the other two succeed.
    fake_.on("GET /v1/mods/search", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's thread while a test may be replacing the lists.
      std::lock_guard lock(mutex_);
      std::string list = main_;
      int status = main_status_;
      if (req.has_param("slug")) {
        list = slug_;
        status = 200;
      } else if (req.get_param_value("pageSize") == "25") {
        list = broad_;
        status = 200;
      }
      res.status = status;
      res.set_content(R"({"data": [)" + list + "]}", "application/json");
    });
    fake_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
  }

  Result<std::vector<AddonSearchResult>> search(CurseForgeSearch s) {
    auto page = search_page(std::move(s));
    if (!page) return fail(std::move(page.error()));
    return std::move(page->results);
  }
  // The flavour is overwritten, so what a caller sets in it has no effect. The empty last argument
  // means that nothing is installed.
  SearchList search_page(CurseForgeSearch s) {
    s.flavor = Flavor::Retail;
    return search_curseforge(client_for(fake_), s, {});
  }
  std::vector<testing::SeenRequest> searches() const { return fake_.seen("GET /v1/mods/search"); }
  static std::vector<std::string> ids(const std::vector<AddonSearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.external_id);
    return out;
  }

  std::mutex mutex_;
  // The lists overlap on purpose: project 2 is also the slug's answer and project 1 is in the
  // broad list too, so a join that failed to drop duplicates would show.
  std::string main_ = mod_json(1, "Main") + "," + mod_json(2, "Both");
  int main_status_ = 200;
  std::string broad_ = mod_json(3, "Broad") + "," + mod_json(1, "Main");
  std::string slug_ = mod_json(2, "Both");
  FakeCurseForge fake_;
  // No mirror unless a test starts one: the variable points at a closed port.
  testing::ClosedPort no_mirror_;
  // Built from no_mirror_, and members are initialised in the order of their declaration, so it
  // has to stay below it.
  testing::ScopedEnv mirror_env_{"CORVANTHE_CF_MIRROR_URL", no_mirror_.url("/cf")};
};

TEST_F(CurseForgeSearchTest, FirstPageJoinsSlugMainAndBroad) {
  auto found = search({.query = "  Both Things ", .sort_field = 6});
  ASSERT_TRUE(found) << found.error();
  // The slug's project 2 leads, the main search adds 1, and the broad lookup adds 3. The second
  // copies of 2 and 1 are dropped.
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"2", "1", "3"}));
  auto seen = searches();
  ASSERT_EQ(seen.size(), 3u);
  // The slug request is looked for among the three instead of expected at a fixed place, so the
  // test does not depend on the order in which they arrive.
  bool saw_slug = false;
  for (const auto& s : seen) {
    if (s.param("slug") != "<absent>") {
      saw_slug = true;
      EXPECT_EQ(s.query, "gameId=1&classId=1&slug=both-things");
    }
  }
  EXPECT_TRUE(saw_slug);
  EXPECT_EQ(fake_.key_log().count(), 1u);
}

// The fake's log is not cleared between searches. The first leaves two requests, slug and main;
// the second adds main and broad, which stand at positions 2 and 3.
TEST_F(CurseForgeSearchTest, SortOneSendsNoBroadLookupAndCategoriesNoSlugLookup) {
  ASSERT_TRUE(search({.query = "Both", .sort_field = 1}));
  EXPECT_EQ(searches().size(), 2u);
  ASSERT_TRUE(search({.query = "Both", .category_ids = {1001}, .sort_field = 2}));
  auto seen = searches();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(seen[i].param("slug"), "<absent>");
    EXPECT_EQ(seen[i].param("categoryId"), "1001");
  }
}

TEST_F(CurseForgeSearchTest, MainFailureWinsOverTheOtherLookups) {
  // The slug and broad lookups still answer with projects here. Showing those would hide a
  // rejected key, so the main search's error is returned in place of partial results.
  main_status_ = 403;
  auto found = search({.query = "Both", .sort_field = 6});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "CurseForge rejected the API key. Check your CurseForge key in Settings.");
}

TEST_F(CurseForgeSearchTest, LaterPagesAndBlankQueriesSendOneRequest) {
  ASSERT_TRUE(search({.query = "Both", .sort_field = 6, .page = 2}));
  ASSERT_EQ(searches().size(), 1u);
  // Pages count from 0 and hold 50 projects, so page 2 starts at 100.
  EXPECT_EQ(searches()[0].param("index"), "100");
  ASSERT_TRUE(search({.query = "  ", .sort_field = 2}));
  EXPECT_EQ(searches().size(), 2u);
}

// A full page has more behind it though most of its projects have no file for the client
// and are left out; the widened first page follows the main search, not the broad one.
TEST_F(CurseForgeSearchTest, MoreIsToldByTheCataloguesPageNotByTheResultsKept) {
  // A page full by count, with ids from 101 on, in which just the first three mods have a file for
  // Retail. The others are moved to a classic version and dropped from the results.
  std::string full;
  for (std::uint32_t id = 1; id <= kSearchPageSize; ++id) {
    std::string mod = mod_json(100 + id, "Mod");
    if (id > 3) mod.replace(mod.find("11.0.2"), 6, "1.15.4");  // classic only
    full += (id > 1 ? "," : "") + mod;
  }
  {
    // The lock is confined to this block. Held during the search, it would block the handler while
    // the search waits for the handler's reply.
    std::lock_guard lock(mutex_);
    main_ = full;
  }
  for (std::uint32_t page : {0u, 1u}) {
    SCOPED_TRACE(page);
    auto found = search_page({.query = "Mod", .sort_field = 6, .page = page});
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(found->more);
    // Page 0 keeps three projects of the main list, one from the slug lookup and two from the
    // broad one, six in all; page 1 keeps three. Judged by those numbers, both would look like the
    // last page.
    EXPECT_LT(found->results.size(), 18u);
  }
  {
    std::lock_guard lock(mutex_);
    main_ = mod_json(1, "Main");
    broad_ = full;
  }
  auto last = search_page({.query = "Mod", .sort_field = 6});
  ASSERT_TRUE(last) << last.error();
  EXPECT_FALSE(last->more) << "the broad lookup's page says nothing of the pages after";
}

TEST_F(CurseForgeSearchTest, PastedLinkSendsOnlyTheSlugLookup) {
  // Sort and page are set to show that a link ignores them: one slug request goes out, without an
  // index.
  auto found = search({.query = "https://www.curseforge.com/wow/addons/Both?x=1", .sort_field = 3, .page = 4});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids(*found), std::vector<std::string>{"2"});
  ASSERT_EQ(searches().size(), 1u);
  EXPECT_EQ(searches()[0].query, "gameId=1&classId=1&slug=both");
  // A slug with a dot is no slug: the text is an ordinary query.
  ASSERT_TRUE(search({.query = "https://www.curseforge.com/wow/addons/a.b", .sort_field = 6}));
  // One request was logged before, so more than two means that this search sent at least two: the
  // dotted link is treated as text and gets the lookups of a first page.
  EXPECT_GT(searches().size(), 2u);
}

TEST_F(CurseForgeSearchTest, PopularitySearchesAskTheMirrorFirst) {
  std::mutex m;
  std::string reply = R"({"data": [{"id": 5, "name": "Mirrored", "slug": "m", "summary": "", "downloadCount": 9},)"
                      R"( {"id": -1, "name": "Bad id", "slug": "b", "summary": "", "downloadCount": 9}]})";
  testing::RequestRecorder mirror_log;
  testing::LoopbackServer mirror([&](httplib::Server& s) {
    s.Get("/cf/mods/search", mirror_log.handler([&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m);
      res.set_content(reply, "application/json");
    }));
  });
  // The address ends in a slash here, which must not be doubled before "mods/search". It replaces
  // the closed port set by the fixture.
  testing::ScopedEnv env("CORVANTHE_CF_MIRROR_URL", mirror.url("/cf/"));
  auto found = search({.query = "deadly boss", .sort_field = 2, .page = 3});
  ASSERT_TRUE(found) << found.error();
  // The record with id -1 is skipped, and the valid one beside it is still returned.
  EXPECT_EQ(ids(*found), std::vector<std::string>{"5"});
  // An answer from the mirror is final: no API request follows and no key is fetched. The mirror
  // is not sent a key either.
  EXPECT_TRUE(fake_.api_log().seen().empty());
  EXPECT_EQ(fake_.key_log().count(), 0u);
  auto asked = mirror_log.last();
  EXPECT_EQ(asked.query,
            "gameId=1&index=150&pageSize=50&sortField=2&sortOrder=desc&searchFilter=deadly%20boss&flavor=retail");
  EXPECT_EQ(asked.header("x-api-key"), "<absent>");
  EXPECT_EQ(asked.header("Accept"), "application/json");

  {
    std::lock_guard lock(m);
    reply = R"({"data": []})";
  }
  ASSERT_TRUE(search({.query = "deadly boss", .sort_field = 2}));
  // An empty list from the mirror does not count as "nothing found". The search goes on to the API
  // and sends its usual three requests: slug, main and broad.
  EXPECT_EQ(searches().size(), 3u);

  // Never for other sorts or with categories.
  const auto asked_before = mirror_log.count();
  ASSERT_TRUE(search({.query = "deadly boss", .sort_field = 1}));
  ASSERT_TRUE(search({.query = "deadly boss", .category_ids = {1001}, .sort_field = 2}));
  EXPECT_EQ(mirror_log.count(), asked_before);
}

TEST_F(CurseForgeSearchTest, ASlowMirrorGivesWayToTheApi) {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  testing::LoopbackServer mirror([&](httplib::Server& s) {
    s.Get("/cf/mods/search", [&](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m);
      // The predicate covers a release that comes before the wait begins, and 30 seconds bound the
      // wait if none comes. The search has to give up well before that, as the release is only
      // sent after it returns.
      cv.wait_for(lock, 30s, [&] { return released; });
      res.set_content(R"({"data": [{"id": 5, "name": "M", "slug": "m", "summary": "", "downloadCount": 1}]})",
                      "application/json");
    });
  });
  testing::ScopedEnv env("CORVANTHE_CF_MIRROR_URL", mirror.url("/cf"));
  auto found = search({.query = "Both", .sort_field = 2});
  {
    // Done before the first ASSERT, which would otherwise leave the test with the handler still
    // waiting and the server about to be destroyed.
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"2", "1", "3"}));
}

}  // namespace
}  // namespace corvanthe::curseforge
