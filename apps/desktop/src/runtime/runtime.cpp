#include "runtime/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "common/cpus.hpp"

namespace corvanthe {
namespace {

ErrorReporter or_stderr(ErrorReporter reporter) {
  if (reporter) return reporter;
  return [](const std::string& message) { std::fprintf(stderr, "corvanthe: %s\n", message.c_str()); };
}

// Runs `fn`, turning anything it throws into one sentence for the reporter.
void run_guarded(const std::function<void()>& fn, const ErrorReporter& report, const std::string& where) {
  try {
    fn();
  } catch (const std::exception& error) {
    report(where + " failed: " + error.what());
  } catch (...) {
    report(where + " failed with an unknown error.");
  }
}

void name_thread(std::thread& thread, const std::string& name) {
  // Linux allows 15 characters plus the terminator.
  pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace

namespace detail {

EndingThread start_ending_thread(const std::string& name, std::function<void()> fn) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([fn = std::move(fn), ended] {
    fn();
    ended->store(true);
  });
  name_thread(thread, name);
  return EndingThread{std::move(thread), std::move(ended)};
}

void join_ended(std::vector<EndingThread>& threads) {
  std::erase_if(threads, [](EndingThread& t) {
    if (!t.ended->load()) return false;
    t.thread.join();
    return true;
  });
}

}  // namespace detail

// ---------------------------------------------------------------------------------- TaskPool

TaskPool::TaskPool(std::size_t threads, std::string name, ErrorReporter on_error)
    : name_(std::move(name)), size_(std::max<std::size_t>(threads, 1)), on_error_(or_stderr(std::move(on_error))) {
  workers_.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    workers_.emplace_back([this] { work(); });
    name_thread(workers_.back(), name_ + "-" + std::to_string(i));
  }
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::spawn(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;  // joined already: nobody would run it
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

namespace {
// The pool whose worker is the current thread, if any.
thread_local const TaskPool* current_pool = nullptr;
}  // namespace

bool TaskPool::on_worker() const { return current_pool == this; }

void TaskPool::work(bool spare) {
  current_pool = this;
  std::unique_lock lock(mutex_);
  // A spare ends once the waits it stands in for are over.
  const auto surplus = [&] { return spare && spares_running_ > waiting_; };
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || surplus(); });
    if (surplus() || queue_.empty()) {  // not needed, or stopping with everything taken
      if (spare) --spares_running_;
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    run_guarded(task, on_error_, "A task in the " + name_ + " pool");
    task = nullptr;  // release what it captured before counting it done
    lock.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) idle_.notify_all();
  }
}

TaskPool::WaitScope::WaitScope(TaskPool& pool) {
  if (!pool.on_worker()) return;
  pool_ = &pool;
  pool_->begin_wait();
}

TaskPool::WaitScope::~WaitScope() {
  if (pool_) pool_->end_wait();
}

void TaskPool::begin_wait() {
  std::lock_guard lock(mutex_);
  ++waiting_;
  if (stopping_) return;
  // Spares that have ended are joined here, so none lingers.
  detail::join_ended(spares_);
  if (spares_running_ >= waiting_) return;
  ++spares_running_;
  spares_.push_back(detail::start_ending_thread(name_ + "-spare", [this] { work(true); }));
}

void TaskPool::end_wait() {
  {
    std::lock_guard lock(mutex_);
    --waiting_;
  }
  wake_.notify_all();
}

std::size_t TaskPool::spares() const {
  std::lock_guard lock(mutex_);
  return spares_running_;
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

bool TaskPool::idle() const {
  std::lock_guard lock(mutex_);
  return running_ == 0 && queue_.empty();
}

void TaskPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Workers keep taking tasks until the queue is empty, so tasks spawned by tasks still run.
  for (auto& worker : workers_) worker.join();
  // No spare is added once stopping; those there end like the workers.
  std::vector<detail::EndingThread> spares;
  {
    std::lock_guard lock(mutex_);
    spares.swap(spares_);
  }
  for (auto& s : spares) s.thread.join();
  std::lock_guard lock(mutex_);
  workers.swap(workers_);
}

// --------------------------------------------------------------------------------- MainQueue

