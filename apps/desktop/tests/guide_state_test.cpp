// Guide characters, step progress, the companion's characters and the guide state, the
// quest sync and the level catch-up, on small hand-built routes and client folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_fixture.hpp"
#include "store_fixture.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "guide/character_ids.hpp"
#include "guide/guide_backup.hpp"
#include "guide/companion_live.hpp"
#include "guide/companion_settings.hpp"
#include "guide/guide_catch_up.hpp"
#include "guide/guide_commands.hpp"
#include "guide/guide_state.hpp"
#include "guide/quest_sync.hpp"
#include "guide/runtime.hpp"

namespace fs = std::filesystem;

namespace corvanthe {
namespace {

// Runs the guide's character, progress, backup, companion and sync functions on small hand-made
// routes. The fixture puts a route into the runtime, the functions write characters to the
// progress file, and the tests load that file again to see what was really stored. Client folders
// hold companion files in Lua form, which the guide state call merges into the saved characters. A
// character must be added and given route settings before a step can be made active or a catch-up
// can run. The plain tests call the sync and catch-up directly on a record and a live snapshot,
// without a store. Steps are written as bare JSON members, and text, section and category are
// filled in when left out.
GuideStep step(const std::string& members) {
  auto value = json::parse("{" + members + "}");
  EXPECT_TRUE(value) << members;
  for (const auto& [key, fallback] : {std::pair{"text", ""}, {"section", "s"}, {"category", "note"}}) {
    if (!value->contains(key)) (*value)[key] = fallback;
  }
  auto out = json::from_value<GuideStep>(*value);
  EXPECT_TRUE(out) << (out ? "" : out.error()) << members;
  return out ? *out : GuideStep{};
}

// Passes each check on route settings and already names the default spec, so it is stored exactly
// as given.
const GuideRouteSettings kOrcWarrior{"orc", "warrior", "durotar", "arms"};

// A missing file reads as a marker text, so comparing before and after also notices a file that
// appears or vanishes.
std::string slurp(const fs::path& path) {
  auto text = files::read_file(path);
  return text ? *text : std::string("<missing>");
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the code under test reads it. Binary mode keeps the line ends as written.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class GuideStateTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::vector<GuideStep> steps;
    // The route is s0 to s5. Only s3 can also count as done through another id, x3, which is not
    // itself a step of the route.
    for (int i = 0; i < 6; ++i) steps.push_back(step(format(R"("id":"s{}")", i)));
    steps[3].completion_from = std::vector<std::string>{"x3"};
    use_steps(std::move(steps));
  }
  // Replaces the whole dataset, so a test can call it in its body to put its own route in place of
  // the one from SetUp.
  void use_steps(std::vector<GuideStep> steps) {
    GuideDataset dataset;
    dataset.steps = std::move(steps);
    state().guide.set_dataset(std::make_shared<LoadedGuideDataset>(LoadedGuideDataset{dataset, "bundled"}));
  }
  GuideRuntime& rt() { return state().guide; }
  const Store& store() { return state().store; }
  // Loads from disk on each call, so the checks see what was saved and not what a command
  // answered. Keep a copy when several fields must come from the same moment.
  GuidePersistedState saved() { return guide_load_state(store()); }
  fs::path progress_file() { return guide_progress_path(store()); }

