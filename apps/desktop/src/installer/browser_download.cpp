/*
 * Waits for an archive that the user's browser saves, and returns its bytes. The folder is
 * recorded first, then the page is opened, and a repeating timer compares the folder with that
 * record and queues matching files whose size has settled. The calling task sleeps on a condition
 * variable, takes queued paths one at a time and returns the first that reads as a valid zip.
 * Timer and task share one mutex-guarded state; when the polls are used up and the queue is empty,
 * the user is told to install by hand.
 */
#include "installer/browser_download.hpp"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "installer/local_zip.hpp"
#include "records/list_ops.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

// `extension()` includes the dot, so ".zip" has four characters. The size test comes first because
// `substr(1)` on an empty extension would throw.
bool has_zip_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 4 && iequals_ascii(std::string_view(ext).substr(1), "zip");
}

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
  std::error_code ec;
  auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// Whether the browser is still writing the file: a companion of an unfinished download.
bool download_in_progress(const fs::path& path) {
  // The suffix is added to the whole name: for "a.zip" the first probe is "a.zip.crdownload".
  for (const char* suffix : {".crdownload", ".part", ".download"}) {
    std::error_code ec;
    (void)fs::symlink_status(fs::path(path.string() + suffix), ec);
    if (!ec) return true;
  }
  return false;
}

// One value of the user-dirs file: "$HOME/Downloads" or an absolute path, in double quotes.
std::optional<fs::path> user_dir_value(std::string_view value, const std::optional<std::string>& home) {
  value = trim(value);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it is taken literally; a lone backslash at
    // the end is kept.
    if (value[i] == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else {
      text += value[i];
    }
  }
  if (text.starts_with("$HOME")) {
    if (!home || home->empty()) return std::nullopt;
    text = *home + text.substr(5);
  }
  auto checked = paths::checked_absolute(text);
  if (!checked || !text.starts_with('/')) return std::nullopt;
  return *checked;
}

}  // namespace

DownloadSnapshot snapshot_download_zips(const fs::path& folder) {
  DownloadSnapshot snapshot;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return snapshot;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Built from the given folder and the bare name, exactly as the polling code builds its paths,
    // so that a later lookup in the snapshot finds the same key.
    const fs::path path = folder / it->path().filename();
    if (!has_zip_extension(path)) continue;
    std::error_code size_ec;
    const auto size = fs::file_size(path, size_ec);
    if (size_ec) continue;
    snapshot[path] = {size, modified_time(path)};
  }
  return snapshot;
}

std::optional<fs::path> xdg_download_dir() {
  const auto env = DirectoryEnvironment::current();
  const std::optional<std::string> home = env.home ? env.home : env.passwd_home;
  fs::path file;
  if (env.xdg_config_home && !env.xdg_config_home->empty() && env.xdg_config_home->starts_with('/')) {
    file = fs::path(*env.xdg_config_home) / "user-dirs.dirs";
  } else if (home && !home->empty()) {
    file = fs::path(*home) / ".config" / "user-dirs.dirs";
  } else {
    return std::nullopt;
  }
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view text = trim(line);
    if (text.starts_with('#')) continue;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    if (!text.starts_with(key)) continue;
    text = trim(text.substr(key.size()));
    // Requiring "=" right after the key and optional blanks keeps a longer name that merely begins
    // with the key from being taken for it.
    if (!text.starts_with('=')) continue;
    if (auto dir = user_dir_value(text.substr(1), home)) found = dir;  // the last entry wins
  }
  return found;
}

std::string download_file_key(std::string_view file_name) {
  if (file_name.ends_with(".zip") || file_name.ends_with(".ZIP")) file_name.remove_suffix(4);
  return normalize_alnum_lower(file_name);
}

