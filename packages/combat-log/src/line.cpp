#include "combat_log/line.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanthe::combat_log {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Length of a Unicode space that ends at `end` (0 when the text does not end in one).
std::size_t trailing_space(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char last = static_cast<unsigned char>(text.back());
  if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
  if (last < 0x80) return 0;
  // U+0085 and U+00A0 (C2 85, C2 A0), U+1680 (E1 9A 80), U+2000..U+200A, U+2028, U+2029,
  // U+202F, U+205F (E2 80/81 ..), U+3000 (E3 80 80).
  const std::size_t n = text.size();
  if (n >= 2 && static_cast<unsigned char>(text[n - 2]) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (n >= 3) {
    unsigned char a = static_cast<unsigned char>(text[n - 3]);
    unsigned char b = static_cast<unsigned char>(text[n - 2]);
    if (a == 0xE1 && b == 0x9A && last == 0x80) return 3;
    if (a == 0xE2 && b == 0x80 && ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF))
      return 3;
    if (a == 0xE2 && b == 0x81 && last == 0x9F) return 3;
    if (a == 0xE3 && b == 0x80 && last == 0x80) return 3;
  }
  return 0;
}

std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  if (first < 0x80) return 0;
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  if (first == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  unsigned char b = at(1), c = at(2);
  if (first == 0xE1 && b == 0x9A && c == 0x80) return 3;
  if (first == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF)) return 3;
  if (first == 0xE2 && b == 0x81 && c == 0x9F) return 3;
  if (first == 0xE3 && b == 0x80 && c == 0x80) return 3;
  return 0;
}

// Whether a field's first and last bytes are printable ASCII, so that trim() keeps it whole.
[[gnu::always_inline]] inline bool plain_ends(const char* field, std::size_t length) {
  return length != 0 && static_cast<unsigned char>(field[0] - 0x21) < 0x5F &&
         static_cast<unsigned char>(field[length - 1] - 0x21) < 0x5F;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days since 1970-01-01 in a wide type, so that no input overflows.
__int128 days_wide(__int128 year, __int128 month, __int128 day) {
  const __int128 y = month <= 2 ? year - 1 : year;
  const __int128 era = (y >= 0 ? y : y - 399) / 400;
  const __int128 yoe = y - era * 400;
  const __int128 mp = month <= 2 ? month + 9 : month - 3;
  const __int128 doy = (153 * mp + 2) / 5 + day - 1;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> read_i64(std::string_view text) {
  bool plus = !text.empty() && text[0] == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (plus && text[0] == '-') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  // Most fields start and end with a printable ASCII character.
  if (plain_ends(text.data(), text.size())) return text;
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

namespace {

// Where the first two blanks in a row stand, or npos.
std::size_t double_blank(std::string_view line) {
  const char* s = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // The stamp is short: sixteen places at a time, each with the byte after it.
  const __m128i blank = _mm_set1_epi8(' ');
  while (i + 17 <= n) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    const auto pairs = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, blank), _mm_cmpeq_epi8(next, blank))));
    if (pairs != 0) return i + static_cast<std::size_t>(std::countr_zero(pairs));
    i += 16;
  }
#endif
  for (; i + 1 < n; ++i) {
    if (s[i] == ' ' && s[i + 1] == ' ') return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_log_line(std::string_view line) {
  if (auto pair = double_blank(line); pair != std::string_view::npos) {
    return std::pair{line.substr(0, pair), line.substr(pair + 2)};
  }
  auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view event = line.substr(second + 1);
  while (std::size_t n = leading_space(event)) event.remove_prefix(n);
  return std::pair{line.substr(0, second), event};
}

std::size_t plain_first_field(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  if (n == 0 || s[0] == '"') return std::string_view::npos;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), open = _mm_set1_epi8('('), open_sq = _mm_set1_epi8('[');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    const auto opens = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, open_sq))));
    if ((commas | opens) != 0) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(commas | opens));
      return (commas >> at) & 1 ? i + at : std::string_view::npos;
    }
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == ',') return i;
    if (s[i] == '(' || s[i] == '[') return std::string_view::npos;
  }
  return std::string_view::npos;
}

void split_log_fields(std::string_view text, Fields& out) {
  out.clear();
  split_log_fields_append(text, out);
}

