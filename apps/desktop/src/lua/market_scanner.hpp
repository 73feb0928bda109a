#pragma once
// A forward-only scanner over the raw bytes of large saved-variables files (the auction
// add-ons' price files, tens of megabytes). It never builds a value tree: the market readers
// take small steps (blanks and comments, a key, a string, a number, a skipped value, a map of
// day numbers) over the same bounds-checked cursor as the saved-variables reader. Every step
// is tolerant: a malformed piece gives nothing and the caller skips on; no step reads past
// the end of the bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lua/saved_variables.hpp"

namespace corvanthe {

// The bytes (`text`, not required to be UTF-8) and the position; `stop` records where and
// why a reader first gave up on a table (cut off by the end of the bytes, broken packed data).
using LuaScanCursor = LuaReaderState;

// Notes the first place where a reader stopped short; later ones are dropped.
void note_scan_stop(LuaScanCursor& cursor, std::size_t offset, std::string_view reason);

void market_lua_skip_space(LuaScanCursor& cursor);
bool market_lua_at_long_bracket(LuaScanCursor& cursor);
std::optional<std::string> market_lua_read_long_bracket(LuaScanCursor& cursor);
std::optional<std::string> market_lua_read_string(LuaScanCursor& cursor);
std::optional<std::string> market_lua_read_key_string(LuaScanCursor& cursor);
std::optional<std::uint64_t> market_lua_read_number(LuaScanCursor& cursor);
std::optional<std::string> lua_read_key(LuaScanCursor& cursor);
void market_lua_skip_value(LuaScanCursor& cursor);
std::vector<std::pair<std::uint32_t, std::uint64_t>> market_lua_read_day_map(LuaScanCursor& cursor);

// The text after `name =` where `name` starts the text or a line; none when there is none.
std::optional<std::string_view> find_lua_global_table(std::string_view text, std::string_view name);

// A day number or item id: optional '+', decimal digits, no overflow of 32 bits.
std::optional<std::uint32_t> parse_market_u32(std::string_view text);

// A finite value of 0 or more rounded half away from zero, saturating at the largest value.
std::uint64_t round_saturating_u64(double value);

}  // namespace corvanthe
