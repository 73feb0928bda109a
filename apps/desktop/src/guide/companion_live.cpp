/*
 * Finds the companion's saved-variables files below each account folder, parses them and merges
 * the characters into one sorted list. Each file goes through a process-wide cache first; on a
 * miss its text is read, its `characters` table is located by a quick text search or, failing
 * that, a full parse, and each entry becomes one record. The cache is shared between threads under
 * a mutex, which is not held while a file is read or parsed. Later files replace earlier records
 * of the same character when their snapshot is at least as recent.
 */
#include "guide/companion_live.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/unicode.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "guide/character_ids.hpp"
#include "guide/route.hpp"
#include "lua/saved_variables.hpp"

namespace fs = std::filesystem;

namespace corvanthe {
namespace {

constexpr std::size_t kWalkDepth = 4;
constexpr std::size_t kNoteLimit = 500;

// Converts a Lua number, which is a double, to an unsigned integer. Casting a double outside the
// target range is undefined behaviour, so NaN, zero and negatives become 0 and anything from 2^64
// up becomes the maximum. The literal rounds to exactly 2^64 as a double. Fractions are cut off:
// 12.9 gives 12.
std::uint64_t integer_of(double number) {
  if (std::isnan(number) || number <= 0) return 0;
  if (number >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}


const LuaString* string_at(const LuaTable& table, std::string_view key) { return lua_string_field(table, key); }
// Null when the key is missing; otherwise a pointer into the table's value, to be used while that
// table lives.
const double* number_at(const LuaTable& table, std::string_view key) {
  const LuaValue* value = lua_field(table, key);
  return value ? value->number() : nullptr;
}


// Fills the completed and active quests of the snapshot. The comma-separated string wins when it
// is present; the `completed` table is looked at only without it.
void read_quests(const LuaTable& quests, GuideCompanionLive& live) {
  if (const LuaString* csv = string_at(quests, "completedCsv")) {
    std::string_view rest = *csv;
    while (true) {
      const auto comma = rest.find(',');
      // After the last comma `comma` is npos and substr takes the whole rest, so the final id is
      // read before the loop ends. "12, 0,12,x" adds 12 twice; the zero and the unreadable part
      // are skipped.
      const auto id = parse_guide_u32(trim(rest.substr(0, comma)));
      if (id && *id != 0) live.completed_quest_ids.push_back(*id);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (const LuaTable* completed = lua_table_field(quests, "completed")) {
    for (const auto& [key, value] : *completed) {
      // Two table shapes are accepted. With true or 1 as the value, the key is the quest id, as in
      // [783] = true; with a larger number, the value is the id, as in [1] = 783.
      if ((value.boolean() && *value.boolean()) || (value.number() && *value.number() == 1.0)) {
        if (auto id = parse_guide_u32(key); id && *id != 0) live.completed_quest_ids.push_back(*id);
      } else if (value.number() && *value.number() > 1.0) {
        // Keeps the low 32 bits of the number; a result of 0 is dropped like any other zero id.
        const auto id = static_cast<std::uint32_t>(integer_of(*value.number()) & 0xFFFFFFFFu);
        if (id != 0) live.completed_quest_ids.push_back(id);
      }
    }
  }
  // Sorting puts equal ids side by side, which std::unique needs to remove the repeats.
  std::sort(live.completed_quest_ids.begin(), live.completed_quest_ids.end());
  live.completed_quest_ids.erase(std::unique(live.completed_quest_ids.begin(), live.completed_quest_ids.end()),
                                 live.completed_quest_ids.end());
  if (const LuaTable* active = lua_table_field(quests, "active")) {
    // An entry is a bare flag or a table with optional `complete` and `text`. A flag of false
    // still means the quest is held, just not complete; values of other types are skipped.
    for (const auto& [key, value] : *active) {
      const auto id = parse_guide_u32(key);
      if (!id) continue;
      GuideActiveQuestLive quest{.quest_id = *id};
      if (const bool* flag = value.boolean()) {
        quest.complete = *flag;
      } else if (const LuaTable* entry = value.table()) {
        if (const LuaValue* complete = lua_field(*entry, "complete"); complete && complete->boolean()) {
          quest.complete = *complete->boolean();
        }
        if (const LuaString* text = string_at(*entry, "text"); text && !text->empty()) {
          quest.objectives_text = std::string(*text);
        }
      } else {
        continue;
      }
      live.active_quests.push_back(std::move(quest));
    }
    // Stable, because two keys such as "7" and "+7" parse to the same id and then keep their table
    // order.
    std::stable_sort(live.active_quests.begin(), live.active_quests.end(),
                     [](const auto& a, const auto& b) { return a.quest_id < b.quest_id; });
  }
}

// Reads the guide state the add-on keeps for one character. Each part is optional, and a missing
// part leaves the default in `out`.
void read_guide(const LuaTable& guide, CompanionGuideCharacter& out) {
  if (const double* stamp = number_at(guide, "updatedAt")) out.updated_at = integer_of(*stamp);
  if (const LuaTable* settings = lua_table_field(guide, "settings")) {
    const auto text = [&](std::string_view key) {
      const LuaString* value = string_at(*settings, key);
      return value ? std::string(*value) : std::string();
    };
    GuideRouteSettings read{.race = text("race"), .class_id = text("class"), .start = text("start"), .spec = text("spec")};
    // A spec alone does not count as settings: race, class or start must be present, otherwise
    // `out.settings` stays empty. The spec is resolved against the class only when there is one.
    if (!read.race.empty() || !read.class_id.empty() || !read.start.empty()) {
      if (!read.class_id.empty()) read.spec = effective_spec(read.class_id, read.spec);
      out.settings = std::move(read);
    }
  }
  if (const LuaTable* progress = lua_table_field(guide, "progress")) {
    for (const auto& [key, value] : *progress) {
      const LuaString* status = value.string();
      // Any other status is ignored, so `progress` holds no values beyond these three.
      if (status && (*status == "done" || *status == "skipped" || *status == "deferred")) {
        out.progress[std::string(key)] = std::string(*status);
      }
    }
  }
  if (const LuaTable* notes = lua_table_field(guide, "stepNotes")) {
    for (const auto& [key, value] : *notes) {
      const LuaString* note = value.string();
      if (!note) continue;
      const std::string_view text = trim(*note);
      // The limit counts Unicode scalars, not bytes, so a long note is not cut inside a character.
      if (!text.empty()) out.step_notes[std::string(key)] = first_scalars(text, kNoteLimit);
    }
  }
}

// Builds one record from an entry of the `characters` table. Fields that are missing or of the
// wrong type are left at their defaults; the entry is rejected only for its name or key.
std::optional<CompanionGuideCharacter> read_character(std::string_view key, const LuaTable& entry) {
  const LuaString* name_field = string_at(entry, "name");
  // The table key stands in for a missing name. An empty name, "unknown" in any ASCII case, or a
  // key ending in " - Unknown" marks an entry without a usable character.
  const std::string name = trimmed(name_field ? *name_field : key);
  if (name.empty() || iequals_ascii(name, "unknown") || key.ends_with(" - Unknown")) return std::nullopt;
  CompanionGuideCharacter out;
  GuideCompanionLive& live = out.live;
  live.char_key = std::string(key);
  live.name = name;
  const LuaString* realm = string_at(entry, "realm");
  live.realm = realm ? trimmed(*realm) : std::string();
  const LuaString* class_file = string_at(entry, "class");
  live.class_file = class_file ? std::string(*class_file) : std::string("UNKNOWN");
  // `race` is consulted only when `raceKey` is absent; a `raceKey` that is not a string leaves the
  // race unset.
  if (const LuaValue* race_key = lua_field(entry, "raceKey")) {
    if (const LuaString* text = race_key->string()) live.race_key = normalize_race_key(*text);
  } else if (const LuaString* race = string_at(entry, "race")) {
    live.race_key = normalize_race_key(*race);
  }
  if (const double* level = number_at(entry, "level")) {
    live.level = static_cast<std::uint32_t>(integer_of(*level) & 0xFFFFFFFFu);
  }
  // A negative or NaN value fails the comparison and leaves the field as it was, rather than
  // storing a 0 from integer_of.
  if (const double* xp = number_at(entry, "xp"); xp && *xp >= 0) live.xp = integer_of(*xp);
  if (const double* xp_max = number_at(entry, "xpMax"); xp_max && *xp_max >= 0) live.xp_max = integer_of(*xp_max);
  if (const LuaString* zone = string_at(entry, "zone"); zone && !zone->empty()) live.zone = std::string(*zone);
  if (const LuaString* sub = string_at(entry, "subZone"); sub && !sub->empty()) live.sub_zone = std::string(*sub);
  if (const double* x = number_at(entry, "x")) live.x = *x;
  if (const double* y = number_at(entry, "y")) live.y = *y;
  if (const double* seen = number_at(entry, "lastSeen")) live.last_seen = integer_of(*seen);
  if (const LuaString* bind = string_at(entry, "bindLocation"); bind && !trim(*bind).empty()) {
    live.bind_location = trimmed(*bind);
  }
  if (const LuaTable* quests = lua_table_field(entry, "quests")) read_quests(*quests, live);
  if (const LuaTable* guide = lua_table_field(entry, "guide")) read_guide(*guide, out);
  return out;
}

// Collects matching files below one account folder. The error_code overloads keep the walk from
// throwing: a root that cannot be opened adds nothing, and an error midway ends the walk with what
// was found so far.
void find_files(const fs::path& root, std::vector<fs::path>& found) {
  std::error_code ec;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *walk;
    std::error_code type_ec;
    // Linked directories are not entered, which keeps the walk from looping or leaving the account
    // folder through a link.
    if (entry.is_symlink(type_ec) && entry.is_directory(type_ec)) walk.disable_recursion_pending();
    // Entries directly in the root have depth 0, so directories at depth 3 are seen but not
    // entered: root/a/b/c/file is found, one level deeper is not.
    if (static_cast<std::size_t>(walk.depth()) + 1 >= kWalkDepth) walk.disable_recursion_pending();
    if (!entry.is_regular_file(type_ec)) continue;
    // The file name is compared without regard to ASCII case.
    if (iequals_ascii(lossy_utf8(entry.path().filename().string()), kCompanionSavedVariablesFile)) {
      found.push_back(entry.path());
    }
  }
}

// The characters of each file read so far, by canonical path, with the size and modification
// time they were read at: an unchanged file is not parsed again (the view polls the state).
struct CachedFile {
  // Size and time must both match the file on disk for the stored characters to be used.
  std::uintmax_t size = 0;
  fs::file_time_type modified;
  std::vector<CompanionGuideCharacter> characters;
};
// Guards file_cache. Hold it for the lookup or the store only; two threads that miss together both
// parse the file, and the later store stays.
std::mutex cache_mutex;
// Keyed by canonical path. Entries are replaced when a file changes but not removed when it
// disappears.
std::unordered_map<std::string, CachedFile> file_cache;

}  // namespace

namespace {

// In the game's own layout each level of nesting is one tab, and the table ends with a "}"
// alone at the start of a line: a line "\t[\"characters\"] = {" inside it is the table's own
// `characters` entry. Reading that value alone skips the rest (the Codex can be large).
std::size_t top_level_characters(std::string_view text) {
  const auto start = text.find(kCompanionSavedVariablesTable);
  if (start == std::string_view::npos) return std::string_view::npos;
  const auto open = text.find("= {\n", start + kCompanionSavedVariablesTable.size());
  // The brace must stand on the same line as the table name; otherwise the match belongs to
  // something else.
  if (open == std::string_view::npos || text.substr(start, open - start).find('\n') != std::string_view::npos) {
    return std::string_view::npos;
  }
  constexpr std::string_view line = "\n\t[\"characters\"] = {";
  for (std::size_t at = text.find(line, open); at != std::string_view::npos; at = text.find(line, at + 1)) {
    if (text[at - 1] == '\\') continue;  // a line break inside a string
    // If the table's closing line comes before the match, the entry lies in another table and must
    // not be used.
    const auto end = text.find("\n}", open);
    if (end != std::string_view::npos && end < at) return std::string_view::npos;
    // The last character of the searched line is the brace, where reading the value has to begin.
    return at + line.size() - 1;
  }
  return std::string_view::npos;
}

}  // namespace

void read_companion_characters_from_text(std::string_view text, std::vector<CompanionGuideCharacter>& out) {
  // Declared out here because in the fallback `characters` points into the document, which must
  // outlive the loop below.
  LuaDocument document;
  LuaReaderState state{text, 0};
  const LuaTable* characters = nullptr;
  if (const auto at = top_level_characters(text); at != std::string_view::npos) {
    state.pos = at;
    if (auto value = lua_read_value(state)) characters = value->table();
  }
  // Reached when the quick search found nothing, or when what it found did not read as a table.
  if (!characters) {
    document = parse_saved_variable_table(text, kCompanionSavedVariablesTable);
    if (!document) return;
    characters = lua_table_field(*document, "characters");
  }
  if (!characters) return;
  for (const auto& [key, value] : *characters) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    if (auto character = read_character(key, *entry)) out.push_back(std::move(*character));
  }
}

std::vector<CompanionGuideCharacter> read_companion_live_characters(const WowClient& client) {
  // Canonical paths already handled, so a file reachable by two paths is read once per call.
  std::unordered_set<std::string> seen;
  std::vector<CompanionGuideCharacter> merged;
  std::unordered_map<std::string, std::size_t> by_key;
  for (const fs::path& account : wtf_account_dirs(client)) {
    std::vector<fs::path> found;
    find_files(account, found);
    for (const fs::path& file : found) {
      std::error_code ec;
      fs::path canonical = fs::canonical(file, ec);
      // If the path cannot be resolved, the path as found serves as the key.
      if (ec) canonical = file;
      if (!seen.insert(canonical.string()).second) continue;
      std::error_code size_ec, time_ec;
      // Size and time are taken before the text is read. If either fails, the file is still parsed
      // but the cache is neither consulted nor filled.
      const auto size = fs::file_size(canonical, size_ec);
      const auto modified = fs::last_write_time(canonical, time_ec);
      std::vector<CompanionGuideCharacter> read;
      bool cached = false;
      if (!size_ec && !time_ec) {
        std::lock_guard lock(cache_mutex);
        if (auto at = file_cache.find(canonical.string());
            at != file_cache.end() && at->second.size == size && at->second.modified == modified) {
          // Copied, since the merge below moves characters out of `read` and must leave the cached
          // ones intact.
          read = at->second.characters;
          cached = true;
        }
      }
      if (!cached) {
        auto text = files::read_file(file);
        // An unreadable or non-UTF-8 file is skipped without a cache entry, so the next call tries
        // it again.
        if (!text || !is_valid_utf8(*text)) continue;
        read_companion_characters_from_text(*text, read);
        // A different length shows that the file changed between the size check and the read; such
        // text is used now but not cached.
        if (!size_ec && !time_ec && text->size() == size) {
          std::lock_guard lock(cache_mutex);
          file_cache[canonical.string()] = CachedFile{size, modified, read};
        }
      }
      for (auto& character : read) {
        // merged.size() is the position the character takes if it is new, so by_key maps each key
        // to its place in `merged`.
        auto [at, inserted] = by_key.try_emplace(character.live.char_key, merged.size());
        if (inserted) {
          merged.push_back(std::move(character));
        } else if (merged[at->second].live.last_seen <= character.live.last_seen) {
          merged[at->second] = std::move(character);
        }
      }
    }
  }
  // Lowered once up front instead of in each comparison. `lowered` runs parallel to `merged`,
  // which is why positions are sorted and `merged` stays in place until the final move.
  std::vector<std::string> lowered;
  lowered.reserve(merged.size());
  for (const auto& character : merged) lowered.push_back(unicode_lower(character.live.name));
  std::vector<std::size_t> index(merged.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    if (merged[a].live.last_seen != merged[b].live.last_seen) return merged[a].live.last_seen > merged[b].live.last_seen;
    return lowered[a] < lowered[b];
  });
  std::vector<CompanionGuideCharacter> result;
  result.reserve(merged.size());
  for (const std::size_t i : index) result.push_back(std::move(merged[i]));
  return result;
}

}  // namespace corvanthe