namespace {

// Bit i set when byte i of the (at most 64) bytes at `s` ends or nests an unquoted field.
std::uint64_t field_marks(const char* s, std::size_t length) {
#if defined(__SSE2__)
  alignas(16) char padded[64];
  if (length < 64) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, s, length);
    s = padded;
  }
  const __m128i comma = _mm_set1_epi8(','), open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'),
                open_sq = _mm_set1_epi8('['), close_sq = _mm_set1_epi8(']');
  std::uint64_t marks = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, open)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, open_sq)), _mm_cmpeq_epi8(v, close_sq)));
    marks |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return marks;
#else
  std::uint64_t marks = 0;
  for (std::size_t i = 0; i < length && i < 64; ++i) {
    const char c = s[i];
    if (c == ',' || c == '(' || c == ')' || c == '[' || c == ']') marks |= std::uint64_t{1} << i;
  }
  return marks;
#endif
}

[[gnu::always_inline]] inline std::string_view trimmed_field(const char* field, std::size_t length) {
  if (plain_ends(field, length)) [[likely]] return {field, length};
  return trim(std::string_view(field, length));
}

// The closing quote of a quoted field whose text starts at `i` (a lone quote: "" stands for
// one quote), or `n` when there is none.
[[gnu::always_inline]] inline std::size_t closing_quote(const char* s, std::size_t n, std::size_t i) {
  while (true) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they lie in the text; names are mostly shorter.
    const __m128i quote = _mm_set1_epi8('"');
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
      if (hits != 0) {
        i += static_cast<std::size_t>(std::countr_zero(hits));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && s[i] != '"') ++i;
    if (i >= n) return n;
    if (i + 1 < n && s[i + 1] == '"') {
      i += 2;
      continue;
    }
    return i;
  }
}

// Fields on their way to a list, a batch at a time, so that adding one is two stores.
class FieldBatch {
 public:
  explicit FieldBatch(Fields& out, std::size_t most) : out_(out), left_(most) {}
  ~FieldBatch() { flush(); }
  // Adds a field; true when it was the last one wanted.
  [[gnu::always_inline]] bool add(const char* field, std::size_t length) {
    ::new (slot(count_++)) std::string_view(field, length);
    if (count_ == kSize) [[unlikely]] flush();
    return --left_ == 0;
  }
  [[gnu::always_inline]] bool add(std::string_view field) { return add(field.data(), field.size()); }

 private:
  static constexpr std::size_t kSize = 32;
  std::string_view* slot(std::size_t i) { return reinterpret_cast<std::string_view*>(raw_) + i; }
  void flush() {
    out_.insert(out_.end(), slot(0), slot(count_));
    count_ = 0;
  }
  Fields& out_;
  std::size_t left_;
  std::size_t count_ = 0;
  // Room for the batch, left as it is until a field is added.
  alignas(std::string_view) unsigned char raw_[kSize * sizeof(std::string_view)];
};

}  // namespace

void split_log_fields_append(std::string_view text, Fields& out, std::size_t most) {
  if (most == 0) return;
  const std::size_t n = text.size();
  const char* s = text.data();
  FieldBatch fields(out, most);
  std::size_t p = 0;  // where the current field starts
  // Begins a field at p: takes quoted fields whole (a quoted field runs to the next lone quote,
  // "" standing for one quote, and what follows it up to the next comma is dropped) and the
  // empty field at the end. False when the text is done.
  auto begin_field = [&]() __attribute__((always_inline)) -> bool {
    while (true) {
      if (p >= n) {
        fields.add(s + n, 0);
        return false;
      }
      if (s[p] != '"') return true;
      const std::size_t i = closing_quote(s, n, p + 1);
      if (fields.add(s + p + 1, i - (p + 1)) || i >= n) return false;
      if (i + 1 < n && s[i + 1] == ',') [[likely]] {
        p = i + 2;
        continue;
      }
      const void* comma = std::memchr(s + i + 1, ',', n - (i + 1));
      if (!comma) return false;
      p = static_cast<std::size_t>(static_cast<const char*>(comma) - s) + 1;
    }
  };
  if (!begin_field()) return;
  // Unquoted fields end at the next comma outside brackets; the commas and brackets of 64
  // bytes are found at once and gone through bit by bit.
  int depth = 0;
  std::size_t base = p & ~std::size_t{63};
  while (base < n) {
    std::uint64_t marks = field_marks(s + base, std::min<std::size_t>(64, n - base));
    if (p > base) marks &= ~std::uint64_t{0} << (p - base);
    bool jumped = false;
    while (marks != 0) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(marks));
      marks &= marks - 1;
      const char c = s[at];
      if (c == ',') [[likely]] {
        if (depth != 0) continue;
        if (fields.add(trimmed_field(s + p, at - p))) return;
        p = at + 1;
        // Most fields are neither quoted nor the empty one at the end: the marks up to `at`
        // are gone already.
        if (p < n && s[p] != '"') [[likely]] continue;
        if (!begin_field()) return;
        if (p >= base + 64) {
          jumped = true;
          break;
        }
        marks &= ~std::uint64_t{0} << (p - base);
      } else if (c == '(' || c == '[') {
        ++depth;
      } else if (depth > 0) {
        --depth;
      }
    }
    base = jumped ? (p & ~std::size_t{63}) : base + 64;
  }
  fields.add(trimmed_field(s + p, n - p));
}

