#pragma once
// Where work runs: a task pool for asynchronous commands, a blocking pool for file and
// archive work, the queue of closures the GTK shell runs on the main thread, and timers on
// a clock that tests can drive by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace corvanthe {

// Called with a sentence when a task or a timer callback throws. Default: a line on stderr.
using ErrorReporter = std::function<void(const std::string&)>;

namespace detail {
// A named thread that marks when its work has ended, so that it can be joined then.
struct EndingThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
};
EndingThread start_ending_thread(const std::string& name, std::function<void()> fn);
// Joins and drops the threads whose work has ended.
void join_ended(std::vector<EndingThread>& threads);
}  // namespace detail

// Fixed worker threads running closures in the order they were spawned. A task that throws
// is caught and reported; it never ends the process.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads, std::string name = "tasks", ErrorReporter on_error = {});
  // Runs every task still queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Safe from any thread, including from a task of this pool. After shutdown() the task is
  // dropped without running.
  void spawn(std::function<void()> task);

  // Blocks until nothing is queued or running. Must not be called from a task of this pool.
  void wait_idle();
  bool idle() const;
  // True on a worker thread of this pool.
  bool on_worker() const;

  // Runs what is queued, then joins the workers; idempotent. Must not be called from a task.
  void shutdown();

  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // Held by a task of this pool while it waits for something outside the program (a
  // browser download, a person): a spare thread runs other tasks meanwhile, so as many
  // threads as `size()` stay free for the rest of the work. On any other thread it does
  // nothing.
  class WaitScope {
   public:
    explicit WaitScope(TaskPool& pool);
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

   private:
    TaskPool* pool_ = nullptr;
  };
  // Spare threads running now (for tests).
  std::size_t spares() const;

 private:
  void work(bool spare = false);
  void begin_wait();
  void end_wait();

  std::string name_;
  std::size_t size_;
  ErrorReporter on_error_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;         // tasks inside a WaitScope
  std::size_t spares_running_ = 0;  // spare threads not yet ending
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<detail::EndingThread> spares_;
};

// Closures to run on the main thread. Any thread posts; the shell drains on the main thread,
// woken through the hook (which schedules a GLib idle callback there).
class MainQueue {
 public:
  explicit MainQueue(ErrorReporter on_error = {});

  void post(std::function<void()> fn);

  // Runs the closures queued when the call begins, in posting order, and returns how many
  // ran. A closure posted meanwhile waits for the next drain (and has woken the shell again).
  // A closure that throws is reported; the rest still run.
  std::size_t drain();

  // Called after every post, on the posting thread, outside any lock. When closures are
  // already waiting, the new hook is called once at once so none of them is stranded.
  void set_wakeup(std::function<void()> wakeup);

  std::size_t pending() const;

 private:
  ErrorReporter on_error_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::shared_ptr<const std::function<void()>> wakeup_;
};

class TimerService;

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// Real time: std::chrono::steady_clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  static SteadyClock& instance();
};

// Time that moves only when told. Timer services built on it have no thread: advance() fires
// their due timers on the calling thread, in order of due time, with now() reading each
// timer's due time while its callback runs.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24));
  TimePoint now() const override;
  void advance(Duration by);

 private:
  friend class TimerService;
  void attach(TimerService* service);
  void detach(TimerService* service);

  std::atomic<TimePoint::rep> now_;
  // Held through a whole advance, so a service cannot go away while it fires.
  std::recursive_mutex services_mutex_;
  std::vector<TimerService*> services_;
};

using TimerId = std::uint64_t;

// Runs callbacks after a delay or at a fixed interval. Callbacks run one at a time on the
// service's own thread (or inside ManualClock::advance) and should be short: hand real work
// to a pool or the main queue.
class TimerService {
 public:
  using Duration = Clock::Duration;
  using TimePoint = Clock::TimePoint;

  explicit TimerService(Clock& clock = SteadyClock::instance(), ErrorReporter on_error = {});
  // Cancels every timer and waits for a callback in flight. Not from inside a callback.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Once, `delay` from now.
  TimerId after(Duration delay, std::function<void()> fn);
  // Every `interval`, the first time `interval` from now.
  TimerId every(Duration interval, std::function<void()> fn);
  // First after `first`, then every `interval`. An interval of zero or less fires once.
  TimerId every(Duration first, Duration interval, std::function<void()> fn);

