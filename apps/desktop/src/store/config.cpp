#include "store/config.hpp"

#include "common/files.hpp"
#include "common/format.hpp"
#include "http/http_client.hpp"
#include "records/record_file.hpp"

namespace corvanthe {

namespace {

// A stored web-service address that is no usable one (a file written by hand, or by an
// earlier version that took any text) reads as the built-in address: no call goes there,
// the user's other settings stay, and the next write stores the built-in one.
LoadedFile<AppConfig> load_checked(const Store& store) {
  auto loaded = load_record_file<AppConfig>(store.config_path);
  auto& address = loaded.value.market_server_url;
  if (address && !check_web_service_address(*address)) address = std::string(kDefaultServerOrigin);
  return loaded;
}

Result<EditLock> lock_config(const Store& store) {
  auto lock = EditLock::take(*store.config_lock, store.config_path);
  if (!lock) return fail(format("Failed to write config: {}", lock.error()));
  return lock;
}

// The write itself; the caller holds the settings lock. A file that exists but does not
// read is copied aside first, and when that copy cannot be made nothing is written: the
// file may be the user's only copy of settings this version cannot read.
Status write_locked(const Store& store, const AppConfig& config, bool old_unreadable) {
  if (config.market_server_url) {
    if (auto usable = check_web_service_address(*config.market_server_url); !usable) return usable;
  }
  std::string text = config_text(config);
  if (old_unreadable) {
    if (auto kept = keep_unreadable_aside(store.config_path, "Failed to write config"); !kept) return kept;
  }
  auto written = files::write_atomic(store.config_path, text, 0600);
  if (!written) return fail(format("Failed to write config: {}", written.error()));
  return {};
}

}  // namespace

AppConfig default_app_config() { return AppConfig{}; }

AppConfig load_config(const Store& store) { return load_checked(store).value; }

std::string config_text(const AppConfig& config) { return json::to_pretty(config); }

Status write_config(const Store& store, const AppConfig& config) {
  auto lock = lock_config(store);
  if (!lock) return fail(std::move(lock.error()));
  return write_locked(store, config, load_checked(store).unreadable);
}

Status update_config(const Store& store, const std::function<Status(AppConfig&)>& change) {
  auto lock = lock_config(store);
  if (!lock) return fail(std::move(lock.error()));
  auto loaded = load_checked(store);
  auto changed = change(loaded.value);
  if (!changed) return changed;
  return write_locked(store, loaded.value, loaded.unreadable);
}

Json get_config(const Store& store) {
  // The session's token is a credential: the page learns the sign-in from the account status.
  Json config = json::to_value(load_config(store));
  config.erase("authSession");
  return config;
}

Status save_config(const Store& store, AppConfig config) {
  return update_config(store, [&](AppConfig& current) -> Status {
    config.auth_session = std::move(current.auth_session);
    current = std::move(config);
    return {};
  });
}

std::string server_base_url(const Store& store) {
  return server_base_url(load_config(store).market_server_url, store.web_service);
}

}  // namespace corvanthe
