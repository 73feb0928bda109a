#pragma once
// One detected game install, as sent to the interface and passed back as `client`.
#include <string>

#include "records/enums.hpp"
#include "records/record.hpp"

namespace corvanthe {

struct WowClient {
  std::string id;  // equal to its AddOns path
  std::string name;
  Flavor flavor = Flavor::Unknown;
  std::string flavor_dir;
  std::string path;
  std::string addons_path;
  bool manual = false;

  static constexpr std::string_view record_name = "WowClient";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WowClient;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"), required<&S::flavor>("flavor"),
                           required<&S::flavor_dir>("flavorDir"), required<&S::path>("path"),
                           required<&S::addons_path>("addonsPath"), required<&S::manual>("manual"));
  }
};

}  // namespace corvanthe
