#pragma once
// The parsed JSON value used across the program: objects keep their key order, so a
// record written as a value lists its keys in declared order.
#include <nlohmann/json.hpp>

namespace corvanthe {
using Json = nlohmann::ordered_json;
}
