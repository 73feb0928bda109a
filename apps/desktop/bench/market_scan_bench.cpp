// The market scan read cold (no memo, no cache file) over a generated ~80 MB Auctionator.lua
// whose realms are Lua tables and packed (CBOR) strings, beside Lua 5.1 loading the same file
// (`lua5.1 -e 'dofile(...)'`), and the scan-file digest beside `sha256sum`, in one run. The
// file keeps under Lua 5.1's 2^18 constants per chunk.
//   market_scan_bench [--benchmark flags]  |  market_scan_bench --write-file=PATH
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "market/market_scan.hpp"
#include "process/process.hpp"
#include "lua_reference.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFirstDay = 2100;
constexpr int kDays = 30;

std::uint64_t price_of(std::uint32_t item, int day, int salt) { return 1000 + (item * 37 + day * 11 + salt) % 4000; }

void cbor_head(std::string& out, int major, std::uint64_t value) {
  const auto m = static_cast<char>(major << 5);
  if (value < 24) {
    out.push_back(static_cast<char>(m | value));
  } else if (value <= 0xFF) {
    out.push_back(static_cast<char>(m | 24));
    out.push_back(static_cast<char>(value));
  } else {
    out.push_back(static_cast<char>(m | 25));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
  }
}
void cbor_text(std::string& out, std::string_view text) {
  cbor_head(out, 3, text.size());
  out += text;
}

std::string packed_realm(std::uint32_t items) {
  std::string cbor;
  cbor_head(cbor, 5, items);
  for (std::uint32_t id = 1; id <= items; ++id) {
    cbor_text(cbor, std::to_string(id));
    cbor_head(cbor, 5, 4);
    cbor_text(cbor, "m");
    cbor_head(cbor, 0, price_of(id, 0, 3));
    for (const char* map : {"a", "h", "l"}) {
      cbor_text(cbor, map);
      cbor_head(cbor, 5, kDays);
      for (int d = 0; d < kDays; ++d) {
        cbor_text(cbor, std::to_string(kFirstDay + d));
        cbor_head(cbor, 0, *map == 'a' ? static_cast<std::uint64_t>(d + 1) : price_of(id, d, *map == 'h' ? 9 : 0));
      }
    }
  }
  std::string lua = "\"";
  for (unsigned char b : cbor) lua += "\\" + std::to_string(b);
  return lua + "\"";
}

std::string generate() {
  std::string out = "\nAUCTIONATOR_PRICE_DATABASE = {\n\t[\"__dbversion\"] = 6,\n";
  for (const char* realm : {"Firemaw Horde", "Gehennas Alliance"}) {
    out += format("\t[\"{}\"] = {{\n", realm);
    for (std::uint32_t id = 1; id <= 20000; ++id) {
      out += format("\t\t[\"{}\"] = {{\n\t\t\t[\"m\"] = {},\n", id, price_of(id, 0, 1));
      for (const char* map : {"a", "h", "l"}) {
        out += format("\t\t\t[\"{}\"] = {{\n", map);
        for (int d = 0; d < kDays; ++d) {
          out += format("\t\t\t\t[{}] = {},\n", kFirstDay + d,
                        *map == 'a' ? static_cast<std::uint64_t>(d + 1) : price_of(id, d, *map == 'h' ? 9 : 0));
        }
        out += "\t\t\t},\n";
      }
      out += "\t\t},\n";
    }
    out += "\t},\n";
  }
  out += "\t[\"Mograine Horde\"] = " + packed_realm(12000) + ",\n}\n";
  return out;
}

struct Workspace {
  fs::path dir;
  fs::path file;
  WowClient client;
  std::size_t bytes = 0;
  Workspace() {
    dir = fs::temp_directory_path() / format("cv-market-bench-{}", ::getpid());
    const fs::path game = dir / "game" / "_retail_";
    file = game / "WTF" / "Account" / "ACC" / "SavedVariables" / "Auctionator.lua";
    fs::create_directories(file.parent_path());
    std::string text = generate();
    bytes = text.size();
    if (!files::write_atomic(file, text)) std::abort();
    client.id = (game / "Interface" / "AddOns").string();
    client.path = game.string();
    client.addons_path = client.id;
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

void BM_ReadMarketScanCold(benchmark::State& state) {
  auto& ws = workspace();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(ws.dir / "data", ec);
    state.ResumeTiming();
    market::MarketScanMemo memo;
    auto scan = market::read_market_scan(memo, ws.client, ws.dir / "data");
    if (!scan || scan->realms.size() != 3) {
      state.SkipWithError("the generated file did not read whole");
      return;
    }
    benchmark::DoNotOptimize(scan);
  }
  state.counters["file_MB"] = static_cast<double>(ws.bytes) / (1 << 20);
}

void BM_Lua51Dofile(benchmark::State& state) { bench::time_lua51_dofile(state, workspace().file.string()); }

void BM_ScanFileDigest(benchmark::State& state) {
  auto& ws = workspace();
  for (auto _ : state) {
    auto digest = market::hash_market_scan_files({{ws.file, 0, ws.bytes, 0}});
    benchmark::DoNotOptimize(digest);
  }
}

void BM_Sha256sum(benchmark::State& state) {
  auto& ws = workspace();
  const std::vector<std::string> argv = {"sha256sum", ws.file.string()};
  for (auto _ : state) {
    auto run = run_process(argv);
    if (!run || !run->success()) {
      state.SkipWithError("sha256sum failed");
      return;
    }
  }
}

BENCHMARK(BM_ReadMarketScanCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ScanFileDigest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void print_ratios(const std::map<std::string, double>& times) {
  auto ratio = [&](const char* ours, const char* theirs, const char* label, const char* goal) {
    auto a = times.find(ours);
    auto b = times.find(theirs);
    if (a == times.end() || b == times.end()) return;
    std::cout << format("{} = {:.2f}x  ({:.0f} ms vs {:.0f} ms; goal {})\n", label, a->second / b->second, a->second,
                        b->second, goal);
  };
  std::cout << format("\nFile: {:.1f} MB\n", static_cast<double>(workspace().bytes) / (1 << 20));
  ratio("BM_ReadMarketScanCold", "BM_Lua51Dofile", "read_market_scan cold / lua5.1 dofile", "at most 0.5x");
  ratio("BM_ScanFileDigest", "BM_Sha256sum", "scan-file digest / sha256sum", "at most 1.2x");
}

}  // namespace
}  // namespace corvanthe

int main(int argc, char** argv) {
  return corvanthe::bench::run_timed_or_write(argc, argv, corvanthe::generate, corvanthe::print_ratios);
}
