// The WoWInterface client against a loopback WoWInterface: the file list and its cache
// (an hour on a hand-driven clock), the local catalogue search, and the details document.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "command_fixture.hpp"
#include "common/format.hpp"
#include "loopback_server.hpp"
#include "providers/open_sources/wowinterface.hpp"
#include "records/record.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// Drives the catalogue and details functions over real HTTP against a server inside the test
// process, and the search directly on entries built in memory. Each fixture's handler reads its
// status and body fields when a request arrives, so a test sets those fields first and then calls
// the client. A recorder wraps the handler, and its request count tells a cached answer or a
// refused id apart from a download. In the catalogue tests the cache lives in the application
// state and ages only by the manual clock, so no test waits for real time.
class WowiCatalogTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state().endpoints.wowinterface_api = server_.url();
    // A client of the test's own, closed before the server stops.
    state().http = std::make_shared<HttpClient>();
  }

  // The cache, client and endpoint are read from the state on each call, so a test can change the
  // endpoint midway and the next download uses it.
  Result<WowiEntries> fetch() { return fetch_wowinterface_catalog(state().wowi_catalog, *state().http, state().endpoints, clock_); }
  std::size_t list_requests() const {
    std::size_t n = 0;
    for (const auto& seen : recorder_.seen()) n += seen.path == "/v4/game/WOW/filelist.json";
    return n;
  }

  int status_ = 200;
  // The second entry has nulls and no title, version or date; it must still count as a valid
  // entry.
  std::string body_ = R"([{"id":1,"title":"One","version":"1.0"},{"id":2,"downloads":null,"gameVersions":null}])";
  // When set, the file list is answered only once the test releases it.
  std::optional<std::shared_future<void>> hold_;
  // Declared before the server because the server's initialiser calls into it. Members are
  // destroyed in reverse order, so the server also goes before the recorder and the reply fields
  // its handler uses.
  RequestRecorder recorder_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/v4/game/WOW/filelist.json", recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
      // The bound lets the handler answer in the end even if the release never comes.
      if (hold_) hold_->wait_for(std::chrono::seconds(30));
      res.status = status_;
      res.set_content(body_, "application/json");
    }));
  }};
  ManualClock clock_;
};

TEST_F(WowiCatalogTest, FileListIsFetchedOnceAnHour) {
  // The fetches fall at minutes 0, 11, 22, 33 and 44, and the last advance leaves the clock at 55.
  for (int scan = 0; scan < 5; ++scan) {
    auto entries = fetch();
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ((*entries)->size(), 2u);
    clock_.advance(std::chrono::minutes(11));
  }
  EXPECT_EQ(list_requests(), 1u) << "55 minutes of scans share one download";
  const auto seen = recorder_.last();
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.1");
  EXPECT_EQ(seen.header("Accept"), "application/json");

  // 55 + 5 puts the clock at exactly 60 minutes after the download, so this also fixes the
  // boundary: a list one hour old is already stale.
  clock_.advance(std::chrono::minutes(5));
  body_ = R"([{"id":1,"title":"One","version":"1.1"}])";
  auto fresh = fetch();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(list_requests(), 2u);
  ASSERT_EQ((*fresh)->size(), 1u);
  EXPECT_EQ((*fresh)->front().version, "1.1") << "a new version shows after the hour";
  // The clock has not moved since the second download, so this answer must come from the renewed
  // cache.
  EXPECT_TRUE(fetch());
  EXPECT_EQ(list_requests(), 2u);
}

TEST_F(WowiCatalogTest, CallersDuringTheDownloadWaitForIt) {
  std::promise<void> release;
  // Set before any caller starts, because the handler reads it on a server thread without a lock.
  hold_ = release.get_future().share();
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  auto fetch_once = [&] {
    if (fetch()) ++answered;
  };
  callers.emplace_back(fetch_once);
  // Polls for up to 10 seconds (200 × 50 ms) until the server has seen the first request. Without
  // this the later callers could start before any download was under way.
  for (int i = 0; i < 200 && recorder_.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(recorder_.count(), 1u) << "the first download has started";
  // Whether these four arrive during the download or just after the release, they must share its
  // result, so the expected count does not depend on thread timing.
  for (int i = 0; i < 4; ++i) callers.emplace_back(fetch_once);
  release.set_value();
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), 5);
  EXPECT_EQ(list_requests(), 1u);
}

