// Dispatch and argument decoding of the command table, with bodies defined here.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "common/utf8.hpp"
#include "records/client.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

class NullApp : public AppHandle {
 public:
  void emit(const std::string&, const Json&) override {}
  void show_main_window() override {}
  void request_exit(int) override {}
};

struct Fixture {
  // Asynchronous bodies run on a thread of their own, so a test sees the answer later.
  CommandTable table{[](std::function<void()> task) { std::thread(std::move(task)).detach(); }};
  NullApp app;
  Runtime runtime{Runtime::Options{.workers = 1, .blocking_workers = 1}};
  std::filesystem::path dir = testing::make_temp_dir("cv-table");
  AppState state{open_store_at(dir).value(), make_shared_http_client().value()};

  ~Fixture() { std::filesystem::remove_all(dir); }

  CommandAnswer call(const std::string& name, Payload payload) {
    std::promise<CommandAnswer> answer;
    auto future = answer.get_future();
    table.invoke(CallContext{state, app, runtime}, name, std::move(payload),
                 [&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
    return future.get();
  }
};

TEST(CommandTableTyped, DecodesInParameterOrder) {
  Fixture f;
  f.table.add("pick", CommandMode::Sync,
              bind_command(
                  [](CallContext&, WowClient client, bool flag, std::optional<std::uint32_t> page) -> Result<Json> {
                    return Json{{"id", client.id}, {"flag", flag}, {"page", page ? Json(*page) : Json()}};
                  },
                  Req<WowClient>{"client"}, Req<bool>{"flag"}, Opt<std::uint32_t>{"page"}));
  Json client = Json::array({"/w/AddOns", "Retail", "retail", "_retail_", "/w", "/w/AddOns", false});
  auto ok = f.call("pick", Json{{"client", client}, {"flag", true}, {"page", nullptr}, {"extra", 1}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(), R"({"id":"/w/AddOns","flag":true,"page":null})");

  // The first failing argument in order is the answer, even when a later one fails too.
  auto both = f.call("pick", Json{{"flag", "yes"}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "invalid args `client` for command `pick`: command pick missing required key client");
  auto flag = f.call("pick", Json{{"client", client}, {"flag", "yes"}});
  EXPECT_EQ(flag.error(), "invalid args `flag` for command `pick`: invalid type: string \"yes\", expected a boolean");
  auto bytes = f.call("pick", std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(bytes.error(),
            "invalid args `client` for command `pick`: command pick expected a value for key client but the IPC call used a bytes payload");
  EXPECT_EQ(f.call("Pick", Json::object()).error(), "Command Pick not found");
}

TEST(CommandTableTyped, AsyncThrowingBodyAnswersWithMessage) {
  Fixture f;
  f.table.add("boom", CommandMode::Async, [](CallContext&, const Args&) -> CommandAnswer {
    throw std::runtime_error("disk on fire");
  });
  auto answer = f.call("boom", Json::object());
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("disk on fire"), std::string::npos);
}

}  // namespace
}  // namespace corvanthe

#include "command_fixture.hpp"

namespace corvanthe {
namespace {

class CommandFixtureTest : public testing::CommandTest {};

// A body reaches the runtime through its call: file work handed to the blocking pool
// answers the waiting command, which runs inline in this fixture.
TEST_F(CommandFixtureTest, BodiesReachTheBlockingPoolAndTheRecordingApp) {
  table().add("test_blocking", CommandMode::Async,
              bind_command(
                  [](CallContext& call, std::string name) -> Result<std::string> {
                    call.app.emit("test-started", Json(name));
                    call.app.show_main_window();
                    return run_blocking(call.runtime, [&]() -> Result<std::string> {
                      if (!call.runtime.blocking().on_worker()) return fail("not on the blocking pool");
                      if (name.empty()) throw std::runtime_error("no name");
                      return "hello " + name;
                    });
                  },
                  Req<std::string>{"name"}));
  EXPECT_EQ(call("test_blocking", Json{{"name", "Thrall"}}), CommandAnswer(Json("hello Thrall")));
  EXPECT_EQ(call("test_blocking", Json{{"name", ""}}), CommandAnswer(fail("Unexpected failure: no name")));
  EXPECT_EQ(app().payloads("test-started"), (std::vector<Json>{Json("Thrall"), Json("")}));
  EXPECT_EQ(app().windows_shown(), 2);
  // The program's rows are there too, over the temporary home.
  auto config = call("get_config");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(state().store.config_path, config_dir() / "config.json");
}


// A long written text is checked as UTF-8 in pieces: the envelope is the
// one a single pass gives, with sequences of two to four bytes across every place the text
// could be cut, and broken ones there.
TEST(CommandEnvelope, ALongWrittenTextIsWrappedAsAShortOneIs) {
  constexpr std::size_t kLong = (8 << 20) + 12345;
  const std::vector<std::pair<std::string, std::string>> around = {
      {"ascii", "abcd"},
      {"two-byte", "\xC3\xA9"},
      {"three-byte", "\xE2\x82\xAC"},
      {"four-byte", "\xF0\x9F\x98\x80"},
      {"broken", "\xE2\x82"},
      {"stray continuation", "\x80\x80\x80\x80\x80"},
      {"not UTF-8", "\xFF"},
  };
  for (const auto& [name, bytes] : around) {
    std::string text(kLong, 'x');
    for (std::size_t k = 1; k < 8; ++k) {
      // Across the place a piece may start, from a different byte of the sequence each time.
      const std::size_t cut = kLong / 8 * k;
      text.replace(cut - k % bytes.size(), bytes.size(), bytes);
    }
    text.front() = '"';
    text.back() = '"';
    const std::string expected = std::string(R"({"ok":true,"value":)") + lossy_utf8(text) + "}";
    EXPECT_EQ(reply_envelope(CommandReply::written(std::string(text))), expected) << name;
    EXPECT_TRUE(is_valid_utf8(expected)) << name;
  }
}

}  // namespace
}  // namespace corvanthe