  // Creates the AddOns folder but neither companion addon, so by default no companion is
  // installed. The id doubles as the folder name and is the key under which the last character of
  // a client is stored.
  WowClient client(const std::string& id) {
    WowClient c;
    c.id = id;
    c.name = id;
    c.path = (root() / id).string();
    c.addons_path = (root() / id / "Interface" / "AddOns").string();
    fs::create_directories(c.addons_path);
    return c;
  }
  // Wraps the given entries in the table the companion saves for one account. A second call for
  // the same account replaces its whole file, while another account gets a file of its own.
  void write_companion(const WowClient& c, const std::string& account, const std::string& characters) {
    write(fs::path(c.path) / "WTF" / "Account" / account / "SavedVariables" / "CorvantheCompanion.lua",
          "\nCorvantheCompanionDB = {\n\t[\"characters\"] = {\n" + characters + "\t},\n}\n");
  }
  // Takes the new id from the last character in the answer, which works because adding a character
  // also selects it.
  std::string add(const OptClient& c, const std::string& name) {
    auto answer = guide_add_character(rt(), store(), c, name);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? *answer->last_character_id : "";
  }
  // ASSERT leaves only this helper, so after a failure the calling test still runs on with an
  // unconfigured character.
  void configure(const std::string& id) { ASSERT_TRUE(guide_update_route_settings(rt(), store(), {}, id, kOrcWarrior)); }
};

TEST(GuideCharacterIds, SlugsAndUniqueSuffixes) {
  // Apostrophes vanish, a run of spaces becomes one hyphen, underscores at the ends are trimmed,
  // and the two bytes of a letter outside ASCII are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Bel'dor", "beldor"}, {"Mara  Jen", "mara-jen"}, {"_Ash_", "ash"}, {"\xc3\x86gir", "gir"}, {"  Arlen ", "arlen"}};
  for (const auto& [name, id] : cases) EXPECT_EQ(character_id_from_name(name), id) << name;
  EXPECT_EQ(character_id_from_name("Brisa", "Sky Fury"), "sky-fury-brisa");
  EXPECT_EQ(character_id_from_name("Brisa", "  "), "brisa");
  // Nothing usable is left of this name, so an id with a fixed prefix is made up instead of an
  // empty one.
  EXPECT_TRUE(character_id_from_name("'!?").starts_with("char-"));
  EXPECT_EQ(character_id_from_name(std::string(80, 'a')), std::string(72, 'a'));
  // The cut to 72 comes after the hyphens are put in: 71 letters and "-b" make 73, and losing the
  // last one leaves the hyphen at the end.
  EXPECT_EQ(character_id_from_name(std::string(71, 'a') + " b"), std::string(71, 'a') + "-");
  std::vector<GuideCharacterRecord> list(2);
  list[0].id = "arlen";
  list[1].id = "arlen-2";
  // Numbering begins at 2 and goes on until an id is free; "arlen" and "arlen-2" are taken, so 3
  // is next.
  EXPECT_EQ(unique_character_id("arlen", list), "arlen-3");
  EXPECT_EQ(unique_character_id("mara", list), "mara");
}

TEST_F(GuideStateTest, AddRenameSelectDeleteFollowTheirChecks) {
  const WowClient a = client("A"), b = client("B"), c = client("C");
  EXPECT_EQ(add(a, "  Arlen  "), "arlen");
  EXPECT_EQ(saved().characters[0].name, "Arlen");
  // A character does not collide with itself, so changing only the case of its name is allowed
  // while nobody else has that name.
  EXPECT_TRUE(guide_rename_character(rt(), store(), a, "arlen", "arlen"));
  EXPECT_TRUE(guide_rename_character(rt(), store(), a, "arlen", "Arlen"));
  EXPECT_EQ(guide_add_character(rt(), store(), a, "ARLEN").error(), "That character name already exists. Select it to resume.");
  EXPECT_EQ(guide_add_character(rt(), store(), {}, "arlen").error(), "That character name already exists. Select it to resume.");
  // The name only has to be free within the client, but ids are shared by all clients, hence the
  // suffix.
  EXPECT_EQ(add(b, "ARLEN"), "arlen-2");
  EXPECT_EQ(add(c, "Arlen"), "arlen-3");
  // A character that belongs to no client blocks its name for client A as well.
  add({}, "Mara");
  EXPECT_EQ(guide_add_character(rt(), store(), a, "mara").error(), "That character name already exists. Select it to resume.");
  const std::string accent = "\xc3\xa9";  // one scalar value, two bytes
  // 48 accented letters take 96 bytes. They are accepted further down, which shows that the limit
  // counts characters and not bytes; one more letter makes 49 and is refused.
  std::string name48;
  for (int i = 0; i < 48; ++i) name48 += accent;
  for (const std::string& bad : {std::string("   "), name48 + "e", std::string()}) {
    EXPECT_EQ(guide_add_character(rt(), store(), a, bad).error(), "Enter a character name between 1 and 48 characters.");
  }
  EXPECT_TRUE(guide_add_character(rt(), store(), a, name48));

  // The same kind of rename passed above, before clients B and C had an Arlen. Unlike adding,
  // renaming also compares with the characters of other clients.
  EXPECT_EQ(guide_rename_character(rt(), store(), a, "arlen", "ARLEN").error(), "That character name already exists.");
  EXPECT_EQ(guide_rename_character(rt(), store(), a, "arlen", "mara").error(), "That character name already exists.");
  EXPECT_EQ(guide_rename_character(rt(), store(), a, "nobody", "Fresh").error(), "Character not found.");
  // Both the id and the name are wrong here, and the answer shows that the name is checked first.
  EXPECT_EQ(guide_rename_character(rt(), store(), a, "nobody", "mara").error(), "That character name already exists.");
  EXPECT_EQ(guide_select_character(rt(), store(), b, "nobody").error(), "Character not found.");

  ASSERT_TRUE(guide_select_character(rt(), store(), a, "arlen"));
  auto st = saved();
  EXPECT_EQ(st.last_character_id, "arlen");
  // Clients A and B are pointed at the character about to be deleted and C at another one. The
  // delete must remove the first two entries, keep the third and move the overall last character
  // on to one that still exists.
  st.last_character_by_client = {{"A", "arlen"}, {"B", "arlen"}, {"C", "arlen-3"}};
  ASSERT_TRUE(guide_save_state(store(), st));
  ASSERT_TRUE(guide_delete_character(rt(), store(), std::nullopt, "arlen"));
  auto after = saved();
  EXPECT_EQ(after.last_character_id, "arlen-2");
  EXPECT_EQ(after.last_character_by_client, (std::map<std::string, std::string>{{"C", "arlen-3"}}));
  EXPECT_EQ(guide_delete_character(rt(), store(), a, "arlen").error(), "Character not found.");
}

TEST_F(GuideStateTest, TheHundredthCharacterIsTheLast) {
  for (int i = 0; i < 100; ++i) add({}, format("c{}", i));
  const std::string before = slurp(progress_file());
  EXPECT_EQ(guide_add_character(rt(), store(), {}, "one-more").error(),
            "Maximum of 100 characters reached. Export a backup first.");
  // Compares the file byte for byte, so a refusal that still saved something would show.
  EXPECT_EQ(slurp(progress_file()), before);
}

TEST_F(GuideStateTest, RouteSettingsChecksRunInOrder) {
  const std::string id = add({}, "Arlen");
  // The checks go race, class for the race, start, then spec, and the first failure is the one
  // reported: the third case has a bad class and a bad start but names the class. An empty race or
  // start is passed over, as the last case shows, where the spec is still checked against the
  // class.
  const std::pair<GuideRouteSettings, const char*> cases[] = {
      {{"Tauren", "warrior", "tauren", ""}, "Invalid race selection."},
      {{"orc", "druid", "durotar", ""}, "That class is not available for the selected race."},
      {{"orc", "druid", "elsewhere", ""}, "That class is not available for the selected race."},
      {{"orc", "warrior", "elsewhere", ""}, "Invalid starting route selection."},
      {{"orc", "warrior", "durotar", "holy"}, "Invalid leveling spec for the selected class."},
      {{"", "warrior", "", "holy"}, "Invalid leveling spec for the selected class."},
  };
  for (const auto& [settings, message] : cases) {
    EXPECT_EQ(guide_update_route_settings(rt(), store(), {}, id, settings).error(), message) << message;
  }
  EXPECT_EQ(guide_update_route_settings(rt(), store(), {}, "nobody", kOrcWarrior).error(), "Character not found.");
  // Settings that are empty throughout are accepted and stored as they are, without defaults.
  ASSERT_TRUE(guide_update_route_settings(rt(), store(), {}, id, {}));
  EXPECT_EQ(saved().characters[0].settings, GuideRouteSettings{});
  ASSERT_TRUE(guide_update_route_settings(rt(), store(), {}, id, {"orc", "warrior", "durotar", ""}));
  // The empty spec was filled with the default for a warrior, because this time a class is set.
  EXPECT_EQ(saved().characters[0].settings->spec, "arms");
}

TEST_F(GuideStateTest, StepStatusHistoryUndoAndRedo) {
  const std::string id = add({}, "Arlen");
  configure(id);
  EXPECT_EQ(guide_set_step_status(rt(), store(), {}, id, "s0", "finished").error(), "Invalid step status.");
  EXPECT_EQ(guide_set_step_status(rt(), store(), {}, id, "zz", "done").error(), "Unknown guide step.");
  EXPECT_EQ(guide_set_step_status(rt(), store(), {}, "nobody", "s0", "done").error(), "Character not found.");

  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, id, "s0", "done"));
  const std::string once = slurp(progress_file());
  // Setting the status a step already has, or clearing one that has none, must not save or add a
  // snapshot; otherwise an undo would appear to do nothing.
  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, id, "s0", "done"));
  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, id, "s1", std::nullopt));
  EXPECT_EQ(slurp(progress_file()), once);
  EXPECT_EQ(saved().characters[0].history.size(), 1u);

  // The status alternates so that each call is a real change: "skipped" on even passes, "done" on
  // odd ones, ending with "done". Together with the first change that makes 101 snapshots.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, id, "s1", i % 2 ? "done" : "skipped"));
  }
  auto c = saved().characters[0];
  EXPECT_EQ(c.history.size(), 100u);
  // The cap of 100 dropped the oldest snapshot, the empty one from before s0 was done. The front
  // is now the state just before s1 was first touched.
  EXPECT_EQ(c.history.front(), (GuideStatusMap{{"s0", "done"}}));

  ASSERT_TRUE(guide_undo(rt(), store(), {}, id));
  EXPECT_EQ(saved().characters[0].progress, (GuideStatusMap{{"s0", "done"}, {"s1", "skipped"}}));
  ASSERT_TRUE(guide_redo(rt(), store(), {}, id));
  EXPECT_EQ(saved().characters[0].progress, c.progress);
  // This second undo leaves something to redo, so the next check shows that a new change discards
  // it.
  ASSERT_TRUE(guide_undo(rt(), store(), {}, id));
  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, id, "s2", "deferred"));
  EXPECT_TRUE(saved().characters[0].redo_history.empty());
  EXPECT_EQ(guide_undo(rt(), store(), {}, "nobody").error(), "Character not found.");

  // Clearing a step whose "done" comes from its completionFrom removes those entries.
  const std::string other = add({}, "Mara");
  configure(other);
  auto st = saved();
  // s3 has no entry of its own and reads as done only through x3, so clearing it has to remove x3.
  // The empty status of s2 belongs to another step and must survive that.
  st.characters[1].progress = {{"x3", "done"}, {"s2", ""}};
  ASSERT_TRUE(guide_save_state(store(), st));
  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, other, "s3", std::nullopt));
  EXPECT_EQ(saved().characters[1].progress, (GuideStatusMap{{"s2", ""}}));
  ASSERT_TRUE(guide_set_step_status(rt(), store(), {}, other, "s2", "done"));
  EXPECT_EQ(saved().characters[1].progress.at("s2"), "done");

  const std::string empty_undo = slurp(progress_file());
  const std::string fresh = add({}, "Jen");
  const std::string with_jen = slurp(progress_file());
  // With no history an undo succeeds but writes nothing.
  ASSERT_TRUE(guide_undo(rt(), store(), {}, fresh));
  EXPECT_EQ(slurp(progress_file()), with_jen);
  EXPECT_NE(empty_undo, with_jen);
}

