// The thread pools follow the CPUs this process may run on (its CPU set, as `taskset` or a
// container's cpuset narrows it), not the machine's count.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "combat_log/source.hpp"
#include "common/cpus.hpp"
#include "installer/staged_install.hpp"
#include "records/json_text.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {
namespace {

std::vector<int> cpus_of_this_process() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return {};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);
  }
  return cpus;
}

// The number of distinct threads for_each_side_by_side ran its jobs on.
std::size_t side_by_side_threads() {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  json::for_each_side_by_side(
      64,
      [&](std::size_t) {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      },
      8);
  return seen.size();
}

TEST(CpuSet, PoolsAreSizedByTheProcesssCpuSet) {
  const std::vector<int> cpus = cpus_of_this_process();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(usable_cpu_count(), cpus.size());
  EXPECT_EQ(combat_log::usable_cpus(), cpus.size());

  // Narrowed in a child; each bit of its exit status names one pool that did not follow.
  for (const std::size_t narrowed : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (narrowed > cpus.size()) continue;
    SCOPED_TRACE(narrowed);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < narrowed; ++i) CPU_SET(cpus[i], &narrow);
      if (::sched_setaffinity(0, sizeof narrow, &narrow) != 0) ::_exit(64);
      int status = 0;
      if (usable_cpu_count() != narrowed) status |= 1;
      if (combat_log::usable_cpus() != narrowed) status |= 2;
      if (Runtime::default_worker_count() != std::max<std::size_t>(narrowed, 4)) status |= 4;
      if (extraction_thread_count(5000) != std::clamp<std::size_t>(narrowed, 2, 8)) status |= 8;
      // One CPU: every job on the calling thread. More: never more threads than CPUs.
      const std::size_t threads = side_by_side_threads();
      if (narrowed == 1 ? threads != 1 : threads > narrowed) status |= 16;
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace corvanthe
