#pragma once
// One combat-log line taken apart: where the stamp ends and the event text begins, the
// fields of the event text, the stamp as milliseconds, and the unit identifiers, names,
// flags and numbers inside fields. Pure functions over text the caller owns.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthe::combat_log {

using Fields = std::vector<std::string_view>;
using FieldSpan = std::span<const std::string_view>;

// Unicode white space removed at both ends (ASCII blanks and the other Unicode spaces).
std::string_view trim(std::string_view text);

// (stamp text, event text) of a trimmed line; none when the line has fewer than two blanks.
std::optional<std::pair<std::string_view, std::string_view>> split_log_line(std::string_view line);

// The fields of an event text (never empty); slices of `event_text`.
Fields split_log_fields(std::string_view event_text);
// The same into `out` (cleared first), so that a reader reuses one list for every line.
void split_log_fields(std::string_view event_text, Fields& out);
// The same appended to `out` (kept as it is); at most `most` fields, the first ones of the
// whole split, for a reader that needs no more of the line.
void split_log_fields_append(std::string_view event_text, Fields& out,
                             std::size_t most = std::numeric_limits<std::size_t>::max());

// The stamp as milliseconds of the wall-clock time read as UTC, before the year rollover.
std::optional<std::int64_t> parse_log_timestamp_raw(std::string_view stamp, std::int64_t default_year);
// The rollover: a stamp more than 180 days before the previous one moves on by 365 days.
// None when the moved stamp would not fit.
std::optional<std::int64_t> apply_year_rollover(std::int64_t ms, bool has_previous, std::int64_t previous_ms);
std::optional<std::int64_t> parse_log_timestamp_ms(std::string_view stamp, std::int64_t default_year,
                                                   bool has_previous, std::int64_t previous_ms);

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

bool looks_like_unit_id(std::string_view text);
bool is_player_guid(std::string_view text);
bool is_npc_guid(std::string_view text);
std::uint32_t npc_id_from_guid(std::string_view text);

// The name part of a unit name (slice of `text`): trimmed, quotes at both ends removed,
// the text before the first '-'.
std::string_view unit_name_part(std::string_view text);
std::pair<std::string, std::string> split_name_realm(std::string_view text);

// The field at `index`, none past the end.
inline std::optional<std::string_view> field_at(FieldSpan fields, std::size_t index) {
  if (index < fields.size()) return fields[index];
  return std::nullopt;
}

std::optional<bool> parse_flag_text(std::optional<std::string_view> field);
std::uint32_t parse_spell_id(std::optional<std::string_view> field);
std::uint64_t parse_amount(std::optional<std::string_view> field);
std::size_t locate_suffix_index(FieldSpan fields, std::size_t index);

// A signed 64-bit decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> read_i64(std::string_view text);

}  // namespace corvanthe::combat_log
