#include "common/sorted_json.hpp"

#include <map>
#include <string>

namespace corvanthe {

Json with_sorted_keys(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(with_sorted_keys(item));
    return out;
  }
  if (!value.is_object()) return value;
  // std::string's ordering compares bytes as unsigned char, which is byte order.
  std::map<std::string, const Json*> ordered;
  for (auto it = value.begin(); it != value.end(); ++it) ordered.emplace(it.key(), &it.value());
  Json out = Json::object();
  for (auto& [key, member] : ordered) out[key] = with_sorted_keys(*member);
  return out;
}

}  // namespace corvanthe
