#pragma once
// The ten-minute upload loop: 8 seconds after start-up, then 600 seconds after each pass has
// ended, a pass reads the settings, finds the game clients and runs for each client, one
// after another, the upload steps (market scans, Codex discoveries, loot-council awards),
// telling the interface through events when something was uploaded. Failures are dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "records/client.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"

namespace corvanthe {

struct AppState;
class EventSink;

inline constexpr std::chrono::seconds kUploadLoopFirstDelay{8};
inline constexpr std::chrono::seconds kUploadLoopInterval{600};
inline constexpr std::string_view kLootCouncilUploadedEvent = "loot-council-auto-uploaded";

// What a step tells the interface.
struct LoopEvent {
  std::string name;
  Json payload;
};

// One upload step for one client with the settings read at the start of the pass: the event
// to emit, or nothing (nothing uploaded, or a failure, which the step drops).
using UploadLoopStep = std::function<std::optional<LoopEvent>(AppState&, const AppConfig&, const WowClient&)>;

// The market step: "market-auto-uploaded" with the status when a realm went up.
std::optional<LoopEvent> market_upload_step(AppState& state, const AppConfig& config, const WowClient& client);

// The Codex step: the sync run, and "codex-auto-uploaded" with the status when something went up.
std::optional<LoopEvent> codex_upload_step(AppState& state, const AppConfig& config, const WowClient& client);

// The loot-council step: "loot-council-auto-uploaded" with the count when awards went up.
std::optional<LoopEvent> loot_council_upload_step(AppState& state, const AppConfig& config, const WowClient& client);

// The steps of a pass in their order per client: the market upload, the Codex sync
// (`codex_upload_step`), the loot-council upload.
std::vector<UploadLoopStep> upload_loop_steps();

struct UploadPass {
  std::vector<UploadLoopStep> steps = upload_loop_steps();
  // The game clients of the settings' custom paths (`discover_clients`).
  std::function<std::vector<WowClient>(const AppConfig&)> find_clients;
};

// One pass: the settings, the clients, then every step per client, emitting each event.
void run_upload_pass(AppState& state, const UploadPass& pass, EventSink& events);

// The running loop. Each pass is handed to `spawn` as a task; the next wait starts when the
// pass has ended. Destroying the loop stops it (a pass in flight finishes, nothing follows).
class UploadLoop {
 public:
  UploadLoop(TimerService& timers, Runtime::Spawner spawn, std::function<void()> pass);
  ~UploadLoop();
  UploadLoop(const UploadLoop&) = delete;
  UploadLoop& operator=(const UploadLoop&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The loop of the running program over the application's state and events.
std::unique_ptr<UploadLoop> auto_upload_loop(AppState& state, Runtime& runtime, EventSink& events);

}  // namespace corvanthe