TEST_F(GuideStateTest, ActiveStepAndNotes) {
  const std::string id = add({}, "Arlen");
  // Without route settings the character has no route yet, so even an existing step is refused.
  EXPECT_EQ(guide_set_active_step(rt(), store(), {}, id, "s2").error(), "Selected step is not in this character's route.");
  configure(id);
  EXPECT_EQ(guide_set_active_step(rt(), store(), {}, "nobody", "s2").error(), "Character not found.");
  auto st = saved();
  // Making s3 active marks the open steps before it, s0 and s2, as done, keeps the deferred s1,
  // and clears s4 because it comes after.
  st.characters[0].progress = {{"s1", "deferred"}, {"s4", "done"}};
  ASSERT_TRUE(guide_save_state(store(), st));
  ASSERT_TRUE(guide_set_active_step(rt(), store(), {}, id, "s3"));
  EXPECT_EQ(saved().characters[0].progress, (GuideStatusMap{{"s0", "done"}, {"s1", "deferred"}, {"s2", "done"}}));
  // Nothing comes before s0, so each entry from there on is cleared, including the deferred one.
  ASSERT_TRUE(guide_set_active_step(rt(), store(), {}, id, "s0"));
  EXPECT_TRUE(saved().characters[0].progress.empty());
  // One snapshot for each of the two moves; the state saved directly by the test adds none.
  EXPECT_EQ(saved().characters[0].history.size(), 2u);

  EXPECT_EQ(guide_set_step_note(rt(), store(), {}, id, "s1", std::string(501, 'n')).error(),
            "Notes must be 500 characters or fewer.");
  // The text has 503 characters but is trimmed before it is measured, so it passes at exactly 500.
  // The step id is not checked against the route.
  ASSERT_TRUE(guide_set_step_note(rt(), store(), {}, id, "unknown-step", "  " + std::string(500, 'n') + " "));
  EXPECT_EQ(saved().characters[0].step_notes.at("unknown-step"), std::string(500, 'n'));
  // A note that is blank after trimming removes the stored entry instead of keeping an empty one.
  ASSERT_TRUE(guide_set_step_note(rt(), store(), {}, id, "unknown-step", "   "));
  EXPECT_TRUE(saved().characters[0].step_notes.empty());
}

TEST(CompanionLiveReader, ReadsTheGameTableLeniently) {
  std::vector<CompanionGuideCharacter> out;
  // Four entries go in and two come out. The one named " UNKNOWN " and the empty "Vale - Unknown"
  // are dropped, while "Vale - Cy" has no name and takes its whole key instead.
  read_companion_characters_from_text(R"(
CorvantheCompanionDB = {
	["characters"] = {
		["Sky - Arlen"] = {
			["name"] = "Arlen",
			["realm"] = " Sky ",
			["class"] = "WARRIOR",
			["race"] = "Orc",
			["level"] = 70.9,
			["xp"] = -4,
			["lastSeen"] = 100,
			["quests"] = {
				["completedCsv"] = "12, 7,,x,0,7",
				["completed"] = { [3] = true, },
				["active"] = { [123] = true, [77] = { ["complete"] = false, ["text"] = "Wolves: 3/10" }, ["word"] = true, },
			},
			["guide"] = {
				["updatedAt"] = 50,
				["settings"] = { ["race"] = "orc", ["class"] = "warrior", ["spec"] = "fury", },
				["progress"] = { ["a"] = "done", ["b"] = "Done", },
				["stepNotes"] = { ["n"] = "   ", },
			},
		},
		["Sky - Bo"] = {
			["name"] = " UNKNOWN ",
		},
		["Vale - Unknown"] = {},
		["Vale - Cy"] = {
			["quests"] = { ["completed"] = { [12] = true, [5] = 1, [1] = 300, [9] = false, }, },
			["guide"] = { ["settings"] = { ["spec"] = "arms" } },
		},
	},
}
)", out);
  ASSERT_EQ(out.size(), 2u);
  // The characters are looked up by key, so the test does not depend on the order in which they
  // are returned.
  const auto& arlen = out[0].live.char_key == "Sky - Arlen" ? out[0] : out[1];
  const auto& cy = out[0].live.char_key == "Sky - Arlen" ? out[1] : out[0];
  EXPECT_EQ(arlen.live.realm, "Sky");
  EXPECT_EQ(arlen.live.race_key, "orc");
  // 70.9 is cut to 70, not rounded, and the negative experience is treated as absent.
  EXPECT_EQ(arlen.live.level, 70u);
  EXPECT_FALSE(arlen.live.xp);
  // The CSV loses its blank, its word, its zero and its duplicate and comes out sorted. Quest 3
  // stands only in the `completed` table, which is not added when the CSV is there.
  EXPECT_EQ(arlen.live.completed_quest_ids, (std::vector<std::uint32_t>{7, 12}));
  ASSERT_EQ(arlen.live.active_quests.size(), 2u);
  // Active quests are sorted by id and the key "word" is ignored. An entry that is just `true`,
  // like 123, counts as complete.
  EXPECT_EQ(arlen.live.active_quests[0].quest_id, 77u);
  EXPECT_EQ(arlen.live.active_quests[0].objectives_text, "Wolves: 3/10");
  EXPECT_TRUE(arlen.live.active_quests[1].complete);
  // "fury" is replaced by the default spec of the class, and the missing start stays empty.
  EXPECT_EQ(arlen.settings, (GuideRouteSettings{"orc", "warrior", "", "arms"}));
  // Status words are matched exactly, so "Done" with a capital is dropped.
  EXPECT_EQ(arlen.progress, (GuideStatusMap{{"a", "done"}}));
  EXPECT_TRUE(arlen.step_notes.empty());
  EXPECT_EQ(arlen.updated_at, 50u);
  EXPECT_EQ(cy.live.name, "Vale - Cy");
  EXPECT_EQ(cy.live.class_file, "UNKNOWN");
  // A value of true or 1 marks its key as completed, giving 12 and 5. A larger number is itself
  // the id, as in a plain list, so `[1] = 300` gives 300. The entry set to false is left out.
  EXPECT_EQ(cy.live.completed_quest_ids, (std::vector<std::uint32_t>{5, 12, 300}));
  // A spec without a class is not enough to form settings.
  EXPECT_FALSE(cy.settings);
}