Fields split_log_fields(std::string_view event_text) {
  Fields fields;
  fields.reserve(32);
  split_log_fields(event_text, fields);
  return fields;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  return static_cast<std::int64_t>(days_wide(year, month, day));
}

namespace {

std::optional<std::int64_t> read_stamp_seconds(std::string_view s, std::size_t& i, std::int64_t default_year);

// Reads the digits and marks of a usual stamp, from `i` on.
struct StampCursor {
  std::string_view s;
  std::size_t& i;
  // `least` to `most` digits with no digit after them (their count in `count`); none otherwise.
  [[gnu::always_inline]] std::optional<std::int64_t> number(std::size_t least, std::size_t most,
                                                            std::size_t* count = nullptr) {
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (i < s.size() && digits < most && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++digits;
    }
    if (digits < least || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return std::nullopt;
    if (count) *count = digits;
    return value;
  }
  // Whether `c` stands at `i`, then stepped over.
  [[gnu::always_inline]] bool mark(char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  }
};

// The stamp read last on this thread up to its seconds, and what that much of it says.
struct LastSecond {
  char text[24];
  std::size_t length = 0;  // 0: none
  std::int64_t default_year = 0;
  std::int64_t ms = 0;
};

// Whether the first `n` (1 to 24) bytes at `a` and `b` are the same, compared inline.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (word(a + i) != word(b + i)) return false;
  }
  return word(a + n - 8) == word(b + n - 8);
}

// The usual stamps, read directly: "M/D[/YYYY] H:MM:SS[.f][±Z]" with one or two digits for
// month, day and hour, two, three or four for a year, one to six for a fraction, and a zone
// of a sign, one to four digits and maybe ":MM" after the fraction; none for any other form,
// which the general reading takes. The same milliseconds as the general reading.
std::optional<std::int64_t> read_usual_stamp(std::string_view s, std::int64_t default_year) {
  std::size_t i = 0;
  StampCursor at{s, i};
  // Neighbouring lines mostly share their second: when this stamp starts with the text of
  // the last one up to its seconds and a fraction or its end follows, only that is read.
  thread_local LastSecond last;
  std::int64_t base_ms = 0;
  const std::size_t cut = last.length;
  if (cut != 0 && s.size() >= cut && (s.size() == cut || s[cut] == '.') && default_year == last.default_year &&
      same_bytes(s.data(), last.text, cut)) {
    i = cut;
    base_ms = last.ms;
  } else {
    auto whole = read_stamp_seconds(s, i, default_year);
    if (!whole) return std::nullopt;
    base_ms = *whole;
    if (i >= 1 && i <= sizeof last.text) {
      std::memcpy(last.text, s.data(), i);
      last.length = i;
      last.default_year = default_year;
      last.ms = base_ms;
    }
  }
  std::int64_t millis = 0;
  if (at.mark('.')) {
    std::size_t digits = 0;
    auto fraction = at.number(1, 6, &digits);
    if (!fraction) return std::nullopt;
    static constexpr std::int64_t kScale[] = {0, 100, 10, 1, 10, 100, 1000};
    millis = digits <= 3 ? *fraction * kScale[digits] : *fraction / kScale[digits];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
      if (!at.number(1, 4)) return std::nullopt;
      if (at.mark(':') && !at.number(2, 2)) return std::nullopt;
    }
  }
  if (i != s.size()) return std::nullopt;
  return base_ms + millis;
}