TEST_F(WowiCatalogTest, ParsesNullsAndFailsWithItsMessages) {
  auto entries = fetch();
  ASSERT_TRUE(entries) << entries.error();
  const WowiEntry& second = (*entries)->at(1);
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(second.downloads, 0u);
  EXPECT_TRUE(second.game_versions.empty());
  EXPECT_EQ(second.title, "");
  EXPECT_EQ(second.last_update, std::nullopt);

  // Ages the cached list past its hour, since otherwise it would answer every case below. The
  // cases also show that a stale list is not used as a fallback when the download fails.
  clock_.advance(std::chrono::hours(2));
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The 503 carries a valid empty array, so the status alone must decide. In the second case one
  // entry without an id rejects the whole list, although the other entry is good.
  for (const auto& c : {Case{503, "[]", "WoWInterface is temporarily unavailable."},
                        Case{200, R"([{"id":1},{"title":"no id"}])",
                             "Received an unexpected catalog response from WoWInterface."},
                        Case{200, "<html>", "Received an unexpected catalog response from WoWInterface."}}) {
    status_ = c.status;
    body_ = c.body;
    auto failed = fetch();
    ASSERT_FALSE(failed) << c.body;
    EXPECT_EQ(failed.error(), c.message);
  }

  // An empty list is answered but not kept.
  status_ = 200;
  body_ = "[]";
  const auto before = list_requests();
  ASSERT_TRUE(fetch());
  ASSERT_TRUE(fetch());
  // Both fetches happen at the same clock time, so two new requests prove that the empty list was
  // not cached.
  EXPECT_EQ(list_requests(), before + 2);

  // Nothing is expected to listen on port 1, so the connection fails. The fetch gets that far
  // because the empty list before it was not kept.
  state().endpoints.wowinterface_api = "http://127.0.0.1:1";
  auto unreachable = fetch();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Could not reach WoWInterface right now.");
}

// ---- the catalogue search ----

WowiEntry entry(std::uint64_t id, std::string title, std::uint64_t downloads = 0,
                std::vector<std::string> versions = {"11.0.2"}, std::optional<std::int64_t> updated = std::nullopt,
                std::string author = "someone", std::uint32_t category = 0) {
  WowiEntry e;
  e.id = id;
  e.title = std::move(title);
  e.author = std::move(author);
  // The version text already starts with "v", which is why the summary expected further down reads
  // "vv2": the mapping puts its own "v" in front.
  e.version = "v" + std::to_string(id);
  e.downloads = downloads;
  e.game_versions = std::move(versions);
  e.last_update = updated;
  e.category_id = category;
  return e;
}

std::vector<std::string> ids_of(const std::vector<AddonSearchResult>& results) {
  std::vector<std::string> ids;
  for (const auto& r : results) ids.push_back(r.external_id);
  return ids;
}

// The argument order differs from the real function, which takes the categories before sort and
// page. The order of the returned ids is kept, so comparisons check ranking as well as membership.
std::vector<std::string> search(const std::vector<WowiEntry>& entries, std::string query, Flavor flavor = Flavor::Retail,
                                std::uint32_t sort = 2, std::uint32_t page = 0, std::vector<std::uint32_t> cats = {}) {
  return ids_of(search_wowinterface_catalog(entries, query, flavor, cats, sort, page, {}).results);
}

TEST(WowiCatalogSearch, ScoresDecideThenDownloadsOrLastUpdate) {
  const std::vector<WowiEntry> entries = {
      entry(1, "Deadly Boss Mods (DBM)", 500),
      entry(2, "Big Wigs", 10),
      entry(3, "Boss Helper", 20, {"11.0.2"}, std::nullopt, "timers inc"),
      entry(4, "Boss Timers Plus", 5),
      entry(5, "DBM Extras", 1),
      entry(6, "Classic Only", 1000, {"1.15.4"}),
      entry(7, "No Versions", 1000, {}),
  };
  // Lower scores come first and downloads only break ties: entry 5 with 1 download beats entry 1
  // with 500.
  EXPECT_EQ(search(entries, "dbm"), (std::vector<std::string>{"5", "1"}));         // prefix 1, contained 2
  EXPECT_EQ(search(entries, "  BigWigs "), (std::vector<std::string>{"2"}));       // normalised title equal: 0
  // Entry 3 has "boss" in its title and "timers" only in its author, so terms may match in
  // different fields. Entry 1 has "boss" but not "timers" and is left out.
  EXPECT_EQ(search(entries, "boss timers"), (std::vector<std::string>{"4", "3"}));  // prefix, then author term: 3
  EXPECT_EQ(search(entries, "nothing like it"), std::vector<std::string>{});
  // An empty query keeps what fits the flavour, by downloads.
  EXPECT_EQ(search(entries, ""), (std::vector<std::string>{"1", "3", "2", "4", "5"}));
  EXPECT_EQ(search(entries, "", Flavor::ClassicEra), (std::vector<std::string>{"6"}));
  EXPECT_EQ(search(entries, "", Flavor::Unknown).size(), 7u) << "any entry for an unknown flavour";

  const std::vector<WowiEntry> dated = {entry(1, "A", 9), entry(2, "B", 1, {"11.0.2"}, 100),
                                        entry(3, "C", 5, {"11.0.2"}, 300), entry(4, "D", 7)};
  // Sort 3 puts the newest date first (300, then 100) and the undated entries after them.
  EXPECT_EQ(search(dated, "", Flavor::Retail, 3), (std::vector<std::string>{"3", "2", "1", "4"}));
  EXPECT_EQ(search(dated, "", Flavor::Retail, 6), (std::vector<std::string>{"1", "4", "3", "2"}));
}

