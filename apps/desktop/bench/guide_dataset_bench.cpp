// Building the built-in guide dataset from a full-size route: the three carried files read
// from disk, parsed, joined and prepared, as start-up and every pack switch do.
//
//   guide_dataset_bench [benchmark flags]
//
// The files are the synthetic full-size route of tools/make_guide_data.py (about 3,000
// steps, 3 MB), from $CORVANTHE_GUIDE_BENCH_DATA when set, else generated into a
// temporary folder. scripts/bench.sh times python3's json.load of the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/files.hpp"
#include "guide/dataset.hpp"
#include "guide/records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

fs::path data_folder() {
  static const fs::path folder = [] {
    if (const char* given = std::getenv("CORVANTHE_GUIDE_BENCH_DATA")) return fs::path(given);
    const fs::path made = fs::temp_directory_path() / ("guide-bench-" + std::to_string(::getpid()));
    const std::string tools = std::string(CORVANTHE_DESKTOP_SOURCE_DIR) + "/tools";
    const std::string command = "python3 '" + tools + "/make_guide_data.py' '" + tools + "/guide_data' '" +
                                made.string() + "' --synthetic";
    if (std::system(command.c_str()) != 0) {
      std::cerr << "could not generate the full-size route: " << command << "\n";
      std::exit(1);
    }
    return made;
  }();
  return folder;
}

std::string read_or_die(const char* name) {
  auto text = files::read_file(data_folder() / name);
  if (!text) {
    std::cerr << name << ": " << text.error() << "\n";
    std::exit(1);
  }
  return *text;
}

template <class T>
T parse_or_die(std::string_view text, const char* what) {
  auto value = json::from_text<T>(text);
  if (!value) {
    std::cerr << what << ": " << value.error() << "\n";
    std::exit(1);
  }
  return std::move(*value);
}

void BM_BuildBuiltinDataset(benchmark::State& state) {
  std::size_t steps = 0, bytes = 0;
  for (auto _ : state) {
    const std::string base = read_or_die("forever_guide.json");
    const std::string expansion = read_or_die("forever_guide_30_60.json");
    const std::string plans = read_or_die("forever_class_guides.json");
    GuideDataset dataset = join_guide_expansion(parse_or_die<GuideDataset>(base, "base"),
                                                parse_or_die<BundledGuideExpansion>(expansion, "expansion"),
                                                parse_or_die<std::vector<GuideClassPlan>>(plans, "class plans"));
    dataset = prepare_guide_dataset(std::move(dataset));
    steps = dataset.steps.size();
    bytes = base.size() + expansion.size() + plans.size();
    benchmark::DoNotOptimize(dataset);
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildBuiltinDataset)->Unit(benchmark::kMillisecond);

// Read and parse alone: what python3's json.load does with the same files.
void BM_ReadAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto base = parse_or_die<GuideDataset>(read_or_die("forever_guide.json"), "base");
    auto expansion = parse_or_die<BundledGuideExpansion>(read_or_die("forever_guide_30_60.json"), "expansion");
    auto plans = parse_or_die<std::vector<GuideClassPlan>>(read_or_die("forever_class_guides.json"), "class plans");
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(expansion);
    benchmark::DoNotOptimize(plans);
  }
}
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
