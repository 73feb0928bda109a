#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "log_builder.hpp"

using namespace corvanthe::combat_log;
using namespace corvanthe::combat_log::testing;

namespace {

std::string generate(const std::string& flags) {
  const std::string command = std::string(COMBAT_LOG_GENERATOR) + " " + flags;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  char buffer[1 << 16];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

}  // namespace

TEST(GeneratedLogs, SeededLayoutsAnalyseTheSameOnAnyWorkerCount) {
  for (const std::string flags : {"--advanced", "--old-layout", "--advanced --crlf"}) {
    const std::string text = generate("--seed 5 --bytes 10000000 " + flags);
    ASSERT_GT(text.size(), 10000000u);
    EXPECT_EQ(generate("--seed 5 --bytes 10000000 " + flags), text) << flags;
    auto one = analyze_text(text, 0);
    ASSERT_TRUE(one) << flags << ": " << one.error();
    EXPECT_GT(one->fights.size(), 2u);
    EXPECT_GT(one->boss_kills + one->wipes, 0u);
    auto many = analyze_text(text, 5);
    ASSERT_TRUE(many);
    EXPECT_EQ(analysis_json(*many), analysis_json(*one)) << flags;
    if (flags.find("--advanced") != std::string::npos) {
      bool replay = false;
      for (const auto& f : one->fights) replay = replay || !f.replay_frames.empty();
      EXPECT_TRUE(replay) << flags;
    }
  }
  EXPECT_NE(generate("--seed 6 --bytes 100000"), generate("--seed 5 --bytes 100000"));
}
