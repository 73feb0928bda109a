// Analysing and archiving a generated combat log of about 1 GB (advanced logging on), timed
// beside `wc -l`, a plain single-threaded Python parse of the same fields (parse_log.py),
// `gzip -6` and `pigz -6` of the very same file, in the same run (every archive flushed to
// disk before it counts; ours and pigz's in alternating rounds, each round printed, their
// number $CORVANTHE_BENCH_ARCHIVE_ROUNDS, 5 unless set); then the peak memory of
// one analysis beside the file's size. The analysis is also timed beside `wc -l` on a log of
// each layout the game writes (no unit block; blocks of 13, 16, 17, 18 and 19 fields, with
// and without base amounts). Ratios are printed at the end (above 1: our code is faster). A gzip
// log of one line of 64, 128 and 256 MiB and then a short one is queried too: its time grows
// in step with the line's length. A fight against 160,000 creatures whose identifiers differ
// only inside is analysed beside one whose identifiers differ at the end (their ratio near 1).
//
//   combat_log_bench [benchmark flags]
//
// With --benchmark_repetitions=N the ratios are of the medians; adding
// --benchmark_enable_random_interleaving=true interleaves the repetitions, so that a change in
// the machine's load during the run weighs on both sides alike.
//
// The log is written by combat_log_generate into $CORVANTHE_BENCH_DIR (or a temporary
// folder) unless $CORVANTHE_BENCH_LOG names one; $CORVANTHE_BENCH_LOG_BYTES sets its size
// (and that of each layout's log, written beside it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "combat_log/analysis.hpp"
#include "combat_log/compress.hpp"
#include "combat_log/query.hpp"
#include "combat_log/source.hpp"
#include "common/format.hpp"
#include "timed_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

// As the program hands them in: one per core, less the ordered pass's.
unsigned workers() {
  const unsigned cores = combat_log::usable_cpus();
  return cores > 2 ? cores - 1 : 1;
}

// Where the generated logs and the archives go.
fs::path bench_folder() {
  const char* dir = std::getenv("CORVANTHE_BENCH_DIR");
  fs::path folder = dir ? fs::path(dir) : fs::temp_directory_path() / "corvanthe-combat-log-bench";
  fs::create_directories(folder);
  return folder;
}

// The generator's log of `layout` (its --layout word, and any further flags), written once.
std::string generated_log(const std::string& layout, const std::string& flags = "", const std::string& name = "") {
  const fs::path folder = bench_folder();
  const char* bytes = std::getenv("CORVANTHE_BENCH_LOG_BYTES");
  const std::string size = bytes ? bytes : "1000000000";
  const std::string tag = name.empty() ? layout : name;
  const fs::path path = folder / (tag == "17" ? "WoWCombatLog-" + size + ".txt" : "WoWCombatLog-" + tag + "-" + size + ".txt");
  if (!fs::exists(path)) {
    const fs::path part = path.string() + ".partial";
    const std::string command = std::string(COMBAT_LOG_GENERATOR) + " --seed 1 --layout " + layout + " " + flags +
                                " --bytes " + size + " > '" + part.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the generator failed");
    fs::rename(part, path);
  }
  return path.string();
}

const std::string& log_path() {
  static const std::string path = [] {
    if (const char* given = std::getenv("CORVANTHE_BENCH_LOG")) return std::string(given);
    return generated_log("17");
  }();
  return path;
}

// The logs of the per-layout runs: the generator's layout word and further flags, and the name
// the runs print. The last two are written in the clients' shapes: 25 players, boss fights of
// 5 to 10 minutes, and the classic and retail clients' time stamps.
struct LayoutLog {
  const char* layout;
  const char* flags;
  const char* name;
};
const LayoutLog kLayouts[] = {
    {"none", "", "NoBlock"},
    {"v4", "", "Block13"},
    {"v9", "", "Block16Base"},
    {"17", "", "Block17"},
    {"18", "", "Block18Base"},
    {"retail", "", "Block19Base"},
    {"v9", "--players 25 --long --stamps classic", "ClassicClient"},
    {"retail", "--players 25 --long --stamps retail", "RetailClient"},
};

std::string layout_log(const LayoutLog& log) {
  return *log.flags ? generated_log(log.layout, log.flags, log.name) : generated_log(log.layout);
}

void run_shell(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(log_path())));
}

void analyze_file(benchmark::State& state, const std::string& path, unsigned threads) {
  for (auto _ : state) {
    auto source = combat_log::open_log_file(path, false);
    auto result = combat_log::analyze_combat_log(**source, {"classic_era", "", std::nullopt, threads});
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(path)));
}
void analyze(benchmark::State& state, unsigned threads) { analyze_file(state, log_path(), threads); }

void BM_Analyze(benchmark::State& state) { analyze(state, workers()); }
void BM_AnalyzeOneThread(benchmark::State& state) { analyze(state, 0); }
void BM_WcLines(benchmark::State& state) { run_shell(state, "wc -l '" + log_path() + "' > /dev/null"); }
void BM_PythonParse(benchmark::State& state) {
  run_shell(state, std::string("python3 ") + COMBAT_LOG_PARSE_PY + " '" + log_path() + "' > /dev/null");
}

