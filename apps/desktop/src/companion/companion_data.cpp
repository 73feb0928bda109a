/*
 * Turns the companion's saved Lua tables into a sorted list of characters and their profession
 * cooldowns. read_companion_data finds the saved files, parses each into characters, merges
 * duplicate cooldowns within a character and then orders the characters. Parsing repairs every
 * ready time against a reference time, so the merge and the sorts compare only repaired values.
 * Input that is missing, malformed or unreadable is skipped or replaced by a default, and the
 * caller gets no error.
 */
#include "companion/companion_data.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_set>

#include "common/unicode.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "lua/saved_variables.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanionFileName = "CorvantheCompanion.lua";

// The comparison comes before the addition so the sum cannot wrap; a wrapped sum would give
// repair_ready_at a tiny upper limit and make good times look too late.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t number_or_zero(const LuaTable& table, std::string_view key) {
  const double* number = lua_number_field(table, key);
  return number ? lua_number_to_u64(*number) : 0;
}

std::string string_or(const LuaTable& table, std::string_view key, std::string_view fallback) {
  const LuaString* text = lua_string_field(table, key);
  return text ? std::string(*text) : std::string(fallback);
}

// Cooldowns whose names differ only in ASCII case or outer whitespace become one entry, the one
// with the later ready time; on a tie the first stays. The map holds positions in the merged list,
// which stay right as that list grows. "Transmute" ready at 100 and "transmute" ready at 200 leave
// one entry ready at 200.
void merge_and_sort(CompanionCharacter& character) {
  std::vector<ProfessionCooldown> merged;
  std::map<std::string, std::size_t> by_key;
  for (auto& cooldown : character.cooldowns) {
    std::string key = ascii_lower(trim(cooldown.name));
    auto [found, inserted] = by_key.emplace(key, merged.size());
    if (inserted) {
      merged.push_back(std::move(cooldown));
    } else if (cooldown.ready_at > merged[found->second].ready_at) {
      merged[found->second] = std::move(cooldown);
    }
  }
  stable_sort_by_key(merged, [](const ProfessionCooldown& c) {
    return std::make_pair(c.ready_at, unicode_lower(c.name));
  });
  character.cooldowns = std::move(merged);
}

}  // namespace

