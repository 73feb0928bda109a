/*
 * Finds the auction addon files of a game client, parses them into items per realm and remembers
 * the outcome. A request first locates the files and builds an identity from their paths, times
 * and sizes, then tries the memo, the cache file and at last a full parse. A parsed scan is ranked
 * by realm, put in the memo and written to the data folder. Scans are shared as const pointers, so
 * a caller can keep using one after the memo has moved on to a newer one.
 */
#include "market/market_scan.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <unordered_set>

#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "market/market_catalog.hpp"

namespace corvanthe::market {

namespace fs = std::filesystem;

namespace {

// Entries directly under a root have depth 0, so a folder at depth 5 is not entered (5 + 1 >= 6)
// and files are found down to depth 5.
constexpr int kWalkDepth = 6;
constexpr std::uint64_t kMinScanFileSize = 32;

// The second root is derived from the addons folder by going up two levels: "/g/Interface/AddOns"
// gives "/g/WTF/Account". It is left out when it is the same folder as the first, even if spelled
// differently, so no file is read twice.
std::vector<fs::path> scan_roots(const WowClient& client) {
  std::vector<fs::path> roots;
  std::error_code ec;
  const fs::path first = fs::path(client.path) / "WTF" / "Account";
  if (!client.path.empty() && fs::is_directory(first, ec)) roots.push_back(first);
  if (!client.addons_path.empty()) {
    const fs::path second = fs::path(client.addons_path).parent_path().parent_path() / "WTF" / "Account";
    if (fs::is_directory(second, ec) && !(roots.size() == 1 && fs::equivalent(roots[0], second, ec))) {
      roots.push_back(second);
    }
  }
  return roots;
}

// The number selects the parser in read_market_scan; names match in any ASCII case.
std::optional<std::uint8_t> scan_kind(std::string_view name) {
  if (iequals_ascii(name, "Auctionator.lua")) return 0;
  if (iequals_ascii(name, "Auc-Stat-Simple.lua")) return 1;
  if (iequals_ascii(name, "Auc-Stat-StdDev.lua")) return 2;
  return std::nullopt;
}

// A file's bytes mapped read-only (empty when it cannot be opened or mapped).
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // An empty file is left unmapped, because mmap rejects a length of zero; opened() is then
    // false.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      // The mapping outlives its descriptor, which can therefore be closed below while the bytes
      // stay readable until the destructor.
      void* at = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (at != MAP_FAILED) {
        data_ = static_cast<const char*>(at);
        size_ = static_cast<std::size_t>(info.st_size);
        ::madvise(at, size_, MADV_SEQUENTIAL);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return {data_, size_}; }
  bool opened() const { return data_ != nullptr; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Without a digest, paths, times and sizes decide alone. With one, the stored digest must be
// present and equal too, so a scan saved without a digest does not match and is parsed again.
bool same_identity(const MarketCacheFile& f, const MarketCacheFile& id, std::optional<std::string_view> digest) {
  if (f.source_path != id.source_path || f.mtime != id.mtime || f.file_size != id.file_size) return false;
  return !digest || (!f.source_sha256.empty() && f.source_sha256 == *digest);
}

// Keys are lower-cased, so lookups must lower-case as well; of two rows with the same name, the
// later one wins.
ItemNameIndex catalogue_name_index() {
  ItemNameIndex index;
  for (const auto& row : market_catalog::items()) index[ascii_lower(row.name)] = row.item_id;
  return index;
}

// Looks just at the last entry of h, which relies on h being in ascending day order. The result is
// 0 when no item has entries.
std::uint32_t newest_day(const std::vector<CachedMarketItem>& items) {
  std::uint32_t newest = 0;
  for (const auto& item : items) {
    if (!item.h.empty()) newest = std::max(newest, item.h.back().day);
  }
  return newest;
}

}  // namespace

std::vector<MarketScanFile> locate_market_scan_files(const WowClient& client) {
  std::vector<MarketScanFile> files;
  std::unordered_set<std::string> taken;
  for (const fs::path& root : scan_roots(client)) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A walk error ends this root's loop without an exception; the files found so far are kept and
    // the next root is still walked.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      // The status is that of the link itself, so symbolic links count as neither folder nor
      // regular file and are skipped.
      const auto status = entry.symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        if (it.depth() + 1 >= kWalkDepth) it.disable_recursion_pending();
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      auto kind = scan_kind(entry.path().filename().string());
      if (!kind) continue;
      struct stat info {};
      // The file may vanish between listing and this call; it is then left out.
      if (::stat(entry.path().c_str(), &info) != 0) continue;
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (size < kMinScanFileSize) continue;
      if (!taken.insert(entry.path().string()).second) continue;
      const std::uint64_t mtime = info.st_mtime > 0 ? static_cast<std::uint64_t>(info.st_mtime) : 0;
      files.push_back({entry.path(), mtime, size, *kind});
    }
  }
  // Oldest first, so the newest file is parsed last. The order also enters the identity string, so
  // it has to be repeatable for unchanged files.
  std::stable_sort(files.begin(), files.end(), [](const MarketScanFile& a, const MarketScanFile& b) {
    return std::pair{a.mtime, a.size} < std::pair{b.mtime, b.size};
  });
  return files;
}

