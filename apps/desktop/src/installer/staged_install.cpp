#include "installer/staged_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "installer/install_lock.hpp"
#include "store/config.hpp"
#include "common/cpus.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "installer/addon_folders.hpp"
#include "installer/zip_archive.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace {

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool is_hidden_top_level(std::string_view name) { return name.starts_with('.') || name.starts_with("__MACOSX"); }

// A macOS resource-fork tree or a hidden folder at the top holds no add-on, at any depth:
// "__MACOSX/Pack/AddonA/._AddonA.toc" must not make "Pack" a folder of a wrapped archive.
bool under_excluded_top(const ArchiveEntry& entry) {
  return !entry.components.empty() && is_hidden_top_level(entry.components.front());
}

std::string join_components(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.push_back('/');
    out += parts[i];
  }
  return out;
}

// --------------------------------------------------------------------------- extraction

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Shared by the workers of one extraction: the bytes written so far, against the limit.
struct WriteBudget {
  std::atomic<std::uint64_t> written{0};
  bool take(std::uint64_t bytes) { return written.fetch_add(bytes, std::memory_order_relaxed) + bytes <= kMaxUnpackedBytes; }
};

// What the workers of one extraction read: the archive's bytes and its directory, shared
// read-only. An entry that only libzip reads goes through a handle of the worker's own, opened
// when the worker first needs one.
struct ExtractSource {
  std::string_view bytes;
  const std::vector<StoredEntry>& entries;
};

Status extract_through_libzip(zip_t* archive, const PlannedFile& planned, int out, std::string& buffer,
                              WriteBudget& budget) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, planned.entry_index, 0, &stat) != 0) return fail(std::string(kEntryNotOpened));
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, planned.entry_index, 0));
  if (!entry) return fail(std::string(kEntryNotOpened));
  const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  std::uint64_t copied = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return fail(std::string(kFileNotWritten));
    if (n == 0) break;
    copied += static_cast<std::uint64_t>(n);
    // More data than the entry declares is a forged archive, not a file to keep writing.
    if (copied > declared || !budget.take(static_cast<std::uint64_t>(n))) return fail(std::string(kInvalidArchive));
    if (write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))) != 0) {
      return fail(std::string(kFileNotWritten));
    }
  }
  return {};
}

