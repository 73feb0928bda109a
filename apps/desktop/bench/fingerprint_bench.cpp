// The fingerprint pass of the remote check over a generated AddOns folder of 300 untracked
// add-ons (a TOC, an XML include file and 100 Lua files each: 30,600 files, about 350 MB),
// with a warm page cache, beside one `find ... -type f -exec cat {} +` pass over the same
// files in the same run. The goal: the fingerprints in at most half the time of the pass.
//
//   fingerprint_bench [benchmark flags]
//
// The tree is generated once into $CORVANTHE_BENCH_DIR/fingerprint-tree (a temporary
// folder when unset, removed at the end) and reused by later runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "addons/fingerprint.hpp"
#include "runtime/runtime.hpp"

// Times the fingerprint function on the blocking pool and on its own, and a find and cat pass,
// over one shared set of files. The passes get their paths and totals from tree(), which makes or
// finds the files on its first call. main makes that call before timing anything, warms the page
// cache, compares the passes in alternation, and then runs the registered benchmarks. A temporary
// tree is deleted last, after the final pass has read it. The environment declared here is what
// the spawned find inherits.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

constexpr int kAddons = 300;
constexpr int kLuaPerAddon = 100;
constexpr int kLuaInXml = 10;
constexpr std::size_t kLuaBytes = 11'400;  // on average, so the tree is about 350 MB

// Strings random words into lines until the target is reached. Lines are finished once begun, so
// the result may be somewhat longer than asked and ends with a line break. It looks like Lua but
// need not parse.
std::string lua_file(std::mt19937& rng, std::size_t target) {
  static const char* const words[] = {"local", "function", "return", "if", "then", "end", "self", "frame",
                                      "UnitHealth", "GetSpellInfo", "table.insert", "pairs", "ipairs", "db",
                                      "options", "value", "nil", "true", "false", "and", "or", "not"};
  std::uniform_int_distribution<int> word(0, static_cast<int>(std::size(words)) - 1);
  std::uniform_int_distribution<int> indent(0, 4);
  std::uniform_int_distribution<int> count(3, 10);
  std::string out;
  out.reserve(target + 128);
  while (out.size() < target) {
    out.append(static_cast<std::size_t>(indent(rng)), '\t');
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      // Words 3, 6 and 9 of a line follow a comma, the others a space; words 1, 5 and 9 get a
      // quoted argument in brackets.
      if (i) out += (i % 3 == 0) ? ", " : " ";
      out += words[word(rng)];
      if (i % 4 == 1) out += "(\"x" + std::to_string(rng() % 1000) + "\")";
    }
    // About one line in five ends in CRLF, so both kinds of line ending occur within a file.
    out += (rng() % 5 == 0) ? "\r\n" : "\n";
  }
  return out;
}

