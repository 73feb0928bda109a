#pragma once
// The state of the Battle.net sign-in: the one sign-in in progress, if any.
#include <cstdint>
#include <optional>
#include <string>

#include "account/stop_signal.hpp"
#include "common/guarded.hpp"

namespace corvanthe {

// A Battle.net sign-in that was started and not yet completed, cancelled or replaced. Its
// `state` is also the poll token; `stop` ends its loopback callback listener.
struct PendingBnetLogin {
  StopSender stop;
  std::string state;
  std::string status = "pending";  // "pending", "complete", "expired" or "error"
  std::optional<std::string> error;
  std::uint64_t expires_at = 0;  // Unix seconds
};

// Shared with the sign-in callback listener, which outlives the command that started it.
using PendingBnetLoginSlot = Guarded<std::optional<PendingBnetLogin>>;

}  // namespace corvanthe
