// Community market data against a fake web service on loopback: candle batches, the realm
// list and realm markets, the 180-second memo, top-ups and the cache file.
#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "market/market_catalog.hpp"
#include "market/remote.hpp"
#include "market/snapshot.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

using namespace corvanthe;
using namespace corvanthe::market;
namespace fs = std::filesystem;

namespace {

// Builds one row of the realm list. The ruleset is "default" in every row, and a row made without
// a time says 1000, which later expectations on last_updated compare with the time in the realm's
// own reply.
Json summary(std::string realm, std::string region, std::int64_t count, std::int64_t updated = 1000) {
  return Json{{"region", region}, {"ruleset", "default"}, {"realm", realm}, {"itemCount", count}, {"lastUpdated", updated}};
}

// Walks the text from comma to comma, so empty text gives an empty list. Order and duplicates are
// kept, which lets the tests check exactly what was asked. A piece that does not start with a
// number makes std::stoul throw.
std::vector<std::uint32_t> split_ids(const std::string& text) {
  std::vector<std::uint32_t> ids;
  std::size_t start = 0;
  while (start < text.size()) {
    auto comma = text.find(',', start);
    // The end of the text counts as a last comma. For "5,5" the first turn cuts at 1 and moves
    // start to 2; the second finds no comma, cuts at 3 and moves start to 4, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    ids.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(start, comma - start))));
    start = comma + 1;
  }
  return ids;
}

// The fake community service: a realm list, a market reply per realm and candles for any id.
struct FakeCommunity {
  // Taken by each handler before it reads the scripted answers, since the handlers run on the
  // server's side while the test body runs on its own thread.
  std::mutex lock;
  int realms_status = 200;
  Json realm_list = Json::array();
  std::optional<std::string> realms_body;  // sent as it stands in place of the list
  std::map<std::string, Json> market_by_realm;  // realm as listed -> reply; missing = 404
  std::set<int> failing_chunks;                 // candle request numbers (from 0) that answer 503
  std::optional<int> prices_status;             // every market and candle read answers it
  corvanthe::testing::RequestRecorder realms_seen, market_seen, candles_seen;
  // Declared after the recorders and the scripted answers because its handlers use them: members
  // are built in order of declaration and destroyed in reverse, so the server starts last and goes
  // first.
  corvanthe::testing::LoopbackServer server{[this](httplib::Server& s) {
    s.Get("/api/v1/realms", realms_seen.handler([this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard guard(lock);
      res.status = realms_status;
      res.set_content(realms_body ? *realms_body : realm_list.dump(), "application/json");
    }));
    s.Get("/api/v1/market", market_seen.handler([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(lock);
      if (prices_status) {
        res.status = *prices_status;
        return;
      }
      // The lookup is exact, case included. A reply stored under "Kelmoor Alliance" is found only
      // if the client asks with the name as the list spelled it, not with the trimmed display
      // name.
      auto found = market_by_realm.find(req.get_param_value("realm"));
      if (found == market_by_realm.end()) {
        res.status = 404;
        return;
      }
      res.set_content(found->second.dump(), "application/json");
    }));
    s.Get("/api/v1/candles", candles_seen.handler([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(lock);
      if (prices_status) {
        res.status = *prices_status;
        res.set_content(R"({"error":"Database unavailable"})", "application/json");
        return;
      }
      // The recorder has counted the request by the time this runs, so count minus one is its
      // number from 0. The fourth candle request sees a count of 4 and is number 3.
      if (failing_chunks.contains(static_cast<int>(candles_seen.count()) - 1)) {
        res.status = 503;
        return;
      }
      // Each id gets a single day whose prices follow from the id, so a test can tell which item
      // it holds. Id 1 closes at 10 with a quantity of 3. Repeated ids are answered repeatedly.
      Json items = Json::array();
      for (std::uint32_t id : split_ids(req.get_param_value("itemIds"))) {
        items.push_back(Json{{"itemId", id},
                             {"candles", Json::array({Json{{"day", "2026-12-30"},
                                                           {"open", id * 10},
                                                           {"high", id * 12},
                                                           {"low", id * 9},
                                                           {"close", id * 10},
                                                           {"qty", 3},
                                                           {"samples", 2}}})}});
      }
      res.set_content(Json{{"items", items}}.dump(), "application/json");
    }));
  }};
  std::string base() { return server.url(""); }
};

// A full market reply priced at id times 100, against id times 10 in the candles, so a price shows
// which source it came from: item 3 costs 300 here and would close at 30 there.
Json market_reply(std::vector<std::uint32_t> ids, std::int64_t updated = 2000) {
  Json items = Json::array();
  for (auto id : ids) items.push_back(Json{{"id", id}, {"c", id * 100}, {"q", 4}});
  return Json{{"lastUpdated", updated}, {"items", items}};
}

// Joins the fake service, a clock moved by hand and a Classic Era client to the command fixture's
// state. The memo lives in that state, so successive fetches in one test share it, and time passes
// only when the test advances the clock.
class MarketRemoteTest : public corvanthe::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    client_.id = (root() / "game" / "Interface" / "AddOns").string();
    client_.path = (root() / "game").string();
    // The flavor decides both the "classic_era" in the queries and the name of the cache file that
    // the tests look for.
    client_.flavor = Flavor::ClassicEra;
  }
  // Calls the code under test with the fixture's memo, clock and data folder. The region is padded
  // on purpose, yet eu realms must still sort first. The optional realm keeps its own string, so
  // the view made from it stays valid during the call.
  std::optional<RemoteFlavorCache> fetch(std::optional<std::string> realm = std::nullopt,
                                         std::vector<std::uint32_t> extra = {},
                                         std::optional<std::string> base = std::nullopt,
                                         std::optional<std::string>* read_failure = nullptr) {
    // A missing base means the fake service, while an empty string is passed on as it is. That
    // difference lets a test ask with no address configured.
    const std::string url = base ? *base : fake_.base();
    return fetch_remote_market(state().remote_market, clock_, *state().http, client_, data_dir(state().store), url,
                               " eu ", realm ? std::optional<std::string_view>(*realm) : std::nullopt, extra,
                               read_failure);
  }
  FakeCommunity fake_;
  ManualClock clock_;
  WowClient client_;
};

}  // namespace

