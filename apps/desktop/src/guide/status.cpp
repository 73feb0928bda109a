/*
 * Reads a step's status out of a character's progress map and records undo snapshots of that map.
 */
#include "guide/status.hpp"

namespace corvanthe {

namespace {

const std::string* entry(const GuideStatusMap& progress, const std::string& id) {
  auto it = progress.find(id);
  return it == progress.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> step_status(const GuideStatusMap& progress, const GuideStep& step) {
  if (const std::string* own = entry(progress, step.id)) {
    // An empty entry of its own settles the step as open: the fallbacks below are not asked, even
    // when their steps are done.
    if (own->empty()) return std::nullopt;
    return *own;
  }
  if (step.quest_tracking && step.order_before) {
    if (const std::string* target = entry(progress, *step.order_before)) {
      if (*target == "done" || *target == "skipped") return *target;
    }
  }
  if (step.completion_from && !step.completion_from->empty()) {
    bool deferred = false;
    bool all_done = true;
    for (const auto& id : *step.completion_from) {
      const std::string* status = entry(progress, id);
      // One source without a status leaves the step open. Otherwise deferred outranks skipped:
      // done with skipped gives "skipped", done with deferred gives "deferred".
      if (!status || status->empty()) return std::nullopt;
      deferred = deferred || *status == "deferred";
      all_done = all_done && *status == "done";
    }
    if (deferred) return "deferred";
    return all_done ? "done" : "skipped";
  }
  return std::nullopt;
}

void push_undo_snapshot(GuideCharacterRecord& character) {
  character.redo_history.clear();
  character.history.push_back(character.progress);
  // The 101st snapshot pushes out the oldest.
  if (character.history.size() > kGuideHistoryLimit) character.history.erase(character.history.begin());
}

}  // namespace corvanthe
