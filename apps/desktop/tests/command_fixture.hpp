#pragma once
// The command table as a test drives it: the program's rows (plus any a test adds), tasks
// of asynchronous commands run inline on the calling thread, an application handle that
// records what bodies asked of it, a runtime for the blocking pool and the timers, and an
// application state over a temporary HOME / XDG tree. Tests point outside services at
// their own loopback servers through `state().endpoints`.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "commands/event_sink.hpp"
#include "commands/command_table.hpp"
#include "http/http_client.hpp"
#include "providers/curseforge/keys.hpp"
#include "runtime/runtime.hpp"
#include "test_env.hpp"

namespace corvanthe::testing {

// Records events, window requests and exit requests; safe from any thread.
class RecordingApp final : public AppHandle {
 public:
  void emit(const std::string& event, const Json& payload) override { events_.emit(event, payload); }
  void show_main_window() override {
    std::lock_guard lock(mutex_);
    ++windows_shown_;
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  std::vector<RecordingEventSink::Event> events() const { return events_.events(); }
  // The payloads of every event of one name, in order.
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> out;
    for (auto& event : events_.events()) {
      if (event.name == name) out.push_back(event.payload);
    }
    return out;
  }
  int windows_shown() const {
    std::lock_guard lock(mutex_);
    return windows_shown_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  RecordingEventSink events_;
  mutable std::mutex mutex_;
  int windows_shown_ = 0;
  std::vector<int> exit_codes_;
};

class CommandTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    auto built = init_app_state();
    ASSERT_TRUE(built) << built.error();
    state_ = std::move(*built);
    runtime_ = std::make_unique<Runtime>(runtime_options());
    table_.emplace(make_command_table([](std::function<void()> task) { task(); }));
  }
  void TearDown() override {
    table_.reset();
    runtime_.reset();
    state_.reset();
    TempHomeTest::TearDown();
  }

  // The fixture's runtime; a test may give it a clock of its own (a `ManualClock`).
  virtual Runtime::Options runtime_options() { return {.workers = 2, .blocking_workers = 2}; }

  // Runs one call; with inline tasks every command has answered when `invoke` returns.
  CommandAnswer call(const std::string& name, Payload payload = Json::object()) {
    std::vector<CommandAnswer> answers;
    table_->invoke(context(), name, std::move(payload),
                   [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u) << name << " answered " << answers.size() << " times";
    if (answers.empty()) return fail("no answer");
    return std::move(answers.front());
  }

  CallContext context() { return CallContext{*state_, app_, *runtime_}; }
  // Every web-service call of the state gives up after `window` without a byte (the
  // program's own limit is thirty seconds), the CurseForge key fetch included.
  void use_stall_limit(std::chrono::seconds window) {
    HttpLimits limits;
    limits.stall_limit = StallLimit{1, window};
    state_->http = std::make_shared<HttpClient>(std::string(kDefaultUserAgent), limits);
    state_->curseforge_keys = std::make_shared<CurseForgeKeyCache>(state_->http);
  }
  AppState& state() { return *state_; }
  Runtime& runtime() { return *runtime_; }
  CommandTable& table() { return *table_; }
  RecordingApp& app() { return app_; }

 private:
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Runtime> runtime_;
  RecordingApp app_;
  std::optional<CommandTable> table_;
};

}  // namespace corvanthe::testing
