#pragma once
// The application state: built once at start-up, shared by every command and the
// background loops for the life of the process, never locked or replaced as a whole.
// Each part that changes carries its own lock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "account/stop_signal.hpp"
#include "app/service_endpoints.hpp"
#include "guide/dataset.hpp"
#include "http/http_client.hpp"
#include "market/market_scan.hpp"
#include "market/remote.hpp"
#include "providers/open_sources/wowinterface.hpp"
#include "store/keys.hpp"
#include "store/store.hpp"

namespace corvanthe {

// A value reached only under its lock. The holder of a task-side lock may wait on network
// requests while holding it (workers are threads, so a plain mutex serves); the other
// locks are held only for short in-memory updates.
template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(Mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

 private:
  Mutex mutex_;
  T value_;
};

// The public CurseForge key service's key, with the monotonic time it was fetched.
struct CachedServiceKey {
  std::string key;
  std::chrono::steady_clock::time_point fetched_at;
};

// Shared by every command that reaches CurseForge. The lock is held while a new key is
// fetched, so concurrent callers wait for that one fetch.
struct CurseForgeKeyCache {
  explicit CurseForgeKeyCache(std::shared_ptr<HttpClient> client) : http(std::move(client)) {}

  std::shared_ptr<HttpClient> http;
  Guarded<std::optional<CachedServiceKey>> key;
};

// A Battle.net sign-in that was started and not yet completed, cancelled or replaced. Its
// `state` is also the poll token; `stop` ends its loopback callback listener.
struct PendingBnetLogin {
  StopSender stop;
  std::string state;
  std::string status = "pending";  // "pending", "complete", "expired" or "error"
  std::optional<std::string> error;
  std::uint64_t expires_at = 0;  // Unix seconds
};

// The Warcraft Logs access token with its expiry (Unix seconds) and the client id it was
// issued for.
struct WclToken {
  std::string access_token;
  std::uint64_t expires_at = 0;
  std::string client_id;
};

// The active leveling pack and the loaded guide dataset. Readers take copies under the
// read locks; writers replace the values whole under the write locks.
struct GuidePackRef {
  std::string id;
  std::string name;
};

inline constexpr std::string_view kBuiltinGuidePackId = "builtin-forever-1-60";
// The en dash is U+2013.
inline constexpr std::string_view kBuiltinGuidePackName = "Official WoW Forever Horde 1\u201360";

class GuideRuntime {
 public:
  GuideRuntime(GuidePackRef active_pack, std::shared_ptr<const LoadedGuideDataset> dataset)
      : active_pack_(std::move(active_pack)), dataset_(std::move(dataset)) {}
  GuideRuntime(const GuideRuntime&) = delete;
  GuideRuntime& operator=(const GuideRuntime&) = delete;

  GuidePackRef active_pack() const {
    std::shared_lock lock(pack_mutex_);
    return active_pack_;
  }
  void set_active_pack(GuidePackRef pack) {
    std::unique_lock lock(pack_mutex_);
    active_pack_ = std::move(pack);
  }

  std::shared_ptr<const LoadedGuideDataset> dataset() const {
    std::shared_lock lock(dataset_mutex_);
    return dataset_;
  }
  void set_dataset(std::shared_ptr<const LoadedGuideDataset> dataset) {
    std::unique_lock lock(dataset_mutex_);
    dataset_ = std::move(dataset);
  }

  // Held around every load-change-save of guide_progress.json.
  std::mutex& progress_lock() { return progress_mutex_; }
  // Held around every load-change-save of the pack store's index.
  std::mutex& pack_index_lock() { return pack_index_mutex_; }

 private:
  mutable std::shared_mutex pack_mutex_;
  GuidePackRef active_pack_;
  mutable std::shared_mutex dataset_mutex_;
  std::shared_ptr<const LoadedGuideDataset> dataset_;
  std::mutex progress_mutex_;
  std::mutex pack_index_mutex_;
};

struct AppState {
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
  std::shared_ptr<Guarded<std::optional<PendingBnetLogin>>> bnet_login;
  // The WoWInterface file list with the time it was fetched; held across its download.
  Guarded<std::optional<WowiCatalog>> wowi_catalog;
  Guarded<std::optional<WclToken>> wcl_token;
  GuideRuntime guide;
  // The market's scan memo, item-name memo and upload run lock.
  market::MarketState market;
  // Community market data per base URL and flavour, fresh for 180 seconds.
  market::RemoteMarketMemo remote_market;
  // Held for a whole Codex sync run (network included): the command and the upload loop
  // never run one at once. The market scan memo's lock may be taken under it.
  std::mutex codex_run;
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

// Held by the installer around the swap of staged folders into an AddOns folder and by the
// folder deletions of the uninstall; never together with the store's write lock.
std::mutex& addon_folder_lock();

// The web service's base address, from the settings as they are on disk now.
std::string server_base_url(const Store& store);

}  // namespace corvanthe
