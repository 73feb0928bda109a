#pragma once
// The one rule by which the guide reads a step's status, and the undo snapshot taken
// before a change of a character's progress.
#include <cstddef>
#include <optional>
#include <string>

#include "guide/records.hpp"

namespace corvanthe {

inline constexpr std::size_t kGuideHistoryLimit = 100;

// "done", "skipped" or "deferred"; none means the step is open. A step takes its status
// from its own entry, else (a quest-tracking step placed before another) from that step
// when it is done or skipped, else from the entries of its `completionFrom` ids.
std::optional<std::string> step_status(const GuideStatusMap& progress, const GuideStep& step);

// Before a change of `progress`: clears the redo list and appends a copy of `progress` to
// the history, which keeps its newest 100 snapshots.
void push_undo_snapshot(GuideCharacterRecord& character);

}  // namespace corvanthe
