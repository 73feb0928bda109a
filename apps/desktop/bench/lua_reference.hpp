// Shared by the benchmarks of the saved-variables readers: Lua 5.1 loading the same generated
// file as the reference, and the entry that writes the generated file instead of timing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "process/process.hpp"
#include "timed_runs.hpp"

namespace corvanthe::bench {

// Times `lua5.1 -e 'dofile(PATH)'`.
inline void time_lua51_dofile(benchmark::State& state, const std::string& path) {
  const std::vector<std::string> argv = {"lua5.1", "-e", format("dofile('{}')", path)};
  for (auto _ : state) {
    auto run = run_process(argv);
    if (!run || !run->success()) {
      state.SkipWithError(run ? ("lua5.1 failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
}

// `--write-file=PATH` writes the generated file and stops; otherwise the benchmarks run.
inline int run_timed_or_write(int argc, char** argv, const std::function<std::string()>& generate,
                              const std::function<void(const std::map<std::string, double>&)>& print_ratios) {
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--write-file=";
    if (std::string_view(argv[i]).starts_with(flag)) return files::write_atomic(argv[i] + flag.size(), generate()) ? 0 : 1;
  }
  return run_timed(argc, argv, print_ratios);
}

}  // namespace corvanthe::bench
