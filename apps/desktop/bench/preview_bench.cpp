// The local preview of a generated combat log of about 1 GB, one log per layout the generator
// writes (today's, the old one, advanced logging), run as the interface runs it: the command
// "preview_local_combat_log" through the command table, its answer written out as the window
// and the invoke tool hand it on. Each run is a process of its own, timed beside `wc -l` of
// the same file in alternating rounds, with its peak memory; the medians and their ratios are
// printed at the end (below 1: the preview takes longer than `wc -l`).
//
//   preview_bench [--rounds=N] [--layout=NAME]    runs the rounds (5 by default)
//   preview_bench --preview=LOG [--answer=FILE]   one preview of LOG, its envelope to FILE
//                                                 (/dev/null by default), to compare builds
//
// The logs are written into $CORVANTHE_BENCH_DIR (or a temporary folder) by the combat-log
// generator; $CORVANTHE_PREVIEW_BENCH_BYTES sets their size. Other flags (a benchmark filter
// given to every benchmark by scripts/bench.sh) are ignored.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/json_lines_handle.hpp"
#include "combat_log/source.hpp"
#include "commands/command_table.hpp"
#include "common/format.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanthe;

struct Layout {
  const char* name;
  std::vector<std::string> flags;
};

const std::vector<Layout> kLayouts = {
    {"current", {}},
    {"advanced", {"--advanced"}},
    {"old", {"--old-layout"}},
};

// The client whose Logs folder holds `log`: the game folder above it.
Json client_of(const fs::path& log) {
  const fs::path game = log.parent_path().parent_path();
  return Json{{"id", (game / "Interface/AddOns").string()}, {"name", "Bench"},
              {"flavor", "retail"},                          {"flavorDir", "_retail_"},
              {"path", (game / "Interface/AddOns").string()}, {"addonsPath", (game / "Interface/AddOns").string()},
              {"manual", true}};
}

// One preview in this process, as the invoke tool runs one; the envelope goes to `answer`.
int preview_once(const fs::path& log, const std::string& answer_path) {
  auto state = init_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return 1;
  }
  JsonLinesAppHandle app(std::cerr);
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CommandReply> answer;
  Runtime runtime;
  CommandTable table = make_command_table(runtime.spawner());
  table.invoke(CallContext{**state, app, runtime}, "preview_local_combat_log",
               Json{{"client", client_of(log)}, {"logPath", log.string()}}, [&](CommandReply reply) {
                 std::lock_guard lock(mutex);
                 answer = std::move(reply);
                 changed.notify_all();
               });
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return answer.has_value(); });
  if (!answer->ok()) {
    std::cerr << answer->error() << '\n';
    return 1;
  }
  // What the window does with it: the envelope, written where the answer was made.
  const std::string envelope = reply_envelope(std::move(*answer));
  std::FILE* sink = std::fopen(answer_path.c_str(), "w");
  if (!sink) {
    std::cerr << "cannot write " << answer_path << '\n';
    return 1;
  }
  std::fwrite(envelope.data(), 1, envelope.size(), sink);
  std::fclose(sink);
  return 0;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs the program to its end with its output on /dev/null: wall time and peak memory.
Run timed(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (const auto& pair : env) ::putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << argv.front() << " failed\n";
    std::exit(1);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  combat_log::tune_heap();  // as the window and the invoke tool set it
  int rounds = 5;
  std::optional<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--preview=")) {
      std::string answer = "/dev/null";
      for (int j = 1; j < argc; ++j) {
        if (std::string_view(argv[j]).starts_with("--answer=")) answer = argv[j] + 9;
      }
      return preview_once(fs::path(std::string(arg.substr(10))), answer);
    }
    if (arg.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (arg.starts_with("--layout=")) only = std::string(arg.substr(9));
  }
  const char* bytes_text = std::getenv("CORVANTHE_PREVIEW_BENCH_BYTES");
  const std::string bytes = bytes_text ? bytes_text : "1000000000";
  fs::path work;
  bool temporary = false;
  if (const char* dir = std::getenv("CORVANTHE_BENCH_DIR")) {
    work = fs::path(dir) / "preview-bench";
  } else {
    work = fs::temp_directory_path() / format("preview-bench-{}", ::getpid());
    temporary = true;
  }
  const fs::path home = work / "home";
  fs::create_directories(home);
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::cout << format("{:<9} {:>9} {:>11} {:>11} {:>7} {:>11}\n", "layout", "log MB", "wc -l s", "preview s", "ratio",
                      "peak MiB");
  for (const auto& layout : kLayouts) {
    if (only && *only != layout.name) continue;
    const fs::path logs = work / layout.name / "Logs";
    fs::create_directories(logs);
    const fs::path log = logs / "WoWCombatLog.txt";
    if (!fs::exists(log) || std::to_string(fs::file_size(log)).size() < bytes.size() - 1) {
      std::string command = std::string(CORVANTHE_LOG_GENERATOR) + " --seed 7 --bytes " + bytes;
      for (const auto& flag : layout.flags) command += " " + flag;
      command += " > '" + log.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::cerr << "generating the log failed\n";
        return 1;
      }
    }
    // Warm the page cache for both sides alike.
    timed({"wc", "-l", log.string()});
    std::vector<double> wc, preview, peak;
    for (int r = 0; r < rounds; ++r) {
      wc.push_back(timed({"wc", "-l", log.string()}).seconds);
      const Run run = timed({self, "--preview=" + log.string()}, {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()});
      preview.push_back(run.seconds);
      peak.push_back(run.peak_mib);
    }
    const double w = median(wc), p = median(preview);
    std::cout << format("{:<9} {:>9.0f} {:>11.3f} {:>11.3f} {:>6.2f}x {:>11.0f}\n", layout.name,
                        static_cast<double>(fs::file_size(log)) / 1e6, w, p, w / p, median(peak));
  }
  std::cout << "(ratio: wc -l time / preview time, medians of the rounds; the goal is a preview within 3x wc -l "
               "and under 250 MiB)\n";
  if (temporary) fs::remove_all(work);
  return 0;
}