TEST(MarketRealmName, FactionSuffixIsRemoved) {
  // The faction goes only when a dash or a space sets it apart from a name, in either case of
  // letters. "Horde" alone has no name before it, and "Stormhorde" has no separator, so both stay
  // whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Kelmoor-Alliance", "Kelmoor"}, {" Kelmoor Horde ", "Kelmoor"}, {"Kelmoor-neutral", "Kelmoor"},
      {"Argent Dawn", "Argent Dawn"},  {"Horde", "Horde"},             {"Stormhorde", "Stormhorde"}};
  for (const auto& [key, name] : cases) EXPECT_EQ(realm_name_of_key(key), name) << key;
}

TEST_F(MarketRemoteTest, CandlesAreAskedForInChunksAndFailedChunksCostOnlyThemselves) {
  std::vector<std::uint32_t> ids;
  // One id more than the 180 that fit in a request, so the second request must carry 181 alone.
  for (std::uint32_t id = 1; id <= 181; ++id) ids.push_back(id);
  auto items = fetch_market_candles(*state().http, fake_.base(), "classic_era", "eu", "default", "Mok'Nathal Keep", ids);
  ASSERT_EQ(fake_.candles_seen.count(), 2u);
  EXPECT_EQ(items.size(), 181u);
  const auto first = fake_.candles_seen.seen().at(0);
  EXPECT_EQ(split_ids(first.params.find("itemIds")->second).size(), 180u);
  EXPECT_EQ(fake_.candles_seen.seen().at(1).params.find("itemIds")->second, "181");
  // Cutting at the item ids leaves the fixed part of the query, which works only while itemIds
  // comes last. The realm shows the form encoding: the apostrophe becomes %27 and the space a plus
  // sign.
  EXPECT_EQ(first.query.substr(0, first.query.find("&itemIds=")),
            "flavor=classic_era&region=eu&ruleset=default&realm=Mok%27Nathal+Keep&days=30");
  EXPECT_EQ(first.header("User-Agent"), "Corvanthe/1.0");
  EXPECT_EQ(first.header("Authorization"), "<absent>");
  EXPECT_EQ(items.front().c, 10u);
  EXPECT_EQ(items.front().q, 3u);

  // The first 181 entries stay and the loop fills indexes 181 to 539 with 182 to 540. That makes
  // three full chunks: 1 to 180, 181 to 360 and 361 to 540.
  ids.resize(540);
  for (std::uint32_t i = 181; i < 540; ++i) ids[i] = i + 1;
  // Two requests were already counted as 0 and 1, so the next three are 2, 3 and 4. Number 3 asks
  // for 181 to 360, which is why 360 items remain and 361 follows directly on 180.
  fake_.failing_chunks = {3};  // the middle of the next three requests
  items = fetch_market_candles(*state().http, fake_.base(), "classic_era", "eu", "default", "X", ids);
  EXPECT_EQ(fake_.candles_seen.count(), 5u);
  ASSERT_EQ(items.size(), 360u);
  EXPECT_EQ(items[179].id, 180u);
  EXPECT_EQ(items[180].id, 361u);
  // An empty id list must return before any request is made, so the count stays at 5.
  EXPECT_TRUE(fetch_market_candles(*state().http, fake_.base(), "a", "b", "c", "d", {}).empty());
  EXPECT_EQ(fake_.candles_seen.count(), 5u);
}

