// The guide data carried in the program: the relations and counts the guide relies on, a
// route for every default setting, and the class plans' shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "guide/class_guides.hpp"
#include "guide/dataset.hpp"
#include "common/text.hpp"
#include "guide/route.hpp"

namespace corvanthe {
namespace {

// An absent list counts as not holding the value, so a step without that audience member does not
// match.
bool has(const GuideTextList& list, std::string_view value) {
  return list && std::find(list->begin(), list->end(), value) != list->end();
}

// One pass over the steps gathers ids, categories, purposes and flags, and the expectations after
// the loop judge the totals. A flag that stays false therefore names no step, while the checks
// inside the loop print the step's id.
TEST(CarriedGuideData, BaseFileRelationsIdsAndKinds) {
  const GuideDataset base = carried_base_dataset();
  EXPECT_EQ(base.id, "forever-session-1");
  EXPECT_EQ(base.title, "WoW Forever Beta Leveling Log \u2014 Session 1");
  ASSERT_TRUE(base.source_revision);
  EXPECT_TRUE(base.class_guides.empty());
  // A lower bound, so steps can be added to the data without changing this test; the chapter and
  // path lists below are exact and ordered.
  EXPECT_GE(base.steps.size(), 300u);

  std::vector<std::string> chapters, paths;
  for (const auto& c : base.chapters) chapters.push_back(c.id);
  for (const auto& p : base.paths) paths.push_back(p.id);
  EXPECT_EQ(chapters, (std::vector<std::string>{"opening", "level-30"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"dungeon-rfc", "dungeon-wc", "dungeon-rol", "dungeon-sfk", "dungeon-bfd"}));

  std::set<std::string> ids, categories, purposes, actions;
  // Counts how often the walk enters each path, not how many steps the path has. The sequence wc,
  // wc, none, wc gives 2 runs for wc and fails the check for a single run.
  std::map<std::string, int> path_runs;
  std::string previous_path;
  bool train_level = false, reach_level = false, flight_path = false, hearthstone = false, essential_location = false,
       tracking_before = false, empty_rule = false, completion = false, variants = false, any_of = false;
  const std::regex quest_link("https://www\\.wowhead\\.com/forever/quest=([0-9]+)(/.*)?");
  const std::regex plain_id("s1-[0-9]{4}");
  std::vector<std::string> completion_ids;
  for (const auto& step : base.steps) {
    // insert reports false in second when the id is already there, which is how a duplicate shows.
    // The filled set is used again below to resolve references between steps.
    EXPECT_TRUE(ids.insert(step.id).second) << "repeated id " << step.id;
    // The expansion's ids begin at s1-3001, so the base file has to stay out of the s1-3 prefix.
    // Ids such as s1-sky-011 pass, because only the character right after the dash is compared.
    EXPECT_FALSE(step.id.starts_with("s1-3")) << step.id;
    EXPECT_TRUE(step.id.starts_with("s1-")) << step.id;
    categories.insert(step.category);
    if (step.chapter) EXPECT_NE(std::find(chapters.begin(), chapters.end(), *step.chapter), chapters.end()) << step.id;
    // A step without a path becomes the empty string and is remembered as the previous path too,
    // so one such step in the middle of a dungeon splits it into two runs.
    const std::string path = step.path.value_or("");
    if (!path.empty()) {
      EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << step.id;
      if (path != previous_path) ++path_runs[path];
    }
    previous_path = path;
    // Lower-cased once, because the phrases searched for below are written in lower case while the
    // step text may capitalise them.
    const std::string text = ascii_lower(step.text);
    // These flags are joined with or, so a single step with the phrase is enough; they prove that
    // the data still has an example of each form.
    train_level |= std::regex_search(text, std::regex("train level [0-9]+"));
    reach_level |= std::regex_search(text, std::regex("reach level [0-9]+"));
    flight_path |= text.find("flight path") != std::string::npos;
    hearthstone |= text.find("set your hearthstone to ") != std::string::npos;
    // The three conditions must hold on the same step: tracking data, an orderBefore and the
    // "Quest tracking" label.
    tracking_before |= step.quest_tracking && step.order_before && step.note_label == "Quest tracking";
    completion |= step.completion_from && !step.completion_from->empty();
    if (step.completion_from) completion_ids.insert(completion_ids.end(), step.completion_from->begin(), step.completion_from->end());
    variants |= step.text_variants && !step.text_variants->empty();
    any_of |= step.audience && step.audience->any_of;
    if (step.order_after) {
      // An audience equal to a default-built one carries no restriction; the data must have at
      // least one order rule of this kind.
      for (const auto& rule : *step.order_after) empty_rule |= rule.audience == GuideAudience{};
    }
    if (step.locations) {
      for (const auto& location : *step.locations) {
        essential_location |= location.essential == true;
        if (location.purpose) purposes.insert(*location.purpose);
        std::smatch m;
        // Only links of the exact quest form bind the purpose. Any other link may have any
        // purpose, but a quest link on a location without a purpose fails, since an empty optional
        // equals none of the three texts.
        if (location.source_url && std::regex_match(*location.source_url, m, quest_link)) {
          EXPECT_TRUE(location.purpose == "Pick up" || location.purpose == "Turn in" ||
                      location.purpose == "Objective location")
              << step.id;
        }
      }
    }
    if (step.quest_objectives) {
      for (const auto& objective : *step.quest_objectives) {
        actions.insert(objective.action);
        if (objective.quest_id && objective.source_url) {
          std::smatch m;
          // A hard stop, because the next line reads the first capture of this match. An objective
          // that has both an id and a link must link to a quest, whereas a step's own link further
          // down may point elsewhere and is then passed over.
          ASSERT_TRUE(std::regex_match(*objective.source_url, m, quest_link)) << step.id;
          // The digits after "quest=" must be the stored id: a link ending in quest=77/name needs
          // the id 77.
          EXPECT_EQ(std::stoul(m[1]), *objective.quest_id) << step.id;
        }
      }
    }
    if (step.quest_id && step.source_url) {
      std::smatch m;
      if (std::regex_match(*step.source_url, m, quest_link)) EXPECT_EQ(std::stoul(m[1]), *step.quest_id) << step.id;
    }
  }
  for (const auto& [path, runs] : path_runs) EXPECT_EQ(runs, 1) << path << " is not one unbroken run";
  // Each path met in the walk was checked against the listed ones, so equal counts mean that no
  // listed path is without steps.
  EXPECT_EQ(path_runs.size(), paths.size());
  // Categories and actions are compared as whole sets, so a new value fails just as a vanished one
  // does. The purposes below need only contain the five named ones and may hold more.
  EXPECT_EQ(categories, (std::set<std::string>{"accept", "turn-in", "objectives", "travel", "train", "supplies", "note"}));
  EXPECT_EQ(actions, (std::set<std::string>{"complete", "partial", "progress", "start", "follow"}));
  for (const char* purpose : {"Pick up", "Turn in", "Objective location", "Trainer", "Flight master"}) {
    EXPECT_TRUE(purposes.contains(purpose)) << purpose;
  }
  EXPECT_TRUE(train_level && reach_level && flight_path && hearthstone && essential_location && tracking_before &&
              empty_rule && completion && variants && any_of);
  // Completion ids have the plain form of s1- and four digits but must not be the id of a present
  // step. They can be checked only now, when the id set is complete.
  for (const auto& id : completion_ids) {
    EXPECT_TRUE(std::regex_match(id, plain_id)) << id;
    EXPECT_FALSE(ids.contains(id)) << id << " names a step";
  }
  // Every order rule and orderBefore names a step of the base file.
  for (const auto& step : base.steps) {
    if (step.order_before) EXPECT_TRUE(ids.contains(*step.order_before)) << step.id;
    if (step.order_after) {
      for (const auto& rule : *step.order_after) EXPECT_TRUE(ids.contains(rule.step_id)) << step.id;
    }
  }

  // The native openings and the two legs, by their audiences.
  auto count = [&](auto pred) { return std::count_if(base.steps.begin(), base.steps.end(), pred); };
  for (const char* race : {"tauren", "undead", "skyborne"}) {
    // The size check keeps steps shared between races out of the count, so each of these races
    // needs ten steps of its own. Orc and troll are counted together below, by steps that list
    // both.
    EXPECT_GE(count([&](const GuideStep& s) { return s.audience && has(s.audience->races, race) && s.audience->races->size() == 1; }), 10) << race;
  }
  EXPECT_GE(count([](const GuideStep& s) { return s.audience && has(s.audience->races, "orc") && has(s.audience->races, "troll"); }), 10);
  EXPECT_GE(count([](const GuideStep& s) { return s.audience && has(s.audience->legs, "mulgore"); }), 10);
  EXPECT_GE(count([](const GuideStep& s) { return s.audience && has(s.audience->legs, "durotar"); }), 10);
  EXPECT_GE(count([](const GuideStep& s) { return s.id.starts_with("s1-sky-"); }), 10);
  EXPECT_TRUE(ids.contains("s1-sky-011"));
  // The first step must have an audience, since it is read here without a check.
  EXPECT_EQ(base.steps.front().audience->races, std::vector<std::string>{"undead"});
}

TEST(CarriedGuideData, ExpansionContinuesTheBaseRoute) {
  const BundledGuideExpansion expansion = carried_expansion();
  const GuideDataset base = carried_base_dataset();
  std::vector<std::string> chapters;
  for (const auto& c : expansion.chapters) chapters.push_back(c.id);
  EXPECT_EQ(chapters, (std::vector<std::string>{"level-35", "level-40", "level-45", "level-50", "level-55", "level-60"}));
  ASSERT_GE(expansion.paths.size(), 1u);
  for (const auto& p : expansion.paths) EXPECT_TRUE(p.id.starts_with("dungeon-")) << p.id;
  // This must stop the test on a short list, because front() on the next line needs at least one
  // step.
  ASSERT_GE(expansion.steps.size(), 30u);
  EXPECT_EQ(expansion.steps.front().id, "s1-3001");
  std::set<std::string> base_ids;
  for (const auto& s : base.steps) base_ids.insert(s.id);
  for (const auto& s : expansion.steps) {
    // An expansion step with a base id would replace that step in the join instead of adding to
    // the route.
    EXPECT_FALSE(base_ids.contains(s.id)) << s.id;
    ASSERT_TRUE(s.chapter) << s.id;
    EXPECT_NE(std::find(chapters.begin(), chapters.end(), *s.chapter), chapters.end()) << s.id;
    ASSERT_TRUE(s.target_level) << s.id;
    EXPECT_GE(*s.target_level, 30u) << s.id;
    EXPECT_LE(*s.target_level, 60u) << s.id;
  }
}

TEST(CarriedGuideData, EveryDefaultSettingHasARoute) {
  // The folder does not exist, so no guide cache can be found there and the carried data has to be
  // chosen.
  const LoadedGuideDataset builtin = load_builtin_dataset("/nonexistent-guide-folder");
  EXPECT_EQ(builtin.source, "bundled");
  EXPECT_EQ(builtin.dataset.title, "WoW Forever Horde 1\u201360 Leveling Guide");
  // Two chapters of the base file and six of the expansion.
  EXPECT_EQ(builtin.dataset.chapters.size(), 8u);
  int settings = 0;
  for (const char* race : {"tauren", "orc", "troll", "undead", "skyborne"}) {
    for (const char* class_id : {"druid", "hunter", "mage", "paladin", "priest", "rogue", "shaman", "warlock", "warrior"}) {
      // Pairs the game does not allow are left out of the count as well as out of the route check.
      if (!class_allowed_for_race(race, class_id)) continue;
      for (const char* start : {"tauren", "durotar"}) {
        ++settings;
        const GuideRouteSettings s{race, class_id, start, default_spec(class_id)};
        const GuideRoute route = build_route(&s, builtin.dataset.steps);
        EXPECT_GE(route.size(), 100u) << race << " " << class_id << " " << start;
      }
    }
  }
  // 29 allowed race and class pairs times two starts. The exact number catches a change in the
  // allowed pairs, which the loop itself would pass over silently.
  EXPECT_EQ(settings, 58);
  for (const auto& step : builtin.dataset.steps) {
    // The levels are checked after loading, so each step must leave the preparation with one,
    // whether the data gave it or not.
    ASSERT_TRUE(step.target_level) << step.id;
    EXPECT_GE(*step.target_level, 1u);
    EXPECT_LE(*step.target_level, 60u);
  }
}

// Plans and specs are compared by position, so their order in the data matters as well as their
// content.
TEST(CarriedGuideData, ClassPlansFollowTheirTable) {
  struct Spec {
    std::string id, short_name;
    std::set<std::uint32_t> recommended, skip;
  };
  struct Plan {
    std::string class_id;
    std::vector<Spec> specs;
  };
  // The first set of levels is recommended, the second is skipped, and an even level in neither is
  // essential. For druid, 16 is recommended, 22 is a skipped visit and 18 is essential.
  const std::vector<Plan> table = {
      {"druid", {{"feral", "Feral", {16, 36, 42}, {22, 46, 52}}}},
      {"hunter", {{"bm", "BM", {16, 32, 34, 42}, {14, 24, 46, 54, 56}}}},
      {"mage", {{"frost", "Frost", {12, 22}, {16, 36, 54}}}},
      {"paladin", {{"ret", "Ret", {18, 24, 54}, {38, 48}}, {"prot", "Prot", {22, 48}, {32}}}},
      {"priest", {{"shadow", "Shadow", {}, {38}}}},
      {"rogue", {{"combat", "Combat", {4, 58}, {}}}},
      {"shaman", {{"enhancement", "Enhance", {22, 26, 28}, {34, 46, 54, 58}}}},
      {"warlock", {{"affliction", "Affliction", {12, 32}, {}}}},
      {"warrior", {{"arms", "Arms", {6, 16, 18, 34}, {}}, {"prot", "Prot", {8, 36, 38}, {}}}},
  };
  const auto& plans = builtin_class_guides();
  // The size checks stop the test on a mismatch, because the loops index both lists with the
  // table's positions.
  ASSERT_EQ(plans.size(), table.size());
  const std::regex points("([0-9]+)/([0-9]+)");
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(plans[i].class_id, table[i].class_id);
    ASSERT_EQ(plans[i].specs.size(), table[i].specs.size()) << table[i].class_id;
    EXPECT_EQ(plans[i].default_spec, plans[i].specs.front().id);
    for (std::size_t j = 0; j < table[i].specs.size(); ++j) {
      const GuideSpecPlan& spec = plans[i].specs[j];
      const Spec& want = table[i].specs[j];
      const std::string where = table[i].class_id + "/" + want.id;
      EXPECT_EQ(spec.id, want.id);
      EXPECT_EQ(spec.short_name, want.short_name);
      EXPECT_EQ(spec.gold_rules.size(), 3u) << where;
      ASSERT_EQ(spec.training.size(), 30u) << where;
      for (std::size_t k = 0; k < spec.training.size(); ++k) {
        const auto& row = spec.training[k];
        // The 30 rows cover the even levels in order: k = 0 gives 2 and k = 29 gives 60.
        EXPECT_EQ(row.level, 2 * (k + 1)) << where;
        // Skip is tested first, so a level entered in both sets of the table would be expected as
        // a skipped visit.
        const std::string priority = want.skip.contains(row.level)          ? "skip-visit"
                                     : want.recommended.contains(row.level) ? "recommended"
                                                                            : "essential";
        EXPECT_EQ(row.priority, priority) << where << " " << row.level;
        // A skipped visit trains nothing but must say what is left out and give a tip; the other
        // rows must train something.
        if (priority == "skip-visit") {
          EXPECT_TRUE(row.train.empty() && !row.skip.empty() && row.tip) << where << " " << row.level;
        } else {
          EXPECT_FALSE(row.train.empty()) << where << " " << row.level;
        }
      }
      // Bands from 10 to 60, one point per level, "k/n" growing per talent.
      std::uint32_t next = 10;
      std::map<std::string, std::uint32_t> taken;
      for (const auto& band : spec.talents) {
        EXPECT_EQ(band.start_level, next) << where;
        EXPECT_LE(band.start_level, band.end_level) << where;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(band.points, m, points)) << where << " " << band.points;
        const std::uint32_t k = std::stoul(m[1]), n = std::stoul(m[2]);
        EXPECT_TRUE(n == 1 || n == 2 || n == 3 || n == 5) << where;
        EXPECT_LE(k, n) << where;
        // A talent met for the first time counts as 0 points taken. A band from 10 to 14 with
        // "5/5" gives 5 - 0 = 14 - 10 + 1. If a later band had fewer points than before, the
        // unsigned difference would wrap and fail.
        EXPECT_EQ(k - taken[band.talent], band.end_level - band.start_level + 1) << where << " " << band.talent;
        taken[band.talent] = k;
        next = band.end_level + 1;
      }
      // The last band has to end at 60, which together with the start check above leaves no gap or
      // overlap from 10 on.
      EXPECT_EQ(next, 61u) << where;
    }
  }
}

TEST(CarriedGuideData, ClassGuidesAreReadOnceForEveryThread) {
  std::vector<const std::vector<GuideClassPlan>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own slot, so no lock is needed. The index is captured by value
    // because the loop variable changes while the threads run.
    threads.emplace_back([&, i] { seen[i] = &builtin_class_guides(); });
  }
  for (auto& t : threads) t.join();
  // Addresses are compared, not contents: equal copies made by different threads would fail.
  for (const auto* list : seen) EXPECT_EQ(list, seen.front());
  ASSERT_EQ(seen.front()->size(), 9u);
  EXPECT_EQ(seen.front()->front().class_id, "druid");
}

TEST(CarriedGuideDataDeathTest, AFileThatDoesNotReadEndsTheProcessWithItsMessage) {
  // In this style the child process runs the test binary anew instead of only forking, which
  // matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is matched as a regular expression against the child's error output; it
  // shows the two arguments joined by a colon and a space.
  EXPECT_DEATH(abort_on_carried_data("bundled forever_class_guides.json must be valid", "missing field `class`"),
               "bundled forever_class_guides.json must be valid: missing field `class`");
}

}  // namespace
}  // namespace corvanthe
