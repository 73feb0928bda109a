// The reference beside the saved-variables readers: one `lua5.1 -e 'dofile(FILE)'` per
// iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/process.hpp"

namespace corvanthe::bench {

inline void time_lua51_dofile(benchmark::State& state, const std::filesystem::path& file) {
  const std::vector<std::string> argv = {"lua5.1", "-e", "dofile('" + file.string() + "')"};
  for (auto _ : state) {
    auto run = run_process(argv);
    if (!run || !run->success()) {
      state.SkipWithError(run ? ("lua5.1 failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
}

}  // namespace corvanthe::bench
