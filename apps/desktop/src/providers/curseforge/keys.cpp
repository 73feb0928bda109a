#include "providers/curseforge/keys.hpp"

#include <chrono>

#include "common/text.hpp"
#include "providers/curseforge/records.hpp"
#include "store/keys.hpp"

namespace corvanthe::curseforge {

namespace {

bool is_fresh(const CachedServiceKey& entry, const Clock& clock) {
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - entry.fetched_at);
  return age.count() < kServiceKeyLifetimeSeconds;
}

bool refused(const Response& response) { return response.status == 401 || response.status == 403; }

}  // namespace

CurseForgeClient curseforge_client(const Store& store, std::shared_ptr<HttpClient> http,
                                   std::shared_ptr<CurseForgeKeyCache> keys, const ServiceEndpoints& endpoints,
                                   const Clock& clock) {
  CurseForgeClient client;
  if (auto key = resolve_curseforge_api_key(store)) client.user_key = std::move(key->key);
  client.http = std::move(http);
  client.keys = std::move(keys);
  client.clock = &clock;
  client.endpoints = curseforge_endpoints(endpoints);
  return client;
}

CurseForgeClient curseforge_client(CallContext& call) {
  return curseforge_client(call.store, call.http, call.module_state<std::shared_ptr<CurseForgeKeyCache>>(),
                           call.endpoints, call.runtime.clock());
}

Result<std::string> fetch_curseforge_service_key(const HttpClient& http, std::string_view key_service_url) {
  auto reply = http.send(Request::get(std::string(key_service_url)));
  if (!reply || (reply->status >= 400 && reply->status <= 599)) return fail(std::string(kKeyServiceUnreachable));
  auto parsed = json::from_text<ProxiedKeyResponse>(reply->body);
  if (!parsed) return fail(std::string(kKeyServiceInvalid));
  if (!parsed->token || is_blank(*parsed->token)) return fail(std::string(kKeyServiceEmpty));
  return trimmed(*parsed->token);
}

Result<std::string> curseforge_service_key(CurseForgeKeyCache& cache, const Clock& clock,
                                           std::string_view key_service_url) {
  auto entry = cache.key.lock();
  if (*entry && is_fresh(**entry, clock)) return (*entry)->key;
  auto key = fetch_curseforge_service_key(*cache.http, key_service_url);
  if (!key) return key;
  *entry = CachedServiceKey{*key, clock.now()};
  return key;
}

Result<std::string> refresh_curseforge_service_key(CurseForgeKeyCache& cache, const Clock& clock,
                                                   std::string_view key_service_url,
                                                   std::string_view rejected_key) {
  auto entry = cache.key.lock();
  if (*entry && (*entry)->key != rejected_key && is_fresh(**entry, clock)) return (*entry)->key;
  entry->reset();
  auto key = fetch_curseforge_service_key(*cache.http, key_service_url);
  if (!key) return key;
  *entry = CachedServiceKey{*key, clock.now()};
  return key;
}

void attach_api_key(Request& request, const CurseForgeClient& client, const std::string& key) {
  request.credentials.set("x-api-key", key);
  request.credential_base_url = client.endpoints.api;
}

Result<Response> send_with_curseforge_key(const CurseForgeClient& client, const BuildRequest& build_request) {
  std::optional<Response> last_refused;
  auto with_user_key = [&]() -> Result<Response> {
    if (client.user_key) return client.http->send(build_request(*client.user_key));
    if (last_refused) return std::move(*last_refused);
    return fail(std::string(kNoApiKey));
  };

  if (!client.keys) return with_user_key();
  const auto& service = client.endpoints.key_service;
  auto key = curseforge_service_key(*client.keys, *client.clock, service);
  if (!key) {
    if (client.user_key) return with_user_key();
    return fail(std::move(key.error()));
  }

  auto reply = client.http->send(build_request(*key));
  if (!reply) return reply;
  if (!refused(*reply)) return reply;
  last_refused = std::move(*reply);

  auto renewed = refresh_curseforge_service_key(*client.keys, *client.clock, service, *key);
  if (!renewed || *renewed == *key) return with_user_key();

  auto again = client.http->send(build_request(*renewed));
  if (!again) return again;
  if (!refused(*again)) return again;
  last_refused = std::move(*again);
  return with_user_key();
}

}  // namespace corvanthe::curseforge