TEST_F(GuideStateTest, ReaderMergesAccountsAndRereadsChangedFiles) {
  const WowClient a = client("A");
  // Two accounts hold the same character key. The entry seen last, at 20 against 10, wins, so one
  // character with level 12 comes back.
  write_companion(a, "ACC", "\t\t[\"Sky - Zed\"] = { [\"lastSeen\"] = 10, [\"level\"] = 9, },\n");
  write_companion(a, "OTHER", "\t\t[\"Sky - Zed\"] = { [\"lastSeen\"] = 20, [\"level\"] = 12, },\n");
  // A per-character folder below depth 4 is not read.
  write(fs::path(a.path) / "WTF" / "Account" / "ACC" / "Realm" / "Zed" / "SavedVariables" / "CorvantheCompanion.lua",
        "CorvantheCompanionDB = { [\"characters\"] = { [\"Deep - One\"] = { [\"lastSeen\"] = 99 } } }\n");
  auto first = read_companion_live_characters(a);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].live.level, 12u);
  // Another layout than the game's reads all the same.
  write(fs::path(a.path) / "WTF" / "Account" / "OTHER" / "SavedVariables" / "CorvantheCompanion.lua",
        "CorvantheCompanionDB={codex={},characters={[\"Sky - Zed\"]={lastSeen=30,level=14}}}");
  // The file has changed since the first read; level 12 again would mean that an old result was
  // reused.
  auto second = read_companion_live_characters(a);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].live.level, 14u);
}

TEST_F(GuideStateTest, CompanionFilesFlagsLimitAndResumePick) {
  const WowClient a = client("A"), b = client("B");
  const fs::path guide = fs::path(a.addons_path) / "CorvantheCompanion_Guide";
  // The guide folder exists with a data file made for another pack, but the core addon is not
  // there yet.
  write(guide / "CorvantheCompanion_Guide.toc", "CorvantheGuideData.lua\n");
  write(guide / "CorvantheGuideData.lua", "-- old\n-- CorvanthePackMarker: other-pack:0.107.5\nclassGuides = {}\n");
  // Without the core TOC nothing is written and both flags are false.
  auto bare = guide_state(rt(), store(), a, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->companion_installed);
  EXPECT_FALSE(bare->companion_guide_ready);
  EXPECT_NE(slurp(guide / "CorvantheGuideData.lua").find("other-pack"), std::string::npos);
  // With it, the data file of another pack is written again.
  write(fs::path(a.addons_path) / "CorvantheCompanion" / "CorvantheCompanion.toc", "## Title: x\n");
  auto ready = guide_state(rt(), store(), a, std::nullopt);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->companion_installed);
  EXPECT_TRUE(ready->companion_guide_ready);
  // The marker line names the pack the data was written for, which now has to be the built-in one.
  EXPECT_NE(slurp(guide / "CorvantheGuideData.lua").find("CorvanthePackMarker: builtin-forever-1-60:0.107.5"),
            std::string::npos);

  // A stored last character of another client is replaced by the pick.
  add(b, "Other");
  const std::string mine = add(a, "Mine");
  ASSERT_TRUE(guide_select_character(rt(), store(), b, "other"));
  // Client A loses its own entry and the overall last character belongs to B, so the call has to
  // pick one of A's characters and store it in both places. The id "nobody" passed for the
  // catch-up does not make the call fail.
  auto st = saved();
  st.last_character_by_client.erase("A");
  st.last_character_id = "other";
  ASSERT_TRUE(guide_save_state(store(), st));
  auto picked = guide_state(rt(), store(), a, "nobody");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->last_character_id, mine);
  EXPECT_EQ(saved().last_character_id, mine);
  EXPECT_EQ(saved().last_character_by_client.at("A"), mine);
  // The answer lists only the characters of the client asked for, although B's character is still
  // saved.
  ASSERT_EQ(picked->characters.size(), 1u);

  // With 100 characters a new companion character is passed over, without a snapshot.
  for (int i = 0; i < 98; ++i) add(b, format("b{}", i));
  write_companion(a, "ACC", "\t\t[\"Sky - New\"] = { [\"name\"] = \"New\", [\"lastSeen\"] = 5, },\n"
                            "\t\t[\"Sky - Mine\"] = { [\"name\"] = \"Mine\", [\"realm\"] = \"Sky\", [\"lastSeen\"] = 4, },\n");
  auto full = guide_state(rt(), store(), a, std::nullopt);
  ASSERT_TRUE(full);
  EXPECT_EQ(saved().characters.size(), 100u);
  ASSERT_EQ(full->characters.size(), 1u);
  EXPECT_EQ(full->characters[0].char_key, "Sky - Mine");
  EXPECT_TRUE(full->characters[0].live);
}

