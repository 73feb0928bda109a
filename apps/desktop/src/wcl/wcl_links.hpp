#pragma once
// What users paste: report links and codes, character links and ids; and the slug form of
// realm and character names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe {

// The common ending of every Warcraft Logs site host.
inline constexpr std::string_view kWclDomain = "warcraftlogs.com";

struct WclReportLink {
  std::string code;
  std::optional<std::string> site;
  std::optional<std::uint32_t> fight;
};

struct WclCharacterLink {
  std::optional<std::uint64_t> id;  // set for a by-id link; otherwise region, realm and name
  std::string region;
  std::string realm;
  std::string name;
  std::optional<std::string> site;
};

// 12 to 24 ASCII letters and digits after one optional "a:".
bool is_wcl_report_code(std::string_view text);
Result<WclReportLink> parse_wcl_report_input(std::string_view text);
std::optional<WclCharacterLink> parse_wcl_character_url(std::string_view text);
// "Argent Dawn" -> "argent-dawn", "Kel'Thuzad" -> "kelthuzad".
std::string wcl_slug(std::string_view text);
// The site word of a lower-cased host: the part before ".warcraftlogs.com".
std::optional<std::string> wcl_site_word(std::string_view host);

}  // namespace corvanthe
