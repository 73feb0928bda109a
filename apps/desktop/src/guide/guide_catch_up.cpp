/*
 * Skips the steps a character has outleveled and answers with a note saying how many. The dataset
 * and the companion's characters are read before the progress lock is taken; inside the lock the
 * level is chosen, the route is caught up on a copy, and the result is saved with an undo
 * snapshot. Companion files and the answer follow once the lock's block has ended.
 */
#include "guide/guide_catch_up.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "guide/companion_live.hpp"
#include "guide/guide_commands.hpp"
#include "guide/quest_sync.hpp"
#include "guide/route.hpp"
#include "guide/status.hpp"

namespace corvanthe {

GuideAnswer guide_catch_up(GuideRuntime& runtime, const Store& store, const OptClient& client,
                           const std::string& character_id, std::optional<std::uint32_t> override_level) {
  const LoadedGuideDataset loaded = guide_read_dataset(runtime);
  std::vector<CompanionGuideCharacter> companions;
  if (client) companions = read_companion_live_characters(*client);
  std::uint32_t level = 0;
  std::size_t count = 0;
  {
    auto lock = lock_guide_progress(runtime, store);
    if (!lock) return fail(lock.error());
    GuidePersistedState state = guide_load_state(store);
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail("Character not found.");
    if (!route_settings_complete(character->settings ? &*character->settings : nullptr)) {
      return fail("Finish configuring Race, Class, and Route first.");
    }
    std::optional<GuideCompanionLive> live;
    // Without a client the companion list is empty, so a linked character also ends up with no
    // live data.
    if (character->char_key) {
      const auto at = std::find_if(companions.begin(), companions.end(),
                                   [&](const auto& c) { return c.live.char_key == *character->char_key; });
      if (at != companions.end()) live = at->live;
    }
    // The given level wins even when it is out of range: an override of 1 is refused below and
    // does not fall back to a live level of 18.
    const std::optional<std::uint32_t> chosen = override_level ? override_level
                                                : live          ? std::optional<std::uint32_t>(live->level)
                                                                : std::nullopt;
    if (!chosen || *chosen < 2 || *chosen > 60) {
      return fail("Enter or sync a character level between 2 and 60 to run level catch-up.");
    }
    level = *chosen;
    // Working on a copy keeps the old progress intact for the snapshot, which must be pushed
    // before the new progress replaces it. When the count is 0 nothing is written and no undo step
    // appears.
    GuideCharacterRecord copy = *character;
    count = catch_up_route(copy, level, live, loaded.dataset.steps);
    if (count > 0) {
      push_undo_snapshot(*character);
      character->progress = std::move(copy.progress);
      character->updated_at = guide_unix_now();
      if (auto written = guide_save_state(store, state); !written) return fail(written.error());
    }
  }
  guide_sync_companion_files(runtime, store, client);
  auto answer = guide_state(runtime, store, client, std::nullopt);
  if (!answer) return answer;
  answer->sync_note = count > 0 ? format("Caught up to Level {} \u2014 skipped {} outleveled filler step{} (preserved flight "
                                         "paths, class quests & active log quests; Undo available).",
                                         level, count, count == 1 ? "" : "s")
                                : format("Route is already aligned with Level {} (no outleveled filler steps to skip).",
                                         level);
  return answer;
}

}  // namespace corvanthe
