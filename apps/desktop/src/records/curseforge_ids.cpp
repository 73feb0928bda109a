#include "records/curseforge_ids.hpp"

#include <charconv>

namespace corvanthe::curseforge {

std::optional<std::uint32_t> parse_curseforge_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_optional_u32(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_curseforge_id(*text);
}

std::uint32_t fallback_version_type(Flavor flavor) {
  switch (flavor) {
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta: return 517;
    case Flavor::Classic:
    case Flavor::ClassicPtr: return 79434;
    case Flavor::ClassicEra: return 67408;
    case Flavor::ClassicAnniversary: return 73246;
    case Flavor::Forever: return 88568;
    case Flavor::Unknown: break;
  }
  return 517;
}

}  // namespace corvanthe::curseforge