// The date and clock of a usual stamp up to its seconds, as milliseconds; `i` then stands
// after the seconds.
std::optional<std::int64_t> read_stamp_seconds(std::string_view s, std::size_t& i, std::int64_t default_year) {
  StampCursor at{s, i};
  auto month = at.number(1, 2);
  if (!month || !at.mark('/')) return std::nullopt;
  auto day = at.number(1, 2);
  if (!day) return std::nullopt;
  std::int64_t year = default_year;
  if (at.mark('/')) {
    auto y = at.number(2, 4);
    if (!y) return std::nullopt;
    year = *y < 100 ? *y + 2000 : *y;
  }
  if (!at.mark(' ')) return std::nullopt;
  auto hours = at.number(1, 2);
  if (!hours || !at.mark(':')) return std::nullopt;
  auto minutes = at.number(2, 2);
  if (!minutes || !at.mark(':')) return std::nullopt;
  auto seconds = at.number(2, 2);
  if (!seconds) return std::nullopt;
  // Neighbouring lines mostly share their date.
  thread_local std::int64_t last_year = 0, last_month = -1, last_day = -1, last_days = 0;
  if (year != last_year || *month != last_month || *day != last_day) {
    last_year = year;
    last_month = *month;
    last_day = *day;
    last_days = days_from_civil(year, *month, *day);
  }
  return last_days * 86'400'000 + *hours * 3'600'000 + *minutes * 60'000 + *seconds * 1'000;
}

}  // namespace

