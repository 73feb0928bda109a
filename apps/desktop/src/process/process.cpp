#include "process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/unique_fd.hpp"

extern char** environ;

namespace corvanthe {
namespace {

// File actions and attributes for one spawn, released whatever happens.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  explicit SpawnSetup(short extra_flags) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals and default handlers, whatever our threads
    // (GTK's included) have set up.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string start_failure(const std::string& program, int error) {
  if (error == ENOENT) return "The program " + program + " was not found.";
  return "Could not start " + program + ": " + std::generic_category().message(error) + ".";
}

Result<int> spawn(const std::vector<std::string>& argv, SpawnSetup& setup) {
  auto args = c_arguments(argv);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv.front().c_str(), &setup.actions, &setup.attributes, args.data(), environ);
  if (error != 0) return fail(start_failure(argv.front(), error));
  return pid;
}

void decode_status(int status, ProcessOutput& output) {
  if (WIFEXITED(status)) {
    output.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    output.exit_code = -1;
    output.term_signal = WTERMSIG(status);
  }
}

pid_t wait_for(pid_t pid, int* status, int flags) {
  for (;;) {
    const pid_t got = ::waitpid(pid, status, flags);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads what is there without blocking; closes the pipe at end of file.
void drain(UniqueFd& fd, std::string& into) {
  char buffer[16384];
  while (fd.open()) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK) fd.reset();
      return;
    }
  }
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv.front().empty()) return fail("No program was given to run.");
  const std::string& program = argv.front();
  if (options.working_directory) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(*options.working_directory, ignored)) {
      return fail("Could not start " + program + ": the folder " + options.working_directory->string() + " does not exist.");
    }
  }

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(start_failure(program, errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(start_failure(program, errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  // A process group of its own, so a time-out stops whatever it started as well.
  SpawnSetup setup(POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  if (options.working_directory) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_directory->c_str());
  }
  auto started = spawn(argv, setup);
  out_write.reset();
  err_write.reset();
  if (!started) return fail(std::move(started.error()));
  const pid_t pid = *started;

  ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, ::fcntl(err_read.get(), F_GETFL) | O_NONBLOCK);
  // The process's own descriptor says when it ends, even if something it started keeps our
  // pipes open; without one we look every 50 ms.
  // (Called through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.)
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const auto deadline = options.timeout ? std::optional(std::chrono::steady_clock::now() + *options.timeout) : std::nullopt;
  ProcessOutput output;
  int status = 0;
  bool exited = false;
  while (!exited) {
    int wait_ms = exit_fd.open() ? -1 : 50;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) {
        ::kill(-pid, SIGKILL);
        wait_for(pid, &status, 0);
        return fail(program + " did not finish within " + std::to_string(options.timeout->count()) + " ms and was stopped.");
      }
      const int left_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }

    pollfd fds[3];
    nfds_t count = 0;
    if (out_read.open()) fds[count++] = {out_read.get(), POLLIN, 0};
    if (err_read.open()) fds[count++] = {err_read.get(), POLLIN, 0};
    if (exit_fd.open()) fds[count++] = {exit_fd.get(), POLLIN, 0};
    if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      wait_for(pid, &status, 0);
      return fail("Lost track of " + program + ": " + std::generic_category().message(errno) + ".");
    }
    drain(out_read, output.out);
    drain(err_read, output.err);
    if (wait_for(pid, &status, WNOHANG) == pid) exited = true;
  }
  // It has ended: whatever it wrote is in the pipes now.
  drain(out_read, output.out);
  drain(err_read, output.err);
  decode_status(status, output);
  return output;
}

Result<int> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail("No program was given to run.");
  SpawnSetup setup(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto started = spawn(argv, setup);
  if (!started) return started;
  const pid_t pid = *started;
  std::thread([pid] {
    int status = 0;
    wait_for(pid, &status, 0);
  }).detach();
  return pid;
}

}  // namespace corvanthe
