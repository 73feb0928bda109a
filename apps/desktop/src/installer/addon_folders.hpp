#pragma once
// Folder names inside a client's AddOns folder: which names an install or a deletion may
// touch, and the deletion of whole add-on folders.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvanthe {

// True for a plain folder name that stays inside AddOns and is not hidden: not empty, no
// "/" or "\", no ".." anywhere, no NUL, and not beginning with ".". Hidden names are kept
// out so that ".git", "." and the installer's own staging and backup folders are never
// moved or removed.
bool is_safe_folder_name(std::string_view name);

// Under the add-on folder lock, removes each named folder of `addons_path` with all its
// content, in the given order. Unsafe names and names with nothing behind them are
// skipped. A symbolic link is removed itself; what it points to is left alone. The first
// removal that fails stops the work with "Could not delete '{}' — close World of Warcraft
// if it is open and try again."; folders removed before it stay removed.
Status delete_addon_folders(std::string_view addons_path, const std::vector<std::string>& names);

}  // namespace corvanthe
