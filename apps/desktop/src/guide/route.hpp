#pragma once
// Which steps of a dataset concern one character, and in which order: audiences against
// route settings, the route with its order rules, the race, class and spec tables, and the
// quest ids a step tracks. Pure functions of their arguments and the carried class plans.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "guide/records.hpp"

namespace corvanthe {

// A character's route: references to steps of one dataset, in the order met.
using GuideRoute = std::vector<const GuideStep*>;

// The leg of a start: "tauren" is on "mulgore", "durotar" and the empty start on "durotar",
// any other start is its own leg.
std::string start_leg(std::string_view start);

// "arms"/"prot" for warriors, "ret"/"prot" for paladins, the one leveling spec of the other
// seven classes, the empty text for anything else.
std::string default_spec(std::string_view class_id);
std::string effective_spec(std::string_view class_id, std::string_view chosen);
bool spec_valid_for_class(std::string_view class_id, std::string_view spec);

// Trimmed and ASCII-lowered race text to a race key ("Forsaken" -> "undead").
std::optional<std::string> normalize_race_key(std::optional<std::string_view> text);
bool class_allowed_for_race(std::string_view race, std::string_view class_id);
bool route_settings_complete(const GuideRouteSettings* settings);

bool audience_matches(const GuideAudience* audience, const GuideRouteSettings& settings);
inline bool audience_matches(const std::optional<GuideAudience>& audience, const GuideRouteSettings& settings) {
  return audience_matches(audience ? &*audience : nullptr, settings);
}

GuideRoute build_route(const GuideRouteSettings* settings, const std::vector<GuideStep>& steps);

// The routes of one dataset's steps, each built once per distinct settings, for callers that
// walk the routes of many characters (who mostly share their settings). The steps must
// outlive the cache and stay unchanged.
class GuideRouteCache {
 public:
  explicit GuideRouteCache(const std::vector<GuideStep>& steps) : steps_(&steps) {}
  const std::vector<GuideStep>& steps() const { return *steps_; }
  const GuideRoute& route(const GuideRouteSettings& settings);

 private:
  const std::vector<GuideStep>* steps_;
  std::deque<std::pair<GuideRouteSettings, GuideRoute>> routes_;  // references stay valid
};

// The character's spec plan in the carried class plans (never a dataset's own).
const GuideSpecPlan* spec_plan_for(std::string_view class_id, std::string_view chosen);

// The digits right after the first "quest=", as a non-zero 32-bit id.
std::optional<std::uint32_t> parse_quest_id_from_url(std::string_view text);

// Quests a step lists only in "progress" objectives (only objectives whose audience admits
// the settings count, every objective without settings).
std::unordered_set<std::uint32_t> progress_only_quest_ids(const GuideStep& step, const GuideRouteSettings* settings);

// The quests whose state decides the step, in order, without duplicates or 0.
std::vector<std::uint32_t> step_quest_ids(const GuideStep& step, const GuideRouteSettings& settings);

}  // namespace corvanthe
