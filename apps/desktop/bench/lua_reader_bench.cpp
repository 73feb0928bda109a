// The saved-variables reader over a generated 100 MB CorvantheCompanion.lua in the game's
// format (characters with cooldowns and armory snapshots, and a large collector table),
// beside Lua 5.1 loading the same file (`lua5.1 -e 'dofile(...)'`) in the same run. The
// file keeps under Lua 5.1's 2^18 constants per chunk, so Lua can load it at all.
//   lua_reader_bench [--benchmark flags]  |  lua_reader_bench --write-file=PATH
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "lua/saved_variables.hpp"
#include "process/process.hpp"
#include "lua_dofile.hpp"
#include "timed_runs.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTargetBytes = 100u << 20;

// The text the game writes: tabs, bracketed keys, "-- [n]" after list items.
std::string generate() {
  std::string out = "\nCorvantheCompanionDB = {\n\t[\"characters\"] = {\n";
  for (int c = 0; c < 50; ++c) {
    out += format("\t\t[\"Realm {} - Hero{}\"] = {{\n\t\t\t[\"name\"] = \"Hero{}\",\n\t\t\t[\"level\"] = 60,\n", c % 5, c, c);
    out += "\t\t\t[\"cooldowns\"] = {\n";
    for (int k = 0; k < 6; ++k) {
      out += format("\t\t\t\t[\"cd:recipe {}\"] = {{\n\t\t\t\t\t[\"name\"] = \"Recipe {}\",\n"
                    "\t\t\t\t\t[\"readyAt\"] = {},\n\t\t\t\t\t[\"recordedAt\"] = 1700000000,\n\t\t\t\t}},\n",
                    k, k, 1700000000 + c * 10 + k);
    }
    out += "\t\t\t},\n\t\t\t[\"armory\"] = {\n\t\t\t\t[\"equipment\"] = {\n";
    for (int s = 1; s <= 19; ++s) {
      out += format("\t\t\t\t\t{{\n\t\t\t\t\t\t[\"slot\"] = {},\n\t\t\t\t\t\t[\"name\"] = \"Gear {}\",\n"
                    "\t\t\t\t\t\t[\"lines\"] = {{\n\t\t\t\t\t\t\t\"+12 Stamina\", -- [1]\n"
                    "\t\t\t\t\t\t\t\"Durability 100 / 100\", -- [2]\n\t\t\t\t\t\t}},\n\t\t\t\t\t}}, -- [{}]\n",
                    s, s, s);
    }
    out += "\t\t\t\t},\n\t\t\t},\n\t\t},\n";
  }
  out += "\t},\n\t[\"codex\"] = {\n\t\t[\"items\"] = {\n";
  // Tooltip lines come from a small pool, so the constants stay few while the text grows.
  std::vector<std::string> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(format("Equip: Improves your chance to hit by {}% (line {}).", i % 7, i));
  for (int id = 1; out.size() < kTargetBytes; ++id) {
    out += format("\t\t\t[{}] = {{\n\t\t\t\t[\"name\"] = \"Item {}\",\n\t\t\t\t[\"quality\"] = {},\n\t\t\t\t[\"lines\"] = {{\n",
                  id, id, id % 6);
    for (int l = 0; l < 40; ++l) out += format("\t\t\t\t\t\"{}\", -- [{}]\n", pool[(id * 7 + l) % pool.size()], l + 1);
    out += "\t\t\t\t},\n\t\t\t},\n";
  }
  out += "\t\t},\n\t},\n\t[\"schemaVersion\"] = 3,\n}\n";
  return out;
}

struct Workspace {
  fs::path dir;
  fs::path file;
  std::size_t bytes = 0;
  Workspace() {
    dir = fs::temp_directory_path() / format("cv-lua-bench-{}", ::getpid());
    fs::create_directories(dir);
    file = dir / "CorvantheCompanion.lua";
    std::string text = generate();
    bytes = text.size();
    if (!files::write_atomic(file, text)) std::abort();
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

void BM_ReadCompanionFile(benchmark::State& state) {
  auto& ws = workspace();
  for (auto _ : state) {
    auto text = files::read_file(ws.file);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    auto table = parse_saved_variable_table(*text, "CorvantheCompanionDB");
    if (!table || !lua_table_field(*table, "codex")) {
      state.SkipWithError("the generated file did not read whole");
      return;
    }
    benchmark::DoNotOptimize(table);
  }
  state.counters["file_MB"] = static_cast<double>(ws.bytes) / (1 << 20);
}

void BM_Lua51Dofile(benchmark::State& state) {
  auto& ws = workspace();
  bench::time_lua51_dofile(state, ws.file);
}

BENCHMARK(BM_ReadCompanionFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void print_ratios(const std::map<std::string, double>& times) {
  auto ours = times.find("BM_ReadCompanionFile");
  auto lua = times.find("BM_Lua51Dofile");
  if (ours == times.end() || lua == times.end()) return;
  std::cout << format("\nFile: {:.1f} MB\nreader / lua5.1 dofile = {:.2f}x  ({:.0f} ms vs {:.0f} ms; goal at most 0.5x)\n",
                      static_cast<double>(workspace().bytes) / (1 << 20), ours->second / lua->second, ours->second,
                      lua->second);
}

}  // namespace
}  // namespace corvanthe

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--write-file=";
    if (std::string_view(argv[i]).starts_with(flag)) {
      return corvanthe::files::write_atomic(argv[i] + flag.size(), corvanthe::generate()) ? 0 : 1;
    }
  }
  return corvanthe::bench::run_timed(argc, argv, corvanthe::print_ratios);
}
