#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "log_builder.hpp"

using namespace corvanthe;
using namespace corvanthe::combat_log;
using namespace corvanthe::combat_log::testing;

namespace {

CombatLogAnalysis analyze_ok(const std::string& text) {
  auto result = analyze_text(text);
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? *result : CombatLogAnalysis{};
}

// A pull of `length` ms against `enemy` with `total` damage from Thrall, in ten hits.
Log pull(const U& enemy, std::int64_t start, std::int64_t length, std::uint64_t total) {
  Log log;
  for (int i = 0; i <= 10; ++i) log.damage(start + length * i / 10, kThrall, enemy, i == 0 ? 0 : total / 10);
  return log;
}

}  // namespace

TEST(Analysis, LoggedKillWithRosterTimelinesAndTips) {
  Log log;
  log.zone(0, "Molten Core")
      .encounter_start(1000, 672, "Ragnaros")
      .cast(1500, kThrall, "Shield Slam")
      .damage(2000, kThrall, kRag, 3000, -1, "Shield Slam", 23922, true)
      .heal(3000, kAnduin, kThrall, 1000, 400, 50)
      .swing(4000, kRag, kThrall, 2500, true)
      .encounter_end(31000, 672, "Ragnaros", true);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 1u);
  const auto& f = a.fights[0];
  EXPECT_EQ(f.summary.name, "Ragnaros");
  EXPECT_EQ(f.summary.encounter_id, 672u);
  EXPECT_TRUE(f.summary.is_boss);
  EXPECT_TRUE(f.summary.kill);
  EXPECT_EQ(f.summary.duration_ms, 30000u);
  EXPECT_EQ(f.summary.start_offset_ms, 1000);
  EXPECT_EQ(f.summary.raw_start_line, 2u);
  EXPECT_EQ(f.summary.raw_end_line, 7u);
  EXPECT_EQ(f.timeline_dps.size(), 16u);
  EXPECT_EQ(f.timeline_dps[0], 1500u);
  EXPECT_EQ(f.timeline_hps[1], 325u);
  ASSERT_EQ(f.players.size(), 2u);
  EXPECT_EQ(f.players[0].name, "Thrall");
  EXPECT_EQ(f.players[0].class_name, "Warrior");
  EXPECT_EQ(f.players[0].spec_name, "Protection");
  EXPECT_EQ(f.players[0].role, "tank");
  EXPECT_EQ(f.players[0].realm, "Realm");
  EXPECT_EQ(f.players[0].damage_taken, 2500u);
  EXPECT_EQ(f.players[0].dps, 100.0);
  EXPECT_EQ(f.players[1].healing_done, 650u);
  EXPECT_EQ(f.players[1].raw_healing, 1000u);
  EXPECT_EQ(f.players[1].overheal_pct, 35.0);
  EXPECT_EQ(a.zone_name, "Molten Core");
  EXPECT_EQ(a.title, "Molten Core (1 Boss Kills)");
  EXPECT_EQ(a.boss_kills, 1u);
  EXPECT_EQ(a.wipes, 0u);
  EXPECT_EQ(a.realm, "Realm");
  EXPECT_EQ(a.duration_ms, 31000u);
  EXPECT_EQ(a.started_at, days_from_civil(2026, 4, 12) * 86400 + 20 * 3600);
  ASSERT_EQ(a.participants.size(), 2u);
  EXPECT_EQ(a.participants[0].name, "Thrall");
  // Deathless recognised pull.
  ASSERT_FALSE(f.coach_tips.empty());
  EXPECT_EQ(f.coach_tips.back().severity, "good");
  EXPECT_EQ(f.coach_tips.back().detail, "Clean survival execution across all 2 raid members.");
}

// The whole analysis of small hand-written logs, key for key (order, null against left out),
// against files kept beside the tests; COMBAT_LOG_WRITE_GOLDEN=1 writes them afresh.
void expect_golden(const std::string& name, const Log& log) {
  auto a = analyze_ok(log.text);
  const std::string actual = analysis_json(a);
  const std::string path = std::string(COMBAT_LOG_TEST_DATA) + "/" + name;
  if (std::getenv("COMBAT_LOG_WRITE_GOLDEN")) std::ofstream(path) << actual;
  std::ifstream in(path);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
}

