// "get_guide_state" on the full-size built-in route for a client whose CorvantheCompanion.lua
// is about 16 MB (ten characters with thousands of completed quests, a large Codex table),
// beside `lua5.1 -e 'dofile(FILE)'` of the same file in the same run. The first call is the
// one that reads the file and creates the guide characters; the repeated call, what the
// view's poll costs, finds the file unchanged.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "guide/guide_state.hpp"
#include "guide/runtime.hpp"
#include "process/process.hpp"
#include "store/store.hpp"
#include "lua_reference.hpp"
#include "timed_runs.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

// 16,777,216 bytes. The characters are written first, and Codex items fill the file up to this
// size.
constexpr std::size_t kTargetBytes = 16u << 20;

// Hero0 has the completed quests 103, 106 and so on up to 12100, and the other heroes the same row
// shifted by their number. The highest completed id is 12109, below the active ones from 20000 to
// 20019, so no quest is both completed and active. Levels run from 10 to 55 in steps of five, and
// Hero9 was seen last.
std::string generate() {
  std::string out = "\nCorvantheCompanionDB = {\n\t[\"characters\"] = {\n";
  for (int c = 0; c < 10; ++c) {
    std::string csv;
    for (int q = 1; q <= 4000; ++q) csv += format("{}{}", csv.empty() ? "" : ",", 100 + q * 3 + c);
    out += format("\t\t[\"Realm - Hero{}\"] = {{\n\t\t\t[\"name\"] = \"Hero{}\",\n\t\t\t[\"realm\"] = \"Realm\",\n"
                  "\t\t\t[\"class\"] = \"WARRIOR\",\n\t\t\t[\"raceKey\"] = \"orc\",\n\t\t\t[\"level\"] = {},\n"
                  "\t\t\t[\"lastSeen\"] = {},\n\t\t\t[\"bindLocation\"] = \"Razor Hill\",\n"
                  "\t\t\t[\"quests\"] = {{\n\t\t\t\t[\"completedCsv\"] = \"{}\",\n\t\t\t\t[\"active\"] = {{\n",
                  c, c, 10 + c * 5, 1700000000 + c, csv);
    for (int a = 0; a < 20; ++a) {
      out += format("\t\t\t\t\t[{}] = {{\n\t\t\t\t\t\t[\"complete\"] = false,\n\t\t\t\t\t\t[\"text\"] = \"Boars: 3/10\",\n"
                    "\t\t\t\t\t}},\n",
                    20000 + a);
    }
    out += "\t\t\t\t},\n\t\t\t},\n\t\t\t[\"guide\"] = {\n\t\t\t\t[\"updatedAt\"] = 0,\n\t\t\t},\n\t\t},\n";
  }
  out += "\t},\n\t[\"codex\"] = {\n\t\t[\"items\"] = {\n";
  // The items share 400 texts, so the file grows without adding new string constants for lua5.1 to
  // hold.
  std::vector<std::string> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(format("Equip: Improves your chance to hit by {}% (line {}).", i % 7, i));
  // The size is checked between items, so the last one is written whole and the file may pass the
  // target by less than one item.
  for (int id = 1; out.size() < kTargetBytes; ++id) {
    out += format("\t\t\t[{}] = {{\n\t\t\t\t[\"quality\"] = {},\n\t\t\t\t[\"lines\"] = {{\n", id, id % 6);
    for (int l = 0; l < 40; ++l) out += format("\t\t\t\t\t\"{}\", -- [{}]\n", pool[(id * 7 + l) % pool.size()], l + 1);
    out += "\t\t\t\t},\n\t\t\t},\n";
  }
  out += "\t\t},\n\t},\n}\n";
  return out;
}

// Initialises the runtime in place from the result of init_guide_runtime, so that make_unique
// needs nothing but the store.
struct RuntimeHolder {
  GuideRuntime runtime;
  explicit RuntimeHolder(const Store& store) : runtime(init_guide_runtime(store)) {}
};