TEST_F(MarketRemoteTest, BlankBaseUrlsAskNothing) {
  // A lone slash counts as blank too, because trailing slashes are dropped along with the
  // surrounding spaces. Each form must give no cache without reaching the network.
  for (std::string base : {"", "   ", "/"}) EXPECT_FALSE(fetch(std::nullopt, {}, base)) << base;
  EXPECT_EQ(fake_.realms_seen.count(), 0u);
  fake_.realm_list = Json::array({summary("Alpha", "eu", 5)});
  fake_.market_by_realm["Alpha"] = market_reply({7});
  // The same trimming turns a padded address with two trailing slashes into the plain base. The
  // cache must carry that cleaned form.
  auto cache = fetch(std::nullopt, {}, " " + fake_.base() + "// ");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->server_url, fake_.base());
  EXPECT_EQ(fake_.realms_seen.last().query, "flavor=classic_era");
}

TEST_F(MarketRemoteTest, RealmsAreSortedNamedAndFetchedTwelveAtMost) {
  Json list = Json::array();
  // Odd numbers are eu and even ones us, with counts rising from 100 to 113. Realm13 therefore
  // leads the eu group and Realm12 the us group.
  for (int i = 0; i < 14; ++i) list.push_back(summary("Realm" + std::to_string(i), i % 2 ? "eu" : "us", 100 + i));
  list.push_back(summary("kelmoor-Horde", "us", 1));
  list.push_back(summary("Kelmoor Alliance", "us", 2));
  fake_.realm_list = list;
  // The listed key "kelmoor-Horde" is left without a reply, so its market read answers 404 and its
  // prices have to come from candles.
  for (int i = 0; i < 14; ++i) fake_.market_by_realm["Realm" + std::to_string(i)] = market_reply({1, 2});
  fake_.market_by_realm["Kelmoor Alliance"] = market_reply({3}, 500);

  // The wanted realm differs in case from the listed key and still brings both Kelmoor keys to the
  // front, although they are us realms with the smallest counts.
  auto cache = fetch(std::string("KELMOOR-Horde"));
  ASSERT_TRUE(cache);
  // Sixteen keys are listed and twelve are asked for. The two Kelmoor keys take two of those
  // places but share one name, which leaves fifteen names in the list.
  EXPECT_EQ(fake_.market_seen.count(), 12u);
  // Kelmoor first (its two keys, by item count), then eu by count, then us by count.
  const std::vector<std::string> names = {"Kelmoor", "Realm13", "Realm11", "Realm9", "Realm7", "Realm5", "Realm3",
                                          "Realm1",  "Realm12", "Realm10", "Realm8", "Realm6", "Realm4", "Realm2",
                                          "Realm0"};
  EXPECT_EQ(cache->all_realm_names, names);
  ASSERT_EQ(cache->realms.size(), 12u);
  EXPECT_EQ(cache->realms[1].realm, "kelmoor");  // "kelmoor-Horde", filled from candles
  EXPECT_FALSE(cache->realms[1].is_full_dump);
  EXPECT_EQ(fake_.market_seen.seen().at(0).params.find("realm")->second, "Kelmoor Alliance");
  const auto& kelmoor = cache->realms.front();
  EXPECT_EQ(kelmoor.realm, "Kelmoor");
  EXPECT_TRUE(kelmoor.is_full_dump);
  // Listing and reply disagree here: the listing says 2 items at time 1000, the reply holds one
  // item at time 500. The entry shows the listing's count and the later of the two times.
  EXPECT_EQ(kelmoor.item_count, 2u);
  EXPECT_EQ(kelmoor.last_updated, 1000u);
  ASSERT_EQ(kelmoor.items.size(), 1u);
  EXPECT_EQ(kelmoor.items[0].c, 300u);
}

