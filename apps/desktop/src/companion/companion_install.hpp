#pragma once
// Putting the companion add-on suite into a client's Interface/AddOns folder and keeping it
// current: the newest signed archive from the download host when it is newer than the
// suite carried inside the program, else the carried suite; every table-of-contents file
// gets the running interface's version.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/client.hpp"

namespace corvanthe {

inline constexpr std::string_view kCompanionArchivePath = "/latest/download/CorvantheCompanion.zip";
inline constexpr std::string_view kCompanionSignatureSuffix = ".minisig";
inline constexpr std::uint64_t kCompanionArchiveMaxBytes = 32u << 20;
inline constexpr std::uint64_t kCompanionSignatureMaxBytes = 64u << 10;
inline constexpr std::chrono::seconds kCompanionDownloadTimeout{120};

// Every "## Version:" line replaced (or one added first), plain line feeds, one at the end.
std::string set_toc_version(std::string_view toc, std::string_view version);
// The first "## Version:" line with something after it, trimmed.
std::optional<std::string> read_toc_version(std::string_view toc);
// One path component as text: "/" for the root, "." and ".." as they are, else the name;
// nothing when it is not valid UTF-8.
std::optional<std::string> path_component_text(const std::filesystem::path& component);
// The components of an archive entry's stored name, split at "/" as paths split.
std::vector<std::string> archive_entry_components(std::string_view name);

// Writes the carried suite, then the placeholder guide and Codex files that are missing,
// then removes the guide files that do not belong in the core folder.
Status write_embedded_companion_files(const std::filesystem::path& addons, std::string_view version);

struct CompanionArchiveEntry {
  std::string folder;
  std::string file;
  std::string text;
};

// The entries of a downloaded archive that may be installed, with the core's version.
struct CompanionArchive {
  std::vector<CompanionArchiveEntry> entries;
  std::optional<std::string> core_version;
  bool has_guide_entry = false;
};
// Nothing when the bytes are not a readable zip archive.
std::optional<CompanionArchive> read_companion_archive(std::string_view bytes);

// The archive's bytes, only when it came whole (at most 32 MiB, within 120 s) from a
// trusted address with a signature beside it that `public_key` verifies. Any failure is
// nothing: the caller installs the carried suite.
std::optional<std::string> fetch_companion_archive(const HttpClient& http, std::string_view download_host,
                                                   std::string_view version, std::uint64_t now_seconds,
                                                   std::string_view public_key);

// The guide's generated files for a client, written into its guide folder after the suite:
// the guide's writer, provided to the call context at start-up.
struct CompanionGuideWriter {
  std::function<Status(const WowClient&, const std::filesystem::path&)> write;
};

struct CompanionInstall {
  const HttpClient* http = nullptr;
  std::string download_host;
  std::string version;      // the active interface version
  std::uint64_t now_seconds = 0;
  std::string public_key;   // the release key; empty: no download
  // Runs the file work off the task (the blocking pool).
  std::function<Status(const std::function<Status()>&)> file_work;
  // Writes the guide's generated Lua files into the guide folder after the suite.
  std::function<Status(const WowClient&, const std::filesystem::path&)> write_guide_files;
};

Status companion_install_suite(const WowClient& client, const CompanionInstall& install);

// Rewrites the carried suite when the suite is installed but a module file is missing or
// its version is older than the carried one. True when it rewrote.
bool ensure_companion_addon_current(const WowClient& client, std::string_view active_version);
bool ensure_companion_addon_current(const WowClient& client);

}  // namespace corvanthe
