#pragma once
// A value reached only under its lock.
#include <mutex>
#include <utility>

namespace corvanthe {

// The holder of a task-side lock may wait on network requests while holding it (workers are
// threads, so a plain mutex serves); the other locks are held only for short in-memory updates.
template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(Mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

 private:
  Mutex mutex_;
  T value_;
};

}  // namespace corvanthe
