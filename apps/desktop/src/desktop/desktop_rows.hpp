#pragma once
// Desktop operations reached as commands: how to remove the program, and showing a path in
// the file manager.
#include <string>

#include "common/result.hpp"
#include "store/keys.hpp"

namespace corvanthe {

class CommandTable;

// Body of "launch_uninstaller": how to remove the program; starts nothing.
std::string uninstall_instructions(const EnvLookup& env = process_env);

// Body of "reveal_in_file_manager": opens the folder that holds `path` (the path itself
// when it is the root) with xdg-open, without waiting for it. The path is resolved to its
// real, absolute form first, so xdg-open is only ever handed an existing folder.
Status reveal_in_file_manager(const std::string& path);

// "launch_uninstaller", "reveal_in_file_manager".
void add_desktop_rows(CommandTable& table);

}  // namespace corvanthe
