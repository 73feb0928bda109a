#pragma once
// The application state: built once at start-up, shared by every command and the
// background loops for the life of the process, never locked or replaced as a whole.
// It only gathers the shared services and each module's own state, declared in the module;
// each part that changes carries its own lock.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "account/pending_login.hpp"
#include "http/service_endpoints.hpp"
#include "codex/run_lock.hpp"
#include "companion/companion_install.hpp"
#include "commands/module_states.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "guide/guide_runtime.hpp"
#include "http/http_client.hpp"
#include "market/market_scan.hpp"
#include "market/remote.hpp"
#include "providers/curseforge/key_cache.hpp"
#include "providers/open_sources/wowinterface.hpp"
#include "wcl/wcl_token.hpp"
#include "store/config.hpp"
#include "store/keys.hpp"
#include "store/store.hpp"
#include "installer/install_lock.hpp"

namespace corvanthe {

// The states a call reaches are provided to the command table's look-up (the base) when the
// state is built.
struct AppState : ModuleStates {
  AppState(Store store, std::shared_ptr<HttpClient> http);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Store store;
  // The one client of the program's own requests; handles share its connection pool.
  std::shared_ptr<HttpClient> http;
  // The bases of the outside services; fixed after start-up (tests set them directly).
  ServiceEndpoints endpoints;
  std::shared_ptr<CurseForgeKeyCache> curseforge_keys;
  // Shared with the sign-in callback listener, which outlives the command that started it.
  std::shared_ptr<PendingBnetLoginSlot> bnet_login;
  WowiCatalogCache wowi_catalog;
  WclTokenCache wcl_token;
  GuideRuntime guide;
  // The market's scan memo, item-name memo and upload run lock.
  market::MarketState market;
  // Community market data per base URL and flavour, fresh for 180 seconds.
  market::RemoteMarketMemo remote_market;
  CodexRunLock codex_run;
  // The guide's writer of its generated files, used by the companion's install.
  CompanionGuideWriter companion_guide_files;
};

inline constexpr std::string_view kInitFailure = "Failed to initialize Corvanthe state";

// The program's one HTTP client (HttpClient::shared()), with the default user agent.
Result<std::shared_ptr<HttpClient>> make_shared_http_client();

// The start-up steps that need no window: the shared HTTP client, the store, the guide, the
// service addresses and the state assembled from them. A failure of the first two answers
// "Failed to initialize Corvanthe state: {}" with the step's own message. With
// CORVANTHE_TEST_MODE=1 the addresses are overlaid from CORVANTHE_TEST_ENDPOINTS
// (`overlay_endpoints`); an overlay that cannot be used fails the start-up with its sentence.
Result<std::unique_ptr<AppState>> init_app_state();
Result<std::unique_ptr<AppState>> init_app_state(const DirectoryEnvironment& env, const EnvLookup& lookup = process_env);

// The built-in service addresses, overlaid in test mode as `init_app_state` does.
Result<ServiceEndpoints> startup_endpoints(const EnvLookup& lookup = process_env);


}  // namespace corvanthe
