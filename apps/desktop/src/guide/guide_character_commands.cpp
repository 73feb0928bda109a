/*
 * Carries out the commands that add, rename, select, delete and configure guide characters. Input
 * that can be judged alone is checked first, without the lock; checks that need the stored
 * characters run inside the function given to guide_change, where an error leaves the file
 * unchanged. Adding, selecting and configuring a character also make it the last used one.
 */
#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "guide/character_ids.hpp"
#include "guide/guide_commands.hpp"
#include "guide/route.hpp"

namespace corvanthe {
namespace {

constexpr std::string_view kCharacterNotFound = "Character not found.";
constexpr std::array<std::string_view, 5> kRaces = {"tauren", "orc", "troll", "undead", "skyborne"};

// Returns the trimmed name. Length is counted in Unicode scalars, so 48 two-byte letters pass
// although they take 96 bytes.
Result<std::string> checked_name(const std::string& name) {
  std::string text = trimmed(name);
  if (text.empty() || scalar_count(text) > kGuideNameLimit) {
    return fail("Enter a character name between 1 and 48 characters.");
  }
  return text;
}

// Keeps two records of the last used character: one shared, and one for the client when there is a
// client.
void remember_last(GuidePersistedState& state, const OptClient& client, const std::string& id) {
  state.last_character_id = id;
  if (client) state.last_character_by_client[client->id] = id;
}

}  // namespace

bool drop_character_by_id(std::vector<GuideCharacterRecord>& characters, const std::string& id) {
  return std::erase_if(characters, [&](const auto& c) { return c.id == id; }) > 0;
}

GuideAnswer guide_add_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& name) {
  auto text = checked_name(name);
  if (!text) return fail(text.error());
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    if (state.characters.size() >= kGuideCharacterLimit) {
      return fail("Maximum of 100 characters reached. Export a backup first.");
    }
    // Names clash, ignoring ASCII case, within one client, or when either side has no client.
    // "Mira" of one client therefore does not stop another client from adding "mira".
    const bool clash = std::any_of(state.characters.begin(), state.characters.end(), [&](const auto& c) {
      return iequals_ascii(c.name, *text) && (!client || !c.client_id || *c.client_id == client->id);
    });
    if (clash) return fail("That character name already exists. Select it to resume.");
    GuideCharacterRecord created;
    created.id = unique_character_id(character_id_from_name(*text), state.characters);
    created.name = *text;
    if (client) created.client_id = client->id;
    created.updated_at = guide_unix_now();
    // Needs the id, so it runs before the record is moved away.
    remember_last(state, client, created.id);
    state.characters.push_back(std::move(created));
    return true;
  });
}

GuideAnswer guide_rename_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id, const std::string& name) {
  auto text = checked_name(name);
  if (!text) return fail(text.error());
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    // Unlike adding, this compares with characters of every client. The character itself is left
    // out, so "mira" can be renamed to "Mira". The id stays as it was, and progress stays attached
    // to it.
    const bool clash = std::any_of(state.characters.begin(), state.characters.end(), [&](const auto& c) {
      return c.id != character_id && iequals_ascii(c.name, *text);
    });
    if (clash) return fail("That character name already exists.");
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    character->name = *text;
    character->updated_at = guide_unix_now();
    return true;
  });
}

GuideAnswer guide_select_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id) {
  // Saves the selection but leaves the companion's files alone.
  return guide_change(runtime, store, client, GuideSync::Never, [&](GuidePersistedState& state) -> Result<bool> {
    if (!find_guide_character(state, character_id)) return fail(std::string(kCharacterNotFound));
    remember_last(state, client, character_id);
    return true;
  });
}

GuideAnswer guide_delete_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id) {
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    if (!drop_character_by_id(state.characters, character_id)) return fail(std::string(kCharacterNotFound));
    // The shared selection moves to the first remaining character, or to none when the list is
    // empty. Clients that had this character selected just lose their entry, so no selection
    // points to a deleted id.
    if (state.last_character_id == character_id) {
      state.last_character_id =
          state.characters.empty() ? std::nullopt : std::optional<std::string>(state.characters.front().id);
    }
    std::erase_if(state.last_character_by_client, [&](const auto& entry) { return entry.second == character_id; });
    return true;
  });
}

GuideAnswer guide_update_route_settings(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                        const std::string& character_id, GuideRouteSettings settings) {
  // Empty fields are accepted, so settings can be filled in step by step. Class and race are
  // checked against each other only when both are given.
  if (!settings.race.empty()) {
    if (std::find(kRaces.begin(), kRaces.end(), settings.race) == kRaces.end()) return fail("Invalid race selection.");
    if (!settings.class_id.empty() && !class_allowed_for_race(settings.race, settings.class_id)) {
      return fail("That class is not available for the selected race.");
    }
  }
  if (!settings.start.empty() && settings.start != "tauren" && settings.start != "durotar") {
    return fail("Invalid starting route selection.");
  }
  if (!settings.class_id.empty()) {
    if (!spec_valid_for_class(settings.class_id, settings.spec)) {
      return fail("Invalid leveling spec for the selected class.");
    }
    // Stores the spec that effective_spec settles on for the class, in place of the text passed
    // in.
    settings.spec = effective_spec(settings.class_id, settings.spec);
  }
  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    GuideCharacterRecord* character = find_guide_character(state, character_id);
    if (!character) return fail(std::string(kCharacterNotFound));
    // Replaces the settings as a whole: a field left empty in the call clears the stored one.
    character->settings = settings;
    character->updated_at = guide_unix_now();
    remember_last(state, client, character_id);
    return true;
  });
}

}  // namespace corvanthe
