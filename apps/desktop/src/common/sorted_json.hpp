#pragma once
// Our JSON values keep keys in insertion order; documents whose keys must come out in
// ascending byte order go through this copy.
#include "common/json.hpp"

namespace corvanthe {

// A copy whose objects list their keys in ascending byte order, at every depth.
Json with_sorted_keys(const Json& value);

}  // namespace corvanthe
