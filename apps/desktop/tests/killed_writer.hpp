#pragma once
// Child processes for the tests that edit files from several processes, and the check that
// a writer killed at any moment leaves one of the texts it writes, never a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace corvanthe::testing {

// Runs `body` in a child process; its answer is the child's exit status.
inline pid_t spawn_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return child;
}

// `rounds` times: a child writes `file` again and again (write(k) for k = 0, 1, ...; false
// ends it with a failure) and is killed after a random number of reads. Every read, and the
// file after the kill, must be one of `texts`.
inline void expect_killed_writer_leaves_whole_file(const std::filesystem::path& file, const std::vector<std::string>& texts,
                                                   const std::function<bool(std::size_t)>& write, int rounds) {
  auto whole = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = spawn_child([&] {
      ::close(started[0]);
      for (std::size_t k = 0;; ++k) {
        if (!write(k)) return 3;
        if (k == 0) ::close(started[1]);  // one write done: the writer is under way
      }
    });
    ASSERT_GT(child, 0);
    ::close(started[1]);
    char ignored;
    ASSERT_EQ(::read(started[0], &ignored, 1), 0);
    ::close(started[0]);
    // The moment: after a random number of reads of the file, each of which must find it whole.
    const int reads = std::uniform_int_distribution<int>(1, 60)(random);
    for (int r = 0; r < reads; ++r) {
      const std::string text = read_text(file);
      EXPECT_TRUE(whole(text)) << "a read met " << text.size() << " bytes";
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    const std::string after = read_text(file);
    EXPECT_TRUE(whole(after)) << after.size() << " bytes";
  }
}

}  // namespace corvanthe::testing
