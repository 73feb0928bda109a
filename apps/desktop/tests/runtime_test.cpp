#include "runtime/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/cpus.hpp"

using namespace corvanthe;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Collects reported failures from any thread.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> lines;
  ErrorReporter reporter() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------- TaskPool

TEST(RuntimeTaskPool, TasksThatThrowAreReportedAndThePoolKeepsWorking) {
  Reports reports;
  std::atomic<int> ran{0};
  {
    TaskPool pool(2, "test", reports.reporter());
    pool.spawn([] { throw std::runtime_error("disk on fire"); });
    pool.spawn([] { throw 42; });
    for (int i = 0; i < 10; ++i) pool.spawn([&] { ++ran; });
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 10);
  }
  EXPECT_THAT(reports.snapshot(), UnorderedElementsAre(HasSubstr("disk on fire"), HasSubstr("unknown error")));
}

// Tasks that wait for the outside world inside a WaitScope leave the pool's threads free:
// with more of them than workers, other tasks still run; the spares end with the waits.
TEST(RuntimeTaskPool, WaitingTasksHandTheirThreadToASpare) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  TaskPool pool(2, "test");
  std::atomic<int> waiting{0};
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&, released] {
      TaskPool::WaitScope scope(pool);
      ++waiting;
      released.wait();
    });
  }
  std::promise<void> other;
  pool.spawn([&] { other.set_value(); });
  // A bound against a hang, not a measure of speed.
  EXPECT_EQ(other.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  while (waiting.load() < 5) std::this_thread::yield();
  EXPECT_EQ(pool.spares(), 5u);
  release.set_value();
  pool.wait_idle();
  while (pool.spares() != 0) std::this_thread::yield();
  // Outside the pool a scope does nothing.
  { TaskPool::WaitScope scope(pool); }
  EXPECT_EQ(pool.spares(), 0u);
}

TEST(RuntimeTaskPool, ThousandTasksFromEightThreadsEachRunExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  std::vector<std::atomic<int>> runs(kThreads * kPerThread);
  std::set<std::thread::id> workers;
  std::mutex workers_mutex;
  const auto test_thread = std::this_thread::get_id();
  {
    TaskPool pool(4, "test");
    std::latch go(kThreads);
    std::vector<std::thread> spawners;
    for (int t = 0; t < kThreads; ++t) {
      spawners.emplace_back([&, t] {
        go.arrive_and_wait();  // all eight spawn at once
        for (int i = 0; i < kPerThread; ++i) {
          pool.spawn([&, slot = t * kPerThread + i] {
            runs[slot].fetch_add(1);
            std::lock_guard lock(workers_mutex);
            workers.insert(std::this_thread::get_id());
          });
        }
      });
    }
    for (auto& spawner : spawners) spawner.join();
    pool.wait_idle();
    EXPECT_TRUE(pool.idle());
  }
  for (std::size_t slot = 0; slot < runs.size(); ++slot) ASSERT_EQ(runs[slot].load(), 1) << "task " << slot;
  EXPECT_FALSE(workers.contains(test_thread));
  EXPECT_LE(workers.size(), 4u);
}

