/*
 * Converts the guide's stored characters to a backup text and reads such a text back in as new
 * characters. Export walks the loaded state and builds one JSON document. Import checks the
 * document's shape, version and guide id before anything stored is touched, then edits the state
 * inside guide_change, so a refusal there saves nothing. Imported characters take a fresh id and a
 * name that is still free, and start without the entry's id, history or redoHistory, which import
 * does not read.
 */
#include "guide/guide_backup.hpp"

#include "common/format.hpp"
#include "common/sorted_json.hpp"
#include "common/text.hpp"
#include "guide/character_ids.hpp"
#include "guide/guide_state.hpp"
#include "guide/route.hpp"

namespace corvanthe {
namespace {

Json statuses_json(const GuideStatusMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Gives null when race, class and start are all empty; a spec alone does not count as settings.
// The spec written is the one effective_spec derives from the class, which can differ from the
// stored text.
Json settings_json(const std::optional<GuideRouteSettings>& settings) {
  if (!settings || (settings->race.empty() && settings->class_id.empty() && settings->start.empty())) return nullptr;
  return Json{{"class", settings->class_id},
              {"race", settings->race},
              {"spec", effective_spec(settings->class_id, settings->spec)},
              {"start", settings->start}};
}


bool name_taken(const std::vector<GuideCharacterRecord>& characters, std::string_view name) {
  return std::any_of(characters.begin(), characters.end(), [&](const auto& c) { return iequals_ascii(c.name, name); });
}

// Tries the plain name first, then numbered suffixes until none of the characters has the name,
// ignoring ASCII case. The name is cut so that the suffix still fits: " (imported 1)" takes 13 of
// the 48 characters, which leaves 35 for the name.
std::string free_name(const std::vector<GuideCharacterRecord>& characters, const std::string& name) {
  std::string candidate = name;
  for (std::size_t k = 1; name_taken(characters, candidate); ++k) {
    const std::string suffix = format(" (imported {})", k);
    const std::size_t room = suffix.size() >= kGuideNameLimit ? 0 : kGuideNameLimit - suffix.size();
    candidate = first_scalars(name, room) + suffix;
  }
  return candidate;
}

}  // namespace

Result<std::string> guide_export_backup(const Store& store) {
  const GuidePersistedState state = guide_load_state(store);
  Json characters = Json::array();
  for (const auto& c : state.characters) {
    Json history = Json::array(), redo = Json::array();
    for (const auto& snapshot : c.history) history.push_back(statuses_json(snapshot));
    for (const auto& snapshot : c.redo_history) redo.push_back(statuses_json(snapshot));
    characters.push_back(Json{{"history", history},
                              {"id", c.id},
                              {"name", c.name},
                              {"progress", statuses_json(c.progress)},
                              {"redoHistory", redo},
                              {"settings", settings_json(c.settings)},
                              {"stepNotes", statuses_json(c.step_notes)}});
  }
  Json document = Json::object();
  document["characters"] = std::move(characters);
  document["guideId"] = std::string(kGuideId);
  document["lastCharacterId"] = state.last_character_id ? Json(*state.last_character_id) : Json(nullptr);
  document["version"] = 1;
  // Building the text can throw, and callers expect a Result, so the exception becomes an ordinary
  // failure here.
  try {
    return json::to_pretty(with_sorted_keys(document));
  } catch (const std::exception& error) {
    return fail(format("Failed exporting guide backup: {}", error.what()));
  }
}

GuideAnswer guide_import_backup(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& raw_json, std::string_view guide_host) {
  // Text that does not read as JSON is told as any other text that is no backup: the
  // reader's words (a line and column in the pasted text) mean nothing to the user.
  auto parsed = json::parse(raw_json);
  const Json document = parsed ? std::move(*parsed) : Json();
  // The order of the tests matters: the key is looked up only in an object, and read only once it
  // is known to be there.
  if (!parsed || !document.is_object() || !document.contains("characters") || !document["characters"].is_array()) {
    return fail(format("Not a valid {}/guide backup file.", guide_host));
  }
  const auto version = document.find("version");
  const auto guide_id = document.find("guideId");
  // The type is tested before the value, so a version given as the text "1" is refused.
  const bool version_ok = version != document.end() && version->is_number_integer() && *version == 1;
  const bool id_ok = guide_id != document.end() && guide_id->is_string() && *guide_id == kGuideId;
  if (!version_ok || !id_ok) return fail("Unsupported guide backup version or guideId.");
  const Json& entries = document["characters"];

  return guide_change(runtime, store, client, GuideSync::Always, [&](GuidePersistedState& state) -> Result<bool> {
    // Counts entries as they stand, before nameless ones are skipped: with 98 stored characters, a
    // backup of 3 entries is refused whole.
    if (state.characters.size() + entries.size() > kGuideCharacterLimit) {
      return fail("Import would exceed the 100-character limit.");
    }
    std::optional<std::string> last_added;
    for (const Json& entry : entries) {
      if (!entry.is_object()) continue;
      const auto name_at = entry.find("name");
      const std::string name = name_at != entry.end() && name_at->is_string() ? trimmed(name_at->get<std::string>()) : "";
      if (name.empty()) continue;
      GuideCharacterRecord created;
      // The name comes before the id, which is built from it. Both are checked against the state
      // as it grows, so two entries named "Mira" become "Mira" and "Mira (imported 1)".
      created.name = free_name(state.characters, name);
      created.id = unique_character_id(character_id_from_name(created.name), state.characters);
      if (client) created.client_id = client->id;
      if (const auto settings = entry.find("settings"); settings != entry.end()) {
        // Settings that do not read are left unset, and the character is still imported.
        if (auto read = json::from_value<GuideRouteSettings>(*settings)) created.settings = std::move(*read);
      }
      if (const auto progress = entry.find("progress"); progress != entry.end() && progress->is_object()) {
        for (const auto& [key, value] : progress->items()) {
          // A step with another status is dropped, which leaves it without an entry in the
          // progress.
          if (value.is_string() && (value == "done" || value == "skipped" || value == "deferred")) {
            created.progress[key] = value.get<std::string>();
          }
        }
      }
      if (const auto notes = entry.find("stepNotes"); notes != entry.end() && notes->is_object()) {
        for (const auto& [key, value] : notes->items()) {
          if (!value.is_string()) continue;
          const std::string text = trimmed(value.get<std::string>());
          if (!text.empty()) created.step_notes[key] = first_scalars(text, kGuideNoteLimit);
        }
      }
      created.updated_at = guide_unix_now();
      // Has to be copied before the record is moved into the list on the next line.
      last_added = created.id;
      state.characters.push_back(std::move(created));
    }
    // With no usable entry the earlier selection stays; otherwise the last character added becomes
    // the selected one.
    if (last_added) {
      state.last_character_id = last_added;
      if (client) state.last_character_by_client[client->id] = *last_added;
    }
    return true;
  });
}

}  // namespace corvanthe
