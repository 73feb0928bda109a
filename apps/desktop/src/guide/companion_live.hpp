#pragma once
// The characters that the companion add-on recorded in the game, read from every
// CorvantheCompanion.lua of a client's account folders.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/client.hpp"
#include "guide/records.hpp"

namespace corvanthe {

inline constexpr std::string_view kCompanionSavedVariablesFile = "CorvantheCompanion.lua";
inline constexpr std::string_view kCompanionSavedVariablesTable = "CorvantheCompanionDB";

// One character as the companion recorded it: its live snapshot and the add-on's own
// guide state (route settings, statuses, notes and the time of the last edit in the game).
struct CompanionGuideCharacter {
  GuideCompanionLive live;
  std::optional<GuideRouteSettings> settings;
  GuideStatusMap progress;
  std::map<std::string, std::string> step_notes;
  std::uint64_t updated_at = 0;
};

// Never fails: whatever cannot be read contributes nothing. One record per character key
// (the most recent snapshot), sorted by lastSeen descending, then lower-cased name.
std::vector<CompanionGuideCharacter> read_companion_live_characters(const WowClient& client);

// The same from the text of one saved-variables file (appended to `out`, unsorted).
void read_companion_characters_from_text(std::string_view text, std::vector<CompanionGuideCharacter>& out);

}  // namespace corvanthe
