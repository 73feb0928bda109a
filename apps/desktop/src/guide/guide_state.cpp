/*
 * Merges what the companion recorded in the game into the saved guide characters and builds the
 * answer for the guide view. Under the progress lock, guide_state loads the state, prunes, matches
 * or creates a record per companion character, merges edits, settings and quest progress, picks
 * the character to resume and saves if anything changed. The snapshots gathered on the way then
 * steer visibility, the resume choice and the sorting. The companion's Lua files are written only
 * after the save, because their writers load the state from the store again.
 */
#include "guide/guide_state.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "common/unicode.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "companion/companion_install.hpp"
#include "guide/character_ids.hpp"
#include "guide/companion_live.hpp"
#include "guide/companion_settings.hpp"
#include "guide/lua_files.hpp"
#include "guide/quest_sync.hpp"
#include "guide/route.hpp"
#include "guide/runtime.hpp"

namespace fs = std::filesystem;

namespace corvanthe {
namespace {

inline constexpr std::string_view kCompanionCoreFolder = "CorvantheCompanion";
inline constexpr std::string_view kCompanionCoreToc = "CorvantheCompanion.toc";

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The file's text when it reads as UTF-8 and contains every needle.
bool text_contains_all(const fs::path& path, std::initializer_list<std::string_view> needles) {
  auto text = files::read_file(path);
  if (!text || !is_valid_utf8(*text)) return false;
  return std::all_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text->find(needle) != std::string::npos; });
}

// A record without a client id fits whichever client is asked about.
bool same_client(const GuideText& client_id, const WowClient& client) { return !client_id || *client_id == client.id; }

bool untouched(const GuideCharacterRecord& c) {
  return c.updated_at == 0 && !c.settings && c.progress.empty() && c.step_notes.empty();
}

// The key pass covers the whole list before names are tried, so a record that merely shares the
// name can't win over the one that holds the key. The name pass takes only records without a key,
// ignores ASCII case and lets a missing realm match any. The pointer goes into the vector.
GuideCharacterRecord* match_character(std::vector<GuideCharacterRecord>& characters, const GuideCompanionLive& live,
                                      const WowClient& client) {
  for (auto& c : characters) {
    if (c.char_key && *c.char_key == live.char_key && same_client(c.client_id, client)) return &c;
  }
  for (auto& c : characters) {
    if (!c.char_key && same_client(c.client_id, client) && iequals_ascii(c.name, live.name) &&
        (!c.realm || *c.realm == live.realm)) {
      return &c;
    }
  }
  return nullptr;
}

// The returned reference points at the last element and holds only until the vector next changes
// size.
GuideCharacterRecord& create_character(std::vector<GuideCharacterRecord>& characters, const GuideCompanionLive& live,
                                       const WowClient& client) {
  GuideCharacterRecord created;
  created.id = unique_character_id(character_id_from_name(live.name, live.realm), characters);
  // On a name clash within the client only the new record gets the realm added: if "Mira" exists,
  // a new "mira" from realm "North" is named "mira (North)". Without a realm the plain name is
  // kept.
  const bool clash = !live.realm.empty() && std::any_of(characters.begin(), characters.end(), [&](const auto& c) {
                       return c.client_id && *c.client_id == client.id && iequals_ascii(c.name, live.name);
                     });
  created.name = clash ? format("{} ({})", live.name, live.realm) : live.name;
  if (!live.realm.empty()) created.realm = live.realm;
  created.char_key = live.char_key;
  created.client_id = client.id;
  characters.push_back(std::move(created));
  return characters.back();
}

// Progress is replaced whole, so steps cleared in the game are cleared here too. Notes are merged
// by step: the companion's text wins, and notes it doesn't have stay.
void merge_game_edits(GuideCharacterRecord& character, const CompanionGuideCharacter& companion) {
  if (companion.settings && !companion.settings->race.empty()) character.settings = companion.settings;
  if (companion.progress != character.progress) character.progress = companion.progress;
  for (const auto& [step, note] : companion.step_notes) character.step_notes[step] = note;
  // Taking over the companion's stamp keeps the same edits from being merged again on the next
  // read.
  character.updated_at = companion.updated_at;
}

bool settings_differ(const std::optional<GuideRouteSettings>& a, const GuideRouteSettings& b) { return !a || *a != b; }

}  // namespace

// Characters without a char_key are never removed here. An empty key set removes every untouched
// character that has one.
bool prune_stale_companion_characters(std::vector<GuideCharacterRecord>& characters,
                                      const std::set<std::string>& companion_keys) {
  const auto before = characters.size();
  std::erase_if(characters, [&](const GuideCharacterRecord& c) {
    return c.char_key && !companion_keys.contains(*c.char_key) && untouched(c);
  });
  return characters.size() != before;
}