TEST(Analysis, GoldenPreviewOfASmallLog) {
  Log wipe;
  wipe.zone(0, "Molten Core")
      .encounter_start(1000, 672, "Ragnaros")
      .summon(1100, kJaina, kWolf)
      .aura(1200, "APPLIED", kJaina, 17538, "Elixir of the Mongoose")
      .cast(1500, kThrall, "Sunder Armor")
      .damage(2000, kJaina, kRag, 1200, -1, "Fireball", 133, true)
      .swing(2500, kWolf, kRag, 300)
      .miss(2600, kThrall, kRag, "PARRY")
      .heal(3000, kAnduin, kThrall, 1000, 250)
      .interrupt(3500, kThrall, kRag)
      .swing(4000, kRag, kThrall, 2500, true)
      .damage(5000, kRag, kJaina, 4000, 1500, "Lava Burst", 21158)
      .died(5001, kJaina)
      .encounter_end(9000, 672, "Ragnaros", false);
  expect_golden("golden_wipe.json", wipe);

  // A kill with an advanced block (replay), a consumable cast and an aura removed.
  const std::string block = "Creature-0-1-2-3-11502-0000000001,0000000000000000,800,1000,0,0,0,0,0,0,-1,0,"
                            "12.5,-40.25,409,1.5,63";
  Log kill;
  kill.encounter_start(0, 672, "Ragnaros")
      .aura(0, "APPLIED", kThrall, 2687, "Songflower Serenade")
      .cast(1000, kThrall, "Major Healing Potion")
      .raw(3000, format("SPELL_DAMAGE,{},133,\"Fireball\",0x4,{},500,-1,4,0,0,0,nil,nil,nil", Log::units(kJaina, kRag), block))
      .swing(4000, kThrall, kRag, 700)
      .aura(20000, "REMOVED", kThrall, 2687, "Songflower Serenade")
      .died(29000, kRag)
      .encounter_end(30000, 672, "Ragnaros", true);
  expect_golden("golden_kill.json", kill);

  // Two pulls split by a gap of 26001 ms, the second recognised (18000 ms, 45000 damage).
  Log pulls = pull(kAdd, 0, 6000, 10000);
  Log second = pull(kAdd, 6000 + 26001, 18000, 45000);
  pulls.text += second.text;
  pulls.died(6000 + 26001 + 18000, kAdd);
  expect_golden("golden_pulls.json", pulls);
}

// A log's fights are written on several threads at once: the text is the one a single writer
// gives, element by element, and reads back as the same fights.
TEST(Analysis, FightsWrittenSideBySideAsOneWriterWritesThem) {
  Log log;
  for (int i = 0; i < 24; ++i) {
    Log one = pull(i % 2 ? kAdd : kRag, i * 60000, 6000 + i * 500, 10000 + i * 1000);
    log.text += one.text;
  }
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 24u);
  std::string one_by_one = "[";
  for (const auto& fight : a.fights) one_by_one += (one_by_one.size() > 1 ? "," : "") + json::to_compact(fight);
  one_by_one += "]";
  const std::string written = json::to_compact(a.fights);
  EXPECT_EQ(written, one_by_one);
  auto back = json::from_text<std::vector<FightAnalysis>>(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_compact(*back), written);
  // A pretty text keeps its indentation, written by one writer.
  EXPECT_EQ(json::to_pretty(a.fights).substr(0, 8), "[\n  {\n  ");
}

TEST(Analysis, BackToBackEncountersAndEndDuringAPull) {
  Log log;
  log.encounter_start(0, 672, "Ragnaros")
      .damage(1000, kThrall, kRag, 500)
      .encounter_start(6000, 671, "Majordomo")
      .damage(7000, kThrall, kRag, 500)
      .encounter_end(12000, 671, "Majordomo", true);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 2u);
  EXPECT_FALSE(a.fights[0].summary.kill);
  EXPECT_EQ(a.fights[0].summary.duration_ms, 1000u);  // a logged encounter lasts at least 1000 ms
  EXPECT_TRUE(a.fights[1].summary.kill);
  EXPECT_EQ(a.wipes, 1u);
  EXPECT_EQ(a.boss_kills, 1u);

  // An end during a pull: the pull keeps the end's identifier unless recognition sets one.
  Log p = pull(kAdd, 0, 6000, 10000);
  p.encounter_end(7000, 777, "Something", true);
  auto b = analyze_ok(p.text);
  ASSERT_EQ(b.fights.size(), 1u);
  EXPECT_EQ(b.fights[0].summary.encounter_id, 777u);
  EXPECT_FALSE(b.fights[0].summary.is_boss);
  EXPECT_FALSE(b.fights[0].summary.kill);  // the success flag gives way to the main enemy's rule
  EXPECT_EQ(b.fights[0].summary.duration_ms, 7000u);
}

TEST(Analysis, PullGapsAndLengths) {
  struct Case {
    std::int64_t gap;
    std::size_t fights;
  };
  for (const Case& c : {Case{26000, 1}, Case{26001, 2}}) {
    Log log = pull(kAdd, 0, 6000, 10000);
    Log more = pull(kAdd, 6000 + c.gap, 6000, 10000);
    auto a = analyze_ok(log.text + more.text);
    EXPECT_EQ(a.fights.size(), c.fights) << c.gap;
  }
  EXPECT_FALSE(analyze_text(pull(kAdd, 0, 4999, 10000).text));
  auto kept = analyze_ok(pull(kAdd, 0, 5000, 10000).text);
  ASSERT_EQ(kept.fights.size(), 1u);
  EXPECT_EQ(kept.fights[0].summary.name, "Lava Spawn");
  EXPECT_EQ(kept.fights[0].summary.duration_ms, 5000u);
  EXPECT_EQ(kept.zone_name, "Azeroth Raid / Dungeon");
  EXPECT_EQ(kept.title, "Azeroth Raid / Dungeon Combat Log");
  // Healing alone, outside encounters, makes no fight.
  Log heals;
  heals.heal(0, kAnduin, kThrall, 500).heal(9000, kAnduin, kThrall, 500);
  auto none = analyze_text(heals.text);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoFightsMessage);
}

