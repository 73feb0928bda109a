// Shared by the benchmarks that time the program's code beside reference tools in the same
// run: a console reporter that keeps each benchmark's real time per iteration, and a main
// loop that prints the ratios once every benchmark has run.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvanthe::bench {

class TimedRunsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && !medians_.count(name)) times_[name] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(name);
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  // Real time per iteration by benchmark function name, in the benchmarks' time unit: the
  // median of the repetitions when repeated, else the last run's.
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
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

}  // namespace corvanthe::bench