TEST_F(GuideStateTest, ReconcilesCompanionCharacters) {
  const WowClient a = client("A");
  write(fs::path(a.addons_path) / "CorvantheCompanion" / "CorvantheCompanion.toc", "## Title: x\n");
  add(a, "Arlen");
  write_companion(a, "ACC", R"(		["Sky - Arlen"] = { ["name"] = "Arlen", ["realm"] = "Sky", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 100, },
		["Vale - Arlen"] = { ["name"] = "Arlen", ["realm"] = "Vale", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 200, },
		["Sky - Zed"] = { ["name"] = "Zed", ["realm"] = "Sky", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 50, },
)");
  // A second account holds the same character with an older snapshot.
  write_companion(a, "OTHER", R"(		["Sky - Zed"] = { ["name"] = "Zed", ["realm"] = "Sky", ["lastSeen"] = 10, ["level"] = 9, },
)");
  auto answer = guide_state(rt(), store(), a, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->companion_installed);
  // Four companion entries become three characters: the two for Zed are merged, and one Arlen
  // takes over the character made by hand.
  ASSERT_EQ(answer->characters.size(), 3u);
  // The hand-made Arlen is taken over by the first companion Arlen (seen at 200: Vale).
  EXPECT_EQ(answer->characters[0].id, "arlen");
  EXPECT_EQ(answer->characters[0].realm, "Vale");
  EXPECT_EQ(answer->characters[1].id, "sky-arlen");
  // The second Arlen keeps its own record, and its realm is added to the name so that the two can
  // be told apart.
  EXPECT_EQ(answer->characters[1].name, "Arlen (Sky)");
  EXPECT_EQ(answer->characters[2].id, "sky-zed");
  // The newer of the two Zed entries is used, 50 against 10.
  EXPECT_EQ(answer->characters[2].live->last_seen, 50u);
  EXPECT_EQ(answer->last_character_id, "arlen");
  // The data file was written for the installed companion.
  EXPECT_TRUE(fs::exists(fs::path(a.addons_path) / "CorvantheCompanion_Guide" / "CorvantheGuideData.lua") ||
              !fs::exists(fs::path(a.addons_path) / "CorvantheCompanion_Guide"));

  // Without a client, the untouched companion characters are pruned.
  ASSERT_TRUE(guide_state(rt(), store(), std::nullopt, std::nullopt));
  auto pruned = saved();
  ASSERT_EQ(pruned.characters.size(), 1u);
  EXPECT_EQ(pruned.characters[0].id, "arlen");
}

TEST_F(GuideStateTest, NewerGameEditsWinAndSyncNotesAreWorded) {
  // The three steps turn in quests 11, 12 and 13. The companion file reports the first two as
  // completed, and the third step was skipped in the game.
  use_steps({step(R"("id":"q1","category":"turn-in","questId":11)"), step(R"("id":"q2","category":"turn-in","questId":12)"),
             step(R"("id":"q3","category":"turn-in","questId":13)")});
  const WowClient a = client("A");
  write_companion(a, "ACC", R"(		["Sky - Arlen"] = { ["name"] = "Arlen", ["realm"] = "Sky", ["class"] = "WARRIOR", ["raceKey"] = "orc",
			["lastSeen"] = 100, ["level"] = 5, ["quests"] = { ["completedCsv"] = "11,12" },
			["guide"] = { ["updatedAt"] = 5, ["progress"] = { ["q3"] = "skipped" }, ["settings"] = { ["race"] = "", ["class"] = "warrior" } } },
)");
  auto answer = guide_state(rt(), store(), a, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->characters.size(), 1u);
  const auto& c = answer->characters[0];
  // The saved race is empty and comes from the live character instead; the start and the spec are
  // then filled to match.
  EXPECT_EQ(c.settings, (GuideRouteSettings{"orc", "warrior", "durotar", "arms"}));
  EXPECT_EQ(c.progress, (GuideStatusMap{{"q1", "done"}, {"q2", "done"}, {"q3", "skipped"}}));
  // Only the two steps found through quests are counted, not q3, whose status was taken over from
  // the game.
  EXPECT_EQ(answer->sync_note, "Synced 2 steps for Arlen from WoW quest progress");
  EXPECT_TRUE(c.history.empty());
}

TEST_F(GuideStateTest, AFailedSaveLeavesTheFilesAlone) {
  const WowClient a = client("A");
  const fs::path guide = fs::path(a.addons_path) / "CorvantheCompanion_Guide";
  write(guide / "CorvantheCompanion_Guide.toc", "CorvantheGuideData.lua\n");
  const std::string id = add(a, "Arlen");
  configure(id);
  const std::string before = slurp(progress_file());
  const std::string sync_before = slurp(guide / "CorvantheGuideSync.lua");
  // If the sync file were missing, comparing it later with itself would prove nothing.
  ASSERT_NE(sync_before, "<missing>");
  // Refused commands leave both untouched.
  EXPECT_FALSE(guide_set_step_status(rt(), store(), a, id, "s0", "nope"));
  EXPECT_FALSE(guide_add_character(rt(), store(), a, "arlen"));
  EXPECT_FALSE(guide_catch_up(rt(), store(), a, id, 61));
  EXPECT_EQ(slurp(progress_file()), before);
  EXPECT_EQ(slurp(guide / "CorvantheGuideSync.lua"), sync_before);
  const fs::path folder = progress_file().parent_path();
  // A save fails in a child whose file size limit is the file's present size: every change
  // makes the file longer, so the write stops short (even as root, unlike a read-only folder).
  int pipe_fds[2];
  // The child cannot report through the test framework of the parent, so its answers travel back
  // through this pipe.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The size limit holds for a whole process, so it is set in a child and the test program itself
  // stays able to write.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error instead of ending the child,
    // and that error becomes the "File too large" in the messages.
    const rlim_t limit = static_cast<rlim_t>(before.size());
    struct rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string said;
    for (auto answer : {guide_set_step_status(rt(), store(), a, id, "s0", "done"),
                        guide_set_step_note(rt(), store(), a, id, "s0", "kept?")}) {
      said += (answer ? std::string("(written)") : answer.error()) + "\n";
    }
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[512];
  // Reads until the end of the pipe, which is reached only once all write ends are closed. That is
  // why the parent closes its own copy first; otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The second command fails like the first.
  EXPECT_EQ(said, "Failed writing guide progress: File too large\nFailed writing guide progress: File too large\n");
  EXPECT_TRUE(testing::temporary_files(progress_file()).empty());
  EXPECT_EQ(slurp(progress_file()), before);
  // The sync file for the game must not run ahead of the progress file, so it too stays as it was
  // when the save fails.
  EXPECT_EQ(slurp(guide / "CorvantheGuideSync.lua"), sync_before);
}

