// corvanthe-invoke as a user runs it: a separate process, configuration folder from the
// environment, the answer on stdout, errors and events on stderr.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/json_lines_handle.hpp"
#include "process/process.hpp"
#include "records/record.hpp"
#include "store/config.hpp"
#include "test_env.hpp"
#include "xdg_open_stub.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

// Starts the corvanthe-invoke binary once per command and checks its exit status, stdout and
// stderr, with 0 for success, 1 for a command that failed and 2 for unusable arguments. Runs
// within one test share nothing but the temporary home and the environment, so a value seen by a
// later run must have come through the disk. The last test needs no process: it drives the JSON
// lines event writer directly from several threads.
class InvokeToolTest : public testing::TempHomeTest {
 protected:
  // The payload goes through as raw text so that tests can send broken JSON. With nullopt the
  // argument is left off entirely, which is not the same as "{}": --list accepts the first and
  // refuses the second.
  ProcessOutput invoke(const std::string& name, std::optional<std::string> payload) {
    std::vector<std::string> argv = {CORVANTHE_INVOKE_BIN, name};
    if (payload) argv.push_back(*payload);
    auto run = run_process(argv, RunOptions{.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(run) << run.error();
    return run ? *run : ProcessOutput{};
  }
  static Json answer_of(const ProcessOutput& out) {
    auto parsed = json::parse(out.out);
    EXPECT_TRUE(parsed) << parsed.error() << " in " << out.out;
    // A failed parse becomes a null value, so the caller's comparisons fail normally instead of
    // dereferencing an empty result.
    return parsed ? *parsed : Json();
  }
};

TEST_F(InvokeToolTest, ListPrintsEveryCommandWithItsModeAndRunsNothing) {
  auto out = invoke("--list", std::nullopt);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // The table is built in this process with a callback that drops every task it is handed, because
  // only names and modes are read from it.
  CommandTable table = make_command_table([](std::function<void()>) {});
  std::string expected;
  for (const auto& name : table.names()) {
    expected += name + (table.mode(name) == CommandMode::Async ? " async\n" : " sync\n");
  }
  EXPECT_EQ(out.out, expected);
  // Two fixed lines back up the comparison above, which would also hold if the table and the tool
  // were both empty.
  EXPECT_NE(out.out.find("get_config sync\n"), std::string::npos);
  EXPECT_NE(out.out.find("handle_auth_deeplink_url async\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(config_dir())) << "listing builds no state";

  EXPECT_EQ(invoke("--list", "{}").exit_code, 2);
}

TEST_F(InvokeToolTest, MarketCatalogHasAllItemsInOrder) {
  auto out = invoke("get_market_catalog", "{}");
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.err, "");
  const Json items = answer_of(out);
  ASSERT_TRUE(items.is_array());
  ASSERT_EQ(items.size(), 120u);
  // Comparing the dumped text checks the key order as well as the values: itemId, name, category
  // is not alphabetical, so sorted keys would fail here.
  EXPECT_EQ(items.front().dump(), R"({"itemId":12360,"name":"Arcanite Bar","category":"Cooldowns & Mats"})");
  EXPECT_EQ(items.back().dump(), R"({"itemId":14155,"name":"Mooncloth Bag","category":"BoE & Gear"})");
}

TEST_F(InvokeToolTest, GetConfigOnAnEmptyFolderPrintsTheDefaults) {
  auto out = invoke("get_config", "{}");
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const Json config = answer_of(out);
  EXPECT_EQ(config, json::to_value(default_app_config()));
  // The defaults as the interface reads them.
  EXPECT_EQ(config.size(), 24u);  // authSession is left out when absent
  EXPECT_EQ(config["customPaths"], Json::array());
  EXPECT_EQ(config["defaultChannel"], "release");
  EXPECT_EQ(config["closeToTray"], true);
  EXPECT_EQ(config["preferredProvider"], "curse_forge");
  EXPECT_EQ(config["cloudSyncWtfBackups"], true);
  EXPECT_EQ(config["backgroundCheckMinutes"], 0);
  EXPECT_EQ(config["marketRegion"], "us");
  EXPECT_EQ(config["marketRuleset"], "default");
  EXPECT_EQ(config["curseforgeApiKey"], nullptr);
  EXPECT_EQ(config["marketSelectedRealms"], Json::object());
  // The folder comes from XDG_CONFIG_HOME; reading writes nothing.
  EXPECT_TRUE(fs::is_directory(config_dir()));
  EXPECT_FALSE(fs::exists(config_dir() / "config.json"));
}

TEST_F(InvokeToolTest, GetConfigNeverPrintsTheStoredSessionAndSaveConfigKeepsIt) {
  fs::create_directories(config_dir());
  {
    // The inner block closes the stream, so the text is flushed to disk before the tool reads it
    // in another process.
    std::ofstream file(config_dir() / "config.json");
    file << R"({"customPaths": [], "defaultChannel": "release", "authSession": {"token": "tok-secret-9f",)"
         << R"( "user": {"id": 7, "bnetSub": "sub", "battletag": "Ana#1234"}, "loggedInAt": 1700000000}})";
  }
  auto out = invoke("get_config", "{}");
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out.find("tok-secret-9f"), std::string::npos) << out.out;
  EXPECT_EQ(out.err.find("tok-secret-9f"), std::string::npos);
  EXPECT_FALSE(answer_of(out).contains("authSession"));

  // The interface saves what it was given; the session in the file stays.
  auto saved = invoke("save_config", R"({"config": )" + out.out + "}");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  std::ifstream file(config_dir() / "config.json");
  std::stringstream text;
  text << file.rdbuf();
  // The saved payload was the printed config, which has no authSession, so a token still in the
  // file proves that saving carried over the stored session.
  EXPECT_NE(text.str().find("tok-secret-9f"), std::string::npos);
}

TEST_F(InvokeToolTest, SavedConfigIsReadBackByTheNextRun) {
  // Three keys are enough for a save; the payload does not have to be a complete config.
  auto saved = invoke("save_config",
                      R"({"config": {"customPaths": ["/games/wow"], "defaultChannel": "beta", "closeToTray": false}})");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.out, "null\n");

  // Run without a payload argument, which get_config accepts just like "{}".
  auto read = invoke("get_config", std::nullopt);
  ASSERT_EQ(read.exit_code, 0) << read.err;
  const Json config = answer_of(read);
  EXPECT_EQ(config["customPaths"], Json::array({"/games/wow"}));
  EXPECT_EQ(config["defaultChannel"], "beta");
  EXPECT_EQ(config["closeToTray"], false);
}

TEST_F(InvokeToolTest, ErrorsGoToStderrWithStatusOne) {
  struct Case {
    const char* name;
    const char* payload;
    const char* message;
  };
  // The first case differs from a real command only in its capitals, so names are matched
  // case-sensitively. Each message is compared whole, including the final newline.
  const std::vector<Case> cases = {
      {"Get_Market_Catalog", "{}", "Command Get_Market_Catalog not found\n"},
      {"reveal_in_file_manager", "{}",
       "invalid args `path` for command `reveal_in_file_manager`: command reveal_in_file_manager missing required key "
       "path\n"},
      // An asynchronous command: decoded inside its task, and the tool waits for it.
      {"handle_auth_deeplink_url", R"({"url": 7})",
       "invalid args `url` for command `handle_auth_deeplink_url`: invalid type: integer `7`, expected a string\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = invoke(c.name, c.payload);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, c.message);
  }
}

TEST_F(InvokeToolTest, MalformedPayloadIsAUsageError) {
  // The JSON stops after the colon. Status 2 sets this apart from a well-formed payload with a
  // missing or mistyped argument, which gives 1.
  auto out = invoke("get_config", "{\"a\": ");
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("Invalid JSON payload: ")) << out.err;
}

TEST_F(InvokeToolTest, LaunchUninstallerTellsHowToRemoveTheProgram) {
  {
    // Clears APPIMAGE for this block, so a value in the developer's own environment cannot change
    // the answer.
    testing::ScopedEnv appimage("APPIMAGE", std::nullopt);
    auto out = invoke("launch_uninstaller", "{}");
    ASSERT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(answer_of(out), "Installed as a system package. Run `sudo apt remove corvanthe` to uninstall.");
  }
  {
    testing::ScopedEnv appimage("APPIMAGE", "/home/me/Apps/Corvanthe-0.107.5.AppImage");
    // As the AppImage runtime starts the program: from inside APPDIR.
    testing::ScopedEnv appdir("APPDIR", fs::path(CORVANTHE_INVOKE_BIN).parent_path().string());
    auto out = invoke("launch_uninstaller", "{}");
    ASSERT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(answer_of(out),
              "Corvanthe is running as a portable AppImage. Close the app and delete: "
              "/home/me/Apps/Corvanthe-0.107.5.AppImage");
  }
}

TEST_F(InvokeToolTest, RevealRunsXdgOpenOnTheFolder) {
  // The stub's folder is put on PATH so that the tool finds the stub as xdg-open and no real file
  // manager is started.
  testing::XdgOpenStub stub(root() / "stub");
  testing::ScopedEnv path("PATH", stub.path_with_stub());
  const fs::path addon = root() / "World of Warcraft" / "_retail_" / "Interface" / "AddOns" / "Details";
  testing::write_text(addon / "Details.toc", "## Title: Details\n");

  Json payload = Json::object();
  // The payload names the .toc file, yet the folder holding it is what xdg-open must receive.
  payload["path"] = (addon / "Details.toc").string();
  auto out = invoke("reveal_in_file_manager", payload.dump());
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "null\n");
  // Waits for the stub's record, since the tool's exit alone does not prove that the launched
  // program has already run.
  auto args = stub.wait_for_call();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{addon.string()});

  fs::remove_all(addon);
  auto gone = invoke("reveal_in_file_manager", payload.dump());
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.err, "File or folder no longer exists\n");
  // The first call was recorded by the same stub, so this holds only because wait_for_call has
  // used up that record; without that wait it would report the earlier call.
  EXPECT_FALSE(stub.called());
}

