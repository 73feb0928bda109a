/*
 * Finds a game client's combat logs on disk, lists, compresses, names and deletes them, and edits
 * the client's Config.wtf. Log paths handed in by a caller pass an existence check and a
 * containment check before the file is touched. Archiving depends on its order: stamp the log,
 * write and sync a temporary file, link it under a free name, and only then remove the log if the
 * stamp still matches. The upload command builds on the same stamp, temporary file and publishing
 * steps. No state is kept in memory between calls.
 */
#include "combat_logs/local_logs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "combat_log/compress.hpp"
#include "combat_log/line.hpp"
#include "combat_log/source.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

namespace {

// Both limits are applied after sorting newest first, so the entries dropped are the oldest.
constexpr std::size_t kMaxLogs = 20;
constexpr std::size_t kMaxArchives = 40;
constexpr std::size_t kMaxCodeCharacters = 64;
constexpr std::string_view kAdvancedLine = "SET advancedCombatLogging \"1\"";

// Reads errno at the moment of the call, so nothing that may change errno can come between the
// failed call and this one.
std::string errno_text() { return std::generic_category().message(errno); }

// Changes A to Z only, whatever the locale; bytes of multi-byte characters pass through and the
// length stays the same.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::uint64_t modified_unix(const struct stat& info) {
  // A time before 1970 becomes 0: cast to unsigned, a negative value would turn huge and sort as
  // the newest.
  return info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
}

// Letter case is ignored, and anything may stand between the 12-character prefix and the ending:
// WoWCombatLog-2.txt and wowcombatlog.TXT.GZ both match.
bool is_log_name(std::string_view name) {
  const std::string lower = lower_ascii(name);
  return lower.size() >= 12 && lower.starts_with("wowcombatlog") &&
         (lower.ends_with(".txt") || lower.ends_with(".txt.gz"));
}

// The advanced-logging key line, judged on its trimmed, lower-cased bytes.
bool is_advanced_line(std::string_view line) {
  const std::string lower = lower_ascii(combat_log::trim(line));
  // The value is not looked at, so a line that sets "0" matches too. The reader of the setting
  // tests for "1" itself, while the writer replaces the line whatever it held.
  return lower.size() > 24 && lower.starts_with("set advancedcombatlogging");
}

// The lines of a file (split at line feeds, a trailing carriage return dropped); a final
// line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> file_lines(std::string_view content) {
  // The views point into content, which must outlive them. As an example, "a\r\nb\n" gives "a" and
  // "b", while "a\n\nb" keeps the empty line in the middle.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // A last line without a line feed runs to the end of the content; start then lands one past
    // the size and ends the loop.
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A path that fails the check and a path that is no regular file give the same message, with the
// path as the caller wrote it. Where the file lies is left to the callers.
Result<fs::path> existing_regular_file(std::string_view log_path, std::string_view missing) {
  auto checked = paths::checked_absolute(log_path);
  std::error_code error;
  if (!checked || !fs::is_regular_file(*checked, error)) return fail(format("{}{}", missing, log_path));
  return *checked;
}

}  // namespace

// The client's path may name the game folder itself or its add-on folders. Both
// /g/Interface/AddOns and /g/Interface give /g; any other path is returned as it is.
fs::path client_root_from_path(const WowClient& client) {
  const fs::path path(client.path);
  const std::string last = path.filename().string();
  // The last comparison stops at the file system root: for /AddOns the parent is /, which is its
  // own parent, so there is no folder two levels up to take.
  if (is_valid_utf8(last) && lower_ascii(last) == "addons" && path.has_parent_path() &&
      path.parent_path().has_parent_path() && path.parent_path() != path.parent_path().parent_path()) {
    return path.parent_path().parent_path();
  }
  if (lower_ascii(last) == "interface" && path.has_parent_path()) return path.parent_path();
  return path;
}

