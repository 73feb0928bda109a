/*
 * Assembles the application state at start-up. The service addresses are settled first, then the
 * HTTP client and the store, and each failure ends the start-up behind the same kInitFailure
 * prefix. The store and client then move into a heap-allocated AppState, which hands references to
 * its parts to `provide`.
 */
#include "app/app_state.hpp"

#include <exception>

#include "common/format.hpp"
#include "guide/lua_files.hpp"
#include "guide/runtime.hpp"
#include "store/config.hpp"

namespace corvanthe {

// Members initialise in their declared order, store and http first, so the key cache and the guide
// runtime read finished members, not the moved-from parameters.
AppState::AppState(Store store_, std::shared_ptr<HttpClient> http_)
    : store(std::move(store_)),
      http(std::move(http_)),
      curseforge_keys(std::make_shared<CurseForgeKeyCache>(http)),
      bnet_login(std::make_shared<PendingBnetLoginSlot>()),
      guide(init_guide_runtime(store)) {
  // The rows of app/ itself reach the whole state.
  provide(*this);
  provide(store);
  provide(http);
  provide(endpoints);
  provide(curseforge_keys);
  provide(bnet_login);
  provide(wowi_catalog);
  provide(wcl_token);
  provide(guide);
  provide(market);
  provide(remote_market);
  provide(codex_run);
  // The callback keeps a bare `this`, which holds because AppState can be neither copied nor
  // moved.
  companion_guide_files.write = [this](const WowClient&, const std::filesystem::path& folder) {
    return guide_write_lua_files(guide, folder, store);
  };
  provide(companion_guide_files);
}

Result<std::shared_ptr<HttpClient>> make_shared_http_client() {
  try {
    // The process-wide client (user agent "Corvanthe/0.1.0", no time-outs of its own),
    // held without ownership: it lives until the process ends.
    return std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>(), &HttpClient::shared());
  } catch (const std::exception& error) {
    return fail(format("Failed creating HTTP client: {}", error.what()));
  }
}

Result<ServiceEndpoints> startup_endpoints(const EnvLookup& lookup) {
  ServiceEndpoints endpoints;
  // Only the exact value "1" turns test mode on; with "true" or no value the overlay variable is
  // not even read.
  if (lookup("CORVANTHE_TEST_MODE") != std::optional<std::string>("1")) return endpoints;
  auto overlay = lookup(kTestEndpointsVariable);
  if (!overlay) return endpoints;
  // Every outside base of a test run comes from its overlay: the built-in web service too.
  endpoints.web_service = std::string(kNoWebService);
  if (auto applied = overlay_endpoints(endpoints, *overlay); !applied) return fail(applied.error());
  return endpoints;
}

Result<std::unique_ptr<AppState>> init_app_state(const DirectoryEnvironment& env, const EnvLookup& lookup) {
  auto endpoints = startup_endpoints(lookup);
  if (!endpoints) return fail(format("{}: {}", kInitFailure, endpoints.error()));
  auto http = make_shared_http_client();
  if (!http) return fail(format("{}: {}", kInitFailure, http.error()));
  auto store = open_store(env);
  if (!store) return fail(format("{}: {}", kInitFailure, store.error()));
  // Set before the store moves into the state, so init_guide_runtime already sees the chosen
  // address.
  store->web_service = endpoints->web_service;
  auto state = std::make_unique<AppState>(std::move(*store), std::move(*http));
  state->endpoints = std::move(*endpoints);
  return state;
}

Result<std::unique_ptr<AppState>> init_app_state() { return init_app_state(DirectoryEnvironment::current()); }

}  // namespace corvanthe
