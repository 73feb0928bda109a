// Start-up without a window: the shared HTTP client, the store, the guide and the state
// assembled from them, and the web-service base address read from the settings.
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "account/account.hpp"
#include "app/app_state.hpp"
#include "loopback_server.hpp"
#include "providers/curseforge/keys.hpp"
#include "store/config.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
// Groups the tests that call init_app_state() without arguments. The tests that pass their own
// DirectoryEnvironment use plain TEST instead.
class AppStateTest : public testing::TempHomeTest {};

TEST_F(AppStateTest, StateStartsWithEmptySlotsAndTheBuiltInGuide) {
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();
  // The first star unwraps the result, the second the pointer it holds. The reference is good only
  // while state lives.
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
  // The four slots start without a value. What lock() returns is a temporary, so it is gone again
  // at the end of each statement.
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
  // The environment is passed in empty instead of being taken from the process, so the outcome
  // does not depend on the machine that runs the test.
  auto state = init_app_state(DirectoryEnvironment{});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Failed to initialize Corvanthe state: Could not locate OS config directory");
}

TEST(AppStateInit, FailsWhenTheFolderCannotBeCreated) {
  const fs::path root = testing::make_temp_dir("cv-state");
  // A regular file stands where the base directory should be. Creating "corvanthe" below it fails
  // for a privileged user too, which a test built on missing permissions could not promise.
  testing::write_text(root / "not-a-folder", "");
  DirectoryEnvironment env;
  env.xdg_config_home = (root / "not-a-folder").string();

  auto state = init_app_state(env);
  // Cleaned up before the checks, because a failing ASSERT returns from the test at once and would
  // leave the directory behind.
  fs::remove_all(root);
  ASSERT_FALSE(state);
  // Only the start is compared: what follows the last colon is the reason the system gives, which
  // differs between platforms.
  EXPECT_TRUE(state.error().starts_with("Failed to initialize Corvanthe state: Failed to create config directory " +
                                        (root / "not-a-folder" / "corvanthe").string() + ": "))
      << state.error();
}

