#pragma once
// Paging through the raw events of one log: the lines that pass a line range, an event
// category, an actor and a free text, one page of them described, and how many matched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "combat_log/line.hpp"
#include "combat_log/records.hpp"
#include "combat_log/source.hpp"

namespace corvanthe::combat_log {

struct EventQuery {
  std::optional<std::uint64_t> start_line;
  std::optional<std::uint64_t> end_line;
  std::string event_type;
  std::string actor;
  std::string text;
  std::uint64_t offset = 0;
  std::uint64_t limit = 150;
  // Threads that scan blocks of lines; 0 scans on the calling thread. Same page for any count.
  unsigned workers = 0;
};

RawEventPage query_log_events(ByteSource& lines, const EventQuery& query);

struct EventDescription {
  std::uint32_t spell_id = 0;
  std::string spell_name;
  std::optional<std::uint64_t> amount;
  std::string detail;
};

// One event's spell, amount and detail text; the amounts of damage and heal lines are read
// where `layout` (the logging session's) or, where it leaves that open, the line's shape puts
// them.
EventDescription describe_log_event(std::string_view event_name, FieldSpan fields, std::size_t parameter_index,
                                    LogLayout layout = {});

}  // namespace corvanthe::combat_log
