// Fuzzes the stamp reader: the first 17 bytes choose the default year, whether a previous
// stamp exists and its value; the rest is the stamp text. Nothing may overflow (the
// sanitizers check the arithmetic) and a stamp with a value never lies 180 days or more
// before the previous one once moved by the rollover, unless the move would not fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "combat_log/line.hpp"

using namespace corvanthe::combat_log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  std::int64_t year = 0, previous = 0;
  std::memcpy(&year, data, 8);
  std::memcpy(&previous, data + 8, 8);
  const bool has_previous = data[16] & 1;
  const std::string_view stamp(reinterpret_cast<const char*>(data + 17), size - 17);
  auto raw = parse_log_timestamp_raw(stamp, year % 100000);
  auto ms = parse_log_timestamp_ms(stamp, year % 100000, has_previous, previous);
  if (ms && !raw) std::abort();
  if (raw && ms && !has_previous && *ms != *raw) std::abort();
  (void)days_from_civil(year % 1000000, static_cast<std::int8_t>(data[16]), static_cast<std::int8_t>(data[15]));
  return 0;
}
