#pragma once
// Whole-file reads and the one writer for whole files: a temporary file beside the
// target, flushed to disk, then renamed over it, so a reader sees the old or the new
// content and never a part.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.hpp"

namespace corvanthe::files {

namespace fs = std::filesystem;

// The whole file, or the operating system's error text.
Result<std::string> read_file(const fs::path& path);

// The temporary file the atomic writer uses for `path`: "NAME.tmp" beside it.
fs::path temp_path_for(const fs::path& path);

// Writes `content` to the temporary file (created with `mode`), flushes it and renames
// it over `path`; the file ends with `mode` after every write. On failure answers the
// operating system's error text and leaves `path` as it was.
Status write_atomic(const fs::path& path, std::string_view content, mode_t mode = 0644);

// Copies an existing file aside as "NAME.bad-UNIXTIME" so that a file that could not be
// read is not lost when the next write replaces it. Answers the copy's path.
Result<fs::path> keep_aside(const fs::path& path);

}  // namespace corvanthe::files
