// Analyses one combat log (plain, or gzip when the name ends in ".gz") and prints the number
// of fights, the length of the written analysis, the times and the peak resident memory; for
// timing and memory runs.
//
//   combat_log_analyze FILE [WORKERS [DUMP]]
//
// With DUMP, the whole result (log figures, participants and every fight) is written there,
// one record a line, for comparing two builds' results.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "combat_log/analysis.hpp"
#include "combat_log/source.hpp"
#include "records/record.hpp"

int main(int argc, char** argv) {
  using namespace corvanthe;
  combat_log::tune_heap();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [WORKERS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const unsigned workers = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 0;
  auto source = combat_log::open_log_file(path, path.ends_with(".gz"));
  if (!source) {
    std::fprintf(stderr, "%s\n", source.error().c_str());
    return 1;
  }
  combat_log::AnalysisInput input{"classic_era", "", std::nullopt, workers};
  const auto began = std::chrono::steady_clock::now();
  auto analysis = combat_log::analyze_combat_log(**source, input);
  const auto analysed = std::chrono::steady_clock::now();
  if (!analysis) {
    std::fprintf(stderr, "%s\n", analysis.error().c_str());
    return 1;
  }
  if (argc > 3) {
    std::ofstream dump(argv[3], std::ios::binary);
    const auto& a = *analysis;
    dump << a.title << '\n' << a.flavor << '\n' << a.realm << '\n' << a.zone_name << '\n' << a.started_at << ' '
         << a.duration_ms << ' ' << a.boss_kills << ' ' << a.wipes << '\n';
    for (const auto& row : a.participants) dump << json::to_compact(row) << '\n';
    for (const auto& fight : a.fights) dump << json::to_compact(fight) << '\n';
  }
  const std::size_t written = json::to_compact(analysis->fights).size();  // as the program writes them
  const auto wrote = std::chrono::steady_clock::now();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  // The peak resident memory of this process alone (a parent's, which the kernel's counters
  // keep across exec, is not in it).
  long peak_kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char row[256];
    while (std::fgets(row, sizeof row, status)) {
      if (std::sscanf(row, "VmHWM: %ld kB", &peak_kib) == 1) break;
    }
    std::fclose(status);
  }
  std::printf("%zu fights, %u kills, %u wipes, %zu bytes of analysis; analysis %.0f ms, writing %.0f ms; peak %ld KiB\n",
              analysis->fights.size(), analysis->boss_kills, analysis->wipes, written, ms(began, analysed),
              ms(analysed, wrote), peak_kib);
  return 0;
}