TEST(Analysis, RecognisedPullsByLengthAndDamage) {
  const U zero{"Creature-0-1-2-3-0-0000000009", "Nameless"};
  struct Case {
    U enemy;
    std::uint64_t damage;
    bool recognised;
    std::uint32_t encounter;
  };
  const std::vector<Case> cases = {
      {kAdd, 45000, true, 118456}, {zero, 45000, true, 99001}, {kAdd, 44999, false, 0}};
  for (const auto& c : cases) {
    Log log = pull(c.enemy, 0, 18000, c.damage);
    if (c.damage == 44999) log = pull(c.enemy, 0, 18000, 44990);
    log.died(18000, c.enemy);
    auto a = analyze_ok(log.text);
    ASSERT_EQ(a.fights.size(), 1u);
    EXPECT_EQ(a.fights[0].summary.is_boss, c.recognised) << c.damage;
    EXPECT_EQ(a.fights[0].summary.encounter_id, c.encounter) << c.damage;
    EXPECT_TRUE(a.fights[0].summary.kill);
    EXPECT_EQ(a.boss_kills, c.recognised ? 1u : 0u);
  }
  // A known boss names the zone and the title.
  auto rag = analyze_ok(pull(kRag, 0, 6000, 1000).text);
  EXPECT_EQ(rag.fights[0].summary.encounter_id, 672u);
  EXPECT_EQ(rag.zone_name, "Molten Core");
  EXPECT_EQ(rag.wipes, 1u);
}

TEST(Analysis, PetsDeathsAndFeignDeath) {
  Log log;
  log.summon(0, kThrall, kWolf)
      .swing(0, kWolf, kRag, 100)
      .swing(1000, kThrall, kRag, 200)
      .damage(2000, kRag, kJaina, 1000, 300);
  for (int i = 0; i < 15; ++i) log.damage(3000 + i * 100, kRag, kJaina, 10 + i);
  log.heal(4700, kAnduin, kJaina, 100).died(4800, kJaina).died(4900, kThrall, true).damage(6000, kThrall, kRag, 10);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 1u);
  const auto& f = a.fights[0];
  const PlayerSummary* thrall = nullptr;
  const PlayerSummary* jaina = nullptr;
  for (const auto& p : f.players) {
    if (p.name == "Thrall") thrall = &p;
    if (p.name == "Jaina") jaina = &p;
  }
  ASSERT_TRUE(thrall && jaina);
  ASSERT_EQ(thrall->damage_abilities.size(), 3u);
  EXPECT_EQ(thrall->damage_abilities[0].name, "Melee");
  EXPECT_EQ(thrall->damage_abilities[1].name, "Pet: Melee");
  EXPECT_EQ(thrall->damage_abilities[1].spell_id, 1u);
  EXPECT_TRUE(thrall->damage_abilities[1].is_pet);
  EXPECT_EQ(thrall->deaths, 0u);  // feign death
  EXPECT_EQ(jaina->damage_taken, 1000u + 15 * 10 + 105);
  ASSERT_EQ(f.deaths.size(), 1u);
  const DeathRecap& d = f.deaths[0];
  EXPECT_EQ(d.player_name, "Jaina");
  EXPECT_EQ(d.events.size(), 14u);  // the fifteenth suffered event pushed the first out
  EXPECT_EQ(d.events.back().kind, "heal");
  EXPECT_EQ(d.killing_source, "Ragnaros");
  EXPECT_EQ(d.killing_amount, 24u);
  // Damage done counts effective damage: a 1000 hit with 300 overkill on a player is taken whole.
  EXPECT_EQ(f.summary.total_damage, 310u);
}

// Texts are looked up by a hash of a few of their bytes: names, identifiers and spells that
// differ only elsewhere stay apart.
TEST(Analysis, LookAlikeTextsStayApart) {
  // The same length and the same first, middle and last eight bytes.
  const U one{"Player-1-0000000A", "Aaaaaaaaa1bbbbbbbbbbcccccc-Realm"};
  const U two{"Player-1-0000000B", "Aaaaaaaaa2bbbbbbbbbbcccccc-Realm"};
  const U boss{"Creature-0-1-2-3-11502-0000000001", "Ragnaros"};
  const U twin{"Creature-0-7-2-3-11502-0000000001", "Ragnaros"};
  Log log;
  for (int i = 0; i < 10; ++i) {
    log.damage(i * 1000, one, boss, 100, -1, "Flames of the Burning Legion Rank 1", 501)
        .damage(i * 1000 + 10, one, twin, 1, -1, "Flames of Xhe Burning Legion Rank 1", 502)
        .damage(i * 1000 + 20, two, twin, 7, -1, "Flames of the Burning Legion Rank 1", 501);
  }
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 1u);
  std::map<std::string, const PlayerSummary*> players;
  for (const auto& p : a.fights[0].players) players[p.name] = &p;
  ASSERT_EQ(players.size(), 2u);
  ASSERT_TRUE(players.count("Aaaaaaaaa1bbbbbbbbbbcccccc") && players.count("Aaaaaaaaa2bbbbbbbbbbcccccc"));
  EXPECT_EQ(players["Aaaaaaaaa1bbbbbbbbbbcccccc"]->damage_done, 1010u);
  EXPECT_EQ(players["Aaaaaaaaa2bbbbbbbbbbcccccc"]->damage_done, 70u);
  const auto& abilities = players["Aaaaaaaaa1bbbbbbbbbbcccccc"]->damage_abilities;
  ASSERT_EQ(abilities.size(), 2u);
  EXPECT_EQ(abilities[0].name, "Flames of the Burning Legion Rank 1");
  EXPECT_EQ(abilities[1].name, "Flames of Xhe Burning Legion Rank 1");
}

