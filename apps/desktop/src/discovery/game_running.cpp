/*
 * Asks pgrep for the game; its own errors also read as false.
 */
#include "discovery/game_running.hpp"

namespace corvanthe {

bool wow_process_running(const ProcessRunner& run) {
  auto output = run({"pgrep", "-i", std::string(kGameProcessPattern)});
  return output && output->success();
}

}  // namespace corvanthe
