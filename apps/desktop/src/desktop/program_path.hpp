#pragma once
// The file that starts this program again: what the desktop entry runs for a link and what a
// restart executes. `/proc/self/exe` is not that file in two cases: under an AppImage it
// points into the image's temporary mount, gone once the program ends; after a package
// upgrade replaced the binary it names the old, deleted file with " (deleted)" appended.
#include <optional>
#include <string>

#include "store/keys.hpp"

namespace corvanthe {

// `appimage` (an `$APPIMAGE` already found trustworthy) when it is set to an absolute path
// of an existing regular file; else the
// resolved executable path with a trailing " (deleted)" removed; nothing when neither
// gives a path.
std::optional<std::string> choose_program_path(const std::optional<std::string>& appimage,
                                               const std::optional<std::string>& exe_link);

// `$APPIMAGE` only when it can be believed: `$APPDIR` is set and this process's executable
// lies inside it, as when the AppImage runtime started this program from its mount. Any
// AppImage passes APPIMAGE on to the programs it starts, so the variable alone names
// nothing of ours. Nothing otherwise (then there is no self-update, and a restart and the
// desktop entry use the executable itself).
std::optional<std::string> trusted_appimage(const std::optional<std::string>& appimage,
                                            const std::optional<std::string>& appdir,
                                            const std::optional<std::string>& exe_link);
// The same, from the environment and from the link `/proc/self/exe`.
std::optional<std::string> trusted_appimage(const EnvLookup& env = process_env);

// `choose_program_path` of the trusted AppImage and the link `/proc/self/exe`.
std::optional<std::string> program_path(const EnvLookup& env = process_env);

}  // namespace corvanthe
