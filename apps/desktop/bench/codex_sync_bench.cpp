// The Codex sync run over a generated 100 MB CorvantheCompanion.lua in the game's format with
// every Codex table full (items, quests, NPCs with drops and spawns, objects, spells, recipes,
// zone maps), signed out so that everything stays in the spool:
// - the first run (no ledger, no spool: parse, every section, the spool and ledger written)
//   beside `lua5.1 -e 'dofile(...)'` of the same file;
// - an unchanged run (the file's digest matches its cursor; ledger and the full spool read)
//   beside python3's json.load of the very spool and ledger it reads.
// Both pairs run in the same process, one after the other; the ratios are printed at the end.
//   codex_sync_bench [--benchmark flags]  |  codex_sync_bench --write-file=PATH
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "codex/spool.hpp"
#include "codex/sync.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "lua_reference.hpp"
#include "process/process.hpp"
#include "records/client.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

// This is 104,857,600 bytes. The shares passed to section() add up to 0.995, so the finished file
// lands just under or around 100 MiB.
constexpr std::size_t kTargetBytes = 100u << 20;

// Texts come from small pools, so that Lua 5.1's 2^18 constants per chunk are not reached
// while the file grows.
struct Pools {
  // The percentage repeats after seven texts, but the line number in brackets keeps the 400 texts
  // distinct.
  std::vector<std::string> lines;
  std::vector<std::string> zones;
  Pools() {
    for (int i = 0; i < 400; ++i) lines.push_back(format("Equip: Improves your chance to hit by {}% (line {}).", i % 7, i));
    for (int i = 0; i < 40; ++i) zones.push_back(format("Zone {}", i));
  }
};

// Writes `count` neighbouring pool texts, starting at seed * 7 and wrapping at the pool's end.
// With 400 texts, seed 57 starts at 399 and goes on with 0. The counts used here, 30 and 12, are
// below the pool size, so no text repeats within one list. The entries are positional; the "--
// [n]" after them is a Lua comment in the style of the game's own files.
void list_of(std::string& out, const char* key, const std::vector<std::string>& pool, int seed, int count) {
  out += format("\t\t\t\t[\"{}\"] = {{\n", key);
  for (int l = 0; l < count; ++l) out += format("\t\t\t\t\t\"{}\", -- [{}]\n", pool[(seed * 7 + l) % pool.size()], l + 1);
  out += "\t\t\t\t},\n";
}

// Twelve spawns in neighbouring zones, with values spread by remainders: x runs from 1.5 to 97.5,
// y from 1.25 to 97.25 and c from 1 to 5. For seed 1 the first spawn is "Zone 1" at 4.5, 2.25 with
// c = 1, and the last is "Zone 12" at 81.5, 26.25 with c = 2.
void spawns_of(std::string& out, const Pools& pools, int seed) {
  out += "\t\t\t\t[\"spawns\"] = {\n";
  for (int s = 0; s < 12; ++s) {
    out += format("\t\t\t\t\t{{\n\t\t\t\t\t\t[\"zone\"] = \"{}\",\n\t\t\t\t\t\t[\"x\"] = {}.5,\n\t\t\t\t\t\t[\"y\"] = {}.25,\n"
                  "\t\t\t\t\t\t[\"c\"] = {},\n\t\t\t\t\t}}, -- [{}]\n",
                  pools.zones[(seed + s) % pools.zones.size()], (seed * 3 + s * 7) % 97 + 1, (seed + s * 11) % 97 + 1,
                  s % 5 + 1, s + 1);
  }
  out += "\t\t\t\t},\n";
}

// Ten drops keyed by item id, from 1000 to 5999. The keys of one table lie 31 apart and span 279,
// less than the 5000 they wrap at, so none is written twice. Seed 1 gives 1013, 1044 and so on up
// to 1292.
void drops_of(std::string& out, const char* key, int seed) {
  out += format("\t\t\t\t[\"{}\"] = {{\n", key);
  for (int d = 0; d < 10; ++d) out += format("\t\t\t\t\t[{}] = {},\n", 1000 + (seed * 13 + d * 31) % 5000, d % 9 + 1);
  out += "\t\t\t\t},\n";
}

