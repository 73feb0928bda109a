#pragma once
// CurseForge's API keys: the public key service's key, cached for 12 hours on the
// monotonic clock and renewed once after a refusal, and the user's own key as the fallback.
// Every CurseForge API request is sent through `send_with_curseforge_key`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "http/service_endpoints.hpp"
#include "providers/curseforge/key_cache.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe::curseforge {

inline constexpr std::string_view kKeyServiceUnreachable =
    "Could not reach CurseForge right now. Check your internet connection or add a personal API key in Settings.";
inline constexpr std::string_view kKeyServiceInvalid =
    "Received an invalid key response while connecting to CurseForge.";
inline constexpr std::string_view kKeyServiceEmpty = "CurseForge key service is temporarily unavailable.";
inline constexpr std::string_view kNoApiKey = "No CurseForge API key available";

// A service key stays in use for fewer than this many whole seconds.
inline constexpr long long kServiceKeyLifetimeSeconds = 43200;

// Where CurseForge lives: the API base (path /v1 included), the key service's whole
// address (path /api included) and the web site.
struct CurseForgeEndpoints {
  std::string api;
  std::string key_service;
  std::string site;
  // The product's web service, whose mirror answers plain searches first.
  std::string mirror = std::string(kDefaultServerOrigin);
};

// One command's access to CurseForge, with the settings as they were when it was built.
struct CurseForgeClient {
  std::optional<std::string> user_key;  // trimmed, never empty
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<CurseForgeKeyCache> keys;  // null: only the user's key is used
  const Clock* clock = &SteadyClock::instance();
  CurseForgeEndpoints endpoints;
};

CurseForgeEndpoints curseforge_endpoints(const ServiceEndpoints& endpoints);

// Reads config.json (and CURSEFORGE_API_KEY) each time; never fails.
CurseForgeClient curseforge_client(const Store& store, std::shared_ptr<HttpClient> http,
                                   std::shared_ptr<CurseForgeKeyCache> keys, const ServiceEndpoints& endpoints,
                                   const Clock& clock);
// The same over a call's services and the program's key cache, on the call's clock.
CurseForgeClient curseforge_client(CallContext& call);

// One request to the key service, nothing cached.
Result<std::string> fetch_curseforge_service_key(const HttpClient& http, std::string_view key_service_url);

// The cached key while it is fresh, else a new one (the cache's lock is held across the
// fetch). A failed fetch keeps a stale entry.
Result<std::string> curseforge_service_key(CurseForgeKeyCache& cache, const Clock& clock,
                                           std::string_view key_service_url);

// After CurseForge refused `rejected_key`: a fresh key that differs from it when another
// request already renewed, else the cache emptied and a new key fetched.
Result<std::string> refresh_curseforge_service_key(CurseForgeKeyCache& cache, const Clock& clock,
                                                   std::string_view key_service_url,
                                                   std::string_view rejected_key);

// Builds one complete request carrying the given key; called afresh for every attempt.
using BuildRequest = std::function<Request(const std::string& key)>;

// The service key first; after a 401 or 403 one renewed service key, then the user's own
// key. A transport failure ends at once. The outcome is one reply (any status) or a
// failure with the client's, the key service's or the no-key words.
Result<Response> send_with_curseforge_key(const CurseForgeClient& client, const BuildRequest& build_request);

// Attaches the key so that the shared client sends it to the API's host only.
void attach_api_key(Request& request, const CurseForgeClient& client, const std::string& key);

}  // namespace corvanthe::curseforge