TEST_F(AppStateTest, SharedClientSendsTheProgramUserAgent) {
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();

  httplib::Server server;
  server.set_keep_alive_max_count(1);  // close after the answer, so stop() need not wait
  // Written by the handler on a server thread and read by the test only after join(), so the two
  // accesses cannot overlap.
  std::string seen_agent;
  server.Get("/ping", [&](const httplib::Request& request, httplib::Response& response) {
    seen_agent = request.get_header_value("User-Agent");
    response.set_content("pong", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // Checked before the thread exists. Between the start of the thread and join() there is no
  // ASSERT, since leaving the test with a joinable std::thread would end the whole program.
  ASSERT_GT(port, 0);
  // The socket already listens; a request made before the loop starts waits in its queue.
  std::thread serving([&] { server.listen_after_bind(); });

  // The response is only stored here; it is judged after join(), for the same reason.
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
    // Each pass starts from the defaults, so no case inherits the setting of the one before it.
    AppConfig config = default_app_config();
    config.market_server_url = c.setting;
    ASSERT_TRUE(write_config(store, config));
    // Read again on every call: the change is seen at once.
    EXPECT_EQ(server_base_url(store), c.expected) << c.setting.value_or("(absent)");
  }
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

TEST(ServiceEndpoints, BuiltInBasesAreHttpsAddressesWithoutATrailingSlash) {
  const ServiceEndpoints e;
  // The list is kept by hand: a base added to ServiceEndpoints is checked only once it is named
  // here. tukui_site_name is left out because it holds a bare name, not an address.
  for (const std::string* base : {&e.download_host, &e.github_api, &e.github_site, &e.curseforge_api,
                                  &e.curseforge_key_service, &e.curseforge_site, &e.wowinterface_api,
                                  &e.wowinterface_site, &e.tukui_api, &e.tukui_site, &e.guide, &e.item_tooltip}) {
    EXPECT_TRUE(base->starts_with("https://")) << *base;
    EXPECT_FALSE(base->ends_with("/")) << *base;
  }
  EXPECT_TRUE(e.curseforge_api.ends_with("/v1"));
  EXPECT_TRUE(e.curseforge_key_service.ends_with("/api"));
  std::vector<std::string> words;
  for (const auto& [word, site] : e.wcl_sites) {
    words.push_back(word);
    EXPECT_EQ(site, "https://" + word + ".warcraftlogs.com");
  }
  // Comparing the collected words as a list fixes both the set of site words and their
  // alphabetical order.
  EXPECT_EQ(words, (std::vector<std::string>{"classic", "forever", "fresh", "sod", "vanilla", "www"}));
}

TEST(ServiceEndpoints, OverlayReplacesEachNamedBaseAsItStands) {
  ServiceEndpoints e;
  // Each base gets its own port, so two keys that were swapped or written to the wrong field would
  // show up below.
  auto applied = overlay_endpoints(e, R"({
    "downloadHost": "http://127.0.0.1:1/dl/", "githubApi": "http://127.0.0.1:2", "githubSite": "http://127.0.0.1:3",
    "curseforgeApi": "http://127.0.0.1:4/v1", "curseforgeKeyService": "http://127.0.0.1:5/api",
    "curseforgeSite": "http://127.0.0.1:6", "wowinterfaceApi": "http://127.0.0.1:7", "wowinterfaceSite": "http://127.0.0.1:8",
    "tukuiApi": "http://127.0.0.1:9", "tukuiSite": "http://127.0.0.1:10", "tukuiSiteName": "tukui.test",
    "guide": "http://127.0.0.1:11", "itemTooltip": "http://127.0.0.1:12",
    "wclSites": {"www": "http://127.0.0.1:13", "sod": "http://127.0.0.1:14"}})");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(e.download_host, "http://127.0.0.1:1/dl/") << "taken as it stands";
  EXPECT_EQ(e.github_api, "http://127.0.0.1:2");
  EXPECT_EQ(e.github_site, "http://127.0.0.1:3");
  EXPECT_EQ(e.curseforge_api, "http://127.0.0.1:4/v1");
  EXPECT_EQ(e.curseforge_key_service, "http://127.0.0.1:5/api");
  EXPECT_EQ(e.curseforge_site, "http://127.0.0.1:6");
  EXPECT_EQ(e.wowinterface_api, "http://127.0.0.1:7");
  EXPECT_EQ(e.wowinterface_site, "http://127.0.0.1:8");
  EXPECT_EQ(e.tukui_api, "http://127.0.0.1:9");
  EXPECT_EQ(e.tukui_site, "http://127.0.0.1:10");
  EXPECT_EQ(e.tukui_site_name, "tukui.test");
  EXPECT_EQ(e.guide, "http://127.0.0.1:11");
  EXPECT_EQ(e.item_tooltip, "http://127.0.0.1:12");
  EXPECT_EQ(e.wcl_sites.at("www"), "http://127.0.0.1:13");
  EXPECT_EQ(e.wcl_sites.at("sod"), "http://127.0.0.1:14");
  // wclSites is merged word by word; naming "www" and "sod" does not drop the other sites.
  EXPECT_EQ(e.wcl_sites.at("fresh"), ServiceEndpoints{}.wcl_sites.at("fresh")) << "words not named keep their base";

  ServiceEndpoints partial;
  ASSERT_TRUE(overlay_endpoints(partial, R"({"guide": "http://127.0.0.1:9"})"));
  ServiceEndpoints expected;
  expected.guide = "http://127.0.0.1:9";
  // Comparing whole objects shows that a single key changes its own field and nothing else.
  EXPECT_EQ(partial, expected);
}

TEST(ServiceEndpoints, OverlayThatCannotBeUsedIsRefusedAndChangesNothing) {
  struct Case {
    const char* text;
    const char* says;
  };
  // The third case pairs a usable githubApi with an unknown key that differs only in letter case.
  // The comparison at the end of the loop demands that the usable half is not kept either, so an
  // overlay applies completely or not at all.
  const std::vector<Case> cases = {
      {R"({"githubApi": "http://127.0.0.1:1",)", "CORVANTHE_TEST_ENDPOINTS is not usable: "},
      {R"(["http://127.0.0.1:1"])", "expected a JSON object"},
      {R"({"githubApi": "http://127.0.0.1:1", "gitHubApi": "x"})", "unknown key `gitHubApi`"},
      {R"({"githubApi": 8080})", "`githubApi` must be a string"},
      {R"({"wclSites": "http://127.0.0.1:1"})", "`wclSites` must be an object"},
      {R"({"wclSites": {"retail": "http://127.0.0.1:1"}})", "unknown Warcraft Logs site word `retail`"},
      {R"({"wclSites": {"www": null}})", "`wclSites.www` must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ServiceEndpoints e;
    auto applied = overlay_endpoints(e, c.text);
    ASSERT_FALSE(applied);
    // A substring is searched for because the message may carry more around it, such as the
    // details of a JSON syntax error.
    EXPECT_NE(applied.error().find(c.says), std::string::npos) << applied.error();
    EXPECT_EQ(e, ServiceEndpoints{});
  }
}

TEST_F(AppStateTest, TestEndpointsAreReadOnlyInTestMode) {
  const std::string overlay = R"({"githubApi": "http://127.0.0.1:5000"})";
  struct Case {
    std::optional<std::string> test_mode;
    std::optional<std::string> endpoints;
    std::optional<std::string> github_api;  // none: start-up fails
  };
  const std::string built_in = ServiceEndpoints{}.github_api;
  // Only the exact value "1" turns test mode on; "true" does not. In test mode an unreadable
  // overlay stops start-up, and outside it the same text has no effect, as the last two cases
  // show.
  const std::vector<Case> cases = {
      {std::nullopt, overlay, built_in},
      {"0", overlay, built_in},
      {"true", overlay, built_in},
      {"1", std::nullopt, built_in},
      {"1", overlay, "http://127.0.0.1:5000"},
      {"1", "{not json", std::nullopt},
      {"0", "{not json", built_in},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test_mode.value_or("<unset>") + " " + c.endpoints.value_or("<unset>"));
    // Both objects last until the end of the pass, so the variables are in place while
    // init_app_state() runs and do not leak into the next case.
    testing::ScopedEnv mode("CORVANTHE_TEST_MODE", c.test_mode);
    testing::ScopedEnv endpoints("CORVANTHE_TEST_ENDPOINTS", c.endpoints);
    auto state = init_app_state();
    if (!c.github_api) {
      ASSERT_FALSE(state);
      EXPECT_TRUE(state.error().starts_with("Failed to initialize Corvanthe state: CORVANTHE_TEST_ENDPOINTS is not usable: "))
          << state.error();
      // There is no state to look into after a failure, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)->endpoints.github_api, *c.github_api);
  }
}

// A test run with an overlay reaches the web service only where the overlay or the settings
// say: never the built-in host, whose name is not even looked up.
TEST_F(AppStateTest, TestRunsReachTheWebServiceOnlyThroughTheirOverlay) {
  struct Case {
    std::optional<std::string> test_mode;
    std::optional<std::string> endpoints;
    std::optional<std::string> setting;  // marketServerUrl; none: the settings' default
    std::string expected;
    std::string mirror;  // the search mirror's web service, from the overlay alone
  };
  const std::string own = R"({"webService": "http://127.0.0.1:7100"})";
  // An overlay that is valid but names no web service.
  const std::string other = R"({"githubApi": "http://127.0.0.1:7200"})";
  const std::vector<Case> cases = {
      {std::nullopt, own, std::nullopt, "https://corvanthe.app", "https://corvanthe.app"},
      {"1", std::nullopt, std::nullopt, "https://corvanthe.app", "https://corvanthe.app"},
      {"1", own, std::nullopt, "http://127.0.0.1:7100", "http://127.0.0.1:7100"},
      {"1", own, "https://corvanthe.app/", "http://127.0.0.1:7100", "http://127.0.0.1:7100"},
      {"1", own, "", "http://127.0.0.1:7100", "http://127.0.0.1:7100"},
      {"1", own, "http://127.0.0.1:7300/", "http://127.0.0.1:7300", "http://127.0.0.1:7100"},
      {"1", other, std::nullopt, std::string(kNoWebService), std::string(kNoWebService)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test_mode.value_or("<unset>") + " " + c.endpoints.value_or("<unset>") + " " +
                 c.setting.value_or("<default>"));
    testing::ScopedEnv mode("CORVANTHE_TEST_MODE", c.test_mode);
    testing::ScopedEnv endpoints("CORVANTHE_TEST_ENDPOINTS", c.endpoints);
    auto state = init_app_state();
    ASSERT_TRUE(state) << state.error();
    AppConfig config = default_app_config();
    // Here an absent setting leaves the default configuration untouched, unlike
    // ServerBaseUrlFollowsTheSettingsOnDisk, which writes the absence itself.
    if (c.setting) config.market_server_url = c.setting;
    ASSERT_TRUE(write_config((*state)->store, config));
    EXPECT_EQ(server_base_url((*state)->store), c.expected);
    EXPECT_EQ(curseforge::curseforge_endpoints((*state)->endpoints).mirror, c.mirror);
  }

  // The start-up's sign-in status asks the overlay's web service, and nothing else.
  testing::RequestRecorder recorder;
  // Declared after the recorder that its handler reports to, so it is destroyed first and cannot
  // outlive it.
  testing::LoopbackServer service([&](httplib::Server& s) {
    s.Get("/api/v1/auth/config", recorder.handler(R"({"bnetConfigured": true, "callbackUrl": "cb"})", "application/json"));
  });
  testing::ScopedEnv mode("CORVANTHE_TEST_MODE", std::string("1"));
  // The overlay can be written only now, because the address comes from the running server.
  testing::ScopedEnv endpoints("CORVANTHE_TEST_ENDPOINTS", R"({"webService": ")" + service.url() + R"("})");
  auto state = init_app_state();
  ASSERT_TRUE(state) << state.error();
  // No endpoints are handed over, only the client and the store. The request therefore finds the
  // overlay's address through what init_app_state() set up.
  const CorvantheAuthStatus status = fetch_auth_status(*(*state)->http, (*state)->store, true);
  // Exactly one request: a repeated or additional call to this route would fail here.
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_EQ(status.server_url, service.url());
  EXPECT_TRUE(status.server_bnet_configured);
}

}  // namespace
}  // namespace corvanthe
