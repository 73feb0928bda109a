// The Report Coach and "analyze_wcl_report" against a fake Warcraft Logs serving one report.
#include <gtest/gtest.h>

#include <regex>

#include "common/base64.hpp"
#include "command_fixture.hpp"
#include "store/config.hpp"
#include "wcl/wcl_coach.hpp"
#include "wcl/wcl_commands.hpp"
#include "wcl_fake.hpp"

namespace corvanthe {
namespace {

using testing::Reply;
using testing::WclSeenQuery;
using testing::wcl_data;

// This id ties the answers together: the ability list names it Fireball, and the miss events,
// damage tables and cast tables refer to it by number. A mismatch in one place would leave that
// part of the analysis without a name or a cast count.
constexpr std::uint32_t kFireball = 133;

// One report: `pulls` boss pulls (fight ids 1..n, encounters 101..) and a trash fight, four
// players; the player under test is Aria (actor 1).
struct CoachReport {
  int pulls = 1;
  // The default of 300 s is behind several expected numbers. With the fixed total of 1,500,000
  // damage it gives 5000 dps, and a death at 100 s leaves 200 s to the kill. Changing it changes
  // those expectations.
  double duration_ms = 300000;
  bool kill = true;
  std::string class_name = "Mage";
  std::string spec = "Fire";
  int misses = 0;
  int friendly_casts = 0;
  std::optional<double> death_at_ms;
  // Each value is how long one application of the buff lasts, in milliseconds. events() turns
  // {400, 18000} into two apply and remove pairs in the first pull.
  std::vector<double> weakness_held_ms;
  bool benchmark_flask = false;
  // Multiplied by the duration to give the player's active time, so 0.9 on a 300000 ms pull yields
  // 270000 ms and shows up as "90.0% active".
  double active_share = 1.0;
  std::vector<Json> player_auras;  // extra auras of the player's buff table
  int amplify_casts = 0;
  std::string zone = "Molten Core";
  std::string dungeon_zone;                 // the zone the encounter lookup answers
  int player_ticks = 0;                     // tick count of the player's Fireball
  std::vector<Json> player_damage;          // more entries of the player's damage table
  Json player_gear = Json::array();         // the player's gear in each pull's combatant info
  // A null value and an empty array differ here: answer() substitutes the default Fireball entry
  // only for null, while an array, even an empty one, is served as it stands.
  Json bench_damage;                        // the benchmark's damage entries (null: Fireball on one target)
  Json bench_gear = Json::array();          // the benchmark's gear
  std::vector<Json> bench_auras;            // more auras of the benchmark's combatant info
  bool burning_shadow_seen = false;         // a Burning Shadow buff event somewhere in the report

  // Pulls start 1,000,000 ms apart, the first at 1,000,000, so they come after the trash fight
  // that ends at 60000. A duration has to stay below 1,000,000 ms or neighbouring pulls would
  // overlap.
  double start(int i) const { return 1'000'000.0 * (i + 1); }

  Json report() const {
    Json fights = Json::array({Json{{"id", 50}, {"encounterID", 0}, {"name", "Trash"}, {"startTime", 0},
                                    {"endTime", 60000}, {"friendlyPlayers", Json::array({1, 2, 3, 4})}}});
    // Pull i has fight id i + 1 and encounter id 101 + i. The other answers build their aliases
    // from the same numbering, such as f1_raid and e101, so a change here has to be made there as
    // well.
    for (int i = 0; i < pulls; ++i) {
      fights.push_back(Json{{"id", i + 1}, {"encounterID", 101 + i}, {"name", "Boss " + std::to_string(i + 1)},
                            {"kill", kill}, {"startTime", start(i)}, {"endTime", start(i) + duration_ms},
                            {"bossPercentage", kill ? 0.0 : 12.5}, {"friendlyPlayers", Json::array({1, 2, 3, 4})}});
    }
    // Only Aria appears in the rankings, and only for fight 1. That is the source of the character
    // id and the parse percentage the tests read, so checks on a parse value belong to the first
    // pull.
    Json characters = Json::array({Json{{"name", "Aria"}, {"id", 555}, {"rankPercent", 80.0}, {"spec", spec},
                                        {"totalParses", 30}, {"class", class_name},
                                        {"server", {{"name", "Argent Dawn"}, {"region", "EU"}}}}});
    return Json{{"reportData",
                 {{"report",
                   {{"title", "Tuesday Raid"},
                    {"startTime", 1700000000000},
                    {"zone", {{"id", 1001}, {"name", zone}}},
                    {"masterData",
                     {{"actors", Json::array({Json{{"id", 1}, {"name", "Aria"}, {"subType", class_name}},
                                              Json{{"id", 2}, {"name", "bob"}, {"subType", "Warrior"}},
                                              Json{{"id", 3}, {"name", "Cara"}, {"subType", "Priest"}},
                                              Json{{"id", 4}, {"name", "Dorn"}, {"subType", "Warlock"}},
                                              Json{{"id", 9}, {"name", "Imp"}, {"subType", "Pet"}}})},
                      {"abilities", Json::array({Json{{"gameID", kFireball}, {"name", "Fireball"}},
                                                 Json{{"gameID", 999}, {"name", "Lava Burst"}}})}}},
                    {"fights", fights},
                    {"rankings", {{"data", Json::array({Json{{"fightID", 1},
                                                             {"roles", {{"dps", {{"characters", characters}}}}}}})}}}}}}}};
  }

