/*
 * Writes the companion add-on folders into a client's AddOns directory, from a downloaded signed
 * archive or from the suite carried in the program. companion_install_suite makes the directory,
 * tries the download, picks one source, writes its files and lets the guide writer run last. A
 * failed download or a rejected archive is not an error but leads to the carried suite, while a
 * failed suite write ends the install with a message. ensure_companion_addon_current works without
 * the network and only refreshes a suite that is already there.
 */
#include "companion/companion_install.hpp"

#include <zip.h>

#include <algorithm>
#include <system_error>

#include "common/files.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "companion/companion_suite.hpp"
#include "installer/zip_archive.hpp"
#include "ota_ui/ota_ui.hpp"
#include "updater/minisign.hpp"
#include "updater/self_update.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCore = "CorvantheCompanion";
constexpr std::string_view kGuide = kCompanionGuideFolder;
constexpr std::string_view kCodex = "CorvantheCompanion_Codex";

// The lines are views into the text and must not outlive it. Each loses its line feed and one
// carriage return before it, and a final line feed adds no empty line: "a\r\nb\n" gives "a" and
// "b".
std::vector<std::string_view> toc_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kVersionPrefix = "## Version:";

// The folder is made with its missing parents (0777 before the process mask).
Status make_folder(const fs::path& addons, std::string_view folder) {
  std::error_code ec;
  fs::create_directories(addons / folder, ec);
  if (ec) return fail(format("Failed creating {} folder: {}", folder, ec.message()));
  return {};
}

// The target is resolved against the AddOns folder before anything is written, and a refused path
// or failed write comes back as an error that names the folder and file.
Status write_suite_file(const fs::path& addons, std::string_view folder, std::string_view file,
                        std::string_view text) {
  auto target = paths::resolve_inside(addons, format("{}/{}", folder, file));
  if (!target) return fail(format("Failed writing {}/{}: {}", folder, file, target.error()));
  if (auto written = files::write_atomic(*target, text); !written) {
    return fail(format("Failed writing {}/{}: {}", folder, file, written.error()));
  }
  return {};
}

// Errors are dropped on purpose of the error_code overload: a file that is absent or cannot be
// removed does not fail the install.
void remove_legacy_guide_files(const fs::path& addons) {
  std::error_code ec;
  fs::remove(addons / kCore / "CorvantheGuideData.lua", ec);
  fs::remove(addons / kCore / "CorvantheGuideSync.lua", ec);
}

// A file already there is left alone, so generated guide or queue data survives a reinstall. A
// failed write is ignored because the suite itself is already in place.
void write_placeholder(const fs::path& addons, std::string_view folder, std::string_view file, std::string_view line) {
  std::error_code ec;
  if (fs::is_regular_file(addons / folder / file, ec)) return;
  (void)write_suite_file(addons, folder, file, format("{}\n", line));
}

bool is_suite_folder(std::string_view folder) {
  auto folders = companion_suite_folders();
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

// The text may hold part of an entry when ok is false, so callers test ok first.
struct ZipEntryText {
  bool ok = false;
  std::string text;
};

// An entry's decompressed bytes (libzip checks its CRC at the end of the read).
ZipEntryText read_entry(zip_t* archive, zip_uint64_t index) {
  ZipEntryText out;
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) return out;
  char buffer[64 * 1024];
  zip_int64_t got = 0;
  while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0) {
    // The limit counts decompressed bytes, since a small archive can expand to far more than its
    // download size; an entry past it is returned with ok still false.
    if (out.text.size() + static_cast<std::size_t>(got) > kCompanionArchiveMaxBytes) {
      zip_fclose(entry);
      return out;
    }
    out.text.append(buffer, static_cast<std::size_t>(got));
  }
  zip_fclose(entry);
  // zip_fread gives 0 at the end of the entry and a negative value on failure, so only a complete
  // read counts.
  out.ok = got == 0;
  return out;
}

// A GET of at most `cap` bytes within the download time limit, from a trusted address.
std::optional<std::string> fetch_capped(const HttpClient& http, const std::string& url, std::string_view version,
                                        std::uint64_t cap) {
  if (!is_trusted_download_url(url)) return std::nullopt;
  Request request = Request::get(url);
  request.user_agent = format("Corvanthe/{}", version);
  request.headers.add("Cache-Control", "no-cache");
  request.timeout = kCompanionDownloadTimeout;
  std::string body;
  request.on_chunk = [&](std::string_view chunk) {
    // Testing the size before appending keeps the body within the cap at all times.
    if (body.size() + chunk.size() > cap) return false;
    body.append(chunk);
    return true;
  };
  auto response = http.send(request);
  if (!response || !response->ok()) return std::nullopt;
  // A redirect can end at another address than the one asked for, so the final one is checked too;
  // the requested address stands in when no final one is reported.
  if (!is_trusted_download_url(response->final_url.empty() ? url : response->final_url)) return std::nullopt;
  return body;
}

}  // namespace

