/*
 * Decodes and encodes UTF-8 strictly, classifies code points and lowercases text. Both the public
 * decoder and unicode_lower go through `decode`, which reports malformed input as length 0 and
 * leaves the caller to step over it. Letters beyond ASCII are looked up in one shared UTF-8
 * locale; where none can be made, the functions still work with reduced results.
 */
#include "common/unicode.hpp"

#include <clocale>
#include <cstdint>
#include <cctype>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace corvanthe {

namespace {

// Length of the well-formed sequence at `i`, 0 when ill-formed; `cp` receives its value.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // Needs `i` to be below the size of the text, since the lead byte is read before any bounds
  // check.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // `min` refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Surrogates and values
  // above 0x10FFFF are refused too. `cp` may already be written by then, so callers must test the
  // length.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes the shortest form: U+00E9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29). The value is not
// checked, so it should be a valid code point.
void append_utf8_bytes(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Made once, on first use, and kept for the life of the process. It covers character types alone
// and leaves the program's global locale untouched. The answer is null when neither name is
// available, so each user tests for that.
locale_t utf8_locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) made = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& code_point) {
  return decode(text, i, code_point);
}

void append_utf8(std::string& out, std::uint32_t code_point) { append_utf8_bytes(out, code_point); }

bool is_unicode_alnum(std::uint32_t code_point) {
  if (code_point < 0x80) return std::isalnum(static_cast<int>(code_point)) != 0;
  const locale_t locale = utf8_locale();
  // Without a locale, every code point beyond ASCII counts as not alphanumeric.
  return locale != static_cast<locale_t>(0) && ::iswalnum_l(static_cast<wint_t>(code_point), locale) != 0;
}

// Covers the same code points as the file-local function of this name in text.cpp; changing one
// alone would make them disagree.
bool is_unicode_space(std::uint32_t code_point) {
  switch (code_point) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

// The result can differ in length from the input: U+0130 takes two bytes and becomes three.
std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t locale = utf8_locale();
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp;
    const std::size_t len = decode(text, i, cp);
    if (len == 0) {
      // A malformed byte is copied unchanged and decoding resumes at the next byte, so no input is
      // lost.
      out += text[i];
      ++i;
      continue;
    }
    i += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      out += "i\xCC\x87";  // LATIN CAPITAL LETTER I WITH DOT ABOVE: "i" and U+0307
    } else if (locale != static_cast<locale_t>(0)) {
      // towlower_l maps one character to one, which is why U+0130, with its two-character result,
      // is handled before it.
      append_utf8_bytes(out, static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(cp), locale)));
    } else {
      append_utf8_bytes(out, cp);
    }
  }
  return out;
}

}  // namespace corvanthe
