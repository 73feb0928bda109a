#pragma once
// Text helpers of the add-on inventory for names and titles read from disk.
#include <string>
#include <string_view>

namespace corvanthe::addons {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full lower-casing of UTF-8 text by the Unicode case tables (the C library's tables for
// one-to-one mappings, plus U+0130, which lower-cases to two characters). Ill-formed
// bytes are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace corvanthe::addons
