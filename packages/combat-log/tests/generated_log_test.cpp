#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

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
  for (const std::string flags : {"--advanced", "--old-layout", "--advanced --crlf", "--layout v4",
                                   "--layout v9 --players 25 --stamps classic", "--layout 18 --stamps classic",
                                   "--layout retail --players 25 --stamps retail"}) {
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
    if (flags.find("--advanced") != std::string::npos || flags.find("v9") != std::string::npos ||
        flags.find("--layout 18") != std::string::npos || flags.find("retail") != std::string::npos) {
      bool replay = false;
      for (const auto& f : one->fights) replay = replay || !f.replay_frames.empty();
      EXPECT_TRUE(replay) << flags;
    }
  }
  EXPECT_NE(generate("--seed 6 --bytes 100000"), generate("--seed 5 --bytes 100000"));
}

// Over generated logs of every layout with a unit block: between two hits on one enemy, the
// hit points its block gives fall by the last hit's amount less its overkill (read at the
// places the layout puts them); and each fight's damage, as the analysis reads it, is what
// the raid's hits took off its enemy.
TEST(GeneratedLogs, HitPointsFallByTheAmountsRead) {
  struct Layout {
    std::string word;
    std::size_t block;
    bool base;
  };
  for (const Layout& layout : {Layout{"v4", 13, false}, Layout{"v9", 16, true}, Layout{"17", 17, false},
                               Layout{"18", 18, true}, Layout{"retail", 19, true}}) {
    const std::string text = generate("--seed 3 --bytes 4000000 --layout " + layout.word);
    std::map<std::string, std::int64_t> hp;       // by enemy: its hit points at its last block
    std::map<std::string, std::int64_t> since;    // by enemy: what hits took off since then
    std::map<std::string, std::uint64_t> taken;   // by enemy: what the raid's hits took off
    std::size_t checked = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string_view line(text.data() + start, end - start);
      start = end + 1;
      auto parts = split_log_line(line);
      ASSERT_TRUE(parts);
      const Fields f = split_log_fields(parts->second);
      const bool swing = f[0] == "SWING_DAMAGE";
      if (!swing && !f[0].ends_with("_DAMAGE")) continue;
      if (!f[5].starts_with("Creature-0-5209-409-12345-1")) continue;  // hits on the raid's enemy
      const std::size_t block = swing ? 9 : 12;
      const std::size_t amount_at = block + layout.block;
      const auto amount = static_cast<std::int64_t>(parse_amount(f[amount_at]));
      const auto overkill = static_cast<std::int64_t>(parse_amount(f[amount_at + 1 + layout.base]));
      const std::string enemy(f[5]);
      taken[enemy] += static_cast<std::uint64_t>(amount - overkill);
      since[enemy] += amount - overkill;
      if (f[block] != f[5]) continue;  // this block describes the attacker
      const std::int64_t now = *read_i64(f[block + 2]);
      const std::int64_t before = hp.count(enemy) ? hp[enemy] : *read_i64(f[block + 3]);
      ASSERT_EQ(before - now, since[enemy]) << layout.word << ": " << line;
      hp[enemy] = now;
      since[enemy] = 0;
      ++checked;
    }
    EXPECT_GT(checked, 1000u) << layout.word;
    std::vector<std::uint64_t> by_hits;
    for (const auto& [enemy, total] : taken) by_hits.push_back(total);
    std::sort(by_hits.begin(), by_hits.end());
    for (unsigned workers : {0u, 3u}) {
      auto a = analyze_text(text, workers);
      ASSERT_TRUE(a) << layout.word;
      std::vector<std::uint64_t> by_fights;
      for (const auto& fight : a->fights) by_fights.push_back(fight.summary.total_damage);
      std::sort(by_fights.begin(), by_fights.end());
      EXPECT_EQ(by_fights, by_hits) << layout.word << " on " << workers << " workers";
    }
  }
}
