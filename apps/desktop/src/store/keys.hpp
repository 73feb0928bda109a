#pragma once
// Where the CurseForge key and the Warcraft Logs credentials come from: the settings
// first, then the environment. Nothing is cached.
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct ResolvedKey {
  std::string key;
  std::string source;  // "settings" or "env"
};

struct ResolvedWclCredentials {
  std::string client_id;
  std::string client_secret;
  std::string source;  // "settings" or "env"
};

// Reads one environment variable; unset when missing or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> process_env(const char* name);

std::optional<ResolvedKey> resolve_curseforge_api_key(const Store& store, const EnvLookup& env = process_env);
std::optional<ResolvedWclCredentials> resolve_wcl_credentials(const Store& store, const EnvLookup& env = process_env);

struct ApiKeyStatus {
  bool configured = true;
  std::string source;

  static constexpr std::string_view record_name = "ApiKeyStatus";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&ApiKeyStatus::configured>("configured"),
                           required<&ApiKeyStatus::source>("source"));
  }
};

// Body of "get_api_key_status".
ApiKeyStatus api_key_status(const Store& store, const EnvLookup& env = process_env);

}  // namespace corvanthe