// Builds the whole file in memory from ids and fixed texts, with no random source, so repeated
// calls return the same bytes and runs can be compared.
std::string generate() {
  const Pools pools;
  std::string out = "\nCorvantheCompanionDB = {\n\t[\"codex\"] = {\n\t\t[\"flavor\"] = \"retail\",\n"
                    "\t\t[\"realm\"] = \"Stormrage\",\n";
  // Writes one Codex table, leaving just the fields of a record to `entry`. The limit is measured
  // from where the section starts, so an overshoot in one section takes nothing from the next. The
  // size is checked before a record is begun, so the last one is complete and the section passes
  // its share by less than one record. For items the share is 0.40, or 41,943,040 bytes.
  auto section = [&](const char* name, double share, auto&& entry) {
    const std::size_t until = out.size() + static_cast<std::size_t>(share * kTargetBytes);
    out += format("\t\t[\"{}\"] = {{\n", name);
    for (int id = 1; out.size() < until; ++id) {
      out += format("\t\t\t[{}] = {{\n", id);
      entry(id);
      out += "\t\t\t},\n";
    }
    out += "\t\t},\n";
  };
  section("items", 0.40, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Item {}\",\n\t\t\t\t[\"quality\"] = {},\n\t\t\t\t[\"ilvl\"] = {},\n"
                  "\t\t\t\t[\"icon\"] = \"INV_Misc_{}\",\n\t\t\t\t[\"ts\"] = 1700000000,\n",
                  id, id % 6, id % 80, id % 50);
    list_of(out, "lines", pools.lines, id, 30);
  });
  // The description takes the pool text after the objective's, so the two differ within a quest;
  // at id 399 the objective is text 399 and the description wraps to text 0.
  section("quests", 0.10, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Quest {}\",\n\t\t\t\t[\"qlvl\"] = {},\n\t\t\t\t[\"zone\"] = \"{}\",\n"
                  "\t\t\t\t[\"obj\"] = \"{}\",\n\t\t\t\t[\"desc\"] = \"{}\",\n\t\t\t\t[\"ts\"] = 1700000000,\n",
                  id, id % 60, pools.zones[id % pools.zones.size()], pools.lines[id % pools.lines.size()],
                  pools.lines[(id + 1) % pools.lines.size()]);
    // A positional list, unlike the drops, which are keyed by item id. It is appended without
    // format, so its braces are single, while the reagents of the recipes need them doubled.
    out += "\t\t\t\t[\"rewards\"] = {\n\t\t\t\t\t2589, -- [1]\n\t\t\t\t\t2592, -- [2]\n\t\t\t\t},\n";
  });
  // run_once rejects a sync that leaves no NPCs pending, so this section has to stay in the file.
  // The levels follow the id: NPC 125 gets minL 5, maxL 6 and maxHp 225.
  section("npcs", 0.25, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Npc {}\",\n\t\t\t\t[\"ctype\"] = \"Beast\",\n\t\t\t\t[\"maxHp\"] = {},\n"
                  "\t\t\t\t[\"minL\"] = {},\n\t\t\t\t[\"maxL\"] = {},\n\t\t\t\t[\"zone\"] = \"{}\",\n"
                  "\t\t\t\t[\"kills\"] = {},\n\t\t\t\t[\"ts\"] = 1700000000,\n",
                  id, 100 + id % 900, id % 60, id % 60 + 1, pools.zones[id % pools.zones.size()], id % 300);
    drops_of(out, "drops", id);
    spawns_of(out, pools, id);
  });
  section("objects", 0.10, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Object {}\",\n\t\t\t\t[\"zone\"] = \"{}\",\n\t\t\t\t[\"opens\"] = {},\n"
                  "\t\t\t\t[\"ts\"] = 1700000000,\n",
                  id, pools.zones[id % pools.zones.size()], id % 50);
    drops_of(out, "drops", id);
    spawns_of(out, pools, id);
  });
  section("spells", 0.10, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Spell {}\",\n\t\t\t\t[\"rank\"] = \"Rank {}\",\n\t\t\t\t[\"cast\"] = \"1.5 sec cast\",\n"
                  "\t\t\t\t[\"ts\"] = 1700000000,\n",
                  id, id % 10);
    list_of(out, "lines", pools.lines, id, 12);
  });
  section("recipes", 0.04, [&](int id) {
    out += format("\t\t\t\t[\"name\"] = \"Recipe {}\",\n\t\t\t\t[\"prof\"] = \"Tailoring\",\n\t\t\t\t[\"outId\"] = {},\n"
                  "\t\t\t\t[\"outCnt\"] = 1,\n\t\t\t\t[\"reagents\"] = {{\n\t\t\t\t\t[2589] = 2,\n\t\t\t\t\t[2592] = 1,\n"
                  "\t\t\t\t}},\n",
                  id, 2000 + id % 3000);
  });
  section("zoneMaps", 0.005, [&](int id) {
    out += format("\t\t\t\t[\"zone\"] = \"Map {}\",\n\t\t\t\t[\"lw\"] = 1002,\n\t\t\t\t[\"lh\"] = 668,\n\t\t\t\t[\"tiles\"] = {{\n", id);
    // Neighbouring maps take adjoining blocks of twelve tile numbers: map 1 has 100012 to 100023,
    // map 2 starts at 100024.
    for (int t = 0; t < 12; ++t) out += format("\t\t\t\t\t{}, -- [{}]\n", 100000 + (id * 12 + t) % 50000, t + 1);
    out += "\t\t\t\t},\n";
  });
  out += "\t},\n\t[\"schemaVersion\"] = 3,\n}\n";
  return out;
}

