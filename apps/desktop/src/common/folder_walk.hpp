#pragma once
// A depth-first walk of a folder tree that tells the caller about every entry it meets and
// about every error on the way, so that a listing cut short by an error is never taken for
// the whole tree.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace corvanthe::files {

namespace fs = std::filesystem;

enum class EntryKind { Folder, File, Other };

struct WalkEntry {
  fs::path path;
  std::string relative;  // components below the root joined with "/"
  std::size_t depth = 1;  // 1 for the root's own entries
  EntryKind kind = EntryKind::Other;  // links followed: a link to a file is a file
  bool is_link = false;
  struct stat info {};  // of the entry with links followed (size and times of a file)
};

// What an error that is not a refused permission does: end the walk with it, or skip the
// entry (a folder that cannot be listed is left out) and go on.
enum class OnWalkError { Fail, Skip };

struct WalkOptions {
  OnWalkError on_error = OnWalkError::Fail;
  // Folders at this depth or deeper are reported but not entered; 0: no limit.
  std::size_t max_depth = 0;
};

// Calls `visit` for every entry below `root` (the root itself excluded), a folder before
// its content, siblings in the order the folder lists them. Links to folders are reported
// as folders but not entered; folders and entries that a refused permission hides are
// left out. With `OnWalkError::Fail` the first other error (a folder that vanished, EIO,
// EMFILE) answers "{path}: {reason}"; a failure `visit` answers ends the walk with it.
Status walk_folder(const fs::path& root, const WalkOptions& options,
                   const std::function<Status(const WalkEntry&)>& visit);

// For tests: called with each folder's path before it is opened; a non-zero answer is
// taken as the errno of that open.
void set_walk_fault_for_tests(std::function<int(const fs::path&)> fault);

}  // namespace corvanthe::files
