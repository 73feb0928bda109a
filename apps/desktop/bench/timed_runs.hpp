// Shared by the benchmarks that time the program's code beside reference tools in the same
// run: a console reporter that keeps each benchmark's real time per iteration, and a main
// loop that prints the ratios once every benchmark has run.
#pragma once

#include <benchmark/benchmark.h>

#include "common/files.hpp"
#include "common/format.hpp"
#include "process/process.hpp"

#include <functional>
#include <string_view>
#include <map>
#include <string>
#include <vector>

namespace corvanthe::bench {

class TimedRunsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  // Real time per iteration by benchmark function name, in the benchmarks' time unit.
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

// Runs the benchmarks the command line picks, then hands their times to `print_ratios`.
inline int run_timed(int argc, char** argv, const std::function<void(const std::map<std::string, double>&)>& print_ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimedRunsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter.times());
  benchmark::Shutdown();
  return 0;
}

// Times `lua5.1 -e 'dofile(PATH)'` of a generated file, the reference beside the readers.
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