// The game folder, the saved file and the program's own state, under one folder named after the
// process id so that parallel runs do not meet. The constructor works in order: the file must be
// on disk before a benchmark syncs, and the client's paths must name the same game folder the file
// was put in.
struct Workspace {
  fs::path dir;
  fs::path file;
  std::size_t bytes = 0;
  std::unique_ptr<AppState> state;
  WowClient client;

  Workspace() {
    dir = fs::temp_directory_path() / format("cv-codex-bench-{}", ::getpid());
    const fs::path game = dir / "game" / "_retail_";
    file = game / "WTF" / "Account" / "ACC" / "SavedVariables" / "CorvantheCompanion.lua";
    fs::create_directories(file.parent_path());
    fs::create_directories(game / "Interface" / "AddOns");
    std::string text = generate();
    bytes = text.size();
    if (!files::write_atomic(file, text)) std::abort();
    DirectoryEnvironment env;
    // Home, configuration and data are pointed into the temporary folder, so that the state is
    // built from an empty profile and not from the user's own.
    env.home = (dir / "home").string();
    env.xdg_config_home = (dir / "config").string();
    env.xdg_data_home = (dir / "data").string();
    auto built = init_app_state(env);
    if (!built) {
      std::cerr << built.error() << "\n";
      std::abort();
    }
    state = std::move(*built);
    client.id = (game / "Interface" / "AddOns").string();
    client.name = "Retail";
    client.path = game.string();
    client.addons_path = client.id;
    client.flavor = Flavor::Retail;
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Puts the workspace back to the state before a first run. Removing a file that is not there is
  // no error for fs::remove, so this also works before anything has been synced.
  void forget() {
    std::error_code ec;
    fs::remove(codex_local_spool_path(state->store), ec);
    fs::remove(codex_sync_ledger_path(state->store), ec);
  }
};

// Built on first use. The benchmarks reach it before their timed loops begin, which keeps
// generating the file and building the state out of the measured time.
Workspace& workspace() {
  static Workspace instance;
  return instance;
}

// One sync with its result checked. On false the benchmark has already been marked as skipped with
// a message, and the caller must return at once.
bool run_once(benchmark::State& state) {
  auto& ws = workspace();
  auto status = sync_codex_from_saved_variables({ws.state->store, *ws.state->http, ws.state->codex_run, ws.state->market}, ws.client);
  if (!status) {
    state.SkipWithError(status.error().c_str());
    return false;
  }
  // A sync that read little or nothing would look very fast, so an answer without tracked items or
  // pending NPCs ends the benchmark instead of being counted.
  if (status->local_items_tracked == 0 || status->pending_npcs == 0) {
    state.SkipWithError("the generated file did not read whole");
    return false;
  }
  // Set again by each call, so the value reported is that of the last sync. Recipes and zone maps
  // are not part of the sum.
  state.counters["pending_records"] = static_cast<double>(status->pending_items + status->pending_quests +
                                                         status->pending_npcs + status->pending_objects +
                                                         status->pending_spells);
  return true;
}

void BM_FirstRun(benchmark::State& state) {
  auto& ws = workspace();
  for (auto _ : state) {
    // Deleting the old spool and ledger is kept off the clock, since it is not part of a first
    // run.
    state.PauseTiming();
    ws.forget();
    state.ResumeTiming();
    if (!run_once(state)) return;
  }
  state.counters["file_MB"] = static_cast<double>(ws.bytes) / (1 << 20);
}

void BM_Lua51Dofile(benchmark::State& state) { bench::time_lua51_dofile(state, workspace().file.string()); }

// Clears the files and does one untimed sync first, so the loop finds a matching cursor and a full
// spool whichever benchmarks ran before it.
void BM_UnchangedRun(benchmark::State& state) {
  auto& ws = workspace();
  ws.forget();
  if (!run_once(state)) return;
  for (auto _ : state) {
    if (!run_once(state)) return;
  }
  std::error_code ec;
  state.counters["spool_MB"] = static_cast<double>(fs::file_size(codex_local_spool_path(ws.state->store), ec)) / (1 << 20);
}

// Creates neither of the two files it loads: they are the ones left behind by the syncs of the
// benchmarks registered before it, so it has to stay after them.
void BM_PythonJsonLoadSpoolAndLedger(benchmark::State& state) {
  auto& ws = workspace();
  const std::vector<std::string> argv = {
      "python3", "-c", "import json, sys\nfor p in sys.argv[1:]:\n    json.load(open(p, encoding='utf-8'))",
      codex_local_spool_path(ws.state->store).string(), codex_sync_ledger_path(ws.state->store).string()};
  for (auto _ : state) {
    auto run = run_process(argv);
    if (!run || !run->success()) {
      // The joined text is a temporary that lives until the end of this statement, so the pointer
      // from c_str() holds during the call.
      state.SkipWithError(run ? ("python3 failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
}

// The order of these four lines is the order of the runs, and the last one needs the files of the
// third. Wall time is used because lua5.1 and python3 work in child processes, whose CPU time is
// not this process's own. The count is fixed at five, as one iteration is long.
BENCHMARK(BM_FirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnchangedRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PythonJsonLoadSpoolAndLedger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A pair is left out when either time is missing, for example after a filter. A ratio below 1
// means the sync was faster: 800 ms against 1000 ms prints 0.80x. The goal is printed beside it
// and not checked.
void print_ratios(const std::map<std::string, double>& times) {
  auto ratio = [&](const char* ours, const char* reference, const char* label, const char* goal) {
    auto a = times.find(ours);
    auto b = times.find(reference);
    if (a == times.end() || b == times.end()) return;
    std::cout << format("{} = {:.2f}x  ({:.0f} ms vs {:.0f} ms; goal at most {})\n", label, a->second / b->second,
                        a->second, b->second, goal);
  };
  std::cout << format("\nFile: {:.1f} MB\n", static_cast<double>(workspace().bytes) / (1 << 20));
  ratio("BM_FirstRun", "BM_Lua51Dofile", "first run / lua5.1 dofile", "1x");
  ratio("BM_UnchangedRun", "BM_PythonJsonLoadSpoolAndLedger", "unchanged run / python3 json.load", "0.5x");
}

}  // namespace
}  // namespace corvanthe

// `generate` is handed over as well, so that --write-file can put out the same text the benchmarks
// use.
int main(int argc, char** argv) {
  return corvanthe::bench::run_timed_or_write(argc, argv, corvanthe::generate, corvanthe::print_ratios);
}