Status extract_one(const ExtractSource& source, std::optional<ZipReader>& reader, const PlannedFile& planned,
                   std::size_t at, std::string& buffer, WriteBudget& budget, files::TreeFlush& durable) {
  if (planned.entry_index >= source.entries.size()) return fail(std::string(kEntryNotOpened));
  const StoredEntry& stored = source.entries[static_cast<std::size_t>(planned.entry_index)];
  // The staging folder is ours and new; O_NOFOLLOW keeps even a surprise link from being used.
  UniqueFd out(::open(planned.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out.open()) return fail(std::string(kFileNotCreated));
  if (stored.direct) {
    bool over_budget = false;
    const EntryRead read = read_entry_direct(source.bytes, stored, buffer, [&](std::string_view chunk) {
      if (!budget.take(chunk.size())) {
        over_budget = true;
        return false;
      }
      return write_all(out.get(), chunk) == 0;
    });
    switch (read) {
      case EntryRead::Done: break;
      case EntryRead::NotOpened: return fail(std::string(kEntryNotOpened));
      case EntryRead::TooLong: return fail(std::string(kInvalidArchive));
      case EntryRead::Stopped: return fail(std::string(over_budget ? kInvalidArchive : kFileNotWritten));
      case EntryRead::Corrupt: return fail(std::string(kFileNotWritten));
    }
  } else {
    if (!reader) {
      auto opened = ZipReader::open(source.bytes);
      if (!opened) return fail(std::string(kWorkerReaderFailed));
      reader.emplace(std::move(*opened));
    }
    if (auto done = extract_through_libzip(reader->get(), planned, out.get(), buffer, budget); !done) return done;
  }
  // On its way to the disk while the next files are written; on it before the swap.
  if (durable.add(std::move(out), planned.target, at) != 0) return fail(std::string(kFileNotWritten));
  return {};
}

Status extract_range(const ExtractSource& source, const std::vector<PlannedFile>& files, std::size_t begin,
                     std::size_t end, WriteBudget& budget, files::TreeFlush& durable) {
  std::string buffer(256 * 1024, '\0');
  std::optional<ZipReader> reader;
  for (std::size_t i = begin; i < end; ++i) {
    if (auto done = extract_one(source, reader, files[i], i, buffer, budget, durable); !done) return done;
  }
  return {};
}

// ------------------------------------------------------------------------------ the swap

// One step of the swap, as the undo reads it.
struct SwapStep {
  std::string name;
  std::optional<files::SwapKind> swapped;  // a new folder put in; none: an old one moved aside
};

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool exists_itself(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// New folders first, each traded for the one it replaces in one step where the file system
// allows it, so that a process killed between two steps leaves every folder whole; then the
// previous installation's folders that the archive lacks go into the backup folder.
Status swap_addon_folders(const fs::path& backup, const std::set<std::string>& move_aside, const fs::path& addons,
                          std::vector<SwapStep>& steps, const std::set<std::string>& folders, const fs::path& staging) {
  for (const auto& name : folders) {
    if (!exists_following_links(staging / name)) continue;
    // A dangling link is not replaced: no folder can be renamed over it.
    const bool replacing = exists_following_links(addons / name);
    Result<files::SwapKind> swapped = files::SwapKind::MovedIn;
    if (replacing || !exists_itself(addons / name)) {
      swapped = files::swap_into_place(staging / name, addons / name, backup / name);
    } else if (auto moved = files::rename_path(staging / name, addons / name); !moved) {
      swapped = fail(std::move(moved.error()));
    }
    if (!swapped) {
      if (replacing) {
        return fail(format(
            "Could not replace '{}' \u2014 close World of Warcraft if it is using the file, then try again.", name));
      }
      return fail(format("Could not move '{}' into your AddOns folder.", name));
    }
    steps.push_back({name, *swapped});
  }
  for (const auto& name : move_aside) {
    if (folders.contains(name) || !is_safe_folder_name(name) || !exists_following_links(addons / name)) continue;
    if (!files::rename_path(addons / name, backup / name)) {
      return fail(format("Could not replace '{}' \u2014 close World of Warcraft if it is using the file, then try again.",
                         name));
    }
    steps.push_back({name, std::nullopt});
  }
  return {};
}

void undo_swap_steps(const std::vector<SwapStep>& steps, const fs::path& addons, const fs::path& staging,
                     const fs::path& backup) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->swapped) {
      files::undo_swap(*it->swapped, staging / it->name, addons / it->name, backup / it->name);
    } else {
      (void)files::rename_path(backup / it->name, addons / it->name);
    }
  }
}

void remove_quietly(const fs::path& path) { files::remove_tree_quietly(path); }

std::uint64_t unix_millis() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// ------------------------------------------------------------------------------ names

std::vector<std::string> entry_components(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

bool has_toc_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return iequals_ascii(name.substr(dot + 1), "toc");
}

// ------------------------------------------------------------------------------ layout

Result<ArchiveLayout> read_archive_layout(std::string_view archive) {
  auto reader = ZipReader::open(archive);
  if (!reader) return fail(std::string(kInvalidArchive));
  const std::uint64_t count = reader->entry_count();
  if (count > kMaxArchiveEntries) return fail(std::string(kInvalidArchive));

  // libzip hides a NUL in a name, so the stored bytes come from the central directory.
  auto raw_names = raw_entry_names(*reader, archive);
  if (!raw_names) return fail(std::string(kUnreadableEntries));

  ArchiveLayout layout;
  layout.entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string& raw = (*raw_names)[static_cast<std::size_t>(i)];
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(reader->get(), i, 0, &stat) != 0) return fail(std::string(kUnreadableEntries));
    if (!paths::is_safe_entry_name(raw)) return fail(std::string(kUnsafeArchivePaths));

    // The name as text: UTF-8 as stored, or converted from the legacy code page.
    const char* text = zip_get_name(reader->get(), i, ZIP_FL_ENC_GUESS);
    const std::string_view name = text != nullptr ? std::string_view(text) : std::string_view(raw);

    ArchiveEntry entry;
    entry.index = i;
    entry.is_dir = raw.ends_with('/') || raw.ends_with('\\');
    entry.is_symlink = !entry.is_dir && is_symlink_entry(reader->get(), i);
    entry.components = entry_components(name);
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (!entry.components.empty()) {
      const std::string& first = entry.components.front();
      if (!is_hidden_top_level(first)) layout.top_level.insert(first);
      if (has_toc_extension(entry.components.back()) && entry.components.size() > 1) {
        layout.toc_folders.emplace_back(entry.components.begin(), entry.components.end() - 1);
      }
    }
    layout.entries.push_back(std::move(entry));
  }
  return layout;
}

