/*
 * Finds the path of the running program: an absolute APPIMAGE path naming an existing regular file
 * wins, else the target of /proc/self/exe.
 */
#include "app/program_path.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace corvanthe {

namespace fs = std::filesystem;

std::optional<std::string> choose_program_path(const std::optional<std::string>& appimage,
                                               const std::optional<std::string>& exe_link) {
  if (appimage && !appimage->empty()) {
    fs::path image(*appimage);
    std::error_code ec;
    if (image.is_absolute() && fs::is_regular_file(image, ec)) return *appimage;
  }
  if (!exe_link || exe_link->empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  std::string exe = *exe_link;
  // Linux appends this suffix once the running binary's file is unlinked, so "/opt/app (deleted)"
  // becomes "/opt/app".
  if (exe.ends_with(kDeleted)) exe.erase(exe.size() - kDeleted.size());
  if (exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::string> program_path(const EnvLookup& env) {
  std::error_code ec;
  fs::path link = fs::read_symlink("/proc/self/exe", ec);
  return choose_program_path(env("APPIMAGE"), ec ? std::nullopt : std::optional<std::string>(link.string()));
}

}  // namespace corvanthe
