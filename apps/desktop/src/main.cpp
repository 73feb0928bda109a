/*
 * Hands the process arguments to the shell and returns its exit code.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return corvanthe::shell::run(argc, argv); }
