#pragma once
// Warcraft Logs characters and reports the user looked at, kept in the settings.
#include <cstdint>
#include <optional>
#include <string>

#include "records/enums.hpp"
#include "records/record.hpp"

namespace corvanthe {

struct WclLinkedCharacter {
  std::uint64_t id = 0;
  std::string name;
  std::string server_name;
  std::string server_slug;
  std::string region;
  std::string class_name;
  Flavor flavor = Flavor::Unknown;

  static constexpr std::string_view record_name = "WclLinkedCharacter";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclLinkedCharacter;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"),
                           required<&S::server_name>("serverName"), required<&S::server_slug>("serverSlug"),
                           required<&S::region>("region"), required<&S::class_name>("className"),
                           required<&S::flavor>("flavor"));
  }
};

struct WclSavedReport {
  std::string code;
  std::string title;
  std::string zone_name;
  std::uint64_t start_time = 0;
  std::string web_url;
  std::optional<std::string> player_name;

  static constexpr std::string_view record_name = "WclSavedReport";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclSavedReport;
    return std::make_tuple(required<&S::code>("code"), required<&S::title>("title"),
                           required<&S::zone_name>("zoneName"), required<&S::start_time>("startTime"),
                           required<&S::web_url>("webUrl"), defaulted<&S::player_name>("playerName"));
  }
};

}  // namespace corvanthe
