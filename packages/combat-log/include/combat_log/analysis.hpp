#pragma once
// The whole-log analysis: one pass over the lines cuts the log into fights (logged
// encounters and pulls found from the damage traffic), counts each fight's players, and
// finishes the fights into records with their coaching tips.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "combat_log/records.hpp"
#include "combat_log/source.hpp"
#include "common/result.hpp"

namespace corvanthe::combat_log {

inline constexpr std::string_view kNoFightsMessage =
    "No valid combat encounters or damage events were found in this WoWCombatLog file.";

struct AnalysisInput {
  std::string flavor;
  std::string realm;
  std::optional<std::string> title;
  // Threads that prepare blocks of lines; 0 prepares them on the calling thread. The result
  // is the same for any count.
  unsigned workers = 0;
};

Result<CombatLogAnalysis> analyze_combat_log(ByteSource& lines, const AnalysisInput& input);

// The tips for one finished fight.
std::vector<CoachTip> build_coach_tips(const std::vector<PlayerSummary>& players,
                                       const std::vector<DeathRecap>& deaths, std::uint64_t duration_ms,
                                       bool recognised);

// Frees what `holder` holds (it is destroyed, never called) on a thread of its own, so that the
// caller does not wait on freeing a large result it is done with.
void free_later(std::move_only_function<void()> holder);

// A value with one decimal: round(value × 10) / 10, half away from zero.
double one_decimal(double value);

}  // namespace corvanthe::combat_log
