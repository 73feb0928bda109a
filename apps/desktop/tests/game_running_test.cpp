#include "discovery/game_running.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace corvanthe
