#include "process/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace corvanthe;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvanthe-process-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Blocks until a writer has opened the FIFO and closed it; returns what it wrote.
std::string read_fifo(const fs::path& fifo) {
  std::ifstream in(fifo);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ProcessRun, ReportsExitStatusAndBothOutputs) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"true"}, 0, "", ""},
      {{"false"}, 1, "", ""},
      {{"sh", "-c", "echo hi"}, 0, "hi\n", ""},
      {{"sh", "-c", "echo out; echo oops >&2; exit 3"}, 3, "out\n", "oops\n"},
      // Arguments reach the program as they are: no shell splits, expands or globs them.
      {{"printf", "%s|", "two words", "$HOME", "*", "a;b", "'q'"}, 0, "two words|$HOME|*|a;b|'q'|", ""},
      // Standard input is empty, so a reader ends at once.
      {{"cat"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto run = run_process(c.argv);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_EQ(run->term_signal, 0);
    EXPECT_EQ(run->success(), c.exit_code == 0);
    EXPECT_EQ(run->out, c.out);
    EXPECT_EQ(run->err, c.err);
  }
}

TEST(ProcessRun, CapturesOutputLargerThanAPipeOnBothStreams) {
  // Both streams well past the pipe buffer at once: the runner must read them side by side.
  auto run = run_process({"sh", "-c", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->success());
  EXPECT_EQ(run->out.size(), 1000000u);
  EXPECT_EQ(run->err.size(), 300000u);
}

TEST(ProcessRun, SignalThatEndsTheProgramIsReported) {
  auto run = run_process({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->term_signal, SIGTERM);
  EXPECT_EQ(run->exit_code, -1);
  EXPECT_FALSE(run->success());
}

TEST(ProcessRun, MissingProgramIsAFailureNamingIt) {
  for (const auto& argv : std::vector<std::vector<std::string>>{{"corvanthe-no-such-program", "--help"},
                                                                 {"/nonexistent/dir/tool"}}) {
    auto run = run_process(argv);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "The program " + argv.front() + " was not found.");
  }
  auto empty = run_process({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No program was given to run.");
}

TEST(ProcessRun, FileThatIsNotExecutableIsAFailure) {
  TempDir dir;
  const auto script = dir.path() / "not-executable";
  std::ofstream(script) << "#!/bin/sh\necho never\n";
  auto run = run_process({script.string()});
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error(), HasSubstr("Could not start " + script.string()));
}

TEST(ProcessRun, TimeOutStopsTheProgram) {
  auto run = run_process({"sleep", "30"}, {.timeout = 100ms});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "sleep did not finish within 100 ms and was stopped.");
}

TEST(ProcessRun, TimeOutAlsoStopsWhatTheProgramStarted) {
  TempDir dir;
  const auto pid_file = dir.path() / "helper.pid";
  auto run = run_process({"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pid_file.string()}, {.timeout = 500ms});
  ASSERT_FALSE(run);
  std::ifstream in(pid_file);
  int helper = 0;
  ASSERT_TRUE(in >> helper);
  // Gone, or a zombie waiting for init to reap it: either way no longer running. The kill
  // is delivered asynchronously, so the state is polled (with a generous bound).
  const auto stopped = [&] {
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid_field, name, state;
    return !(stat >> pid_field >> name >> state) || state == "Z";
  };
  for (int i = 0; i < 500 && !stopped(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(stopped());
}

TEST(ProcessRun, ReturnsWhenTheProgramEndsEvenIfItsChildKeepsTheOutputOpen) {
  // The background sleep inherits standard output; the run must not wait for it.
  auto run = run_process({"sh", "-c", "sleep 30 & echo $!"}, {.timeout = 20s});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->success());
  const int straggler = std::atoi(run->out.c_str());
  ASSERT_GT(straggler, 0);
  ::kill(straggler, SIGKILL);
}

TEST(ProcessRun, RunsInTheGivenWorkingDirectory) {
  TempDir dir;
  auto run = run_process({"pwd", "-P"}, {.working_directory = dir.path()});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, fs::canonical(dir.path()).string() + "\n");

  auto missing = run_process({"pwd"}, {.working_directory = dir.path() / "absent"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("does not exist"));
}

TEST(ProcessSpawnDetached, StartsAProgramFoundOnPathWithItsArgumentsAsGiven) {
  TempDir dir;
  const auto fifo = dir.path() / "opened";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A stand-in for xdg-open, first on PATH.
  const auto stub = dir.path() / "xdg-open";
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << fifo.string() << "\"\n";
  fs::permissions(stub, fs::perms::owner_all);

  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  auto started = spawn_detached({"xdg-open", "https://corvanthe.app/packs?q=a b&c=1"});
  ::setenv("PATH", old_path.c_str(), 1);

  ASSERT_TRUE(started) << started.error();
  EXPECT_GT(*started, 0);
  EXPECT_EQ(read_fifo(fifo), "https://corvanthe.app/packs?q=a b&c=1|");
}

TEST(ProcessSpawnDetached, MissingProgramIsAFailure) {
  auto started = spawn_detached({"corvanthe-no-such-opener", "https://corvanthe.app"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "The program corvanthe-no-such-opener was not found.");
  EXPECT_FALSE(spawn_detached({}));
}
