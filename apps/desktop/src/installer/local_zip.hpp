#pragma once
// Add-on archives that the user has on disk: a zip picked in the file dialog, or one that
// a browser download left in the Downloads folder.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe {

inline constexpr std::string_view kLocalZipNotOpened = "Could not open the selected .zip file.";
inline constexpr std::string_view kLocalZipNotRead = "Could not read the selected .zip file.";
inline constexpr std::string_view kLocalExtractLost = "Could not finish extracting the .zip file.";
// A picked file that does not open as an archive; a download that does not says so in
// its own words (kInvalidArchive).
inline constexpr std::string_view kLocalZipInvalid = "The selected file is not a valid .zip archive.";

// The whole file. A file above the archive size limit is refused as an invalid archive
// (kLocalZipInvalid).
Result<std::string> open_local_zip(const std::string& path);

// The file's bytes when it reads and opens as a zip archive; nothing otherwise.
std::optional<std::string> read_valid_local_zip(const std::string& path);

}  // namespace corvanthe
