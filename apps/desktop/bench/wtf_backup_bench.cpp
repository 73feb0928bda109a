// Snapshotting and restoring a large WTF folder: about 300 MB, made of thousands of small
// SavedVariables files (account-wide and per character, with their .bak copies) and four
// of 50 MB, all Lua table text as the game writes it; and a WTF folder of 100,000 small
// files (the "100k" benchmarks), where the cost per file (walking, opening, flushing)
// rules. Timed beside `zip -r -q` of the very same folder and `unzip -q` and `bsdtar -xf` of
// the very same snapshot into a fresh folder, in the same run, each tool also followed by
// `sync -f` of its output ("+sync"): the restore makes every file durable before it swaps
// WTF in, the plain tools leave theirs in the page cache. Ratios are printed at the end
// (above 1: our code is faster).
//
//   wtf_backup_bench [benchmark flags]      runs the benchmarks
//   wtf_backup_bench --write-wtf=PATH       writes the WTF folder to PATH and exits
//
// The work folder is a fresh temporary folder, or $CORVANTHE_BENCH_DIR when set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "combat_log/source.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "common/format.hpp"
#include "process/process.hpp"
#include "store/store.hpp"
#include "timed_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

constexpr std::size_t kLargeFiles = 4;
constexpr std::size_t kLargeBytes = 50u << 20;
constexpr std::size_t kSmallTotalBytes = 100u << 20;
constexpr std::uint64_t kSnapshotTime = 1700000000;
constexpr const char* kLargeAddons[kLargeFiles] = {"TradeSkillMaster", "AllTheThings", "Details", "Altoholic"};
constexpr const char* kAddons[] = {
    "WeakAuras", "DBM-Core", "BigWigs", "Plater", "ElvUI", "Bartender4", "OmniCC", "TomTom", "Auctionator",
    "GTFO", "Questie", "Leatrix_Plus", "HandyNotes", "Rarity", "Pawn", "Simulationcraft", "Masque", "MRT",
    "RaiderIO", "Hekili", "Baganator", "ShadowedUnitFrames", "Grid2", "Mapster", "Decursive", "Recount",
    "Skada", "Prat-3.0", "Chattynator", "BugSack", "AtlasLoot", "Bagnon", "Dominos", "Kui_Nameplates",
    "SavedInstances", "MythicDungeonTools", "Postal", "Zygor", "RareScanner", "WorldQuestTracker"};
constexpr const char* kKeys[] = {"enabled", "scale", "alpha", "xOffset", "yOffset", "point", "width", "height",
                                 "name", "count", "price", "seen", "texture", "color", "font", "fontSize",
                                 "anchor", "hideInCombat", "locked", "version", "lastSeen", "realm", "class",
                                 "spellId", "duration", "threshold", "sound", "border", "minimap", "hide"};
constexpr const char* kWords[] = {"Default", "Interface\\Icons\\INV_Misc_QuestionMark", "CENTER", "TOPLEFT",
                                  "Friz Quadrata TT", "Outline", "Stormrage", "Tarren Mill", "WARRIOR", "MAGE",
                                  "Ravencrest", "Fire Mage", "Main", "Healing", "Sound\\Interface\\RaidWarning.ogg"};

template <std::size_t N>
const char* pick(std::mt19937_64& rng, const char* const (&list)[N]) {
  return list[rng() % N];
}

