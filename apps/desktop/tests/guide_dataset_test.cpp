// The join with the expansion, the preparation passes, the choice between the guide cache
// and the carried base file, and the quest-name tools, on small fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.hpp"
#include "guide/class_guides.hpp"
#include "guide/dataset.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

template <class T>
T read(const std::string& text) {
  auto out = json::from_text<T>(text);
  EXPECT_TRUE(out) << out.error() << " in " << text;
  return out ? *out : T{};
}

// A step from some of its members; text, section and category default to "", "s", "note".
GuideStep step(const std::string& members) {
  // The callers pass the members without the outer braces, which are added here.
  auto value = json::parse("{" + members + "}");
  EXPECT_TRUE(value) << value.error() << " in " << members;
  // A failed parse has already been reported; the empty step avoids touching a value that is not
  // there.
  if (!value) return {};
  for (const auto& [key, fallback] : {std::pair{"text", ""}, {"section", "s"}, {"category", "note"}}) {
    // Only missing members are filled, so a test can still set its own text, section or category.
    if (!value->contains(key)) (*value)[key] = fallback;
  }
  auto out = json::from_value<GuideStep>(*value);
  EXPECT_TRUE(out) << out.error() << " in " << members;
  return out ? *out : GuideStep{};
}

// Keeps the order of the steps, so comparing the result checks positions as well as membership.
std::vector<std::string> ids(const std::vector<GuideStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.id);
  return out;
}

// Carries the guide id that the cache test below also requires, and a title that the join leaves
// alone.
GuideDataset dataset_of(std::vector<GuideStep> steps) {
  GuideDataset d;
  d.id = "forever-session-1";
  d.title = "WoW Forever Horde 1-60";
  d.steps = std::move(steps);
  return d;
}

TEST(GuideJoin, ReplacedAndExpansionEntriesMoveToTheEnd) {
  // The three steps show three fates. s1-3500 is dropped although the expansion has no such step,
  // s1-0100 is replaced by the expansion's entry, and s1-0200 stays.
  GuideDataset base = dataset_of({step(R"("id":"s1-3500")"), step(R"("id":"s1-0100","text":"old")"), step(R"("id":"s1-0200")")});
  base.chapters = {{"opening", "O", {}}, {"level-35", "old", {}}};
  // The endgame path goes away without a replacement, dungeon-rfc stays, and dungeon-rfk is
  // replaced.
  base.paths = {{"dungeon-forever-endgame", {}, "E", "e"}, {"dungeon-rfc", {}, "R", "r"}, {"dungeon-rfk", {}, "old", "o"}};
  base.class_guides = {GuideClassPlan{"monk", "x", {}}};
  BundledGuideExpansion expansion;
  expansion.steps = {step(R"("id":"s1-0100","text":"new")"), step(R"("id":"s1-3001")")};
  expansion.chapters = {{"level-35", "new", {}}};
  expansion.paths = {{"dungeon-rfk", {}, "new", "n"}};
  const std::vector<GuideClassPlan> plans = {GuideClassPlan{"druid", "feral", {}}};

  const GuideDataset joined = join_guide_expansion(base, expansion, plans);
  // A replaced step does not keep its old place: s1-0100 stood before s1-0200 and now follows it,
  // at its position in the expansion.
  EXPECT_EQ(ids(joined.steps), (std::vector<std::string>{"s1-0200", "s1-0100", "s1-3001"}));
  EXPECT_EQ(joined.steps[1].text, "new");
  ASSERT_EQ(joined.chapters.size(), 2u);
  EXPECT_EQ(joined.chapters[1].title, "new");
  ASSERT_EQ(joined.paths.size(), 2u);
  EXPECT_EQ(joined.paths[0].id, "dungeon-rfc");
  EXPECT_EQ(joined.paths[1].title, "new");
  // The base's own monk plan is gone; the plans passed in take the place of the list instead of
  // being added to it.
  EXPECT_EQ(joined.class_guides, plans);
  EXPECT_EQ(joined.title, "WoW Forever Horde 1-60");
}

