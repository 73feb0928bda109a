#pragma once
// The class plans of the carried class-guide file, read once per process.
#include <string_view>
#include <vector>

#include "guide/records.hpp"

namespace corvanthe {

// The nine class plans of forever_class_guides.json in file order. The first call reads the
// file (concurrent first callers wait for that one read); a file that does not read ends
// the process with "bundled forever_class_guides.json must be valid".
const std::vector<GuideClassPlan>& builtin_class_guides();
// The same list, under the name the guide engine's callers use for it.
inline const std::vector<GuideClassPlan>& carried_class_guides() { return builtin_class_guides(); }

// Prints "{what}: {why}" and ends the process at once: a carried file that does not read is
// a fault of the build, from which nothing recovers.
[[noreturn]] void abort_on_carried_data(std::string_view what, std::string_view why);

}  // namespace corvanthe
