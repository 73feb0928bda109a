// The guide runtime at start-up, guide_progress.json (default, unreadable files, saves that
// are killed, edits from several processes) and the dataset command.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "command_fixture.hpp"
#include "invoke_tool.hpp"
#include "killed_writer.hpp"
#include "common/files.hpp"
#include "guide/class_guides.hpp"
#include "guide/runtime.hpp"
#include "store_fixture.hpp"

namespace corvanthe {
namespace {

using testing::kept_aside;
using testing::read_text;
using testing::spawn_child;

// Exercises the saved guide progress and the dataset the guide runs on, from loading and saving up
// to the command that returns the dataset. Most tests save a state, or write raw text where a save
// could not produce it, then load the file again and compare whole states. The tag goes into the
// ids, so that states from different saves can be told apart. Several processes may change the
// same file, and their edits survive only if each one takes the lock, loads, changes and saves in
// that order. The dataset belongs to a runtime and is replaced as a whole, while copies taken
// earlier keep their content.
GuidePersistedState state_with(int characters, const std::string& tag) {
  GuidePersistedState state;
  for (int i = 0; i < characters; ++i) {
    GuideCharacterRecord c;
    c.id = tag + "-" + std::to_string(i);
    c.name = c.id;
    c.progress = {{"s1-0001", "done"}, {"s1-0002", "skipped"}};
    state.characters.push_back(c);
  }
  return state;
}

class GuideProgressTest : public testing::StoreHomeTest {
 protected:
  fs::path progress() const { return guide_progress_path(store_); }
};

TEST_F(GuideProgressTest, MissingOrUnreadableFilesGiveTheDefaultState) {
  EXPECT_EQ(progress(), data_dir(store_) / "guide_progress.json");
  const GuidePersistedState fallback = default_guide_state();
  EXPECT_EQ(fallback.version, 1u);
  EXPECT_EQ(fallback.guide_id, "forever-session-1");
  EXPECT_FALSE(fallback.active_pack_id);
  EXPECT_FALSE(fallback.last_character_id);
  EXPECT_TRUE(fallback.last_character_by_client.empty() && fallback.characters.empty());

  EXPECT_EQ(guide_load_state(store_), fallback);
  // A missing file is the normal first start and is not flagged; the flag is for a file that is
  // there but cannot be decoded.
  EXPECT_FALSE(guide_load_state_checked(store_).unreadable);
  // In turn: no JSON, a version given as text, no characters member, and bytes that can never
  // occur in UTF-8.
  for (const std::string text : {"not json", R"({"version":"1","guideId":"g","characters":[]})", "{\"version\":1,\"guideId\":\"g\"}",
                                 "\xff\xfe"}) {
    ASSERT_TRUE(files::write_atomic(progress(), text));
    EXPECT_EQ(guide_load_state(store_), fallback) << text;
    EXPECT_TRUE(guide_load_state_checked(store_).unreadable) << text;
  }
  // Another version and guide id are not checked.
  ASSERT_TRUE(files::write_atomic(progress(), R"({"version":7,"guideId":"other","characters":[]})"));
  EXPECT_EQ(guide_load_state(store_).version, 7u);
  EXPECT_EQ(guide_load_state(store_).guide_id, "other");
}

TEST_F(GuideProgressTest, SavesArePrettyAndReadBack) {
  GuidePersistedState state = state_with(2, "c");
  state.last_character_by_client = {{"/games/wow/Interface/AddOns", "c-1"}};
  ASSERT_TRUE(guide_save_state(store_, state));
  const std::string text = read_text(progress());
  EXPECT_EQ(text, json::to_pretty(state));
  // Pins the two-space indent, the order of the first members and that an unset last character is
  // written as null.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"guideId\": \"forever-session-1\",\n  \"lastCharacterId\": null,"));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(guide_load_state(store_), state);
  EXPECT_TRUE(kept_aside(progress()).empty());
  EXPECT_TRUE(testing::temporary_files(progress()).empty());
}

TEST_F(GuideProgressTest, AnUnreadableFileIsKeptAsideByteForByteBeforeTheSave) {
  // The text breaks off inside a character record, so it must not be parsed in part: the exact
  // bytes are what the copy has to keep.
  const std::string broken = "{\"version\": 1, \"guideId\": \"forever-session-1\", \"characters\": [{\"id\": \"lost\"";
  ASSERT_TRUE(files::write_atomic(progress(), broken));
  ASSERT_TRUE(guide_save_state(store_, state_with(1, "new")));
  const auto copies = kept_aside(progress());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies.front()), broken);
  EXPECT_EQ(guide_load_state(store_), state_with(1, "new"));
  // The file reads now: the next save keeps nothing more aside.
  ASSERT_TRUE(guide_save_state(store_, state_with(2, "new")));
  EXPECT_EQ(kept_aside(progress()).size(), 1u);
}