MainQueue::MainQueue(ErrorReporter on_error) : on_error_(or_stderr(std::move(on_error))) {}

void MainQueue::post(std::function<void()> fn) {
  if (!fn) return;
  std::shared_ptr<const std::function<void()>> wakeup;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    wakeup = wakeup_;
  }
  if (wakeup && *wakeup) (*wakeup)();
}

std::size_t MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& fn : batch) run_guarded(fn, on_error_, "A call on the main thread");
  return batch.size();
}

void MainQueue::set_wakeup(std::function<void()> wakeup) {
  auto hook = std::make_shared<const std::function<void()>>(std::move(wakeup));
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    wakeup_ = hook;
    waiting = !queue_.empty();
  }
  if (waiting && *hook) (*hook)();
}

std::size_t MainQueue::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ------------------------------------------------------------------------------------ Clocks

SteadyClock& SteadyClock::instance() {
  static SteadyClock clock;
  return clock;
}

ManualClock::ManualClock(TimePoint start) : now_(start.time_since_epoch().count()) {}

Clock::TimePoint ManualClock::now() const { return TimePoint(Duration(now_.load())); }

void ManualClock::advance(Duration by) {
  std::lock_guard guard(services_mutex_);
  const TimePoint target = now() + std::max(by, Duration::zero());
  for (;;) {
    // The earliest due timer over every service on this clock; rescanned after each firing
    // because callbacks add and cancel timers.
    TimerService* earliest = nullptr;
    TimePoint when{};
    for (auto* service : services_) {
      auto due = service->next_due();
      if (due && *due <= target && (!earliest || *due < when)) {
        earliest = service;
        when = *due;
      }
    }
    if (!earliest) break;
    if (when > now()) now_.store(when.time_since_epoch().count());
    earliest->fire_due(now());
  }
  now_.store(target.time_since_epoch().count());
}

void ManualClock::attach(TimerService* service) {
  std::lock_guard guard(services_mutex_);
  services_.push_back(service);
}

void ManualClock::detach(TimerService* service) {
  std::lock_guard guard(services_mutex_);
  std::erase(services_, service);
}

// ------------------------------------------------------------------------------ TimerService

TimerService::TimerService(Clock& clock, ErrorReporter on_error)
    : clock_(clock), manual_(dynamic_cast<ManualClock*>(&clock)), on_error_(or_stderr(std::move(on_error))) {
  if (manual_) {
    manual_->attach(this);
  } else {
    thread_ = std::thread([this] { run_thread(); });
    name_thread(thread_, "timers");
  }
}

TimerService::~TimerService() { stop(); }

void TimerService::stop() {
  // Off the clock first: once detach returns, no advance is firing our timers.
  if (manual_) {
    manual_->detach(this);
    manual_ = nullptr;
  }
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    timers_.clear();
    changed_.notify_all();
    changed_.wait(lock, [this] { return running_ == 0 || running_on_ == std::this_thread::get_id(); });
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

TimerId TimerService::after(Duration delay, std::function<void()> fn) {
  return add(clock_.now() + std::max(delay, Duration::zero()), Duration::zero(), std::move(fn));
}

TimerId TimerService::every(Duration interval, std::function<void()> fn) {
  return every(interval, interval, std::move(fn));
}

TimerId TimerService::every(Duration first, Duration interval, std::function<void()> fn) {
  return add(clock_.now() + std::max(first, Duration::zero()), std::max(interval, Duration::zero()), std::move(fn));
}

TimerId TimerService::add(TimePoint due, Duration interval, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  if (stopping_ || !fn) return id;  // a valid id that is simply never scheduled
  timers_.emplace(id, Timer{due, interval, std::make_shared<std::function<void()>>(std::move(fn))});
  changed_.notify_all();
  return id;
}

bool TimerService::cancel(TimerId id) {
  std::unique_lock lock(mutex_);
  const bool scheduled = timers_.erase(id) > 0;
  changed_.notify_all();
  // A run in flight on another thread finishes before we answer, so the caller may free
  // whatever the callback uses.
  changed_.wait(lock, [&] { return running_ != id || running_on_ == std::this_thread::get_id(); });
  return scheduled;
}

std::size_t TimerService::scheduled() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::optional<Clock::TimePoint> TimerService::next_due_locked() const {
  std::optional<TimePoint> earliest;
  for (const auto& [id, timer] : timers_) {
    if (!earliest || timer.due < *earliest) earliest = timer.due;
  }
  return earliest;
}

std::optional<Clock::TimePoint> TimerService::next_due() const {
  std::lock_guard lock(mutex_);
  return next_due_locked();
}

bool TimerService::fire_one_locked(std::unique_lock<std::mutex>& lock, TimePoint now) {
  // Earliest due first; among equals, the one scheduled first (map order is id order).
  auto chosen = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.due <= now && (chosen == timers_.end() || it->second.due < chosen->second.due)) chosen = it;
  }
  if (chosen == timers_.end()) return false;

  const TimerId id = chosen->first;
  auto fn = chosen->second.fn;
  if (chosen->second.interval > Duration::zero()) {
    // Fixed rate from the due time; a late service skips the missed beats instead of bursting.
    auto next = chosen->second.due + chosen->second.interval;
    if (next <= now) next = now + chosen->second.interval;
    chosen->second.due = next;
  } else {
    timers_.erase(chosen);
  }

  running_ = id;
  running_on_ = std::this_thread::get_id();
  lock.unlock();
  run_guarded(*fn, on_error_, "A timer");
  fn.reset();
  lock.lock();
  running_ = 0;
  running_on_ = {};
  changed_.notify_all();
  return true;
}