TEST(GuideJoin, TitlesAreReplacedByTheirRule) {
  // A "1-30" range with a hyphen or an en dash causes the replacement, even when the title also
  // mentions 60. The session log title has no such range and is replaced as well.
  const std::vector<std::pair<std::string, bool>> titles = {
      {"WoW Forever Horde 1\u201330", true}, {"Guide 1-30 and 60", true}, {"Guide 1\u201330 to 60", true},
      {"WoW Forever Beta Leveling Log \u2014 Session 1", true}, {"Leveling to 60", false}};
  for (const auto& [title, replaced] : titles) {
    GuideDataset d = dataset_of({});
    d.title = title;
    const auto joined = join_guide_expansion(d, {}, {});
    EXPECT_EQ(joined.title, replaced ? std::string(kJoinedGuideTitle) : title) << title;
  }
}

TEST(GuidePrepare, QuestIdsFromObjectiveLinksAndLocations) {
  GuideDataset d = dataset_of({
      // Pass 1: an objective takes the id of its link.
      step(R"("id":"a","category":"objectives","questObjectives":[{"quest":"Q","sourceUrl":"https://x/quest=77/q","action":"complete"}])"),
      // Pass 2: two "Pick up" links give a list; one gives the id and fills the lone objective.
      step(R"("id":"b","category":"accept","locations":[{"name":"n","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"},{"name":"m","zone":"z","purpose":"PICK UP","sourceUrl":"https://x/quest=11"},{"name":"o","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"}])"),
      step(R"("id":"c","category":"accept","locations":[{"name":"n","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"}],"questObjectives":[{"quest":"P","action":"progress"},{"quest":"Q","action":"complete"}])"),
      // A turn-in without "Turn in" locations takes every other link except "Progress location".
      step(R"("id":"d","category":"turn-in","locations":[{"name":"n","zone":"z","purpose":"progress location","sourceUrl":"https://x/quest=5"},{"name":"m","zone":"z","sourceUrl":"https://x/quest=6"},{"name":"o","zone":"z","purpose":"Trainer","sourceUrl":"https://x/npc=7"}])"),
      // Passed over: an objective with an id, a present list, another category.
      step(R"("id":"e","category":"accept","questObjectives":[{"quest":"Q","questId":3,"action":"complete"}],"locations":[{"name":"n","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"}])"),
      step(R"("id":"f","category":"accept","questIds":[4],"locations":[{"name":"n","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"}])"),
      step(R"("id":"g","category":"travel","locations":[{"name":"n","zone":"z","purpose":"Pick up","sourceUrl":"https://x/quest=10"}])"),
  });
  const GuideDataset p = prepare_guide_dataset(d);
  // Steps a to g are at positions 0 to 6, so each expectation can be read against the fixture of
  // that position.
  EXPECT_EQ(p.steps[0].quest_objectives->at(0).quest_id, 77u);
  // The links give 10, 11 and 10; the repeated 10 is dropped, and "PICK UP" counts like "Pick up".
  // With two ids left the step gets a list and no single quest id.
  EXPECT_EQ(p.steps[1].quest_ids, (std::vector<std::uint32_t>{10, 11}));
  EXPECT_FALSE(p.steps[1].quest_id);
  EXPECT_EQ(p.steps[2].quest_id, 10u);
  // Of the two objectives only the one with the action "complete" takes the step's id; the
  // "progress" one stays without.
  EXPECT_FALSE(p.steps[2].quest_objectives->at(0).quest_id);
  EXPECT_EQ(p.steps[2].quest_objectives->at(1).quest_id, 10u);
  EXPECT_FALSE(p.steps[3].quest_ids);
  // Quest 5 is left out by its purpose, whatever the letter case, and the npc link holds no quest
  // id. Only 6 remains, so it becomes the single id and not a list.
  EXPECT_EQ(p.steps[3].quest_id, 6u);
  // The last three steps have a usable "Pick up" link and still get no id, each for its own reason
  // given in the fixture.
  EXPECT_FALSE(p.steps[4].quest_id);
  EXPECT_FALSE(p.steps[5].quest_id);
  EXPECT_FALSE(p.steps[6].quest_id);
}

TEST(GuidePrepare, QuestIdsFromQuestNames) {
  GuideDataset d = dataset_of({
      step(R"("id":"a","category":"accept","text":"Accept Lost Goods (Part 1/2) from Gazrog.","questId":20)"),
      step(R"("id":"b","category":"turn-in","text":"Turn in Lost goods to the camp.")"),
      step(R"("id":"c","category":"objectives","questObjectives":[{"quest":"Blue Feathers","questId":30,"action":"complete"},{"quest":"Twin","questId":40,"action":"complete"},{"quest":"twin.","questId":41,"action":"complete"}])"),
      step(R"("id":"d","category":"turn-in","text":"Turn in Blue Feathers to the camp.")"),
      step(R"("id":"e","category":"objectives","questObjectives":[{"quest":"Blue \u2019Feathers\u2019 \u2014 again","action":"progress"},{"quest":"TWIN","action":"complete"}])"),
      step(R"("id":"f","category":"travel","text":"Accept Blue Feathers from nobody.")"),
  });
  // Names are learned from steps and objectives that have an id and are then given to those
  // without. The accept step a serves the turn-in b, and an objective of c serves the turn-in d.
  const GuideDataset p = prepare_guide_dataset(d);
  EXPECT_EQ(p.steps[1].quest_id, 20u);  // the name ends before " (" in the step text
  EXPECT_EQ(p.steps[3].quest_id, 30u);
  EXPECT_FALSE(p.steps[4].quest_objectives->at(0).quest_id);  // "blue 'feathers'" is no indexed name
  EXPECT_FALSE(p.steps[4].quest_objectives->at(1).quest_id);  // "twin" is ambiguous
  EXPECT_FALSE(p.steps[5].quest_id);                          // travel steps take no name
}

TEST(GuidePrepare, TargetLevelsAndEssentialSteps) {
  GuideDataset d = dataset_of({
      step(R"("id":"a","text":"Walk.")"),
      step(R"("id":"b","category":"train","text":"Train level 61 skills.","section":"Level 20: Training")"),
      step(R"("id":"c","text":"Grind until you REACH LEVEL 12.")"),
      step(R"("id":"d","category":"accept","path":"dungeon-wc")"),
      step(R"("id":"e","path":"dungeon-zf")"),
      step(R"("id":"f","category":"travel","text":"Get the Flight Path.","targetLevel":14)"),
      step(R"("id":"g","category":"train","text":"Learn the flight path trainer.")"),
      step(R"("id":"h","locations":[{"name":"n","zone":"z","essential":true}])"),
      step(R"("id":"i","category":"turn-in","audience":{"classes":["mage"]})"),
      step(R"("id":"j","category":"turn-in","audience":{"classes":["mage","priest"]}, "essential":false)"),
      step(R"("id":"k","category":"accept","audience":{"anyOf":[{"classes":["mage"]}]})"),
  });
  const GuideDataset p = prepare_guide_dataset(d);
  std::vector<std::uint32_t> levels;
  // A missing level shows as 0, which is no valid level, so it cannot be mistaken for a real one.
  for (const auto& s : p.steps) levels.push_back(s.target_level.value_or(0));
  // a: first step, 1; b: 61 is no level, the section gives 20; c: 12; d: 20 by its path;
  // f: its own; the others the highest level met before them on the routes, 20.
  EXPECT_EQ(levels, (std::vector<std::uint32_t>{1, 20, 12, 20, 20, 14, 20, 20, 20, 20, 20}));
  std::vector<std::string> essential;
  for (const auto& s : p.steps) {
    if (s.essential == true) essential.push_back(s.id);
  }
  // f is a travel step with the flight path phrase, while g has the same phrase in a train step
  // and does not count. h follows its essential location, and i is a turn-in for exactly one
  // class.
  EXPECT_EQ(essential, (std::vector<std::string>{"f", "h", "i"}));
  // An explicit false is kept as false, while k, whose class stands inside anyOf, keeps the member
  // unset and is not given false.
  EXPECT_EQ(p.steps[9].essential, false);
  EXPECT_FALSE(p.steps[10].essential);
}

TEST(GuidePrepare, RouteLevelsReachStepsOfEveryDefaultRoute) {
  // "u" stands behind a level-9 step on the undead routes and takes that level, although
  // the step before it in the dataset is at level 3.
  GuideDataset d = dataset_of({
      step(R"("id":"nine","audience":{"races":["undead"]},"targetLevel":9)"),
      step(R"("id":"three","audience":{"races":["orc"]},"targetLevel":3)"),
      step(R"("id":"u","audience":{"races":["undead"]})"),
      step(R"("id":"nobody","audience":{"races":[]})"),
  });
  const GuideDataset p = prepare_guide_dataset(d);
  EXPECT_EQ(p.steps[2].target_level, 9u);
  // The step with an empty race list still gets a level and is not left without one.
  EXPECT_EQ(p.steps[3].target_level, 9u);
}

// A pack with plans keeps just those, here one monk plan; a pack without any receives the built-in
// list.
TEST(GuidePrepare, PacksKeepTheirOwnClassGuides) {
  GuideDataset own = dataset_of({});
  own.class_guides = {GuideClassPlan{"monk", "x", {}}};
  EXPECT_EQ(prepare_pack_dataset(own).class_guides.size(), 1u);
  EXPECT_EQ(prepare_pack_dataset(dataset_of({})).class_guides, builtin_class_guides());
}

TEST(GuideStepText, LevelPhrasesAndQuestNames) {
  EXPECT_EQ(level_after_phrase("train level 12 now", "train level "), 12u);
  // Only numbers in the level range count: 61 and 0 give nothing, and neither does a word in place
  // of digits.
  EXPECT_EQ(level_after_phrase("train level 61", "train level "), std::nullopt);
  EXPECT_EQ(level_after_phrase("train level 0", "train level "), std::nullopt);
  EXPECT_EQ(level_after_phrase("train level x", "train level "), std::nullopt);
  // Level 1 is rejected as a level to reach, while 30 is taken whatever the letter case of the
  // phrase.
  EXPECT_EQ(reach_level_of_step(step(R"("id":"a","text":"Reach level 1 first.")")), std::nullopt);
  EXPECT_EQ(reach_level_of_step(step(R"("id":"a","text":"Reach Level 30.")")), 30u);
  EXPECT_EQ(train_level_of_step(step(R"("id":"a","category":"train","text":"Train.","section":"Level 20: Training")")), 20u);
  // The section title supplies the level only for train steps; the same section on a note gives
  // none.
  EXPECT_EQ(train_level_of_step(step(R"("id":"a","category":"note","text":"Train.","section":"Level 20: Training")")), std::nullopt);

  // Normalising trims and joins spaces, turns the curly apostrophe into a straight one, drops the
  // final dots and lowers the case. In the next case an em dash ends the name.
  EXPECT_EQ(normalize_quest_name("  Galgar\u2019s   Cactus Apple Surprise.. "), "galgar's cactus apple surprise");
  EXPECT_EQ(normalize_quest_name("Rite of Vision \u2014 part two"), "rite of vision");
  EXPECT_EQ(strip_quest_part_suffix("lost goods (part 1/2)"), "lost goods");
  // Only a numeric part such as 1/2 is cut; a part written in words stays in the name.
  EXPECT_EQ(strip_quest_part_suffix("lost goods (part one)"), "lost goods (part one)");
  EXPECT_EQ(quest_name_from_step_text("turn-in", "Turn in Blue Feathers to the camp."), "blue feathers");
  EXPECT_EQ(quest_name_from_step_text("accept", "ACCEPT Rude Awakening from Undertaker Mordo."), "rude awakening");
  // The name ends at words such as " from ", " to the " or " on the ", but " of the " belongs to
  // it. Without an ending word it runs to the end of the text, less the final dot.
  EXPECT_EQ(quest_name_from_step_text("accept", "Accept Sting of the Scorpid."), "sting of the scorpid");
  EXPECT_EQ(quest_name_from_step_text("accept", "Accept The Zhevra on the road."), "the zhevra");
  EXPECT_EQ(quest_name_from_step_text("accept", "Accept Heeding the Call on the ridge"), "heeding the call");
  EXPECT_EQ(quest_name_from_step_text("travel", "Accept x."), std::nullopt);
  // A name that comes out empty counts as no name.
  EXPECT_EQ(quest_name_from_step_text("turn-in", "Turn in ."), std::nullopt);

  QuestNameIndex index;
  index_quest_name(index, "Lost Goods (Part 1/2)", 1);
  // Each part is indexed under its full name and under the name without the suffix. The full names
  // stay distinct, but "lost goods" now stands for both 1 and 2 and so resolves to neither.
  index_quest_name(index, "Lost Goods (Part 2/2)", 2);
  // An id of 0 is not a quest, so looking this name up must find nothing.
  index_quest_name(index, "Zero", 0);
  EXPECT_EQ(lookup_quest_name(index, "lost goods (part 1/2)"), 1u);
  EXPECT_EQ(lookup_quest_name(index, "Lost Goods"), std::nullopt);  // ambiguous
  EXPECT_EQ(lookup_quest_name(index, "Zero"), std::nullopt);
}

class GuideBuiltinTest : public testing::TempHomeTest {
 protected:
  void write_cache(const std::string& text) {
    // A failed assertion ends only this helper, not the test that called it, but the test is still
    // marked as failed.
    ASSERT_TRUE(files::write_atomic(root() / std::string(kGuideCacheFileName), text));
  }
};

TEST_F(GuideBuiltinTest, TheCacheIsUsedOnlyWithTheGuideIdAndTheSkyborneStep) {
  const std::string good = R"({"id":"forever-session-1","title":"Cached 1-30","steps":[{"id":"s1-sky-011","text":"t","section":"s","category":"note"}]})";
  struct Case {
    std::optional<std::string> cache;
    std::string source;
  };
  // After the absent and the good cache, each case breaks one condition: another step id, another
  // guide id, a step without its required members, and text that is not JSON. Each of these has to
  // fall back to the carried base file.
  const std::vector<Case> cases = {
      {std::nullopt, "bundled"},
      {good, "live-cache"},
      {R"({"id":"forever-session-1","title":"t","steps":[{"id":"s1-sky-012","text":"t","section":"s","category":"note"}]})", "bundled"},
      {R"({"id":"forever-session-2","title":"t","steps":[{"id":"s1-sky-011","text":"t","section":"s","category":"note"}]})", "bundled"},
      {R"({"id":"forever-session-1","title":"t","steps":[{"id":"s1-sky-011"}]})", "bundled"},
      {"not json", "bundled"},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before, so that a case without a cache really runs without one.
    testing::fs::remove(root() / std::string(kGuideCacheFileName));
    if (c.cache) write_cache(*c.cache);
    const LoadedGuideDataset loaded = load_builtin_dataset(root());
    EXPECT_EQ(loaded.source, c.source) << c.cache.value_or("(none)");
    // The title cannot tell the two sources apart: the cached one contains "1-30" and the carried
    // one is the session log, so both are replaced in the join.
    EXPECT_EQ(loaded.dataset.title, std::string(kJoinedGuideTitle));
    EXPECT_EQ(loaded.dataset.class_guides, builtin_class_guides());
    if (c.source == "live-cache") {
      EXPECT_EQ(loaded.dataset.steps.front().id, "s1-sky-011");
      // The cached guide is joined with the expansion too: its one step comes first and the
      // expansion's steps follow.
      EXPECT_EQ(loaded.dataset.steps.size(), 1 + carried_expansion().steps.size());
    } else {
      // The plain sum holds because the base and the expansion share no step id, so the join
      // replaces nothing.
      EXPECT_EQ(loaded.dataset.steps.size(), carried_base_dataset().steps.size() + carried_expansion().steps.size());
    }
  }
}

}  // namespace
}  // namespace corvanthe
