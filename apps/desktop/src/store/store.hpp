#pragma once
// The program's own folder in the user's configuration directory and the two files the
// settings and tracked-add-on modules keep there.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "common/origin.hpp"
#include "common/result.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

struct Store {
  fs::path config_path;
  fs::path state_path;
  // Taken, with the file lock beside each file, around each read-modify-write of
  // config.json and of state.json; copies of the store share them.
  std::shared_ptr<std::mutex> config_lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::mutex> state_lock = std::make_shared<std::mutex>();
  // The web service's base where the settings name the built-in origin or none (a test
  // run points it elsewhere); see `server_base_url(store)`.
  std::string web_service = std::string(kDefaultServerOrigin);
};

// Held across one read-modify-write of a store file: the store's own mutex (threads of
// this process), then an exclusive lock on "NAME.lock" beside the file (other processes:
// a second instance, corvanthe-invoke). Errors are the operating system's text.
class EditLock {
 public:
  static Result<EditLock> take(std::mutex& mutex, const fs::path& file);

 private:
  EditLock(std::unique_lock<std::mutex> held, files::FileLock file) : held_(std::move(held)), file_(std::move(file)) {}
  std::unique_lock<std::mutex> held_;
  files::FileLock file_;  // released before the mutex
};

// The lock file for edits of `file`: "NAME.lock" beside it.
fs::path edit_lock_path(const fs::path& file);

// Before an edit replaces a store file that exists but does not read: copies it aside
// (`files::keep_aside`). When no copy can be made the edit must not write, and this answers
// "{failure}: NAME could not be read and could not be copied aside (...); it was left as it
// is", since the file may be the user's only copy of what this version cannot read.
Status keep_unreadable_aside(const fs::path& file, std::string_view failure);

// Where the configuration folder's base is, from the environment and the password database.
struct DirectoryEnvironment {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> passwd_home;

  static DirectoryEnvironment current();
};

// The folder `corvanthe` inside the first base directory that can be determined.
Result<fs::path> config_folder(const DirectoryEnvironment& env);

// Finds and creates the configuration folder.
Result<Store> open_store();
Result<Store> open_store(const DirectoryEnvironment& env);
// A store in a given folder, created when missing (tests and tools).
Result<Store> open_store_at(const fs::path& folder);

// The folder that holds config.json; every other file of the program lives here.
fs::path data_dir(const Store& store);

// The same folder, made again when it has gone missing (owner-only).
Result<fs::path> ensure_data_dir(const Store& store);

}  // namespace corvanthe
