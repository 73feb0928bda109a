// The command table as the program builds it: dispatch by exact name, argument decoding
// and its refusals, both paths, and the bodies that live in the command layer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/command_list.hpp"
#include "app/commands.hpp"
#include "app/deeplink.hpp"
#include "desktop/desktop_rows.hpp"
#include "market/market_catalog.hpp"
#include "market/market_rows.hpp"
#include "commands/command_table.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"
#include "test_env.hpp"
#include "xdg_open_stub.hpp"

namespace corvanthe {
namespace {

using testing::TempHomeTest;

// Stands in for the desktop shell in a CallContext. Window and exit requests do nothing, while
// emitted events are kept in `events`, so a test can check what a command announced and with which
// payload.
class NullAppHandle final : public AppHandle {
 public:
  void emit(const std::string& event, const Json& payload) override { events.emit(event, payload); }
  void show_main_window() override {}
  void request_exit(int) override {}
  RecordingEventSink events;
};

// Reads every kind of argument the table decodes; answers what the body saw.
CommandAnswer kinds_body(CallContext&, const Args& args) {
  // Arguments are decoded one after another and the first refusal returns at once. With {"flag":
  // 1, "limit": -1} the answer is therefore about `flag`, and `limit` is not looked at.
  auto flag = args.required<bool>("flag");
  if (!flag) return fail(flag.error());
  // An optional argument has two levels: the outer result fails when a value is present but does
  // not fit, and the inner optional is empty when the key is null or absent.
  auto limit = args.optional<std::uint64_t>("limit");
  if (!limit) return fail(limit.error());
  auto id = args.optional<std::int64_t>("id");
  if (!id) return fail(id.error());
  auto count = args.optional<std::uint32_t>("count");
  if (!count) return fail(count.error());
  Json seen = Json::object();
  seen["flag"] = *flag;
  // The first `*` opens the result and the second the optional. An empty optional is written as
  // null, so the answer has the same four keys whatever was passed and can be compared whole.
  seen["limit"] = *limit ? Json(**limit) : Json(nullptr);
  seen["id"] = *id ? Json(**id) : Json(nullptr);
  seen["count"] = *count ? Json(**count) : Json(nullptr);
  return seen;
}

// Gives each test a fresh state, the program's own command table and two extra rows that use
// kinds_body. Its queue takes the place of a thread pool: a test either goes through call(), which
// empties the queue, or invokes the table itself to look at the moment between invoking and
// running.
class CommandsTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    auto built = init_app_state();
    // A fatal failure during set-up keeps GoogleTest from running the test body, so the tests may
    // dereference state_ without checking it.
    ASSERT_TRUE(built) << built.error();
    state_ = std::move(*built);
    // Asynchronous commands wait in a queue until the test runs them, so a test sees
    // exactly what happens inside the task and what happens before it.
    table_.emplace(make_command_table([this](std::function<void()> task) { queued_.push_back(std::move(task)); }));
    // Both modes share one body, so a difference between their answers can only come from the way
    // the table runs them.
    table_->add("test_kinds", CommandMode::Sync, kinds_body);
    table_->add("test_kinds_async", CommandMode::Async, kinds_body);
  }

