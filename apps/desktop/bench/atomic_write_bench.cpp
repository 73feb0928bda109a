// What one save costs through the file writer: a settings file of 4 KiB and one of 200 KiB
// written over itself, beside the plain sequence many programs use for the same job (a
// named temporary file written, flushed, renamed over the target, the folder flushed), run
// the same way in the same process; the ratios of the two are printed at the end.
//
//   atomic_write_bench [benchmark flags]
//
// The files live in a fresh temporary folder, or in $CORVANTHE_BENCH_DIR when set (to
// measure the writes on a particular disk and file system).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/files.hpp"
#include "common/format.hpp"
#include "timed_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

struct BenchFolder {
  fs::path dir;

  BenchFolder() {
    const fs::path base = std::getenv("CORVANTHE_BENCH_DIR") ? fs::path(std::getenv("CORVANTHE_BENCH_DIR"))
                                                             : fs::temp_directory_path();
    dir = base / format("corvanthe-atomic-write-bench-{}", ::getpid());
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      std::cerr << dir << ": " << ec.message() << "\n";
      std::exit(1);
    }
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BenchFolder& folder() {
  static BenchFolder instance;
  return instance;
}

// Text shaped like a pretty-printed settings file, `bytes` long.
std::string settings_text(std::size_t bytes) {
  std::string text = "{\n";
  for (int n = 0; text.size() + 40 < bytes; ++n) text += format("  \"customPath{:05}\": \"/games/wow/{:05}\",\n", n, n);
  text.resize(bytes - 2, ' ');
  text += "\n}";
  return text;
}

void BM_WriteAtomic(benchmark::State& st, std::size_t bytes) {
  const std::string text = settings_text(bytes);
  const fs::path target = folder().dir / "config.json";
  for (auto _ : st) {
    auto written = files::write_atomic(target, text, 0600);
    if (!written) st.SkipWithError(written.error().c_str());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_WriteAtomic, 4KiB, 4 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteAtomic, 200KiB, 200 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: open a named temporary, write, fsync, rename, fsync the folder.
void BM_PlainTemporaryRename(benchmark::State& st, std::size_t bytes) {
  const std::string text = settings_text(bytes);
  const fs::path target = folder().dir / "plain.json";
  const fs::path temporary = folder().dir / "plain.json.tmp";
  for (auto _ : st) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
      st.SkipWithError("the plain write failed");
      break;
    }
    const int dir = ::open(folder().dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) {
      st.SkipWithError("the folder flush failed");
      break;
    }
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_PlainTemporaryRename, 4KiB, 4 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainTemporaryRename, 200KiB, 200 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

void print_ratios(const std::map<std::string, double>& times) {
  for (const char* size : {"4KiB", "200KiB"}) {
    auto ours = times.find(format("BM_WriteAtomic/{}", size));
    auto plain = times.find(format("BM_PlainTemporaryRename/{}", size));
    if (ours == times.end() || plain == times.end()) continue;
    std::cout << format("{}: write_atomic / plain rename = {:.2f}x ({:.0f} us vs {:.0f} us a save)\n", size,
                        ours->second / plain->second, ours->second, plain->second);
  }
}

}  // namespace

int main(int argc, char** argv) { return corvanthe::bench::run_timed(argc, argv, print_ratios); }
