#pragma once
// A few jobs of one task run at once on threads of their own.
#include <functional>
#include <vector>

namespace corvanthe {

// Runs the jobs side by side, the first on the calling thread; a job that cannot get a
// thread runs on the calling thread too. Returns once every job has ended; the first
// exception of a job is thrown again then.
void side_by_side(std::vector<std::function<void()>> jobs);

}  // namespace corvanthe
