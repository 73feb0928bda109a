#pragma once
// Registers the deep-link schemes with the desktop: a .desktop file that handles them in
// the user's applications folder, made the default handler through xdg-mime, and the
// desktop database refreshed when the tools are there. Every failure is ignored.
#include <string>

namespace corvanthe::shell {

// Blocks on outside programs; run it off the main thread.
void register_deep_link_schemes(const std::string& app_id);

}  // namespace corvanthe::shell