// For version 1.2, "## Title: X\r\n## Version: 1.0" becomes "## Title: X\n## Version: 1.2\n", and
// an empty text becomes just the version line.
std::string set_toc_version(std::string_view toc, std::string_view version) {
  const std::string version_line = format("## Version: {}", version);
  std::string out;
  bool replaced = false;
  for (std::string_view line : toc_lines(toc)) {
    if (line.starts_with(kVersionPrefix)) {
      out += version_line;
      replaced = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  if (!replaced) out = version_line + "\n" + out;
  return out;
}

std::optional<std::string> read_toc_version(std::string_view toc) {
  for (std::string_view line : toc_lines(toc)) {
    if (!line.starts_with(kVersionPrefix)) continue;
    std::string_view rest = trim(line.substr(kVersionPrefix.size()));
    // An empty version line does not end the search; a later one may still supply the value.
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::optional<std::string> path_component_text(const fs::path& component) {
  std::string text = component.string();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// A leading slash becomes its own "/" component, so an absolute name never looks like a plain
// folder and file. "a//b/./c" gives a, b, c, while "./a" gives "." and "a". A ".." is kept, not
// resolved, for the caller to judge.
std::vector<std::string> archive_entry_components(std::string_view name) {
  std::vector<std::string> components;
  std::size_t pos = 0;
  if (!name.empty() && name.front() == '/') {
    components.emplace_back("/");
    pos = 1;
  }
  bool first = true;
  while (pos <= name.size()) {
    std::size_t end = name.find('/', pos);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(pos, end - pos);
    // Repeated separators add nothing; "." counts only as the very first component.
    if (!part.empty() && !(part == "." && !(first && components.empty()))) {
      if (auto text = path_component_text(fs::path(std::string(part)))) components.push_back(std::move(*text));
    }
    if (!part.empty()) first = false;
    pos = end + 1;
  }
  return components;
}

Status write_embedded_companion_files(const fs::path& addons, std::string_view version) {
  // The first failure returns at once and leaves the rows before it written.
  for (const CompanionSuiteFile& row : companion_suite_files()) {
    if (auto made = make_folder(addons, row.folder); !made) return made;
    const std::string text = row.toc ? set_toc_version(row.text, version) : std::string(row.text);
    if (auto written = write_suite_file(addons, row.folder, row.file, text); !written) return written;
  }
  write_placeholder(addons, kGuide, kGuideDataLuaFile, "CorvantheGuideData = CorvantheGuideData or nil");
  write_placeholder(addons, kGuide, kGuideSyncLuaFile, "CorvantheDesktopSync = CorvantheDesktopSync or nil");
  write_placeholder(addons, kCodex, "CorvantheCodexQueue.lua", "CorvantheCodexQueue = CorvantheCodexQueue or nil");
  remove_legacy_guide_files(addons);
  return {};
}

std::optional<CompanionArchive> read_companion_archive(std::string_view bytes) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::nullopt;
  // The names as stored: libzip would show a NUL inside a name as a space.
  auto raw_names = central_directory_names(bytes);
  CompanionArchive archive;
  const std::uint64_t count = reader->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(reader->get(), index, 0, &stat) != 0 || !stat.name) continue;
    std::string name = stat.name;
    if (raw_names && index < raw_names->size()) name = (*raw_names)[index];
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    auto components = archive_entry_components(name);
    // Only a file directly inside a suite folder qualifies; deeper, absolute or loose entries have
    // another component count or an unknown first component.
    if (components.size() != 2 || !is_suite_folder(components[0])) continue;
    if (!paths::check_name(components[1])) continue;
    auto content = read_entry(reader->get(), index);
    // An unreadable or non-UTF-8 entry is skipped alone and does not reject the archive.
    if (!content.ok || !is_valid_utf8(content.text)) continue;
    // This test and the guide test below read the components before they are moved into the entry.
    if (components[0] == kCore && components[1] == "CorvantheCompanion.toc") {
      archive.core_version = read_toc_version(content.text);
    }
    if (components[0] == kGuide) archive.has_guide_entry = true;
    archive.entries.push_back({std::move(components[0]), std::move(components[1]), std::move(content.text)});
  }
  return archive;
}

std::optional<std::string> fetch_companion_archive(const HttpClient& http, std::string_view download_host,
                                                   std::string_view version, std::uint64_t now_seconds,
                                                   std::string_view public_key) {
  // Code the game runs is taken only with a signature by the release key; a build without
  // that key never downloads it.
  if (trim(public_key).empty()) return std::nullopt;
  auto key = minisign::parse_public_key(public_key);
  if (!key) return std::nullopt;
  const std::string archive_url = format("{}{}", download_host, kCompanionArchivePath);
  // The changing query value keeps caches from answering with an older archive; the signature
  // request uses the same value.
  auto body = fetch_capped(http, format("{}?t={}", archive_url, now_seconds), version, kCompanionArchiveMaxBytes);
  if (!body) return std::nullopt;
  auto signature = fetch_capped(http, format("{}{}?t={}", archive_url, kCompanionSignatureSuffix, now_seconds),
                                version, kCompanionSignatureMaxBytes);
  // The signature is checked over the exact downloaded bytes, before any of them are unpacked.
  if (!signature || !minisign::verify(*body, *signature, *key)) return std::nullopt;
  return body;
}

Status companion_install_suite(const WowClient& client, const CompanionInstall& install) {
  const fs::path addons(client.addons_path);
  // Without file_work the work runs in place. A supplied file_work must finish before it returns,
  // because the work captures this call's locals by reference.
  auto run = [&](const std::function<Status()>& work) { return install.file_work ? install.file_work(work) : work(); };

  if (auto made = run([&]() -> Status {
        std::error_code ec;
        fs::create_directories(addons, ec);
        if (ec) return fail(format("Failed creating AddOns directory: {}", ec.message()));
        return {};
      });
      !made) {
    return made;
  }

  std::optional<CompanionArchive> archive;
  if (install.http) {
    if (auto bytes = fetch_companion_archive(*install.http, install.download_host, install.version,
                                             install.now_seconds, install.public_key)) {
      archive = read_companion_archive(*bytes);
    }
  }
  // The archive must state a core version, contain a guide file and be strictly newer than the
  // carried suite. With 1.4.0 carried, 1.5.0 is used, but an equal 1.4.0 leads to the carried
  // files.
  const bool use_archive = archive && archive->core_version && archive->has_guide_entry &&
                           is_newer_version(kBuiltinUiVersion, *archive->core_version);

  if (auto written = run([&]() -> Status {
        if (!use_archive) return write_embedded_companion_files(addons, install.version);
        for (const CompanionArchiveEntry& entry : archive->entries) {
          if (auto made = make_folder(addons, entry.folder); !made) return made;
          const bool toc = entry.file.size() >= 4 && entry.file.substr(entry.file.size() - 4) == ".toc";
          // The file gets the active interface version, not the archive's own, just as the carried
          // suite does.
          const std::string text = toc ? set_toc_version(entry.text, install.version) : entry.text;
          if (auto done = write_suite_file(addons, entry.folder, entry.file, text); !done) return done;
        }
        remove_legacy_guide_files(addons);
        return {};
      });
      !written) {
    return written;
  }

  // The guide files come last because their folder exists only after the suite is written, and the
  // suite step could otherwise replace them.
  if (install.write_guide_files) {
    return run([&]() { return install.write_guide_files(client, addons / kGuide); });
  }
  return {};
}

bool ensure_companion_addon_current(const WowClient& client, std::string_view active_version) {
  const fs::path addons(client.addons_path);
  std::error_code ec;
  const fs::path toc = addons / kCore / "CorvantheCompanion.toc";
  // No core table of contents means the suite is not installed, and this check never installs it
  // afresh.
  if (!fs::is_regular_file(toc, ec)) return false;
  auto text = files::read_file(toc);
  // An unreadable file counts as empty text, so it has no version and leads to a rewrite.
  auto version = read_toc_version(text ? std::string_view(*text) : std::string_view());
  const bool files_present = fs::is_regular_file(addons / kCore / "CorvantheCompanion.lua", ec) &&
                             fs::is_regular_file(addons / "CorvantheCompanion_Cooldowns" / "Cooldowns.lua", ec) &&
                             fs::is_regular_file(addons / kGuide / "Guide.lua", ec) &&
                             fs::is_regular_file(addons / kCodex / "Codex.lua", ec);
  // An installed version equal to or newer than the carried one is left alone as long as the
  // listed module files exist.
  if (files_present && version && !is_newer_version(*version, kBuiltinUiVersion)) return false;
  (void)write_embedded_companion_files(addons, active_version);
  return true;
}

bool ensure_companion_addon_current(const WowClient& client) {
  return ensure_companion_addon_current(client, active_ui_version(ota_root_dir()));
}

}  // namespace corvanthe