// The client's game folder and the program's store, side by side in one temporary folder. The
// runtime sits behind a pointer because it can be made only once the store has been opened in the
// constructor's body. It is declared after the store and is therefore destroyed before it.
struct Workspace {
  fs::path dir;
  fs::path file;
  std::size_t bytes = 0;
  Store store;
  std::unique_ptr<RuntimeHolder> holder;
  WowClient client;
  Workspace() {
    dir = fs::temp_directory_path() / format("cv-guide-state-bench-{}", ::getpid());
    client.id = client.name = "bench";
    client.path = (dir / "wow").string();
    client.addons_path = (dir / "wow" / "Interface" / "AddOns").string();
    fs::create_directories(client.addons_path);
    file = dir / "wow" / "WTF" / "Account" / "ACC" / "SavedVariables" / "CorvantheCompanion.lua";
    fs::create_directories(file.parent_path());
    std::string text = generate();
    bytes = text.size();
    if (!files::write_atomic(file, text)) std::abort();
    auto opened = open_store_at(dir / "data");
    if (!opened) std::abort();
    store = *opened;
    holder = std::make_unique<RuntimeHolder>(store);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

// Times guide_state in one of two conditions. With `fresh`, each iteration first removes the saved
// progress and moves the file's time on by a second, off the clock. The step is added to the
// file's own previous time, so it differs even between iterations within the same second. Without
// it, nothing is touched between calls.
void run_state(benchmark::State& state, bool fresh) {
  auto& ws = workspace();
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      std::error_code ec;
      fs::remove(guide_progress_path(ws.store), ec);
      // A new modification time: the file is read and parsed again, as on the first call.
      fs::last_write_time(ws.file, fs::last_write_time(ws.file) + std::chrono::seconds(1), ec);
      state.ResumeTiming();
    }
    auto answer = guide_state(ws.holder->runtime, ws.store, ws.client, std::nullopt);
    // Ten is the number of characters generate() writes; the two must be changed together.
    if (!answer || answer->characters.size() != 10) {
      state.SkipWithError(answer ? "not every character came back" : answer.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["file_MB"] = static_cast<double>(ws.bytes) / (1 << 20);
}

void BM_GuideStateFirst(benchmark::State& state) { run_state(state, true); }
// Registered after the first-call benchmark, which in a full run has already had the file read and
// the characters created.
void BM_GuideStateRepeated(benchmark::State& state) { run_state(state, false); }

void BM_Lua51Dofile(benchmark::State& state) {
  auto& ws = workspace();
  bench::time_lua51_dofile(state, ws.file.string());
}

// Wall time is used because lua5.1 runs as a separate process, and two seconds as the minimum, so
// that the short repeated call is averaged over many iterations.
BENCHMARK(BM_GuideStateFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GuideStateRepeated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Both ratios share the Lua time, so nothing is printed unless all three benchmarks ran. A first
// call of 150 ms against 1000 ms prints 0.15x, under the goal of 0.25x; the goals are shown and
// not enforced.
void print_ratios(const std::map<std::string, double>& times) {
  auto first = times.find("BM_GuideStateFirst");
  auto repeated = times.find("BM_GuideStateRepeated");
  auto lua = times.find("BM_Lua51Dofile");
  if (first == times.end() || repeated == times.end() || lua == times.end()) return;
  std::cout << format("\nFile: {:.1f} MB\nfirst call / lua5.1 dofile = {:.2f}x ({:.0f} ms vs {:.0f} ms; goal under 0.25x)\n"
                      "repeated call / lua5.1 dofile = {:.2f}x ({:.0f} ms; goal under 0.10x)\n",
                      static_cast<double>(workspace().bytes) / (1 << 20), first->second / lua->second, first->second,
                      lua->second, repeated->second / lua->second, repeated->second);
}

}  // namespace
}  // namespace corvanthe

int main(int argc, char** argv) { return corvanthe::bench::run_timed(argc, argv, corvanthe::print_ratios); }
