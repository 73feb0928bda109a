// Settings and tracked add-ons edited by several processes at once (a second instance,
// corvanthe-invoke beside the program): nothing is lost, no write fails, a reader never
// meets an empty or torn file, a writer killed at any moment leaves a whole file, and a
// broken file that cannot be copied aside is left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "store/config.hpp"
#include "store/state.hpp"
#include "store/store.hpp"
#include "killed_writer.hpp"
#include "store_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::kept_aside;
using testing::spawn_child;
using testing::read_text;
using testing::write_text;

constexpr int kProcesses = 4;
constexpr int kEditsEach = 200;
constexpr std::string_view kAddOns = "/games/World of Warcraft/_retail_/Interface/AddOns";

// One of the two files: how a process edits it, how its text is checked, and which
// edits a store holds.
struct Kind {
  const char* label;
  fs::path Store::*path;
  std::function<Status(const Store&, int process, int edit)> edit;
  std::function<bool(std::string_view text)> whole;
  std::function<std::set<std::string>(const Store&)> changes;
};

std::string change_name(int process, int edit) { return format("p{}-e{}", process, edit); }

TrackedAddon tracked(std::string id) {
  TrackedAddon a;
  a.provider = AddonProvider::CurseForge;
  a.external_id = id;
  a.name = "Addon " + id;
  a.author = "Author";
  a.installed_version = "1.0";
  a.folders = {"Folder_" + id};
  return a;
}

const Kind kKinds[] = {
    {"settings", &Store::config_path,
     [](const Store& store, int p, int e) {
       return update_config(store, [&](AppConfig& c) -> Status {
         c.custom_paths.push_back(change_name(p, e));
         return {};
       });
     },
     [](std::string_view text) { return json::from_text<AppConfig>(text).has_value(); },
     [](const Store& store) {
       auto paths = load_config(store).custom_paths;
       return std::set<std::string>(paths.begin(), paths.end());
     }},
    {"tracked add-ons", &Store::state_path,
     [](const Store& store, int p, int e) { return upsert_tracked_addon(store, kAddOns, tracked(change_name(p, e))); },
     [](std::string_view text) { return json::from_text<PersistedState>(text).has_value(); },
     [](const Store& store) {
       std::set<std::string> out;
       for (const auto& a : tracked_addons_for(store, kAddOns)) out.insert(a.external_id);
       return out;
     }},
};

class StoreProcessesTest : public testing::TempHomeTest {
 protected:
  Store store_at(const std::string& name) {
    auto opened = open_store_at(root() / name);
    EXPECT_TRUE(opened) << opened.error();
    return *opened;
  }
  void edit_from_many_processes(const Kind& kind);
};

// Four processes make 200 edits each while this one polls the file.
void StoreProcessesTest::edit_from_many_processes(const Kind& kind) {
  {
    const Store store = store_at(kind.label);
    const fs::path file = store.*kind.path;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(spawn_child([&, p] {
        // Each process opens the store for itself, as a second instance would.
        auto mine = open_store_at(file.parent_path());
        if (!mine) return 2;
        for (int e = 0; e < kEditsEach; ++e) {
          if (!kind.edit(*mine, p, e)) return 3;
        }
        return 0;
      }));
      ASSERT_GT(children.back(), 0);
    }

    // Poll the file while the children write: once it exists it is never missing,
    // never empty and always one whole record.
    int reads = 0, bad = 0;
    bool seen = false;
    std::vector<int> statuses;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (statuses.size() < children.size() && std::chrono::steady_clock::now() < give_up) {
      auto text = files::read_file(file);
      if (text) {
        seen = true;
        ++reads;
        if (text->empty() || !kind.whole(*text)) ++bad;
      } else if (seen) {
        ++bad;
      }
      for (pid_t& child : children) {
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
          statuses.push_back(status);
          child = -1;
        }
      }
    }
    for (pid_t child : children) {
      if (child > 0) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(statuses.size(), children.size()) << "the writers did not finish";
    for (int status : statuses) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "2: no store; 3: an edit failed; " << status;
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";

    const auto changes = kind.changes(store);
    std::vector<std::string> lost;
    for (int p = 0; p < kProcesses; ++p) {
      for (int e = 0; e < kEditsEach; ++e) {
        if (!changes.contains(change_name(p, e))) lost.push_back(change_name(p, e));
      }
    }
    EXPECT_EQ(lost.size(), 0u) << "lost edits, the first: " << (lost.empty() ? "" : lost.front());
    EXPECT_EQ(changes.size(), std::size_t(kProcesses * kEditsEach));
    EXPECT_TRUE(kept_aside(file).empty());
    EXPECT_TRUE(testing::temporary_files(file).empty());
  }
}

TEST_F(StoreProcessesTest, SettingsEditsFromManyProcessesAreAllKept) { edit_from_many_processes(kKinds[0]); }

TEST_F(StoreProcessesTest, TrackedAddonUpsertsFromManyProcessesAreAllKept) { edit_from_many_processes(kKinds[1]); }

TEST_F(StoreProcessesTest, WriterKilledAtAnyMomentLeavesAWholeFile) {
  // Two large records, so that a good part of each write is spent on the content.
  AppConfig small = default_app_config(), large = default_app_config();
  small.custom_paths = {"/small"};
  for (int i = 0; i < 4000; ++i) large.custom_paths.push_back(format("/mnt/library-{:05}/World of Warcraft", i));
  const std::string texts[] = {config_text(small), config_text(large)};
  const Store store = store_at("killed");

  testing::expect_killed_writer_leaves_whole_file(
      store.config_path, {texts[0], texts[1]}, [&](std::size_t k) { return bool(write_config(store, k % 2 == 0 ? large : small)); },
      30);
  // The next write in a live process still succeeds.
  ASSERT_TRUE(write_config(store, small));
  EXPECT_EQ(read_text(store.config_path), texts[0]);
}

TEST_F(StoreProcessesTest, BrokenFileThatCannotBeCopiedAsideIsLeftAlone) {
  // The copy cannot be made because files may not grow past 16 KB here: the broken file
  // is larger, the new content smaller, so only the copy fails.
  constexpr rlim_t kLimit = 16 * 1024;
  const std::string broken = "{\"customPaths\": [\"" + std::string(64 * 1024, 'x') + "\"";
  struct Case {
    const Kind& kind;
    std::string error;
  };
  const Case cases[] = {
      {kKinds[0],
       "Failed to write config: config.json could not be read and could not be copied aside (File too large); it "
       "was left as it is"},
      {kKinds[1],
       "Failed to write state: state.json could not be read and could not be copied aside (File too large); it was "
       "left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.label);
    const Store store = store_at(std::string("aside-") + c.kind.label);
    const fs::path file = store.*c.kind.path;
    write_text(file, broken);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = spawn_child([&] {
      ::close(pipe_fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto edited = c.kind.edit(store, 0, 0);
      const std::string said = edited ? std::string("(written)") : edited.error();
      (void)!::write(pipe_fds[1], said.data(), said.size());
      return 0;
    });
    ASSERT_GT(child, 0);
    ::close(pipe_fds[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    EXPECT_EQ(said, c.error);
    EXPECT_TRUE(read_text(file) == broken) << "the file stays as it was";
    EXPECT_TRUE(kept_aside(file).empty()) << "no partial copy";
    EXPECT_TRUE(testing::temporary_files(file).empty());

    // Where the copy can be made, the same edit goes through and keeps the file aside.
    ASSERT_TRUE(c.kind.edit(store, 0, 0));
    auto kept = kept_aside(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read_text(kept[0]) == broken);
  }
}

}  // namespace
}  // namespace corvanthe