TEST(Analysis, ManyLookAlikeUnitsAreCountedApart) {
  // Players whose identifiers and names differ only inside, between the stretches a quick hash
  // of a few bytes would look at; each deals its own damage.
  Log log;
  log.encounter_start(0, 672, "Ragnaros");
  constexpr int kPlayers = 3000;
  for (int i = 0; i < kPlayers; ++i) {
    const U player{format("Player-4395-0{:04}A1B2C3D", i), format("Aaaaaaaaa{:04}bbbbbbbbbbbcccccc-Realm", i)};
    log.damage(1000 + i, player, kRag, 1000 + i);
  }
  log.encounter_end(9000, 672, "Ragnaros", true);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 1u);
  ASSERT_EQ(a.participants.size(), std::size_t{kPlayers});
  std::map<std::string, std::uint64_t> damage;
  for (const auto& p : a.fights[0].players) damage[p.guid] = p.damage_done;
  ASSERT_EQ(damage.size(), std::size_t{kPlayers});
  for (int i = 0; i < kPlayers; ++i) EXPECT_EQ(damage[format("Player-4395-0{:04}A1B2C3D", i)], 1000u + i) << i;
}

TEST(Analysis, DeathWithOnlyHealsInTheWindow) {
  Log log;
  log.damage(0, kThrall, kRag, 100).damage(100, kRag, kJaina, 500);
  log.heal(13000, kAnduin, kJaina, 300).died(13500, kJaina).damage(14000, kThrall, kRag, 100);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights[0].deaths.size(), 1u);
  const auto& d = a.fights[0].deaths[0];
  EXPECT_EQ(d.killing_source, "Environment");
  EXPECT_EQ(d.killing_ability, "Fatal Damage");
  EXPECT_EQ(d.killing_amount, 0u);
  EXPECT_EQ(d.events.size(), 1u);
}

TEST(Analysis, ClockSetBackInvalidTextAndCrlf) {
  // A clock set back by hours is no year rollover; no duration goes negative.
  const std::int64_t late = 10 * 3600 * 1000;
  Log back;
  back.raw(0, "COMBAT_LOG_VERSION,20").encounter_start(late, 672, "Ragnaros").damage(late + 6000, kThrall, kRag, 100);
  back.damage(1000, kThrall, kRag, 100).encounter_end(2000, 672, "Ragnaros", true);
  auto a = analyze_ok(back.text);
  ASSERT_EQ(a.fights.size(), 1u);
  EXPECT_EQ(a.fights[0].summary.duration_ms, 1000u);
  EXPECT_EQ(a.fights[0].summary.start_offset_ms, late);
  EXPECT_EQ(a.duration_ms, 2000u);
  // A pull whose last stamp lies before its start lasts 0 ms and is dropped.
  Log pull_back = pull(kAdd, late, 6000, 10000);
  pull_back.damage(1000, kThrall, kAdd, 100);
  EXPECT_FALSE(analyze_text(pull_back.text));

  // A line that is not UTF-8 takes no number; CRLF line ends read the same as LF.
  Log lf = pull(kAdd, 0, 6000, 10000);
  Log crlf;
  crlf.end = "\r\n";
  crlf.text = "4/12 20:00:00.000  SPELL_DAMAGE,\xff\xfe\r\n";
  Log rest = pull(kAdd, 0, 6000, 10000);
  for (char c : rest.text) {
    if (c == '\n') crlf.text += '\r';
    crlf.text += c;
  }
  auto plain = analyze_ok(lf.text);
  auto crlf_result = analyze_ok(crlf.text);
  EXPECT_EQ(analysis_json(plain), analysis_json(crlf_result));
  EXPECT_EQ(crlf_result.fights[0].summary.raw_start_line, 1u);
}

TEST(Analysis, RealmAndTitleRules) {
  const U anonymous{"Player-1-00000009", "Solo"};
  Log log = pull(kAdd, 0, 6000, 10000);
  auto forever = analyze_text(log.text, 0, "forever");
  ASSERT_TRUE(forever);
  EXPECT_EQ(forever->realm, "Realm");
  Log nameless;
  for (int i = 0; i <= 6; ++i) nameless.damage(i * 1000, anonymous, kAdd, 100);
  EXPECT_EQ(analyze_text(nameless.text, 0, "forever")->realm, "Forever");
  EXPECT_EQ(analyze_text(nameless.text, 0, "retail")->realm, "Unknown");
  auto source = memory_source(log.text, false);
  AnalysisInput input{"retail", "  Given ", std::string("  Raid Night "), 0};
  auto titled = analyze_combat_log(*source, input);
  EXPECT_EQ(titled->title, "Raid Night");
  EXPECT_EQ(titled->realm, "Given");
}