fs::path client_logs_dir(const WowClient& client) { return client_root_from_path(client) / "Logs"; }
fs::path client_archive_dir(const WowClient& client) { return client_logs_dir(client) / "CorvantheArchive"; }

std::string archive_name_characters(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The lead byte tells how long the character is, so a two-byte letter becomes one underscore,
    // not two. The unsigned type matters, since isalnum is undefined for negative values other
    // than EOF.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || c == '-') {
      out += static_cast<char>(c);
      ++i;
    } else {
      out += '_';
      // One character, not one byte.
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
  }
  return out;
}

std::string archive_base_name(const fs::path& path) {
  std::string name = path.has_filename() ? lossy_utf8(path.filename().native()) : std::string("WoWCombatLog");
  // The longer endings come first and the loop stops at the first match. With ".gz" tried first,
  // WoWCombatLog.txt.gz would keep its ".txt" and end up as WoWCombatLog_txt.
  for (std::string_view suffix : {".txt.gz", ".log.gz", ".txt", ".gz"}) {
    if (std::string_view(name).ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  // At most 48 characters (not bytes).
  std::size_t i = 0, count = 0;
  while (i < name.size() && count < 48) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  // The step over a last character can carry i past the end when its bytes are cut short, hence
  // the min.
  std::string out = archive_name_characters(std::string_view(name).substr(0, std::min(i, name.size())));
  return out.empty() ? "WoWCombatLog" : out;
}

// Reads back the code that publish_archive puts last in the name.
// WoWCombatLog-1700000000-CVabc123.txt.gz gives CVabc123; without a code the last part is
// 1700000000, which does not start with CV, so the answer is none.
std::optional<std::string> archived_report_code(std::string_view file_name) {
  std::string_view rest = file_name;
  if (rest.ends_with(".txt.gz") || rest.ends_with(".log.gz")) {
    rest.remove_suffix(7);
  } else if (rest.ends_with(".gz")) {
    rest.remove_suffix(3);
  } else {
    return std::nullopt;
  }
  auto dash = rest.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view code = rest.substr(dash + 1);
  if (code.size() < 8 || !code.starts_with("CV")) return std::nullopt;
  if (!std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::string(code);
}

Result<fs::path> contained_log(const WowClient& client, std::string_view log_path, std::string_view missing) {
  auto file = existing_regular_file(log_path, missing);
  if (!file) return file;
  if (!paths::path_is_inside(*file, client_logs_dir(client))) return fail(std::string(kOutsideLogsMessage));
  return file;
}

// Without a client there is no folder to compare with, so the names of the enclosing folders
// decide.
Result<fs::path> contained_log_without_client(std::string_view log_path, std::string_view missing) {
  auto file = existing_regular_file(log_path, missing);
  if (!file) return file;
  std::error_code error;
  // Links are resolved before the names are judged, so a link placed in a Logs folder counts by
  // where it leads. The resolved path is also what the caller gets to open.
  const fs::path real = fs::canonical(*file, error);
  if (error) return fail(std::string(kOutsideLogsMessage));
  const fs::path folder = real.parent_path();
  const std::string name = real.filename().string();
  const bool in_logs = folder.filename() == "Logs" && is_log_name(name);
  const bool in_archive = folder.filename() == "CorvantheArchive" && folder.parent_path().filename() == "Logs" &&
                          lower_ascii(name).ends_with(".gz");
  if (!in_logs && !in_archive) return fail(std::string(kOutsideLogsMessage));
  return real;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_size), info.st_mtim};
}

bool remove_if_unchanged(const fs::path& path, const FileStamp& seen) {
  auto now = file_stamp(path);
  // Nanoseconds are compared as well, so a rewrite to the same size within the same second still
  // shows where the file system records such times.
  if (!now || now->size != seen.size || now->mtime.tv_sec != seen.mtime.tv_sec ||
      now->mtime.tv_nsec != seen.mtime.tv_nsec)
    return false;
  files::before_step("unlink");
  if (::unlink(path.c_str()) != 0) return false;
  // The rotation the user asked for stays after a power cut.
  (void)files::sync_folder(path.parent_path());
  return true;
}

Result<TempFile> TempFile::create(const fs::path& folder) {
  // Held until it goes, so that the recovery of another call removes it only after a kill.
  auto held = files::make_held_file(folder);
  if (!held) return fail(std::move(held.error()));
  ::fchmod(held->fd.get(), 0644);
  return TempFile(held->fd.release(), std::move(held->path));
}

// Leaves the source with no descriptor and an empty path, so its destructor neither removes nor
// closes anything.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, fs::path())) {}

TempFile::~TempFile() {
  // The name goes while the descriptor is still open, so the file stays held until it has no
  // temporary name. An archive linked from it keeps the content, and after a rename there is no
  // such name left to remove.
  if (!path_.empty()) {
    files::before_step("unlink");
    ::unlink(path_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

Status TempFile::finish() {
  if (fd_ < 0) return {};
  files::before_step("sync");
  if (::fsync(fd_) != 0) return fail(errno_text());
  return {};
}

// Expects finish to have succeeded on the temporary file, because the new name makes its content
// count as an archive.
Result<fs::path> publish_archive(const TempFile& temp, const fs::path& folder, std::string_view base,
                                 std::uint64_t unix_time, const std::optional<std::string>& code) {
  std::string code_part;
  if (code) {
    std::string cleaned = archive_name_characters(*code);
    if (cleaned.size() > kMaxCodeCharacters) cleaned.resize(kMaxCodeCharacters);
    code_part = "-" + cleaned;
  }
  for (unsigned n = 1;; ++n) {
    // The counter stands before the code, so the code stays behind the last dash where
    // archived_report_code looks. A second archive in the same second becomes
    // WoWCombatLog-1700000000_2-CVabc123.txt.gz.
    const std::string taken = n == 1 ? std::string() : format("_{}", n);
    const fs::path target = folder / format("{}-{}{}{}.txt.gz", base, unix_time, taken, code_part);
    // A hard link never replaces a file; where the file system has none, a rename that
    // refuses to replace one does the same.
    files::before_step("link");
    bool placed = ::link(temp.path().c_str(), target.c_str()) == 0;
    // These errors mean that a link cannot be made here, not that the name is taken. If the rename
    // finds the name taken it sets EEXIST too, so the test below serves both ways.
    if (!placed && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)) {
      placed = ::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (placed) {
      // Keep the folder entry on disk before the caller removes anything.
      (void)files::sync_folder(folder);
      return target;
    }
    // Only a taken name leads to another try, and the count ends a search that finds no free one.
    if (errno != EEXIST || n > 10000) return fail(errno_text());
  }
}

LocalCombatLogInventory inspect_local_combat_logs(const WowClient& client) {
  LocalCombatLogInventory out;
  const fs::path root = client_root_from_path(client);
  const fs::path logs = root / "Logs";
  const fs::path archive = logs / "CorvantheArchive";
  out.logs_dir = path_text(logs);
  out.archive_dir = path_text(archive);

  // A config that is missing, unreadable or not valid UTF-8 leaves the setting reported as off.
  if (auto config = files::read_file(root / "WTF" / "Config.wtf"); config && is_valid_utf8(*config)) {
    for (std::string_view line : file_lines(*config)) {
      if (is_advanced_line(line) && line.find("\"1\"") != std::string_view::npos) {
        out.advanced_logging_enabled = true;
        break;
      }
    }
  }

  // A folder that does not exist or cannot be opened gives an empty list, not an error, so a
  // client that has never logged still gets an inventory.
  auto list = [](const fs::path& folder, auto&& keep) {
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      std::error_code e;
      if (!fs::is_regular_file(it->path(), e)) continue;
      keep(it->path());
    }
  };
  std::vector<fs::path> seen;
  list(logs, [&](const fs::path& path) {
    const std::string name = path.filename().string();
    if (!is_log_name(name)) return;
    std::error_code e;
    // Two names that lead to the same file are listed once, under the name met first. If the path
    // cannot be resolved, it stands for itself.
    fs::path real = fs::canonical(path, e);
    if (e) real = path;
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) return;
    seen.push_back(real);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size == 0) return;
    out.files.push_back(LocalCombatLogFile{path_text(path), lossy_utf8(name), static_cast<std::uint64_t>(info.st_size),
                                           modified_unix(info)});
  });
  list(archive, [&](const fs::path& path) {
    const std::string name = path.filename().string();
    if (!lower_ascii(name).ends_with(".gz")) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size == 0) return;
    out.archives.push_back(ArchivedCombatLog{path_text(path), lossy_utf8(name), static_cast<std::uint64_t>(info.st_size),
                                             modified_unix(info), archived_report_code(name), std::nullopt});
  });
  // Sorting has to come before the cut below, because a folder is read in no particular order.
  std::stable_sort(out.files.begin(), out.files.end(),
                   [](const auto& a, const auto& b) { return a.modified_unix > b.modified_unix; });
  std::stable_sort(out.archives.begin(), out.archives.end(),
                   [](const auto& a, const auto& b) { return a.modified_unix > b.modified_unix; });
  if (out.files.size() > kMaxLogs) out.files.resize(kMaxLogs);
  if (out.archives.size() > kMaxArchives) out.archives.resize(kMaxArchives);
  return out;
}

