/*
 * Parses the carried class plans into one shared list and ends the process when they cannot be
 * read.
 */
#include "guide/class_guides.hpp"

#include <cstdio>
#include <cstdlib>

#include "guide/carried_data.hpp"

namespace corvanthe {

void abort_on_carried_data(std::string_view what, std::string_view why) {
  // A string_view need not end in a null byte, so the precision passes the length.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
               why.data());
  std::fflush(stderr);
  std::abort();
}

const std::vector<GuideClassPlan>& builtin_class_guides() {
  // A function-local static: its initialisation runs once, other first callers wait.
  static const std::vector<GuideClassPlan> plans = [] {
    auto read = json::from_text<std::vector<GuideClassPlan>>(carried_class_guides_text());
    if (!read) abort_on_carried_data("bundled forever_class_guides.json must be valid", read.error());
    // Moves the list out of the local result instead of copying it.
    return std::move(*read);
  }();
  return plans;
}

}  // namespace corvanthe
