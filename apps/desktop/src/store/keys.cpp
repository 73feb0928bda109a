/*
 * Both resolvers reread config.json through load_config on each call, so a key saved or cleared in
 * the settings counts from the next lookup.
 */
#include "store/keys.hpp"

#include <cstdlib>

#include "common/text.hpp"
#include "records/json_text.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

std::optional<std::string> usable(const std::optional<std::string>& value) {
  // Blank text counts as unset, so a settings field of only spaces falls through to the
  // environment.
  if (!value || is_blank(*value)) return std::nullopt;
  return trimmed(*value);
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  // Null must be ruled out first, since a string cannot be built from it.
  if (value == nullptr || !json::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<ResolvedKey> resolve_curseforge_api_key(const Store& store, const EnvLookup& env) {
  AppConfig config = load_config(store);
  if (auto key = usable(config.curseforge_api_key)) return ResolvedKey{*key, "settings"};
  if (auto key = usable(env("CURSEFORGE_API_KEY"))) return ResolvedKey{*key, "env"};
  return std::nullopt;
}

std::optional<ResolvedWclCredentials> resolve_wcl_credentials(const Store& store, const EnvLookup& env) {
  AppConfig config = load_config(store);
  auto id = usable(config.wcl_client_id);
  auto secret = usable(config.wcl_client_secret);
  // Id and secret are never mixed across sources: an id saved without its secret is ignored, and
  // the environment must supply both.
  if (id && secret) return ResolvedWclCredentials{*id, *secret, "settings"};
  id = usable(env("WCL_CLIENT_ID"));
  secret = usable(env("WCL_CLIENT_SECRET"));
  if (id && secret) return ResolvedWclCredentials{*id, *secret, "env"};
  return std::nullopt;
}

ApiKeyStatus api_key_status(const Store& store, const EnvLookup& env) {
  auto key = resolve_curseforge_api_key(store, env);
  // Finding no key still reports configured as true; only the label changes.
  if (!key) return {true, "built-in key"};
  return {true, key->source == "settings" ? "your personal API key" : "environment variable"};
}

}  // namespace corvanthe
