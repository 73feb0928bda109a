/*
 * Decides whether to request CPU rasterising by searching the renderer string for known software
 * GL names.
 */
#include "app/rasterizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvanthe {

bool is_software_gl_renderer(std::string_view renderer) {
  std::string lower(renderer);
  // The unsigned char parameter matters: std::tolower is undefined for negative values.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
  return std::ranges::any_of(kSoftware, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

RasterizerChoice choose_rasterizer(const std::optional<std::string>& user_value,
                                   const std::optional<std::string>& renderer) {
  // Tested first, so even an empty user value counts as set and suppresses detection.
  if (user_value) return {std::nullopt, "user"};
  if (renderer && is_software_gl_renderer(*renderer)) return {std::string("1"), "cpu"};
  return {std::nullopt, "default"};
}

}  // namespace corvanthe
