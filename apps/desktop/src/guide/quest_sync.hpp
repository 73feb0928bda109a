#pragma once
// Step statuses from the game's evidence: the level catch-up of a character that levelled
// away from its route, and the sync from the companion's quest data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guide/route.hpp"
#include "guide/records.hpp"

namespace corvanthe {

// Settles the open steps between the first open one and the point where the route's
// target levels meet `level`. Writes only `progress`; answers how many statuses it wrote.
std::size_t catch_up_route(GuideCharacterRecord& character, std::uint32_t level,
                           const std::optional<GuideCompanionLive>& live, const std::vector<GuideStep>& steps);
std::size_t catch_up_route(GuideCharacterRecord& character, std::uint32_t level,
                           const std::optional<GuideCompanionLive>& live, GuideRouteCache& routes);

// Forward pass, back-fill and (well ahead of the route) catch-up from the companion's
// completed quests, quest log, level and bind location. Answers the statuses written.
std::size_t sync_route_from_quests(GuideCharacterRecord& character, const GuideCompanionLive& live,
                                   const std::vector<GuideStep>& steps, bool requested);
std::size_t sync_route_from_quests(GuideCharacterRecord& character, const GuideCompanionLive& live,
                                   GuideRouteCache& routes, bool requested);

// True when the first count token ("3/10") of some line shows its total reached.
bool objective_text_shows_complete(const std::vector<std::string>& lines);

}  // namespace corvanthe