// Without a client everything shows. With one, a record that has no snapshot and no client id
// shows only if it has no char_key either.
bool character_visible_for_client(const GuideCharacterRecord& character, const std::optional<WowClient>& client,
                                  const GuideSnapshots& snapshots) {
  if (!client || snapshots.contains(character.id)) return true;
  if (character.client_id && *character.client_id == client->id) return true;
  return !character.client_id && !character.char_key;
}

const GuideCharacterRecord* pick_resume_character(const std::vector<GuideCharacterRecord>& characters,
                                                  const std::optional<WowClient>& client,
                                                  const GuideSnapshots& snapshots) {
  const GuideCharacterRecord* best = nullptr;
  std::tuple<bool, std::uint64_t, std::uint64_t> best_key{};
  for (const auto& c : characters) {
    if (!character_visible_for_client(c, client, snapshots)) continue;
    const auto snapshot = snapshots.find(c.id);
    // Tuples compare from left to right, so a snapshot outweighs any stamp: (true, 50, 10) beats
    // (false, 0, 900).
    const std::tuple<bool, std::uint64_t, std::uint64_t> key{
        snapshot != snapshots.end(), snapshot != snapshots.end() ? snapshot->second.last_seen : 0, c.updated_at};
    if (!best || key >= best_key) {
      best = &c;
      best_key = key;
    }
  }
  return best;
}

