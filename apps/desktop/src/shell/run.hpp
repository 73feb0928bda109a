#pragma once

namespace corvanthe::shell {

// The program: start-up, the window and its event loop. Returns the exit status.
int run(int argc, char** argv);

}  // namespace corvanthe::shell
