// Audiences, routes and step statuses from the shared case table, and the small tables and
// quest-id rules of the route module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guide/class_guides.hpp"
#include "guide/route.hpp"
#include "guide/status.hpp"
#include "guide/records.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::read_text;

// Checks audience matching, route building, step statuses, the small lookup tables and the
// quest-id rules of the guide. The first three are driven by a JSON table that is parsed once, on
// first use, and then shared: each test walks one array, decodes the inputs of a case and compares
// the result with the value stored beside them. Each of those tests first asserts that its array
// has entries, because a loop over nothing would pass. The other tests use literal inputs, so they
// do not depend on the table.
const Json& cases() {
  static const Json table = [] {
    auto parsed = json::parse(read_text(testing::fs::path(CORVANTHE_TEST_DATA) / "guide" / "route_cases.json"));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : Json::object();
  }();
  return table;
}

// A value that does not decode is reported with its JSON and replaced by a default T. EXPECT is
// used because the ASSERT macros return without a value, which a function with a result cannot do.
template <class T>
T read(const Json& value) {
  auto out = json::from_value<T>(value);
  EXPECT_TRUE(out) << out.error() << " in " << value.dump();
  return out ? *out : T{};
}

// Fills in the members a case leaves out, so a case only has to name what matters to it. The value
// is taken by copy, which keeps the shared table unchanged.
GuideStep step_of(Json value) {
  if (!value.contains("section")) value["section"] = "s";
  if (!value.contains("category")) value["category"] = "note";
  if (!value.contains("text")) value["text"] = "";
  return read<GuideStep>(value);
}

TEST(GuideAudienceCases, EachCaseMatchesAsTheTableSays) {
  ASSERT_FALSE(cases()["audiences"].empty());
  for (const auto& c : cases()["audiences"]) {
    const auto settings = read<GuideRouteSettings>(c["settings"]);
    const auto audience = read<std::optional<GuideAudience>>(c["audience"]);
    EXPECT_EQ(audience_matches(audience, settings), c["matches"].get<bool>()) << c["name"];
  }
}

TEST(GuideRouteCases, EachCaseBuildsTheRouteTheTableSays) {
  ASSERT_FALSE(cases()["routes"].empty());
  for (const auto& c : cases()["routes"]) {
    std::vector<GuideStep> steps;
    for (const auto& s : c["steps"]) steps.push_back(step_of(s));
    const auto settings = read<std::optional<GuideRouteSettings>>(c["settings"]);
    std::vector<std::string> ids;
    // The route comes back as pointers, so the ids are copied out while `steps` still exists. A
    // case without settings passes a null pointer.
    for (const GuideStep* step : build_route(settings ? &*settings : nullptr, steps)) ids.push_back(step->id);
    EXPECT_EQ(ids, c["route"].get<std::vector<std::string>>()) << c["name"];
  }
}

TEST(GuideStatusCases, EachCaseReadsTheStatusTheTableSays) {
  ASSERT_FALSE(cases()["statuses"].empty());
  for (const auto& c : cases()["statuses"]) {
    const auto progress = read<GuideStatusMap>(c["progress"]);
    const auto status = step_status(progress, step_of(c["step"]));
    // A null in the table expects no status at all, which is different from an empty text.
    const auto expected = c["status"].is_null() ? std::nullopt : std::optional<std::string>(c["status"]);
    EXPECT_EQ(status, expected) << c["name"];
  }
}

TEST(GuideStatus, UndoSnapshotsClearRedoAndKeepTheNewestHundred) {
  GuideCharacterRecord character;
  // The redo entry is planted so that the later check proves that a push clears it.
  character.redo_history = {{{"x", "done"}}};
  // Pass i stores the text of i before pushing. The 101 pushes hold 0 to 100, and the cap of 100
  // leaves 1 to 100.
  for (int i = 0; i < 101; ++i) {
    character.progress = {{"step", std::to_string(i)}};
    push_undo_snapshot(character);
  }
  EXPECT_TRUE(character.redo_history.empty());
  ASSERT_EQ(character.history.size(), 100u);
  EXPECT_EQ(character.history.front().at("step"), "1");  // the first push was dropped
  EXPECT_EQ(character.history.back().at("step"), "100");
}

