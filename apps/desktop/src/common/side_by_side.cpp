/*
 * Starts all jobs but the first through std::async, runs the first itself, then collects the
 * futures in job order, so the exception kept is that of the lowest-numbered failed job.
 */
#include "common/side_by_side.hpp"

#include <future>
#include <system_error>
#include <utility>

namespace corvanthe {

void side_by_side(std::vector<std::function<void()>> jobs) {
  std::vector<std::future<void>> running;
  running.reserve(jobs.size());
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    try {
      running.push_back(std::async(std::launch::async, jobs[i]));
    } catch (const std::system_error&) {
      // Stores the inline result in a future, so the loop below treats it like a threaded job.
      std::promise<void> done;
      try {
        jobs[i]();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
      running.push_back(done.get_future());
    }
  }
  std::exception_ptr first;
  if (!jobs.empty()) {
    try {
      jobs[0]();
    } catch (...) {
      first = std::current_exception();
    }
  }
  for (auto& job : running) {
    try {
      job.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace corvanthe