std::size_t strip_depth(const ArchiveLayout& layout) {
  if (layout.toc_folders.empty()) return 0;
  std::size_t shallowest = layout.toc_folders.front().size();
  for (const auto& folder : layout.toc_folders) shallowest = std::min(shallowest, folder.size());
  return layout.top_level.size() == 1 && shallowest >= 2 ? shallowest - 1 : 0;
}

std::set<std::string> addon_folder_names(const ArchiveLayout& layout, std::size_t depth) {
  std::set<std::string> folders;
  for (const auto& entry : layout.entries) {
    const auto& parts = entry.components;
    if (parts.size() <= depth || under_excluded_top(entry)) continue;
    if (!entry.is_dir && parts.size() <= depth + 1) continue;
    const std::string& name = parts[depth];
    if (is_safe_folder_name(name) && !name.starts_with("__MACOSX")) folders.insert(name);
  }
  return folders;
}

AddonExtractionPlan build_extraction_plan(const ArchiveLayout& layout, std::size_t depth,
                                          const std::set<std::string>& folders, const fs::path& staging) {
  AddonExtractionPlan plan;
  std::vector<PlannedFile> files;
  for (const auto& entry : layout.entries) {
    const auto& parts = entry.components;
    if (parts.size() <= depth || under_excluded_top(entry) || !folders.contains(parts[depth])) continue;
    const fs::path target = staging / join_components(parts, depth);
    if (entry.is_dir) {
      plan.planned_dirs.insert(target);
    } else if (!entry.is_symlink) {
      plan.planned_dirs.insert(target.parent_path());
      files.push_back({entry.index, target});
    }
  }
  // The targets are made of the names' components, so one file has one target whatever the
  // spelling of its entries.
  keep_last_entry_per_file(files, [](const PlannedFile& file) { return file.target.native(); });
  plan.planned_files = std::move(files);
  return plan;
}

namespace {
// Every folder that the extraction made below `staging`, the ones made on the way included.
std::vector<fs::path> new_folders(const AddonExtractionPlan& plan, const fs::path& staging) {
  std::set<fs::path> folders;
  for (const auto& dir : plan.planned_dirs) {
    for (fs::path at = dir; at != staging && at.native().size() > staging.native().size(); at = at.parent_path()) {
      if (!folders.insert(at).second) break;
    }
  }
  // Deepest first: a folder's entry is flushed after what it holds.
  return std::vector<fs::path>(folders.rbegin(), folders.rend());
}
}  // namespace

std::size_t extraction_thread_count(std::size_t files) {
  if (files <= kSerialExtractionLimit) return 1;
  const unsigned processors = usable_cpu_count();
  const std::size_t threads = processors == 0 ? 4 : std::clamp<std::size_t>(processors, 2, 8);
  return std::min(threads, files);
}

Status extract_addon_archive(const AddonExtractionPlan& plan, std::string_view archive) {
  for (const auto& dir : plan.planned_dirs) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(std::string(kFoldersNotCreated));
  }
  const auto& files = plan.planned_files;
  // The directory is read once here; the workers share it and no libzip handle.
  auto entries = central_directory_entries(archive);
  if (!entries) return fail(std::string(kWorkerReaderFailed));
  const ExtractSource source{archive, *entries};
  WriteBudget budget;
  // Every file on disk once all are written (the root is the caller's to flush).
  files::TreeFlush durable({});
  auto flushed = [&]() -> Status {
    if (durable.flush_files() != 0) return fail(std::string(kFileNotWritten));
    return {};
  };
  const std::size_t threads = extraction_thread_count(files.size());
  if (threads <= 1) {
    if (auto done = extract_range(source, files, 0, files.size(), budget, durable); !done) return done;
    return flushed();
  }

  const std::size_t chunk = (files.size() + threads - 1) / threads;
  const std::size_t chunks = (files.size() + chunk - 1) / chunk;
  std::vector<std::optional<Status>> outcomes(chunks);
  {
    std::vector<std::jthread> workers;
    workers.reserve(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
      workers.emplace_back([&, c] {
        try {
          const std::size_t begin = c * chunk;
          outcomes[c] = extract_range(source, files, begin, std::min(begin + chunk, files.size()), budget, durable);
        } catch (...) {
          outcomes[c] = fail(std::string(kWorkerCrashed));
        }
      });
    }
  }  // every worker has ended here
  for (auto& outcome : outcomes) {
    if (!outcome) return fail(std::string(kWorkerCrashed));
    if (!*outcome) return std::move(*outcome);
  }
  return flushed();
}