TEST_F(MarketRemoteTest, EmptyMarketFallsBackToCandlesOfTheCatalogueAndExtras) {
  // The negative time in the listing must come out as 0. The reply below carries 2000, but it has
  // no items, and its time is not taken over either.
  fake_.realm_list = Json::array({summary("Alpha", "eu", 0, -5)});
  fake_.market_by_realm["Alpha"] = market_reply({});
  // An id the catalogue already holds, passed again as an extra to show that it is not asked for
  // twice.
  const std::uint32_t listed = corvanthe::market_catalog::items()[3].item_id;
  // Of the four extras only 99999 adds anything: 0 is dropped, the second 99999 is a repeat and
  // the last is in the catalogue. With the 120 catalogue ids that makes 121, still within one
  // request of 180.
  auto cache = fetch(std::nullopt, {0, 99999, 99999, listed});
  ASSERT_TRUE(cache);
  ASSERT_EQ(fake_.candles_seen.count(), 1u);
  const auto ids = split_ids(fake_.candles_seen.last().params.find("itemIds")->second);
  ASSERT_EQ(ids.size(), 121u);  // 120 catalogue ids, 99999 once, the catalogue id not again
  EXPECT_EQ(ids.back(), 99999u);
  ASSERT_EQ(cache->realms.size(), 1u);
  const auto& entry = cache->realms[0];
  EXPECT_FALSE(entry.is_full_dump);
  // The entry remembers what was asked, not only what came back, so a later fetch can tell which
  // ids still need a top-up.
  EXPECT_EQ(entry.queried_ids, ids);
  EXPECT_EQ(entry.item_count, 121u);
  EXPECT_EQ(entry.last_updated, 0u);
}

TEST_F(MarketRemoteTest, MemoServesFor180SecondsAndTopsUpCandleRealms) {
  fake_.realm_list = Json::array({summary("Alpha", "eu", 3), summary("Beta", "eu", 2)});
  // Beta gets no market reply, so Alpha becomes a full dump and Beta a candle realm. Only the
  // second kind can be topped up with extra ids.
  fake_.market_by_realm["Alpha"] = market_reply({7});
  ASSERT_TRUE(fetch());
  ASSERT_EQ(fake_.realms_seen.count(), 1u);
  const auto candle_calls = fake_.candles_seen.count();  // Beta filled from candles

  // One second before the memo runs out, so the realm list must not be read again.
  clock_.advance(std::chrono::seconds(179));
  auto served = fetch(std::nullopt, {0, 5, 5});
  ASSERT_TRUE(served);
  EXPECT_EQ(fake_.realms_seen.count(), 1u);
  ASSERT_EQ(fake_.candles_seen.count(), candle_calls + 1);  // Beta only: Alpha is a full dump
  // The 0 is dropped and the query carries 5 twice. The fake then answers with two items for it,
  // and the merge has to leave one queried id and one item, as the next checks show.
  EXPECT_EQ(fake_.candles_seen.last().params.find("itemIds")->second, "5,5");
  EXPECT_EQ(fake_.candles_seen.last().params.find("realm")->second, "Beta");
  const auto& beta = served->realms.at(1);
  EXPECT_EQ(std::count(beta.queried_ids.begin(), beta.queried_ids.end(), 5u), 1);
  EXPECT_EQ(std::count_if(beta.items.begin(), beta.items.end(), [](auto& i) { return i.id == 5; }), 1);
  // The top-up was kept: asking again sends nothing more.
  EXPECT_EQ(fetch(std::nullopt, {5})->realms.at(1), beta);
  EXPECT_EQ(fake_.candles_seen.count(), candle_calls + 1);
  // A realm the service never listed does not bypass the memo.
  EXPECT_TRUE(fetch(std::string("Nowhere")));
  EXPECT_EQ(fake_.realms_seen.count(), 1u);

  // The time is now 179 plus 1 seconds after the first read. The window is closed at exactly 180,
  // counted from the read of the realm list and not from the top-up.
  clock_.advance(std::chrono::seconds(1));  // 180 s: the top-up did not extend the window
  ASSERT_TRUE(fetch());
  EXPECT_EQ(fake_.realms_seen.count(), 2u);
}