// Archiving is timed as the program archives: into a new file, flushed to disk (fsync) before
// it counts, since the log is removed once its archive is durable. The references do the same
// (`sync FILE` flushes the file), each writing a file of its own in the benchmark's folder.
fs::path archive_output(const std::string& tag) { return bench_folder() / ("archive-" + tag + ".gz"); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our archive of the log, made durable; the seconds it took, or a negative value on a failure.
double archive_once() {
  const fs::path out_path = archive_output("ours");
  fs::remove(out_path);
  const auto start = std::chrono::steady_clock::now();
  auto source = combat_log::open_log_file(log_path(), false);
  if (!source) return -1;
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  auto written = combat_log::gzip_to_fd(**source, out, 6, workers());
  const bool flushed = ::fsync(out) == 0;
  ::close(out);
  const double took = seconds_since(start);
  fs::remove(out_path);
  return written && flushed ? took : -1;
}

// A reference tool's archive of the log, made durable likewise.
double tool_archive_once(const std::string& tool) {
  const fs::path out_path = archive_output(tool.substr(0, tool.find(' ')));
  fs::remove(out_path);
  const std::string command = tool + " -c '" + log_path() + "' > '" + out_path.string() + "' && sync '" +
                              out_path.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  const bool ok = std::system(command.c_str()) == 0;
  const double took = seconds_since(start);
  fs::remove(out_path);
  return ok ? took : -1;
}

// Rounds of our archive and `pigz -6` taken in turns, so that a change in the machine's load
// weighs on both alike; every round is printed at the end.
struct ArchiveRound {
  double ours = 0;
  double pigz = 0;
};
std::vector<ArchiveRound> archive_rounds;

unsigned archive_round_count() {
  const char* given = std::getenv("CORVANTHE_BENCH_ARCHIVE_ROUNDS");
  const long n = given ? std::strtol(given, nullptr, 10) : 5;
  return static_cast<unsigned>(std::clamp(n, 1L, 100L));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Its time is the median of our rounds.
void BM_Archive(benchmark::State& state) {
  for (auto _ : state) {
    archive_rounds.clear();
    std::vector<double> ours;
    for (unsigned round = 0; round < archive_round_count(); ++round) {
      ArchiveRound r;
      // Which goes first alternates too.
      if (round % 2 == 0) {
        r.ours = archive_once();
        r.pigz = tool_archive_once("pigz -6");
      } else {
        r.pigz = tool_archive_once("pigz -6");
        r.ours = archive_once();
      }
      if (r.ours < 0 || r.pigz < 0) {
        state.SkipWithError("archiving failed");
        break;
      }
      archive_rounds.push_back(r);
      ours.push_back(r.ours);
    }
    state.SetIterationTime(median(ours));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(log_path())));
}
void BM_Gzip6(benchmark::State& state) {
  for (auto _ : state) {
    const double took = tool_archive_once("gzip -6");
    if (took < 0) state.SkipWithError("gzip -6 failed");
    state.SetIterationTime(std::max(took, 0.0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(log_path())));
}

// A gzip log whose first line inflates to `mib` MiB, then one short line.
std::string one_line_gzip(std::size_t mib) {
  auto member = [](const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  const std::string chunk = member(std::string(std::size_t{1} << 20, 'a'));
  std::string out;
  for (std::size_t i = 0; i < mib; ++i) out += chunk;
  return out + member("\n4/12 20:00:00.000  SPELL_CAST_SUCCESS,Player-1-1,\"A-B\",0x511,0x0,0000000000000000,nil,0x0,0x0,1,\"x\",0x1\n");
}
void BM_OneLineGzip(benchmark::State& state) {
  const std::string gz = one_line_gzip(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto source = combat_log::memory_source(gz, true);
    auto page = combat_log::query_log_events(*source, combat_log::EventQuery{});
    if (page.total_matched != 1) state.SkipWithError("the line after the long one was not read");
  }
}
BENCHMARK(BM_OneLineGzip)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A fight against 160,000 creatures of one kind, each hit once, whose identifiers differ only
// inside (the server id and the spawn id's first digits, between the first, middle and last
// eight bytes) or only at the end (the spawn id's last digits): the same lengths, lines and bytes.
std::string many_units_log(bool inside) {
  std::string out = "4/12 20:00:00.000  ENCOUNTER_START,672,\"Ragnaros\",9,40,409\n";
  constexpr int kUnits = 160000;
  for (int i = 0; i < kUnits; ++i) {
    const std::string guid = inside ? corvanthe::format("Creature-0-{:04}-409-12345-11502-{:02X}00000001", i % 10000, i / 10000)
                                    : corvanthe::format("Creature-0-5209-409-12345-11502-{:010X}", i);
    const int ms = 1000 + i / 20;
    out += corvanthe::format("4/12 20:{:02}:{:02}.{:03}  SPELL_DAMAGE,Player-4395-{:08X},\"Thrall-Realm\",0x511,0x0,{},"
                             "\"Molten Giant\",0x10a48,0x0,133,\"Fireball\",0x4,{},-1,4,0,0,0,nil,nil,nil\n",
                             ms / 60000, ms / 1000 % 60, ms % 1000, 0x1000 + i % 20, guid, 100 + i % 900);
  }
  return out + "4/12 20:10:00.000  ENCOUNTER_END,672,\"Ragnaros\",9,40,1\n";
}
void analyze_many_units(benchmark::State& state, bool inside) {
  const std::string text = many_units_log(inside);
  for (auto _ : state) {
    auto source = combat_log::memory_source(text, false);
    auto result = combat_log::analyze_combat_log(*source, {"classic_era", "", std::nullopt, workers()});
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
void BM_AnalyzeIdsAlikeButInside(benchmark::State& state) { analyze_many_units(state, true); }
void BM_AnalyzeIdsAlikeButAtTheEnd(benchmark::State& state) { analyze_many_units(state, false); }
BENCHMARK(BM_AnalyzeIdsAlikeButInside)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalyzeIdsAlikeButAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalyzeOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PythonParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Archive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Peak resident memory of one analysis in a process of its own, in KiB, as the analyser reads
// it for itself: the rusage of a child also counts this process's memory at the fork, which
// the kernel keeps across exec.
long analysis_peak_kib() {
  const std::string command = std::string(COMBAT_LOG_ANALYZER) + " '" + log_path() + "' " + std::to_string(workers());
  std::FILE* out = ::popen(command.c_str(), "r");
  if (!out) return -1;
  long peak = -1;
  char row[512];
  while (std::fgets(row, sizeof row, out)) {
    if (const char* at = std::strstr(row, "peak ")) peak = std::strtol(at + 5, nullptr, 10);
  }
  ::pclose(out);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  corvanthe::combat_log::tune_heap();  // as the programs that analyse logs set it
  for (const LayoutLog& log : kLayouts) {
    const std::string name = log.name;
    benchmark::RegisterBenchmark(("BM_AnalyzeLayout" + name).c_str(),
                                 [log](benchmark::State& state) { analyze_file(state, layout_log(log), workers()); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_WcLinesLayout" + name).c_str(),
                                 [log](benchmark::State& state) {
                                   const std::string path = layout_log(log);
                                   for (auto _ : state) {
                                     if (std::system(("wc -l '" + path + "' > /dev/null").c_str()) != 0)
                                       state.SkipWithError("wc -l failed");
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
  }
  return bench::run_timed(argc, argv, [](const std::map<std::string, double>& t) {
    for (const LayoutLog& log : kLayouts) {
      const std::string ours = std::string("BM_AnalyzeLayout") + log.name;
      const std::string theirs = std::string("BM_WcLinesLayout") + log.name;
      if (t.count(ours) && t.count(theirs)) {
        std::cout << ours << " vs " << theirs << ": " << t.at(theirs) / t.at(ours) << "x\n";
      }
    }
    auto ratio = [&](const char* ours, const char* theirs) {
      if (t.count(ours) && t.count(theirs)) {
        std::cout << ours << " vs " << theirs << ": " << t.at(theirs) / t.at(ours) << "x\n";
      }
    };
    // Near 1: identifiers that differ only inside cost what those that differ at the end cost.
    if (t.count("BM_AnalyzeIdsAlikeButInside") && t.count("BM_AnalyzeIdsAlikeButAtTheEnd")) {
      std::cout << "BM_AnalyzeIdsAlikeButInside / BM_AnalyzeIdsAlikeButAtTheEnd: "
                << t.at("BM_AnalyzeIdsAlikeButInside") / t.at("BM_AnalyzeIdsAlikeButAtTheEnd") << "\n";
    }
    ratio("BM_Analyze", "BM_WcLines");
    ratio("BM_Analyze", "BM_PythonParse");
    ratio("BM_AnalyzeOneThread", "BM_WcLines");
    ratio("BM_Archive", "BM_Gzip6");
    if (!archive_rounds.empty()) {
      std::vector<double> ours, pigz;
      for (std::size_t i = 0; i < archive_rounds.size(); ++i) {
        const ArchiveRound& r = archive_rounds[i];
        std::printf("archive round %zu: ours %.0f ms, pigz -6 %.0f ms (both flushed to disk): %.2fx\n", i + 1,
                    r.ours * 1e3, r.pigz * 1e3, r.pigz / r.ours);
        ours.push_back(r.ours);
        pigz.push_back(r.pigz);
      }
      std::printf("BM_Archive vs pigz -6: %.2fx (medians of %zu rounds: ours %.0f ms, pigz -6 %.0f ms)\n",
                  median(pigz) / median(ours), archive_rounds.size(), median(ours) * 1e3, median(pigz) * 1e3);
    }
    const auto size = fs::file_size(log_path());
    const long peak = analysis_peak_kib();
    std::cout << "log " << size / (1024 * 1024) << " MiB, " << workers() << " workers; peak RSS of one analysis "
              << peak / 1024 << " MiB\n";
  });
}
