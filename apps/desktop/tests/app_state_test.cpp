// Start-up without a window: the shared HTTP client, the store, the guide and the state
// assembled from them, and the web-service base address read from the settings.
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app_state.hpp"
#include "store/config.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
class AppStateTest : public testing::TempHomeTest {};

TEST_F(AppStateTest, StateStartsWithEmptySlotsAndTheBuiltInGuide) {
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();
  AppState& s = **state;

  EXPECT_EQ(s.store.config_path, config_dir() / "config.json");
  EXPECT_EQ(s.store.state_path, config_dir() / "state.json");
  EXPECT_TRUE(fs::is_directory(config_dir()));
  // Neither file is read or created at start-up.
  EXPECT_FALSE(fs::exists(s.store.config_path));
  EXPECT_FALSE(fs::exists(s.store.state_path));

  ASSERT_NE(s.http, nullptr);
  EXPECT_EQ(s.http->user_agent(), "Corvanthe/0.1.0");
  // One client for the whole program.
  EXPECT_EQ(s.http.get(), &HttpClient::shared());
  // The key cache holds a handle of the same client.
  EXPECT_EQ(s.curseforge_keys->http, s.http);
  EXPECT_FALSE(s.curseforge_keys->key.lock()->has_value());
  EXPECT_FALSE(s.bnet_login->lock()->has_value());
  EXPECT_FALSE(s.wowi_catalog.lock()->has_value());
  EXPECT_FALSE(s.wcl_token.lock()->has_value());

  const auto pack = s.guide.active_pack();
  EXPECT_EQ(pack.id, "builtin-forever-1-60");
  EXPECT_EQ(pack.name, "Official WoW Forever Horde 1\u201360");
  ASSERT_NE(s.guide.dataset(), nullptr);
}

TEST(AppStateInit, FailsWithoutAnyConfigurationDirectory) {
  auto state = init_app_state(DirectoryEnvironment{});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Failed to initialize Corvanthe state: Could not locate OS config directory");
}

TEST(AppStateInit, FailsWhenTheFolderCannotBeCreated) {
  const fs::path root = testing::make_temp_dir("cv-state");
  testing::write_text(root / "not-a-folder", "");
  DirectoryEnvironment env;
  env.xdg_config_home = (root / "not-a-folder").string();

  auto state = init_app_state(env);
  fs::remove_all(root);
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().starts_with("Failed to initialize Corvanthe state: Failed to create config directory " +
                                        (root / "not-a-folder" / "corvanthe").string() + ": "))
      << state.error();
}

TEST_F(AppStateTest, SharedClientSendsTheProgramUserAgent) {
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();

  httplib::Server server;
  server.set_keep_alive_max_count(1);  // close after the answer, so stop() need not wait
  std::string seen_agent;
  server.Get("/ping", [&](const httplib::Request& request, httplib::Response& response) {
    seen_agent = request.get_header_value("User-Agent");
    response.set_content("pong", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // The socket already listens; a request made before the loop starts waits in its queue.
  std::thread serving([&] { server.listen_after_bind(); });

  auto response = (*state)->http->get("http://127.0.0.1:" + std::to_string(port) + "/ping");
  server.stop();
  serving.join();

  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "pong");
  EXPECT_EQ(seen_agent, "Corvanthe/0.1.0");
}

TEST_F(AppStateTest, ServerBaseUrlFollowsTheSettingsOnDisk) {
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();
  const Store& store = (*state)->store;

  // No settings file yet: the built-in origin.
  EXPECT_EQ(server_base_url(store), "https://corvanthe.app");

  struct Case {
    std::optional<std::string> setting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  https://market.example.org//  ", "https://market.example.org"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"\t \n", "https://corvanthe.app"},
      {"", "https://corvanthe.app"},
      {std::nullopt, "https://corvanthe.app"},
  };
  for (const auto& c : cases) {
    AppConfig config = default_app_config();
    config.market_server_url = c.setting;
    ASSERT_TRUE(write_config(store, config));
    // Read again on every call: the change is seen at once.
    EXPECT_EQ(server_base_url(store), c.expected) << c.setting.value_or("(absent)");
  }
}

}  // namespace
}  // namespace corvanthe