  // After this returns the timer's callback does not start again, and a run in flight on
  // another thread has finished. Safe from inside any callback. False when the id is not
  // (or no longer) scheduled.
  bool cancel(TimerId id);

  // Stops firing and cancels every timer; idempotent.
  void stop();

  std::size_t scheduled() const;
  Clock& clock() const { return clock_; }

 private:
  friend class ManualClock;
  struct Timer {
    TimePoint due;
    Duration interval;  // zero: once
    std::shared_ptr<std::function<void()>> fn;
  };

  TimerId add(TimePoint due, Duration interval, std::function<void()> fn);
  std::optional<TimePoint> next_due_locked() const;
  std::optional<TimePoint> next_due() const;
  // Runs the earliest timer due at or before `now`, if any; the lock is released while the
  // callback runs. True when one ran.
  bool fire_one_locked(std::unique_lock<std::mutex>& lock, TimePoint now);
  void fire_due(TimePoint now);
  void run_thread();

  Clock& clock_;
  ManualClock* manual_ = nullptr;
  ErrorReporter on_error_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;
  TimerId running_ = 0;
  std::thread::id running_on_;
  bool stopping_ = false;
  std::thread thread_;
};

// Everything above, built once for the program.
class Runtime {
 public:
  using Spawner = std::function<void(std::function<void()>)>;

  struct Options {
    std::size_t workers = 0;           // 0: hardware concurrency, at least 4
    std::size_t blocking_workers = 4;  // at least 1
    Clock* clock = nullptr;            // null: the steady clock
    ErrorReporter on_error;            // null: a line on stderr
  };

  Runtime();
  explicit Runtime(Options options);
  // Stops the timers, lets both pools finish what they hold (they may feed each other),
  // then joins them. Closures still on the main queue are dropped unrun.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task) { tasks_.spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { blocking_.spawn(std::move(task)); }
  void post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }
  // Runs `fn` on a thread of its own, for work that waits long on something outside the
  // program (a sign-in's loopback listener) and so must hold no pool worker. Joined when
  // the runtime goes.
  void spawn_thread(const std::string& name, std::function<void()> fn);

  // What the command table takes to start an asynchronous command.
  Spawner spawner();
  Spawner main_poster();

  TaskPool& tasks() { return tasks_; }
  TaskPool& blocking() { return blocking_; }
  MainQueue& main_queue() { return main_; }
  TimerService& timers() { return timers_; }
  Clock& clock() { return clock_; }

  static std::size_t default_worker_count();

 private:
  Clock& clock_;
  MainQueue main_;
  TaskPool blocking_;
  TaskPool tasks_;
  TimerService timers_;
  std::mutex threads_mutex_;
  std::vector<detail::EndingThread> threads_;
};

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// The sentence a failed piece of blocking work answers with.
std::string blocking_failure_message(std::exception_ptr error);

// Runs `fn` on the blocking pool and waits for it; answers what `fn` answers. Meant for a
// task of the task pool (or any thread but a blocking worker) with file or archive work to
// hand off. On a blocking worker `fn` runs at once, so a pool full of waiters cannot
// deadlock. When `fn` answers a `Result<T>`, an exception it throws (or a runtime that has
// shut down and dropped the work) becomes that result's error sentence; for any other
// answer the exception is thrown again in the waiting thread.
template <class Fn>
auto run_blocking(Runtime& runtime, Fn fn) -> std::invoke_result_t<Fn&> {
  using R = std::invoke_result_t<Fn&>;
  // Calls `body`; for a `Result` answer, what it throws becomes the error sentence.
  const auto guarded = [](auto&& body) -> R {
    if constexpr (detail::is_result<R>::value) {
      try {
        return body();
      } catch (...) {
        return fail(blocking_failure_message(std::current_exception()));
      }
    } else {
      return body();
    }
  };
  if (runtime.blocking().on_worker()) return guarded(fn);
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  runtime.spawn_blocking([promise, fn = std::move(fn), guarded]() mutable {
    // A `Result` is settled here, so no exception of `fn` crosses to the waiting thread.
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(guarded(fn));
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  // A task dropped unrun releases the promise: the future then reports a broken promise.
  promise.reset();
  return guarded([&] { return future.get(); });
}

}  // namespace corvanthe
