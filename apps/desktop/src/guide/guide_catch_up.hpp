#pragma once
// The user's level catch-up of one guide character, recorded as one undo step.
#include <cstdint>
#include <optional>
#include <string>

#include "guide/guide_commands.hpp"

namespace corvanthe {

// To `override_level`, else to the level the companion reports for the character.
GuideAnswer guide_catch_up(GuideRuntime& runtime, const Store& store, const OptClient& client,
                           const std::string& character_id, std::optional<std::uint32_t> override_level);

}  // namespace corvanthe