  // Deaths, casts, damage and weakness buffs are all timed from the start of the first pull. In a
  // report of several pulls the later ones therefore have no such events, and only the combatant
  // info is repeated per pull.
  Json events() const {
    Json damage = Json::array(), casts = Json::array(), deaths = Json::array(), buffs = Json::array();
    const double s = start(0);
    for (int i = 0; i < misses; ++i) {
      damage.push_back(Json{{"timestamp", s + 1000 + i}, {"abilityGameID", kFireball}, {"hitType", 0}});
    }
    // This event is present in every report, so the "3 misses" case also proves it is ignored:
    // counted, it would make four and produce a medium finding.
    damage.push_back(Json{{"timestamp", s + 500}, {"abilityGameID", 1}, {"hitType", 0}});  // never a miss
    for (int i = 0; i < friendly_casts; ++i) {
      casts.push_back(Json{{"timestamp", s + 2000 + i}, {"type", "cast"}, {"sourceID", 1}, {"targetID", 2}});
    }
    // A begun cast at a teammate must not count as a finished one. With two friendly casts set,
    // counting it would reach three and break the "2 friendly casts" case.
    casts.push_back(Json{{"timestamp", s + 3000}, {"type", "begincast"}, {"sourceID", 1}, {"targetID", 3}});
    // Ability 999 is listed in the report's master data as Lava Burst, which is how the expected
    // killer's name can be found from a bare id.
    if (death_at_ms) deaths.push_back(Json{{"timestamp", s + *death_at_ms}, {"killingAbilityGameID", 999}});
    // The first buff goes up 10 s into the pull and the next ones follow at 30 s steps. Held times
    // need to stay under 30000 ms to keep one pair from running into the next.
    double t = s + 10000;
    for (double held : weakness_held_ms) {
      buffs.push_back(Json{{"timestamp", t}, {"type", "applybuff"}, {"abilityGameID", 1291101}});
      buffs.push_back(Json{{"timestamp", t + held}, {"type", "removebuff"}, {"abilityGameID", 1291101}});
      t += 30000;
    }
    // At 50 ms this falls inside the trash fight, before any boss pull. It shows that someone in
    // the report had the buff without giving it to the player in the pull under test.
    if (burning_shadow_seen) {
      buffs.push_back(Json{{"timestamp", 50}, {"type", "applybuff"}, {"abilityGameID", 18789}});
    }
    Json ci = Json::array();
    // Auras are left empty for the player, so any consumable found on the benchmark counts as
    // missed unless a test supplies it through the buff table.
    for (int i = 0; i < pulls; ++i) {
      ci.push_back(Json{{"fight", i + 1}, {"sourceID", 1}, {"auras", Json::array()}, {"gear", player_gear}});
    }
    return Json{{"reportData",
                 {{"report",
                   {{"ci", {{"data", ci}}},
                    {"deaths", {{"data", deaths}}},
                    {"casts", {{"data", casts}}},
                    {"dmg", {{"data", damage}}},
                    {"buffs", {{"data", buffs}}}}}}}};
  }

  // The fights to answer for are read out of the query itself, by its f<number>_raid aliases. A
  // request for five pulls gets five sets of tables and the follow-up for two gets two, so the
  // fake works for any split into batches.
  Json tables(const std::string& query) const {
    Json r = Json::object();
    static const std::regex alias("f(\\d+)_raid");
    for (std::sregex_iterator it(query.begin(), query.end(), alias), end; it != end; ++it) {
      const std::string f = "f" + (*it)[1].str();
      // Aria's 1,500,000 against 2,000,000 for actor 2 makes her second of two damage dealers, the
      // raidRank and raidDpsCount the first test expects.
      r[f + "_raid"] = {{"data",
                         {{"entries", Json::array({Json{{"id", 1}, {"total", 1500000},
                                                        {"activeTime", duration_ms * active_share}},
                                                   Json{{"id", 2}, {"total", 2000000}, {"activeTime", 1}}})}}}};
      // The shares are chosen to come out round: 25 crits in 100 hits is 25%, and 1,350,000 on the
      // boss against 150,000 on the add is a 90 to 10 split. The cleave cases compare the
      // benchmark with that 10%.
      Json damage = Json::array({Json{{"guid", kFireball}, {"name", "Fireball"}, {"total", 1500000},
                                      {"hitCount", 100}, {"critHitCount", 25}, {"tickCount", player_ticks},
                                      {"targets", Json::array({Json{{"name", "Boss"}, {"total", 1350000}},
                                                               Json{{"name", "Add"}, {"total", 150000}}})}}});
      for (const auto& entry : player_damage) damage.push_back(entry);
      r[f + "_pdmg"] = {{"data", {{"entries", damage}}}};
      // The 120 casts are the divisor for ticks per cast, so player_ticks = 240 gives 2.00.
      Json cast_entries = Json::array({Json{{"guid", kFireball}, {"total", 120}}});
      if (amplify_casts > 0) cast_entries.push_back(Json{{"guid", 18288}, {"total", amplify_casts}});
      r[f + "_pcasts"] = {{"data", {{"entries", cast_entries}}}};
      Json auras = Json::array();
      for (const auto& aura : player_auras) auras.push_back(aura);
      r[f + "_pbuffs"] = {{"data", {{"auras", auras}}}};
    }
    return Json{{"reportData", {{"report", r}}}};
  }

