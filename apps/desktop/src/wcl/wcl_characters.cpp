/*
 * Builds a game client's character list from its WTF folders, nested as account, realm and
 * character. Folders decide the first rows; companion data gives them class and level, and linked
 * Warcraft Logs characters give an id and a fallback class. Linked characters of the client's
 * flavour that no folder covered are then added as rows of their own. One set of lower-cased
 * (realm, name) keys spans both passes, so a repeated pair gives one row.
 */
#include "wcl/wcl_characters.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "common/unicode.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "companion/companion_data.hpp"
#include "wcl/wcl_links.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

using Key = std::pair<std::string, std::string>;  // (realm, name), ASCII lower case

Key key_of(std::string_view realm, std::string_view name) { return {ascii_lower(realm), ascii_lower(name)}; }

// The directory names inside `folder` in listing order; unreadable entries are skipped and
// a folder that cannot be listed gives none.
std::vector<std::pair<std::string, fs::path>> folders_in(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // A listing that fails midway keeps the folders gathered so far, because increment reports
  // through `ec` instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_error;
    const bool is_dir = it->is_directory(type_error);
    if (type_error || !is_dir) continue;
    out.emplace_back(lossy_utf8(it->path().filename().string()), it->path());
  }
  return out;
}

bool skipped(std::string_view name, std::initializer_list<std::string_view> words) {
  if (name.starts_with(".")) return true;
  for (auto word : words) {
    if (iequals_ascii(name, word)) return true;
  }
  return false;
}

// Only a to z change, so the bytes of multi-byte UTF-8 characters stay intact.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

std::vector<WtfCharacter> scan_wtf_characters(const WowClient& client, const std::vector<WclLinkedCharacter>& linked) {
  std::map<Key, std::pair<std::string, std::uint32_t>> companion;
  for (const auto& character : read_companion_data(client).characters) {
    companion[key_of(character.realm, character.name)] = {character.class_file, character.level};
  }
  std::vector<WtfCharacter> rows;
  std::set<Key> seen;
  for (const auto& [account, account_path] : folders_in(fs::path(client.path) / "WTF" / "Account")) {
    if (skipped(account, {"SavedVariables"})) continue;
    for (const auto& [realm, realm_path] : folders_in(account_path)) {
      if (skipped(realm, {"SavedVariables", "macros-cache.txt"})) continue;
      for (const auto& [name, path] : folders_in(realm_path)) {
        if (skipped(name, {"SavedVariables", "Unknown"})) continue;
        const Key key = key_of(realm, name);
        // The first folder wins: the same realm and name under a second account adds no row.
        if (!seen.insert(key).second) continue;
        WtfCharacter row{name, realm, 0, "UNKNOWN", account, std::nullopt};
        if (auto found = companion.find(key); found != companion.end()) {
          row.class_file = found->second.first;
          row.level = found->second.second;
        }
        const WclLinkedCharacter* link = nullptr;
        for (const auto& candidate : linked) {
          // The name has to match, and then one of flavour, server name or slug is enough. The
          // first candidate in list order that fits is taken.
          if (!iequals_ascii(candidate.name, name)) continue;
          if (candidate.flavor == client.flavor || iequals_ascii(candidate.server_name, realm) ||
              candidate.server_slug == wcl_slug(realm)) {
            link = &candidate;
            break;
          }
        }
        if (link) {
          // The companion's class takes precedence; the link's class fills in only for UNKNOWN.
          if (row.class_file == "UNKNOWN") row.class_file = ascii_upper(link->class_name);
          row.wcl_character_id = link->id;
        }
        rows.push_back(std::move(row));
      }
    }
  }
  for (const auto& link : linked) {
    if (link.flavor != client.flavor) continue;
    if (!seen.insert(key_of(link.server_name, link.name)).second) continue;
    rows.push_back(WtfCharacter{link.name, link.server_name, 0, ascii_upper(link.class_name), "WCL", link.id});
  }
  stable_sort_by_key(rows, [](const WtfCharacter& row) {
    // Linked characters come first, then higher levels, then names. The complement reverses the
    // unsigned order: level 60 becomes 4294967235 and level 0 becomes 4294967295, so 60 sorts
    // ahead.
    return std::tuple(row.wcl_character_id ? 0 : 1, ~row.level, unicode_lower(row.name));
  });
  return rows;
}

void upsert_linked_character(std::vector<WclLinkedCharacter>& list, const WclLinkedCharacter& character) {
  for (auto& stored : list) {
    if (stored.id == character.id) {
      stored = character;
      return;
    }
  }
  list.push_back(character);
}

}  // namespace corvanthe
