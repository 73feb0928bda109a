#pragma once
// Installing an add-on from a zip archive held in memory: the entry names are checked, the
// add-on's folders are found, everything is extracted into a hidden staging folder inside
// AddOns, and only then are the new folders swapped in under the add-on folder lock, the
// folders they replace kept in a hidden backup folder until the swap has succeeded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_swap.hpp"
#include "common/result.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

class Runtime;

inline constexpr std::string_view kInvalidArchive = "Downloaded file was not a valid .zip archive. Please try again.";
inline constexpr std::string_view kUnreadableEntries = "Could not read files inside the addon .zip archive.";
inline constexpr std::string_view kUnsafeArchivePaths =
    "This .zip archive contains unsafe file paths and cannot be installed.";
inline constexpr std::string_view kNotAnAddon = "This .zip file doesn't appear to be a valid World of Warcraft addon.";
inline constexpr std::string_view kNoAddonFolders = "Could not find any addon folders inside the .zip archive.";
inline constexpr std::string_view kAddonsFolderUnreachable = "Could not access your World of Warcraft AddOns folder.";
inline constexpr std::string_view kStagingNotCreated =
    "Could not create temporary folder inside AddOns (check folder permissions).";
inline constexpr std::string_view kFoldersNotCreated = "Could not create addon folders on disk.";
inline constexpr std::string_view kWorkerReaderFailed = "Could not read addon .zip archive.";
inline constexpr std::string_view kEntryNotOpened = "Could not extract a file from the addon archive.";
inline constexpr std::string_view kFileNotCreated = "Could not write addon files to disk.";
inline constexpr std::string_view kFileNotWritten = "Failed while writing addon files to disk.";
inline constexpr std::string_view kWorkerCrashed = "Unexpected error while extracting addon files.";
inline constexpr std::string_view kBackupNotCreated = "Could not prepare temporary backup folder.";
inline constexpr std::string_view kExtractTaskLost = "Could not finish extracting the addon archive.";
inline constexpr std::string_view kArchiveTooLarge =
    "This .zip archive unpacks to more than 1 GiB and cannot be installed.";

// Limits against hostile archives: more entries, or a larger archive, and it is refused
// as invalid; more bytes to write than kMaxUnpackedBytes and it is refused as too large.
inline constexpr std::uint64_t kMaxArchiveEntries = 200'000;
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{2} << 30;  // 2 GiB
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;  // 1 GiB

// Archives with more files to write than this are extracted by several threads.
inline constexpr std::size_t kSerialExtractionLimit = 23;

// One entry of the archive as the install sees it.
struct ArchiveEntry {
  std::uint64_t index = 0;
  bool is_dir = false;      // the stored name ends with "/" or "\"
  bool is_symlink = false;  // stored with a Unix symbolic-link mode: never created
  // The name split at "/", without empty parts, "." and "..".
  std::vector<std::string> components;
  std::uint64_t size = 0;  // uncompressed, as the archive declares it
};

// What the names of an archive say about its add-on.
struct ArchiveLayout {
  std::vector<ArchiveEntry> entries;
  // First components, without hidden names and "__MACOSX".
  std::set<std::string> top_level;
  // The parent components of every ".toc" file below the archive's root.
  std::vector<std::vector<std::string>> toc_folders;
};

struct PlannedFile {
  std::uint64_t entry_index = 0;
  fs::path target;
};

struct AddonExtractionPlan {
  std::set<fs::path> planned_dirs;
  // In archive order; each target appears once.
  std::vector<PlannedFile> planned_files;
};


// The name split at "/", keeping the parts that are neither empty, "." nor "..".
std::vector<std::string> entry_components(std::string_view name);

// Whether a final name component has the extension "toc" (ASCII case ignored).
bool has_toc_extension(std::string_view name);

// Reads every entry's header and checks every name; fails with the messages of the install.
Result<ArchiveLayout> read_archive_layout(std::string_view archive);

// How many leading components every entry loses.
std::size_t strip_depth(const ArchiveLayout& layout);

// The folders the archive puts into AddOns, in byte order.
std::set<std::string> addon_folder_names(const ArchiveLayout& layout, std::size_t depth);

AddonExtractionPlan build_extraction_plan(const ArchiveLayout& layout, std::size_t depth,
                                          const std::set<std::string>& folders, const fs::path& staging);

// Threads for `files` planned files: one up to the serial limit, else the processors
// available clamped to 2..8 (4 when unknown), never more than the files.
std::size_t extraction_thread_count(std::size_t files);

// Writes the plan's folders and files; the archive is the one the plan was made from. Every
// file is on disk (its data flushed once every file is written) when this returns success.
Status extract_addon_archive(const AddonExtractionPlan& plan, std::string_view archive);

// The process-wide counter that keeps concurrent installs' staging folders apart; the first
// value is 1.
std::uint64_t next_install_sequence();

// The whole install, blocking: answers the installed folder names in byte order.
// `previous_folders` are the folders of the add-on's earlier installation, moved aside and
// removed with the folders the archive replaces (names compared exactly).
Result<std::vector<std::string>> install_addon_zip(std::string_view archive, std::string_view addons_path,
                                                   const std::vector<std::string>& previous_folders);

// `install_addon_zip` on the runtime's blocking pool, awaited by the calling task; fails
// with "Could not finish extracting the addon archive." when that work is lost.
Result<std::vector<std::string>> run_addon_extract_task(Runtime& runtime, std::string archive,
                                                        std::string addons_path,
                                                        std::vector<std::string> previous_folders);

}  // namespace corvanthe
