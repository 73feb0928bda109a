#pragma once
// A JSON file read whole as one record: its value, or the record's defaults when the file
// is missing or does not read, and whether an existing file failed to read (such a file
// is kept aside before the next write replaces it).
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/files.hpp"
#include "records/record.hpp"

namespace corvanthe {

template <class T>
struct LoadedFile {
  T value{};
  bool unreadable = false;
};

// `max_bytes` (0: no limit) as for `files::read_file`; a longer file counts as unreadable.
template <class T>
LoadedFile<T> load_record_file(const std::filesystem::path& path, std::uint64_t max_bytes = 0) {
  LoadedFile<T> out;
  auto text = files::read_file(path, max_bytes);
  if (!text) {
    std::error_code ec;
    out.unreadable = std::filesystem::exists(path, ec);
    return out;
  }
  auto value = json::from_text<T>(*text);
  if (!value) {
    out.unreadable = true;
    return out;
  }
  out.value = std::move(*value);
  return out;
}

}  // namespace corvanthe
