#pragma once
// UTF-8 checks for text that comes from the file system as raw bytes.
#include <string>
#include <string_view>

namespace corvanthe {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed part replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace corvanthe
