#pragma once
// The state of the Codex sync: its run lock.
#include <mutex>

namespace corvanthe {

// Held for a whole Codex sync run (network included): the command and the upload loop
// never run one at once. The market scan memo's lock may be taken under it.
struct CodexRunLock {
  std::mutex mutex;
};

}  // namespace corvanthe