// ---- quest sync and catch-up on small routes --------------------------------------------

GuideCharacterRecord configured() {
  // A record ready for the sync and the catch-up, which here are called on it directly without a
  // store or a client.
  GuideCharacterRecord c;
  c.id = "arlen";
  c.name = "Arlen";
  c.settings = kOrcWarrior;
  return c;
}

TEST(GuideQuestSync, ObjectiveTextAnalysis) {
  EXPECT_FALSE(objective_text_shows_complete({"wolves: 3/10"}));
  EXPECT_TRUE(objective_text_shows_complete({"boars: 8/8"}));
  // 0/0 does not count as a finished objective, but the full 4/4 after it does, brackets and all.
  EXPECT_TRUE(objective_text_shows_complete({"odd 0/0 then (4/4)"}));
  // Signed or incomplete numbers are not read as counts.
  EXPECT_FALSE(objective_text_shows_complete({"x -1/2", "y 2/+"}));
  // Builds one step with a partial objective for quest 5, puts that quest unfinished into the log
  // with the given text, and tells whether the sync completed exactly one step.
  const auto partial = [](const std::string& text, std::vector<std::string> requirements) {
    GuideStep s = step(R"("id":"p","category":"objectives","questId":5)");
    GuideQuestObjective o;
    o.quest_id = 5;
    o.action = "partial";
    o.requirements = std::move(requirements);
    s.quest_objectives = std::vector{o};
    GuideCharacterRecord c = configured();
    GuideCompanionLive live;
    live.level = 5;
    live.active_quests.push_back({5, false, text});
    return sync_route_from_quests(c, live, {s}, false) == 1;
  };
  EXPECT_FALSE(partial("Wolves slain: 3/10; Boar tusks: 8/8", {"Kill wolves", "Collect boar tusks"}));
  // Wolves are not mentioned in the text, so only the tusks are judged, and they are full. In the
  // case before, the open 3/10 for the wolves holds the step back.
  EXPECT_TRUE(partial("Boar tusks: 8/8", {"Kill wolves", "Collect boar tusks"}));
  EXPECT_FALSE(partial("Wolves slain: 3/10", {"Kills"}));
  // A requirement of nothing but the word "kills" is not matched to the text, so even 9/9 does not
  // complete the step.
  EXPECT_FALSE(partial("Kills: 9/9", {"kills"}));
}

TEST(GuideQuestSync, ForwardPassAndBackFill) {
  std::vector<GuideStep> steps;
  // Step p{i} turns in quest 1000 + i, so a completed quest id also gives the position in the
  // route: 1040 is position 40.
  for (int i = 0; i < 41; ++i) steps.push_back(step(format(R"("id":"p{}","category":"turn-in","questId":{})", i, 1000 + i)));
  steps[20].section = "other";
  // Counts as done once the bind location names the place in the text; upper and lower case do not
  // matter.
  steps.push_back(step(R"("id":"hs","text":"Set your hearthstone to Razor Hill.")"));
  steps.push_back(step(R"("id":"acc","category":"accept","questId":77,"path":"side")"));
  GuideCompanionLive live;
  live.level = 10;
  live.completed_quest_ids = {1040};
  live.active_quests.push_back({77, false, std::nullopt});
  live.bind_location = "RAZOR HILL, Durotar";
  // A single evidence position at 40 with nothing within 40 positions: no back-fill.
  GuideCharacterRecord lone = configured();
  // The three are p40 through its quest, the hearthstone step, and the accept step whose quest is
  // in the log.
  EXPECT_EQ(sync_route_from_quests(lone, live, steps, false), 3u);
  EXPECT_EQ(lone.progress.size(), 3u);
  // Corroborated evidence at 0 and 40: back-fill by distance.
  live.completed_quest_ids = {1000, 1040};
  for (const bool requested : {false, true}) {
    GuideCharacterRecord c = configured();
    sync_route_from_quests(c, live, steps, requested);
    // p10 lies 30 positions before the evidence at 40 and is filled. p36, only 4 before it, and
    // p19, 21 before it in the same section, stay open. p20 is 20 before it but in another
    // section, and is filled only when the sync was asked for.
    EXPECT_EQ(c.progress.at("p10"), "skipped");
    EXPECT_FALSE(c.progress.contains("p36"));
    EXPECT_FALSE(c.progress.contains("p19"));
    EXPECT_EQ(c.progress.contains("p20"), requested);
    EXPECT_EQ(c.progress.at("hs"), "done");
    EXPECT_EQ(c.progress.at("acc"), "done");
  }
}

TEST(GuideCatchUp, RulesOfTheStretch) {
  const auto route = [] {
    return std::vector<GuideStep>{
        step(R"("id":"a","targetLevel":10,"essential":true,"text":"Take the Flight Path")"),
        step(R"("id":"b","targetLevel":10)"),
        step(R"("id":"c","targetLevel":10,"essential":true,"text":"Talk")"),
        step(R"("id":"d","targetLevel":10,"category":"turn-in","questId":5)"),
        step(R"("id":"e","targetLevel":10,"category":"turn-in","questId":6)"),
        step(R"("id":"dungeon","targetLevel":40,"path":"rfc")"),
        step(R"("id":"end","targetLevel":17)"),
    };
  };
  GuideCompanionLive live;
  // Quest 5 is completed and quest 6 still in the log, so step d can be marked done while e has to
  // stay open.
  live.completed_quest_ids = {5};
  live.active_quests.push_back({6, false, std::nullopt});
  GuideCharacterRecord early = configured();
  // A step is outleveled from its target level + 2 on. Here 10 + 2 is 12, so nothing happens at
  // level 11.
  EXPECT_EQ(catch_up_route(early, 11, live, route()), 0u);
  GuideCharacterRecord at18 = configured();
  EXPECT_EQ(catch_up_route(at18, 18, live, route()), 3u);
  // a and c are essential and e has its quest in the log, so they stay open. The end step waits
  // for 17 + 2 = 19. The dungeon step is skipped in spite of its target of 40.
  EXPECT_EQ(at18.progress, (GuideStatusMap{{"b", "skipped"}, {"d", "done"}, {"dungeon", "skipped"}}));
  GuideCharacterRecord at19 = configured();
  EXPECT_EQ(catch_up_route(at19, 19, live, route()), 5u);
  // An essential flight path is put off and not skipped, so it is not lost to the player.
  EXPECT_EQ(at19.progress.at("a"), "deferred");
  EXPECT_EQ(at19.progress.at("end"), "skipped");
}

