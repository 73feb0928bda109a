#pragma once
// The armory snapshot of one entry of the companion's `characters` table, and the small
// readers of saved-variables values it shares with the Codex harvest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/saved_variables.hpp"
#include "lua/armory_records.hpp"

namespace corvanthe {

// A Lua number as a signed integer: truncated toward zero, NaN as 0, saturated at the ends.
std::int64_t lua_number_to_i64(double number);

// The text of a string value trimmed of white space, when that leaves something.
std::optional<std::string> lua_trimmed_string(const LuaValue* value);
std::optional<std::string> lua_trimmed_string(const std::optional<LuaValue>& value);

// A table key naming a list position: an optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> lua_index_text(std::string_view key);

// The non-empty trimmed strings of a Lua list, by their numeric key ascending; other keys
// are passed over. Not a table: the empty list.
std::vector<std::string> lua_string_list(const LuaValue* value);
std::vector<std::string> lua_string_list(const std::optional<LuaValue>& value);

// The number under `key` of a table value; 0 when the value is no table, the key is absent
// or its value is not a number.
double lua_number_field(const LuaValue& table, std::string_view key);

// The snapshot of the character under `character_key` ("Realm - Name"), or nothing when no
// usable name or realm results. Pure; never fails.
std::optional<OutgoingArmoryCharacter> read_armory_snapshot(std::string_view character_key, const LuaValue& character,
                                                            const std::optional<std::string>& fallback_realm);

}  // namespace corvanthe
