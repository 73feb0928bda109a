/*
 * Finds the program's configuration folder, creates it when needed and describes it as a `Store`
 * holding the paths of its two files. `open_store` runs the chain: a snapshot of the environment,
 * the choice of folder, its creation, then the store. The rest serves edits of those files: a
 * two-level lock, and a copy of an unreadable file that must succeed before the file is replaced.
 */
#include "store/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <cstdlib>
#include "common/format.hpp"
#include <pwd.h>
#include <unistd.h>

namespace corvanthe {

namespace {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Turns down unset, empty and relative values: `conf` fails, `/home/u/conf` passes.
bool usable_absolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

// Makes `dir` owner-only when it is not a folder yet (missing parents are made as usual).
// Answers the system's error when it is still no folder afterwards.
std::error_code make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // An error here is not looked at, because the `mkdir` below then fails and reports the cause.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    // Saved first, since the folder check may change `errno`. That check turns a failure into
    // success when someone else made the folder in the meantime.
    const int code = errno;
    if (!fs::is_directory(dir, ec)) return std::error_code(code, std::generic_category());
  }
  return {};
}

}  // namespace

DirectoryEnvironment DirectoryEnvironment::current() {
  DirectoryEnvironment env;
  env.xdg_config_home = env_var("XDG_CONFIG_HOME");
  env.xdg_data_home = env_var("XDG_DATA_HOME");
  env.home = env_var("HOME");
  struct passwd pw{};
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir != nullptr) {
    // Copied because `pw_dir` points into `buf`, which ends with this call. If the lookup fails,
    // `passwd_home` stays unset.
    env.passwd_home = std::string(result->pw_dir);
  }
  return env;
}

// With XDG_CONFIG_HOME `/x` the answer is `/x/corvanthe`; without it, HOME `/home/u` gives
// `/home/u/.config/corvanthe`. The password database stands in for an unset or empty HOME, and
// XDG_DATA_HOME counts only when neither names a home.
Result<fs::path> config_folder(const DirectoryEnvironment& env) {
  std::optional<fs::path> base;
  if (usable_absolute(env.xdg_config_home)) {
    base = fs::path(*env.xdg_config_home);
  } else {
    std::optional<std::string> home;
    if (env.home && !env.home->empty()) {
      home = env.home;
    } else if (env.passwd_home && !env.passwd_home->empty()) {
      home = env.passwd_home;
    }
    if (home) {
      base = fs::path(*home) / ".config";
    } else if (usable_absolute(env.xdg_data_home)) {
      base = fs::path(*env.xdg_data_home);
    }
  }
  if (!base) return fail("Could not locate OS config directory");
  return *base / "corvanthe";
}

Result<Store> open_store_at(const fs::path& folder) {
  // Owner-only when made here: the folder holds the user's whole settings and WTF snapshots.
  if (const std::error_code ec = make_private_dir(folder)) {
    return fail(format("Failed to create config directory {}: {}", folder.string(), ec.message()));
  }
  // Each new store gets its own mutexes, so two stores opened on one folder exclude each other
  // only through the lock file.
  Store store;
  store.config_path = folder / "config.json";
  store.state_path = folder / "state.json";
  return store;
}

Result<Store> open_store(const DirectoryEnvironment& env) {
  auto folder = config_folder(env);
  if (!folder) return fail(folder.error());
  return open_store_at(*folder);
}

Result<Store> open_store() { return open_store(DirectoryEnvironment::current()); }

fs::path edit_lock_path(const fs::path& file) {
  fs::path lock = file;
  // `+=` extends the file name itself, giving `state.json.lock`; `/=` would add a path component.
  lock += ".lock";
  return lock;
}

Status keep_unreadable_aside(const fs::path& file, std::string_view failure) {
  auto kept = files::keep_aside(file);
  if (kept) return {};
  return fail(format("{}: {} could not be read and could not be copied aside ({}); it was left as it is", failure,
                     file.filename().string(), kept.error()));
}

Result<EditLock> EditLock::take(std::mutex& mutex, const fs::path& file) {
  // Waits for other threads first. If the file lock then fails, `held` releases the mutex on
  // return.
  std::unique_lock held(mutex);
  auto locked = files::FileLock::acquire(edit_lock_path(file));
  if (!locked) return fail(std::move(locked.error()));
  return EditLock(std::move(held), std::move(*locked));
}

fs::path data_dir(const Store& store) {
  fs::path parent = store.config_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Result<fs::path> ensure_data_dir(const Store& store) {
  const fs::path dir = data_dir(store);
  if (const std::error_code ec = make_private_dir(dir)) return fail(format("Failed creating data dir: {}", ec.message()));
  return dir;
}

}  // namespace corvanthe