std::optional<std::int64_t> parse_log_timestamp_raw(std::string_view stamp, std::int64_t default_year) {
  stamp = trim(stamp);
  // Years this far out would overflow the usual reading's arithmetic.
  if (default_year > -100000000 && default_year < 100000000) {
    if (auto ms = read_usual_stamp(stamp, default_year)) return ms;
  }
  // The first two white-space separated tokens.
  auto next_token = [&](std::string_view& rest) -> std::string_view {
    std::size_t i = 0;
    while (i < rest.size() && is_ascii_space(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_ascii_space(rest[j])) ++j;
    std::string_view token = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return token;
  };
  std::string_view rest = stamp;
  std::string_view date = next_token(rest);
  std::string_view time = next_token(rest);
  if (date.empty() || time.empty()) return std::nullopt;

  auto slash = date.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view month_text = date.substr(0, slash);
  std::string_view after = date.substr(slash + 1);
  auto slash2 = after.find('/');
  std::string_view day_text = after.substr(0, slash2);
  auto month = read_i64(month_text);
  auto day = read_i64(day_text);
  if (!month || !day) return std::nullopt;
  __int128 year = default_year;
  if (slash2 != std::string_view::npos) {
    std::string_view year_text = after.substr(slash2 + 1);
    year_text = year_text.substr(0, year_text.find('/'));
    if (auto y = read_i64(year_text)) year = *y < 100 ? static_cast<__int128>(*y) + 2000 : *y;
  }

  // With a fraction, the time is what stands before the first '.', then the digits right
  // after it; a zone suffix behind the digits is dropped.
  std::string_view clock = time;
  std::optional<std::string_view> fraction;
  if (auto dot = time.find('.'); dot != std::string_view::npos) {
    clock = time.substr(0, dot);
    std::size_t k = dot + 1;
    while (k < time.size() && time[k] >= '0' && time[k] <= '9') ++k;
    fraction = time.substr(dot + 1, k - dot - 1);
  }
  std::string_view pieces[3];
  std::size_t count = 0;
  std::string_view scan = clock;
  while (count < 3) {
    auto colon = scan.find(':');
    pieces[count++] = scan.substr(0, colon);
    if (colon == std::string_view::npos) {
      scan = {};
      break;
    }
    scan.remove_prefix(colon + 1);
    if (count == 3) break;
  }
  if (count < 3) return std::nullopt;
  // A fourth piece takes the fraction with it; the seconds piece then has none.
  const bool seconds_last = clock.find(':', static_cast<std::size_t>(pieces[2].data() - clock.data())) ==
                            std::string_view::npos;
  auto hours = read_i64(pieces[0]);
  auto minutes = read_i64(pieces[1]);
  auto seconds = read_i64(pieces[2]);
  if (!hours || !minutes || !seconds) return std::nullopt;
  __int128 fraction_ms = 0;
  if (fraction && seconds_last) {
    const std::string_view digits = *fraction;
    const std::size_t d = digits.size();
    std::int64_t value = 0;
    bool readable = d > 0;
    if (readable) {
      auto [end, error] = std::from_chars(digits.data(), digits.data() + d, value);
      readable = error == std::errc() && end == digits.data() + d;
    }
    if (!readable) {
      fraction_ms = 0;
    } else if (d == 1) {
      fraction_ms = static_cast<__int128>(value) * 100;
    } else if (d == 2) {
      fraction_ms = static_cast<__int128>(value) * 10;
    } else if (d == 3) {
      fraction_ms = value;
    } else if (d - 3 > 18) {
      fraction_ms = 0;  // the divisor would not fit
    } else {
      std::int64_t divisor = 1;
      for (std::size_t i = 0; i < d - 3; ++i) divisor *= 10;
      fraction_ms = value / divisor;
    }
  }
  // Years far outside any calendar would overflow even the wide type; they have no value.
  if (year > static_cast<__int128>(1) << 80 || year < -(static_cast<__int128>(1) << 80)) return std::nullopt;
  if (*month > (std::int64_t{1} << 60) || *month < -(std::int64_t{1} << 60)) return std::nullopt;
  const __int128 days = days_wide(year, *month, *day);
  const __int128 ms = days * 86'400'000 + static_cast<__int128>(*hours) * 3'600'000 +
                      static_cast<__int128>(*minutes) * 60'000 + static_cast<__int128>(*seconds) * 1'000 +
                      fraction_ms;
  if (ms > std::numeric_limits<std::int64_t>::max() || ms < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> apply_year_rollover(std::int64_t ms, bool has_previous, std::int64_t previous_ms) {
  if (!has_previous) return ms;
  const __int128 moved = static_cast<__int128>(ms) + 15'552'000'000;
  if (moved >= previous_ms) return ms;
  const __int128 next = static_cast<__int128>(ms) + 31'536'000'000;
  if (next > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(next);
}

std::optional<std::int64_t> parse_log_timestamp_ms(std::string_view stamp, std::int64_t default_year,
                                                   bool has_previous, std::int64_t previous_ms) {
  auto raw = parse_log_timestamp_raw(stamp, default_year);
  if (!raw) return std::nullopt;
  return apply_year_rollover(*raw, has_previous, previous_ms);
}

bool looks_like_unit_id(std::string_view text) {
  if (starts_with(text, "Player-") || starts_with(text, "Creature-") || starts_with(text, "Pet-") ||
      starts_with(text, "Vehicle-") || starts_with(text, "GameObject-") || starts_with(text, "0x"))
    return true;
  return text == "0000000000000000";
}

bool is_player_guid(std::string_view text) { return starts_with(text, "Player-") || starts_with(text, "0x0000"); }

bool is_npc_guid(std::string_view text) {
  return starts_with(text, "Creature-") || starts_with(text, "Vehicle-") || starts_with(text, "Pet-") ||
         starts_with(text, "0xF");
}

std::uint32_t npc_id_from_guid(std::string_view text) {
  if (!starts_with(text, "Creature-") && !starts_with(text, "Vehicle-")) return 0;
  std::string_view rest = text;
  for (int part = 0; part < 5; ++part) {
    auto dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    rest.remove_prefix(dash + 1);
  }
  std::string_view sixth = rest.substr(0, rest.find('-'));
  return read_u32(sixth).value_or(0);
}

std::string_view unit_name_part(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text.substr(0, text.find('-'));
}

std::pair<std::string, std::string> split_name_realm(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, dash)), std::string(text.substr(dash + 1))};
}

std::optional<bool> parse_flag_text(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  std::string_view f = *field;
  if (f == "1") return true;
  if (f.size() == 4) {
    static constexpr char word[] = "true";
    for (std::size_t i = 0; i < 4; ++i) {
      char c = f[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  }
  return false;
}

std::uint32_t parse_spell_id(std::optional<std::string_view> field) {
  if (!field) return 0;
  return read_u32(trim(*field)).value_or(0);
}

std::uint64_t parse_amount(std::optional<std::string_view> field) {
  if (!field) return 0;
  auto value = read_i64(trim(*field));
  if (!value || *value < 0) return 0;
  return static_cast<std::uint64_t>(*value);
}

namespace {

// "-12", "7": an optional minus and decimal digits.
bool is_integer(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "-1234.56": an optional minus, digits, a point and digits, as the game writes positions.
bool is_decimal(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits || i >= text.size() || text[i] != '.') return false;
  const std::size_t point = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > point && i == text.size();
}

// A flag of the suffix as the game writes it: "1", or "nil" for none.
bool is_flag_word(std::string_view text) { return text == "nil" || parse_flag_text(text).value_or(false); }

// Whether a unit block starts at `s`: the unit's identifier, then its owner's.
bool block_starts(FieldSpan f, std::size_t s) {
  return s + 1 < f.size() && looks_like_unit_id(f[s]) && looks_like_unit_id(f[s + 1]);
}

// Whether the unit block at `s` is `length` fields long, by its tail; a suffix field follows.
bool block_tail_fits(FieldSpan f, std::size_t s, std::size_t length) {
  if (s + length >= f.size()) return false;
  const std::size_t end = s + length;
  if (length == 13) return is_decimal(f[end - 3]) && is_decimal(f[end - 2]) && is_integer(f[end - 1]);
  return is_decimal(f[end - 5]) && is_decimal(f[end - 4]) && is_integer(f[end - 3]) && is_decimal(f[end - 2]) &&
         is_integer(f[end - 1]);
}

// The block lengths seen, in the order a line whose session leaves the length open tries
// them: current retail, version 4, version 9, the 17-field form, the 18-field form of the
// classic clients of 2024 (one field more than 17 before the power type). The tails of 13 and
// 19 fields share no field, so one line can fit both: 19 comes first, so that such a line
// reads the same wherever it is read. No other two lengths fit one line (where their tails
// overlap, one wants a decimal and the other an integer; an 18-field tail puts x where a
// 13-field block's suffix has its amount); among them the order changes no reading, and this
// one leaves each of the usual lines few fields to look at before its own length.
constexpr std::uint8_t kBlockLengths[] = {19, 13, 16, 17, 18};

constexpr std::uint8_t kNoFit = 2;

// Whether the suffix at `i` carries a base amount, from where its flags stand (the critical
// flag at i + 6 of a damage, i + 3 of a heal, one further with a base amount); kNoFit when
// neither reading fits.
std::uint8_t base_by_shape(FieldSpan f, std::size_t i, SuffixKind kind) {
  const std::size_t n = f.size() - i;
  const std::size_t flag = kind == SuffixKind::Heal ? 3 : 6;  // the critical flag without a base amount
  const std::size_t need = kind == SuffixKind::Heal ? 4 : 9;  // the fields without a base amount
  if (n < need) return kNoFit;
  const std::string_view at = f[i + flag];
  const bool base_fits = n > need && is_flag_word(f[i + flag + 1]);
  if (at == "1") {
    // A critical flag, or an absorbed amount of 1 before the flags.
    if (kind == SuffixKind::Heal) return base_fits ? 1 : 0;
    return base_fits && is_flag_word(f[i + 9]) && f[i + 1] != "-1" ? 1 : 0;
  }
  if (is_flag_word(at)) return 0;
  if (is_integer(at) && base_fits) return 1;
  return kNoFit;
}

}  // namespace

LogLayout header_layout(FieldSpan fields) {
  LogLayout layout;
  if (fields.empty() || fields[0] != "COMBAT_LOG_VERSION") return layout;
  const auto version = fields.size() > 1 ? read_i64(trim(fields[1])) : std::nullopt;
  std::optional<bool> advanced;
  for (std::size_t i = 2; i + 1 < fields.size(); i += 2) {
    if (fields[i] == "ADVANCED_LOG_ENABLED") {
      const std::string_view value = trim(fields[i + 1]);
      if (value == "1" || value == "0") advanced = value == "1";
      break;
    }
  }
  // Advanced logging off does not settle the length: a log whose header says so may still
  // carry the block on every line (a version 4 log of 13 fields), so its lines are read by
  // shape; a line without a block, whose suffix starts with the amount, reads as before.
  if (version == 4) {
    layout.base = 0;
    if (advanced && *advanced) layout.block = 13;
  } else if (version == 9 && advanced && *advanced) {
    layout.block = 16;
    layout.base = 1;
  }
  return layout;
}

namespace {

// The suffix after a unit block of `block` fields at `start` (0: none), with its base amount
// as `layout_base` says or by its shape; kNoFit in `base` when it does not read.
struct SuffixRead {
  std::size_t index = 0;
  std::uint8_t base = kNoFit;
};
[[gnu::always_inline]] inline SuffixRead read_suffix(FieldSpan f, std::size_t start, std::uint8_t block,
                                                     SuffixKind kind, std::uint8_t layout_base) {
  SuffixRead read;
  const std::size_t i = read.index = start + block;
  if (i >= f.size() || !is_integer(trim(f[i]))) return read;
  if (layout_base == LogLayout::kByShape) {
    read.base = base_by_shape(f, i, kind);
  } else if (f.size() - i >= (kind == SuffixKind::Heal ? 4u : 9u) + layout_base) {
    read.base = layout_base;
  }  // else cut short
  return read;
}

}  // namespace

SuffixPlace locate_suffix(FieldSpan f, std::size_t start, SuffixKind kind, LogLayout layout) {
  SuffixPlace place;
  place.kind = kind;
  place.index = start;
  if (start >= f.size()) return place;
  const bool starts = block_starts(f, start);
  std::uint8_t block = 0;
  SuffixRead read;
  if (layout.block == LogLayout::kByShape && starts) {
    // The first length in the fixed order whose tail and suffix both read; the line alone
    // decides, whatever was read before it.
    auto reads = [&](std::uint8_t length) __attribute__((always_inline)) {
      if (!block_tail_fits(f, start, length)) return false;
      read = read_suffix(f, start, length, kind, layout.base);
      return read.base != kNoFit;
    };
    // A log mostly keeps one length: a block of 16, 17 or 18 fields found last on this thread
    // is tried first. That saves time and never changes a reading: a line that reads as 16, 17
    // or 18 fields fits no other length, so the fixed order takes the same; 19 and 13, the two
    // lengths one line can fit at once, are always tried in that order.
    thread_local std::uint8_t last = 0;
    if (last != 0 && reads(last)) {
      block = last;
    } else {
      for (const std::uint8_t length : kBlockLengths) {
        if (reads(length)) {
          block = length;
          break;
        }
      }
      if (block == 0) return place;
      last = block == 16 || block == 17 || block == 18 ? block : 0;
    }
  } else {
    if (layout.block != LogLayout::kByShape) {
      // The session's length, or no block at all.
      if (layout.block == 0 ? starts : !starts) return place;
      block = layout.block;
      if (block != 0 && !block_tail_fits(f, start, block)) {
        // An 18-field block reads under a length a header settles too: no other length can
        // share a line with it, so no line that the session's length reads changes, and a
        // line of another length still reads nothing.
        if (!block_tail_fits(f, start, 18)) return place;
        block = 18;
      }
    }
    read = read_suffix(f, start, block, kind, layout.base);
    if (read.base == kNoFit) return place;
  }
  place.index = read.index;
  place.block = block;
  place.base = read.base == 1;
  place.fits = true;
  return place;
}

std::size_t locate_suffix_index(FieldSpan fields, std::size_t index) {
  const SuffixPlace place = locate_suffix(fields, index, SuffixKind::Damage);
  return place.fits ? place.index : index;
}

DamageSuffix read_damage_suffix(FieldSpan f, const SuffixPlace& place) {
  DamageSuffix out;
  if (!place.fits) return out;
  out.amount = parse_amount(field_at(f, place.amount()));
  out.overkill = parse_amount(field_at(f, place.over()));
  out.critical = parse_flag_text(field_at(f, place.critical())).value_or(false);
  out.glancing = parse_flag_text(field_at(f, place.glancing())).value_or(false);
  out.crushing = parse_flag_text(field_at(f, place.crushing())).value_or(false);
  return out;
}

HealSuffix read_heal_suffix(FieldSpan f, const SuffixPlace& place) {
  HealSuffix out;
  if (!place.fits) return out;
  out.amount = parse_amount(field_at(f, place.amount()));
  out.overheal = parse_amount(field_at(f, place.over()));
  out.absorbed = parse_amount(field_at(f, place.absorbed()));
  out.critical = parse_flag_text(field_at(f, place.critical())).value_or(false);
  return out;
}

}  // namespace corvanthe::combat_log
