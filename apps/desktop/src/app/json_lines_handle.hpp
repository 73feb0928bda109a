#pragma once
// An application handle without a window, for tools: every event is written to a stream as
// one compact JSON line {"event": NAME, "payload": VALUE}.
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "commands/command_table.hpp"

namespace corvanthe {

class JsonLinesAppHandle final : public AppHandle {
 public:
  explicit JsonLinesAppHandle(std::ostream& out) : out_(out) {}

  // Safe from any thread; lines never interleave.
  void emit(const std::string& event, const Json& payload) override;
  // There is no window to show.
  void show_main_window() override {}
  // Remembered; the tool exits with it once the call has answered.
  void request_exit(int code) override;

  std::optional<int> requested_exit() const;

 private:
  std::ostream& out_;
  mutable std::mutex mutex_;
  std::optional<int> exit_code_;
};

}  // namespace corvanthe