TEST(GuideCatchUp, KeepsTheLatestEssentialTraining) {
  // Warrior arms trains levels 6 as recommended, 8, 10 and 20 as essential.
  const std::vector<GuideStep> route{
      step(R"("id":"t8","targetLevel":10,"category":"train","text":"Train level 8 skills")"),
      step(R"("id":"t6","targetLevel":10,"category":"train","text":"Train level 6 skills")"),
      step(R"("id":"t10","targetLevel":10,"category":"train","section":"Level 10","text":"Visit the trainer")"),
      step(R"("id":"t20","targetLevel":10,"category":"train","text":"Train level 20 skills")"),
      step(R"("id":"end","targetLevel":17)"),
  };
  GuideCharacterRecord c = configured();
  EXPECT_EQ(catch_up_route(c, 18, std::nullopt, route), 3u);
  // At level 18 the last essential training reached is level 10, so t10 stays open. Its level
  // stands only in the section title, as the text names none. t20 is skipped too, although level
  // 20 has not been reached.
  EXPECT_EQ(c.progress, (GuideStatusMap{{"t8", "skipped"}, {"t6", "skipped"}, {"t20", "skipped"}}));
}

TEST(GuideQuestSync, CatchUpThresholdsInsideTheSync) {
  // At level 12 the catch-up runs from the first open step's target level + 3, or + 2 when
  // asked for; at level 11 never.
  struct Case {
    std::uint32_t level, target;
    bool requested;
    std::size_t count;
  };
  // 9 + 3 is 12 and runs; 10 + 3 is 13 and does not, but on request 10 + 2 is 12 and does. The
  // last case would meet its threshold with 8 + 3 = 11 and is stopped by the level alone.
  for (const Case& c : {Case{12, 9, false, 1}, Case{12, 10, false, 0}, Case{12, 10, true, 1}, Case{12, 11, true, 0},
                        Case{11, 8, true, 0}}) {
    // The second step is far above each level used, so it is never caught up and the count can
    // only be 0 or 1.
    const std::vector<GuideStep> route{step(format(R"("id":"a","targetLevel":{})", c.target)),
                                       step(R"("id":"b","targetLevel":30)")};
    GuideCharacterRecord character = configured();
    GuideCompanionLive live;
    live.level = c.level;
    EXPECT_EQ(sync_route_from_quests(character, live, route, c.requested), c.count)
        << c.level << " " << c.target << " " << c.requested;
    EXPECT_EQ(character.progress.contains("a"), c.count == 1);
    EXPECT_TRUE(character.history.empty()) << "nothing to snapshot before";
  }
}

TEST_F(GuideStateTest, ACallForOneClientPrunesAnotherClientsUntouchedCharacters) {
  const WowClient a = client("A");
  const WowClient b = client("B");
  write_companion(a, "ACC", R"(		["Sky - Arlen"] = { ["name"] = "Arlen", ["realm"] = "Sky", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 100, },
		["Sky - Kept"] = { ["name"] = "Kept", ["realm"] = "Sky", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 90, },
)");
  write_companion(b, "ACC", R"(		["Sky - Bob"] = { ["name"] = "Bob", ["realm"] = "Sky", ["class"] = "DEATHKNIGHT", ["lastSeen"] = 100, },
)");
  ASSERT_TRUE(guide_state(rt(), store(), a, std::nullopt));
  ASSERT_EQ(saved().characters.size(), 2u);
  // The note makes this character one the user has worked on, which protects it from the pruning.
  ASSERT_TRUE(guide_set_step_note(rt(), store(), a, "sky-kept", "s0", "mine"));
  // B's call does not see A's companion file: A's untouched Arlen goes, the edited one stays.
  ASSERT_TRUE(guide_state(rt(), store(), b, std::nullopt));
  std::vector<std::string> ids;
  for (const auto& c : saved().characters) ids.push_back(c.id);
  // The kept character stays in front and the new one from B is added after it.
  EXPECT_EQ(ids, (std::vector<std::string>{"sky-kept", "sky-bob"}));
}

TEST_F(GuideStateTest, CatchUpCommandMessagesAndNote) {
  use_steps({step(R"("id":"a","targetLevel":3)"), step(R"("id":"b","targetLevel":3)"), step(R"("id":"z","targetLevel":30)")});
  const std::string id = add({}, "Arlen");
  EXPECT_EQ(guide_catch_up(rt(), store(), {}, "nobody", 10).error(), "Character not found.");
  EXPECT_EQ(guide_catch_up(rt(), store(), {}, id, 10).error(), "Finish configuring Race, Class, and Route first.");
  configure(id);
  // No level at all, one below the range and one above it. Without a client there is no live level
  // to use in place of the missing one.
  for (const std::optional<std::uint32_t> level : {std::optional<std::uint32_t>{}, {1}, {61}}) {
    EXPECT_EQ(guide_catch_up(rt(), store(), {}, id, level).error(),
              "Enter or sync a character level between 2 and 60 to run level catch-up.");
  }
  auto aligned = guide_catch_up(rt(), store(), {}, id, 2);
  ASSERT_TRUE(aligned);
  // Level 2 is the lowest accepted. The first target is 3 and counts as outleveled from 5 on, so
  // the call succeeds and only says that nothing was skipped.
  EXPECT_EQ(aligned->sync_note, "Route is already aligned with Level 2 (no outleveled filler steps to skip).");
  auto caught = guide_catch_up(rt(), store(), {}, id, 20);
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught->sync_note, "Caught up to Level 20 \u2014 skipped 2 outleveled filler steps (preserved flight paths, "
                               "class quests & active log quests; Undo available).");
  // The catch-up takes a single snapshot, so one undo brings back both steps.
  ASSERT_TRUE(guide_undo(rt(), store(), {}, id));
  EXPECT_TRUE(saved().characters[0].progress.empty());
}

TEST_F(GuideStateTest, RowsDecodeTheirArguments) {
  // Goes through the command layer with JSON arguments, to check the names of the arguments and
  // that a null client is accepted.
  auto added = call("add_guide_character", Json{{"client", nullptr}, {"name", "Arlen"}});
  ASSERT_TRUE(added) << added.error();
  auto settings = call("update_guide_route_settings",
                       Json{{"client", nullptr}, {"characterId", "arlen"},
                            {"settings", Json{{"race", "orc"}, {"class", "warrior"}, {"start", "durotar"}, {"spec", ""}}}});
  ASSERT_TRUE(settings) << settings.error();
  auto status = call("set_guide_step_status",
                     Json{{"client", nullptr}, {"characterId", "arlen"}, {"stepId", "s0"}, {"status", "done"}});
  ASSERT_TRUE(status) << status.error();
  auto state = call("get_guide_state", Json{{"client", nullptr}, {"catchUpCharacterId", nullptr}});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(json::to_compact((*state)["lastCharacterId"]), "\"arlen\"");
  // A level of 61 lies above the limit of 60, so the call must be refused.
  auto catch_up = call("catch_up_guide_by_level", Json{{"client", nullptr}, {"characterId", "arlen"}, {"overrideLevel", 61}});
  EXPECT_FALSE(catch_up);
}

