#pragma once
// Whether World of Warcraft runs: the update tick's payload, "is_wow_running" and the guard
// of the WTF restores.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "process/process.hpp"

namespace corvanthe {

// An extended regular expression for pgrep, dots escaped with one backslash.
inline constexpr std::string_view kGameProcessPattern = "World of Warcraft|Wow\\.exe|WowClassic\\.exe";

using ProcessRunner = std::function<Result<ProcessOutput>(const std::vector<std::string>& argv)>;

// Runs `pgrep -i PATTERN` and waits for it; true exactly when it exits with status 0. A
// pgrep that cannot be started reads as "not running".
bool wow_process_running(const ProcessRunner& run = [](const std::vector<std::string>& argv) {
  return run_process(argv);
});

}  // namespace corvanthe
