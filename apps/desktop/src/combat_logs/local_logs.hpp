#pragma once
// The combat logs of one game client on disk: listing the logs and their archives, whether
// advanced combat logging is on and switching it on, compressing a log into the archive
// folder beside the logs, deleting a log, and the name and containment rules those share
// with the preview, query and upload commands.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/client.hpp"
#include "records/record.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

inline constexpr std::string_view kOutsideLogsMessage =
    "Refusing to read a file outside the WoW client's Logs directory.";

struct LocalCombatLogFile {
  std::string path;
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_unix = 0;

  static constexpr std::string_view record_name = "LocalCombatLogFile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LocalCombatLogFile;
    return std::make_tuple(required<&S::path>("path"), required<&S::file_name>("fileName"),
                           required<&S::size_bytes>("sizeBytes"), required<&S::modified_unix>("modifiedUnix"));
  }
};

struct ArchivedCombatLog {
  std::string path;
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_unix = 0;
  std::optional<std::string> report_code;
  // Archiving only: whether the source log was removed.
  std::optional<bool> rotated_original;

  static constexpr std::string_view record_name = "ArchivedCombatLog";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ArchivedCombatLog;
    return std::make_tuple(required<&S::path>("path"), required<&S::file_name>("fileName"),
                           required<&S::size_bytes>("sizeBytes"), required<&S::modified_unix>("modifiedUnix"),
                           defaulted<&S::report_code, Omit::IfNone>("reportCode"),
                           defaulted<&S::rotated_original, Omit::IfNone>("rotatedOriginal"));
  }
};

struct LocalCombatLogInventory {
  std::string logs_dir;
  std::string archive_dir;
  bool advanced_logging_enabled = false;
  std::vector<LocalCombatLogFile> files;
  std::vector<ArchivedCombatLog> archives;

  static constexpr std::string_view record_name = "LocalCombatLogInventory";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LocalCombatLogInventory;
    return std::make_tuple(required<&S::logs_dir>("logsDir"), required<&S::archive_dir>("archiveDir"),
                           required<&S::advanced_logging_enabled>("advancedLoggingEnabled"),
                           required<&S::files>("files"), required<&S::archives>("archives"));
  }
};

fs::path client_root_from_path(const WowClient& client);
fs::path client_logs_dir(const WowClient& client);
fs::path client_archive_dir(const WowClient& client);

std::string archive_base_name(const fs::path& path);
std::optional<std::string> archived_report_code(std::string_view file_name);
// Letters, digits and '-' kept, every other character '_'.
std::string archive_name_characters(std::string_view text);

// A log path from the interface that names an existing regular file (else `missing` with the
// path) whose real location lies in the client's logs folder (archive folder included).
Result<fs::path> contained_log(const WowClient& client, std::string_view log_path, std::string_view missing);
// For the query, which has no client: an existing regular file with a log name in a folder
// "Logs", or with an archive name in "Logs/CorvantheArchive".
Result<fs::path> contained_log_without_client(std::string_view log_path, std::string_view missing);

// The size and modification time seen when reading began; a log is removed only while both
// still hold (the game may be writing it).
struct FileStamp {
  std::uint64_t size = 0;
  struct timespec mtime {};
};
std::optional<FileStamp> file_stamp(const fs::path& path);
bool remove_if_unchanged(const fs::path& path, const FileStamp& seen);

// A temporary file in `folder` (`files::make_held_file`), held and then removed when the
// object goes; a published archive is a second name of it.
class TempFile {
 public:
  static Result<TempFile> create(const fs::path& folder);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  // Flushes the content to disk; the file stays open, and held, until the object goes.
  Status finish();

 private:
  TempFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  fs::path path_;
};

// Links a finished temporary file into `folder` as "{base}-{unix}[_N][-{code}].txt.gz" under
// the first free name (an existing file is never replaced); answers the archive's path.
Result<fs::path> publish_archive(const TempFile& temp, const fs::path& folder, std::string_view base,
                                 std::uint64_t unix_time, const std::optional<std::string>& code);

LocalCombatLogInventory inspect_local_combat_logs(const WowClient& client);
// `workers` threads share the compression.
Result<ArchivedCombatLog> archive_local_combat_log(const WowClient& client, const std::string& log_path,
                                                   bool rotate_original, unsigned workers);
Result<bool> delete_local_combat_log_file(const WowClient& client, const std::string& file_path);
Result<bool> enable_client_advanced_logging(const WowClient& client);

}  // namespace corvanthe
