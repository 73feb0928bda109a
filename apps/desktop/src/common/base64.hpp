#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding).
#include <optional>
#include <string>
#include <string_view>

namespace corvanthe {

std::string base64_encode(std::string_view bytes);

// Strict: only the alphabet, a length that is a multiple of 4, padding only at the end and
// zero bits left over; anything else is nullopt.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace corvanthe
