#pragma once
// Lower-casing of titles and folder names for the inventory's sort orders.
#include <string>
#include <string_view>

namespace corvanthe::addons {

// Full lower-casing of UTF-8 text by the Unicode case tables (the C library's tables for
// one-to-one mappings, plus U+0130, which lower-cases to two characters). Ill-formed
// bytes are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace corvanthe::addons
