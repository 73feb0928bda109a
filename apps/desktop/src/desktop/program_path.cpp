/*
 * Works out which file starts this program again, from `$APPIMAGE`, `$APPDIR` and the link
 * `/proc/self/exe`. The AppImage must first pass the check against the mount folder; the choice
 * then prefers it to the executable.
 */
#include "desktop/program_path.hpp"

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
    // A relative path or a missing file is not an error: the executable link below is used
    // instead.
    if (image.is_absolute() && fs::is_regular_file(image, ec)) return *appimage;
  }
  if (!exe_link || exe_link->empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  std::string exe = *exe_link;
  // "/usr/bin/corvanthe (deleted)" becomes "/usr/bin/corvanthe", where an upgrade puts the new
  // binary.
  if (exe.ends_with(kDeleted)) exe.erase(exe.size() - kDeleted.size());
  if (exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::string> trusted_appimage(const std::optional<std::string>& appimage,
                                            const std::optional<std::string>& appdir,
                                            const std::optional<std::string>& exe_link) {
  if (!appimage || !appdir || appdir->empty() || !exe_link || exe_link->empty()) return std::nullopt;
  if (!fs::path(*appdir).is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path dir = fs::canonical(*appdir, ec);
  if (ec) return std::nullopt;
  // The weak form accepts a path whose last parts no longer exist, such as a deleted binary; the
  // folder above must exist.
  const fs::path exe = fs::weakly_canonical(*exe_link, ec);
  if (ec) return std::nullopt;
  // The executable's path goes on below the folder's, component by component.
  auto e = exe.begin();
  // Comparing components and not text keeps "/tmp/ab/app" from counting as inside "/tmp/a".
  for (auto d = dir.begin(); d != dir.end(); ++d, ++e) {
    if (d->empty()) continue;
    if (e == exe.end() || *d != *e) return std::nullopt;
  }
  if (e == exe.end()) return std::nullopt;
  return appimage;
}

namespace {

std::optional<std::string> self_exe_link() {
  std::error_code ec;
  fs::path link = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::nullopt : std::optional<std::string>(link.string());
}

}  // namespace

std::optional<std::string> trusted_appimage(const EnvLookup& env) {
  return trusted_appimage(env("APPIMAGE"), env("APPDIR"), self_exe_link());
}

std::optional<std::string> program_path(const EnvLookup& env) {
  const auto exe = self_exe_link();
  return choose_program_path(trusted_appimage(env("APPIMAGE"), env("APPDIR"), exe), exe);
}

}  // namespace corvanthe