// The memo answers for the service it read: another address within the 180 seconds is asked,
// and going back to the first is served from its own entry.
TEST_F(MarketRemoteTest, MemoIsTheServiceAddresssOwn) {
  // A second server on its own port, listing a different realm, so the realm name in an answer
  // tells which service it came from.
  FakeCommunity other;
  fake_.realm_list = Json::array({summary("Alpha", "eu", 3)});
  fake_.market_by_realm["Alpha"] = market_reply({7});
  other.realm_list = Json::array({summary("Omega", "eu", 3)});
  other.market_by_realm["Omega"] = market_reply({8});
  ASSERT_EQ(fetch()->realms.at(0).realm, "Alpha");
  clock_.advance(std::chrono::seconds(10));
  auto moved = fetch(std::nullopt, {}, other.base());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->server_url, other.base());
  EXPECT_EQ(moved->realms.at(0).realm, "Omega");
  EXPECT_EQ(other.realms_seen.count(), 1u);
  // Still inside the first service's window, and its list has been read once in all. A single memo
  // slot per flavor would have been overwritten by the move and would read again.
  EXPECT_EQ(fetch()->realms.at(0).realm, "Alpha");
  EXPECT_EQ(fake_.realms_seen.count(), 1u);
}

TEST_F(MarketRemoteTest, ListedButUnfetchedRealmBypassesTheMemo) {
  Json list = Json::array();
  // Counts fall from 100 for R0 to 88 for R12, so R12 sorts last and is the one realm left out of
  // the twelve.
  for (int i = 0; i < 13; ++i) {
    list.push_back(summary("R" + std::to_string(i), "eu", 100 - i));
    fake_.market_by_realm["R" + std::to_string(i)] = market_reply({1});
  }
  fake_.realm_list = list;
  auto first = fetch();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->realms.size(), 12u);
  EXPECT_EQ(first->all_realm_names.size(), 13u);
  // The clock has not moved, so the second read of the list comes only from asking for a realm
  // that is known by name but has no prices. The match ignores case.
  auto again = fetch(std::string("r12"));
  EXPECT_EQ(fake_.realms_seen.count(), 2u);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->realms.front().realm, "R12");
  EXPECT_EQ(fetch(std::string("R12")), again);  // now fetched: the memo serves
  EXPECT_EQ(fake_.realms_seen.count(), 2u);
}

TEST_F(MarketRemoteTest, FailedRealmListAnswersTheCacheFileAsItIs) {
  const fs::path file = data_dir(state().store) / "remote-market-classic_era.json";
  fake_.realms_status = 500;
  // With a failed list and no cache file there is nothing to fall back on, so the result is empty.
  EXPECT_FALSE(fetch());  // no file yet
  fs::create_directories(file.parent_path());
  RemoteFlavorCache old;
  // The address differs from the one being asked, and the file is still returned unchanged: the
  // fallback does not compare addresses.
  old.server_url = "https://old.example";
  old.flavor = "classic_era";
  old.all_realm_names = {"Old"};
  old.realms.push_back(RemoteRealmEntry{"us", "default", "Old", 1, 2, true, {}, {}});
  // The stream is a temporary, so it is closed and its text written out at the end of this
  // statement, before the fetch reads the file.
  std::ofstream(file) << json::to_compact(old);
  EXPECT_EQ(fetch(), old);

  // The clock stands still here too. Fresh data can arrive only because the answer from the cache
  // file was not put in the memo.
  fake_.realms_status = 200;
  fake_.realm_list = Json::array({summary("Alpha", "eu", 3)});
  fake_.market_by_realm["Alpha"] = market_reply({7});
  auto fresh = fetch();
  ASSERT_TRUE(fresh);
  // A successful read replaces the file. Reading it back must give an equal record, so no field
  // may be lost on the way through JSON.
  auto stored = json::from_text<RemoteFlavorCache>(*files::read_file(file));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *fresh);
}

