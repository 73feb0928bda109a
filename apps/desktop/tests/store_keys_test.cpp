// Where the CurseForge key and the Warcraft Logs credentials come from: the settings
// before the environment, trimmed, blank counting as missing, and a pair never mixed.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "store/config.hpp"
#include "store/keys.hpp"
#include "store_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using O = std::optional<std::string>;

// An environment made of the given variables only.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The returned function owns the map, so it stays usable after the argument is gone. A name not
  // in the map gives nullopt, while a blank value comes back exactly as given: trimming is left to
  // the code that resolves the key.
  return [vars = std::move(vars)](const char* name) -> O {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// All cases of a table test share the one store_, so what a case saved is still on disk when the
// next one begins.
class KeysTest : public testing::StoreHomeTest {
 protected:
  // Starting from the defaults and writing the whole record clears any key an earlier case had
  // set. A failed ASSERT_TRUE in here leaves only this helper; the calling test carries on, with
  // its failure recorded.
  void settings(const std::function<void(AppConfig&)>& change) {
    AppConfig config = default_app_config();
    change(config);
    ASSERT_TRUE(write_config(store_, config));
  }
};

TEST_F(KeysTest, CurseForgeKey) {
  struct Case {
    const char* label;
    O in_settings;
    O in_env;
    O key;
    const char* source;  // of the resolution, when there is a key
    const char* status;
  };
  // In the third case "   " trims to nothing and counts as missing, so " cf-env\t" is taken and
  // becomes "cf-env" with the source "env". The no-break space literal is split before "cf-nbsp"
  // because a hex escape takes in every hex digit that follows, and "c" is one.
  const Case cases[] = {
      {"settings, trimmed", "  cf-settings  ", std::nullopt, "cf-settings", "settings", "your personal API key"},
      {"settings before the environment", "cf-settings", "cf-env", "cf-settings", "settings", "your personal API key"},
      {"blank settings: the environment, trimmed", "   ", " cf-env\t", "cf-env", "env", "environment variable"},
      {"empty settings: the environment", "", "cf-env", "cf-env", "env", "environment variable"},
      {"absent settings: the environment", std::nullopt, "cf-env", "cf-env", "env", "environment variable"},
      {"Unicode white space is trimmed", "\xC2\xA0" "cf-nbsp\xE3\x80\x80", std::nullopt, "cf-nbsp", "settings",
       "your personal API key"},
      {"inner blanks stay", " cf a b ", std::nullopt, "cf a b", "settings", "your personal API key"},
      {"blank both", " \n", "\t ", std::nullopt, "", "built-in key"},
      {"neither", std::nullopt, std::nullopt, std::nullopt, "", "built-in key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings([&](AppConfig& config) { config.curseforge_api_key = c.in_settings; });
    std::map<std::string, std::string> vars;
    // An absent value is left out of the map instead of being stored as "", so unset and blank
    // variables are tested as separate inputs.
    if (c.in_env) vars["CURSEFORGE_API_KEY"] = *c.in_env;
    const EnvLookup env = env_of(vars);

    auto resolved = resolve_curseforge_api_key(store_, env);
    // This has to be fatal: the block below dereferences c.key, which is empty when no key is
    // expected.
    ASSERT_EQ(resolved.has_value(), c.key.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->key, *c.key);
      EXPECT_EQ(resolved->source, c.source);
    }
    ApiKeyStatus status = api_key_status(store_, env);
    // The status is configured even where the resolution above gives no key; it then names the
    // built-in key as its source.
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(status.source, c.status);
  }
}

TEST_F(KeysTest, WarcraftLogsCredentialsNeverMixSources) {
  struct Case {
    const char* label;
    O settings_id, settings_secret, env_id, env_secret;
    std::optional<std::pair<std::string, std::string>> expected;
    const char* source;
  };
  using P = std::pair<std::string, std::string>;
  // A source counts only when both of its halves are non-blank. With "id-s" in the settings and
  // "secret-e" in the environment there are two halves but no pair, so nothing is expected. A
  // blank settings id likewise drops "secret-s", and the environment's pair is used whole.
  const Case cases[] = {
      {"settings pair, trimmed, before the environment", " id-s ", "\tsecret-s\n", "id-e", "secret-e",
       P{"id-s", "secret-s"}, "settings"},
      {"settings pair alone", "id-s", "secret-s", std::nullopt, std::nullopt, P{"id-s", "secret-s"}, "settings"},
      {"settings id only: the environment's pair", "id-s", std::nullopt, "id-e", "secret-e", P{"id-e", "secret-e"},
       "env"},
      {"settings id only, environment secret only", "id-s", std::nullopt, std::nullopt, "secret-e", std::nullopt, ""},
      {"settings secret only, environment id only", std::nullopt, "secret-s", "id-e", std::nullopt, std::nullopt, ""},
      {"blank settings id: the environment's pair", "  ", "secret-s", " id-e ", " secret-e ", P{"id-e", "secret-e"},
       "env"},
      {"blank environment secret", std::nullopt, std::nullopt, "id-e", " ", std::nullopt, ""},
      {"environment pair alone", std::nullopt, std::nullopt, "id-e", "secret-e", P{"id-e", "secret-e"}, "env"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings([&](AppConfig& config) {
      config.wcl_client_id = c.settings_id;
      config.wcl_client_secret = c.settings_secret;
    });
    std::map<std::string, std::string> vars;
    if (c.env_id) vars["WCL_CLIENT_ID"] = *c.env_id;
    if (c.env_secret) vars["WCL_CLIENT_SECRET"] = *c.env_secret;

    auto resolved = resolve_wcl_credentials(store_, env_of(vars));
    ASSERT_EQ(resolved.has_value(), c.expected.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->client_id, c.expected->first);
      EXPECT_EQ(resolved->client_secret, c.expected->second);
      EXPECT_EQ(resolved->source, c.source);
    }
  }
}

TEST_F(KeysTest, UnreadableSettingsFallBackToTheEnvironment) {
  // Written directly, not through write_config. The text holds its own value for all three
  // entries, each different from the environment's, so a value picked out of this file would show
  // in the checks below.
  testing::write_text(store_.config_path, R"({"curseforgeApiKey": "cf-settings", "wclClientId": "i", "wclClientSecret": "s"})");
  const EnvLookup env = env_of({{"CURSEFORGE_API_KEY", "cf-env"}, {"WCL_CLIENT_ID", "id-e"}, {"WCL_CLIENT_SECRET", "secret-e"}});
  auto key = resolve_curseforge_api_key(store_, env);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, "cf-env");
  EXPECT_EQ(key->source, "env");
  auto wcl = resolve_wcl_credentials(store_, env);
  ASSERT_TRUE(wcl);
  EXPECT_EQ(wcl->source, "env");
}