TEST(Accounting, BuffsTankRoleAndReplay) {
  Log log;
  Log buff;
  buff.encounter_start(0, 672, "Ragnaros").aura(10000, "APPLIED", kThrall, 2687, "Bloodrage");
  buff.swing(2000, kThrall, kRag, 1000).encounter_end(60000, 672, "Ragnaros", true);
  auto b = analyze_ok(buff.text);
  ASSERT_EQ(b.fights[0].players.size(), 1u);
  ASSERT_EQ(b.fights[0].players[0].buffs.size(), 1u);
  EXPECT_EQ(b.fights[0].players[0].buffs[0].uptime_pct, 83.3);

  log.encounter_start(0, 672, "Ragnaros");
  for (int i = 0; i < 4; ++i) log.cast(1000 + i, kThrall, "Sunder Armor");
  log.swing(2000, kRag, kThrall, 100).swing(2000, kThrall, kRag, 1000);
  // An advanced block: unit, owner, hp, max hp, ..., x, y, map, facing, level, then the suffix.
  const std::string block = "Creature-0-1-2-3-11502-0000000001,0000000000000000,800,1000,0,0,0,0,0,0,-1,0,"
                            "12.5,-40.25,409,1.5,63";
  log.raw(3000, format("SPELL_DAMAGE,{},133,\"Fireball\",0x4,{},500,-1,4,0,0,0,nil,nil,nil",
                       Log::units(kJaina, kRag), block));
  log.raw(360000 + 3000, format("SPELL_DAMAGE,{},133,\"Fireball\",0x4,{},500,-1,4,0,0,0,nil,nil,nil",
                                Log::units(kJaina, kRag), block));
  log.encounter_end(60000, 672, "Ragnaros", true);
  auto a = analyze_ok(log.text);
  ASSERT_EQ(a.fights.size(), 1u);
  const auto& f = a.fights[0];
  ASSERT_EQ(f.players.size(), 2u);
  const PlayerSummary& thrall = f.players[0].name == "Thrall" ? f.players[0] : f.players[1];
  EXPECT_EQ(thrall.role, "dps");  // four Sunder Armor casts are not enough
  ASSERT_EQ(f.replay_frames.size(), 1u);
  EXPECT_EQ(f.replay_frames[0].offset_ms, 2000u);
  ASSERT_EQ(f.replay_frames[0].samples.size(), 1u);
  EXPECT_EQ(f.replay_frames[0].samples[0].actor_name, "Ragnaros");
  EXPECT_TRUE(f.replay_frames[0].samples[0].is_boss);
  EXPECT_EQ(f.replay_frames[0].samples[0].hp_pct, 80u);
  ASSERT_TRUE(f.replay_bounds);
  EXPECT_EQ(f.replay_bounds->ui_map_id, 409u);
  EXPECT_EQ(f.players[0].damage_done + f.players[1].damage_done, 2000u);

  Log tank = log;
  tank.text.clear();
  tank.encounter_start(0, 672, "Ragnaros");
  for (int i = 0; i < 5; ++i) tank.cast(1000 + i, kThrall, "Sunder Armor");
  tank.swing(2000, kRag, kThrall, 100).swing(2000, kThrall, kRag, 1000).encounter_end(6000, 672, "Ragnaros", true);
  auto t = analyze_ok(tank.text);
  EXPECT_EQ(t.fights[0].players[0].role, "tank");
  EXPECT_EQ(t.fights[0].players[0].spec_name, "Protection");
  EXPECT_FALSE(t.fights[0].replay_bounds);
  EXPECT_EQ(json::to_value(t.fights[0]).contains("replayFrames"), false);
}

TEST(Analysis, ParallelPassEqualsOneThread) {
  // A log of several blocks, so that workers prepare blocks out of order.
  Log log;
  log.zone(0, "Molten Core");
  std::int64_t at = 1000;
  for (int fight = 0; fight < 6; ++fight) {
    log.encounter_start(at, 672, "Ragnaros");
    for (int i = 0; i < 4000; ++i) {
      log.damage(at + i * 10, i % 2 ? kThrall : kJaina, kRag, 100 + i % 7, -1, "Fireball", 133, i % 5 == 0);
      log.heal(at + i * 10 + 1, kAnduin, kThrall, 300, i % 3 * 10);
      if (i % 50 == 0) log.swing(at + i * 10 + 2, kRag, kThrall, 900, i % 100 == 0);
    }
    log.encounter_end(at + 40000, 672, "Ragnaros", fight % 2 == 0);
    at += 100000;
  }
  ASSERT_GT(log.text.size(), 2 * kBlockBytes);
  auto one = analyze_text(log.text, 0);
  ASSERT_TRUE(one);
  const std::string expected = analysis_json(*one);
  for (unsigned workers : {1u, 3u, 8u}) {
    auto many = analyze_text(log.text, workers);
    ASSERT_TRUE(many);
    EXPECT_EQ(analysis_json(*many), expected) << workers;
  }
}

