#pragma once
// The user's market lists, kept in the settings, and the items of the quick catalogue.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace corvanthe {

struct MarketListItem {
  std::uint32_t item_id = 0;
  std::string name;
  std::optional<std::string> category;

  static constexpr std::string_view record_name = "MarketListItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MarketListItem;
    return std::make_tuple(required<&S::item_id>("itemId"), required<&S::name>("name"),
                           defaulted<&S::category>("category"));
  }
};

struct CustomMarketList {
  std::string id;
  std::string name;
  std::vector<MarketListItem> items;

  static constexpr std::string_view record_name = "CustomMarketList";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CustomMarketList;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"), required<&S::items>("items"));
  }
};

}  // namespace corvanthe
