/*
 * Runs the upload steps for each game client and repeats the pass on a timer. The timer callback
 * spawns a task, and the task runs the pass and then sets the next timer, so passes of one loop
 * never overlap. `Shared` holds what the callbacks need and can outlive the loop object while a
 * pass is running; its mutex guards the stop flag and the timer id.
 */
#include "app/upload_loop.hpp"

#include <mutex>

#include "app/app_state.hpp"
#include "commands/event_sink.hpp"
#include "codex/sync.hpp"
#include "companion/loot_council.hpp"
#include "discovery/clients.hpp"
#include "market/market_upload.hpp"

namespace corvanthe {

std::optional<LoopEvent> loot_council_upload_step(AppState& state, const AppConfig&, const WowClient& client) {
  auto count = upload_client_loot_awards(*state.http, state.store, client);
  // A failed upload and a count of 0 both end in no event.
  if (!count || *count == 0) return std::nullopt;
  return LoopEvent{std::string(kLootCouncilUploadedEvent), Json(*count)};
}

std::optional<LoopEvent> market_upload_step(AppState& state, const AppConfig& config, const WowClient& client) {
  auto status = market::auto_upload_step(state.store, *state.http, state.market, config, client);
  if (!status) return std::nullopt;
  return LoopEvent{std::string(market::kMarketAutoUploadedEvent), json::to_value(*status)};
}

std::optional<LoopEvent> codex_upload_step(AppState& state, const AppConfig&, const WowClient& client) {
  auto status = sync_codex_from_saved_variables({state.store, *state.http, state.codex_run, state.market}, client);
  if (!status || !codex_status_uploaded(*status)) return std::nullopt;
  return LoopEvent{std::string(kCodexUploadedEvent), json::to_value(*status)};
}

std::vector<UploadLoopStep> upload_loop_steps() {
  return {
      market_upload_step,
      codex_upload_step,
      loot_council_upload_step,
  };
}

void run_upload_pass(AppState& state, const UploadPass& pass, EventSink& events) {
  // Read once, so all clients and steps of a pass see the same settings; a change made meanwhile
  // counts from the next pass.
  const AppConfig config = load_config(state.store);
  const auto clients =
      pass.find_clients ? pass.find_clients(config) : discover_clients(config.custom_paths);
  for (const WowClient& client : clients) {
    for (const UploadLoopStep& step : pass.steps) {
      std::optional<LoopEvent> event;
      try {
        event = step(state, config, client);
      } catch (...) {
        continue;  // a failing step never stops the pass
      }
      if (!event) continue;
      try {
        events.emit(event->name, event->payload);
      } catch (...) {
      }
    }
  }
}

struct UploadLoop::Shared {
  TimerService& timers;
  Runtime::Spawner spawn;
  std::function<void()> pass;
  std::mutex mutex;
  bool stopped = false;
  TimerId timer = 0;

  Shared(TimerService& t, Runtime::Spawner s, std::function<void()> p)
      : timers(t), spawn(std::move(s)), pass(std::move(p)) {}

  static void schedule(const std::shared_ptr<Shared>& self, TimerService::Duration delay) {
    // The lock covers both the check and the storing of the timer id, so the destructor either
    // sees the new id or has set `stopped` before a timer is made.
    std::lock_guard lock(self->mutex);
    if (self->stopped) return;
    // Weak references keep a waiting timer or a queued task from holding `Shared` alive; once
    // locked as `running`, it stays until the pass has ended.
    std::weak_ptr<Shared> weak = self;
    self->timer = self->timers.after(delay, [weak] {
      auto shared = weak.lock();
      if (!shared) return;
      shared->spawn([weak] {
        auto running = weak.lock();
        if (!running) return;
        {
          std::lock_guard lock(running->mutex);
          if (running->stopped) return;
        }
        // Runs with the mutex released, so the destructor does not wait for the pass. A pass of 45
        // seconds puts the next one about 645 seconds after its own start.
        running->pass();
        schedule(running, kUploadLoopInterval);
      });
    });
  }
};

UploadLoop::UploadLoop(TimerService& timers, Runtime::Spawner spawn, std::function<void()> pass)
    : shared_(std::make_shared<Shared>(timers, std::move(spawn), std::move(pass))) {
  Shared::schedule(shared_, kUploadLoopFirstDelay);
}

UploadLoop::~UploadLoop() {
  TimerId timer = 0;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    timer = shared_->timer;
  }
  shared_->timers.cancel(timer);
}

// The pass keeps references to `state` and `events` and can outlast the UploadLoop, so both must
// live until a pass in flight has ended.
std::unique_ptr<UploadLoop> auto_upload_loop(AppState& state, Runtime& runtime, EventSink& events) {
  return std::make_unique<UploadLoop>(runtime.timers(), runtime.spawner(),
                                      [&state, &events] { run_upload_pass(state, UploadPass{}, events); });
}

}  // namespace corvanthe
