#pragma once
// The program's own folder in the user's configuration directory and the two files the
// settings and tracked-add-on modules keep there.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

struct Store {
  fs::path config_path;
  fs::path state_path;
  // Taken around each read-modify-write of state.json; copies of the store share it.
  std::shared_ptr<std::mutex> write_lock = std::make_shared<std::mutex>();
};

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

}  // namespace corvanthe
