#pragma once
// A stand-in for xdg-open, put first on PATH by a test: it writes its arguments, one per
// line, to a file the test names, runs the test's own shell lines if any (what the
// opened program would go on to do), and exits. Fresh machines have no xdg-utils.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "test_env.hpp"

namespace corvanthe::testing {

class XdgOpenStub {
 public:
  // `folder` receives the script (bin/xdg-open) and the file of recorded calls; `then`
  // runs after the call is recorded.
  explicit XdgOpenStub(const fs::path& folder, const std::string& then = "")
      : bin_(folder / "bin"), record_(folder / "xdg-open-calls.txt") {
    write_text(bin_ / "xdg-open",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"" + record_.string() + ".part\"\n"
               "mv \"" + record_.string() + ".part\" \"" + record_.string() + "\"\n" + then);
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
  }

  const fs::path& bin_dir() const { return bin_; }
  // PATH with the stub's folder first.
  std::string path_with_stub() const {
    const char* old = std::getenv("PATH");
    return bin_.string() + ":" + (old ? old : "/usr/bin:/bin");
  }
  bool called() const { return fs::exists(record_); }

  // The arguments of the call. The stub runs detached, so this waits for its record to
  // appear; the bound only keeps a broken run from hanging the suite.
  std::optional<std::vector<std::string>> wait_for_call() const {
    for (int i = 0; i < 3000 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record_)) return std::nullopt;
    std::vector<std::string> args;
    std::string text = read_text(record_);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      args.push_back(text.substr(start, nl - start));
    }
    fs::remove(record_);
    return args;
  }

 private:
  fs::path bin_;
  fs::path record_;
};

}  // namespace corvanthe::testing