std::string market_cache_file_name(std::string_view client_id) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : ascii_lower(client_id)) {
    // The cast matters for non-ASCII ids: where char is signed, byte 0xC3 would otherwise widen to
    // 0xFFFFFFFFFFFFFFC3 and change the hash. The multiplication wraps modulo 2^64 as intended by
    // the algorithm.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "market-cache-%016llx.json", static_cast<unsigned long long>(hash));
  return name;
}

std::shared_ptr<const MarketCacheFile> read_market_scan(MarketScanMemo& memo, const WowClient& client,
                                                        const fs::path& data_dir,
                                                        std::optional<std::string_view> digest) {
  const auto files = locate_market_scan_files(client);
  if (files.empty()) return nullptr;
  MarketCacheFile identity;
  // Two files with times 100 and 200 and sizes 50 and 70 give "a:100:50|b:200:70", time 200 and
  // total size 120. Adding, removing or touching a file changes the string and so rejects the
  // older scan.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) identity.source_path += "|";
    identity.source_path +=
        lossy_utf8(files[i].path.string()) + ":" + std::to_string(files[i].mtime) + ":" + std::to_string(files[i].size);
    identity.mtime = std::max(identity.mtime, files[i].mtime);
    identity.file_size += files[i].size;
  }
  {
    std::lock_guard lock(memo.lock);
    auto found = memo.by_client.find(client.id);
    if (found != memo.by_client.end() && same_identity(*found->second, identity, digest)) return found->second;
  }
  const fs::path cache_path = data_dir / market_cache_file_name(client.id);
  if (auto text = files::read_file(cache_path)) {
    // A cache file that cannot be parsed or belongs to other file versions is ignored and replaced
    // after a successful parse.
    if (auto cached = json::from_text<MarketCacheFile>(*text); cached && same_identity(*cached, identity, digest)) {
      auto shared = std::make_shared<const MarketCacheFile>(std::move(*cached));
      std::lock_guard lock(memo.lock);
      memo.by_client[client.id] = shared;
      return shared;
    }
  }
  // Without a given digest, the files are digested beside the parse.
  std::future<std::optional<std::string>> computing;
  // The task refers to the local file list. That list is declared before the future, whose
  // destructor waits for the task, so the list outlives it even if parsing throws.
  if (!digest) computing = std::async(std::launch::async, [&files] { return hash_market_scan_files(files); });
  const ItemNameIndex names = catalogue_name_index();
  ScanRealms realms;
  for (const MarketScanFile& file : files) {
    const MappedFile mapped(file.path);
    if (!mapped.opened()) continue;
    const std::string_view bytes = mapped.bytes();
    if (file.kind == 0) {
      read_auctionator_database(bytes, names, realms);
      continue;
    }
    // The two Auc-Stat parsers get valid UTF-8 and a day taken from the file's time; the
    // Auctionator parser above gets the raw bytes and no day.
    if (!is_valid_utf8(bytes)) continue;
    const std::uint32_t day = market_day_of_unix(file.mtime);
    if (file.kind == 1) {
      read_auc_stat_simple(bytes, day, realms);
    } else {
      read_auc_stat_stddev(bytes, day, realms);
    }
  }
  auto result = std::make_shared<MarketCacheFile>(std::move(identity));
  if (digest) {
    result->source_sha256 = std::string(*digest);
  } else if (auto computed = computing.get()) {
    result->source_sha256 = std::move(*computed);
  }
  for (auto& [realm, entry] : realms) {
    std::vector<CachedMarketItem> items;
    items.reserve(entry.size());
    for (const auto& [id, series] : entry) {
      auto item = build_cached_market_item(id, series);
      // Items whose c is 0 are dropped, and a realm left with no items does not appear in the
      // scan.
      if (item.c != 0) items.push_back(std::move(item));
    }
    if (items.empty()) continue;
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    result->by_realm.emplace(realm, std::move(items));
  }
  if (result->by_realm.empty()) return nullptr;
  struct Rank {
    std::size_t count;
    std::uint32_t newest;
    const std::string* key;
  };
  // More items first, then the newer day, then the name. With A (500 items, day 20000), B (500,
  // day 20010) and C (300), the order is B, A, C. The first realm is the default of a manual
  // upload. The key pointers stay valid because by_realm no longer changes.
  std::vector<Rank> ranks;
  for (const auto& [realm, items] : result->by_realm) ranks.push_back({items.size(), newest_day(items), &realm});
  std::sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.newest != b.newest) return a.newest > b.newest;
    return *a.key < *b.key;
  });
  for (const Rank& r : ranks) result->realms.push_back(*r.key);
  std::shared_ptr<const MarketCacheFile> shared = result;
  {
    std::lock_guard lock(memo.lock);
    memo.by_client[client.id] = shared;
  }
  // Saving is best effort: if it fails, the memo still serves this process and a later start
  // parses the files again.
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  (void)files::write_atomic(cache_path, json::to_compact(*shared));
  return shared;
}