TEST(WowiCatalogSearch, PagesCategoriesAndTheResultRecord) {
  std::vector<WowiEntry> many;
  // Downloads fall from 99 to 70 as the id rises, so with equal scores the expected order is
  // simply the id order.
  for (std::uint64_t i = 1; i <= 30; ++i) many.push_back(entry(i, format("Addon {}", i), 100 - i));
  EXPECT_EQ(search(many, "addon", Flavor::Retail, 2, 0).size(), 24u);
  // A page says whether entries that fit are left after it.
  EXPECT_TRUE(search_wowinterface_catalog(many, "addon", Flavor::Retail, {}, 2, 0, {}).more);
  EXPECT_FALSE(search_wowinterface_catalog(many, "addon", Flavor::Retail, {}, 2, 1, {}).more);
  // Leaves exactly 24 entries, one full page, where a check that only asked whether the page was
  // full would wrongly report more.
  many.resize(24);
  EXPECT_FALSE(search_wowinterface_catalog(many, "addon", Flavor::Retail, {}, 2, 0, {}).more) << "exactly one page";
  for (std::uint64_t i = 25; i <= 30; ++i) many.push_back(entry(i, format("Addon {}", i), 100 - i));
  EXPECT_EQ(search(many, "addon", Flavor::Retail, 2, 1),
            (std::vector<std::string>{"25", "26", "27", "28", "29", "30"}));
  EXPECT_TRUE(search(many, "addon", Flavor::Retail, 2, 2).empty());
  // The first index would be 4294967295 × 24, far more than 32 bits hold; the page must still come
  // back empty.
  EXPECT_TRUE(search(many, "addon", Flavor::Retail, 2, 4294967295u).empty());

  const std::vector<WowiEntry> categorised = {entry(1, "One", 0, {"11.0.2"}, std::nullopt, "x", 23),
                                              entry(2, "Two", 0, {"11.0.2"}, std::nullopt, "x", 27)};
  // An entry needs to match just one of the wanted categories; 40 matches nothing here and does no
  // harm.
  EXPECT_EQ(search(categorised, "", Flavor::Retail, 2, 0, {27, 40}), (std::vector<std::string>{"2"}));

  // The last argument holds the installed ids, which is what sets the installed flag checked at
  // the end of this test.
  auto one = search_wowinterface_catalog(categorised, "one", Flavor::Retail, {}, 2, 0, {"1"}).results;
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].categories.empty()) << "23 has no name";
  auto two = categorised[1];
  // Five versions go in and the expected record lists the first four, so "11.1.0" is dropped.
  two.game_versions = {"11.0.2", "11.0.5", "1.15.4", "4.4.0", "11.1.0"};
  two.last_update = 1714521600000;
  two.file_info_uri = "https://wowi.example/downloads/info2";
  auto mapped = search_wowinterface_catalog({two}, "", Flavor::Retail, {}, 2, 0, {}).results;
  ASSERT_EQ(mapped.size(), 1u);
  // Comparing the whole text pins field names, their order and the nulls, so adding or moving a
  // field of the record breaks this test.
  EXPECT_EQ(json::to_value(mapped[0]).dump(),
            R"({"provider":"wow_interface","externalId":"2","name":"Two","author":"x",)"
            R"("summary":"WoWInterface addon — vv2","downloadCount":0,"thumbnailUrl":null,)"
            R"("websiteUrl":"https://wowi.example/downloads/info2","manualDownloadUrl":null,"sourceUrl":null,)"
            R"("latestVersion":"v2","latestFileId":"v2","allowModDistribution":true,"installed":false,)"
            R"("categories":["UI"],"gameVersions":["11.0.2","11.0.5","1.15.4","4.4.0"],)"
            R"("lastUpdated":"ms:1714521600000","screenshots":[]})");
  EXPECT_TRUE(one[0].installed);
}

// ---- the details document ----