std::uint64_t lua_number_to_u64(double number) {
  if (std::isnan(number) || number <= 0) return 0;
  // The literal rounds to 2^64 as a double, so every value that reaches the cast below fits;
  // casting a larger one would be undefined behaviour.
  if (number >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}

// With reference 10,000,000 the latest accepted time is 11,209,600. A saved 14,394,967 is past it,
// and taking off one wrap gives 10,100,000, which lies between 2,224,000 and 11,209,600 and is
// returned. A saved 20,000,000 unwraps to 15,705,033, still too late, so the reference is
// returned. A reference of 0 turns the limit check off, and a nonzero time passes unchanged.
std::optional<std::uint64_t> repair_ready_at(std::uint64_t ready_at, std::uint64_t reference) {
  if (ready_at == 0) return std::nullopt;
  if (reference > 0 && ready_at > saturating_add(reference, kMaxCooldownSeconds)) {
    // Unsigned subtraction would wrap for a reference under 90 days, so the lower limit stops at
    // 0.
    std::uint64_t low = reference >= kCooldownLookBackSeconds ? reference - kCooldownLookBackSeconds : 0;
    std::uint64_t high = saturating_add(reference, kMaxCooldownSeconds);
    if (ready_at >= kUint32WrapSeconds) {
      std::uint64_t candidate = ready_at - kUint32WrapSeconds;
      if (candidate >= low && candidate <= high) {
        if (candidate == 0) return std::nullopt;
        return candidate;
      }
    }
    return reference;
  }
  return ready_at;
}

std::vector<CompanionCharacter> parse_companion_characters(std::string_view text, std::string_view account) {
  return parse_companion_characters(text, account, unix_now());
}

std::vector<CompanionCharacter> parse_companion_characters(std::string_view text, std::string_view account,
                                                           std::uint64_t now) {
  std::vector<CompanionCharacter> result;
  auto db = parse_saved_variable_table(text, "CorvantheCompanionDB");
  if (!db) return result;
  const LuaTable* characters = lua_table_field(*db, "characters");
  if (!characters) return result;

  for (const auto& [key, value] : *characters) {
    const LuaTable* record = value.table();
    if (!record) continue;
    std::string name = string_or(*record, "name", std::string_view(key));
    // Records without a usable name are dropped; the key test is case-sensitive, unlike the name
    // test.
    if (is_blank(name) || iequals_ascii(name, "unknown") || key.ends_with(" - Unknown")) continue;

    CompanionCharacter character;
    character.key = std::string(key);
    character.name = std::move(name);
    character.realm = string_or(*record, "realm", "");
    character.class_file = string_or(*record, "class", "UNKNOWN");
    character.level = static_cast<std::uint32_t>(number_or_zero(*record, "level"));
    character.account = std::string(account);
    character.last_seen = number_or_zero(*record, "lastSeen");
    const std::uint64_t character_reference = character.last_seen > 0 ? character.last_seen : now;

    if (const LuaTable* cooldowns = lua_table_field(*record, "cooldowns")) {
      for (const auto& [id, entry] : *cooldowns) {
        const LuaTable* fields = entry.table();
        if (!fields || fields->empty()) continue;
        ProfessionCooldown cooldown;
        cooldown.id = std::string(id);
        cooldown.name = string_or(*fields, "name", cooldown.id);
        cooldown.profession = string_or(*fields, "profession", "Trade Skill");
        cooldown.duration = std::min(number_or_zero(*fields, "duration"), kMaxCooldownSeconds);
        cooldown.recorded_at = number_or_zero(*fields, "recordedAt");
        // The cooldown's own recording time comes first; the character's last-seen time, or the
        // current time without one, serves only when that is missing.
        const std::uint64_t reference = cooldown.recorded_at > 0 ? cooldown.recorded_at : character_reference;
        auto ready = repair_ready_at(number_or_zero(*fields, "readyAt"), reference);
        if (!ready) continue;
        cooldown.ready_at = *ready;
        character.cooldowns.push_back(std::move(cooldown));
      }
    }
    result.push_back(std::move(character));
  }
  return result;
}

std::vector<CompanionSavedVariablesFile> companion_saved_variables_files(const WowClient& client) {
  std::vector<CompanionSavedVariablesFile> list;
  std::unordered_set<std::string> taken;
  std::error_code ec;
  for (const fs::path& dir : wtf_account_dirs(client)) {
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) {
        ec.clear();
        break;
      }
      // Entries directly in the account folder are one level below it; nothing past the
      // fourth level is looked at.
      if (it.depth() >= 3) it.disable_recursion_pending();
      const fs::path& found = it->path();
      if (!iequals_ascii(found.filename().string(), kCompanionFileName)) continue;
      std::error_code status_ec;
      if (!fs::is_regular_file(found, status_ec)) continue;
      // The resolved path is the file's identity, so one reached by two routes is listed once; the
      // path as found stands in when resolving fails.
      fs::path canonical = fs::canonical(found, status_ec);
      if (status_ec) canonical = found;
      if (!taken.insert(canonical.string()).second) continue;
      list.push_back({dir, found});
    }
  }
  return list;
}

CompanionData read_companion_data(const WowClient& client) {
  CompanionData data;
  std::error_code ec;
  data.companion_installed =
      fs::is_regular_file(fs::path(client.addons_path) / "CorvantheCompanion" / "CorvantheCompanion.toc", ec);

  for (const auto& [dir, found] : companion_saved_variables_files(client)) {
    std::string account = "Account";
    fs::path relative = found.lexically_relative(dir);
    // For ACCT1/SavedVariables/CorvantheCompanion.lua below the folder, the first component,
    // ACCT1, names the account.
    if (!relative.empty() && relative.begin() != relative.end()) account = lossy_utf8(relative.begin()->string());

    auto text = files::read_file(found);
    if (!text || !is_valid_utf8(*text)) continue;
    auto characters = parse_companion_characters(*text, account);
    for (auto& character : characters) data.characters.push_back(std::move(character));
  }

  // Merging works inside one character, so the same character found in two files stays as two
  // records.
  for (auto& character : data.characters) merge_and_sort(character);
  // False sorts before true, so characters with cooldowns lead, each group ordered by lowercased
  // name.
  stable_sort_by_key(data.characters, [](const CompanionCharacter& c) {
    return std::make_pair(c.cooldowns.empty(), unicode_lower(c.name));
  });
  for (const auto& character : data.characters) data.has_data = data.has_data || !character.cooldowns.empty();
  return data;
}

}  // namespace corvanthe