TEST(GuideRouteTables, RacesClassesStartsAndSpecs) {
  // Case and spaces are dropped before the lookup, other names for a race map to one key, and an
  // unknown race gives nullopt.
  EXPECT_EQ(normalize_race_key(std::string_view(" Night Elf ")), "nightelf");
  EXPECT_EQ(normalize_race_key(std::string_view("Forsaken")), "undead");
  EXPECT_EQ(normalize_race_key(std::string_view("Scourge")), "undead");
  EXPECT_EQ(normalize_race_key(std::string_view("TAUREN")), "tauren");
  EXPECT_EQ(normalize_race_key(std::string_view("Blood Elf")), std::nullopt);
  EXPECT_EQ(normalize_race_key(std::nullopt), std::nullopt);

  EXPECT_TRUE(class_allowed_for_race("orc", "warrior"));
  // The class table expects a normalized key, so "Orc" is refused where "orc" passes.
  EXPECT_FALSE(class_allowed_for_race("Orc", "warrior"));
  EXPECT_FALSE(class_allowed_for_race("orc", "paladin"));
  EXPECT_TRUE(class_allowed_for_race("undead", "paladin"));
  EXPECT_FALSE(class_allowed_for_race("tauren", "mage"));

  EXPECT_EQ(start_leg("tauren"), "mulgore");
  EXPECT_EQ(start_leg("durotar"), "durotar");
  // An empty start falls back to durotar, while an unlisted one is returned unchanged.
  EXPECT_EQ(start_leg(""), "durotar");
  EXPECT_EQ(start_leg("elwynn"), "elwynn");

  EXPECT_EQ(default_spec("warrior"), "arms");
  EXPECT_EQ(default_spec("paladin"), "ret");
  EXPECT_EQ(default_spec("shaman"), "enhancement");
  EXPECT_EQ(default_spec("monk"), "");
  EXPECT_EQ(effective_spec("warrior", "prot"), "prot");
  // A spec the class does not have is replaced by the default of that class: "holy" becomes "ret"
  // for a paladin.
  EXPECT_EQ(effective_spec("paladin", "holy"), "ret");
  EXPECT_EQ(effective_spec("druid", "prot"), "feral");
  EXPECT_TRUE(spec_valid_for_class("paladin", "prot"));
  EXPECT_TRUE(spec_valid_for_class("mage", ""));
  EXPECT_FALSE(spec_valid_for_class("mage", "fire"));
  EXPECT_FALSE(spec_valid_for_class("druid", "prot"));
  // An empty spec is valid even for a class the tables do not know.
  EXPECT_TRUE(spec_valid_for_class("monk", ""));
  EXPECT_FALSE(spec_valid_for_class("monk", "brew"));
}

TEST(GuideRouteTables, SpecPlansComeFromTheCarriedClassGuides) {
  const GuideSpecPlan* prot = spec_plan_for("paladin", "prot");
  ASSERT_NE(prot, nullptr);
  EXPECT_EQ(prot->id, "prot");
  // The plan lookup applies the same fallback, so only an unknown class key gives null; "Mage"
  // counts as unknown because of its capital.
  const GuideSpecPlan* ret = spec_plan_for("paladin", "holy");
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->id, "ret");
  const GuideSpecPlan* mage = spec_plan_for("mage", "fire");
  ASSERT_NE(mage, nullptr);
  EXPECT_EQ(mage->id, "frost");
  EXPECT_EQ(spec_plan_for("monk", ""), nullptr);
  EXPECT_EQ(spec_plan_for("Mage", ""), nullptr);
}

TEST(GuideQuestIds, UrlsObjectivesAndProgressOnlyQuests) {
  EXPECT_EQ(parse_quest_id_from_url("https://www.wowhead.com/forever/quest=6563/the-essence-of-akumai"), 6563u);
  EXPECT_EQ(parse_quest_id_from_url("https://x/quest=0/none"), std::nullopt);
  // 4294967296 is 2^32, one more than a 32-bit id can hold; the next case is the largest id that
  // fits.
  EXPECT_EQ(parse_quest_id_from_url("https://x/quest=4294967296"), std::nullopt);
  EXPECT_EQ(parse_quest_id_from_url("https://x/quest=4294967295"), 4294967295u);
  EXPECT_EQ(parse_quest_id_from_url("https://x/npc=12"), std::nullopt);
  EXPECT_EQ(parse_quest_id_from_url("quest=x12"), std::nullopt);

  const GuideRouteSettings orc{"orc", "warrior", "durotar", ""};
  GuideStep step = step_of(Json::parse(R"({"id": "a", "category": "objectives", "questId": 7,
      "questObjectives": [{"quest": "Seven", "questId": 7, "action": "progress"}]})"));
  EXPECT_TRUE(step_quest_ids(step, orc).empty());
  EXPECT_EQ(progress_only_quest_ids(step, nullptr), (std::unordered_set<std::uint32_t>{7}));
  // A "complete" objective for quest 7 cancels its progress-only standing, so the id now counts
  // for the step.
  step.quest_objectives->push_back(read<GuideQuestObjective>(Json::parse(R"({"quest": "Seven", "questId": 7, "action": "complete"})")));
  EXPECT_EQ(step_quest_ids(step, orc), std::vector<std::uint32_t>{7});

  // In a step of another category the progress-only id is still the step's own.
  step = step_of(Json::parse(R"({"id": "a", "category": "turn-in", "questId": 5, "questIds": [5, 0, 6],
      "questObjectives": [{"quest": "P", "questId": 9, "action": "progress"},
                          {"quest": "L", "sourceUrl": "https://x/quest=8/l", "action": "complete"},
                          {"quest": "M", "questId": 11, "action": "complete", "audience": {"races": ["tauren"]}}]})"));
  // 5 is named twice but listed once, 0 is dropped, 8 is read from the source URL, 9 is progress
  // only, and 11 is for tauren while the settings say orc.
  EXPECT_EQ(step_quest_ids(step, orc), (std::vector<std::uint32_t>{5, 6, 8}));
  // Objectives whose audience does not admit the settings do not cancel a progress id.
  step = step_of(Json::parse(R"({"id": "a", "category": "objectives",
      "questObjectives": [{"quest": "P", "questId": 9, "action": "progress"},
                          {"quest": "P", "questId": 9, "action": "complete", "audience": {"races": ["tauren"]}}]})"));
  EXPECT_EQ(progress_only_quest_ids(step, &orc), (std::unordered_set<std::uint32_t>{9}));
  // With null settings no audience is filtered out, so the tauren objective does count and cancels
  // quest 9.
  EXPECT_TRUE(progress_only_quest_ids(step, nullptr).empty());
}

}  // namespace
}  // namespace corvanthe
