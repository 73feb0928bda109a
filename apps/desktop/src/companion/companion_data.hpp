#pragma once
// The characters and long profession cooldowns the companion's cooldowns module records in
// every account's `CorvantheCompanion.lua`, read back for the trade-skill screen (and the
// Warcraft Logs scan, which takes class and level from the characters). Read-only; never
// fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/client.hpp"
#include "records/record.hpp"

namespace corvanthe {

inline constexpr std::uint64_t kMaxCooldownSeconds = 1209600;  // 14 days
inline constexpr std::uint64_t kUint32WrapSeconds = 4294967;   // 2^32 ms in whole seconds
inline constexpr std::uint64_t kCooldownLookBackSeconds = 7776000;  // 90 days

struct ProfessionCooldown {
  std::string id;
  std::string name;
  std::string profession;
  std::uint64_t ready_at = 0;
  std::uint64_t duration = 0;
  std::uint64_t recorded_at = 0;

  static constexpr std::string_view record_name = "ProfessionCooldown";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ProfessionCooldown;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"),
                           required<&S::profession>("profession"), required<&S::ready_at>("readyAt"),
                           required<&S::duration>("duration"), required<&S::recorded_at>("recordedAt"));
  }
};

struct CompanionCharacter {
  std::string key;
  std::string name;
  std::string realm;
  std::string class_file;
  std::uint32_t level = 0;
  std::string account;
  std::uint64_t last_seen = 0;
  std::vector<ProfessionCooldown> cooldowns;

  static constexpr std::string_view record_name = "CompanionCharacter";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CompanionCharacter;
    return std::make_tuple(required<&S::key>("key"), required<&S::name>("name"), required<&S::realm>("realm"),
                           required<&S::class_file>("classFile"), required<&S::level>("level"),
                           required<&S::account>("account"), required<&S::last_seen>("lastSeen"),
                           required<&S::cooldowns>("cooldowns"));
  }
};

struct CompanionData {
  bool companion_installed = false;
  bool has_data = false;
  std::vector<CompanionCharacter> characters;

  static constexpr std::string_view record_name = "CompanionData";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CompanionData;
    return std::make_tuple(required<&S::companion_installed>("companionInstalled"),
                           required<&S::has_data>("hasData"), required<&S::characters>("characters"));
  }
};

// A Lua number as whole seconds or counts: the fraction dropped, negatives and NaN as 0,
// numbers past the range as the largest value.
std::uint64_t lua_number_to_u64(double number);

// The shared repair of a saved ready time against its reference time: nothing (drop the
// cooldown) for 0 or an unwrapped 0; a time more than 14 days past the reference is moved
// back by one 32-bit millisecond wrap when that lands within 90 days before to 14 days
// after the reference, else it becomes the reference.
std::optional<std::uint64_t> repair_ready_at(std::uint64_t ready_at, std::uint64_t reference);

// The characters of one saved-variables file, their cooldowns repaired; `now` stands in
// for characters without a last-seen time.
std::vector<CompanionCharacter> parse_companion_characters(std::string_view text, std::string_view account,
                                                           std::uint64_t now);
std::vector<CompanionCharacter> parse_companion_characters(std::string_view text, std::string_view account);

// A companion saved-variables file of the client and the `WTF/Account` folder it was found
// under: every file named "CorvantheCompanion.lua" (any ASCII case) up to four levels below
// each folder, each real file once, in the order the walk meets them.
struct CompanionSavedVariablesFile {
  std::filesystem::path account_dir;
  std::filesystem::path path;
};
std::vector<CompanionSavedVariablesFile> companion_saved_variables_files(const WowClient& client);

// Every account's characters of the client, cooldowns merged by name and sorted.
CompanionData read_companion_data(const WowClient& client);

}  // namespace corvanthe
