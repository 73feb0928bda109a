#include "discovery/game_running.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <string>

#include "process/process.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using corvanthe::testing::make_temp_dir;
using corvanthe::testing::read_text;
using corvanthe::testing::ScopedEnv;
using corvanthe::testing::write_text;

struct PgrepCase {
  std::string name;
  std::optional<int> pgrep_exit;  // no value: no pgrep on PATH
  bool running;
};

class GameRunningTest : public ::testing::TestWithParam<PgrepCase> {};

// A pgrep of our own, first and alone on PATH, that records its arguments.
TEST_P(GameRunningTest, AsksPgrepWithTheGamePattern) {
  const auto& c = GetParam();
  fs::path dir = make_temp_dir("cv-pgrep");
  fs::path args_file = dir / "args";
  if (c.pgrep_exit) {
    write_text(dir / "pgrep", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file.string() + "'\necho 4242\nexit " +
                                  std::to_string(*c.pgrep_exit) + "\n");
    fs::permissions(dir / "pgrep", fs::perms::owner_all);
  }
  ScopedEnv path("PATH", dir.string());
  EXPECT_EQ(wow_process_running(), c.running);
  if (c.pgrep_exit) {
    EXPECT_EQ(read_text(args_file), "-i\nWorld of Warcraft|Wow\\.exe|WowClassic\\.exe\n");
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pgrep, GameRunningTest,
                         ::testing::Values(PgrepCase{"Matched", 0, true}, PgrepCase{"NoMatch", 1, false},
                                           PgrepCase{"PgrepFailed", 2, false},
                                           PgrepCase{"NoPgrep", std::nullopt, false}),
                         [](const auto& info) { return info.param.name; });

// A copy of `sleep` named like the game's program, as pgrep sees it.
TEST(GameRunning, TrueWhileAGameProcessRunsAndFalseAfter) {
  const fs::path dir = make_temp_dir("cv-wow-proc");
  const fs::path game = dir / "Wow.exe";
  fs::copy_file("/bin/sleep", game);
  fs::permissions(game, fs::perms::owner_all);
  const auto poll_for = [](bool wanted) {
    for (int i = 0; i < 200; ++i) {
      if (wow_process_running() == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  auto pid = spawn_detached({game.string(), "60"});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(poll_for(true));
  ::kill(*pid, SIGTERM);
  // Other copies of this test may run at the same time on the machine; they end as quickly.
  EXPECT_TRUE(poll_for(false));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthe
