#pragma once
// A CurseForge file that other programs may not download: its page is opened in the user's
// browser and the Downloads folder is watched for the archive the browser saves there.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "installer/download.hpp"
#include "installer/install_pipeline.hpp"

namespace corvanthe {

class Runtime;

// Length and modification time (none when the platform gives none) of each ".zip" file
// (extension compared ignoring ASCII case) of the folder; empty when it cannot be listed.
using DownloadSnapshot =
    std::map<std::filesystem::path, std::pair<std::uintmax_t, std::optional<std::filesystem::file_time_type>>>;
DownloadSnapshot snapshot_download_zips(const std::filesystem::path& folder);

// The DOWNLOAD folder of the XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/.config/user-dirs.dirs); none when the file or the entry is missing.
std::optional<std::filesystem::path> xdg_download_dir();

// The file name without a final ".zip" or ".ZIP", normalised for matching.
std::string download_file_key(std::string_view file_name);

// What the fallback knows of the file it waits for.
struct BrowserDownloadTarget {
  std::string mod_name;
  std::string slug;
  std::string file_name;
  std::string page_url;
};

// Opens the page and waits for the archive: its bytes, or the install's error text.
Result<std::string> browser_download_fallback(Runtime& runtime, const ProgressContext& progress,
                                              const BrowserDownloadTarget& target, const BrowserDownload& options);

}  // namespace corvanthe