namespace {

// One logged kill in `shape`: Thrall's spell, ranged, periodic, melee and damage-shield hits
// on Ragnaros, Ragnaros's swing on Thrall, Anduin's heals; a cut line among them.
Log layout_fight(Shape shape, bool header, std::int64_t at = 0) {
  Log log;
  log.shape = shape;
  if (header) log.header(at);
  log.encounter_start(at + 1000, 672, "Ragnaros")
      .event(at + 2000, "SPELL_DAMAGE", kThrall, kRag, 418, -1, true)
      .event(at + 2100, "RANGE_DAMAGE", kThrall, kRag, 200, -1, false)
      .event(at + 2200, "SPELL_PERIODIC_DAMAGE", kThrall, kRag, 100, -1, true)
      .event(at + 2300, "SWING_DAMAGE", kThrall, kRag, 300, -1, false)
      .event(at + 2400, "DAMAGE_SHIELD", kThrall, kRag, 50, 20, false)
      .event(at + 2500, "SWING_DAMAGE", kRag, kThrall, 700, -1, false)
      .event(at + 3000, "SPELL_HEAL", kAnduin, kThrall, 1000, 400, true, 50)
      .event(at + 3100, "SPELL_PERIODIC_HEAL", kAnduin, kThrall, 200, 0, false, 0);
  // Cut short: no layout fits it, so it counts nothing.
  Log cut;
  cut.shape = shape;
  cut.event(at + 3200, "SPELL_DAMAGE", kThrall, kRag, 99999, -1, false);
  const std::string line = cut.text.substr(0, cut.text.rfind(',', cut.text.rfind(',', cut.text.rfind(',') - 1) - 1));
  log.text += line + "\n";
  log.encounter_end(at + 31000, 672, "Ragnaros", true);
  return log;
}

void expect_layout_fight(const FightAnalysis& f, const std::string& what) {
  const PlayerSummary* thrall = nullptr;
  const PlayerSummary* anduin = nullptr;
  for (const auto& p : f.players) {
    if (p.name == "Thrall") thrall = &p;
    if (p.name == "Anduin") anduin = &p;
  }
  ASSERT_TRUE(thrall && anduin) << what;
  EXPECT_EQ(thrall->damage_done, 418u + 200 + 100 + 300 + 30) << what;
  EXPECT_EQ(thrall->damage_taken, 700u) << what;
  std::uint32_t crits = 0, hits = 0;
  for (const auto& a : thrall->damage_abilities) {
    crits += a.crits;
    hits += a.hits;
  }
  EXPECT_EQ(hits, 5u) << what;
  EXPECT_EQ(crits, 2u) << what;
  EXPECT_EQ(anduin->raw_healing, 1200u) << what;
  EXPECT_EQ(anduin->healing_done, 600u + 50 + 200) << what;
  ASSERT_FALSE(anduin->healing_abilities.empty()) << what;
  std::uint32_t heal_crits = 0;
  for (const auto& a : anduin->healing_abilities) heal_crits += a.crits;
  EXPECT_EQ(heal_crits, 1u) << what;
  EXPECT_EQ(f.summary.total_damage, 1048u) << what;
}

}  // namespace

TEST(AnalysisLayouts, AmountsReadWhereEachLayoutPutsThem) {
  for (Shape shape : {Shape::None, Shape::V4, Shape::V9, Shape::Block17, Shape::Block18, Shape::Retail}) {
    for (bool header : {true, false}) {
      const std::string what = "shape " + std::to_string(static_cast<int>(shape)) + (header ? " with header" : "");
      auto a = analyze_text(layout_fight(shape, header).text);
      ASSERT_TRUE(a) << what << ": " << a.error();
      ASSERT_EQ(a->fights.size(), 1u) << what;
      expect_layout_fight(a->fights[0], what);
    }
  }
}

TEST(AnalysisLayouts, EachSessionIsReadByItsOwnHeader) {
  Log log;
  log.text = layout_fight(Shape::V4, true).text + layout_fight(Shape::V9, true, 100000).text +
             layout_fight(Shape::Retail, true, 200000).text + layout_fight(Shape::V4, true, 300000).text;
  for (unsigned workers : {0u, 3u}) {
    auto a = analyze_text(log.text, workers);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->fights.size(), 4u);
    for (const auto& f : a->fights) expect_layout_fight(f, "session at " + std::to_string(f.summary.start_offset_ms));
  }
}