void write_file(const fs::path& path, const std::string& text) {
  // Binary mode writes the generated line endings unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The AddOns folder of the tree, generated when missing.
fs::path make_tree(const fs::path& base) {
  const fs::path addons = base / "fingerprint-tree" / "Interface" / "AddOns";
  // The marker is written last, so a tree whose generation was cut short lacks it and is rebuilt
  // from nothing. It lies outside AddOns and so is neither counted nor read by the passes. It
  // records no sizes: after a change to the constants above, a kept tree has to be deleted by hand
  // to take effect.
  const fs::path done = base / "fingerprint-tree" / ".complete";
  if (fs::exists(done)) return addons;
  fs::remove_all(base / "fingerprint-tree");
  // The fixed seed gives the same tree again with the same standard library.
  std::mt19937 rng(20260101);
  // From 2,850 to 19,950 bytes, which averages to kLuaBytes.
  std::uniform_int_distribution<std::size_t> size(kLuaBytes / 4, kLuaBytes * 7 / 4);
  for (int a = 0; a < kAddons; ++a) {
    const std::string name = "Addon" + std::to_string(a);
    const fs::path folder = addons / name;
    fs::create_directories(folder / "Modules");
    std::string toc = "## Interface: 110200\n## Title: " + name + "\n## Version: 1." + std::to_string(a) + "\n";
    std::string xml = "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\n";
    for (int f = 0; f < kLuaPerAddon; ++f) {
      const std::string file = "Modules/Module" + std::to_string(f) + ".lua";
      write_file(folder / file, lua_file(rng, size(rng)));
      // Modules 0 to 89 are listed in the TOC, and 90 to 99 are reached through Frames.xml. The
      // XML names them without "Modules" because its paths start from its own folder.
      if (f < kLuaPerAddon - kLuaInXml) {
        toc += "Modules\\Module" + std::to_string(f) + ".lua\n";
      } else {
        xml += "  <Script file=\"Module" + std::to_string(f) + ".lua\"/>\n";
      }
    }
    toc += "Modules\\Frames.xml\n";
    write_file(folder / "Modules" / "Frames.xml", xml + "</Ui>\n");
    write_file(folder / (name + ".toc"), toc);
  }
  write_file(done, "");
  return addons;
}

struct Tree {
  fs::path base;
  bool temporary = false;
  fs::path addons;
  std::vector<fs::path> folders;
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
};

Tree& tree() {
  static Tree t = [] {
    Tree made;
    // A variable set to an empty string counts as unset.
    if (const char* dir = std::getenv("CORVANTHE_BENCH_DIR"); dir && *dir) {
      made.base = dir;
    } else {
      made.base = fs::temp_directory_path() / ("cv-fingerprint-bench-" + std::to_string(::getpid()));
      made.temporary = true;
    }
    made.addons = make_tree(made.base);
    for (const auto& entry : fs::directory_iterator(made.addons)) made.folders.push_back(entry.path());
    // Directory iteration has no set order; sorting hands the folders over in the same order in
    // each run.
    std::sort(made.folders.begin(), made.folders.end());
    // Counted from the disk and not from the constants, so the totals also fit a tree kept from an
    // earlier run.
    for (const auto& entry : fs::recursive_directory_iterator(made.addons)) {
      if (entry.is_regular_file()) {
        made.bytes += entry.file_size();
        ++made.files;
      }
    }
    return made;
  }();
  return t;
}

// One `find DIR -type f -exec cat {} +` with its output thrown away; the run's seconds.
double cat_pass(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string path = dir.string();
  // No shell is involved, so "{}" and "+" reach find as they are. The array ends in a null
  // pointer, as the spawn call requires, and points into `path`, which must outlive the call.
  std::vector<char*> argv = {const_cast<char*>("find"), const_cast<char*>(path.c_str()),
                             const_cast<char*>("-type"), const_cast<char*>("f"),
                             const_cast<char*>("-exec"), const_cast<char*>("cat"),
                             const_cast<char*>("{}"), const_cast<char*>("+"), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read after the wait, so the time includes starting find and the cat processes it runs.
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(end - start).count();
}

Runtime& runtime() {
  // The program's own runtime settings: its blocking pool serves the fingerprint pass.
  static Runtime rt;
  return rt;
}

// The end time is taken before `values` is destroyed, so freeing the results is not counted. The
// first call also pays for building the runtime, which is why main discards one pass.
double fingerprint_pass() {
  const auto start = std::chrono::steady_clock::now();
  auto values = addon_fingerprints(tree().addons, tree().folders, &runtime().blocking());
  benchmark::DoNotOptimize(values);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FingerprintsOnBlockingPool(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(fingerprint_pass());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree().bytes));
  state.counters["files"] = static_cast<double>(tree().files);
}
// Manual time makes the library use the seconds given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_FingerprintsOnBlockingPool)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same work with no pool passed in, as a measure of what the pool brings. Here the library's
// clock runs over the whole loop body, so freeing the results is included.
void BM_FingerprintsOneThread(benchmark::State& state) {
  for (auto _ : state) {
    auto values = addon_fingerprints(tree().addons, tree().folders, nullptr);
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree().bytes));
}
BENCHMARK(BM_FingerprintsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CatPass(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(cat_pass(tree().addons));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree().bytes));
}
BENCHMARK(BM_CatPass)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A mistyped flag ends the program before any files are generated.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::cout << "tree: " << tree().folders.size() << " add-ons, " << tree().files << " files, "
            << tree().bytes / (1024 * 1024) << " MiB in " << tree().addons << "\n";
  // Warm the page cache, then compare the best of several alternating runs.
  cat_pass(tree().addons);
  fingerprint_pass();
  double best_fp = 1e9, best_cat = 1e9;
  // Taking turns lets a slow spell of the machine fall on both sides, and the minimum drops the
  // runs that were disturbed. Fingerprints at 400 ms against 1000 ms give 0.40, within the goal;
  // the ratio does not affect the exit code.
  for (int i = 0; i < 7; ++i) {
    best_fp = std::min(best_fp, fingerprint_pass());
    best_cat = std::min(best_cat, cat_pass(tree().addons));
  }
  std::printf("best of 7: fingerprints %.1f ms, find+cat %.1f ms, ratio %.2f (goal: at most 0.50)\n",
              best_fp * 1e3, best_cat * 1e3, best_fp / best_cat);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Tree has no destructor that deletes its files, so it is done here, and a folder given by the
  // user is left for later runs.
  if (tree().temporary) fs::remove_all(tree().base);
  return 0;
}