class WowiDetailsTest : public ::testing::Test {
 protected:
  // The third value is the website's base address, from which the details record builds its page
  // link when the reply gives none.
  WowInterfaceService service() { return {http_, server_.url(), "https://wowi.example"}; }

  int status_ = 200;
  std::string body_;
  RequestRecorder recorder_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get(R"(/v4/game/WOW/filedetails/(.*)\.json)",
          recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
            res.status = status_;
            res.set_content(body_, "application/json");
          }));
  }};
  // Declared after the server so that it is destroyed first, closing its connections before the
  // server stops.
  HttpClient http_;
};

TEST_F(WowiDetailsTest, DetailsUseTheLastElementAndBecomeTheDetailRecord) {
  body_ = R"([{"id":1,"downloadUri":"https://dl/1"},
              {"id":4242,"title":"Thing","author":"me","version":"2.0","downloadUri":"https://dl/2",
               "description":"[b]Bold[/b]\r\n[url=javascript:x]click[/url]","lastUpdate":1700000000000,
               "images":[{"thumbUrl":"","imageUrl":"https://img/full.png","description":"Full"},
                         {"thumbUrl":"https://img/t.png","imageUrl":null},
                         {"thumbUrl":"https://img/t2.png","imageUrl":"https://img/2.png","description":null}]}])";
  auto detail = fetch_wowinterface_file_details(service(), "4242");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->download_uri, "https://dl/2");
  EXPECT_EQ(recorder_.last().path, "/v4/game/WOW/filedetails/4242.json");
  EXPECT_EQ(recorder_.last().header("User-Agent"), "Corvanthe/0.1");
  EXPECT_EQ(recorder_.last().header("Accept"), "application/json");

  auto details = wowinterface_addon_details(service(), "4242");
  ASSERT_TRUE(details) << details.error();
  // The first image has an empty thumbnail and falls back to its full address, the second has no
  // full image and is dropped, and the third's null description becomes an empty title. The
  // javascript link keeps only its text, "click".
  EXPECT_EQ(json::to_value(*details).dump(),
            R"({"provider":"wow_interface","externalId":"4242","name":"Thing","author":"me",)"
            R"("summary":"WoWInterface addon — v2.0","description":"<strong>Bold</strong><br />click",)"
            R"("downloadCount":0,"thumbnailUrl":null,"websiteUrl":"https://wowi.example/downloads/info4242.html",)"
            R"("manualDownloadUrl":null,"sourceUrl":null,"lastUpdated":"ms:1700000000000","categories":[],)"
            R"("gameVersions":[],"screenshots":[{"title":"Full","thumbnailUrl":"https://img/full.png",)"
            R"("url":"https://img/full.png"},{"title":"","thumbnailUrl":"https://img/t2.png","url":"https://img/2.png"}],)"
            R"("allowModDistribution":true,"latestVersion":"2.0","latestFileId":"2.0",)"
            R"("files":[{"fileId":"2.0","displayName":"v2.0","gameVersion":"","releaseType":"release"}]})");
  // The changelog is expected to equal the converted description.
  auto notes = wowinterface_addon_changelog(service(), "4242");
  ASSERT_TRUE(notes);
  EXPECT_EQ(*notes, "<strong>Bold</strong><br />click");
}

TEST_F(WowiDetailsTest, FailuresAndHostileIds) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // An empty array means the addon does not exist, while a 404 counts as a failed load. A null
  // download address, or an object in place of the array, makes the reply invalid.
  for (const auto& c : {Case{200, "[]", "Addon was not found on WoWInterface."},
                        Case{404, "", "Could not load addon details from WoWInterface."},
                        Case{200, R"([{"id":1,"downloadUri":null}])", "Received invalid addon details from WoWInterface."},
                        Case{200, R"({"id":1})", "Received invalid addon details from WoWInterface."}}) {
    status_ = c.status;
    body_ = c.body;
    auto details = wowinterface_addon_details(service(), "12");
    ASSERT_FALSE(details) << c.body;
    EXPECT_EQ(details.error(), c.message);
  }

  const auto before = recorder_.count();
  // Several of these would pass a lenient number parser or change the request path; only plain
  // digits may reach the address.
  for (const char* hostile : {"", "../filelist", "12/../../x", "12?x=1", " 12", "-1", "1e3"}) {
    auto details = wowinterface_addon_details(service(), hostile);
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error(), "Addon was not found on WoWInterface.") << hostile;
  }
  EXPECT_EQ(recorder_.count(), before) << "a hostile id sends no request";

  HttpClient http;
  auto unreachable = fetch_wowinterface_file_details({http, "http://127.0.0.1:1", ""}, "12");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Could not reach WoWInterface to load addon details.");
}

}  // namespace
}  // namespace corvanthe