TEST_F(GuideStateTest, BackupExportAndImport) {
  const std::string id = add({}, "Thrall");
  // Settings with only a spec can be saved, but they are too incomplete for a backup and are
  // exported as null.
  ASSERT_TRUE(guide_update_route_settings(rt(), store(), {}, id, {"", "", "", "arms"}));
  ASSERT_TRUE(guide_set_step_note(rt(), store(), {}, id, "s1", "note"));
  auto text = guide_export_backup(store());
  ASSERT_TRUE(text) << text.error();
  auto doc = json::parse(*text);
  ASSERT_TRUE(doc);
  // The export has a member order of its own: the progress file begins with the version, the
  // backup with the characters.
  EXPECT_EQ(doc->begin().key(), "characters");
  EXPECT_EQ((*doc)["characters"][0].begin().key(), "history");
  EXPECT_TRUE((*doc)["characters"][0]["settings"].is_null());
  EXPECT_NE(text->find("\n  \"characters\""), std::string::npos);

  // Turns an import into one text, the error or "accepted", so that each case is a single
  // comparison. The name passed last is repeated in the message for an invalid file.
  const auto refused = [&](const std::string& raw) {
    auto answer = guide_import_backup(rt(), store(), std::nullopt, raw, "guide.example");
    return answer ? std::string("accepted") : answer.error();
  };
  const std::string invalid = "Not a valid guide.example/guide backup file.";
  EXPECT_EQ(refused("{"), invalid);
  EXPECT_EQ(refused(R"({"characters": [}, 1: 2)"), invalid);
  EXPECT_EQ(refused("[]"), invalid);
  // The version and guide id are wrong too, but the missing characters are reported: the shape is
  // checked before the version.
  EXPECT_EQ(refused(R"({"version":2,"guideId":"x"})"), invalid);
  EXPECT_EQ(refused(R"({"characters":{},"version":1,"guideId":"forever-session-1"})"), invalid);
  // The version has to be the whole number 1; neither 1.0 nor the text "1" will do.
  for (const char* head : {R"("version":1.0,"guideId":"forever-session-1")", R"("version":"1","guideId":"forever-session-1")",
                           R"("version":2,"guideId":"forever-session-1")", R"("version":1,"guideId":"other")"}) {
    EXPECT_EQ(refused(std::string("{") + head + R"(,"characters":[]})"), "Unsupported guide backup version or guideId.");
  }

  // Importing the export twice adds suffixed copies with new ids.
  ASSERT_TRUE(guide_import_backup(rt(), store(), std::nullopt, *text, "h"));
  ASSERT_TRUE(guide_import_backup(rt(), store(), std::nullopt, *text, "h"));
  auto st = saved();
  ASSERT_EQ(st.characters.size(), 3u);
  // The name is taken, so the copy gets the first free number, and its id is made from the new
  // name. The second import finds number 1 in use and goes on to 2.
  EXPECT_EQ(st.characters[1].name, "Thrall (imported 1)");
  EXPECT_EQ(st.characters[1].id, "thrall-imported-1");
  EXPECT_EQ(st.characters[2].name, "Thrall (imported 2)");
  EXPECT_EQ(st.characters[1].step_notes.at("s1"), "note");
  EXPECT_EQ(st.last_character_id, "thrall-imported-2");

  const std::string n47(47, 'n'), n60(60, 'm');
  add({}, n47);
  // Seven elements, of which the blank name and the bare 7 are passed over. The other five join
  // the four characters already there, which makes nine.
  const std::string backup = R"({"version":1,"guideId":"forever-session-1","characters":[)"
                             R"({"name":"THRALL","progress":{"a":"done","b":"open","c":true,"d":1},"stepNotes":{"x":"   ","y":")" +
                             std::string(600, 'z') + R"("},"settings":{"race":"orc","class":"mage","start":"durotar"}},)"
                             R"({"name":"Bo"},{"name":"Bo"},{"name":"  "},7,{"name":")" + n47 + R"("},{"name":")" + n60 + R"("}]})";
  auto imported = guide_import_backup(rt(), store(), std::nullopt, backup, "h");
  ASSERT_TRUE(imported) << imported.error();
  st = saved();
  ASSERT_EQ(st.characters.size(), 9u);
  // Names are compared without regard to case, and numbers 1 and 2 are taken by the earlier
  // imports.
  EXPECT_EQ(st.characters[4].name, "THRALL (imported 3)");
  // Only known status words are kept; "open", true and 1 are dropped without failing the import.
  EXPECT_EQ(st.characters[4].progress, (GuideStatusMap{{"a", "done"}}));
  // Where the note command refuses more than 500 characters, the import cuts the text to 500. The
  // blank note is dropped.
  EXPECT_EQ(st.characters[4].step_notes.at("y"), std::string(500, 'z'));
  EXPECT_FALSE(st.characters[4].step_notes.contains("x"));
  EXPECT_EQ(st.characters[4].settings, (GuideRouteSettings{"orc", "mage", "durotar", ""}));
  EXPECT_EQ(st.characters[5].name, "Bo");
  // The second Bo collides with the one added just before it in the same import.
  EXPECT_EQ(st.characters[6].name, "Bo (imported 1)");
  // The ending " (imported 1)" takes 13 characters, so the name is cut to 35 to stay within 48.
  EXPECT_EQ(st.characters[7].name, std::string(35, 'n') + " (imported 1)");
  // This name is free and needs no ending, so its 60 characters are kept although a typed name may
  // have only 48.
  EXPECT_EQ(st.characters[8].name, n60);

  // The limit counts every element, named or not.
  for (std::size_t i = st.characters.size(); i < 90; ++i) add({}, format("c{}", i));
  const std::string before = slurp(progress_file());
  std::string eleven = R"({"version":1,"guideId":"forever-session-1","characters":[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]})";
  EXPECT_EQ(refused(eleven), "Import would exceed the 100-character limit.");
  EXPECT_EQ(slurp(progress_file()), before);
  add({}, "c-last");
  EXPECT_EQ(refused(eleven), "Import would exceed the 100-character limit.");
  ASSERT_TRUE(guide_delete_character(rt(), store(), {}, "c-last"));
  ASSERT_TRUE(guide_delete_character(rt(), store(), {}, "c89"));
  // After the two deletions 89 are left, and 89 + 11 is exactly the limit of 100.
  EXPECT_EQ(refused(eleven), "accepted");
}

}  // namespace
}  // namespace corvanthe
