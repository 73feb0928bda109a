#pragma once
// Standard base64 (RFC 4648 alphabet) with "=" padding.
#include <optional>
#include <string>
#include <string_view>

namespace corvanthe {

std::string base64_encode(std::string_view bytes);
// Strict reading: canonical padding, zero unused bits, no other character (white space
// included); anything else gives none.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace corvanthe
