#pragma once
// The background update tick: wakes every minute and, every `backgroundCheckMinutes`
// minutes (0 = off), says that the interface should check for add-on updates.
#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/runtime.hpp"

namespace corvanthe {

inline constexpr std::chrono::seconds kUpdateTickInterval{60};

// Whole minutes counted since the last emission.
class UpdateTickCounter {
 public:
  // One wake with the setting read at that moment; true when the tick is due. A setting of
  // 0 clears the count; a setting lower than the count reached is due at once.
  bool wake(std::uint32_t every_minutes);
  std::uint32_t count() const { return count_; }

 private:
  std::uint32_t count_ = 0;
};

// The running loop. `read_minutes` and `on_due` run on the timer service's thread; `on_due`
// should hand its work (the game-running check, the event) to a task.
class UpdateTick {
 public:
  UpdateTick(TimerService& timers, std::function<std::uint32_t()> read_minutes, std::function<void()> on_due);
  ~UpdateTick();
  UpdateTick(const UpdateTick&) = delete;
  UpdateTick& operator=(const UpdateTick&) = delete;

 private:
  TimerService& timers_;
  UpdateTickCounter counter_;
  TimerId timer_ = 0;
};

}  // namespace corvanthe
