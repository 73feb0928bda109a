/*
 * Trims, splits, lowercases, compares and sanitizes UTF-8 text. Trimming and splitting step
 * through code points with the lenient decode_at, which moves on by at least one byte even in
 * malformed text, so their loops end. The lowercase and comparison helpers touch only ASCII
 * letters and use no locale.
 */
#include "common/text.hpp"

#include <cstdint>

namespace corvanthe {

namespace {

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point starting at `i`; answers its length in bytes (1 for a stray byte).
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  // A sequence cut off by the end of the text counts as one stray byte, which keeps the loop below
  // from reading past the end.
  if (i + len > s.size()) len = 1;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each continuation byte adds six bits: E3 80 80 starts as 3 and becomes 0x3000, the ideographic
  // space.
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Start of the code point that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) {
  // Needs `end` above 0. Steps back over at most three continuation bytes, the most a UTF-8
  // character has.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp;
    std::size_t len = decode_at(text, begin, cp);
    if (!is_unicode_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = start_before(text, end);
    std::uint32_t cp;
    decode_at(text, start, cp);
    if (!is_unicode_space(cp)) break;
    end = start;
  }
  // The answer is a view into `text`, so it must not outlive the caller's buffer; text of nothing
  // but white space gives an empty view.
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp;
    const std::size_t len = decode_at(text, i, cp);
    if (is_unicode_space(cp)) {
      // In "a  b" the first space ends "a" and moves `start` to 2; the second is at 2 itself, so
      // no empty piece is added.
      if (i > start) pieces.emplace_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (text.size() > start) pieces.emplace_back(text.substr(start));
  return pieces;
}

// Different texts can give the same result: "a b" and "a.b" both become "a_b". Empty text stays
// empty.
std::string sanitize_file_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(c);
      ++i;
      continue;
    }
    // One character: its lead byte and the continuation bytes that follow it.
    const auto lead = static_cast<unsigned char>(c);
    const std::size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    std::size_t len = 1;
    while (len < want && i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    // Only real continuation bytes were counted, so a cut-off sequence does not swallow the
    // character after it. "é.txt" becomes "__txt".
    i += len;
    out.push_back('_');
  }
  return out;
}

}  // namespace corvanthe
