#pragma once
// Route settings proposed from what the companion reports of a character in the game.
#include <optional>
#include <vector>

#include "guide/route.hpp"
#include "guide/records.hpp"

namespace corvanthe {

// Race, class, start and spec from the stored settings, the class file, the race key and
// the quests the character completed or holds; nothing when the class or race cannot be
// decided. Changes nothing itself.
std::optional<GuideRouteSettings> settings_from_companion(const std::optional<GuideRouteSettings>& settings,
                                                          const GuideCompanionLive& live,
                                                          const std::vector<GuideStep>& steps);
std::optional<GuideRouteSettings> settings_from_companion(const std::optional<GuideRouteSettings>& settings,
                                                          const GuideCompanionLive& live, GuideRouteCache& routes);

}  // namespace corvanthe
