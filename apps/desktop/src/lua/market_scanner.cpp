#include "lua/market_scanner.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/utf8.hpp"

namespace corvanthe {

namespace {

int byte_at(const LuaScanCursor& c, std::size_t i) {
  return i < c.text.size() ? static_cast<unsigned char>(c.text[i]) : -1;
}

bool is_blank(int b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_ident_start(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_'; }
bool is_delimiter(int b) { return is_blank(b) || b == ',' || b == ';' || b == '}'; }

int hex_value(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// Whether a long-bracket opener ('[', '='*, '[') starts at `i`.
bool long_bracket_at(const LuaScanCursor& c, std::size_t i) {
  if (byte_at(c, i) != '[') return false;
  ++i;
  while (byte_at(c, i) == '=') ++i;
  return byte_at(c, i) == '[';
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void note_scan_stop(LuaScanCursor& cursor, std::size_t offset, std::string_view reason) {
  if (!cursor.stop) cursor.stop = LuaReadStop{offset, std::string(reason)};
}

std::uint64_t round_saturating_u64(double value) {
  if (!(value >= 0)) return 0;
  double r = std::round(value);
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

std::optional<std::uint32_t> parse_market_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void market_lua_skip_space(LuaScanCursor& c) {
  const std::size_t n = c.text.size();
  while (c.pos < n) {
    const int b = static_cast<unsigned char>(c.text[c.pos]);
    if (b >= '.') return;
    if (is_blank(b)) {
      ++c.pos;
      continue;
    }
    if (b != '-' || byte_at(c, c.pos + 1) != '-') return;
    c.pos += 2;
    if (long_bracket_at(c, c.pos)) {
      if (!market_lua_read_long_bracket(c)) return;  // unclosed: the position stays on the '['
      continue;
    }
    const void* nl = c.pos < n ? std::memchr(c.text.data() + c.pos, '\n', n - c.pos) : nullptr;
    c.pos = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - c.text.data()) : n;
  }
}

bool market_lua_at_long_bracket(LuaScanCursor& c) {
  market_lua_skip_space(c);
  return long_bracket_at(c, c.pos);
}

std::optional<std::string> market_lua_read_long_bracket(LuaScanCursor& c) {
  if (!long_bracket_at(c, c.pos)) return std::nullopt;
  std::size_t i = c.pos + 1;
  std::size_t level = 0;
  while (byte_at(c, i) == '=') ++i, ++level;
  std::size_t content = i + 1;
  if (byte_at(c, content) == '\r' && byte_at(c, content + 1) == '\n') {
    content += 2;
  } else if (byte_at(c, content) == '\n') {
    content += 1;
  }
  std::string closer = "]" + std::string(level, '=') + "]";
  if (content > c.text.size()) return std::nullopt;
  const std::size_t found = c.text.find(closer, content);
  if (found == std::string_view::npos) return std::nullopt;
  c.pos = found + closer.size();
  return std::string(c.text.substr(content, found - content));
}

std::optional<std::string> market_lua_read_string(LuaScanCursor& c) {
  market_lua_skip_space(c);
  if (long_bracket_at(c, c.pos)) return market_lua_read_long_bracket(c);
  const int quote = byte_at(c, c.pos);
  if (quote != '"' && quote != '\'') return std::nullopt;
  const std::size_t n = c.text.size();
  std::size_t i = c.pos + 1;
  std::string out;
  // The escapes only shrink the text, so the span to the next quote byte bounds a run.
  if (const void* next = std::memchr(c.text.data() + i, quote, n - i)) {
    out.reserve(static_cast<std::size_t>(static_cast<const char*>(next) - (c.text.data() + i)));
  }
  while (i < n) {
    // The run up to the next quote or backslash is copied whole.
    std::size_t run = i;
    while (run < n && c.text[run] != static_cast<char>(quote) && c.text[run] != '\\') ++run;
    out.append(c.text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    if (c.text[i] == static_cast<char>(quote)) {
      ++i;
      c.pos = i;
      return out;
    }
    // A backslash.
    if (i + 1 >= n) {
      out.push_back('\\');
      i = n;
      break;
    }
    const int e = static_cast<unsigned char>(c.text[i + 1]);
    i += 2;
    switch (e) {
      case '\n':
      case 'n': out.push_back('\n'); break;
      case '\r':
        out.push_back('\n');
        if (byte_at(c, i) == '\n') ++i;
        break;
      case 'a': out.push_back(7); break;
      case 'b': out.push_back(8); break;
      case 'f': out.push_back(12); break;
      case 'r': out.push_back(13); break;
      case 't': out.push_back(9); break;
      case 'v': out.push_back(11); break;
      case 'x': {
        const int hi = hex_value(byte_at(c, i));
        const int lo = hex_value(byte_at(c, i + 1));
        if (hi >= 0 && lo >= 0) {
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
        } else {
          out.push_back('x');
        }
        break;
      }
      case 'z':
        while (i < n && is_blank(static_cast<unsigned char>(c.text[i]))) ++i;
        break;
      case 'u': {
        if (byte_at(c, i) != '{') {
          out.push_back('u');
          break;
        }
        std::size_t close = i + 1;
        while (close < n && c.text[close] != '}') ++close;
        std::string_view digits = c.text.substr(i + 1, close - (i + 1));
        std::uint64_t value = 0;
        bool ok = !digits.empty();
        for (char d : digits) {
          const int h = hex_value(static_cast<unsigned char>(d));
          if (h < 0 || value > 0x10FFFF) {
            ok = false;
            break;
          }
          value = value * 16 + static_cast<std::uint64_t>(h);
        }
        if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          append_utf8(out, static_cast<std::uint32_t>(value));
        }
        i = close < n ? close + 1 : n;
        break;
      }
      default:
        if (is_digit(e)) {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && is_digit(byte_at(c, i)); ++k, ++i) {
            value = value * 10 + static_cast<unsigned>(c.text[i] - '0');
          }
          out.push_back(static_cast<char>(value % 256));
        } else {
          out.push_back(static_cast<char>(e));
        }
    }
  }
  c.pos = n;
  return out;
}

std::optional<std::string> market_lua_read_key_string(LuaScanCursor& c) {
  market_lua_skip_space(c);
  const int quote = byte_at(c, c.pos);
  if (quote != '"' && quote != '\'') return std::nullopt;
  const std::size_t n = c.text.size();
  std::size_t i = c.pos + 1;
  std::string bytes;
  while (i < n && c.text[i] != static_cast<char>(quote)) {
    if (c.text[i] == '\\') {
      ++i;
      if (i >= n) break;
    }
    bytes.push_back(c.text[i]);
    ++i;
  }
  c.pos = i < n ? i + 1 : n;
  return is_valid_utf8(bytes) ? bytes : lossy_utf8(bytes);
}

std::optional<std::uint64_t> market_lua_read_number(LuaScanCursor& c) {
  market_lua_skip_space(c);
  const std::size_t start = c.pos;
  std::size_t i = start;
  if (byte_at(c, i) == '-') ++i;
  if (is_digit(byte_at(c, i))) {
    while (is_digit(byte_at(c, i))) ++i;
    if (byte_at(c, i) == '.') {
      ++i;
      while (is_digit(byte_at(c, i))) ++i;
    }
  } else if (byte_at(c, i) == '.' && is_digit(byte_at(c, i + 1))) {
    ++i;
    while (is_digit(byte_at(c, i))) ++i;
  } else {
    c.pos = start;
    return std::nullopt;
  }
  if (byte_at(c, i) == 'e' || byte_at(c, i) == 'E') {
    ++i;
    if (byte_at(c, i) == '+' || byte_at(c, i) == '-') ++i;
    while (is_digit(byte_at(c, i))) ++i;
  }
  c.pos = i;
  const char* first = c.text.data() + start;
  const char* last = c.text.data() + i;
  if (*first == '-') return std::nullopt;  // negative (a "-0" reads as nothing too)
  // Plain integers, the common case, are read without the floating-point parser.
  std::uint64_t whole = 0;
  const auto [end, err] = std::from_chars(first, last, whole);
  if (err == std::errc{} && end == last) return whole;
  double value = 0;
  const auto [fend, ferr] = std::from_chars(first, last, value);
  if (ferr == std::errc::result_out_of_range) {
    // Beyond a double: a huge number saturates, a tiny one is 0.
    const bool tiny = std::string_view(first, i - start).find("e-") != std::string_view::npos ||
                      std::string_view(first, i - start).find("E-") != std::string_view::npos;
    return tiny ? 0 : std::numeric_limits<std::uint64_t>::max();
  }
  if (ferr != std::errc{} || fend != last || !std::isfinite(value) || value < 0) return std::nullopt;
  return round_saturating_u64(value);
}

std::optional<std::string> lua_read_key(LuaScanCursor& c) {
  market_lua_skip_space(c);
  const int b = byte_at(c, c.pos);
  if (b == '[') {
    ++c.pos;
    market_lua_skip_space(c);
    std::optional<std::string> key;
    const int q = byte_at(c, c.pos);
    if (q == '"' || q == '\'') {
      key = market_lua_read_key_string(c);
    } else if (auto number = market_lua_read_number(c)) {
      key = std::to_string(*number);
    }
    if (!key) return std::nullopt;
    market_lua_skip_space(c);
    if (byte_at(c, c.pos) == ']') ++c.pos;
    market_lua_skip_space(c);
    if (byte_at(c, c.pos) == '=') ++c.pos;
    return key;
  }
  if (!is_ident_start(b)) return std::nullopt;
  const std::size_t start = c.pos;
  while (is_ident_start(byte_at(c, c.pos)) || is_digit(byte_at(c, c.pos))) ++c.pos;
  std::string key(c.text.substr(start, c.pos - start));
  market_lua_skip_space(c);
  if (byte_at(c, c.pos) == '=') ++c.pos;
  return key;
}

void market_lua_skip_value(LuaScanCursor& c) {
  market_lua_skip_space(c);
  const std::size_t n = c.text.size();
  if (c.pos >= n) return;
  const int b = static_cast<unsigned char>(c.text[c.pos]);
  if (b == '"' || b == '\'') {
    market_lua_read_string(c);
    return;
  }
  if (b == '[' && long_bracket_at(c, c.pos) && market_lua_read_long_bracket(c)) return;
  if (b == '{') {
    // A balanced skip by brace count, passing over quoted strings and line comments.
    const char* data = c.text.data();
    std::size_t i = c.pos + 1;
    std::size_t depth = 1;
    while (i < n) {
      const char ch = data[i];
      if (ch == '"' || ch == '\'') {
        ++i;
        while (i < n && data[i] != ch) i += data[i] == '\\' ? 2 : 1;
        i = i < n ? i + 1 : n;
      } else if (ch == '-' && i + 1 < n && data[i + 1] == '-') {
        const void* nl = std::memchr(data + i, '\n', n - i);
        i = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : n;
      } else if (ch == '{') {
        ++depth;
        ++i;
      } else if (ch == '}') {
        ++i;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    c.pos = i;
    return;
  }
  while (c.pos < n && !is_delimiter(static_cast<unsigned char>(c.text[c.pos]))) ++c.pos;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> market_lua_read_day_map(LuaScanCursor& c) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
  market_lua_skip_space(c);
  if (byte_at(c, c.pos) != '{') {
    market_lua_skip_value(c);
    return pairs;
  }
  ++c.pos;
  while (true) {
    market_lua_skip_space(c);
    const int b = byte_at(c, c.pos);
    if (b < 0) {
      note_scan_stop(c, c.pos, "day map cut off by the end of the data");
      break;
    }
    if (b == '}') {
      ++c.pos;
      break;
    }
    if (b == ',' || b == ';') {
      ++c.pos;
      continue;
    }
    const std::size_t before = c.pos;
    // The common form, `[123] = 45`, read without building the key's text.
    if (b == '[' && is_digit(byte_at(c, c.pos + 1))) {
      std::size_t i = c.pos + 1;
      std::uint64_t day = 0;
      while (is_digit(byte_at(c, i)) && day <= 0xFFFFFFFFull) day = day * 10 + static_cast<unsigned>(c.text[i++] - '0');
      if (byte_at(c, i) == ']' && day <= 0xFFFFFFFFull) {
        c.pos = i + 1;
        market_lua_skip_space(c);
        if (byte_at(c, c.pos) == '=') ++c.pos;
        if (auto value = market_lua_read_number(c)) {
          pairs.emplace_back(static_cast<std::uint32_t>(day), *value);
        } else {
          market_lua_skip_value(c);
        }
        continue;
      }
    }
    auto key = lua_read_key(c);
    if (!key) {
      market_lua_skip_value(c);
    } else {
      auto day = parse_market_u32(*key);
      auto value = market_lua_read_number(c);
      if (day && value) {
        pairs.emplace_back(*day, *value);
      } else {
        market_lua_skip_value(c);
      }
    }
    if (c.pos == before) ++c.pos;  // a byte no step takes is passed over
  }
  return pairs;
}

std::optional<std::string_view> find_lua_global_table(std::string_view text, std::string_view name) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + name.size();
    if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    std::size_t i = from;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '=') return text.substr(i + 1);
  }
}

}  // namespace corvanthe