TEST_F(GuideProgressTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  // With 1 and 3000 characters the two texts differ greatly in length, so a file cut short or
  // mixed from both equals neither.
  const GuidePersistedState small = state_with(1, "small"), large = state_with(3000, "large");
  const std::string texts[] = {json::to_pretty(small), json::to_pretty(large)};
  ASSERT_TRUE(guide_save_state(store_, small));
  testing::expect_killed_writer_leaves_whole_file(
      progress(), {texts[0], texts[1]},
      [&](std::size_t k) { return bool(guide_save_state(store_, k % 2 == 0 ? large : small)); }, 20);
  EXPECT_TRUE(kept_aside(progress()).empty());
}

TEST_F(GuideProgressTest, EditsFromSeveralProcessesUnderTheLockAreAllKept) {
  constexpr int kProcesses = 3, kEdits = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(spawn_child([&, p] {
      // Each process has a runtime of its own, as a second program or corvanthe-invoke has.
      GuideRuntime runtime(GuidePackRef{}, std::make_shared<LoadedGuideDataset>());
      for (int e = 0; e < kEdits; ++e) {
        // The lock is held from before the load until after the save, and released at the end of
        // each pass. If the load came first, two processes could start from the same state and the
        // later save would drop the other's character.
        auto lock = lock_guide_progress(runtime, store_);
        if (!lock) return 2;
        GuidePersistedState state = guide_load_state(store_);
        GuideCharacterRecord c;
        c.id = std::to_string(p) + "-" + std::to_string(e);
        c.name = c.id;
        state.characters.push_back(c);
        if (!guide_save_state(store_, state)) return 3;
      }
      return 0;
    }));
    ASSERT_GT(children.back(), 0);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here too; exit codes 2 and 3 tell a refused lock from a
    // failed save.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> ids;
  for (const auto& c : guide_load_state(store_).characters) ids.insert(c.id);
  // Each id joins process and edit number, so 3 times 40 edits must give 120 different ids; one
  // lost edit lowers the count.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kEdits));
}

TEST_F(GuideProgressTest, StartUpIsOnTheBuiltInPackWhateverTheFileNames) {
  GuidePersistedState state;
  state.active_pack_id = "my-pack";
  ASSERT_TRUE(guide_save_state(store_, state));
  GuideRuntime runtime = init_guide_runtime(store_);
  const GuidePackRef pack = guide_active_pack(runtime);
  EXPECT_EQ(pack.id, "builtin-forever-1-60");
  EXPECT_EQ(pack.name, "Official WoW Forever Horde 1\u201360");
  const LoadedGuideDataset copy = guide_read_dataset(runtime);
  EXPECT_EQ(copy.source, "bundled");
  EXPECT_EQ(copy.dataset.id, "forever-session-1");
  EXPECT_EQ(copy.dataset.class_guides, builtin_class_guides());
  // A copy taken stays as it was when the runtime's dataset is replaced.
  runtime.set_dataset(std::make_shared<LoadedGuideDataset>());
  EXPECT_FALSE(copy.dataset.steps.empty());
  EXPECT_TRUE(guide_read_dataset(runtime).dataset.steps.empty());
  EXPECT_EQ(guide_load_state(store_).active_pack_id, "my-pack");  // start-up writes nothing
  // The bound lies in late 2023, so a clock stuck at zero would fail.
  EXPECT_GT(guide_unix_now(), 1'700'000'000u);
}

class GuideCommandTest : public testing::CommandTest {};

TEST_F(GuideCommandTest, TheDatasetCommandAnswersTheCurrentDataset) {
  auto answer = call("get_leveling_guide_dataset");
  ASSERT_TRUE(answer) << answer.error();
  auto dataset = json::from_value<GuideDataset>(*answer);
  ASSERT_TRUE(dataset) << dataset.error();
  EXPECT_EQ(*dataset, state().guide.dataset()->dataset);
  // Only the inner dataset is sent; where it was loaded from stays inside the runtime.
  EXPECT_FALSE(answer->contains("source"));

  // The tool in a process of its own answers the same built-in dataset.
  const Json printed = testing::invoke_tool("get_leveling_guide_dataset", "{}");
  auto from_tool = json::from_value<GuideDataset>(printed);
  ASSERT_TRUE(from_tool) << from_tool.error();
  EXPECT_EQ(*from_tool, *dataset);
}

}  // namespace
}  // namespace corvanthe