TEST(AnalysisLayouts, LinesInLaterBlocksFollowTheirSessionsHeader) {
  // A killing off-hand swing with a critical flag in a version 4 session: by its shape alone
  // it would read as a line with a base amount. It sits well past the first block of lines.
  auto filler = [](Log& log, std::int64_t at) {
    for (int i = 0; i < 20000; ++i) log.cast(at + i, kJaina, "Frostbolt", 116);
  };
  const std::string swing = format("SWING_DAMAGE,{},{}", Log::units(kThrall, kRag),
                                   unit_block(Shape::V4, kThrall.guid, 5000, 5000) + "640,25,1,0,0,0,1,nil,nil,1");
  Log log;
  log.shape = Shape::V4;
  log.header(0).encounter_start(1000, 672, "Ragnaros");
  filler(log, 2000);
  log.raw(23000, swing);
  log.encounter_end(31000, 672, "Ragnaros", true);
  // The same line in a session whose header leaves the layout to the lines: read by shape.
  Log open;
  open.text = log.text;
  open.text.replace(0, open.text.find('\n'), open.stamp(0) + "  COMBAT_LOG_VERSION,30,ADVANCED_LOG_ENABLED,1");
  ASSERT_GT(log.text.size(), std::size_t{2} << 20);
  for (unsigned workers : {0u, 4u}) {
    auto a = analyze_text(log.text, workers);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->fights.size(), 1u);
    ASSERT_FALSE(a->fights[0].players.empty());
    const PlayerSummary& thrall = a->fights[0].players[0];
    EXPECT_EQ(thrall.name, "Thrall");
    EXPECT_EQ(thrall.damage_done, 640u - 25u) << workers;
    ASSERT_EQ(thrall.damage_abilities.size(), 1u);
    EXPECT_EQ(thrall.damage_abilities[0].crits, 1u);
    auto b = analyze_text(open.text, workers);
    ASSERT_TRUE(b);
    // Read as a base amount (25) and an overkill (the school, 1).
    EXPECT_EQ(b->fights[0].players[0].damage_done, 640u - 1u) << workers;
  }
}

// What free_later() is handed is freed on another thread; in a forked child of a process whose
// freeing thread runs, at once, and the child still ends.
TEST(FreeLater, FreesOnAThreadOfItsOwnAlsoInAForkedChild) {
  struct Flag {
    explicit Flag(std::promise<std::thread::id>* on) : freed_on(on) {}
    std::promise<std::thread::id>* freed_on;
    ~Flag() {
      if (freed_on) freed_on->set_value(std::this_thread::get_id());
    }
  };
  std::promise<std::thread::id> freed;
  auto on = freed.get_future();
  free_later([flag = std::make_unique<Flag>(&freed)] {});
  ASSERT_EQ(on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    struct Note {
      explicit Note(int to) : fd(to) {}
      int fd;
      ~Note() {
        if (fd >= 0) (void)!::write(fd, "f", 1);
      }
    };
    free_later([note = std::make_unique<Note>(pipe_ends[1])] {});
    // Out at once: the child has the parent's heap as it was at the fork, the holder above
    // maybe not yet given back by the parent's freeing thread, which the child does not have.
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  char got = 0;
  const ssize_t n = ::read(pipe_ends[0], &got, 1);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(got, 'f');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A fall is not among the damage the fights count: it adds nothing to what the victim took,
// and, coming from no unit, opens no pull. The query describes it all the same.
TEST(AnalysisLayouts, EnvironmentalDamageCountsNothing) {
  const std::string fall =
      "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-1-00000001,\"Thrall-Realm\",0x514,0x0,"
      "Player-1-00000001,0000000000000000,0,1000000,1180,320,2210,0,0,4850,5000,35,-1770.18,1297.34,1409,3.3646,63,"
      "Falling,3381,22,1,0,0,0,nil,nil,nil";
  Log log;
  log.shape = Shape::Block17;
  log.header(0).encounter_start(1000, 672, "Ragnaros").swing(2000, kRag, kThrall, 2500).raw(3000, fall);
  log.encounter_end(31000, 672, "Ragnaros", true);
  for (unsigned workers : {0u, 2u}) {
    auto a = analyze_text(log.text, workers);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->fights.size(), 1u);
    ASSERT_EQ(a->fights[0].players.size(), 1u);
    const PlayerSummary& thrall = a->fights[0].players[0];
    EXPECT_EQ(thrall.damage_taken, 2500u);
    ASSERT_EQ(thrall.damage_taken_abilities.size(), 1u);
    EXPECT_EQ(thrall.damage_taken_abilities[0].name, "Melee");
  }
  Log falls;
  falls.shape = Shape::Block17;
  falls.header(0).raw(1000, fall).raw(20000, fall);
  auto none = analyze_text(falls.text);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoFightsMessage);
}