  // Requests are told apart by fragments of their text, and the first branch that matches wins.
  // Rewording a query in the coach means updating the fragment here, or the request ends in the
  // error reply at the bottom.
  Reply answer(const WclSeenQuery& q) const {
    const std::string& s = q.query;
    if (s.find("encounter(id: $e) { zone { name } }") != std::string::npos) {
      return wcl_data(Json{{"worldData", {{"encounter", {{"zone", {{"name", dungeon_zone}}}}}}}});
    }
    if (s.find("rankings } } }") != std::string::npos && s.find("report(code: $code) { title") != std::string::npos) {
      return wcl_data(report());
    }
    // The second condition matters because the benchmark query also asks for combatant info. Only
    // the request on the user's report passes the player as the variable $pid.
    if (s.find("ci: events(fightIDs: [") != std::string::npos && s.find("$pid") != std::string::npos) {
      return wcl_data(events());
    }
    if (s.find("_raid: table") != std::string::npos) return wcl_data(tables(s));
    if (s.find("p1: characterRankings") != std::string::npos) {
      Json page = {{"rankings", Json::array()}};
      // Amounts fall from 9000 to 8010 in steps of 10, and both pages hold the same hundred
      // entries. The player's 5000 dps is below them all.
      for (int i = 0; i < 100; ++i) page["rankings"].push_back(Json{{"amount", 9000 - i * 10}});
      Json world = Json::object();
      for (int i = 0; i < pulls; ++i) world["e" + std::to_string(101 + i)] = {{"p1", page}, {"p2", page}};
      return wcl_data(Json{{"worldData", world}});
    }
    // The opening brace is part of the match: it picks the query for the single top parse and
    // passes over the paged one, where the alias p1: stands before the same field name.
    if (s.find("{ characterRankings(") != std::string::npos) {
      Json world = Json::object();
      for (int i = 0; i < pulls; ++i) {
        // Every encounter leads to the same top parse, fight 3 of one benchmark report. The coach
        // has to carry that code and fight id into its next two requests, which the first test
        // checks in their text.
        world["e" + std::to_string(101 + i)] = {
            {"characterRankings",
             {{"rankings", Json::array({Json{{"name", "Topper"}, {"amount", 9100}, {"duration", duration_ms},
                                             {"report", {{"code", "BENCHabcd1234567"}, {"fightID", 3}}}}})}}}};
      }
      return wcl_data(Json{{"worldData", world}});
    }
    // Aliases here count pulls from r0, unlike the encounter aliases that start at e101. The actor
    // list maps the name Topper to id 7, and that id has to reappear as the sourceID of the damage
    // request that follows.
    if (s.find("r0: report(code:") != std::string::npos) {
      Json data = Json::object();
      Json auras = benchmark_flask ? Json::array({Json{{"ability", 17628}, {"name", "Flask of Supreme Power"}}})
                                   : Json::array();
      for (const auto& aura : bench_auras) auras.push_back(aura);
      for (int i = 0; i < pulls; ++i) {
        data["r" + std::to_string(i)] = {
            {"masterData", {{"actors", Json::array({Json{{"id", 7}, {"name", "Topper"}}})}}},
            {"fights", Json::array({Json{{"id", 3}, {"startTime", 0}, {"endTime", duration_ms}}})},
            {"ci", {{"data", Json::array({Json{{"sourceID", 7}, {"auras", auras}, {"gear", bench_gear}}})}}}};
      }
      return wcl_data(Json{{"reportData", data}});
    }
    // By default the benchmark deals all its 900 damage with Fireball to one target, which gives a
    // 100% ability share and 0% off-target. Its 100 casts make tick counts easy to read: 256 ticks
    // are 2.56 a cast.
    if (s.find("d0: report(code:") != std::string::npos) {
      Json data = Json::object();
      for (int i = 0; i < pulls; ++i) {
        data["d" + std::to_string(i)] = {
            {"pdmg", {{"data", {{"entries", bench_damage.is_null()
                                                ? Json::array({Json{{"guid", kFireball}, {"name", "Fireball"}, {"total", 900},
                                                                    {"targets", Json::array({Json{{"name", "Boss"}, {"total", 900}}})}}})
                                                : bench_damage}}}}},
            {"pcasts", {{"data", {{"entries", Json::array({Json{{"guid", kFireball}, {"total", 100}}})}}}}},
            {"pbuffs", {{"data", {{"auras", Json::array()}}}}}};
      }
      return wcl_data(Json{{"reportData", data}});
    }
    // An unrecognised query fails loudly with status 400 instead of returning empty data that an
    // analysis might accept.
    return Reply{400, R"({"errors":[{"message":"unexpected query"}]})"};
  }
};

class WclCoachTest : public testing::CommandTest {
 protected:
  // The credentials accepted by the fake and those written to the config have to be the same pair,
  // since the client logs in with what it finds in the config. The base SetUp runs first because
  // the steps after it use state() and root().
  void SetUp() override {
    CommandTest::SetUp();
    fake_.point(state());
    fake_.accept("Basic " + base64_encode("id-1:secret-1"));
    ASSERT_TRUE(update_config(state().store, [](AppConfig& config) -> Status {
      config.wcl_client_id = "id-1";
      config.wcl_client_secret = "secret-1";
      return {};
    }));
    client_ = {{"id", (root() / "wow/_classic_era_/Interface/AddOns").string()},
               {"name", "Era"},
               {"flavor", "classic_era"},
               {"flavorDir", "_classic_era_"},
               {"path", (root() / "wow/_classic_era_").string()},
               {"addonsPath", (root() / "wow/_classic_era_/Interface/AddOns").string()},
               {"manual", false}};
  }
  // The report is captured by copy, so the responder keeps working after the caller changes or
  // drops its own. Clearing the fake forgets earlier requests, which lets a test that loops over
  // cases look at the queries of the latest call alone.
  Result<Json> analyse(const CoachReport& report, Json player = nullptr, std::string input = "ABCDEFGH12345678") {
    fake_.respond([report](const WclSeenQuery& q) { return report.answer(q); });
    fake_.clear();
    return call("analyze_wcl_report", Json{{"client", client_}, {"reportInput", input}, {"playerName", player}});
  }
  // Findings are flattened to "category/severity" in the order returned. Tests compare the whole
  // list, so an extra finding, a missing one or a changed order fails as clearly as a wrong
  // severity.
  std::vector<std::string> categories(const Json& analysis) {
    std::vector<std::string> out;
    for (const auto& f : analysis["findings"]) out.push_back(f["category"].get<std::string>() + "/" + f["severity"].get<std::string>());
    return out;
  }
  testing::WclFake fake_;
  Json client_;
};

TEST_F(WclCoachTest, RequestsGoInOrderAndSevenPullsMakeTwoTableRequests) {
  CoachReport report;
  report.pulls = 7;
  auto answer = analyse(report, "Aria");
  ASSERT_TRUE(answer) << answer.error();
  const auto queries = fake_.queries();
  // Seven pulls cost eight requests: the report, the player's events, two table requests for pulls
  // 1 to 5 and 6 to 7, the ranking pages, the top parse, the benchmark's combatant info and its
  // tables. Fetching something per pull would show up here at once.
  ASSERT_EQ(queries.size(), 8u);
  EXPECT_NE(queries[0].query.find("report(code: $code) { title"), std::string::npos);
  EXPECT_EQ(queries[0].variables, (Json{{"code", "ABCDEFGH12345678"}}));
  EXPECT_NE(queries[1].query.find("fightIDs: [1,2,3,4,5,6,7]"), std::string::npos);
  EXPECT_EQ(queries[1].variables, (Json{{"code", "ABCDEFGH12345678"}, {"pid", 1}}));
  EXPECT_NE(queries[2].query.find("f5_pbuffs"), std::string::npos);
  EXPECT_EQ(queries[2].query.find("f6_raid"), std::string::npos);
  EXPECT_NE(queries[3].query.find("f7_raid"), std::string::npos);
  EXPECT_NE(queries[4].query.find("p1: characterRankings(className: \"Mage\", specName: \"Fire\""), std::string::npos);
  EXPECT_NE(queries[5].query.find("e101: encounter(id: 101) { characterRankings("), std::string::npos);
  EXPECT_NE(queries[6].query.find("r6: report(code: \"BENCHabcd1234567\")"), std::string::npos);
  EXPECT_NE(queries[7].query.find("d0: report(code: \"BENCHabcd1234567\") { pdmg: table(fightIDs: [3], dataType: "
                                  "DamageDone, sourceID: 7)"),
            std::string::npos);
  for (const auto& q : queries) EXPECT_EQ(q.site, "vanilla");
  // The code travels only in the variables of the user's report.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(queries[i].query.find("ABCDEFGH12345678"), std::string::npos);

  const Json& a = *answer;
  EXPECT_EQ(a["pulls"].size(), 7u);  // the trash fight is not a pull
  EXPECT_EQ(a["killsCount"], 7);
  EXPECT_EQ(a["selectedPlayer"]["name"], "Aria");
  EXPECT_EQ(a["selectedPlayer"]["wclCharacterId"], 555);
  std::vector<std::string> names;
  // The pet in the actor list must not appear among the players. The expected order also rules out
  // a plain byte sort, which would put the lower-case bob after Dorn.
  for (const auto& p : a["players"]) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Aria", "bob", "Cara", "Dorn"}));
  const Json& pull = a["pulls"][0];
  EXPECT_EQ(pull["raidRank"], 2);
  EXPECT_EQ(pull["raidDpsCount"], 2);
  // 1,500,000 damage over 300 s.
  EXPECT_EQ(pull["dps"], 5000.0);
  EXPECT_EQ(pull["parsePercent"], 80.0);
  EXPECT_EQ(pull["offTargetDamagePct"], 10.0);
  EXPECT_EQ(pull["topBenchmarkOffTargetPct"], 0.0);  // one target only
  EXPECT_EQ(pull["top1Dps"], 9100.0);
  EXPECT_EQ(pull["top1Player"], "Topper");
  EXPECT_EQ(pull["abilities"][0]["critPct"], 25.0);
  EXPECT_EQ(pull["abilities"][0]["targetsSummary"], "Boss: 90%, Add: 10%");
  EXPECT_EQ(pull["abilities"][0]["topBenchmarkSharePct"], 100.0);
  EXPECT_EQ(pull["fightWebUrl"], fake_.url("/vanilla/reports/ABCDEFGH12345678?type=damage-done&fight=1&source=1"));
  // A report with nothing to criticise still yields one finding, and the tests below use this
  // entry as the sign that no rule fired.
  EXPECT_EQ(categories(a), (std::vector<std::string>{"Execution/good"}));
  EXPECT_TRUE(a["findings"][0]["estimatedDpsGain"].is_null());

  // Reading the config back from the store shows that a successful analysis is also remembered on
  // disk, along with the chosen player.
  auto config = load_config(state().store);
  ASSERT_EQ(config.wcl_recent_reports.size(), 1u);
  EXPECT_EQ(config.wcl_recent_reports[0].player_name, "Aria");
  EXPECT_EQ(config.wcl_recent_reports[0].title, "Tuesday Raid");
}

// The four choices cover a name in another case, a part of a name ("or" occurs only in Dorn), an
// unknown name and none at all. The last two fall back to Aria.
TEST_F(WclCoachTest, PlayerChoiceAndPullFilter) {
  CoachReport report;
  report.pulls = 2;
  struct Case {
    Json player;
    std::string chosen;
  } cases[] = {{"CARA", "Cara"}, {"or", "Dorn"}, {"Nobody", "Aria"}, {nullptr, "Aria"}};
  for (const auto& c : cases) {
    auto answer = analyse(report, c.player);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["selectedPlayer"]["name"], c.chosen) << c.player.dump();
  }
  // A short stub pull is dropped once a real pull exists; a report of trash fails.
  report.pulls = 1;
  // This lone pull of 5 s is still listed, because there is no longer one to prefer.
  report.duration_ms = 5000;
  auto single = analyse(report);
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ((*single)["pulls"].size(), 1u);
  auto bad = analyse(report, nullptr, "https://www.warcraftlogs.com/reports/");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Report code in URL looks malformed.");
  // Five analyses of the same code succeeded before this point and left a single entry, since a
  // repeated code replaces the earlier one.
  EXPECT_EQ(load_config(state().store).wcl_recent_reports.size(), 1u);  // the failure stored nothing
}

// Most rules are tried on both sides of their threshold, so 3 misses pass, 4 are medium and 10 are
// high. For the weakness buff, 0.4 s and 18 s both pass while 5 s is reported: neither a very
// short hold nor a nearly full one counts as consumed early.
TEST_F(WclCoachTest, FindingRulesAtTheirBounds) {
  struct Case {
    std::string label;
    std::function<void(CoachReport&)> set;
    std::vector<std::string> findings;
  } cases[] = {
      {"3 misses", [](CoachReport& r) { r.misses = 3; }, {"Execution/good"}},
      {"4 misses", [](CoachReport& r) { r.misses = 4; }, {"Gear & Hit Cap/medium"}},
      {"10 misses", [](CoachReport& r) { r.misses = 10; }, {"Gear & Hit Cap/high"}},
      {"2 friendly casts", [](CoachReport& r) { r.friendly_casts = 2; }, {"Execution/good"}},
      {"3 friendly casts", [](CoachReport& r) { r.friendly_casts = 3; }, {"Survival & Mechanics/high"}},
      {"weakness 0.4 s and 18 s", [](CoachReport& r) { r.weakness_held_ms = {400, 18000}; }, {"Execution/good"}},
      {"weakness 5 s", [](CoachReport& r) { r.weakness_held_ms = {5000}; }, {"Cast Efficiency & Cooldowns/medium"}},
      {"idle", [](CoachReport& r) { r.active_share = 0.9; }, {"Cast Efficiency & Cooldowns/medium"}},
      {"flask", [](CoachReport& r) { r.benchmark_flask = true; }, {"Consumables & Pre-Pull/high"}},
      {"amplify 197 s",
       [](CoachReport& r) {
         r.class_name = "Warlock", r.spec = "Affliction", r.duration_ms = 197000, r.amplify_casts = 1;
         r.player_auras = {Json{{"guid", 18288}, {"name", "Amplify Curse"}, {"totalUptime", 1000}}};
       },
       {"Execution/good"}},
      {"amplify 198 s",
       [](CoachReport& r) {
         r.class_name = "Warlock", r.spec = "Affliction", r.duration_ms = 198000, r.amplify_casts = 1;
         r.player_auras = {Json{{"guid", 18288}, {"name", "Amplify Curse"}, {"totalUptime", 1000}}};
       },
       {"Cast Efficiency & Cooldowns/medium"}},
  };
  // A fresh report per case keeps one case's settings from leaking into the next.
  for (const auto& c : cases) {
    CoachReport report;
    c.set(report);
    auto answer = analyse(report);
    ASSERT_TRUE(answer) << c.label << ": " << answer.error();
    EXPECT_EQ(categories(*answer), c.findings) << c.label;
    const Json& f = (*answer)["findings"][0];
    // The label doubles as the key for these extra checks. Renaming a case without changing the
    // comparison here would skip them silently.
    if (c.label == "4 misses") {
      EXPECT_EQ(f["detail"], "4 full misses across 1 pulls (Fireball: 4).");
      EXPECT_EQ((*answer)["pulls"][0]["pullNotes"], Json::array({"4 full spell/attack miss(es)"}));
    }
    if (c.label == "3 friendly casts") {
      EXPECT_EQ(f["detail"],
                "Spent 3 casts attacking mind-controlled teammates on Boss 1 (#1 \u2014 3 casts on teammates) (0 WCL "
                "boss DPS credit, and persistent DoTs keep ticking on teammates after MC breaks)");
    }
    if (c.label == "weakness 5 s") {
      EXPECT_EQ(f["detail"],
                "Weakness Analyzer (+5% crit for 20s) was deleted early on 1 pull(s) by a non-periodic direct crit");
      EXPECT_EQ((*answer)["pulls"][0]["pullNotes"][0], "Weakness Analyzer consumed early after 5.0s / 20s by a direct crit");
    }
    if (c.label == "idle") EXPECT_EQ(f["detail"], "Movement/idle downtime on kills: Boss 1 (90.0% active)");
    if (c.label == "flask") {
      EXPECT_EQ(f["detail"], "Compared against #1 same-spec logs on these bosses, you missed: Flask of Supreme Power "
                             "(missed on 1/1 pulls).");
      EXPECT_EQ(f["marketSearchTerms"], Json::array({"Flask of Supreme Power"}));
    }
    if (c.label == "amplify 198 s") {
      EXPECT_EQ(f["detail"], "Only used 1 Amplify Curse (3m CD) on >3:15 kills: Boss 1 (198s)");
    }
  }
}

// Sixteen gear slots, empty but for `slots`.
Json gear(std::initializer_list<std::pair<const int, Json>> slots) {
  Json out = Json::array();
  // Id 0 marks an empty slot. The index is the slot number, and the cases below use 0 for head, 2
  // for shoulders, 8 for wrist and 15 for the weapon, so keys must stay under 16.
  for (int i = 0; i < 16; ++i) out.push_back(Json{{"id", 0}});
  for (const auto& [slot, piece] : slots) out[slot] = piece;
  return out;
}

TEST_F(WclCoachTest, DungeonZoneIsLookedUpByTheFirstEncounter) {
  struct Case {
    std::string zone, lookup, shown;
    bool asked;
  } cases[] = {{"Dungeons", "Scholomance", "Scholomance", true},
               {"dungeons", "Stratholme", "Stratholme", true},
               {"Dungeons", "", "Dungeons", true},  // an empty answer keeps the report's zone
               {"Molten Core", "Scholomance", "Molten Core", false}};
  for (const auto& c : cases) {
    CoachReport report;
    report.pulls = 2;
    report.zone = c.zone;
    report.dungeon_zone = c.lookup;
    auto answer = analyse(report);
    ASSERT_TRUE(answer) << c.zone << ": " << answer.error();
    EXPECT_EQ((*answer)["zoneName"], c.shown) << c.zone;
    std::vector<Json> lookups;
    for (const auto& q : fake_.queries()) {
      if (q.query.find("zone { name }") != std::string::npos) lookups.push_back(q.variables);
    }
    // The report has two pulls, encounters 101 and 102, yet exactly one lookup is expected, for
    // 101. A named raid zone expects none, even though the fake has an answer ready.
    const std::vector<Json> expected = c.asked ? std::vector<Json>{Json{{"e", 101}}} : std::vector<Json>{};
    EXPECT_EQ(lookups, expected) << c.zone;
  }
}

TEST_F(WclCoachTest, CleaveTicksEnchantsAndBuffRulesAtTheirBounds) {
  // The benchmark's total stays at 1000, so add / 10 is its off-target percentage. Against the
  // player's 10%, 280 is a gap of 18 points and is reported, while 279 is a gap of 17.9 and is
  // not.
  auto cleave = [](double add) {
    return [add](CoachReport& r) {
      r.bench_damage = Json::array();
      r.bench_damage.push_back(Json{{"guid", kFireball}, {"name", "Fireball"}, {"total", 1000 - add},
                                    {"targets", Json::array({Json{{"name", "Boss"}, {"total", 1000 - add}}})}});
      r.bench_damage.push_back(Json{{"guid", 2120}, {"name", "Flamestrike"}, {"total", add},
                                    {"targets", Json::array({Json{{"name", "Add"}, {"total", add}}})}});
    };
  };
  // Divided by the benchmark's 100 casts, 256 ticks are 2.56 and 254 are 2.54. Compared with the
  // player's 2.00, the first gap is reported and the second is not.
  auto ticks = [](int bench_ticks) {
    return [bench_ticks](CoachReport& r) {
      r.player_ticks = 240;  // 2.00 a cast over 120 casts
      r.bench_damage = Json::array({Json{{"guid", kFireball}, {"name", "Fireball"}, {"total", 900},
                                         {"tickCount", bench_ticks},
                                         {"targets", Json::array({Json{{"name", "Boss"}, {"total", 900}}})}}});
    };
  };
  // This sets up every condition for the Burning Shadow finding: an Affliction warlock who died,
  // without the aura and without pet damage, in a report where the buff was seen. The cases that
  // reuse it each remove one condition, and the finding must vanish.
  auto affliction = [](CoachReport& r) {
    r.class_name = "Warlock", r.spec = "Affliction";
    r.burning_shadow_seen = true;
    r.death_at_ms = 100000;
  };
  const Json oiled = Json{{"id", 19356}, {"temporaryEnchant", 2628}};
  struct Case {
    std::string label;
    std::function<void(CoachReport&)> set;
    std::vector<std::string> findings;
    std::string detail;  // of the first finding, when given
  } cases[] = {
      {"cleave 28% vs 10%", cleave(280), {"Cleave & Target Priority/high"},
       "Boss 1: top Fire dealt 28% multi-target/cleave damage + Flamestrike (28% of top parse) vs. your 10%"},
      {"cleave 27.9% vs 10%", cleave(279), {"Execution/good"}, ""},
      {"ticks 0.56 behind", ticks(256), {"Cast Efficiency & Cooldowns/medium"},
       "Lower ticks/cast on channeled filler: Fireball on Boss 1 (2.00 ticks/cast vs. 2.56 on #1 benchmark)"},
      {"ticks 0.54 behind", ticks(254), {"Execution/good"}, ""},
      {"no weapon oil",
       [&](CoachReport& r) { r.bench_gear = gear({{15, oiled}}); },
       {"Consumables & Pre-Pull/high"},
       "Compared against #1 same-spec logs on these bosses, you missed: Wizard Oil (missed on 1/1 pulls)."},
      {"no weapon stone",
       [&](CoachReport& r) {
         // The same enchant on the benchmark's weapon is named by the player's class: Wizard Oil
         // for the mage, Weapon Stone / Oil for the warrior. The second is no single item, and it
         // yields no market search term.
         r.class_name = "Warrior", r.spec = "Fury";
         r.bench_gear = gear({{15, oiled}});
       },
       {"Consumables & Pre-Pull/high"},
       "Compared against #1 same-spec logs on these bosses, you missed: Weapon Stone / Oil (missed on 1/1 pulls)."},
      {"weapon oiled",
       [&](CoachReport& r) {
         r.bench_gear = gear({{15, oiled}});
         r.player_gear = gear({{15, oiled}});
       },
       {"Execution/good"}, ""},
      {"burning shadow missing", affliction, {"Consumables & Pre-Pull/high", "Survival & Mechanics/high"},
       "Compared against #1 same-spec logs on these bosses, you missed: Burning Shadow (Demonic Sacrifice +15%) "
       "(missed on 1/1 pulls)."},
      {"burning shadow worn",
       [&](CoachReport& r) {
         affliction(r);
         r.player_auras = {Json{{"guid", 18789}, {"name", "Burning Shadow"}, {"totalUptime", 300000}}};
       },
       {"Survival & Mechanics/high"}, ""},
      {"imp out",
       [&](CoachReport& r) {
         affliction(r);
         // Pet damage in the player's own table is enough to count the pet as active.
         r.player_damage = {Json{{"guid", 688}, {"name", "Firebolt"}, {"total", 1000}}};
       },
       {"Survival & Mechanics/high"}, ""},
      {"nobody had burning shadow",
       [&](CoachReport& r) {
         affliction(r);
         r.burning_shadow_seen = false;
       },
       {"Survival & Mechanics/high"}, ""},
      {"alive", [&](CoachReport& r) { affliction(r), r.death_at_ms.reset(); }, {"Execution/good"}, ""},
      {"one enchant gap",
       [](CoachReport& r) {
         r.bench_gear = gear({{0, Json{{"id", 1}, {"permanentEnchant", 2544}}},
                              {2, Json{{"id", 2}, {"permanentEnchant", 2605}}}});  // shoulders are not compared
         r.player_gear = gear({{0, Json{{"id", 10}}}, {2, Json{{"id", 11}}}});
       },
       {"Gear & Hit Cap/medium"}, "Gear enchant gaps vs. top parses: Head (unenchanted)."},
      {"two enchant gaps",
       [](CoachReport& r) {
         r.bench_gear = gear({{8, Json{{"id", 1}, {"permanentEnchant", 7665}}},
                              {0, Json{{"id", 2}, {"permanentEnchant", 2544}}}});
         // Both kinds of gap meet here: a weaker enchant on the wrist and none on the head. Two
         // gaps raise the severity from medium to high, and the head is named first because gaps
         // are listed by slot.
         r.player_gear = gear({{8, Json{{"id", 10}, {"permanentEnchant", 929}}}, {0, Json{{"id", 11}}}});
       },
       {"Gear & Hit Cap/high"},
       "Gear enchant gaps vs. top parses: Head (unenchanted); Wrist (+7 Stamina equipped \u2014 top parses run +16 "
       "Greater Spellpower)."},
      {"affliction weapon",
       [](CoachReport& r) {
         r.class_name = "Warlock", r.spec = "Affliction";
         r.bench_gear = gear({{15, Json{{"id", 1}, {"permanentEnchant", 7662}}}});
         r.player_gear = gear({{15, Json{{"id", 10}, {"permanentEnchant", 8217}}}});
       },
       {"Gear & Hit Cap/medium"},
       "Gear enchant gaps vs. top parses: Weapon (Revelation non-periodic crit proc equipped \u2014 top Affliction "
       "parses run 2H +65 Spellblasting or +30 Spell Power)."},
      {"no gap: other enchant, empty slot",
       [](CoachReport& r) {
         r.bench_gear = gear({{15, Json{{"id", 1}, {"permanentEnchant", 7662}}},
                              {0, Json{{"id", 2}, {"permanentEnchant", 2544}}}});
         // The weapon enchants match the Affliction case above but draw no finding for another
         // spec. The head slot is empty on the player's side, so its enchant is not counted as
         // missing either.
         r.player_gear = gear({{15, Json{{"id", 10}, {"permanentEnchant", 8217}}}});  // a Fire mage; no helm
       },
       {"Execution/good"}, ""},
  };
  for (const auto& c : cases) {
    CoachReport report;
    c.set(report);
    auto answer = analyse(report);
    ASSERT_TRUE(answer) << c.label << ": " << answer.error();
    EXPECT_EQ(categories(*answer), c.findings) << c.label;
    if (!c.detail.empty()) {
      // Matching a part of the text leaves room for other remarks in the same finding. Cases with
      // an empty detail check the categories alone.
      const std::string detail = (*answer)["findings"][0]["detail"];
      EXPECT_NE(detail.find(c.detail), std::string::npos) << c.label << ": " << detail;
    }
    if (c.label == "burning shadow missing") {
      const Json& notes = (*answer)["pulls"][0]["pullNotes"];
      EXPECT_NE(std::find(notes.begin(), notes.end(), "Missing Burning Shadow (+15% Shadow) & no active pet!"),
                notes.end())
          << notes.dump();
    }
    if (c.label == "no weapon oil") {
      EXPECT_EQ((*answer)["findings"][0]["marketSearchTerms"], Json::array({"Wizard Oil"}));
    }
    if (c.label == "no weapon stone") {
      EXPECT_EQ((*answer)["findings"][0]["marketSearchTerms"], Json::array());
    }
  }
}

TEST_F(WclCoachTest, SevenMissedConsumablesListSixAndSearchAll) {
  CoachReport report;
  const char* names[] = {"Flask of Supreme Power", "Greater Arcane Elixir", "Elixir of Shadow Power",
                         "Elixir of Greater Firepower", "Mageblood Potion", "Juju Power", "Winterfall Firewater"};
  std::uint32_t id = 17000;
  // The ids are made-up consecutive numbers, so these buffs have to be recognised by name.
  for (const char* name : names) report.bench_auras.push_back(Json{{"ability", id++}, {"name", name}});
  auto answer = analyse(report);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(categories(*answer), (std::vector<std::string>{"Consumables & Pre-Pull/high"}));
  const Json& f = (*answer)["findings"][0];
  EXPECT_EQ(f["detail"],
            "Compared against #1 same-spec logs on these bosses, you missed: Flask of Supreme Power (missed on 1/1 "
            "pulls), Greater Arcane Elixir (missed on 1/1 pulls), Elixir of Shadow Power (missed on 1/1 pulls), Elixir "
            "of Greater Firepower (missed on 1/1 pulls), Mageblood Potion (missed on 1/1 pulls), Juju Power (missed on "
            "1/1 pulls).");
  // The sentence stops after six names, but the search terms are drawn from all seven: Winterfall
  // Firewater, the seventh, is here. Mageblood Potion and Juju Power are absent, so being missed
  // does not by itself make a buff a search term.
  EXPECT_EQ(f["marketSearchTerms"], Json::array({"Flask of Supreme Power", "Greater Arcane Elixir", "Elixir of Shadow Power",
                                                 "Elixir of Greater Firepower", "Winterfall Firewater"}));
  EXPECT_EQ((*answer)["pulls"][0]["missingConsumables"].size(), 7u);
}

// A death near the start (12 s) or just before the kill (297 s of 300) is still a finding but
// carries no estimate of lost dps. Only the death at 100 s gets one.
TEST_F(WclCoachTest, DeathsBeforeTheKillAreEstimated) {
  struct Case {
    double at_ms;
    bool estimated;
  } cases[] = {{12000, false}, {297000, false}, {100000, true}};
  for (const auto& c : cases) {
    CoachReport report;
    report.death_at_ms = c.at_ms;
    auto answer = analyse(report);
    ASSERT_TRUE(answer) << answer.error();
    const Json& pull = (*answer)["pulls"][0];
    EXPECT_EQ(pull["died"], true);
    EXPECT_EQ(pull["deathAbility"], "Lava Burst");
    EXPECT_EQ(pull["estimatedDeathDpsLoss"].is_null(), !c.estimated) << c.at_ms;
    EXPECT_EQ(categories(*answer), (std::vector<std::string>{"Survival & Mechanics/high"}));
    if (c.estimated) {
      // 1,500,000 damage in the 100 s alive is 15000 dps, against 5000 over the whole 300 s pull,
      // hence about 10000 lost.
      EXPECT_EQ(pull["pullNotes"].back(), "Died 200s before kill (~10000 DPS lost)");
      EXPECT_EQ((*answer)["findings"][0]["detail"], "Died 1 time(s): Boss 1 (#1 at 100s to Lava Burst)");
    }
  }
}

TEST(WclConsumables, KnownBuffsAndTheirMarketNames) {
  EXPECT_TRUE(is_raid_consumable_buff(" Flask of Supreme Power "));
  // A familiar phrase inside the name is not enough: this one contains "Supreme Power" and is
  // still refused. The first check shows that surrounding spaces are ignored.
  EXPECT_FALSE(is_raid_consumable_buff("Noggenfogger Elixir of Supreme Power"));
  EXPECT_FALSE(is_raid_consumable_buff("XP BOOST well fed"));
  EXPECT_FALSE(is_raid_consumable_buff(""));
  EXPECT_EQ(consumable_display_name("Major Spellblasting Potion"), "Major Spellblasting Potion");
  // A buff without one particular item behind it has no market name, and the empty optional says
  // so.
  EXPECT_EQ(consumable_display_name("Well Fed"), std::nullopt);
}

TEST(WclRecentReports, SameCodeOnceAndTwelveAtMost) {
  std::vector<WclSavedReport> list;
  remember_wcl_report(list, WclSavedReport{"ABCD", "first", "z", 1, "u", std::nullopt});
  remember_wcl_report(list, WclSavedReport{"ABCD", "second", "z", 2, "u", std::nullopt});
  // Codes are compared without regard to case, so "abcd" replaces "ABCD" and the newest details
  // win.
  remember_wcl_report(list, WclSavedReport{"abcd", "third", "z", 3, "u", std::nullopt});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "third");
  // Thirteen new codes on top of the one already stored make fourteen. The list keeps the newest
  // first and drops from the end, so "abcd" and R0 fall out and R12 to R1 remain.
  for (int i = 0; i < 13; ++i) remember_wcl_report(list, WclSavedReport{"R" + std::to_string(i), "", "", 0, "", {}});
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front().code, "R12");
  EXPECT_EQ(list.back().code, "R1");
}

}  // namespace
}  // namespace corvanthe
