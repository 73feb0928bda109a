#include "app/update_tick.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanthe {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// One run of the loop on a hand-driven clock: the setting may change at given minutes, and
// the result is the minutes (since start) at which the tick came due.
struct TickCase {
  std::string name;
  std::vector<std::pair<int, std::uint32_t>> setting_from_minute;  // (minute, value), ascending
  int run_minutes;
  std::vector<int> due_at;
};

class UpdateTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(UpdateTickTest, EmitsEveryConfiguredMinutes) {
  const auto& c = GetParam();
  ManualClock clock;
  TimerService timers(clock);
  int minute = 0;
  auto setting = [&] {
    std::uint32_t value = 0;
    for (auto [from, v] : c.setting_from_minute) {
      if (minute >= from) value = v;
    }
    return value;
  };
  std::vector<int> due;
  UpdateTick tick(timers, setting, [&] { due.push_back(minute); });
  for (minute = 1; minute <= c.run_minutes; ++minute) clock.advance(seconds(60));
  EXPECT_EQ(due, c.due_at);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UpdateTickTest,
    ::testing::Values(
        TickCase{"EveryMinute", {{0, 1}}, 4, {1, 2, 3, 4}},
        TickCase{"EveryFiveMinutes", {{0, 5}}, 16, {5, 10, 15}},
        TickCase{"Off", {{0, 0}}, 120, {}},
        // From 10 to 3 with the count at 7: due at the next wake, then every 3 minutes.
        TickCase{"ShorterIntervalWhileCounting", {{0, 10}, {8, 3}}, 14, {8, 11, 14}},
        // Turning the tick off clears the count; it starts again from zero.
        TickCase{"OffClearsTheCount", {{0, 4}, {3, 0}, {4, 4}}, 9, {7}},
        TickCase{"LongerIntervalWhileCounting", {{0, 2}, {3, 5}}, 10, {2, 7}}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateTick, StopsWhenDestroyed) {
  ManualClock clock;
  TimerService timers(clock);
  int due = 0;
  {
    UpdateTick tick(timers, [] { return 1u; }, [&] { ++due; });
    clock.advance(minutes(2));
  }
  clock.advance(minutes(5));
  EXPECT_EQ(due, 2);
  EXPECT_EQ(timers.scheduled(), 0u);
}

}  // namespace
}  // namespace corvanthe
