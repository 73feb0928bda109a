#pragma once
// The wall clock in whole Unix seconds, as records and file names store it.
#include <chrono>
#include <cstdint>

namespace corvanthe {

// Seconds since 1970-01-01 UTC; 0 for a clock set before then.
inline std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace corvanthe