// Realms listed but no realm's prices read (the market reply and every candle chunk failing)
// is a failed read, told, with the prices last read kept, and asked again next time.
TEST_F(MarketRemoteTest, EveryPriceReadFailingIsToldAndKeepsThePricesLastRead) {
  fake_.realm_list = Json::array({summary("Alpha", "eu", 3), summary("Beta", "eu", 2)});
  // Beta has no market reply and is filled from candles. That alone is no failure, so the reason
  // stays empty after the first read.
  fake_.market_by_realm["Alpha"] = market_reply({7});
  std::optional<std::string> why;
  auto first = fetch(std::nullopt, {}, std::nullopt, &why);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->realms.size(), 2u);
  EXPECT_FALSE(why);

  // Past the 180 seconds, so the next fetch has to go to the service instead of the memo.
  clock_.advance(std::chrono::seconds(200));
  // The clock does not move between the two turns. The second one can report 504 only if the
  // failure with 500 was not remembered.
  for (int status : {500, 504}) {
    fake_.prices_status = status;
    why.reset();
    auto kept = fetch(std::nullopt, {}, std::nullopt, &why);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(why) << status;
    EXPECT_EQ(*why, "Corvanthe Market answered with an error (HTTP " + std::to_string(status) + ").");
    EXPECT_EQ(kept->realms.size(), 2u) << "the prices last read are kept";
  }
  // The service answers again: the prices come back, and no failure is told.
  const auto market_reads = fake_.market_seen.count();
  fake_.prices_status.reset();
  why.reset();
  auto back = fetch(std::nullopt, {}, std::nullopt, &why);
  ASSERT_TRUE(back);
  // The message after the macro is evaluated only when the check fails, and then the optional
  // holds a value, so reading it here is allowed.
  EXPECT_FALSE(why) << *why;
  EXPECT_EQ(back->realms.size(), 2u);
  EXPECT_GT(fake_.market_seen.count(), market_reads) << "a failed read is not remembered";
}

TEST_F(MarketRemoteTest, UnreadableRealmListKeepsThePricesLastReadAndIsAskedAgain) {
  fake_.realm_list = Json::array({summary("Alpha", "eu", 3)});
  fake_.market_by_realm["Alpha"] = market_reply({7});
  ASSERT_TRUE(fetch());
  const fs::path file = data_dir(state().store) / "remote-market-classic_era.json";
  const auto before = *files::read_file(file);
  clock_.advance(std::chrono::seconds(200));
  // Valid JSON with status 200, but an object where an array is expected. Taking it for an empty
  // list would wipe the known realms.
  fake_.realm_list = Json{{"not", "a list"}};
  // No list is not an empty one: the prices last read stand in, and nothing is remembered.
  auto kept = fetch();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->realms.size(), 1u);
  EXPECT_EQ(kept->realms[0].realm, "Alpha");
  // The cache file must be byte for byte what it was, so a failed read does not rewrite it even
  // with the same prices.
  EXPECT_EQ(*files::read_file(file), before);
  EXPECT_EQ(fetch()->realms.size(), 1u);
  // One read for the first fetch and one for each of the two after the bad list. The last two
  // happen at the same clock time, which shows that the kept prices did not start a new memo
  // window.
  EXPECT_EQ(fake_.realms_seen.count(), 3u);
}

