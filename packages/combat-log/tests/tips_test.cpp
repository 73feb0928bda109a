#include <gtest/gtest.h>

#include "combat_log/analysis.hpp"

using namespace corvanthe::combat_log;

namespace {

PlayerSummary player(std::string name, std::string role, std::string class_name = "Warrior",
                     std::string spec = "Arms") {
  PlayerSummary p;
  p.name = std::move(name);
  p.role = std::move(role);
  p.class_name = std::move(class_name);
  p.spec_name = std::move(spec);
  p.active_pct = 90;
  return p;
}

DeathRecap death(std::string name) {
  DeathRecap d;
  d.player_name = std::move(name);
  d.offset_ms = 12345;
  d.killing_source = "Ragnaros";
  d.killing_ability = "Lava Burst";
  d.killing_amount = 4000;
  return d;
}

std::vector<std::string> titles(const std::vector<CoachTip>& tips) {
  std::vector<std::string> out;
  for (const auto& t : tips) out.push_back(t.title);
  return out;
}

}  // namespace

TEST(CoachTips, DeathsFirstFourWithoutDefensives) {
  std::vector<PlayerSummary> players = {player("Potted", "dps"), player("Bare", "dps")};
  players[0].consumables = {"Major Healing Potion"};
  std::vector<DeathRecap> deaths = {death("Potted"), death("Bare"), death("Stranger"), death("Bare"), death("Bare")};
  auto tips = build_coach_tips(players, deaths, 10000, false);
  ASSERT_EQ(tips.size(), 3u);  // the potted death gives none; the fifth is not examined
  EXPECT_EQ(tips[0].title, "Bare died to Lava Burst (Ragnaros) without using a Healing/Protection Potion or Healthstone");
  EXPECT_EQ(tips[0].detail,
            "Died at 12.3s to Lava Burst (4000 dmg). Pre-potting an elemental Protection Potion or popping Major "
            "Healing Potion / Healthstone prevents lethal spikes.");
  EXPECT_EQ(tips[0].market_query, "Major Healing Potion");
  EXPECT_EQ(tips[1].target_player, "Stranger");
}

TEST(CoachTips, CrushingBlowsOnTanks) {
  auto tank = [](std::string class_name, std::uint32_t crushing, std::uint32_t hits) {
    PlayerSummary p = player("Tank", "tank", std::move(class_name), "Protection");
    AbilityBreakdown melee;
    melee.name = "Melee";
    melee.hits = hits;
    melee.crushing = crushing;
    p.damage_taken_abilities.push_back(melee);
    return p;
  };
  auto tips = build_coach_tips({tank("Paladin", 3, 20)}, {}, 10000, false);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].title, "Tank took 3 Crushing Blows (15% of boss melee swings)");
  EXPECT_EQ(tips[0].detail,
            "Keep Holy Shield active on cooldown to push Crushing Blows off the combat table, and pair with Greater "
            "Stoneshield Potion on hard-hitting bosses.");
  EXPECT_TRUE(build_coach_tips({tank("Warrior", 2, 5)}, {}, 10000, false).empty());
  EXPECT_NE(build_coach_tips({tank("Warrior", 3, 5)}, {}, 10000, false)[0].detail.find("Shield Block"),
            std::string::npos);
}

TEST(CoachTips, ConsumablesThroughputAndDeathlessPulls) {
  std::vector<PlayerSummary> players = {player("A", "dps", "Hunter", "Marksmanship"),
                                        player("B", "dps", "Shaman", "Elemental"), player("C", "dps"),
                                        player("D", "dps"), player("H", "healer", "Priest", "Holy")};
  EXPECT_EQ(titles(build_coach_tips(players, {}, 24999, true)),
            std::vector<std::string>{"Deathless pull — 0 player deaths recorded!"});
  auto tips = build_coach_tips(players, {}, 25000, true);
  ASSERT_EQ(tips.size(), 4u);
  EXPECT_EQ(tips[0].market_query, "Elixir of the Mongoose");
  EXPECT_EQ(tips[1].market_query, "Greater Arcane Elixir");
  EXPECT_EQ(tips[2].target_player, "C");
  EXPECT_EQ(tips[3].detail, "Clean survival execution across all 5 raid members.");
  EXPECT_FALSE(tips[3].target_player);
  EXPECT_TRUE(build_coach_tips(players, {}, 25000, false).empty());

  // Misses: 24 attempts are never enough; 25 with 4 failed (16%) are.
  auto swinger = [](std::uint32_t hits, std::uint32_t misses) {
    PlayerSummary p = player("S", "dps");
    p.consumables = {"Elixir of the Mongoose"};
    AbilityBreakdown a;
    a.hits = hits;
    a.misses = misses;
    p.damage_abilities.push_back(a);
    return p;
  };
  EXPECT_TRUE(build_coach_tips({swinger(4, 20)}, {}, 30000, false).empty());
  auto miss = build_coach_tips({swinger(21, 4)}, {}, 30000, false);
  ASSERT_EQ(miss.size(), 1u);
  EXPECT_EQ(miss[0].title, "S lost 16.0% of attacks to Miss / Dodge / Parry");
  PlayerSummary idle = swinger(1, 0);
  idle.active_pct = 50;
  idle.cpm = 12.5;
  auto idle_tips = build_coach_tips({idle}, {}, 30000, false);
  ASSERT_EQ(idle_tips.size(), 1u);
  EXPECT_EQ(idle_tips[0].title, "S had 50% active combat casting/attacking uptime (12.5 CPM)");
  idle.interrupts = 3;
  auto praised = build_coach_tips({idle}, {}, 30000, true);
  EXPECT_EQ(praised.back().detail, "Clean survival execution across all 1 raid members with 3 successful interrupts.");
}

TEST(CoachTips, WrittenWithNullTargetAndWithoutMarketQuery) {
  auto tips = build_coach_tips({player("A", "healer")}, {}, 1000, true);
  ASSERT_EQ(tips.size(), 1u);
  const std::string text = corvanthe::json::to_compact(tips[0]);
  EXPECT_EQ(text,
            "{\"severity\":\"good\",\"category\":\"Survival\",\"targetPlayer\":null,\"title\":\"Deathless pull — 0 "
            "player deaths recorded!\",\"detail\":\"Clean survival execution across all 1 raid members.\"}");
}
