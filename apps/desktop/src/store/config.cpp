#include "store/config.hpp"

#include <mutex>

#include "common/files.hpp"
#include "common/format.hpp"
#include "records/record_file.hpp"

namespace corvanthe {

namespace {

std::mutex& config_lock() {
  static std::mutex lock;
  return lock;
}

LoadedFile<AppConfig> load_checked(const Store& store) { return load_record_file<AppConfig>(store.config_path); }

// The write itself; the caller holds the settings lock, so no two writers ever share
// the temporary file.
Status write_locked(const Store& store, const AppConfig& config, bool old_unreadable) {
  std::string text = config_text(config);
  // Not fatal when it fails: the user still gets the settings they asked for.
  if (old_unreadable) (void)files::keep_aside(store.config_path);
  auto written = files::write_atomic(store.config_path, text, 0600);
  if (!written) return fail(format("Failed to write config: {}", written.error()));
  return {};
}

}  // namespace

AppConfig default_app_config() { return AppConfig{}; }

AppConfig load_config(const Store& store) { return load_checked(store).value; }

std::string config_text(const AppConfig& config) { return json::to_pretty(config); }

Status write_config(const Store& store, const AppConfig& config) {
  std::lock_guard lock(config_lock());
  return write_locked(store, config, load_checked(store).unreadable);
}

Status update_config(const Store& store, const std::function<Status(AppConfig&)>& change) {
  std::lock_guard lock(config_lock());
  auto loaded = load_checked(store);
  auto changed = change(loaded.value);
  if (!changed) return changed;
  return write_locked(store, loaded.value, loaded.unreadable);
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