namespace {

// Adds the local side to the community fixture: scan files and realm folders below the same game
// folder that client_ points to. A snapshot can then be loaded from either source or from both.
class MarketSnapshotTest : public MarketRemoteTest {
 protected:
  // The body is the inside of the Lua table, one row per realm. Opening the file truncates it, so
  // a call replaces the earlier scan instead of adding to it.
  void write_scan(const std::string& body) {
    const fs::path path = root() / "game" / "WTF" / "Account" / "ACC" / "SavedVariables" / "Auctionator.lua";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "AUCTIONATOR_PRICE_DATABASE = {\n" << body << "}\n";
  }
  // Makes a character folder below the realm. That is enough for the realm to be offered in the
  // list, even without a scan.
  void realm_folder(const std::string& name) {
    fs::create_directories(root() / "game" / "WTF" / "Account" / "ACC" / name / "Hero");
  }
  // Scans and memo come from the shared state, so consecutive loads in a test reuse what earlier
  // ones read. An empty base leaves the community side out.
  LoadedMarketSnapshot load(std::optional<std::string> realm, std::optional<std::string> base = std::nullopt) {
    const std::string url = base ? *base : fake_.base();
    return load_market_snapshot({state().market.scans, state().remote_market, clock_, *state().http}, client_,
                                data_dir(state().store), url, "eu",
                                realm ? std::optional<std::string_view>(*realm) : std::nullopt, {});
  }
};

}  // namespace

TEST_F(MarketSnapshotTest, NothingAnywhereGivesAnEmptySnapshot) {
  const auto snap = load(std::nullopt, "");
  EXPECT_TRUE(snap.realms.empty());
  EXPECT_EQ(snap.active_realm, "");
  EXPECT_EQ(snap.source, "");
  EXPECT_TRUE(snap.items.empty());
  EXPECT_FALSE(snap.has_local_scan);
  EXPECT_FALSE(snap.last_scanned_at);
}

// The snapshot still answers when the community read fails, and says why beside the data:
// the status of an answer outside 2xx, the transport's words when nothing listens.
TEST_F(MarketSnapshotTest, CommunityReadFailureTravelsBesideTheData) {
  write_scan(" [\"Alpha\"] = { [\"12360\"] = { m = 100 } },\n");
  fake_.realm_list = Json::array({summary("Alpha", "eu", 5)});
  fake_.market_by_realm["Alpha"] = market_reply({2, 3}, 20);
  const auto fine = load(std::string("Alpha"));
  // The scan supplies item 12360 and the service items 2 and 3 for the same realm, and that mix
  // makes the source "hybrid".
  EXPECT_EQ(fine.source, "hybrid");
  EXPECT_FALSE(fine.community_error);

  clock_.advance(std::chrono::seconds(200));  // past the memo
  fake_.realms_status = 500;
  const auto answered = load(std::string("Alpha"));
  ASSERT_TRUE(answered.community_error);
  EXPECT_EQ(*answered.community_error, "Corvanthe Market answered with an error (HTTP 500).");
  EXPECT_TRUE(answered.has_local_scan);
  EXPECT_FALSE(answered.items.empty()) << "the local scan and the cached community copy still show";

  // A server is started only to learn a port and is destroyed at the end of its block. Nothing
  // listens there afterwards, so the connection itself fails instead of giving a status.
  int closed_port = 0;
  { corvanthe::testing::LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }
  const auto refused = load(std::string("Alpha"), "http://127.0.0.1:" + std::to_string(closed_port));
  ASSERT_TRUE(refused.community_error);
  EXPECT_EQ(*refused.community_error,
            "Corvanthe Market could not be reached. Check your internet connection and try again.");

  // A realm list answered with 200 whose body does not read is a failed read as well.
  clock_.advance(std::chrono::seconds(200));
  fake_.realms_status = 200;
  fake_.realms_body = "<html>upstream error</html>";
  const auto unreadable = load(std::string("Alpha"));
  ASSERT_TRUE(unreadable.community_error);
  EXPECT_EQ(*unreadable.community_error, "Corvanthe Market sent an answer that could not be read.");
  EXPECT_TRUE(unreadable.has_local_scan);
  EXPECT_FALSE(unreadable.items.empty()) << "the prices on screen are kept, as for a 500";
  fake_.realms_body.reset();

  EXPECT_FALSE(load(std::nullopt, "").community_error) << "no service configured is no failure";

  // The error is written as a field of the snapshot when it is set and left out altogether when it
  // is not, so the receiver sees no null.
  MarketSnapshot head;
  head.community_error = "HTTP 500";
  EXPECT_EQ(json::to_value(head)["communityError"], "HTTP 500");
  EXPECT_FALSE(json::to_value(MarketSnapshot{}).contains("communityError"));
}

