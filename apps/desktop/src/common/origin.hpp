#pragma once
#include <string_view>

namespace corvanthe {
// The origin of the product's web service, used when the settings name none.
inline constexpr std::string_view kDefaultServerOrigin = "https://corvanthe.app";
}  // namespace corvanthe