  // Invokes and runs queued tasks until the call has answered; counts the answers.
  CommandAnswer call(const std::string& name, Payload payload) {
    // Answers are collected in a list and not in a single variable, so a callback that runs twice
    // is noticed as well as one that never runs.
    std::vector<CommandAnswer> answers;
    table_->invoke(CallContext{*state_, app_, runtime_}, name, std::move(payload),
                   [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    // The callback refers to the local `answers`, so the queue has to be empty before this method
    // returns. A task is moved out and popped before it runs, which lets it queue further tasks
    // that the same loop then picks up.
    while (!queued_.empty()) {
      auto task = std::move(queued_.front());
      queued_.pop_front();
      task();
    }
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void. The check
    // for an empty list below then protects front().
    EXPECT_EQ(answers.size(), 1u) << name;
    if (answers.empty()) return fail("no answer");
    return std::move(answers.front());
  }

  // Members are destroyed from the last to the first: the table goes before the queue its spawner
  // writes to, and tasks left in the queue go before the runtime, the handle and the state they
  // may refer to.
  std::unique_ptr<AppState> state_;
  NullAppHandle app_;
  // Asynchronous rows go to `queued_` and not to this runtime. It is here because a CallContext
  // needs one.
  Runtime runtime_{Runtime::Options{.workers = 1, .blocking_workers = 1}};
  std::deque<std::function<void()>> queued_;
  std::optional<CommandTable> table_;
};

// Dereferences the parse result without a check, so pass only literals that are known to be valid
// JSON.
Json parse(const char* text) { return *json::parse(text); }

struct DispatchCase {
  const char* label;
  const char* command;
  // Either a JSON value or raw bytes; the cases below use both forms.
  Payload payload;
  std::optional<std::string> error;  // the exact refusal, or nothing for a success
  // When this is empty, a case that succeeds is checked for success alone and its answer is not
  // compared. The default lets most rows leave the field out.
  std::optional<Json> answer = std::nullopt;
};

// Refusals are compared as whole texts, so a change of wording in the decoder shows up here. Note
// the two kinds: a value of another type is an "invalid type" (1.5 or "true"), while an integer
// outside the range is an "invalid value" (-1 for u64, or 4294967296 for u32, which ends at
// 4294967295).
TEST_F(CommandsTest, DispatchAndArgumentDecoding) {
  // A payload of raw bytes in place of a JSON value. It is refused where a command reads a key,
  // and accepted by get_market_catalog, which reads none.
  const std::vector<std::uint8_t> bytes = {0x7b, 0x7d};
  const std::vector<DispatchCase> cases = {
      {"unknown name", "no_such_command", parse("{}"), "Command no_such_command not found"},
      {"letter case differs", "Get_Config", parse("{}"), "Command Get_Config not found"},
      {"surrounding blank", " get_config", parse("{}"), "Command  get_config not found"},
      {"prefix only", "get_conf", parse("{}"), "Command get_conf not found"},
      {"empty object", "get_config", parse("{}"), std::nullopt},
      {"missing required key", "reveal_in_file_manager", parse("{}"),
       "invalid args `path` for command `reveal_in_file_manager`: command reveal_in_file_manager missing required "
       "key path"},
      {"payload not an object", "reveal_in_file_manager", parse("[\"/\"]"),
       "invalid args `path` for command `reveal_in_file_manager`: command reveal_in_file_manager missing required "
       "key path"},
      {"null for a required text", "reveal_in_file_manager", parse(R"({"path": null})"),
       "invalid args `path` for command `reveal_in_file_manager`: invalid type: null, expected a string"},
      {"number for a text", "reveal_in_file_manager", parse(R"({"path": 5})"),
       "invalid args `path` for command `reveal_in_file_manager`: invalid type: integer `5`, expected a string"},
      {"key matched case-sensitively", "reveal_in_file_manager", parse(R"({"Path": "/"})"),
       "invalid args `path` for command `reveal_in_file_manager`: command reveal_in_file_manager missing required "
       "key path"},
      {"text for a bool", "test_kinds", parse(R"({"flag": "true"})"),
       "invalid args `flag` for command `test_kinds`: invalid type: string \"true\", expected a boolean"},
      {"fraction for an integer", "test_kinds", parse(R"({"flag": true, "limit": 1.5})"),
       "invalid args `limit` for command `test_kinds`: invalid type: floating point `1.5`, expected u64"},
      {"negative for an unsigned integer", "test_kinds", parse(R"({"flag": true, "limit": -1})"),
       "invalid args `limit` for command `test_kinds`: invalid value: integer `-1`, expected u64"},
      {"past the range of u32", "test_kinds", parse(R"({"flag": true, "count": 4294967296})"),
       "invalid args `count` for command `test_kinds`: invalid value: integer `4294967296`, expected u32"},
      {"first failing argument answers", "test_kinds", parse(R"({"flag": 1, "limit": -1})"),
       "invalid args `flag` for command `test_kinds`: invalid type: integer `1`, expected a boolean"},
      {"null and absent optionals", "test_kinds", parse(R"({"flag": false, "limit": null})"), std::nullopt,
       parse(R"({"flag": false, "limit": null, "id": null, "count": null})")},
      {"extra keys ignored", "test_kinds", parse(R"({"foo": 1, "flag": true, "limit": 7, "id": -9, "bar": [1]})"),
       std::nullopt, parse(R"({"flag": true, "limit": 7, "id": -9, "count": null})")},
      {"bytes payload refused", "reveal_in_file_manager", bytes,
       "invalid args `path` for command `reveal_in_file_manager`: command reveal_in_file_manager expected a value "
       "for key path but the IPC call used a bytes payload"},
      {"bytes payload for a command without arguments", "get_market_catalog", bytes, std::nullopt},
      {"record refused with its own words", "save_config", parse(R"({"config": {"defaultChannel": "beta"}})"),
       "invalid args `config` for command `save_config`: missing field `customPaths`"},
      {"record with an unknown variant", "save_config",
       parse(R"({"config": {"customPaths": [], "defaultChannel": "nightly"}})"),
       "invalid args `config` for command `save_config`: unknown variant `nightly`, expected one of `release`, "
       "`beta`, `alpha`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = call(c.command, c.payload);
    if (c.error) {
      // The streamed message is evaluated only when the assertion fails, that is, when there is an
      // answer to dump. The success branch reads error() under the same condition turned round.
      ASSERT_FALSE(answer) << answer->dump();
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      if (c.answer) {
        EXPECT_EQ(*answer, *c.answer);
      }
    }
  }
}

// A record may arrive as an array whose elements are matched to fields by position. Here the
// second element is customPaths and the fourth is defaultChannel, and the array may end once the
// last required field has been given.
TEST_F(CommandsTest, RecordArgumentInArrayFormIsAccepted) {
  // customPaths, curseforgeApiKey, selectedClientId and defaultChannel must be present;
  // the rest take their defaults.
  auto saved = call("save_config", parse(R"({"config": [null, ["/games/wow"], null, "beta"]})"));
  ASSERT_TRUE(saved) << saved.error();
  // Null is the answer of a command that succeeds with nothing to report.
  EXPECT_EQ(*saved, Json(nullptr));

  auto config = call("get_config", parse("{}"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ((*config)["defaultChannel"], "beta");
  EXPECT_EQ((*config)["customPaths"], parse(R"(["/games/wow"])"));
  // closeToTray was not among the four elements sent, so this value shows that the missing tail
  // was filled with defaults.
  EXPECT_EQ((*config)["closeToTray"], true);

  // Two elements end before defaultChannel in the fourth place, and a required field has no
  // default to fall back on. The refusal names the full length of 25, although four elements were
  // enough above.
  auto short_array = call("save_config", parse(R"({"config": [null, []]})"));
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(),
            "invalid args `config` for command `save_config`: invalid length 2, expected struct AppConfig with 25 "
            "elements");
}

TEST_F(CommandsTest, RefusedSaveWritesNothing) {
  // A successful save comes first so that there is a file whose content the refused save could
  // damage.
  ASSERT_TRUE(call("save_config", parse(R"({"config": {"customPaths": ["/a"], "defaultChannel": "alpha"}})")));
  const std::string before = testing::read_text(state_->store.config_path);

  // customPaths is missing, so the record is refused while arguments are decoded. The file must
  // stay the same byte for byte, with no trace of the "beta" that was sent.
  ASSERT_FALSE(call("save_config", parse(R"({"config": {"defaultChannel": "beta"}})")));
  EXPECT_EQ(testing::read_text(state_->store.config_path), before);
}

TEST_F(CommandsTest, AsynchronousCommandDecodesInsideItsTask) {
  // Nothing is decoded or answered on the calling thread: the one answer comes from the task.
  auto answer_from_task = [&](const std::string& name, const Json& payload) -> CommandAnswer {
    std::vector<CommandAnswer> answers;
    table_->invoke(CallContext{*state_, app_, runtime_}, name, payload,
                   [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    // Even an argument that is bound to be refused gives no answer yet. If decoding moved to the
    // calling thread, the refusal would already be in the list here.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(queued_.size(), 1u);
    // The EXPECT above does not stop the lambda, so this check keeps front() from being called on
    // an empty queue.
    if (queued_.size() != 1) return fail("no task was queued");
    queued_.front()();
    // Drops the finished task before the lambda returns, since its callback refers to the local
    // `answers`. Unlike call(), this runs one task only, and anything that task had queued would
    // be dropped too.
    queued_.clear();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? fail("no answer") : std::move(answers[0]);
  };

  auto kinds = answer_from_task("test_kinds_async", parse(R"({"flag": "no"})"));
  ASSERT_FALSE(kinds);
  EXPECT_EQ(kinds.error(),
            "invalid args `flag` for command `test_kinds_async`: invalid type: string \"no\", expected a boolean");

  // A real asynchronous row of the table behaves the same way.
  auto link = answer_from_task("handle_auth_deeplink_url", parse("{}"));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(),
            "invalid args `url` for command `handle_auth_deeplink_url`: command handle_auth_deeplink_url missing "
            "required key url");
}

// The table completes sign-ins with the function it was built with (the program hands the
// same one to its second-launch handling), not with a default of its own.
TEST_F(CommandsTest, SignInCallbacksUseTheCompletionTheTableWasBuiltWith) {
  std::vector<AuthCallbackParams> seen;
  AuthCompletion complete = [&](AppState&, const AuthCallbackParams& params) -> Result<Json> {
    // Recorded before the error check, so refused sign-ins are counted as well. That is why two
    // entries are expected further down and not one.
    seen.push_back(params);
    if (params.error) return fail("Sign-in refused: " + *params.error);
    return Json{{"loggedIn", true}, {"code", params.code.value_or("")}};
  };
  // This table gets a queue of its own, because the fixture's table was built without the
  // completion under test.
  std::deque<std::function<void()>> queued;
  CommandTable table =
      make_command_table([&](std::function<void()> task) { queued.push_back(std::move(task)); }, complete);
  // Hides the fixture's call() inside this test: same loop, but it invokes the local table, and
  // always the one command that takes a link.
  auto call = [&](const char* url) {
    std::vector<CommandAnswer> answers;
    table.invoke(CallContext{*state_, app_, runtime_}, "handle_auth_deeplink_url", Json{{"url", url}},
                 [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    while (!queued.empty()) {
      auto task = std::move(queued.front());
      queued.pop_front();
      task();
    }
    EXPECT_EQ(answers.size(), 1u) << url;
    // Wrapping the failure in a CommandAnswer gives both branches of the conditional the same
    // type.
    return answers.empty() ? CommandAnswer(fail("no answer")) : answers.front();
  };

  EXPECT_EQ(call("corvanthe://auth/callback?code=c1&state=s1"),
            CommandAnswer(parse(R"({"loggedIn": true, "code": "c1"})")));
  EXPECT_EQ(call("corvanthe://auth/callback?error=access_denied"),
            CommandAnswer(fail("Sign-in refused: access_denied")));
  EXPECT_EQ(call("corvanthe://install?addonId=12"), CommandAnswer(Json(nullptr))) << "no callback, no completion";
  // Three links were handled but the completion ran twice, since the install link is not a sign-in
  // callback. The check is fatal because the next line reads the first entry.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].state, "s1");

  auto events = app_.events.events();
  // The refused sign-in and the install link emit nothing. The one event carries the completion's
  // own result as its payload.
  ASSERT_EQ(events.size(), 1u) << "only the completed sign-in is announced";
  EXPECT_EQ(events[0].name, "corvanthe-auth-updated");
  EXPECT_EQ(events[0].payload, parse(R"({"loggedIn": true, "code": "c1"})"));
}

// Uses a runtime with four workers in place of the fixture's queue, so that invoking, running and
// answering really overlap on different threads. The extra row is added before the callers start,
// and the table's rows are not changed while they run.
TEST_F(CommandsTest, ThousandAsynchronousCallsFromEightThreadsAnswerOnce) {
  Runtime runtime(Runtime::Options{.workers = 4});
  CommandTable table = make_command_table(runtime.spawner());
  table.add("test_echo", CommandMode::Async, [](CallContext&, const Args& args) -> CommandAnswer {
    auto n = args.required<std::uint64_t>("n");
    if (!n) return fail(n.error());
    return Json(*n);
  });

  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  constexpr int kTotal = kThreads * kPerThread;
  // One counter for each call, all starting at zero, so that a failure can name the call that was
  // answered twice or not at all. The vector is sized at once because atomics cannot be copied or
  // moved into place.
  std::vector<std::atomic<int>> answered(kTotal);
  std::atomic<int> wrong{0};
  std::mutex mutex;
  std::condition_variable all_done;
  int total = 0;

  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Gives every call a number of its own from 0 to 999: thread 2 at step 5 sends 2 * 125 + 5
        // = 255.
        const int n = t * kPerThread + i;
        Json payload = Json::object();
        payload["n"] = n;
        // `n` is captured by value because it is gone after this turn of the loop, possibly before
        // the answer comes. What is captured by reference lives until the end of the test.
        table.invoke(CallContext{*state_, app_, runtime}, "test_echo", std::move(payload), [&, n](CommandAnswer answer) {
          if (answer != CommandAnswer(Json(n))) wrong.fetch_add(1);
          answered[n].fetch_add(1);
          // `total` is a plain int guarded by this mutex. Counting and notifying under the lock
          // means the waiting thread cannot check the old count and then miss the signal.
          std::lock_guard lock(mutex);
          if (++total == kTotal) all_done.notify_all();
        });
      }
    });
  }
  for (auto& caller : callers) caller.join();
  {
    std::unique_lock lock(mutex);
    // Joining the callers only proves that the calls were made. The answers come from the workers,
    // so they are waited for separately.
    all_done.wait(lock, [&] { return total == kTotal; });
  }
  // Reaching the total does not mean that the last tasks have returned. Waiting for them lets a
  // late second answer be counted before the checks, and keeps callbacks from touching the locals
  // below `runtime`, which are destroyed before it.
  runtime.tasks().wait_idle();

  EXPECT_EQ(wrong.load(), 0);
  for (int n = 0; n < kTotal; ++n) ASSERT_EQ(answered[n].load(), 1) << "call " << n;
  std::lock_guard lock(mutex);
  EXPECT_EQ(total, kTotal);
}

TEST_F(CommandsTest, EveryRowIsAKnownCommandInItsMode) {
  // The spawner throws tasks away, which does no harm here: the test reads names and modes and
  // invokes nothing.
  CommandTable table([](std::function<void()>) {});
  register_commands(table);
  // This direction catches a row the interface does not know or one registered in the wrong mode.
  // A known command without a row passes here, so the loop further down asks for certain commands
  // by name.
  for (const auto& name : table.names()) {
    auto known = std::find_if(kKnownCommands.begin(), kKnownCommands.end(),
                              [&](const KnownCommand& k) { return k.name == name; });
    // Fatal, because the next line reads the mode through this iterator.
    ASSERT_NE(known, kKnownCommands.end()) << name << " is not a command of the interface";
    EXPECT_EQ(table.mode(name), known->mode) << name;
  }
  for (const char* name : {"launch_uninstaller", "reveal_in_file_manager", "get_market_catalog", "get_config",
                           "save_config", "get_api_key_status", "is_wow_running", "parse_deeplink_url",
                           "handle_auth_deeplink_url"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
}

TEST_F(CommandsTest, GetConfigOnAnEmptyFolderAnswersTheDefaults) {
  auto config = call("get_config", parse("{}"));
  ASSERT_TRUE(config) << config.error();
  // Compared with the program's own defaults and not with a literal, so a changed default needs no
  // change here.
  EXPECT_EQ(*config, json::to_value(default_app_config()));
  // A session that is not set is left out of the answer; it does not appear as null.
  EXPECT_FALSE(config->contains("authSession"));
  // Reading the defaults must not create the file.
  EXPECT_FALSE(std::filesystem::exists(state_->store.config_path));
}

TEST_F(CommandsTest, ApiKeyStatusThroughTheTable) {
  // Takes the variable out of the environment for this test, so the answer does not depend on the
  // machine it runs on.
  testing::ScopedEnv key("CURSEFORGE_API_KEY", std::nullopt);
  auto status = call("get_api_key_status", parse("{}"));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, parse(R"({"configured": true, "source": "built-in key"})"));
}

TEST_F(CommandsTest, RevealOpensTheFolderThatHoldsThePath) {
  namespace fs = std::filesystem;
  // The stub is found through PATH in place of the real xdg-open and keeps the arguments it was
  // started with, so no file manager opens while the test runs.
  testing::XdgOpenStub stub(root() / "stub");
  testing::ScopedEnv path_env("PATH", stub.path_with_stub());
  // The blanks in this name also show that the path reaches the opener as one argument and is not
  // split.
  const fs::path game = root() / "games" / "World of Warcraft";
  testing::write_text(game / "Wow.exe", "");
  fs::create_directories(root() / "links");
  fs::create_symlink(game / "Wow.exe", root() / "links" / "wow-link");
  fs::create_directories(root() / "-n");

  struct Case {
    const char* label;
    std::string given;
    std::string opened;
  };
  // The trailing slash matters because parent_path() of "a/b/" is "a/b" and not "a", so the slash
  // has to go before the parent is taken. The link lies in "links", yet the folder of its target
  // is expected, which shows that links are resolved before the parent is taken as well.
  const std::vector<Case> cases = {
      {"a file opens its folder", (game / "Wow.exe").string(), game.string()},
      {"a folder opens the folder that holds it", game.string(), (root() / "games").string()},
      {"a trailing slash names the same folder", game.string() + "/", (root() / "games").string()},
      {"the root opens itself", "/", "/"},
      {"a symbolic link opens its target's folder", (root() / "links" / "wow-link").string(), game.string()},
      {"dot-dot is resolved first", (game / ".." / "World of Warcraft" / "Wow.exe").string(), game.string()},
      {"a name that looks like an option is passed as a path", (root() / "-n").string(), root().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json payload = Json::object();
    payload["path"] = c.given;
    auto answer = call("reveal_in_file_manager", payload);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
    // The opener runs as a process of its own, so the test waits for its record before going on to
    // the next case.
    auto args = stub.wait_for_call();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, std::vector<std::string>{c.opened});
  }
}

TEST_F(CommandsTest, RevealOfAPathThatIsGoneStartsNothing) {
  testing::XdgOpenStub stub(root() / "stub");
  testing::ScopedEnv path_env("PATH", stub.path_with_stub());
  // The file is made and removed again so that its folder exists and only the file is missing.
  // Opening the folder anyway would be the wrong answer.
  const auto gone = root() / "WTF" / "Config.wtf";
  testing::write_text(gone, "SET x 1");
  std::filesystem::remove(gone);

  // Text with a NUL names no file, though the system would see only the existing folder
  // before it.
  const std::string cut = (root() / "WTF").string() + std::string(1, '\0') + "/does/not/exist";
  for (const std::string& given : {gone.string(), std::string(), (root() / "dangling").string(), cut}) {
    // The link is made just before its turn and points at a name that does not exist, so the link
    // itself is there while its target is not.
    if (given.ends_with("dangling")) std::filesystem::create_symlink(root() / "nowhere", given);
    Json payload = Json::object();
    payload["path"] = given;
    auto answer = call("reveal_in_file_manager", payload);
    ASSERT_FALSE(answer) << given;
    EXPECT_EQ(answer.error(), "File or folder no longer exists");
  }
  // Checked once after all the inputs: a refused path must not start the opener at all.
  EXPECT_FALSE(stub.called());
}

TEST_F(CommandsTest, RevealWithoutAFileManagerFails) {
  std::filesystem::create_directories(root() / "empty-bin");
  // PATH holds nothing but an empty folder, so xdg-open cannot be found. The path to reveal does
  // exist, which means the failure comes from starting the program and not from the check of the
  // path.
  testing::ScopedEnv path_env("PATH", (root() / "empty-bin").string());
  Json payload = Json::object();
  payload["path"] = root().string();
  auto answer = call("reveal_in_file_manager", payload);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to open file manager: The program xdg-open was not found.");
}

TEST_F(CommandsTest, IsWowRunningAsksPgrep) {
  const auto bin = root() / "pgrep-bin";
  testing::ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");
  // pgrep exits with 0 when a process matches and with 1 when none does. The second is an ordinary
  // "no" and must come back as false, not as a failure.
  for (const int status : {0, 1}) {
    testing::write_text(bin / "pgrep", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    ::chmod((bin / "pgrep").c_str(), 0755);
    auto answer = call("is_wow_running", parse("{}"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(status == 0));
  }
}

TEST(UninstallInstructions, DependOnHowTheProgramRuns) {
  struct Case {
    // Nothing stands for a variable that is not set, which differs from one set to an empty text.
    std::optional<std::string> appimage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Installed as a system package. Run `sudo apt remove corvanthe` to uninstall."},
      {"/home/me/Apps/Corvanthe.AppImage",
       "Corvanthe is running as a portable AppImage. Close the app and delete: /home/me/Apps/Corvanthe.AppImage"},
      // Set counts, even when empty.
      {"", "Corvanthe is running as a portable AppImage. Close the app and delete: "},
  };
  // The runtime's pair: APPDIR holds this executable. Without it APPIMAGE names nothing.
  const std::string appdir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  for (const auto& c : cases) {
    for (bool inside : {true, false}) {
      // Takes the place of the process environment: it answers for the two names the cases vary
      // and reports every other variable as not set. Without `inside`, APPDIR is not set either,
      // and the AppImage path is then ignored.
      auto env = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "APPIMAGE") return c.appimage;
        if (std::string_view(name) == "APPDIR" && inside) return appdir;
        return std::nullopt;
      };
      EXPECT_EQ(uninstall_instructions(env),
                inside ? c.expected : "Installed as a system package. Run `sudo apt remove corvanthe` to uninstall.");
    }
  }
}

TEST(MarketCatalog, HoldsBothTablesInStoredOrder) {
  const auto items = market_catalog_items();
  ASSERT_EQ(items.size(), 120u);
  // The two tables add up to the whole: 53 + 67 = 120. The first occupies positions 0 to 52, so
  // position 53 below is the first item of the second.
  EXPECT_EQ(market_catalog::staples().size(), 53u);
  EXPECT_EQ(market_catalog::extended().size(), 67u);

  EXPECT_EQ(json::to_value(items.front()),
            parse(R"({"itemId": 12360, "name": "Arcanite Bar", "category": "Cooldowns & Mats"})"));
  EXPECT_EQ(json::to_value(items.back()),
            parse(R"({"itemId": 14155, "name": "Mooncloth Bag", "category": "BoE & Gear"})"));
  // Where the extended table begins, and an item whose name holds an apostrophe.
  EXPECT_EQ(items[53].item_id, 10620u);
  EXPECT_EQ(items[53].name, "Thorium Ore");
  EXPECT_EQ(market_catalog::find_by_id(8836)->name, "Arthas' Tears");
  EXPECT_EQ(market_catalog::find_by_id(8836)->category, "Herbs & Flasks");
  EXPECT_FALSE(market_catalog::find_by_id(1).has_value());

  // Every id appears once.
  std::vector<std::uint32_t> ids;
  for (const auto& item : items) ids.push_back(item.item_id);
  // adjacent_find() only compares neighbours, so the ids are sorted first to bring equal ones
  // together.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace corvanthe