TEST(RuntimeTaskPool, DestructionRunsWhatIsQueuedIncludingTasksSpawnedByTasks) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    TaskPool pool(1, "test");
    pool.spawn([released] { released.wait(); });  // holds the only worker while we queue
    for (int i = 0; i < 50; ++i) {
      pool.spawn([&] {
        ++ran;
        pool.spawn([&] { ++ran; });
      });
    }
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(RuntimeTaskPool, SpawnAfterShutdownDropsTheTaskUnrun) {
  TaskPool pool(2, "test");
  pool.shutdown();
  auto witness = std::make_shared<int>(0);
  bool ran = false;
  pool.spawn([witness, &ran] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(witness.use_count(), 1);  // the closure is gone, not parked
}

// --------------------------------------------------------------------------------- MainQueue

TEST(RuntimeMainQueue, RunsInPostingOrderOnlyWhenDrained) {
  MainQueue queue;
  std::vector<int> order;
  for (int i = 1; i <= 5; ++i) queue.post([&order, i] { order.push_back(i); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.pending(), 5u);
  EXPECT_EQ(queue.drain(), 5u);
  EXPECT_THAT(order, ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(queue.drain(), 0u);
}

TEST(RuntimeMainQueue, WakeupFollowsEveryPostAndClosuresPostedWhileDrainingWaitForTheNextDrain) {
  MainQueue queue;
  int wakeups = 0;
  queue.set_wakeup([&] { ++wakeups; });
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("first");
    queue.post([&] { order.push_back("posted while draining"); });
  });
  queue.post([&] { order.push_back("second"); });
  EXPECT_EQ(wakeups, 2);

  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_THAT(order, ElementsAre("first", "second"));
  EXPECT_EQ(wakeups, 3);  // the shell was asked to come back for the late one

  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_THAT(order, ElementsAre("first", "second", "posted while draining"));
}

TEST(RuntimeMainQueue, HookSetWhileClosuresWaitIsCalledAtOnce) {
  MainQueue queue;
  queue.post([] {});
  int wakeups = 0;
  queue.set_wakeup([&] { ++wakeups; });
  EXPECT_EQ(wakeups, 1);

  MainQueue idle;
  int idle_wakeups = 0;
  idle.set_wakeup([&] { ++idle_wakeups; });
  EXPECT_EQ(idle_wakeups, 0);
}

TEST(RuntimeMainQueue, ThrowingClosureIsReportedAndTheRestStillRun) {
  Reports reports;
  MainQueue queue(reports.reporter());
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([] { throw std::runtime_error("widget gone"); });
  queue.post([&] { order.push_back(3); });
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_THAT(order, ElementsAre(1, 3));
  EXPECT_THAT(reports.snapshot(), ElementsAre(HasSubstr("widget gone")));
}

TEST(RuntimeMainQueue, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  MainQueue queue;
  std::atomic<int> wakeups{0};
  queue.set_wakeup([&] { ++wakeups; });
  std::vector<std::vector<int>> seen(kThreads);  // only touched by drain, on this thread
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) queue.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& poster : posters) poster.join();
  queue.drain();
  EXPECT_EQ(wakeups.load(), kThreads * kPerThread);
  std::vector<int> expected(kPerThread);
  std::iota(expected.begin(), expected.end(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_THAT(seen[t], ElementsAreArray(expected)) << "thread " << t;
}

// ------------------------------------------------------------------------------------ Timers

namespace {

struct TimerCase {
  std::string name;
  std::chrono::seconds first;
  std::optional<std::chrono::seconds> interval;  // none: after(first)
  std::vector<std::chrono::seconds> advances;
  std::vector<long> fired_at;  // seconds from the start, as now() read inside the callback
};

class RuntimeTimerSchedule : public ::testing::TestWithParam<TimerCase> {};

}  // namespace

TEST_P(RuntimeTimerSchedule, FiresAtItsDueTimesOnTheManualClock) {
  const auto& c = GetParam();
  ManualClock clock;
  const auto start = clock.now();
  TimerService timers(clock);
  std::vector<long> fired;
  auto record = [&] { fired.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count()); };
  if (c.interval) {
    timers.every(c.first, *c.interval, record);
  } else {
    timers.after(c.first, record);
  }
  for (auto step : c.advances) clock.advance(step);
  EXPECT_THAT(fired, ElementsAreArray(c.fired_at));
  long total = 0;
  for (auto step : c.advances) total += step.count();
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(total));
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeTimers, RuntimeTimerSchedule,
    ::testing::Values(
        TimerCase{"after_8s", 8s, std::nullopt, {7s, 1s, 100s}, {8}},
        TimerCase{"after_zero_fires_on_the_next_advance", 0s, std::nullopt, {0s}, {0}},
        TimerCase{"update_tick_every_60s", 60s, 60s, {59s, 1s, 180s}, {60, 120, 180, 240}},
        TimerCase{"upload_loop_after_8s_then_every_600s", 8s, 600s, {1300s}, {8, 608, 1208}},
        TimerCase{"one_long_jump_fires_every_beat", 10s, 10s, {35s}, {10, 20, 30}},
        TimerCase{"zero_interval_fires_once", 5s, 0s, {100s}, {5}}),
    [](const auto& info) { return info.param.name; });

TEST(RuntimeTimers, TimersOnOneClockFireInOrderOfDueTime) {
  ManualClock clock;
  const auto start = clock.now();
  TimerService timers(clock);
  std::vector<std::string> fired;
  auto at = [&](std::string what) {
    return [&, what] { fired.push_back(what + "@" + std::to_string((clock.now() - start) / 1s)); };
  };
  timers.after(30s, at("once"));
  timers.every(20s, at("tick"));
  TimerService other(clock);
  other.after(25s, at("other"));
  clock.advance(60s);
  EXPECT_THAT(fired, ElementsAre("tick@20", "other@25", "once@30", "tick@40", "tick@60"));
}