TEST(AnalysisLayouts, LinesThatFitTwoLengthsReadTheSameForAnyWorkerCount) {
  // A log of several blocks whose header was lost: version 4 lines (13-field blocks) among
  // retail lines and lines that each read as a 13- and as a 19-field block. Every such line
  // reads as 19 fields, on whichever thread after whatever line; under a version 4 header, as 13.
  auto ambiguous_log = [](bool v4_header) {
    Log log;
    log.shape = Shape::V4;
    if (v4_header) log.header(0);
    log.encounter_start(500, 672, "Ragnaros");
    for (int i = 0; i < 16000; ++i) {
      const std::int64_t at = 1000 + i;
      switch (i % 8) {
        case 0:
          log.damage(at, kThrall, kRag, 100);
          break;
        case 1:
        case 4:
          log.raw(at, format("SWING_DAMAGE,{},{}", Log::units(kThrall, kRag),
                             two_length_tail(TwoLengths::Both, false, kThrall.guid)));
          break;
        case 2:
        case 5:
          log.raw(at, format("SPELL_DAMAGE,{},133,\"Fireball\",0x4,{}", Log::units(kThrall, kRag),
                             two_length_tail(TwoLengths::Retail, false, kRag.guid)));
          break;
        case 3:
          log.raw(at, format("SPELL_HEAL,{},2061,\"Flash Heal\",0x2,{}", Log::units(kAnduin, kThrall),
                             two_length_tail(TwoLengths::Retail, true, kThrall.guid)));
          break;
        default:
          log.raw(at, format("SPELL_PERIODIC_HEAL,{},2061,\"Flash Heal\",0x2,{}", Log::units(kAnduin, kThrall),
                             two_length_tail(TwoLengths::Both, true, kThrall.guid)));
          break;
      }
    }
    log.encounter_end(20000, 672, "Ragnaros", true);
    return log;
  };
  constexpr std::uint64_t kRounds = 16000 / 8;
  struct Case {
    bool v4_header;
    std::uint64_t damage, healing;
  };
  // Healing counts what was not overhealt, and what was absorbed.
  for (const Case c : {Case{false, kRounds * (100 + 2 * (418 - 12) + 2 * 250), kRounds * ((1000 - 400 + 50) + 2 * (300 - 20))},
                       Case{true, kRounds * (100 + 2 * 35 + 2 * 500), kRounds * (35 + 2 * 700)}}) {
    const Log log = ambiguous_log(c.v4_header);
    ASSERT_GT(log.text.size(), 4 * kBlockBytes);
    auto one = analyze_text(log.text, 0);
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->fights.size(), 1u);
    EXPECT_EQ(one->fights[0].summary.total_damage, c.damage) << c.v4_header;
    EXPECT_EQ(one->fights[0].summary.total_healing, c.healing) << c.v4_header;
    const std::string expected = analysis_json(*one);
    for (unsigned workers : {1u, 2u, 4u, 8u}) {
      auto many = analyze_text(log.text, workers);
      ASSERT_TRUE(many) << many.error();
      EXPECT_EQ(analysis_json(*many), expected) << workers << " workers, header " << c.v4_header;
    }
  }
}

TEST(AnalysisLayouts, LinesThatFitOneLengthReadTheSameForAnyWorkerCount) {
  // A log of several blocks whose damage and heal lines each fit one block length, of the
  // layouts its header reads: every line reads its own amounts on whichever thread after
  // whatever line, for any worker count. A header that says advanced logging is off reads the
  // blocks its lines carry; an 18-field block reads under a header that settles 16 fields.
  struct Case {
    std::string header;
    std::vector<Shape> shapes;
  };
  const Case cases[] = {
      {"", {Shape::None, Shape::V4, Shape::V9, Shape::Block17, Shape::Block18, Shape::Retail}},
      {"COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,0", {Shape::V4, Shape::None, Shape::Block17}},
      {"COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,0,BUILD_VERSION,1.15.5,PROJECT_ID,2",
       {Shape::Block17, Shape::Block18, Shape::None, Shape::Retail, Shape::V4}},
      {header_of(Shape::V9), {Shape::V9, Shape::Block18}},
      {header_of(Shape::Block18), {Shape::Block18, Shape::Retail, Shape::V9}},
  };
  for (const Case& c : cases) {
    Log log;
    if (!c.header.empty()) log.raw(0, c.header);
    log.encounter_start(500, 672, "Ragnaros");
    std::uint64_t damage = 0, healing = 0;
    for (int i = 0; i < 18000; ++i) {
      const std::size_t k = static_cast<std::size_t>(i) % c.shapes.size();
      log.shape = c.shapes[k];
      const std::int64_t at = 1000 + i;
      switch (i / static_cast<int>(c.shapes.size()) % 3) {
        case 0:
          log.event(at, "SPELL_DAMAGE", kThrall, kRag, 100 + k, -1, i % 7 == 0);
          damage += 100 + k;
          break;
        case 1:
          log.event(at, "SWING_DAMAGE", kThrall, kRag, 200 + k, -1, false);
          damage += 200 + k;
          break;
        default:
          log.event(at, "SPELL_HEAL", kAnduin, kThrall, 300 + k, 0, false);
          healing += 300 + k;
          break;
      }
    }
    log.encounter_end(20000, 672, "Ragnaros", true);
    ASSERT_GT(log.text.size(), 4 * kBlockBytes);
    auto one = analyze_text(log.text, 0);
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->fights.size(), 1u);
    EXPECT_EQ(one->fights[0].summary.total_damage, damage) << c.header;
    EXPECT_EQ(one->fights[0].summary.total_healing, healing) << c.header;
    const std::string expected = analysis_json(*one);
    for (unsigned workers : {1u, 3u, 8u}) {
      auto many = analyze_text(log.text, workers);
      ASSERT_TRUE(many) << many.error();
      EXPECT_EQ(analysis_json(*many), expected) << workers << " workers, header " << c.header;
    }
  }
}
