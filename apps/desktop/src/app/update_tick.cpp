/*
 * Counts timer wakes against a setting read afresh at each one, and calls the due callback when
 * the count reaches it.
 */
#include "app/update_tick.hpp"

namespace corvanthe {

bool UpdateTickCounter::wake(std::uint32_t every_minutes) {
  if (every_minutes == 0) {
    count_ = 0;
    return false;
  }
  // Stops at the maximum, since a wrap to 0 would restart the wait. With a setting of 3, two wakes
  // answer false and the third true.
  if (count_ < UINT32_MAX) ++count_;
  if (count_ < every_minutes) return false;
  count_ = 0;
  return true;
}

UpdateTick::UpdateTick(TimerService& timers, std::function<std::uint32_t()> read_minutes,
                       std::function<void()> on_due)
    : timers_(timers) {
  timer_ = timers_.every(kUpdateTickInterval, [this, read = std::move(read_minutes), due = std::move(on_due)] {
    if (counter_.wake(read())) due();
  });
}

UpdateTick::~UpdateTick() { timers_.cancel(timer_); }

}  // namespace corvanthe