TEST(RuntimeTimers, CancelStopsATimerBeforeItsTurnAndFromInsideItsOwnCallback) {
  ManualClock clock;
  TimerService timers(clock);
  int cancelled_runs = 0;
  const auto pending = timers.after(10s, [&] { ++cancelled_runs; });
  EXPECT_TRUE(timers.cancel(pending));
  EXPECT_FALSE(timers.cancel(pending));

  int self_runs = 0;
  TimerId self = 0;
  self = timers.every(5s, [&] {
    ++self_runs;
    EXPECT_TRUE(timers.cancel(self));
  });
  clock.advance(60s);
  EXPECT_EQ(cancelled_runs, 0);
  EXPECT_EQ(self_runs, 1);
  EXPECT_EQ(timers.scheduled(), 0u);
}

TEST(RuntimeTimers, CallbacksMayScheduleTimersThatFallDueInTheSameAdvance) {
  ManualClock clock;
  const auto start = clock.now();
  TimerService timers(clock);
  std::vector<long> fired;
  timers.after(10s, [&] {
    fired.push_back((clock.now() - start) / 1s);
    timers.after(5s, [&] { fired.push_back((clock.now() - start) / 1s); });
  });
  clock.advance(20s);
  EXPECT_THAT(fired, ElementsAre(10, 15));
}

TEST(RuntimeTimers, ThrowingCallbackIsReportedAndKeepsRepeating) {
  Reports reports;
  ManualClock clock;
  TimerService timers(clock, reports.reporter());
  int runs = 0;
  timers.every(1s, [&] {
    ++runs;
    throw std::runtime_error("tick failed");
  });
  clock.advance(3s);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(reports.snapshot().size(), 3u);
}

TEST(RuntimeTimers, StoppedServiceNoLongerFiresAndLeavesTheClock) {
  ManualClock clock;
  int runs = 0;
  {
    TimerService timers(clock);
    timers.every(1s, [&] { ++runs; });
    clock.advance(2s);
    timers.stop();
    clock.advance(2s);
    EXPECT_EQ(runs, 2);
  }
  clock.advance(2s);  // the destroyed service is no longer asked
  EXPECT_EQ(runs, 2);
}

TEST(RuntimeTimers, RealClockFiresOnItsOwnThread) {
  TimerService timers;
  std::promise<std::thread::id> once;
  timers.after(1ms, [&] { once.set_value(std::this_thread::get_id()); });
  EXPECT_NE(once.get_future().get(), std::this_thread::get_id());

  std::atomic<int> beats{0};
  std::promise<void> three;
  const auto id = timers.every(1ms, [&] {
    if (++beats == 3) three.set_value();
  });
  three.get_future().wait();
  EXPECT_TRUE(timers.cancel(id));
  const int after_cancel = beats.load();
  // Destroying a service with timers far in the future returns without waiting for them.
  TimerService distant;
  distant.after(std::chrono::hours(24), [] {});
  distant.every(std::chrono::hours(1), [] {});
  distant.stop();
  EXPECT_EQ(beats.load(), after_cancel);
}

TEST(RuntimeTimers, CancelFromAnotherThreadWaitsForARunInFlight) {
  TimerService timers;
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future();
  std::atomic<bool> finished{false};
  // Repeating, so the timer stays scheduled while it runs: its removal by `cancel` shows
  // that the canceller got that far.
  const auto id = timers.every(0ms, 1h, [&] {
    entered.set_value();
    released.wait();
    finished = true;
  });
  entered.get_future().wait();
  std::atomic<bool> finished_when_cancel_returned{false};
  std::thread canceller([&] {
    timers.cancel(id);
    finished_when_cancel_returned = finished.load();
  });
  // The canceller removes the timer and starts waiting under one hold of the service's lock,
  // so once the removal shows, the canceller is waiting for the run.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (timers.scheduled() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(timers.scheduled(), 0u);
  release.set_value();
  canceller.join();
  EXPECT_TRUE(finished_when_cancel_returned.load());
}

// ----------------------------------------------------------------------------------- Runtime