TEST_F(KeysTest, EachResolutionReadsTheSettingsAgain) {
  // With an empty environment, a key found later can come only from the settings. The same store_
  // is used before and after the edit, so an answer remembered from the first call would fail
  // here.
  const EnvLookup env = env_of({});
  EXPECT_FALSE(resolve_curseforge_api_key(store_, env));
  ASSERT_TRUE(update_config(store_, [](AppConfig& c) -> Status {
    c.curseforge_api_key = "cf-new";
    c.wcl_client_id = "id-new";
    c.wcl_client_secret = "secret-new";
    return {};
  }));
  EXPECT_EQ(resolve_curseforge_api_key(store_, env)->key, "cf-new");
  EXPECT_EQ(resolve_wcl_credentials(store_, env)->client_secret, "secret-new");
  EXPECT_EQ(api_key_status(store_, env).source, "your personal API key");
}

TEST_F(KeysTest, ProcessEnvironmentIgnoresTextThatIsNotUtf8) {
  {
    // The bytes FF and FE never occur in UTF-8. The variable is treated as unset, not repaired or
    // cut short, so the status falls through to the built-in key.
    testing::ScopedEnv bad("CURSEFORGE_API_KEY", std::string("cf-\xFF\xFE"));
    EXPECT_FALSE(process_env("CURSEFORGE_API_KEY"));
    EXPECT_FALSE(resolve_curseforge_api_key(store_));
    EXPECT_EQ(api_key_status(store_).source, "built-in key");
  }
  {
    // C3 A9 is a valid two-byte sequence and passes unchanged. process_env keeps the outer blanks;
    // they go only when the key is resolved.
    testing::ScopedEnv good("CURSEFORGE_API_KEY", std::string(" cf-proc\xC3\xA9 "));
    EXPECT_EQ(process_env("CURSEFORGE_API_KEY"), " cf-proc\xC3\xA9 ");
    auto key = resolve_curseforge_api_key(store_);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, "cf-proc\xC3\xA9");
    EXPECT_EQ(key->source, "env");
  }
  testing::ScopedEnv unset("CURSEFORGE_API_KEY", std::nullopt);
  EXPECT_FALSE(process_env("CURSEFORGE_API_KEY"));
}

// Comparing the whole text pins the order of the keys and the absence of spaces, which a
// comparison of parsed values would not notice.
TEST(ApiKeyStatusRecord, WritesBothKeysInOrder) {
  EXPECT_EQ(json::to_compact(ApiKeyStatus{true, "built-in key"}), R"({"configured":true,"source":"built-in key"})");
}

}  // namespace
}  // namespace corvanthe
