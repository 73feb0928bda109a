#pragma once
// The guide view's main read: reconciles the guide characters with the characters the
// companion recorded in the game, saves what changed and answers the client's characters.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "guide/records.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::size_t kGuideCharacterLimit = 100;

// Snapshots of one call: guide character id to the companion record matched to it.
using GuideSnapshots = std::map<std::string, GuideCompanionLive>;

Result<GuideStateResponse> guide_state(GuideRuntime& runtime, const Store& store, const std::optional<WowClient>& client,
                                       const std::optional<std::string>& catch_up_character_id);

// Removes the untouched characters whose charKey the companion no longer reports; true when
// any went.
bool prune_stale_companion_characters(std::vector<GuideCharacterRecord>& characters,
                                      const std::set<std::string>& companion_keys);

bool character_visible_for_client(const GuideCharacterRecord& character, const std::optional<WowClient>& client,
                                  const GuideSnapshots& snapshots);

// The visible character seen last in the game (then the one changed last); on a tie the
// later one in the list.
const GuideCharacterRecord* pick_resume_character(const std::vector<GuideCharacterRecord>& characters,
                                                  const std::optional<WowClient>& client,
                                                  const GuideSnapshots& snapshots);


}  // namespace corvanthe
