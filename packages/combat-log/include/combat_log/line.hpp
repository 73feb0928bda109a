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

// Where the first field of an event text ends when it is plain (a comma follows it, and it
// neither starts with a quote nor opens a bracket), npos otherwise: the fields after that
// comma are then split_log_fields() of the rest. An event's name is such a field.
std::size_t plain_first_field(std::string_view event_text);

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

// The layout of a logging session's damage and heal lines, as far as its header line
// ("COMBAT_LOG_VERSION,V,ADVANCED_LOG_ENABLED,A,...") settles it: the length of the unit block
// that advanced logging writes after the prefix parameters, and whether a base amount follows
// the amount in the suffix. What it leaves open is read from each line's shape.
struct LogLayout {
  static constexpr std::uint8_t kByShape = 0xFF;
  std::uint8_t block = kByShape;  // fields of the unit block, 0 for none
  std::uint8_t base = kByShape;   // 1: a base amount follows the amount; 0: none
  bool operator==(const LogLayout&) const = default;
};

// The layout a header line starts (its fields): version 4 has no base amount, and with
// ADVANCED_LOG_ENABLED 1 a 13-field block; version 9 with it a 16-field block and a base
// amount. Advanced logging off settles no length (logs that say so may still carry the
// block), and a version this reader does not know settles nothing.
LogLayout header_layout(FieldSpan fields);

enum class SuffixKind : std::uint8_t { Damage, Heal };

// Where the suffix of a damage or heal line stands and what its fields mean.
//   damage: amount[, base amount], overkill, school, resisted, blocked, absorbed, critical,
//           glancing, crushing[, ...]
//   heal:   amount[, base amount], overheal, absorbed, critical
struct SuffixPlace {
  std::size_t index = 0;   // the amount
  std::uint8_t block = 0;  // fields of the unit block right before it
  bool base = false;       // a base amount follows the amount
  bool fits = false;       // false: the line fits no layout and counts nothing
  SuffixKind kind = SuffixKind::Damage;
  std::size_t block_start() const { return index - block; }
  std::size_t amount() const { return index; }
  // Overkill of a damage, overheal of a heal.
  std::size_t over() const { return index + 1 + base; }
  std::size_t absorbed() const { return index + (kind == SuffixKind::Heal ? 2 : 5) + base; }
  std::size_t critical() const { return index + (kind == SuffixKind::Heal ? 3 : 6) + base; }
  std::size_t glancing() const { return index + 7 + base; }  // damage only
  std::size_t crushing() const { return index + 8 + base; }  // damage only
};

// The suffix of a damage or heal line whose prefix parameters end before `start` (the unit
// block, when there is one, starts there), under the session's layout. The unit block is
// known by its start (a unit identifier, then its owner's) and its tail: x, y, map id,
// facing and level (x, y and level in the 13-field block), whose decimals are written with
// a point; the base amount by where the suffix's flags stand. Where the session leaves the
// length open, the lengths are tried in one fixed order (19 before 13, the only two that can
// both fit a line) and the first whose tail and suffix both read is taken, so that a line
// reads the same on every thread.
SuffixPlace locate_suffix(FieldSpan fields, std::size_t start, SuffixKind kind, LogLayout layout = {});

// The suffix index of a damage line read by its shape alone; `index` when there is no unit
// block or the line fits no layout.
std::size_t locate_suffix_index(FieldSpan fields, std::size_t index);

struct DamageSuffix {
  std::uint64_t amount = 0;
  std::uint64_t overkill = 0;
  bool critical = false;
  bool glancing = false;
  bool crushing = false;
};
struct HealSuffix {
  std::uint64_t amount = 0;
  std::uint64_t overheal = 0;
  std::uint64_t absorbed = 0;
  bool critical = false;
};
// The suffix's values (all 0 or false when the place does not fit).
DamageSuffix read_damage_suffix(FieldSpan fields, const SuffixPlace& place);
HealSuffix read_heal_suffix(FieldSpan fields, const SuffixPlace& place);

// A signed 64-bit decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> read_i64(std::string_view text);

}  // namespace corvanthe::combat_log