TEST(RuntimeBundle, SizesItsPoolsAndRunsWorkWhereItBelongs) {
  Runtime runtime;
  EXPECT_GE(runtime.tasks().size(), 4u);
  EXPECT_GE(runtime.tasks().size(), usable_cpu_count());
  EXPECT_GE(runtime.blocking().size(), 1u);

  std::promise<std::thread::id> on_pool;
  auto spawn = runtime.spawner();
  spawn([&] { on_pool.set_value(std::this_thread::get_id()); });
  EXPECT_NE(on_pool.get_future().get(), std::this_thread::get_id());

  int wakeups = 0;
  runtime.main_queue().set_wakeup([&] { ++wakeups; });
  const auto main_thread = std::this_thread::get_id();
  bool ran_on_main = false;
  std::promise<void> posted;
  runtime.spawn_blocking([&] {
    runtime.post_to_main([&] { ran_on_main = std::this_thread::get_id() == main_thread; });
    posted.set_value();
  });
  posted.get_future().wait();
  EXPECT_EQ(wakeups, 1);
  EXPECT_FALSE(ran_on_main);
  EXPECT_EQ(runtime.main_queue().drain(), 1u);
  EXPECT_TRUE(ran_on_main);
}

TEST(RuntimeBundle, DestructionSettlesPoolsThatFeedEachOther) {
  std::atomic<int> ran{0};
  ManualClock clock;
  {
    Runtime runtime(Runtime::Options{.workers = 2, .blocking_workers = 1, .clock = &clock});
    // An update tick that fans out: each beat hands work to the task pool, which hands file
    // work to the blocking pool, which answers back through the task pool.
    runtime.timers().every(60s, [&] {
      runtime.spawn([&] {
        ++ran;
        runtime.spawn_blocking([&] {
          ++ran;
          runtime.spawn([&] { ++ran; });
        });
      });
    });
    clock.advance(180s);
  }
  EXPECT_EQ(ran.load(), 9);
}

// ------------------------------------------------------------------------------ run_blocking

TEST(RunBlocking, RunsOnTheBlockingPoolAndAnswersTheWaitingTask) {
  Runtime runtime(Runtime::Options{.workers = 2, .blocking_workers = 1});
  std::promise<std::pair<int, bool>> seen;
  runtime.spawn([&] {
    const auto task_thread = std::this_thread::get_id();
    int value = run_blocking(runtime, [&] {
      EXPECT_TRUE(runtime.blocking().on_worker());
      EXPECT_NE(std::this_thread::get_id(), task_thread);
      return 41 + 1;
    });
    seen.set_value({value, runtime.blocking().on_worker()});
  });
  auto [value, task_on_blocking] = seen.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(task_on_blocking);

  // Nothing to answer, and results pass through unchanged.
  int touched = 0;
  run_blocking(runtime, [&] { ++touched; });
  EXPECT_EQ(touched, 1);
  Result<std::string> ok = run_blocking(runtime, [] { return Result<std::string>("read"); });
  EXPECT_EQ(ok, Result<std::string>("read"));
  Status refused = run_blocking(runtime, []() -> Status { return fail("Disk full"); });
  EXPECT_EQ(refused, Status(fail("Disk full")));
}

TEST(RunBlocking, ExceptionsBecomeTheResultsSentenceOrAreThrownAgain) {
  Runtime runtime(Runtime::Options{.workers = 1, .blocking_workers = 1});
  auto thrown = run_blocking(runtime, []() -> Result<int> { throw std::runtime_error("archive truncated"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "Unexpected failure: archive truncated");
  auto odd = run_blocking(runtime, []() -> Status { throw 7; });
  EXPECT_EQ(odd, Status(fail("Unexpected failure.")));
  EXPECT_THROW(run_blocking(runtime, []() -> int { throw std::runtime_error("plain"); }), std::runtime_error);
  // The pool keeps working afterwards.
  EXPECT_EQ(run_blocking(runtime, [] { return 5; }), 5);
}

TEST(RunBlocking, NestedCallsOnAFullBlockingPoolRunInline) {
  Runtime runtime(Runtime::Options{.workers = 1, .blocking_workers = 1});
  // The only blocking worker waits for work of its own: it runs it at once instead of queueing
  // it behind itself.
  int depth = run_blocking(runtime, [&] { return run_blocking(runtime, [&] { return run_blocking(runtime, [] { return 3; }); }); });
  EXPECT_EQ(depth, 3);
  auto inner = run_blocking(runtime, [&] {
    return run_blocking(runtime, []() -> Result<int> { throw std::runtime_error("inner"); });
  });
  EXPECT_EQ(inner, Result<int>(fail("Unexpected failure: inner")));
}

TEST(RunBlocking, WorkDroppedByAStoppedPoolAnswersASentence) {
  Runtime runtime(Runtime::Options{.workers = 1, .blocking_workers = 1});
  runtime.blocking().shutdown();
  auto dropped = run_blocking(runtime, []() -> Result<int> { return 1; });
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), "The work was dropped because Corvanthe is shutting down.");
}
