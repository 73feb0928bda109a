#pragma once
// Builds a zip archive in memory for tests (libzip, through a temporary file).
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace corvanthe::testing {

// Entries in order: a name ending in "/" is a folder.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path dir = make_temp_dir("cv-zip");
  const fs::path file = dir / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
  std::string bytes = read_text(file);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return bytes;
}

}  // namespace corvanthe::testing
