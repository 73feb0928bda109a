#pragma once
// Checks for paths that come from outside the program: the interface, a stored file, an
// archive or a server. Every such path passes one of these before anything is read,
// written or deleted through it. The operating system sees text only up to a NUL byte,
// so every check refuses NUL first: "/etc/passwd\0/x" would otherwise name /etc/passwd.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe::paths {

// One folder or file name: refuses the empty name, "." and "..", and any name that holds
// a NUL, "/" or "\".
Status check_name(std::string_view name);

// `relative` taken inside `root`. Refuses NUL, absolute paths, empty segments ("a//b"; a
// single trailing "/", as archives write folders, is allowed) and ".." that climbs above
// `root`. Symbolic links along the way are followed, dangling ones too, as the operating
// system would follow them when the path is used; the answer is that real path, and only
// when it stays inside the real location of `root`.
Result<std::filesystem::path> resolve_inside(const std::filesystem::path& root, std::string_view relative);

// A path given by the interface: refuses NUL and the empty text; answers the absolute
// path with "." and ".." removed and the symbolic links of what exists followed. A
// relative path is taken from the working folder. Whether the path exists is the
// caller's question.
Result<std::filesystem::path> checked_absolute(std::string_view text);

// Whether `path` and `folder` both exist and the real location of `path` (symbolic links
// followed) lies in the real location of `folder`, compared component by component; the
// folder itself counts as inside.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// An archive entry's stored name that may be unpacked: no NUL, not absolute, and no ".."
// that climbs above the folder it is unpacked into.
bool is_safe_entry_name(std::string_view name);

}  // namespace corvanthe::paths