TEST(JsonLinesAppHandle, WritesOneWholeLinePerEvent) {
  std::ostringstream out;
  JsonLinesAppHandle handle(out);
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The handle is shared by reference, but t is copied: the loop changes it while the threads
    // are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Json payload = Json::object();
        payload["key"] = "install-" + std::to_string(t);
        payload["stage"] = "downloading";
        payload["percent"] = i;
        handle.emit("addon-progress", payload);
      }
    });
  }
  // Joining first makes the tray event the last line and lets the stream be read without a race.
  for (auto& thread : threads) thread.join();
  handle.emit("tray-check-updates", nullptr);

  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // Two writes mixed into one line would fail to parse here or break the count below.
    auto parsed = json::parse(line);
    ASSERT_TRUE(parsed) << parsed.error() << " in " << line;
    ASSERT_EQ(parsed->size(), 2u) << line;
    ++count;
    if (count <= kThreads * kEach) {
      EXPECT_EQ((*parsed)["event"], "addon-progress");
      EXPECT_EQ((*parsed)["payload"]["stage"], "downloading");
    } else {
      EXPECT_EQ(line, R"({"event":"tray-check-updates","payload":null})");
    }
  }
  EXPECT_EQ(count, kThreads * kEach + 1);
  EXPECT_FALSE(handle.requested_exit().has_value());
  // The request is only stored for the caller to read; the process keeps running.
  handle.request_exit(3);
  EXPECT_EQ(handle.requested_exit(), 3);
}

}  // namespace
}  // namespace corvanthe