TEST_F(MarketSnapshotTest, RealmListOrderAndActiveRealm) {
  write_scan(" [\"Kelmoor-Alliance\"] = { [\"12360\"] = { m = 100 } },\n");
  realm_folder("Kelmoor");
  realm_folder("Other");
  const auto local_only = load(std::string("KELMOOR-ALLIANCE"), "");
  // The folder "Kelmoor" adds no second entry, since the scan key with its faction suffix already
  // covers that name. "Other" has only a folder and comes after the scanned realm.
  EXPECT_EQ(local_only.realms, (std::vector<std::string>{"Kelmoor-Alliance", "Other"}));
  EXPECT_EQ(local_only.active_realm, "Kelmoor-Alliance");
  EXPECT_EQ(local_only.active_ruleset, "default");
  EXPECT_EQ(local_only.source, "local");
  EXPECT_TRUE(local_only.has_local_scan);
  EXPECT_EQ(local_only.total_scanned_items, 1u);
  // An unknown realm falls back to the first one in the list.
  EXPECT_EQ(load(std::string("Nowhere"), "").active_realm, "Kelmoor-Alliance");

  Json list = Json::array({summary("Kelmoor", "eu", 9, 1500), summary("Zed", "us", 1)});
  // With Kelmoor this makes thirteen eu realms, and Zed is a us realm with the lowest count.
  // Twelve are fetched, so Zed stays a name without prices.
  for (int i = 0; i < 12; ++i) list.push_back(summary("Filler" + std::to_string(i), "eu", 5));
  fake_.realm_list = list;
  fake_.market_by_realm["Kelmoor"] = market_reply({7, 8}, 1600);
  const auto mixed = load(std::string("kelmoor"));
  ASSERT_GE(mixed.realms.size(), 4u);
  EXPECT_EQ(mixed.realms[0], "Kelmoor-Alliance");
  EXPECT_EQ(mixed.realms[1], "Kelmoor");  // a community entry
  EXPECT_EQ(mixed.realms.back(), "Other");
  EXPECT_EQ(mixed.active_realm, "Kelmoor");
  EXPECT_EQ(mixed.source, "community");  // the local key with its faction is another realm
  EXPECT_EQ(mixed.total_scanned_items, 9u);
  EXPECT_EQ(mixed.last_scanned_at, 1600u);
  // Asking for it by name makes it the active realm all the same, instead of falling back to the
  // first as for "Nowhere".
  const auto listed_only = load(std::string("Zed"));  // listed, not among the twelve fetched
  EXPECT_EQ(listed_only.active_realm, "Zed");
}

TEST_F(MarketSnapshotTest, HybridTakesTheLaterTimeAndTheLargerTotal) {
  write_scan(" [\"Alpha\"] = { [\"12360\"] = { m = 100 }, [\"2\"] = { m = 7 } },\n");
  fake_.realm_list = Json::array({summary("Alpha", "eu", 50, 10)});
  fake_.market_by_realm["Alpha"] = market_reply({2, 3}, 20);
  const auto snap = load(std::string("alpha"));
  EXPECT_EQ(snap.source, "hybrid");
  // Item 2 is in both sources and counts once: 12360 and 2 from the scan, 2 and 3 from the
  // service, three in all. The total is still 50, since the listing's number is larger than the
  // scan's 2.
  EXPECT_EQ(snap.items.size(), 3u);
  EXPECT_EQ(snap.total_scanned_items, 50u);
  auto scan = read_market_scan(state().market.scans, client_, data_dir(state().store));
  // The scan's time is the file's real modification time, so the expected value is computed from
  // it and not written as a constant.
  EXPECT_EQ(snap.last_scanned_at, std::max<std::uint64_t>(scan->mtime, 20));

  PersistedMarketUploadState uploads;
  // A stored time of 0 stands for no upload yet and must be reported as absent, while 77 comes
  // through unchanged. The record is found by the client's id.
  uploads.clients[client_.id].last_uploaded_at = 0;
  save_market_upload_state(data_dir(state().store), uploads);
  EXPECT_FALSE(load(std::nullopt).last_auto_uploaded_at);
  uploads.clients[client_.id].last_uploaded_at = 77;
  save_market_upload_state(data_dir(state().store), uploads);
  EXPECT_EQ(load(std::nullopt).last_auto_uploaded_at, 77u);
}
