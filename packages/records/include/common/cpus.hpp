#pragma once
// How many CPUs this process may run on, for sizing its thread pools.

namespace corvanthe {

// The CPUs of this process's CPU set (which `taskset`, a cgroup's cpuset or a container
// narrows), at least 1; the machine's count when the set cannot be read.
unsigned usable_cpu_count();

}  // namespace corvanthe
