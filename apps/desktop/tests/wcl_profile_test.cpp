// Same-spec top rankings and the character profile against a fake Warcraft Logs.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "command_fixture.hpp"
#include "store/config.hpp"
#include "wcl/wcl_profile.hpp"
#include "wcl/wcl_rankings.hpp"
#include "wcl_fake.hpp"

namespace corvanthe {
namespace {

using testing::Reply;
using testing::WclSeenQuery;
using testing::wcl_data;

// The expected spots fit ranks at 10, 5 and 1 percent of the ranked count, rounded up and split
// into pages of 100 with offsets from zero. An absent count acts like 2000: rank 200 is page 2,
// offset 99, and rank 20 is page 1, offset 19.
TEST(WclRankPlan, RanksBecomePagesAndOffsets) {
  struct Case {
    std::optional<std::uint32_t> count;
    WclRankSpot t10, t5, t1;
    // The distinct pages that have to be fetched, in rising order. With a count of 30 the three
    // ranks share page 1, so one page is enough.
    std::vector<std::uint32_t> pages;
  } cases[] = {
      {std::nullopt, {2, 99}, {1, 99}, {1, 19}, {1, 2}},
      {30, {1, 4}, {1, 2}, {1, 0}, {1}},
      {0, {1, 4}, {1, 2}, {1, 0}, {1}},
      {1, {1, 4}, {1, 2}, {1, 0}, {1}},
      {100000, {20, 99}, {20, 99}, {10, 99}, {10, 20}},
  };
  // Small counts act like 50, which gives ranks 5, 3 and 1, the same for 0, 1 and 30. At 100000
  // the top 10 and 5 percent would be ranks 10000 and 5000, on pages 100 and 50; both are held at
  // the last row of page 20, while rank 1000 still fits on page 10.
  for (const auto& c : cases) {
    const auto plan = wcl_rank_plan(c.count);
    const std::string label = c.count ? std::to_string(*c.count) : "absent";
    EXPECT_EQ(std::pair(plan.top10.page, plan.top10.offset), std::pair(c.t10.page, c.t10.offset)) << label;
    EXPECT_EQ(std::pair(plan.top5.page, plan.top5.offset), std::pair(c.t5.page, c.t5.offset)) << label;
    EXPECT_EQ(std::pair(plan.top1.page, plan.top1.offset), std::pair(c.t1.page, c.t1.offset)) << label;
    EXPECT_EQ(plan.pages, c.pages) << label;
  }
}

TEST(WclRankPlan, NamesAreCleanedAndPagesRead) {
  // Names are placed inside quoted GraphQL strings, so quotes, backslashes and braces are removed
  // rather than escaped. Letters beyond ASCII, digits, hyphens and underscores survive.
  EXPECT_EQ(wcl_graphql_name("Beast \"Mastery\"\\ {x}"), "Beast Mastery x");
  EXPECT_EQ(wcl_graphql_name("Death_Knight-\u00dcber 2"), "Death_Knight-\u00dcber 2");
  // Two specs name encounter 7, and only the first is asked for: the alias e7 carries Frost alone.
  // Its count of 30 needs one page, while Blood has no count and gets p1 and p2.
  const std::string query = top_spec_rankings_query(
      "Death Knight", {{"Fr\"ost", 7, 30}, {"Unholy", 7, std::nullopt}, {"Blood", 9, std::nullopt}});
  EXPECT_EQ(query,
            "query { worldData { e7: encounter(id: 7) { p1: characterRankings(className: \"Death Knight\", specName: "
            "\"Frost\", metric: dps, page: 1) } e9: encounter(id: 9) { p1: characterRankings(className: \"Death "
            "Knight\", specName: \"Blood\", metric: dps, page: 1) p2: characterRankings(className: \"Death Knight\", "
            "specName: \"Blood\", metric: dps, page: 2) } } }");
  Json page = {{"rankings", Json::array()}};
  // An empty page has no amount to give, not even at offset 0.
  EXPECT_FALSE(ranking_amount(page, 0));
  for (int i = 1; i <= 37; ++i) page["rankings"].push_back(Json{{"amount", i * 10}});
  // An offset past the end falls back to the last row: of 37 rows, offset 99 reads row 37, which
  // is 370.
  EXPECT_EQ(ranking_amount(page, 99), 370.0);
  EXPECT_EQ(ranking_amount(page, 0), 10.0);
  // Whole and fractional JSON numbers are both read, but a numeric string is not converted.
  page["rankings"][1]["amount"] = 20.0;
  EXPECT_EQ(ranking_amount(page, 1), 20.0);
  page["rankings"][2]["amount"] = "30";
  EXPECT_FALSE(ranking_amount(page, 2));
}

// Points the command fixture's endpoints at a fake server, so each test sees just its own
// requests.
class WclProfileTest : public testing::CommandTest {
 protected:
  // The state belongs to the base fixture, so its SetUp runs before the endpoints are redirected.
  void SetUp() override {
    CommandTest::SetUp();
    fake_.point(state());
  }
  Json rankings_page(int first) {
    Json rows = Json::array();
    // A full page whose amounts fall by one per row, so a result tells which row was read: with a
    // first amount of 5000, 4901 is offset 99.
    for (int i = 0; i < 100; ++i) rows.push_back(Json{{"name", "P" + std::to_string(i)}, {"amount", first - i}});
    return Json{{"rankings", rows}};
  }
  testing::WclFake fake_;
};

TEST_F(WclProfileTest, TopRankingsOneRequestAndMissingBlocks) {
  // Only encounter 7 is answered although 7 and 8 are asked for, which leaves the block for 8
  // missing.
  fake_.respond([&](const WclSeenQuery&) {
    return wcl_data(Json{{"worldData", {{"e7", {{"p1", rankings_page(5000)}, {"p2", rankings_page(3000)}}}}}});
  });
  auto got = fetch_top_spec_rankings(*state().http, "tok", fake_.url("/www/api/v2/client"), "Mage",
                                     {{"Fire", 7, std::nullopt}, {"Frost", 8, std::nullopt}});
  // Both encounters travel in one request, told apart by their aliases.
  ASSERT_EQ(fake_.queries().size(), 1u);
  ASSERT_EQ(got.size(), 2u);
  // Without a count the 90th percentile is rank 200, the last row of page 2: 3000 - 99 = 2901. The
  // 95th is rank 100, the last row of page 1, and the 99th is rank 20.
  EXPECT_EQ(got[7].p90, 3000.0 - 99);
  EXPECT_EQ(got[7].p95, 5000.0 - 99);
  EXPECT_EQ(got[7].p99, 5000.0 - 19);
  // An encounter missing from the answer still has an entry, with its three targets unset; a
  // failed request, below, gives an empty map instead.
  EXPECT_FALSE(got[8].p90 || got[8].p95 || got[8].p99);

  fake_.respond([](const WclSeenQuery&) { return Reply{500, "{}"}; });
  EXPECT_TRUE(fetch_top_spec_rankings(*state().http, "tok", fake_.url("/www/api/v2/client"), "Mage",
                                      {{"Fire", 7, std::nullopt}})
                  .empty());
  fake_.clear();
  // With no specs there is nothing to ask, so no request may go out. The clear() before this makes
  // the empty list prove it.
  EXPECT_TRUE(fetch_top_spec_rankings(*state().http, "tok", fake_.url("/www/api/v2/client"), "Mage", {}).empty());
  EXPECT_TRUE(fake_.queries().empty());
}

// Checks which zones survive for each of the two answer shapes: a single "expansion" object when
// the flag is true, and an "expansions" array when it is false.
TEST(WclProfileZones, ZonesAreFilteredNamedAndOrdered) {
  auto zone = [](Json id, std::string name, int encounters) {
    Json list = Json::array();
    for (int i = 0; i < encounters; ++i) list.push_back(Json{{"id", i + 1}});
    return Json{{"id", id}, {"name", name}, {"encounters", list}};
  };
  // Dropped here are "dungeons", "Complete Raid", the zone with id 0 and the one without
  // encounters. Names are trimmed, and two that differ only in case count as the same, so 1010
  // gets its id appended while 1001 keeps the plain name.
  Json forever = {{"expansion",
                   {{"zones", Json::array({zone(1010, " molten core ", 3), zone(1001, "Molten Core", 10),
                                           zone(1002, "Onyxia", 1), zone(1003, "dungeons", 5),
                                           zone(1004, "Complete Raid", 5), zone(0, "Zero", 2), zone(1005, "Empty", 0),
                                           zone(1006, "Blackwing Lair", 8)})}}}};
  auto kept = wcl_profile_zones(forever, true);
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (const auto& z : kept) got.emplace_back(z.id, z.name);
  // Order matters in this comparison: Blackwing Lair is last in the input and yet comes before
  // Molten Core.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {1010, "molten core (#1010)"}, {1006, "Blackwing Lair"}, {1001, "Molten Core"}, {1002, "Onyxia"}}));

  // In this shape "dungeons" is kept, but "Mythic+ Dungeons" is not.
  Json expansions = {{"expansions", Json::array()}};
  Json first = Json::array(), second = Json::array(), third = Json::array({zone(99, "Later", 3)});
  first.push_back(zone(1, "Mythic+ Dungeons", 8));
  first.push_back(zone(2, "dungeons", 8));
  for (int i = 0; i < 20; ++i) second.push_back(zone(100 + i, "Raid " + std::to_string(i), 2));
  expansions["expansions"] = Json::array({Json{{"zones", first}}, Json{{"zones", second}}, Json{{"zones", third}}});
  kept = wcl_profile_zones(expansions, false);
  // At most 16 zones are kept, expansion by expansion: one from the first and 15 from the second,
  // ids 100 to 114. The third expansion is not reached.
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept[0].id, 2u);
  EXPECT_EQ(kept[1].id, 100u);
  EXPECT_EQ(kept.back().id, 114u);
}

// Adds stored API credentials and a scripted set of answers, so that the whole command can run
// from its arguments to the saved config.
class WclProfileCommandTest : public WclProfileTest {
 protected:
  void SetUp() override {
    WclProfileTest::SetUp();
    // Has to be the encoding of the same id and secret that are stored below; otherwise the fake
    // answers the token request with 401.
    fake_.accept("Basic " + base64_encode("id-1:secret-1"));
    ASSERT_TRUE(update_config(state().store, [](AppConfig& config) -> Status {
      config.wcl_client_id = "id-1";
      config.wcl_client_secret = "secret-1";
      return {};
    }));
  }
  // Only the "flavor" field follows the argument; the folder fields stay those of the Era client.
  Json client(const std::string& flavor = "classic_era") {
    return Json{{"id", "/x/AddOns"}, {"name", "Era"},        {"flavor", flavor}, {"flavorDir", "_classic_era_"},
                {"path", "/x"},      {"addonsPath", "/x/AddOns"}, {"manual", false}};
  }
  // A character with two bosses ranked in zone 1001; `p95` absent when asked.
  void serve(bool with_p95 = true, Json character = nullptr) {
    // A null argument means the default character. Two of its four reports have no usable code,
    // and R2 has no zone.
    if (character.is_null()) {
      character = {{"id", 4242},
                   {"name", "Aria"},
                   {"classID", 10},
                   {"level", 60},
                   {"server", {{"name", "Argent Dawn"}, {"slug", "argent-dawn"}, {"region", {{"slug", "eu"}}}}},
                   {"recentReports",
                    {{"data", Json::array({Json{{"code", nullptr}}, Json{{"code", ""}},
                                           Json{{"code", "R1"}, {"zone", {{"id", 1001}, {"name", "Molten Core"}}}},
                                           Json{{"code", "R2"}}})}}}};
    }
    // Captures by copy because the responder outlives this call. The tests on the query text go
    // from specific to general: a characterRankings query also contains "worldData", so the zone
    // list branch has to come after it.
    fake_.respond([=, this](const WclSeenQuery& q) -> Reply {
      if (q.query.find("rateLimitData") != std::string::npos) return wcl_data(Json::object());
      // The two bosses differ on purpose. Encounter 7 has the full set of fields but a fastest
      // kill of 0; encounter 8 lacks a name and an amount and gives its spec under "spec" instead
      // of "bestSpec".
      if (q.query.find("zoneRankings") != std::string::npos) {
        return wcl_data(Json{{"characterData",
                              {{"character",
                                {{"zoneRankings",
                                  {{"bestPerformanceAverage", 88.5},
                                   {"medianPerformanceAverage", 70},
                                   {"allStars", Json::array({Json{{"rank", 12}, {"rankPercent", 97.1}}})},
                                   {"rankings",
                                    Json::array({Json{{"encounter", {{"id", 7}, {"name", "Lucifron"}}},
                                                      {"rankPercent", 93.5},
                                                      {"bestAmount", 4200},
                                                      {"totalKills", 3},
                                                      {"fastestKill", 0},
                                                      {"bestSpec", "Destruction"},
                                                      {"allStars", {{"total", 30}}}},
                                                 Json{{"encounter", {{"id", 8}}}, {"rankPercent", 99.2},
                                                      {"spec", "Destruction"}, {"fastestKill", 91000}}})}}}}}}}});
      }
      if (q.query.find("characterRankings") != std::string::npos) {
        Json page = {{"rankings", Json::array()}};
        // The amounts are 6000, 5500, 5000, 4500 and 4000, for ranks 1 to 5.
        for (int i = 0; i < 5; ++i) page["rankings"].push_back(Json{{"amount", 6000 - i * 500}});
        // Empties the page for both encounters, so none of its ranks has an amount.
        if (!with_p95) page["rankings"] = Json::array();
        return wcl_data(Json{{"worldData", {{"e7", {{"p1", page}}}, {"e8", {{"p1", page}}}}}});
      }
      if (q.query.find("worldData") != std::string::npos) {
        return wcl_data(Json{{"worldData",
                              {{"expansions", Json::array({Json{{"zones", Json::array({Json{
                                                                               {"id", 1001},
                                                                               {"name", "Molten Core"},
                                                                               {"encounters", Json::array({Json{{"id", 7}}, Json{{"id", 8}}})}}})}}})}}}});
      }
      if (q.query.find("characterData") != std::string::npos) {
        return wcl_data(Json{{"characterData", {{"character", character}}}});
      }
      // A query that none of the branches knows fails loudly instead of passing as empty data.
      return Reply{400, R"({"errors":[{"message":"unexpected"}]})"};
    });
  }
};

TEST_F(WclProfileCommandTest, ProfileReadsRankingsTargetsAndLinksTheCharacter) {
  serve();
  // The region has blanks and capitals, and the realm is a display name; both must reach the
  // server in normal form, as "eu" and "argent-dawn".
  auto answer = call("fetch_wcl_character_profile",
                     Json{{"client", client()}, {"name", "Aria"}, {"realm", "Argent Dawn"}, {"region", " EU "}});
  ASSERT_TRUE(answer) << answer.error();
  const auto queries = fake_.queries();
  // The character lookup comes first, the zone rankings third and the spec rankings last, since
  // each of the later two uses what earlier answers held: the character's id, then its class and
  // spec.
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_EQ(queries[0].site, "vanilla");
  EXPECT_EQ(queries[0].variables, (Json{{"name", "Aria"}, {"server", "argent-dawn"}, {"region", "eu"}}));
  EXPECT_EQ(queries[2].variables, (Json{{"id", 4242}, {"zid", 1001}}));
  // The class name comes from class id 10 and the spec from the boss row, as the server takes
  // names rather than ids here.
  EXPECT_NE(queries[3].query.find("className: \"Warlock\", specName: \"Destruction\""), std::string::npos);
  const Json& p = *answer;
  EXPECT_EQ(p["className"], "Warlock");
  EXPECT_EQ(p["region"], "eu");
  // Links for the user are built on the configured site address, so they lead to the fake here.
  EXPECT_EQ(p["webUrl"], fake_.url("/vanilla/character/id/4242"));
  EXPECT_EQ(p["claimUrl"], fake_.url("/vanilla/profile"));
  EXPECT_EQ(p["zoneName"], "Molten Core");
  EXPECT_EQ(p["allStarsRank"], 12);
  // Reports with a null or empty code are left out. R2 stays, with a general zone name and zone id
  // 0 in place of the missing zone.
  ASSERT_EQ(p["recentReports"].size(), 2u);
  EXPECT_EQ(p["recentReports"][1]["zoneName"], "Raid / Dungeon");
  EXPECT_EQ(p["recentReports"][1]["zoneId"], 0);
  const Json& lucifron = p["bosses"][0];
  // A fastest kill of 0 means there is no time, so it must not appear as a kill of zero
  // milliseconds.
  EXPECT_TRUE(lucifron["fastestKillMs"].is_null());
  // Rank 3 of 50 (ranked count 30) is the 5000 entry; p90 is rank 5 = 4000.
  EXPECT_EQ(lucifron["target95Dps"], 5000.0);
  // 93.5 percent is below 95, so the 95 target is next: 5000 - 4200 = 800 still to gain.
  EXPECT_EQ(lucifron["nextTierLabel"], "95%");
  EXPECT_EQ(lucifron["dpsToNextTier"], 800.0);
  const Json& second = p["bosses"][1];
  // Missing fields get defaults, "Boss" for the name and 0 for the amount, and the row is kept.
  EXPECT_EQ(second["encounterName"], "Boss");
  EXPECT_EQ(second["bestDps"], 0.0);
  EXPECT_EQ(second["fastestKillMs"], 91000);
  EXPECT_TRUE(second["nextTierLabel"].is_null());  // 99.2: no tier left

  // A successful lookup also saves the character with its flavor, which the next call relies on.
  auto config = load_config(state().store);
  ASSERT_EQ(config.wcl_linked_characters.size(), 1u);
  EXPECT_EQ(config.wcl_linked_characters[0].id, 4242u);
  EXPECT_EQ(config.wcl_linked_characters[0].flavor, Flavor::ClassicEra);

  // The linked name is now found by id, whatever realm is typed.
  fake_.clear();
  // The saved name matches without regard to case, and the request then carries the id alone, with
  // no realm or region.
  ASSERT_TRUE(call("fetch_wcl_character_profile", Json{{"client", client()}, {"name", "aria"}, {"realm", "Elsewhere"}}));
  EXPECT_EQ(fake_.queries()[0].variables, (Json{{"id", 4242}}));
  // A missing p95 gives no tier even though p99 is there.
  fake_.clear();
  serve(false);
  auto no_targets = call("fetch_wcl_character_profile", Json{{"client", client()}, {"characterId", 4242}});
  ASSERT_TRUE(no_targets);
  EXPECT_TRUE((*no_targets)["bosses"][0]["nextTierLabel"].is_null());
}

// Each case shows which argument wins. An explicit characterId beats the name in a link, though
// that link still picks the classic site. A missing realm, or one like "'''" whose slug is empty,
// becomes "pvp", and a missing region becomes "us". Digits in the name field are taken as an id.
TEST_F(WclProfileCommandTest, WhichCharacterIsLookedUp) {
  serve();
  struct Case {
    Json args;
    std::string site;
    Json variables;
  } cases[] = {
      {Json{{"name", "Someone"}}, "vanilla", Json{{"name", "Someone"}, {"server", "pvp"}, {"region", "us"}}},
      {Json{{"name", "Someone"}, {"realm", "'''"}}, "vanilla", Json{{"name", "Someone"}, {"server", "pvp"}, {"region", "us"}}},
      {Json{{"name", " 777 "}}, "vanilla", Json{{"id", 777}}},
      {Json{{"name", "https://sod.warcraftlogs.com/character/id/55"}}, "vanilla", Json{{"id", 55}}},
      {Json{{"characterId", 9}, {"name", "https://classic.warcraftlogs.com/character/eu/realm/Bob"}}, "classic",
       Json{{"id", 9}}},
      {Json{{"name", "https://classic.warcraftlogs.com/character/EU/Some-Realm/B%C3%B6b"}}, "classic",
       Json{{"name", "B\u00f6b"}, {"server", "some-realm"}, {"region", "eu"}}},
  };
  for (const auto& c : cases) {
    // The fake returns the same character whatever is asked, so the recorded query is what tells
    // the cases apart; clearing makes it index 0.
    fake_.clear();
    Json args = c.args;
    args["client"] = client();
    ASSERT_TRUE(call("fetch_wcl_character_profile", args)) << c.args.dump();
    EXPECT_EQ(fake_.queries()[0].site, c.site) << c.args.dump();
    EXPECT_EQ(fake_.queries()[0].variables, c.variables) << c.args.dump();
  }
  // A blank name without an id is refused with a request for input.
  auto none = call("fetch_wcl_character_profile", Json{{"client", client()}, {"name", "  "}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Select a character or paste your Warcraft Logs character/report URL.");
}

TEST_F(WclProfileCommandTest, MissingCharactersAndCredentials) {
  serve(true, Json{{"nothing", 1}});
  // The server answers normally but with a null character, which is how "not found" looks to the
  // command.
  fake_.respond([](const WclSeenQuery&) { return wcl_data(Json{{"characterData", {{"character", nullptr}}}}); });
  auto retail = call("fetch_wcl_character_profile", Json{{"client", client("retail")}, {"name", "X"}});
  ASSERT_FALSE(retail);
  EXPECT_EQ(retail.error(),
            "Character not found on Warcraft Logs. Check character name, realm, and region\u2014or paste a WCL report "
            "URL you appeared in.");
  // The same null answer gives a different message for this flavor, one that explains how to link
  // a character.
  auto forever = call("fetch_wcl_character_profile", Json{{"client", client("forever")}, {"name", "X"}});
  ASSERT_FALSE(forever);
  EXPECT_EQ(forever.error(),
            "WoW Forever characters must be linked once via a Raid Report URL or your WCL Character URL (e.g. " +
                fake_.url("/forever").substr(7) +
                "/character/id/...). Paste any report you appeared in under 'Report Coach' and Corvanthe will link "
                "your character automatically!");
  // A failed lookup must not save a link.
  EXPECT_TRUE(load_config(state().store).wcl_linked_characters.empty());

  // Removing the id alone, with the secret still stored, is enough to count as not connected. The
  // responder still answers with a null character, so the different message shows that credentials
  // are checked before the lookup result matters.
  ASSERT_TRUE(update_config(state().store, [](AppConfig& config) -> Status {
    config.wcl_client_id.reset();
    return {};
  }));
  auto unconfigured = call("fetch_wcl_character_profile", Json{{"client", client()}, {"name", "X"}});
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error(),
            "Connect your Warcraft Logs API client first (click (?) for the 30-second setup guide).");
}

}  // namespace
}  // namespace corvanthe
