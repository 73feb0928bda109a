// Reading and writing a realistic state.json: five game clients with 300 tracked add-ons
// each (real add-on names, one to four folders, source and thumbnail links).
//
//   state_bench [benchmark flags]        runs the benchmarks
//   state_bench --write-state=PATH       writes the same state.json to PATH and exits
//
// The store lives in a fresh temporary folder, or in $CORVANTHE_BENCH_DIR when set (to
// measure the writes on a particular disk).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "records/record.hpp"
#include "store/state.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

constexpr int kClients = 5;
constexpr int kAddonsPerClient = 300;

struct Known {
  const char* name;
  const char* folder;
  const char* author;
};

// Add-ons as they appear in real AddOns folders.
constexpr Known kKnown[] = {
    {"Deadly Boss Mods (DBM)", "DBM-Core", "MysticalOS"},
    {"WeakAuras", "WeakAuras", "Mirrored"},
    {"Details! Damage Meter", "Details", "Terciob"},
    {"Plater Nameplates", "Plater", "Terciob"},
    {"BigWigs Bossmods", "BigWigs", "funkehdude"},
    {"ElvUI", "ElvUI", "Elv"},
    {"Bartender4", "Bartender4", "Nevcairiel"},
    {"OmniCC", "OmniCC", "Tuller"},
    {"TomTom", "TomTom", "Cladhaire"},
    {"Auctionator", "Auctionator", "plusmouse"},
    {"GTFO", "GTFO", "Zensunim"},
    {"Questie", "Questie", "AeroScripts"},
    {"Leatrix Plus", "Leatrix_Plus", "Leatrix"},
    {"HandyNotes", "HandyNotes", "Xinhuan"},
    {"Rarity", "Rarity", "SkyLeaf"},
    {"All The Things", "AllTheThings", "Crieve"},
    {"Pawn", "Pawn", "VgerAN"},
    {"SimulationCraft", "Simulationcraft", "Theck"},
    {"Masque", "Masque", "StormFX"},
    {"Method Raid Tools", "MRT", "ykiigor"},
    {"Raider.IO Mythic Plus", "RaiderIO", "Vladinator"},
    {"Hekili Priority Helper", "Hekili", "Hekili"},
    {"Baganator", "Baganator", "plusmouse"},
    {"Shadowed Unit Frames", "ShadowedUnitFrames", "Shadowed"},
    {"Grid2", "Grid2", "Michaelsp"},
    {"Mapster", "Mapster", "Nevcairiel"},
    {"Decursive", "Decursive", "Archarodim"},
    {"Recount", "Recount", "Resike"},
    {"Altoholic", "Altoholic", "Teelo"},
    {"TradeSkillMaster", "TradeSkillMaster", "Sapu94"},
};
constexpr const char* kSuffixes[] = {"", "_Options", "_Config", "_Libraries"};
constexpr const char* kClientFolders[] = {"_retail_", "_classic_", "_classic_era_", "_ptr_", "_anniversary_"};

PersistedState realistic_state() {
  std::mt19937 rng(20240611);  // fixed: every run measures the same file
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  PersistedState state;
  for (int c = 0; c < kClients; ++c) {
    const std::string key =
        format("/home/ana/Games/battlenet/drive_c/Program Files (x86)/World of Warcraft/{}/Interface/AddOns",
               kClientFolders[c]);
    auto& list = state.clients[key];
    for (int i = 0; i < kAddonsPerClient; ++i) {
      const Known& known = kKnown[i % std::size(kKnown)];
      const int variant = i / static_cast<int>(std::size(kKnown));
      TrackedAddon a;
      const int source = pick(20);
      a.provider = source < 14   ? AddonProvider::CurseForge
                   : source < 17 ? AddonProvider::WowInterface
                   : source < 19 ? AddonProvider::GitHub
                                 : AddonProvider::TukUi;
      const std::string base = variant == 0 ? known.folder : format("{}_{}", known.folder, variant);
      switch (a.provider) {
        case AddonProvider::CurseForge:
          a.external_id = std::to_string(100000 + pick(900000));
          a.website_url = format("https://www.curseforge.com/wow/addons/{}", base);
          a.thumbnail_url = format("https://media.forgecdn.net/avatars/thumbnails/{}/{}/64/64/{}.png", pick(999),
                                   pick(999), a.external_id);
          a.installed_file_id = std::to_string(5000000 + pick(999999));
          break;
        case AddonProvider::WowInterface:
          a.external_id = std::to_string(4000 + pick(30000));
          a.website_url = format("https://www.wowinterface.com/downloads/info{}-{}.html", a.external_id, base);
          a.installed_file_id = a.external_id;
          break;
        case AddonProvider::GitHub:
          a.external_id = format("{}/{}", known.author, base);
          a.website_url = format("https://github.com/{}", a.external_id);
          break;
        default:
          a.external_id = base;
          a.website_url = format("https://tukui.org/elvui/{}", base);
          break;
      }
      a.name = variant == 0 ? known.name : format("{} - Module {}", known.name, variant);
      a.author = known.author;
      a.installed_version = format("v11.0.{}-{}-g{:07x}", pick(8), pick(40), rng() & 0xFFFFFFF);
      const int folders = 1 + pick(4);
      for (int f = 0; f < folders; ++f) a.folders.push_back(base + kSuffixes[f]);
      a.release_channel = pick(10) == 0 ? ReleaseChannel::Beta : ReleaseChannel::Release;
      a.pinned = pick(20) == 0;
      list.push_back(std::move(a));
    }
  }
  return state;
}

