#include "shell/desktop_entry.hpp"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/deeplink.hpp"
#include "desktop/program_path.hpp"
#include "common/files.hpp"
#include "process/process.hpp"

namespace corvanthe::shell {

namespace fs = std::filesystem;

namespace {

// An Exec argument quoted by the desktop-entry rules (a quoted argument, then the
// string escapes of the key's value); nothing for a path that cannot be.
std::optional<std::string> quoted_exec_argument(const std::string& path) {
  std::string argument = "\"";
  for (char c : path) {
    if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument.push_back('\\');
    argument.push_back(c);
    if (c == '%') argument.push_back('%');
  }
  argument.push_back('"');
  std::string value;
  for (char c : argument) {
    value.push_back(c);
    if (c == '\\') value.push_back('\\');
  }
  return value;
}

}  // namespace

void register_deep_link_schemes(const std::string& app_id) {
  // The AppImage itself, or the installed binary: never a temporary mount or a deleted file.
  auto program = program_path();
  if (!program) return;
  auto exec = quoted_exec_argument(*program);
  if (!exec) return;

  std::string mime_types;
  for (auto scheme : kDeepLinkSchemes) mime_types += "x-scheme-handler/" + std::string(scheme) + ";";

  std::error_code ec;
  fs::path folder = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(folder, ec);
  if (ec) return;
  std::string file_name = app_id + ".desktop";
  const std::string entry = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Corvanthe\n"
                            "Comment=Lightweight, ad-free World of Warcraft addon manager\n"
                            "Exec=" + *exec + " %u\n"
                            "Icon=" + app_id + "\n"
                            "Terminal=false\n"
                            "Categories=Game;Utility;\n"
                            "MimeType=" + mime_types + "\n";
  if (!files::write_atomic(folder / file_name, entry, 0644)) return;

  RunOptions options;
  options.timeout = std::chrono::seconds(20);
  for (auto scheme : kDeepLinkSchemes) {
    auto done = run_process({"xdg-mime", "default", file_name, "x-scheme-handler/" + std::string(scheme)}, options);
    if (!done || !done->success()) break;  // stops at the first scheme that fails
  }
  (void)run_process({"update-desktop-database", folder.string()}, options);
}

}  // namespace corvanthe::shell
