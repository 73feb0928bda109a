#pragma once
// Standard base64 with "=" padding, and its strict reading: canonical padding, zero unused
// bits, no other character (white space included).
#include <optional>
#include <string>
#include <string_view>

namespace corvanthe {

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace corvanthe
