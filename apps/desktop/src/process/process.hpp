#pragma once
// Outside programs (xdg-open, pgrep, hostname), started from an argument vector and never
// through a shell. The program is looked up on PATH.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvanthe {

struct ProcessOutput {
  int exit_code = -1;   // -1 when a signal ended it
  int term_signal = 0;  // the signal that ended it, else 0
  std::string out;      // everything it wrote to standard output
  std::string err;      // ... and to standard error

  bool success() const { return term_signal == 0 && exit_code == 0; }
};

struct RunOptions {
  // Past this the program (with everything it started) is killed and the run fails.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::filesystem::path> working_directory;
};

// Runs the program to its end with standard input empty, capturing both outputs. Not
// starting (program not found, not executable) and time-outs are failures; any exit status
// is a success here: read ProcessOutput::success().
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts the program on its own (its own session, standard streams on /dev/null) and returns
// its process id without waiting; it is reaped in the background when it ends.
Result<int> spawn_detached(const std::vector<std::string>& argv);

}  // namespace corvanthe
