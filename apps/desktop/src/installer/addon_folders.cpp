#include "installer/addon_folders.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "installer/install_lock.hpp"
#include "store/config.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

bool is_safe_folder_name(std::string_view name) {
  // One name (no separators, NUL, "." or ".."), and then neither hidden nor holding "..".
  if (!paths::check_name(name)) return false;
  return name.front() != '.' && name.find("..") == std::string_view::npos;
}

Status delete_addon_folders(std::string_view addons_path, const std::vector<std::string>& names) {
  std::lock_guard lock(addon_folder_lock());
  const fs::path root{std::string(addons_path)};
  Status result;
  bool removed = false;
  for (const auto& name : names) {
    if (!is_safe_folder_name(name)) continue;
    const fs::path target = root / name;
    std::error_code error;
    // Follows a link: a link whose target is gone counts as nothing there.
    if (!fs::exists(target, error)) continue;
    // remove_all never follows symbolic links: a link is unlinked, its target untouched.
    removed = true;
    fs::remove_all(target, error);
    if (error) {
      result = fail(format("Could not delete '{}' \u2014 close World of Warcraft if it is open and try again.", name));
      break;
    }
  }
  // What was removed stays removed after a power cut, also when a later removal failed: the
  // folder is flushed once, after the last. A failed flush is left to the kernel's own
  // writing-out; the folders are gone either way.
  if (removed) (void)files::sync_folder(root);
  return result;
}

}  // namespace corvanthe