Result<ArchivedCombatLog> archive_local_combat_log(const WowClient& client, const std::string& log_path,
                                                   bool rotate_original, unsigned workers) {
  auto log = contained_log(client, log_path, "Combat log file not found: ");
  if (!log) return fail(log.error());
  // Taken before the log is read, so that whatever the game appends during compression makes the
  // stamp differ and keeps the log in place.
  auto stamp = file_stamp(*log);
  if (!stamp) return fail(format("Failed reading log file metadata: {}", errno_text()));
  if (stamp->size == 0) return fail("Combat log file is empty (0 bytes).");
  const fs::path archive_dir = client_archive_dir(client);
  std::error_code error;
  fs::create_directories(archive_dir, error);
  if (error) return fail(format("Failed creating CorvantheArchive directory: {}", error.message()));
  files::recover_held_files(archive_dir);

  // A log already in the archive is answered as it stands, without a second copy and without being
  // removed.
  if (paths::path_is_inside(*log, archive_dir)) {
    const std::string name = log->has_filename() ? lossy_utf8(log->filename().native()) : std::string();
    return ArchivedCombatLog{path_text(*log), name, stamp->size, unix_now(), archived_report_code(name), false};
  }

  const std::uint64_t now = unix_now();
  auto temp = TempFile::create(archive_dir);
  if (!temp) return fail(format("Failed creating archive file: {}", temp.error()));
  const bool compressed = lower_ascii(log->native()).ends_with(".gz");
  if (compressed) {
    // Opened with false although the name ends in .gz: the bytes are copied as they are, since the
    // archive is to hold the compressed form.
    auto source = combat_log::open_log_file(*log, false);
    if (!source) return fail(format("Failed copying compressed log into archive: {}", source.error()));
    std::string buffer(1 << 20, '\0');
    while (true) {
      auto n = (*source)->read(buffer.data(), buffer.size());
      if (!n) return fail(format("Failed copying compressed log into archive: {}", n.error()));
      if (*n == 0) break;
      std::size_t done = 0;
      // One write may take fewer bytes than asked, so the rest is offered again until the whole
      // block is out; an interrupted call is simply repeated.
      while (done < *n) {
        ssize_t w = ::write(temp->fd(), buffer.data() + done, *n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(format("Failed copying compressed log into archive: {}", errno_text()));
        done += static_cast<std::size_t>(w);
      }
    }
    if (auto done = temp->finish(); !done) {
      return fail(format("Failed copying compressed log into archive: {}", done.error()));
    }
  } else {
    auto source = combat_log::open_log_file(*log, false);
    if (!source) return fail(format("Failed opening combat log: {}", source.error()));
    auto written = combat_log::gzip_to_fd(**source, temp->fd(), 6, workers);
    if (!written) return fail(format("Failed compressing combat log: {}", written.error().message));
    // The content is synced before the archive gets its name, and so before the original can be
    // removed.
    if (auto done = temp->finish(); !done) return fail(format("Failed finalizing compressed archive: {}", done.error()));
  }
  auto target = publish_archive(*temp, archive_dir, archive_base_name(*log), now, std::nullopt);
  if (!target) return fail(format("Failed creating archive file: {}", target.error()));
  struct stat info {};
  if (::stat(target->c_str(), &info) != 0) return fail(format("Failed inspecting created archive: {}", errno_text()));

  bool rotated = false;
  // The archive is in place by now. A log that changed meanwhile is kept, which shows as rotated
  // false and not as a failure.
  if (rotate_original) rotated = remove_if_unchanged(*log, *stamp);
  const std::string name = lossy_utf8(target->filename().native());
  return ArchivedCombatLog{path_text(*target), name, static_cast<std::uint64_t>(info.st_size), now,
                           archived_report_code(name), rotated};
}

Result<bool> delete_local_combat_log_file(const WowClient& client, const std::string& file_path) {
  auto checked = paths::checked_absolute(file_path);
  std::error_code error;
  if (!checked || !fs::is_regular_file(*checked, error)) return fail("Combat log file no longer exists on disk.");
  if (!paths::path_is_inside(*checked, client_logs_dir(client))) {
    return fail("Refusing to delete a file outside the WoW client's Logs directory.");
  }
  const std::string lower = lower_ascii(checked->native());
  // Containment alone is not enough, since the Logs folder can hold files of other kinds.
  if (!lower.ends_with(".txt") && !lower.ends_with(".gz")) {
    return fail("Only .txt and .txt.gz combat log files can be deleted.");
  }
  if (::unlink(checked->c_str()) != 0) return fail(format("Failed deleting log file: {}", errno_text()));
  // The log stays deleted after a power cut.
  (void)files::sync_folder(checked->parent_path());
  return true;
}

Result<bool> enable_client_advanced_logging(const WowClient& client) {
  const fs::path wtf = client_root_from_path(client) / "WTF";
  std::error_code error;
  fs::create_directories(wtf, error);
  if (error) return fail(format("Failed creating WTF folder: {}", error.message()));
  const fs::path config = wtf / "Config.wtf";
  std::string content;
  // Used for a new file only; an existing one keeps its own permission bits through the rewrite.
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(config.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
    auto read = files::read_file(config);
    if (!read) return fail(format("Failed updating {}: {}", path_text(config), read.error()));
    content = std::move(*read);
  } else if (errno != ENOENT) {
    return fail(format("Failed updating {}: {}", path_text(config), errno_text()));
  }
  std::string out;
  bool replaced = false;
  // Each matching line is replaced where it stands and the others keep their order and text. Line
  // endings come out as plain line feeds, since file_lines drops the carriage returns.
  for (std::string_view line : file_lines(content)) {
    if (is_advanced_line(line)) {
      out += kAdvancedLine;
      replaced = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  // Reached with no match, which includes a missing or empty config: the file then gains the line
  // at its end.
  if (!replaced) {
    out += kAdvancedLine;
    out += '\n';
  }
  if (auto written = files::write_atomic(config, out, mode); !written) {
    return fail(format("Failed updating {}: {}", path_text(config), written.error()));
  }
  return true;
}

}  // namespace corvanthe
