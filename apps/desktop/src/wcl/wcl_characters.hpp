#pragma once
// The characters of one game client, from its WTF/Account folders, with class and level from
// the companion add-on and the Warcraft Logs characters linked to them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/client.hpp"
#include "records/record.hpp"
#include "records/wcl.hpp"

namespace corvanthe {

struct WtfCharacter {
  std::string name;
  std::string realm;
  std::uint32_t level = 0;
  std::string class_file = "UNKNOWN";
  std::string account;
  std::optional<std::uint64_t> wcl_character_id;

  static constexpr std::string_view record_name = "WtfCharacter";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WtfCharacter;
    return std::make_tuple(required<&S::name>("name"), required<&S::realm>("realm"), required<&S::level>("level"),
                           required<&S::class_file>("classFile"), required<&S::account>("account"),
                           optional<&S::wcl_character_id>("wclCharacterId"));
  }
};

std::vector<WtfCharacter> scan_wtf_characters(const WowClient& client, const std::vector<WclLinkedCharacter>& linked);

// Replaces the first record with the same id in place, else appends.
void upsert_linked_character(std::vector<WclLinkedCharacter>& list, const WclLinkedCharacter& character);

}  // namespace corvanthe
