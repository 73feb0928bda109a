// Extracting a large add-on archive: about 3,000 files and 60 MB in five folders (Lua and
// XML text, some binary media), installed from the file on disk into a fresh AddOns folder,
// beside `unzip -q` and `bsdtar -xf` of the very same file into a fresh folder, in the same
// run, each tool also followed by `sync -f` of its output ("Synced"): the installer makes
// every file durable before it swaps the folders in, the plain tools leave theirs in the
// page cache. Ratios are printed at the end (above 1: the installer is faster).
//
//   installer_bench [benchmark flags]       runs the benchmarks
//   installer_bench --write-archive=PATH    writes the archive to PATH and exits
//
// The work folder is a fresh temporary folder, or $CORVANTHE_BENCH_DIR when set.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "combat_log/source.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "installer/local_zip.hpp"
#include "installer/staged_install.hpp"
#include "process/process.hpp"
#include "timed_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

constexpr int kFiles = 3000;
constexpr std::size_t kTargetBytes = 60u << 20;

// Lua-like text from a small vocabulary (compresses about as well as real add-on code),
// with one file in eight being noisy binary "media" that hardly compresses.
std::string make_file(std::mt19937_64& rng, std::size_t size, bool binary) {
  std::string out;
  out.reserve(size + 64);
  if (binary) {
    while (out.size() < size) {
      const std::uint64_t v = rng();
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    out.resize(size);
    return out;
  }
  static const char* words[] = {"local", "function", "end", "return", "if", "then", "else", "for", "in", "pairs",
                                "self", "frame", "SetPoint", "GetText", "db", "profile", "UnitName", "nil",
                                "true", "false", "CreateFrame", "OnEvent", "tinsert", "wipe", "=", "==", "(", ")"};
  while (out.size() < size) {
    const int n = 3 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      out += words[rng() % (sizeof words / sizeof *words)];
      out.push_back(' ');
    }
    out += std::to_string(rng() % 100000);
    out.push_back('\n');
  }
  out.resize(size);
  return out;
}

void write_archive(const fs::path& path) {
  std::mt19937_64 rng(20240131);
  const std::vector<std::string> folders = {"BigAddon", "BigAddon_Options", "BigAddon_Data", "BigAddon_Media",
                                            "BigAddon_Locale"};
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& folder : folders) entries.emplace_back(folder + "/" + folder + ".toc", "## Title: " + folder + "\n");
  const std::size_t average = kTargetBytes / kFiles;
  for (int i = 0; static_cast<int>(entries.size()) < kFiles; ++i) {
    const auto& folder = folders[static_cast<std::size_t>(i) % folders.size()];
    const bool binary = i % 8 == 0;
    const std::size_t size = average / 2 + rng() % average;  // average ± half
    const std::string name = format("{}/modules/m{:02}/{}{}.{}", folder, i % 40, binary ? "tex" : "file", i,
                                    binary ? "blp" : "lua");
    entries.emplace_back(name, make_file(rng, size, binary));
  }

  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

struct Workspace {
  fs::path root;
  fs::path archive;
  std::size_t archive_bytes = 0;
  std::uint64_t content_bytes = 0;

  Workspace() {
    if (const char* dir = std::getenv("CORVANTHE_BENCH_DIR"); dir && *dir) {
      root = fs::path(dir) / "installer-bench";
    } else {
      root = fs::temp_directory_path() / ("cv-installer-bench-" + std::to_string(::getpid()));
    }
    fs::create_directories(root);
    archive = root / "BigAddon.zip";
    write_archive(archive);
    archive_bytes = fs::file_size(archive);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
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
  static Workspace instance;
  return instance;
}

void BM_InstallAddonZip(benchmark::State& state) {
  auto& ws = workspace();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path addons = ws.fresh("AddOns");
    state.ResumeTiming();
    auto bytes = open_local_zip(ws.archive.string());
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    auto folders = install_addon_zip(*bytes, addons.string(), {});
    if (!folders) {
      state.SkipWithError(folders.error().c_str());
      return;
    }
  }
  state.counters["archive_MB"] = static_cast<double>(ws.archive_bytes) / (1 << 20);
}

// A reference tool unpacking the archive into a fresh folder; with `flush`, followed by
// `sync -f` of that folder's file system, so that its output is as durable as the install's.
void run_tool(benchmark::State& state, const std::vector<std::string>& base, const std::string& out_flag,
              bool flush = false) {
  auto& ws = workspace();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = ws.fresh("tool-out");
    std::vector<std::string> argv = base;
    argv.push_back(out_flag);
    argv.push_back(out.string());
    state.ResumeTiming();
    auto run = run_process(argv);
    if (run && run->success() && flush) run = run_process({"sync", "-f", out.string()});
    if (!run || !run->success()) {
      state.SkipWithError(run ? (base.front() + " failed: " + run->err).c_str() : run.error().c_str());
      return;
    }
  }
}

void BM_Unzip(benchmark::State& state) {
  run_tool(state, {"unzip", "-q", "-o", workspace().archive.string()}, "-d");
}

void BM_UnzipSynced(benchmark::State& state) {
  run_tool(state, {"unzip", "-q", "-o", workspace().archive.string()}, "-d", true);
}

void BM_Bsdtar(benchmark::State& state) {
  run_tool(state, {"bsdtar", "-xf", workspace().archive.string()}, "-C");
}

void BM_BsdtarSynced(benchmark::State& state) {
  run_tool(state, {"bsdtar", "-xf", workspace().archive.string()}, "-C", true);
}

BENCHMARK(BM_InstallAddonZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UnzipSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BsdtarSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reference tools' times against ours, as ratios: above 1, ours is faster.
void print_ratios(const std::map<std::string, double>& times) {
  auto ours = times.find("BM_InstallAddonZip");
  if (ours == times.end()) return;
  std::cout << "\nArchive: " << kFiles << " files, " << workspace().archive_bytes / (1 << 20) << " MB on disk\n";
  for (const char* tool : {"BM_Unzip", "BM_UnzipSynced", "BM_Bsdtar", "BM_BsdtarSynced"}) {
    auto found = times.find(tool);
    if (found == times.end()) {
      std::cout << tool << ": not measured (tool missing?)\n";
      continue;
    }
    std::cout << format("{:<15} / install_addon_zip = {:.2f}x  ({:.1f} ms vs {:.1f} ms)\n", tool + 3,
                        found->second / ours->second, found->second, ours->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvanthe::combat_log::tune_heap();  // as the window and the invoke tool set it
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--write-archive=";
    if (std::string_view(argv[i]).starts_with(flag)) {
      write_archive(argv[i] + flag.size());
      return 0;
    }
  }
  return bench::run_timed(argc, argv, print_ratios);
}
