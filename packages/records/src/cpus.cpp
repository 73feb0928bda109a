#include "common/cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <thread>

namespace corvanthe {

unsigned usable_cpu_count() {
  // Room for every CPU the kernel may name, grown when the set does not fit.
  for (std::size_t count = 1024; count <= (std::size_t{1} << 20); count *= 4) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int cpus = read ? CPU_COUNT_S(size, set) : 0;
    const bool too_small = !read && errno == EINVAL;
    CPU_FREE(set);
    if (read) return cpus > 0 ? static_cast<unsigned>(cpus) : 1u;
    if (!too_small) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace corvanthe
