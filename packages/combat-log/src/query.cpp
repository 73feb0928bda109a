#include "combat_log/query.hpp"

#include <algorithm>

#include "common/format.hpp"

namespace corvanthe::combat_log {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether `haystack`, ASCII-lower-cased, contains `needle` (already lower-case).
bool contains_lowered(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char first = needle[0];
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (lower(haystack[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && lower(haystack[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

enum class Category { All, Heal, Cast, Aura, Death, Damage, Interrupt };

Category category_of(std::string_view type) {
  if (type == "heal") return Category::Heal;
  if (type == "cast") return Category::Cast;
  if (type == "aura") return Category::Aura;
  if (type == "death") return Category::Death;
  if (type == "damage") return Category::Damage;
  if (type == "interrupt") return Category::Interrupt;
  return Category::All;
}

bool in_category(Category category, std::string_view e) {
  switch (category) {
    case Category::All:
      return true;
    case Category::Heal:
      return e.ends_with("_HEAL");
    case Category::Cast:
      return e.starts_with("SPELL_CAST_");
    case Category::Aura:
      return e.starts_with("SPELL_AURA_");
    case Category::Death:
      return e == "UNIT_DIED" || e == "PARTY_KILL" || e.starts_with("ENCOUNTER_");
    case Category::Damage:
      return e.ends_with("_DAMAGE") || e.ends_with("_MISSED");
    case Category::Interrupt:
      return e == "SPELL_INTERRUPT" || e == "SPELL_DISPEL" || e == "SPELL_STOLEN";
  }
  return true;
}

struct Names {
  std::string_view source;
  std::string_view dest;
  std::size_t parameters = 1;
};

Names names_of(FieldSpan f) {
  const std::string_view event = f[0];
  if (event.starts_with("ENCOUNTER_") || event == "ZONE_CHANGE") {
    return Names{f.size() >= 3 ? f[2] : std::string_view(), {}, 1};
  }
  if (f.size() < 7) return Names{};
  if (looks_like_unit_id(f[5]) && f.size() >= 9) return Names{unit_name_part(f[2]), unit_name_part(f[6]), 9};
  return Names{unit_name_part(f[2]), unit_name_part(f[5]), 7};
}

struct Filters {
  Category category = Category::All;
  std::string actor;
  std::string text;
};

// The filters that depend on the line alone: free text, event, category and actor. A
// session's header line is never listed, but its layout is kept whatever the filters.
void prepare_query_line(const Filters& filters, Block& block, PreparedLine& line) {
  line.state = PreparedLine::State::Ready;
  auto parts = split_log_line(line.text);
  thread_local Fields scratch;
  if (parts && parts->second.starts_with("COMBAT_LOG_VERSION")) {
    split_log_fields(parts->second, scratch);
    if (scratch[0] == "COMBAT_LOG_VERSION") {
      line.header = true;
      line.layout = header_layout(scratch);
      return;
    }
  }
  if (!filters.text.empty() && !contains_lowered(line.text, filters.text)) return;
  if (!parts) {
    line.state = PreparedLine::State::NoEvent;
    return;
  }
  split_log_fields(parts->second, scratch);
  const std::string_view event = scratch[0];
  if (event == "COMBATANT_INFO") return;
  if (!in_category(filters.category, event)) return;
  const Names names = names_of(scratch);
  if (!filters.actor.empty() && !contains_lowered(names.source, filters.actor) &&
      !contains_lowered(names.dest, filters.actor))
    return;
  line.flag = true;
  line.event_text = parts->second;
  line.field_begin = static_cast<std::uint32_t>(block.fields.size());
  block.fields.insert(block.fields.end(), scratch.begin(), scratch.end());
  line.field_count = static_cast<std::uint32_t>(scratch.size());
}

std::string_view time_token(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < line.size() && !is_space(line[i])) ++i;
  while (i < line.size() && is_space(line[i])) ++i;
  std::size_t j = i;
  while (j < line.size() && !is_space(line[j])) ++j;
  if (i >= line.size()) return line;
  return line.substr(i, j - i);
}

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0, n = 0;
  while (i < text.size() && n < count) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return text.substr(0, std::min(i, text.size()));
}

std::string field_or(FieldSpan f, std::size_t i, std::string_view fallback) {
  return std::string(i < f.size() ? f[i] : fallback);
}

bool field_is_one(FieldSpan f, std::size_t i) { return i < f.size() && f[i] == "1"; }

// ASCII letters only, as the game names an environment ("Falling", "FALLING", "Lava").
bool is_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The longest unit block advanced logging writes.
constexpr std::size_t kLongestBlock = 19;

struct EnvironmentPlace {
  std::size_t type = 0;  // the environment's type
  SuffixPlace suffix;
};

// An ENVIRONMENTAL_DAMAGE line's parameters from `p` on: the unit block (when advanced logging
// wrote one), the environment's type, then a damage suffix. The type is the first word after
// the block (whose fields are identifiers and numbers); the line is then read as a damage
// line whose one prefix parameter is the type, put in front of the block, which leaves every
// field after the type where it was.
EnvironmentPlace locate_environment(FieldSpan f, std::size_t p, LogLayout layout) {
  EnvironmentPlace place;
  place.suffix.index = p;
  std::size_t k = p;
  while (k < f.size() && k <= p + kLongestBlock && !is_word(f[k])) ++k;
  if (k >= f.size() || !is_word(f[k])) return place;
  place.type = k;
  thread_local Fields moved;
  moved.assign(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(p));
  moved.push_back(f[k]);
  moved.insert(moved.end(), f.begin() + static_cast<std::ptrdiff_t>(p), f.begin() + static_cast<std::ptrdiff_t>(k));
  moved.insert(moved.end(), f.begin() + static_cast<std::ptrdiff_t>(k) + 1, f.end());
  place.suffix = locate_suffix(moved, p + 1, SuffixKind::Damage, layout);
  return place;
}

}  // namespace

EventDescription describe_log_event(std::string_view e, FieldSpan f, std::size_t p, LogLayout layout) {
  EventDescription d;
  // A damage or heal line that fits no layout has no amount and an empty detail.
  if (e == "SWING_DAMAGE") {
    d.spell_id = 1;
    d.spell_name = "Melee";
    const SuffixPlace place = locate_suffix(f, p, SuffixKind::Damage, layout);
    if (place.fits) {
      const std::uint64_t a = parse_amount(field_at(f, place.amount()));
      d.amount = a;
      d.detail = format("{}{}", a, field_is_one(f, place.critical()) ? " (Crit)" : "");
    }
  } else if (e == "ENVIRONMENTAL_DAMAGE") {
    // No spell: the environment's type names it.
    const EnvironmentPlace place = locate_environment(f, p, layout);
    if (place.type > 0) d.spell_name = std::string(f[place.type]);
    if (place.suffix.fits) {
      const std::uint64_t a = parse_amount(field_at(f, place.suffix.amount()));
      const std::uint64_t o = parse_amount(field_at(f, place.suffix.over()));
      d.amount = a;
      d.detail = format("{}{}", a, field_is_one(f, place.suffix.critical()) ? " (Crit)" : "");
      if (o > 0) d.detail += format(" [{} overkill]", o);
    }
  } else if (e.ends_with("_DAMAGE")) {
    d.spell_id = parse_spell_id(field_at(f, p));
    d.spell_name = field_or(f, p + 1, "Attack");
    const SuffixPlace place = locate_suffix(f, p + 3, SuffixKind::Damage, layout);
    if (place.fits) {
      const std::uint64_t a = parse_amount(field_at(f, place.amount()));
      const std::uint64_t o = parse_amount(field_at(f, place.over()));
      d.amount = a;
      d.detail = format("{}{}", a, field_is_one(f, place.critical()) ? " (Crit)" : "");
      if (o > 0) d.detail += format(" [{} overkill]", o);
    }
  } else if (e.ends_with("_HEAL")) {
    d.spell_id = parse_spell_id(field_at(f, p));
    d.spell_name = field_or(f, p + 1, "Heal");
    const SuffixPlace place = locate_suffix(f, p + 3, SuffixKind::Heal, layout);
    if (place.fits) {
      const std::uint64_t t = parse_amount(field_at(f, place.amount()));
      const std::uint64_t o = parse_amount(field_at(f, place.over()));
      const std::uint64_t effective = t - std::min(o, t);
      d.amount = effective;
      d.detail = format("+{}", effective);
      if (o > 0) d.detail += format(" ({} overheal)", o);
      if (field_is_one(f, place.critical())) d.detail += " (Crit)";
    }
  } else if (e == "SWING_MISSED") {
    d.spell_id = 1;
    d.spell_name = "Melee";
    d.detail = field_or(f, p, "MISS");
  } else if (e.ends_with("_MISSED")) {
    d.spell_id = parse_spell_id(field_at(f, p));
    d.spell_name = field_or(f, p + 1, "Attack");
    d.detail = field_or(f, p + 3, "MISS");
  } else if (e.starts_with("SPELL_") || e.starts_with("RANGE_")) {
    d.spell_id = parse_spell_id(field_at(f, p));
    d.spell_name = field_or(f, p + 1, "");
    d.detail = field_or(f, p + 3, "");
  } else if (e.starts_with("ENCOUNTER_")) {
    d.spell_id = parse_spell_id(field_at(f, 1));
    d.spell_name = field_or(f, 2, "");
    d.detail = std::string(e);
  }
  return d;
}

RawEventPage query_log_events(ByteSource& lines, const EventQuery& query) {
  const std::uint64_t limit = std::clamp<std::uint64_t>(query.limit, 1, 400);
  const std::uint64_t start = query.start_line.value_or(0) == 0 ? 1 : *query.start_line;
  const std::optional<std::uint64_t> end =
      query.end_line && *query.end_line >= start ? query.end_line : std::optional<std::uint64_t>();
  Filters filters;
  filters.category = category_of(lowered(trim(query.event_type)));
  filters.actor = lowered(trim(query.actor));
  filters.text = lowered(trim(query.text));
  const std::uint64_t bound = query.offset > UINT64_MAX - limit - 5000 ? UINT64_MAX : query.offset + limit + 5000;

  RawEventPage page;
  page.offset = query.offset;
  page.limit = limit;
  std::uint64_t n = 0, m = 0;
  LogLayout session;  // the layout of the logging session read so far
  run_blocks(
      lines, query.workers,
      [&](Block& block) {
        block.lines.reserve(block.bytes.size() / 80);
        cut_lines(block, [&](Block& b, PreparedLine& line) { prepare_query_line(filters, b, line); });
      },
      [&](Block& block) {
        for (const PreparedLine& line : block.lines) {
          if (line.state == PreparedLine::State::NotText) continue;
          if (line.header) session = line.layout;
          ++n;
          if (n < start) continue;
          if (end && n > *end) return false;
          if (!line.flag) continue;
          ++m;
          if (m > query.offset && page.events.size() < limit) {
            FieldSpan f = block.line_fields(line);
            const Names names = names_of(f);
            EventDescription d = describe_log_event(f[0], f, names.parameters, session);
            RawLogEvent event;
            event.line_no = n;
            event.timestamp = std::string(time_token(line.text));
            event.subevent = std::string(f[0]);
            event.source_name = names.source == "nil" ? std::string() : std::string(names.source);
            event.dest_name = names.dest == "nil" ? std::string() : std::string(names.dest);
            event.spell_id = d.spell_id;
            event.spell_name = std::move(d.spell_name);
            event.amount = d.amount;
            event.detail = std::move(d.detail);
            event.raw_line = std::string(first_chars(line.text, 360));
            page.events.push_back(std::move(event));
          } else if (m >= bound && page.events.size() >= limit) {
            return false;
          }
        }
        return true;
      });
  page.total_matched = m;
  return page;
}

}  // namespace corvanthe::combat_log
