/*
 * Changes one character's step progress, step notes or undo lists. Each command gives guide_change
 * a callback that finds the character, edits it in place and answers true after an edit, false
 * when there was nothing to change, or a failure. Undo and redo move whole progress maps between
 * two capped lists. Every edit stamps updated_at, which guide_state later compares with the
 * companion's stamp to decide whether the game's edits are merged in.
 */
#include <algorithm>

#include "guide/character_ids.hpp"
#include "guide/guide_commands.hpp"
#include "guide/route.hpp"
#include "guide/status.hpp"
#include "common/text.hpp"

namespace corvanthe {
namespace {

constexpr std::string_view kCharacterNotFound = "Character not found.";

// Erasing an absent id does nothing, so this also suits steps without a status. The
// completion_from ids go too, so no entry stays behind under them.
void remove_step_entries(GuideStatusMap& progress, const GuideStep& step) {
  progress.erase(step.id);
  if (step.completion_from) {
    for (const auto& id : *step.completion_from) progress.erase(id);
  }
}

// Snapshots join at the back and the overflow leaves from the front, so back() stays the newest,
// which step_history relies on.
void append_capped(std::vector<GuideStatusMap>& list, GuideStatusMap snapshot) {
  list.push_back(std::move(snapshot));
  if (list.size() > kGuideHistoryLimit) list.erase(list.begin());
}

// Undo and redo: the newest snapshot of `from` becomes the progress, the progress goes to `to`.
GuideAnswer step_history(GuideRuntime& runtime, const Store& store, const OptClient& client,
                         const std::string& character_id, std::vector<GuideStatusMap> GuideCharacterRecord::*from,
                         std::vector<GuideStatusMap> GuideCharacterRecord::*to) {
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    auto& source = character->*from;
    if (source.empty()) return false;
    // With history [A, B] and progress C, an undo leaves history [A], redo_history [C] and
    // progress B. The current progress must reach the other list before the snapshot overwrites
    // it.
    GuideStatusMap snapshot = std::move(source.back());
    source.pop_back();
    append_capped(character->*to, character->progress);
    character->progress = std::move(snapshot);
    character->updated_at = guide_unix_now();
    return true;
  });
}

}  // namespace

// The pointer goes into state.characters, so it holds only until that vector grows or shrinks.
// Null means that no character has the id.
GuideCharacterRecord* find_guide_character(GuidePersistedState& state, const std::string& id) {
  auto at = std::find_if(state.characters.begin(), state.characters.end(), [&](const auto& c) { return c.id == id; });
  return at == state.characters.end() ? nullptr : &*at;
}

GuideAnswer guide_set_step_status(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                  const std::string& character_id, const std::string& step_id,
                                  const std::optional<std::string>& status) {
  if (status && *status != "done" && *status != "skipped" && *status != "deferred") {
    return fail("Invalid step status.");
  }
  const LoadedGuideDataset loaded = guide_read_dataset(runtime);
  const auto& steps = loaded.dataset.steps;
  const auto step = std::find_if(steps.begin(), steps.end(), [&](const GuideStep& s) { return s.id == step_id; });
  if (step == steps.end()) return fail("Unknown guide step.");
  return guide_change(runtime, store, client, GuideSync::WhenSaved, [&](GuidePersistedState& state) -> Result<bool> {
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    const auto current = step_status(character->progress, *step);
    // Setting the status that is already there ends here, so a repeat adds no undo snapshot and no
    // new stamp.
    if ((!status && !current) || status == current) return false;
    push_undo_snapshot(*character);
    if (!status) {
      remove_step_entries(character->progress, *step);
    } else {
      // Setting writes the step's own id only, while clearing also removes its completion_from
      // ids.
      character->progress[step_id] = *status;
    }
    character->updated_at = guide_unix_now();
    return true;
  });
}

// Settles the steps before the chosen one and clears it and those after it. With route A, B, C, D,
// where B is skipped and D done, choosing C makes A done, keeps B skipped and clears D.
GuideAnswer guide_set_active_step(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                  const std::string& character_id, const std::string& step_id) {
  const LoadedGuideDataset loaded = guide_read_dataset(runtime);
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    const GuideRoute route =
        build_route(character->settings ? &*character->settings : nullptr, loaded.dataset.steps);
    const auto at = std::find_if(route.begin(), route.end(), [&](const GuideStep* s) { return s->id == step_id; });
    if (at == route.end()) return fail("Selected step is not in this character's route.");
    GuideStatusMap updated = character->progress;
    for (auto it = route.begin(); it != at; ++it) {
      // Statuses are read from the unchanged progress and written to the copy, so marking one step
      // here can't alter what is read for the next.
      const auto s = step_status(character->progress, **it);
      if (!s) {
        updated[(*it)->id] = "done";
      } else if (*s == "deferred") {
        updated[(*it)->id] = "deferred";
      }
    }
    // This runs after the marking, so an id listed in a later step's completion_from ends up
    // cleared even if the loop above has just set it.
    for (auto it = at; it != route.end(); ++it) remove_step_entries(updated, **it);
    if (updated == character->progress) return false;
    push_undo_snapshot(*character);
    character->progress = std::move(updated);
    character->updated_at = guide_unix_now();
    return true;
  });
}

GuideAnswer guide_set_step_note(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& character_id, const std::string& step_id, const std::string& note) {
  // Trimming comes before the limit check, so outer spaces don't count, and a note of spaces alone
  // deletes the stored one. Notes stay out of undo, whose snapshots hold progress only.
  const std::string text = trimmed(note);
  if (scalar_count(text) > kGuideNoteLimit) return fail("Notes must be 500 characters or fewer.");
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    if (text.empty()) {
      character->step_notes.erase(step_id);
    } else {
      character->step_notes[step_id] = text;
    }
    character->updated_at = guide_unix_now();
    return true;
  });
}

GuideAnswer guide_undo(GuideRuntime& runtime, const Store& store, const OptClient& client,
                       const std::string& character_id) {
  return step_history(runtime, store, client, character_id, &GuideCharacterRecord::history,
                      &GuideCharacterRecord::redo_history);
}

GuideAnswer guide_redo(GuideRuntime& runtime, const Store& store, const OptClient& client,
                       const std::string& character_id) {
  return step_history(runtime, store, client, character_id, &GuideCharacterRecord::redo_history,
                      &GuideCharacterRecord::history);
}

}  // namespace corvanthe