std::set<std::uint32_t> scanned_market_item_ids(MarketScanMemo& memo, const WowClient& client,
                                                const fs::path& data_dir) {
  std::set<std::uint32_t> ids;
  auto scan = read_market_scan(memo, client, data_dir);
  if (!scan) return ids;
  for (const auto& [_, items] : scan->by_realm) {
    for (const auto& item : items) {
      if (item.id != 0) ids.insert(item.id);
    }
  }
  return ids;
}

// Walks account, realm and character folders below each root. Names are compared without ASCII
// case and the first spelling found is kept.
std::vector<std::string> list_wtf_realm_names(const WowClient& client) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  auto excluded = [](const std::string& name) { return name.starts_with('.') || iequals_ascii(name, "SavedVariables"); };
  for (const fs::path& root : scan_roots(client)) {
    std::error_code ec;
    // The default-constructed end iterator also closes the two inner loops. Each level has its own
    // error code, so an unreadable account or realm folder does not stop the levels above it.
    for (fs::directory_iterator account(root, ec), end; !ec && account != end; account.increment(ec)) {
      const std::string account_name = account->path().filename().string();
      std::error_code dir_ec;
      if (excluded(account_name) || !account->is_directory(dir_ec)) continue;
      std::error_code realm_ec;
      for (fs::directory_iterator realm(account->path(), realm_ec); !realm_ec && realm != end; realm.increment(realm_ec)) {
        const std::string realm_name = realm->path().filename().string();
        std::error_code e;
        if (excluded(realm_name) || iequals_ascii(realm_name, "macros-cache.txt") || !realm->is_directory(e)) continue;
        // A realm folder counts once it holds at least one character folder; "Unknown", hidden
        // folders and SavedVariables do not count as one.
        bool has_character = false;
        std::error_code char_ec;
        for (fs::directory_iterator ch(realm->path(), char_ec); !char_ec && ch != end; ch.increment(char_ec)) {
          const std::string ch_name = ch->path().filename().string();
          std::error_code ce;
          if (!excluded(ch_name) && !iequals_ascii(ch_name, "Unknown") && ch->is_directory(ce)) {
            has_character = true;
            break;
          }
        }
        if (!has_character) continue;
        std::string name(trim(realm_name));
        if (seen.insert(ascii_lower(name)).second) names.push_back(name);
      }
    }
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });
  return names;
}

}  // namespace corvanthe::market