struct BenchStore {
  fs::path dir;
  Store store;
  PersistedState state = realistic_state();
  std::string text;

  BenchStore() {
    if (const char* chosen = std::getenv("CORVANTHE_BENCH_DIR")) {
      dir = fs::path(chosen) / "corvanthe-state-bench";
    } else {
      dir = fs::temp_directory_path() / format("corvanthe-state-bench-{}", ::getpid());
    }
    auto opened = open_store_at(dir);
    if (!opened) {
      std::cerr << opened.error() << "\n";
      std::exit(1);
    }
    store = *opened;
    if (!replace_state(store, state)) std::exit(1);
    text = *files::read_file(store.state_path);
  }
  ~BenchStore() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BenchStore& bench_store() {
  static BenchStore instance;
  return instance;
}

void set_counters(benchmark::State& st) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bench_store().text.size()));
  st.counters["addons"] = kClients * kAddonsPerClient;
}

// Read and parse the whole file, as every lookup does.
void BM_LoadState(benchmark::State& st) {
  const Store& store = bench_store().store;
  for (auto _ : st) {
    PersistedState loaded = load_state(store);
    benchmark::DoNotOptimize(loaded.clients.size());
  }
  set_counters(st);
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);

// Replace the whole state as a tool would: take the edit lock, read the file (to keep an
// unreadable one aside), serialise, write a temporary file, flush it and rename it.
void BM_SaveState(benchmark::State& st) {
  auto& b = bench_store();
  for (auto _ : st) {
    auto saved = replace_state(b.store, b.state);
    if (!saved) st.SkipWithError(saved.error().c_str());
  }
  set_counters(st);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

// The two halves without the disk: parsing text in memory, and producing the text.
void BM_ParseStateText(benchmark::State& st) {
  const std::string& text = bench_store().text;
  for (auto _ : st) {
    auto parsed = json::from_text<PersistedState>(text);
    benchmark::DoNotOptimize(parsed.has_value());
  }
  set_counters(st);
}
BENCHMARK(BM_ParseStateText)->Unit(benchmark::kMicrosecond);

void BM_StateText(benchmark::State& st) {
  const PersistedState& state = bench_store().state;
  for (auto _ : st) {
    std::string text = json::to_pretty(state);
    benchmark::DoNotOptimize(text.data());
  }
  set_counters(st);
}
BENCHMARK(BM_StateText)->Unit(benchmark::kMicrosecond);

// One whole edit: read, replace one add-on's record, write back.
void BM_UpsertTrackedAddon(benchmark::State& st) {
  auto& b = bench_store();
  const auto& [key, list] = *b.state.clients.begin();
  TrackedAddon record = list[150];
  int n = 0;
  for (auto _ : st) {
    record.installed_version = std::to_string(++n);
    auto done = upsert_tracked_addon(b.store, key, record);
    if (!done) st.SkipWithError(done.error().c_str());
  }
  set_counters(st);
}
BENCHMARK(BM_UpsertTrackedAddon)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-state=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(kWrite)) {
      auto written = files::write_atomic(std::string(arg.substr(kWrite.size())), json::to_pretty(realistic_state()));
      if (!written) {
        std::cerr << written.error() << "\n";
        return 1;
      }
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