// SavedVariables text: nested tables of string and number keys with numbers, booleans
// and strings, indented with tabs as the game writes them.
std::string lua_pool(std::size_t size) {
  std::mt19937_64 rng(20240131);
  std::string out;
  out.reserve(size + 4096);
  int depth = 1;
  while (out.size() < size) {
    const std::uint64_t roll = rng() % 16;
    out.append(static_cast<std::size_t>(depth), '\t');
    if (roll < 2 && depth < 6) {
      if (roll == 0) {
        out += format("[{}] = {{\n", rng() % 250000);
      } else {
        out += format("[\"{} - {}\"] = {{\n", pick(rng, kWords), pick(rng, kKeys));
      }
      ++depth;
    } else if (roll < 4 && depth > 1) {
      out += "},\n";
      --depth;
    } else if (roll < 8) {
      out += format("[\"{}\"] = {},\n", pick(rng, kKeys), rng() % 2 ? "true" : "false");
    } else if (roll < 12) {
      out += format("[\"{}\"] = {}.{},\n", pick(rng, kKeys), rng() % 10000, rng() % 1000000);
    } else {
      out += format("[\"{}\"] = \"{}\",\n", pick(rng, kKeys), pick(rng, kWords));
    }
  }
  return out;
}

void write_file(const fs::path& path, std::string_view head, std::string_view body) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  bool ok = true;
  for (std::string_view part : {head, body, std::string_view("}\n")}) {
    while (ok && !part.empty()) {
      const ssize_t n = ::write(fd, part.data(), part.size());
      ok = n > 0;
      if (ok) part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

struct Tree {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// The SavedVariables folders of two accounts, each with three realms of four characters,
// created.
std::vector<fs::path> saved_variables_folders(const fs::path& wtf) {
  std::vector<fs::path> folders;
  for (const char* account : {"BENCHACCOUNT", "SECONDACCOUNT"}) {
    const fs::path base = wtf / "Account" / account;
    folders.push_back(base / "SavedVariables");
    for (const char* realm : {"Stormrage", "Tarren Mill", "Ravencrest"}) {
      for (int c = 0; c < 4; ++c) folders.push_back(base / realm / format("Character{}", c) / "SavedVariables");
    }
  }
  for (const auto& folder : folders) fs::create_directories(folder);
  return folders;
}

// The WTF folder: Config.wtf, and for two accounts their account-wide SavedVariables
// (the four large files in the first) and three realms of four characters each, every
// character with its own SavedVariables; each small file has its .bak beside it.
Tree write_wtf(const fs::path& wtf) {
  // Slices of one pool at random places: deflate only ever sees 32 KB back, so every file
  // compresses like fresh text.
  const std::string pool = lua_pool(16u << 20);
  std::mt19937_64 rng(7);
  Tree tree;
  auto slice = [&](std::size_t size) {  // from the start of a line
    const std::size_t start = pool.find('\n', rng() % (pool.size() - size - 4096)) + 1;
    return std::string_view(pool).substr(start, size);
  };
  auto put = [&](const fs::path& path, const std::string& head, std::string_view body) {
    write_file(path, head, body);
    ++tree.files;
    tree.bytes += head.size() + body.size() + 2;
  };

  fs::create_directories(wtf);
  put(wtf / "Config.wtf", "SET locale \"enUS\"\nSET portal \"EU\"\n", "SET gxWindow \"1\"\n");
  const std::vector<fs::path> folders = saved_variables_folders(wtf);

  for (std::size_t i = 0; i < kLargeFiles; ++i) {
    const fs::path path = folders.front() / format("{}.lua", kLargeAddons[i]);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    std::size_t left = kLargeBytes;
    while (left > 0) {
      const std::string_view piece = slice(std::min<std::size_t>(left, 1u << 20));
      if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path.string());
      }
      left -= piece.size();
    }
    ::close(fd);
    ++tree.files;
    tree.bytes += kLargeBytes;
  }

  // Small files of 1 to 40 KB, addon by addon, folder by folder, until the total is reached.
  std::uint64_t small = 0;
  for (std::size_t n = 0; small < kSmallTotalBytes; ++n) {
    const fs::path& folder = folders[n % folders.size()];
    const char* addon = kAddons[(n / folders.size()) % std::size(kAddons)];
    const std::size_t round = n / (folders.size() * std::size(kAddons));
    const std::string stem = round == 0 ? std::string(addon) : format("{}_{}", addon, round);
    const std::string head = format("\n{}DB = {{\n", stem);
    const std::string_view body = slice(1024 + rng() % (39u << 10));
    put(folder / (stem + ".lua"), head, body);
    put(folder / (stem + ".lua.bak"), head, body);
    small += 2 * (head.size() + body.size() + 2);
  }
  return tree;
}

// 100,000 files: 50,000 small SavedVariables files of 200 bytes to 2 KB with their .bak
// copies, spread over the same account and character folders.
constexpr std::size_t kManyFiles = 100'000;

Tree write_many_files_wtf(const fs::path& wtf) {
  const std::string pool = lua_pool(4u << 20);
  std::mt19937_64 rng(11);
  Tree tree;
  const std::vector<fs::path> folders = saved_variables_folders(wtf);
  for (std::size_t n = 0; tree.files < kManyFiles; ++n) {
    const fs::path& folder = folders[n % folders.size()];
    const std::string stem = format("{}_{}", kAddons[n % std::size(kAddons)], n);
    const std::string head = format("\n{}DB = {{\n", stem);
    const std::size_t size = 200 + rng() % 1800;
    const std::size_t start = pool.find('\n', rng() % (pool.size() - size - 4096)) + 1;
    const std::string_view body = std::string_view(pool).substr(start, size);
    for (const char* ending : {".lua", ".lua.bak"}) {
      write_file(folder / (stem + ending), head, body);
      ++tree.files;
      tree.bytes += head.size() + body.size() + 2;
    }
  }
  return tree;
}

struct Workspace {
  fs::path root;
  Store store;
  WowClient source;  // the client whose WTF is snapshotted
  WowClient target;  // the client a snapshot is restored into (its WTF removed before each run)
  Tree tree;
  std::string snapshot_id;
  fs::path snapshot_path;

  Workspace(const std::string& name, Tree (*write)(const fs::path&)) {
    if (const char* dir = std::getenv("CORVANTHE_BENCH_DIR"); dir && *dir) {
      root = fs::path(dir) / ("wtf-backup-bench" + name);
    } else {
      root = fs::temp_directory_path() / ("cv-wtf-backup-bench" + name + "-" + std::to_string(::getpid()));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    auto opened = open_store_at(root / "config");
    if (!opened) throw std::runtime_error(opened.error());
    store = *opened;
    source = client(root / "World of Warcraft" / "_retail_");
    target = client(root / "Restored" / "_retail_");
    fs::create_directories(target.path);
    tree = write(fs::path(source.path) / "WTF");
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static WowClient client(const fs::path& path) {
    WowClient out;
    out.id = (path / "Interface" / "AddOns").string();
    out.name = "Retail";
    out.flavor = Flavor::Retail;
    out.flavor_dir = "_retail_";
    out.path = path.string();
    out.addons_path = out.id;
    return out;
  }

  // Takes the snapshot that the restore and unzip benchmarks read, once.
  const std::string& snapshot() {
    if (snapshot_id.empty()) {
      auto made = create_local_wtf_backup(store, source, std::string("bench"), kSnapshotTime);
      if (!made) throw std::runtime_error(made.error());
      snapshot_id = made->id;
      snapshot_path = made->path;
    }
    return snapshot_id;
  }

  // A fresh, empty output folder.
  fs::path fresh(const std::string& name) const {
    const fs::path out = root / name;
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    return out;
  }
};

Workspace& workspace() {
  static Workspace instance("", write_wtf);
  return instance;
}

Workspace& many_files_workspace() {
  static Workspace instance("-100k", write_many_files_wtf);
  return instance;
}

std::map<std::string, std::uint64_t>& archive_sizes() {
  static std::map<std::string, std::uint64_t> sizes;
  return sizes;
}

void snapshot_runs(benchmark::State& state, Workspace& ws, const char* name) {
  for (auto _ : state) {
    // The same time and label each round: the archive of the round before is replaced.
    auto made = create_local_wtf_backup(ws.store, ws.source, std::string("bench"), kSnapshotTime);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
    archive_sizes()[name] = made->size_bytes;
  }
  state.counters["MB"] = static_cast<double>(ws.tree.bytes) / (1 << 20);
}

void zip_r_runs(benchmark::State& state, Workspace& ws, const char* name) {
  const fs::path out = ws.root / "zip-r.zip";
  RunOptions options;
  options.working_directory = fs::path(ws.source.path) / "WTF";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(out, ec);  // zip -r on an existing archive updates it
    state.ResumeTiming();
    auto run = run_process({"zip", "-r", "-q", out.string(), "."}, options);
    if (!run || !run->success()) {
      state.SkipWithError(run ? ("zip failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
  std::error_code ec;
  archive_sizes()[name] = fs::file_size(out, ec);
}

void restore_runs(benchmark::State& state, Workspace& ws) {
  const std::string id = ws.snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(fs::path(ws.target.path) / "WTF", ec);  // into a client without WTF, like unzip's fresh folder
    state.ResumeTiming();
    if (auto restored = restore_local_wtf_backup(ws.store, ws.target, id); !restored) {
      state.SkipWithError(restored.error().c_str());
      return;
    }
  }
}

// A reference tool unpacking the snapshot into a fresh folder; with `flush`, followed by
// `sync -f` of that folder's file system, so that its output is as durable as the restore's.
void tool_runs(benchmark::State& state, Workspace& ws, const char* tool, bool flush) {
  ws.snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = ws.fresh("unzip-out");
    state.ResumeTiming();
    const std::string name(tool);
    auto run = name == "unzip" ? run_process({"unzip", "-q", "-o", ws.snapshot_path.string(), "-d", out.string()})
                               : run_process({"bsdtar", "-xf", ws.snapshot_path.string(), "-C", out.string()});
    if (run && run->success() && flush) run = run_process({"sync", "-f", out.string()});
    if (!run || !run->success()) {
      state.SkipWithError(run ? (name + " failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
}

void BM_WtfSnapshot(benchmark::State& state) { snapshot_runs(state, workspace(), "BM_WtfSnapshot"); }
void BM_WtfZipR(benchmark::State& state) { zip_r_runs(state, workspace(), "BM_WtfZipR"); }
void BM_WtfRestore(benchmark::State& state) { restore_runs(state, workspace()); }
void BM_WtfUnzip(benchmark::State& state) { tool_runs(state, workspace(), "unzip", false); }
void BM_WtfUnzipSynced(benchmark::State& state) { tool_runs(state, workspace(), "unzip", true); }
void BM_WtfBsdtar(benchmark::State& state) { tool_runs(state, workspace(), "bsdtar", false); }
void BM_WtfBsdtarSynced(benchmark::State& state) { tool_runs(state, workspace(), "bsdtar", true); }
void BM_WtfSnapshot100k(benchmark::State& state) {
  snapshot_runs(state, many_files_workspace(), "BM_WtfSnapshot100k");
}
void BM_WtfZipR100k(benchmark::State& state) { zip_r_runs(state, many_files_workspace(), "BM_WtfZipR100k"); }
void BM_WtfRestore100k(benchmark::State& state) { restore_runs(state, many_files_workspace()); }
void BM_WtfUnzip100k(benchmark::State& state) { tool_runs(state, many_files_workspace(), "unzip", false); }
void BM_WtfUnzipSynced100k(benchmark::State& state) { tool_runs(state, many_files_workspace(), "unzip", true); }
void BM_WtfBsdtar100k(benchmark::State& state) { tool_runs(state, many_files_workspace(), "bsdtar", false); }
void BM_WtfBsdtarSynced100k(benchmark::State& state) { tool_runs(state, many_files_workspace(), "bsdtar", true); }

// A few seconds each: three rounds give a steady mean without a long run.
BENCHMARK(BM_WtfSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfZipR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfUnzipSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfBsdtarSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfSnapshot100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfZipR100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfRestore100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfUnzip100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfUnzipSynced100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfBsdtar100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WtfBsdtarSynced100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference tools' times against ours, as ratios: above 1, ours is faster.
void print_ratios(const std::map<std::string, double>& times) {
  if (times.empty()) return;
  if (times.contains("BM_WtfSnapshot") || times.contains("BM_WtfRestore")) {
    const Tree& tree = workspace().tree;
    std::cout << format("\nWTF folder: {} files, {:.1f} MB\n", tree.files, static_cast<double>(tree.bytes) / (1 << 20));
  }
  if (times.contains("BM_WtfSnapshot100k") || times.contains("BM_WtfRestore100k")) {
    const Tree& tree = many_files_workspace().tree;
    std::cout << format("100k WTF folder: {} files, {:.1f} MB\n", tree.files,
                        static_cast<double>(tree.bytes) / (1 << 20));
  }
  const std::map<std::string, std::string> labels = {
      {"BM_WtfSnapshot", "snapshot"},
      {"BM_WtfZipR", "zip -r -q"},
      {"BM_WtfRestore", "restore"},
      {"BM_WtfUnzip", "unzip -q"},
      {"BM_WtfUnzipSynced", "unzip+sync"},
      {"BM_WtfBsdtar", "bsdtar -xf"},
      {"BM_WtfBsdtarSynced", "bsdtar+sync"},
      {"BM_WtfSnapshot100k", "snapshot 100k"},
      {"BM_WtfZipR100k", "zip 100k"},
      {"BM_WtfRestore100k", "restore 100k"},
      {"BM_WtfUnzip100k", "unzip 100k"},
      {"BM_WtfUnzipSynced100k", "unzip+sync 100k"},
      {"BM_WtfBsdtar100k", "bsdtar 100k"},
      {"BM_WtfBsdtarSynced100k", "bsdtar+sync 100k"}};
  for (const auto& [name, bytes] : archive_sizes()) {
    std::cout << format("{:<16} archive {:.1f} MB\n", labels.at(name), static_cast<double>(bytes) / (1 << 20));
  }
  for (const auto& [tool, ours] :
       {std::pair{"BM_WtfZipR", "BM_WtfSnapshot"}, std::pair{"BM_WtfUnzip", "BM_WtfRestore"},
        std::pair{"BM_WtfUnzipSynced", "BM_WtfRestore"}, std::pair{"BM_WtfBsdtar", "BM_WtfRestore"},
        std::pair{"BM_WtfBsdtarSynced", "BM_WtfRestore"}, std::pair{"BM_WtfZipR100k", "BM_WtfSnapshot100k"},
        std::pair{"BM_WtfUnzip100k", "BM_WtfRestore100k"}, std::pair{"BM_WtfUnzipSynced100k", "BM_WtfRestore100k"},
        std::pair{"BM_WtfBsdtar100k", "BM_WtfRestore100k"}, std::pair{"BM_WtfBsdtarSynced100k", "BM_WtfRestore100k"}}) {
    const auto theirs = times.find(tool);
    const auto mine = times.find(ours);
    if (theirs == times.end() || mine == times.end()) continue;
    std::cout << format("{:<16} / {:<13} = {:.2f}x  ({:.0f} ms vs {:.0f} ms)\n", labels.at(tool), labels.at(ours),
                        theirs->second / mine->second, theirs->second, mine->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvanthe::combat_log::tune_heap();  // as the window and the invoke tool set it
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--write-wtf=";
    if (std::string_view(argv[i]).starts_with(flag)) {
      const Tree tree = write_wtf(argv[i] + flag.size());
      std::cout << tree.files << " files, " << tree.bytes << " bytes\n";
      return 0;
    }
  }
  return bench::run_timed(argc, argv, print_ratios);
}
