/*
 * Answers two desktop commands: one returns text on how to remove the program, the other hands a
 * folder to xdg-open. Both bodies are plain functions that the table rows at the end wrap.
 */
#include "desktop/desktop_rows.hpp"

#include <filesystem>
#include <system_error>

#include "desktop/program_path.hpp"
#include "commands/command_table.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "process/process.hpp"

namespace corvanthe {

std::string uninstall_instructions(const EnvLookup& env) {
  // Only a confirmed AppImage is named for deletion; otherwise the package text is returned.
  if (auto appimage = trusted_appimage(env)) {
    return format("Corvanthe is running as a portable AppImage. Close the app and delete: {}", *appimage);
  }
  return "Installed as a system package. Run `sudo apt remove corvanthe` to uninstall.";
}

Status reveal_in_file_manager(const std::string& path) {
  namespace fs = std::filesystem;
  // The real location: absolute, without `.`, `..` or symbolic links, and existing. Text
  // with a NUL names no file (the system would read it only up to the NUL).
  auto resolved = paths::checked_absolute(path);
  std::error_code error;
  if (!resolved || !fs::exists(*resolved, error)) return fail("File or folder no longer exists");
  const fs::path& real = *resolved;
  // The parent is opened for folders as well as files: "/home/a/x.txt" opens "/home/a", and
  // "/home/a" opens "/home". The root has no relative part and is opened itself.
  const fs::path target = real.has_relative_path() ? real.parent_path() : real;
  if (auto started = spawn_detached({"xdg-open", target.string()}); !started) {
    return fail(format("Failed to open file manager: {}", started.error()));
  }
  return {};
}

void add_desktop_rows(CommandTable& table) {
  table.add("launch_uninstaller", CommandMode::Sync,
            bind_command([](CallContext&) { return uninstall_instructions(); }));
  table.add("reveal_in_file_manager", CommandMode::Sync,
            bind_command([](CallContext&, const std::string& path) { return reveal_in_file_manager(path); },
                         Req<std::string>{"path"}));
}

}  // namespace corvanthe