Result<std::string> browser_download_fallback(Runtime& runtime, const ProgressContext& progress,
                                              const BrowserDownloadTarget& target, const BrowserDownload& options) {
  const auto folder = options.downloads_folder ? options.downloads_folder() : std::nullopt;
  // Taken before the browser opens; otherwise an archive saved very quickly could land in the
  // baseline and be ignored.
  const DownloadSnapshot before = folder ? snapshot_download_zips(*folder) : DownloadSnapshot{};

  emit_addon_progress(progress, "browser_download", std::nullopt);
  if (!options.open_url || !options.open_url(target.page_url)) {
    return fail(format(fmt::runtime(kBrowserNotOpened), target.mod_name));
  }
  const std::string give_up = format(fmt::runtime(kBrowserManualInstall), target.mod_name);
  if (!folder) {
    emit_addon_progress(progress, "done", 100);
    return fail(give_up);
  }

  const std::string file_key = download_file_key(target.file_name);
  const std::string slug_key = normalize_alnum_lower(target.slug);
  // A prefix is enough, so a suffix the browser adds to a repeated download, such as "(1)", does
  // not prevent a match. An empty file key is excluded because every string starts with it, and a
  // slug key under four characters is too short to tell archives apart.
  const auto matches = [&](const std::string& stem_key) {
    if (!file_key.empty() && stem_key.starts_with(file_key)) return true;
    return slug_key.size() >= 4 && stem_key.starts_with(slug_key);
  };

  // The folder is looked at on the runtime's timers; this task only waits for what they
  // find, and while it waits a spare thread stands in for it in the task pool.
  struct Watch {
    // Guards every other member; the timer callback and the waiting task both take it.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<fs::path> found;  // archives that have stopped growing, in finding order
    bool over = false;           // every poll has run
    std::uint32_t polls = 0;
    std::map<fs::path, std::uintmax_t> sizes;
  };
  // Shared ownership: the callback holds its own reference, so the state lives as long as either
  // side needs it.
  auto watch = std::make_shared<Watch>();
  const auto look = [watch, before, folder = *folder, matches, limit = options.polls] {
    std::vector<fs::path> stable;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path path = folder / it->path().filename();
      if (!has_zip_extension(path)) continue;
      std::error_code size_ec;
      const auto size = fs::file_size(path, size_ec);
      if (size_ec || size == 0) continue;
      const auto time = modified_time(path);
      // Skips only files unchanged since the snapshot. An old archive overwritten under the same
      // name differs in size or time and counts as new.
      if (auto old = before.find(path); old != before.end() && old->second.first == size && old->second.second == time) {
        continue;
      }
      if (!matches(normalize_alnum_lower(path.stem().string()))) continue;
      if (download_in_progress(path)) continue;
      std::lock_guard lock(watch->mutex);
      auto seen = watch->sizes.find(path);
      // Steady means the same non-zero size at two looks in a row: sizes 100, 250, 250 queue the
      // file at the third. A single poll can therefore find nothing. A file that stays steady is
      // queued again at later polls, which gives one that failed to read another try.
      const bool steady = seen != watch->sizes.end() && seen->second == size;
      watch->sizes[path] = size;
      if (steady) stable.push_back(path);
    }
    std::lock_guard lock(watch->mutex);
    for (auto& path : stable) watch->found.push_back(std::move(path));
    if (++watch->polls >= limit) watch->over = true;
    watch->changed.notify_all();
  };
  TimerService& timers = runtime.timers();
  // With no polls allowed there is no timer; the id 0 makes the wait below return at once and the
  // function give up.
  const TimerId timer = options.polls == 0 ? 0 : timers.every(options.interval, look);
  // Cancels on every way out, exceptions included. It is declared after the keys `look` reads by
  // reference, so the cancel comes before they are destroyed, and before `lock`, so the mutex is
  // already released by then.
  struct StopTimer {
    TimerService& timers;
    TimerId id;
    ~StopTimer() {
      if (id != 0) timers.cancel(id);
    }
  } stop_timer{timers, timer};

  std::unique_lock lock(watch->mutex);
  for (;;) {
    {
      TaskPool::WaitScope waiting(runtime.tasks());
      watch->changed.wait(lock, [&] { return !watch->found.empty() || watch->over || timer == 0; });
    }
    // Reached with an empty queue only when polling is over or never began; archives still queued
    // after the last poll are tried first.
    if (watch->found.empty()) break;
    const fs::path path = std::move(watch->found.front());
    watch->found.pop_front();
    // Reading an archive can take long, so the mutex is released to let the timer go on looking.
    lock.unlock();
    std::optional<std::string> bytes;
    // An exception while reading counts as an invalid archive, and the wait resumes for the next
    // one.
    try {
      bytes = run_blocking(runtime, [file = path.string()] { return read_valid_local_zip(file); });
    } catch (...) {
      bytes.reset();
    }
    if (bytes) return std::move(*bytes);
    lock.lock();
  }
  lock.unlock();
  emit_addon_progress(progress, "done", 100);
  return fail(give_up);
}

}  // namespace corvanthe