std::uint64_t next_install_sequence() {
  static std::atomic<std::uint64_t> sequence{1};
  return sequence.fetch_add(1);
}

Result<std::vector<std::string>> install_addon_zip(std::string_view archive, std::string_view addons_path,
                                                   const std::vector<std::string>& previous_folders) {
  auto layout = read_archive_layout(archive);
  if (!layout) return fail(std::move(layout.error()));
  if (layout->entries.empty() || layout->toc_folders.empty()) return fail(std::string(kNotAnAddon));

  const std::size_t depth = strip_depth(*layout);
  const std::set<std::string> folders = addon_folder_names(*layout, depth);
  if (folders.empty()) return fail(std::string(kNoAddonFolders));

  const fs::path addons(addons_path);
  std::error_code ec;
  fs::create_directories(addons, ec);
  if (ec || !fs::is_directory(addons, ec)) return fail(std::string(kAddonsFolderUnreachable));

  // What a killed install or rollback left here goes first: a folder set aside comes back.
  files::recover_addons_folder(addons);

  const std::string suffix = format("{}-{}", unix_millis(), next_install_sequence());
  const fs::path staging = addons / (std::string(files::kAddonStagePrefix) + suffix);
  const fs::path backup = addons / (std::string(files::kAddonBackupPrefix) + suffix);
  const fs::path trash = addons / (std::string(files::kAddonTrashPrefix) + suffix);
  // The sizes the archive declares are checked before anything is written; the writers
  // hold every entry to the same budget, whatever it declared.
  const AddonExtractionPlan plan = build_extraction_plan(*layout, depth, folders, staging);
  std::uint64_t total = 0;
  for (const auto& planned : plan.planned_files) total += layout->entries[planned.entry_index].size;
  if (total > kMaxUnpackedBytes) return fail(std::string(kArchiveTooLarge));
  // Both held for the whole install, so that recovery run by another process leaves them be.
  auto staging_hold = files::TempHold::make_folder(staging);
  if (!staging_hold) return fail(std::string(kStagingNotCreated));
  fs::create_directories(staging, ec);
  if (ec) return fail(std::string(kStagingNotCreated));
  if (auto extracted = extract_addon_archive(plan, archive); !extracted) {
    remove_quietly(staging);
    return fail(std::move(extracted.error()));
  }
  // Every file and folder of the new version is on disk before any folder moves.
  if (!files::TreeFlush(staging).sync_folders(new_folders(plan, staging))) {
    remove_quietly(staging);
    return fail(std::string(kFileNotWritten));
  }
  auto backup_hold = files::TempHold::make_folder(backup);
  if (!backup_hold) {
    remove_quietly(staging);
    return fail(std::string(kBackupNotCreated));
  }

  std::set<std::string> move_aside(previous_folders.begin(), previous_folders.end());
  move_aside.insert(folders.begin(), folders.end());
  std::vector<SwapStep> steps;
  {
    std::unique_lock lock(addon_folder_lock());
    auto swapped = swap_addon_folders(backup, move_aside, addons, steps, folders, staging);
    if (!swapped) {
      undo_swap_steps(steps, addons, staging, backup);
      remove_quietly(staging);
      files::discard_folder(backup, trash);
      return fail(std::move(swapped.error()));
    }
  }
  // Every folder that a move changed: a folder traded between staging and AddOns is named by
  // both, and a disk that held only AddOns' new entry would find the new folder in two places
  // (and the old one in none) after a power cut.
  (void)files::sync_folder(staging);
  (void)files::sync_folder(backup);
  (void)files::sync_folder(addons);
  remove_quietly(staging);
  files::discard_folder(backup, trash);
  return std::vector<std::string>(folders.begin(), folders.end());
}

namespace {
// Carries the install's own answer through the pool, so that only lost work reads as lost.
struct ExtractOutcome {
  Result<std::vector<std::string>> folders;
};
}  // namespace

Result<std::vector<std::string>> run_addon_extract_task(Runtime& runtime, std::string archive,
                                                        std::string addons_path,
                                                        std::vector<std::string> previous_folders) {
  try {
    auto outcome = run_blocking(runtime, [archive = std::move(archive), addons_path = std::move(addons_path),
                                          previous_folders = std::move(previous_folders)] {
      return ExtractOutcome{install_addon_zip(archive, addons_path, previous_folders)};
    });
    return std::move(outcome.folders);
  } catch (...) {
    return fail(std::string(kExtractTaskLost));
  }
}

}  // namespace corvanthe