void TimerService::fire_due(TimePoint now) {
  std::unique_lock lock(mutex_);
  while (!stopping_ && fire_one_locked(lock, now)) {
  }
}

void TimerService::run_thread() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto due = next_due_locked();
    if (!due) {
      changed_.wait(lock);
      continue;
    }
    auto now = clock_.now();
    if (*due > now) {
      // Sleeps in real time for the gap the clock reports; woken early by any change.
      changed_.wait_for(lock, *due - now);
      continue;
    }
    fire_one_locked(lock, now);
  }
}

// ----------------------------------------------------------------------------------- Runtime

std::size_t Runtime::default_worker_count() {
  return std::max<std::size_t>(usable_cpu_count(), 4);
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : clock_(options.clock ? *options.clock : SteadyClock::instance()),
      main_(options.on_error),
      blocking_(std::max<std::size_t>(options.blocking_workers, 1), "blocking", options.on_error),
      tasks_(options.workers ? options.workers : default_worker_count(), "tasks", options.on_error),
      timers_(clock_, options.on_error) {}

void Runtime::spawn_thread(const std::string& name, std::function<void()> fn) {
  std::lock_guard lock(threads_mutex_);
  detail::join_ended(threads_);
  threads_.push_back(detail::start_ending_thread(name, [fn = std::move(fn), report = or_stderr({}), name] {
    run_guarded(fn, report, "The " + name + " thread");
  }));
}

Runtime::~Runtime() {
  {
    std::vector<detail::EndingThread> threads;
    {
      std::lock_guard lock(threads_mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.thread.join();
  }
  timers_.stop();
  // The pools may hand work to each other; settle both before joining either.
  for (;;) {
    tasks_.wait_idle();
    blocking_.wait_idle();
    // Checked again in both directions: a blocking task may have fed the task pool after
    // its wait returned.
    if (tasks_.idle() && blocking_.idle() && tasks_.idle()) break;
  }
  tasks_.shutdown();
  blocking_.shutdown();
}

Runtime::Spawner Runtime::spawner() {
  return [this](std::function<void()> task) { tasks_.spawn(std::move(task)); };
}

Runtime::Spawner Runtime::main_poster() {
  return [this](std::function<void()> fn) { main_.post(std::move(fn)); };
}

}  // namespace corvanthe

namespace corvanthe {

std::string blocking_failure_message(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::future_error&) {
    return "The work was dropped because Corvanthe is shutting down.";
  } catch (const std::exception& e) {
    return std::string("Unexpected failure: ") + e.what();
  } catch (...) {
  }
  return "Unexpected failure.";
}

}  // namespace corvanthe
