#include <gtest/gtest.h>

#include "combat_log/tables.hpp"

using namespace corvanthe::combat_log;

TEST(KnowledgeTables, BuffClasses) {
  struct Case {
    std::string name;
    bool consumable;
    bool world;
  };
  const std::vector<Case> cases = {
      {"Songflower Serenade", false, true}, {"Flask of Supreme Power", true, false},
      {"Elixir of the Mongoose", true, false}, {"Ends in flask of", false, false},
      {"WELL FED", true, false},            {"Mana Oil", true, false},
      {"Brilliant Mana Oil", true, false},  {"Power Word: Fortitude", false, false},
  };
  for (const auto& c : cases) {
    auto kind = classify_buff(c.name);
    EXPECT_EQ(kind.is_consumable, c.consumable) << c.name;
    EXPECT_EQ(kind.is_world_buff, c.world) << c.name;
  }
}

TEST(KnowledgeTables, CombatConsumables) {
  EXPECT_TRUE(classify_combat_consumable("Major Healing Potion"));
  EXPECT_TRUE(classify_combat_consumable("HEALTHSTONE"));
  EXPECT_TRUE(classify_combat_consumable("thistle tea"));
  EXPECT_FALSE(classify_combat_consumable("Greater Stoneshield Potion"));
}

TEST(KnowledgeTables, BossesByIdThenByName) {
  auto rag = boss_encounter_for_npc(11502, "anything");
  ASSERT_TRUE(rag);
  EXPECT_EQ(rag->encounter_id, 672u);
  EXPECT_EQ(rag->zone, "Molten Core");
  auto hyjal = boss_encounter_for_npc(17767, "Rage Winterchill");
  ASSERT_TRUE(hyjal);
  EXPECT_EQ(hyjal->encounter_id, 91000u + 17767 % 900);
  EXPECT_EQ(hyjal->zone, "Hyjal Summit");
  auto shade = boss_encounter_for_npc(16524, "Shade of Aran");
  ASSERT_TRUE(shade);
  EXPECT_EQ(shade->encounter_id, 92000u + 16524 % 900);
  EXPECT_EQ(shade->zone, "The Barrow Deeps");
  EXPECT_EQ(boss_encounter_for_npc(1, "Mugglethorpe")->encounter_id, 93001u);
  EXPECT_EQ(boss_encounter_for_npc(1, "Grave Knight")->zone, "City of Dalaran");
  EXPECT_EQ(boss_encounter_for_npc(1, "The Questioner")->encounter_id, 93003u);
  EXPECT_FALSE(boss_encounter_for_npc(123456, "Kobold Miner"));
}

TEST(KnowledgeTables, ClassFromSpell) {
  struct Case {
    std::string spell;
    std::optional<std::array<std::string, 3>> entry;
  };
  const std::vector<Case> cases = {
      {"Shield Slam", {{"Warrior", "Protection", "tank"}}},
      {"Shield Block", {{"Warrior", "Warrior", "dps"}}},
      {"Swipe", {{"Druid", "Feral (Tank)", "tank"}}},
      {"Heal", {{"Priest", "Holy", "healer"}}},
      {"Pyre", {{"Evoker", "Devastation", "dps"}}},
      {"Mortal Strike", {{"Warrior", "Arms", "dps"}}},
      {"heal", std::nullopt},
      {"Heal ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = infer_class_spec_role(c.spell);
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.spell;
    if (entry) {
      EXPECT_EQ(entry->class_name, (*c.entry)[0]);
      EXPECT_EQ(entry->spec_name, (*c.entry)[1]);
      EXPECT_EQ(entry->role, (*c.entry)[2]);
    }
  }
}
