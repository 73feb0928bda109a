// The ten-minute upload loop: when passes start on a hand-driven clock, the order of the
// steps per client, dropped failures, and the events the loot-council step gives.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <filesystem>

#include <httplib.h>

#include "app/upload_loop.hpp"
#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using std::chrono::seconds;

// In numbers: the pass is queued at second 8, runs at 38, the next is queued at 638 and runs at
// once, and the third is queued at 1238. Counting from the start of the wait for the first pass
// instead would give 608.
TEST(UploadLoop, FirstPassAfterEightSecondsThenTenMinutesAfterEachPassEnds) {
  ManualClock clock;
  TimerService timers(clock);
  const auto start = clock.now();
  std::vector<long> started;
  // Each pass "takes" 30 seconds: the clock is moved on inside it.
  std::vector<std::function<void()>> queued;
  // The runner only stores the task, so the test decides when a pass runs and ends. The last
  // callback is the pass itself and notes the second at which it ran.
  UploadLoop loop(
      timers, [&](std::function<void()> task) { queued.push_back(std::move(task)); },
      [&] { started.push_back(std::chrono::duration_cast<seconds>(clock.now() - start).count()); });

  clock.advance(seconds(7));
  EXPECT_TRUE(queued.empty());
  clock.advance(seconds(1));
  ASSERT_EQ(queued.size(), 1u);
  // The pass runs as a task; the wait begins only when it has ended.
  clock.advance(seconds(30));
  queued.back()();
  EXPECT_EQ(started, (std::vector<long>{38}));
  // The pass ended at 38, so 599 seconds later it is 637 and nothing new may be queued; the next
  // second makes it due.
  clock.advance(seconds(599));
  EXPECT_EQ(queued.size(), 1u);
  clock.advance(seconds(1));
  ASSERT_EQ(queued.size(), 2u);
  queued.back()();
  EXPECT_EQ(started, (std::vector<long>{38, 638}));
  clock.advance(seconds(600));
  EXPECT_EQ(queued.size(), 3u);
}

TEST(UploadLoop, StopsWhenDestroyed) {
  ManualClock clock;
  TimerService timers(clock);
  int passes = 0;
  {
    // This runner calls the task at once, so the pass is over within advance() and the next wait
    // is already set when the scope ends. The destructor has to cancel that timer, or it would
    // fire into a destroyed loop.
    UploadLoop loop(timers, [](std::function<void()> task) { task(); }, [&] { ++passes; });
    clock.advance(seconds(8));
    EXPECT_EQ(passes, 1);
  }
  EXPECT_EQ(timers.scheduled(), 0u);
  clock.advance(seconds(3600));
  EXPECT_EQ(passes, 1);
}

class UploadPassTest : public testing::CommandTest {
 protected:
  WowClient client(const std::string& id) {
    WowClient c;
    c.id = id;
    c.path = id;
    return c;
  }
};

TEST_F(UploadPassTest, RunsEveryStepPerClientInOrderAndDropsFailures) {
  std::vector<std::string> ran;
  // Makes a step that notes "client:name" before it throws or returns its event. ran is captured
  // by reference to collect the calls, the rest by copy because the parameters are gone when the
  // pass runs.
  auto step = [&](std::string name, std::optional<LoopEvent> event, bool throws = false) {
    return [&ran, name, event, throws](AppState&, const AppConfig&, const WowClient& c) -> std::optional<LoopEvent> {
      ran.push_back(c.id + ":" + name);
      if (throws) throw std::runtime_error("market down");
      return event;
    };
  };
  UploadPass pass{
      .steps = {step("market", std::nullopt, true), step("codex", LoopEvent{"codex-auto-uploaded", Json(1)}),
                step("loot", std::nullopt)},
      .find_clients = [&](const AppConfig&) { return std::vector<WowClient>{client("a"), client("b")}; }};
  run_upload_pass(state(), pass, app());
  // "market" throws for both clients, yet the later steps and the second client still run. Two
  // clients with one codex event each make two events in all, so a dropped failure leaves no event
  // behind.
  EXPECT_EQ(ran, (std::vector<std::string>{"a:market", "a:codex", "a:loot", "b:market", "b:codex", "b:loot"}));
  EXPECT_EQ(app().payloads("codex-auto-uploaded").size(), 2u);
  EXPECT_EQ(app().events().size(), 2u);

  // No client: the pass reads the settings, finds nothing and runs no step.
  ran.clear();
  pass.find_clients = [](const AppConfig&) { return std::vector<WowClient>{}; };
  run_upload_pass(state(), pass, app());
  EXPECT_TRUE(ran.empty());
}

TEST_F(UploadPassTest, LootStepEmitsOnlyWhenAwardsWentUp) {
  // Not signed in: the step does nothing and nothing is emitted.
  EXPECT_FALSE(loot_council_upload_step(state(), AppConfig{}, client("a")));
  // Uses the loop's real steps and not made-up ones, so this also shows that the loot step belongs
  // to the pass.
  UploadPass pass{.steps = upload_loop_steps(),
                  .find_clients = [&](const AppConfig&) { return std::vector<WowClient>{client("a")}; }};
  run_upload_pass(state(), pass, app());
  EXPECT_TRUE(app().payloads(std::string(kLootCouncilUploadedEvent)).empty());

  // Signed in with two new awards: one event carrying the count.
  testing::LoopbackServer service([](httplib::Server& s) {
    // The upload asks for the guilds first and then posts to the guild with the id it was given,
    // so both routes must agree on id 1.
    s.Get("/api/v1/guilds", [](const auto&, auto& res) { res.set_content(R"({"guilds":[{"id":1}]})", "application/json"); });
    s.Post(R"(/api/v1/guilds/1/loot-awards)", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
  });
  // The pass loads its settings from the store, so the server URL and the session have to be
  // written there; changing a local AppConfig would have no effect.
  AppConfig config = load_config(state().store);
  config.market_server_url = service.url();
  config.auth_session = CorvantheAuthSession{"tok", {1, "sub", "A#1", 0}, 1};
  ASSERT_TRUE(write_config(state().store, config));
  const auto saved = root() / "game" / "WTF" / "Account" / "A" / "SavedVariables";
  std::filesystem::create_directories(saved);
  testing::write_text(saved / "CorvantheCompanion.lua",
                      "CorvantheCompanionDB = { [\"lootCouncil\"] = { [\"awards\"] = {"
                      " { [\"itemName\"] = \"A\", [\"awardedTo\"] = \"X\" },"
                      " { [\"itemName\"] = \"B\", [\"awardedTo\"] = \"X\" } } } }\n");
  WowClient game = client("game");
  // client() sets the path to the bare id, so it is replaced by the full folder under which the
  // SavedVariables file was written.
  game.path = (root() / "game").string();
  pass.find_clients = [&](const AppConfig&) { return std::vector<WowClient>{game}; };
  run_upload_pass(state(), pass, app());
  // The saved table holds two awards, so the payload is the number 2.
  EXPECT_EQ(app().payloads(std::string(kLootCouncilUploadedEvent)), (std::vector<Json>{Json(2)}));
  // The awards have not changed, so the second pass adds no event. The recorded payloads add up
  // over passes, and a size still at 1 means nothing new was sent.
  run_upload_pass(state(), pass, app());
  EXPECT_EQ(app().payloads(std::string(kLootCouncilUploadedEvent)).size(), 1u);
}

}  // namespace
}  // namespace corvanthe