Result<GuideStateResponse> guide_state(GuideRuntime& runtime, const Store& store, const std::optional<WowClient>& client,
                                       const std::optional<std::string>& catch_up_character_id) {
  GuideStateResponse response;
  GuidePersistedState state;
  GuideSnapshots snapshots;
  std::vector<std::string> notes;
  bool rewrite = false;
  bool saved = false;
  {
    // Held from the load to the save, so that another holder's change can't fall between them and
    // be overwritten.
    auto lock = lock_guide_progress(runtime, store);
    if (!lock) return fail(lock.error());
    const LoadedGuideDataset loaded = guide_read_dataset(runtime);
    const GuidePackRef pack = guide_active_pack(runtime);
    state = guide_load_state(store);
    GuideRouteCache routes(loaded.dataset.steps);
    response.guide_source = loaded.source;
    response.guide_revision = loaded.dataset.source_revision.value_or("");
    response.active_pack_id = pack.id;
    response.active_pack_name = pack.name;

    std::vector<CompanionGuideCharacter> companions;
    if (client) {
      // This comes before the file checks below, so they look at the files as it leaves them.
      const bool reinstalled = ensure_companion_addon_current(*client);
      const fs::path addons(client->addons_path);
      const fs::path guide_folder = addons / kCompanionGuideFolder;
      const bool installed = regular_file(addons / kCompanionCoreFolder / kCompanionCoreToc);
      const bool listed = text_contains_all(guide_folder / kCompanionGuideToc, {kGuideDataLuaFile});
      const std::string marker = guide_pack_marker_line(pack.id);
      // Both needles must match what write_guide_data_lua writes. The marker holds the pack id and
      // kBuiltinUiVersion, so a change of either makes the data file count as outdated.
      const bool current = text_contains_all(guide_folder / kGuideDataLuaFile, {marker, "classGuides = {}"});
      response.companion_installed = installed;
      response.companion_guide_ready = installed && listed;
      rewrite = installed && (reinstalled || !current);
      companions = read_companion_live_characters(*client);
    }

    std::set<std::string> keys;
    for (const auto& c : companions) keys.insert(c.live.char_key);
    // Pruning before matching frees places under kGuideCharacterLimit for characters created
    // below.
    bool changed = prune_stale_companion_characters(state.characters, keys);

    const std::uint64_t now = guide_unix_now();
    for (const CompanionGuideCharacter& companion : companions) {
      const GuideCompanionLive& live = companion.live;
      // The companions list is filled only when there is a client, so the dereference holds inside
      // this loop.
      GuideCharacterRecord* found = match_character(state.characters, live, *client);
      if (!found) {
        // The limit stops new records only; the loop goes on, so later companions that match a
        // saved record are still updated.
        if (state.characters.size() >= kGuideCharacterLimit) continue;
        found = &create_character(state.characters, live, *client);
        changed = true;
      }
      GuideCharacterRecord& character = *found;
      if (!character.char_key) {
        character.char_key = live.char_key;
        changed = true;
      }
      if (!character.client_id || *character.client_id != client->id) {
        character.client_id = client->id;
        changed = true;
      }
      if (!character.realm && !live.realm.empty()) {
        character.realm = live.realm;
        changed = true;
      }
      // With stamps 120 in the game and 100 here the edits are merged and the record takes 120; on
      // the next read 120 > 120 fails and nothing is repeated.
      if (companion.updated_at > character.updated_at) {
        merge_game_edits(character, companion);
        changed = true;
      }
      // Runs after the merge, so settings chosen in the game come first and a proposal is sought
      // only while they are incomplete.
      if (!route_settings_complete(character.settings ? &*character.settings : nullptr)) {
        if (auto proposed = settings_from_companion(character.settings, live, routes);
            proposed && settings_differ(character.settings, *proposed)) {
          character.settings = std::move(*proposed);
          changed = true;
          // Partial settings are saved without a new stamp. The max keeps the stamp from moving
          // back when the record's is ahead of this clock.
          if (route_settings_complete(&*character.settings)) character.updated_at = std::max(character.updated_at, now);
        }
      }
      // Quest catch-up is requested for the character the caller names, and for one with no
      // progress whose companion already lists completed quests.
      const bool requested = (catch_up_character_id && *catch_up_character_id == character.id) ||
                             (character.progress.empty() && !live.completed_quest_ids.empty());
      if (const std::size_t n = sync_route_from_quests(character, live, routes, requested); n > 0) {
        character.updated_at = std::max(character.updated_at, now);
        notes.push_back(format("Synced {} step{} for {} from WoW quest progress", n, n == 1 ? "" : "s", character.name));
        changed = true;
      }
      snapshots.insert_or_assign(character.id, live);
    }

    std::optional<std::string> candidate = state.last_character_id;
    if (client) {
      // The client's own last character takes precedence over the one shared by all clients.
      if (auto at = state.last_character_by_client.find(client->id); at != state.last_character_by_client.end()) {
        candidate = at->second;
      }
    }
    // The remembered id may belong to a pruned or hidden character; only then is a new one picked.
    const bool candidate_visible =
        candidate && std::any_of(state.characters.begin(), state.characters.end(), [&](const auto& c) {
          return c.id == *candidate && character_visible_for_client(c, client, snapshots);
        });
    bool last_changed = false;
    if (candidate_visible) {
      response.last_character_id = candidate;
    } else {
      const GuideCharacterRecord* picked = pick_resume_character(state.characters, client, snapshots);
      std::optional<std::string> picked_id;
      if (picked) picked_id = picked->id;
      if (client && picked_id) {
        auto& entry = state.last_character_by_client[client->id];
        if (entry != *picked_id) {
          entry = *picked_id;
          changed = true;
        }
      }
      last_changed = state.last_character_id != picked_id;
      state.last_character_id = picked_id;
      response.last_character_id = picked_id;
    }

    // A failed save returns here, before the companion's guide files are written.
    if (changed || last_changed) {
      if (auto written = guide_save_state(store, state); !written) return fail(written.error());
      saved = true;
    }
  }

  if (client) {
    // The full rewrite writes the sync file as well, so the lighter sync is needed only when there
    // is no rewrite and the state was saved.
    if (rewrite) {
      if (guide_write_lua_files(runtime, fs::path(client->addons_path) / kCompanionGuideFolder, store)) {
        response.companion_guide_ready = true;
      }
    } else if (saved) {
      guide_sync_companion_files(runtime, store, client);
    }
  }

  std::vector<std::pair<std::string, GuideCharacterRecord>> visible;
  for (const auto& c : state.characters) {
    if (!character_visible_for_client(c, client, snapshots)) continue;
    GuideCharacterRecord shown = c;
    // The live data goes on the copy made for the answer, after the save, so it isn't part of what
    // this call stored.
    if (auto snapshot = snapshots.find(c.id); snapshot != snapshots.end()) shown.live = snapshot->second;
    visible.emplace_back(unicode_lower(c.name), std::move(shown));
  }
  // Characters with live data come first, the latest seen on top, and the rest follow by
  // lowercased name. Equal entries keep their list order.
  std::stable_sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) {
    const bool la = a.second.live.has_value(), lb = b.second.live.has_value();
    if (la != lb) return la;
    if (la && a.second.live->last_seen != b.second.live->last_seen) {
      return a.second.live->last_seen > b.second.live->last_seen;
    }
    return a.first < b.first;
  });
  for (auto& [_, c] : visible) response.characters.push_back(std::move(c));
  if (!notes.empty()) {
    std::string joined;
    for (const auto& note : notes) {
      if (!joined.empty()) joined += " \u00b7 ";
      joined += note;
    }
    response.sync_note = std::move(joined);
  }
  return response;
}

}  // namespace corvanthe
