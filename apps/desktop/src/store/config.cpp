#include "store/config.hpp"

#include "common/format.hpp"
#include <mutex>

#include "common/files.hpp"

namespace corvanthe {

namespace {

std::mutex& config_lock() {
  static std::mutex lock;
  return lock;
}

// The file exists but does not read as settings.
bool unreadable_on_disk(const Store& store) {
  std::error_code ec;
  if (!fs::exists(store.config_path, ec)) return false;
  auto text = files::read_file(store.config_path);
  return !text || !json::from_text<AppConfig>(*text);
}

}  // namespace

AppConfig default_app_config() { return AppConfig{}; }

AppConfig load_config(const Store& store) {
  auto text = files::read_file(store.config_path);
  if (!text) return default_app_config();
  auto config = json::from_text<AppConfig>(*text);
  if (!config) return default_app_config();
  return std::move(*config);
}

std::string config_text(const AppConfig& config) { return json::to_pretty(config); }

namespace {

// The write itself; the caller holds the settings lock, so no two writers ever share
// the temporary file.
Status write_config_locked(const Store& store, const AppConfig& config) {
  std::string text = config_text(config);
  if (unreadable_on_disk(store)) {
    // Not fatal: the user still gets the settings they asked for.
    (void)files::keep_aside(store.config_path);
  }
  auto written = files::write_atomic(store.config_path, text, 0600);
  if (!written) return fail(format("Failed to write config: {}", written.error()));
  return {};
}

}  // namespace

Status write_config(const Store& store, const AppConfig& config) {
  std::lock_guard lock(config_lock());
  return write_config_locked(store, config);
}

Status update_config(const Store& store, const std::function<Status(AppConfig&)>& change) {
  std::lock_guard lock(config_lock());
  AppConfig config = load_config(store);
  auto changed = change(config);
  if (!changed) return changed;
  return write_config_locked(store, config);
}

Json get_config(const Store& store) { return json::to_value(load_config(store)); }

Status save_config(const Store& store, AppConfig config) {
  return update_config(store, [&](AppConfig& current) -> Status {
    config.auth_session = std::move(current.auth_session);
    current = std::move(config);
    return {};
  });
}

}  // namespace corvanthe
