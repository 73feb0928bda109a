#include "addons/fingerprint.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <system_error>
#include <utility>

#include "addons/toc.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"
#include "common/text.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMultiplier = 0x5bd1e995;

constexpr std::array<unsigned char, 256> kKeep = [] {
  std::array<unsigned char, 256> keep{};
  keep.fill(1);
  keep['\t'] = keep['\n'] = keep['\r'] = keep[' '] = 0;
  return keep;
}();

// Moves the kept bytes to the front of the buffer; answers their count.
std::size_t compact(unsigned char* data, std::size_t len) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char c = data[i];
    data[out] = c;
    out += kKeep[c];
  }
  return out;
}

// MurmurHash2 fed piece by piece; the length (of kept bytes) must be known at the start.
class StreamingMurmur2 {
 public:
  explicit StreamingMurmur2(std::uint64_t len) : h_(1u ^ static_cast<std::uint32_t>(len)) {}

  void update(const unsigned char* data, std::size_t len) {
    while (len > 0 && carried_ > 0) {
      carry_[carried_++] = *data++;
      --len;
      if (carried_ == 4) {
        block(carry_);
        carried_ = 0;
      }
    }
    for (; len >= 4; data += 4, len -= 4) block(data);
    for (; len > 0; --len) carry_[carried_++] = *data++;
  }

  std::uint32_t finish() {
    std::uint32_t h = h_;
    switch (carried_) {
      case 3:
        h ^= static_cast<std::uint32_t>(carry_[2]) << 16;
        [[fallthrough]];
      case 2:
        h ^= static_cast<std::uint32_t>(carry_[1]) << 8;
        [[fallthrough]];
      case 1:
        h ^= carry_[0];
        h *= kMultiplier;
    }
    h ^= h >> 13;
    h *= kMultiplier;
    h ^= h >> 15;
    return h;
  }

 private:
  void block(const unsigned char* data) {
    std::uint32_t k = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                      (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    k *= kMultiplier;
    k ^= k >> 24;
    k *= kMultiplier;
    h_ *= kMultiplier;
    h_ ^= k;
  }

  std::uint32_t h_;
  unsigned char carry_[4] = {};
  std::size_t carried_ = 0;
};

std::uint32_t murmur2(const unsigned char* data, std::size_t len) {
  StreamingMurmur2 hash(len);
  hash.update(data, len);
  return hash.finish();
}

// Files up to this size are read whole in one buffer; larger ones are hashed in two
// streamed passes (count the kept bytes, then hash them), so memory stays bounded.
constexpr std::size_t kWholeReadBytes = std::size_t{8} << 20;
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;
// The text of an include-bearing file that is searched for references: a TOC file's lines
// are read from its first MiB, as the scan reads them; an XML file's from its first 8 MiB.
constexpr std::size_t kTocTextBytes = kMaxTocParseBytes;
constexpr std::size_t kXmlTextBytes = kWholeReadBytes;

const RE2& include_pattern() {
  static const RE2 pattern(R"re((?i)<(?:Include|Script)\s+[^>]*file\s*=\s*["']([^"']+)["'])re");
  return pattern;
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool extension_is(const fs::path& path, std::string_view ext) {
  const std::string found = path.extension().string();
  return found.size() == ext.size() + 1 && iequals_ascii(std::string_view(found).substr(1), ext);
}

// How many components `directory` lies below `root`, or -1 when it is not below it.
int depth_below(const fs::path& root, const fs::path& directory) {
  auto r = root.begin();
  auto d = directory.begin();
  for (; r != root.end(); ++r, ++d) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (d == directory.end() || *r != *d) return -1;
  }
  int depth = 0;
  for (; d != directory.end(); ++d) {
    if (!d->empty()) ++depth;
  }
  return depth;
}

// A scratch buffer per thread, grown as needed and never shrunk or zero-filled.
struct ReadBuffer {
  std::unique_ptr<unsigned char[]> data;
  std::size_t capacity = 0;
  unsigned char* reserve(std::size_t size) {
    if (size > capacity) {
      capacity = std::max(size, capacity * 2);
      data.reset(new unsigned char[capacity]);
    }
    return data.get();
  }
};

// The canonical form of a path (symbolic links, "." and ".." resolved), or none.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool lies_within(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The work of one fingerprint.
class FolderHasher {
 public:
  FolderHasher(const fs::path& root, ReadBuffer& buffer) : root_(root), buffer_(buffer) {}

  std::optional<std::uint32_t> run(const fs::path& folder) {
    // Files are read only where they really lie inside the AddOns folder (or inside the
    // add-on folder itself, which may be a link the user made); a link that leads
    // anywhere else is not followed.
    real_root_ = real_path(root_.string());
    real_folder_ = real_path(folder.string());
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (!error) {
      for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        // The name first: only a seed costs a look at the file itself.
        if (!extension_is(path, "toc") && !iequals_ascii(path.filename().string(), "bindings.xml")) continue;
        if (is_regular(path)) stack_.push_back(path);
      }
    }
    while (!stack_.empty()) {
      fs::path path = std::move(stack_.back());
      stack_.pop_back();
      hash_one(path);
    }
    if (hashes_.empty()) return std::nullopt;
    std::sort(hashes_.begin(), hashes_.end());
    std::string joined;
    joined.reserve(hashes_.size() * 10);
    for (std::uint32_t h : hashes_) joined += std::to_string(h);
    return murmur2_fingerprint(joined);
  }

 private:
  // The canonical path of a file: its folder's canonical path (worked out once per folder)
  // and its name, unless the file itself is a link.
  std::optional<std::string> canonical_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return real_path(path.string());
    const std::string parent = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    auto [slot, fresh] = folders_.try_emplace(parent);
    if (fresh) slot->second = real_path(parent);
    if (!slot->second) return std::nullopt;
    std::string candidate = *slot->second == "/" ? "/" + name : *slot->second + "/" + name;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) return std::nullopt;
    if (S_ISLNK(info.st_mode)) return real_path(candidate);
    return candidate;
  }

  bool allowed(const std::string& canonical) const {
    return (real_root_ && lies_within(canonical, *real_root_)) ||
           (real_folder_ && lies_within(canonical, *real_folder_));
  }

  void hash_one(const fs::path& path) {
    // One file reached by two paths counts once: keyed by its canonical path. Two hard
    // links are two paths, and each counts.
    auto canonical = canonical_file(path);
    if (!canonical || !allowed(*canonical) || !seen_.insert(*canonical).second) return;
    auto opened = files::open_regular(*canonical);
    if (!opened) return;
    const int fd = opened->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;

    const bool toc = extension_is(path, "toc");
    const bool xml = !toc && extension_is(path, "xml");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::string text;  // what is searched for references
    if (size <= kWholeReadBytes) {
      std::size_t got = 0;
      if (!read_all(fd, static_cast<std::size_t>(size), got)) return;
      unsigned char* data = buffer_.data.get();
      if (toc || xml) {
        const std::size_t limit = toc ? kTocTextBytes : kXmlTextBytes;
        text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), std::min(got, limit)));
      }
      hashes_.push_back(murmur2(data, compact(data, got)));
    } else {
      auto streamed = hash_streamed(fd, toc || xml ? (toc ? kTocTextBytes : kXmlTextBytes) : 0, text);
      if (!streamed) return;
      hashes_.push_back(*streamed);
    }
    if (!toc && !xml) return;
    const fs::path directory = path.has_parent_path() ? path.parent_path() : path;
    if (toc) {
      follow_toc_lines(directory, text);
    } else {
      follow_xml_includes(directory, text);
    }
  }

  // Two passes over a large file in pieces: the kept bytes counted, then hashed. The
  // first `text_bytes` are kept as text.
  std::optional<std::uint32_t> hash_streamed(int fd, std::size_t text_bytes, std::string& text) {
    unsigned char* data = buffer_.reserve(kStreamPiece);
    std::string raw;
    std::uint64_t kept = 0;
    for (;;) {
      const ssize_t n = ::read(fd, data, kStreamPiece);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      if (raw.size() < text_bytes) raw.append(reinterpret_cast<const char*>(data), std::min(got, text_bytes - raw.size()));
      for (std::size_t i = 0; i < got; ++i) kept += kKeep[data[i]];
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    StreamingMurmur2 hash(kept);
    for (;;) {
      const ssize_t n = ::read(fd, data, kStreamPiece);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      hash.update(data, compact(data, static_cast<std::size_t>(n)));
    }
    text = lossy_utf8(raw);
    return hash.finish();
  }

  bool read_all(int fd, std::size_t expected, std::size_t& size) {
    std::size_t capacity = expected + 1;
    unsigned char* data = buffer_.reserve(capacity);
    for (;;) {
      if (size == capacity) {
        // The file grew while being read: keep what was read and go on.
        ReadBuffer bigger;
        unsigned char* grown = bigger.reserve(capacity * 2);
        std::memcpy(grown, data, size);
        buffer_ = std::move(bigger);
        data = grown;
        capacity = buffer_.capacity;
      }
      const ssize_t n = ::read(fd, data + size, capacity - size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      size += static_cast<std::size_t>(n);
    }
  }

  void push(const fs::path& directory, std::string reference) {
    std::replace(reference.begin(), reference.end(), '\\', '/');
    if (auto resolved = join_include_path(root_, directory, reference, &listings_)) stack_.push_back(std::move(*resolved));
  }

  void follow_toc_lines(const fs::path& directory, std::string_view text) {
    while (!text.empty()) {
      const std::size_t newline = text.find('\n');
      std::string_view line = trim(text.substr(0, newline));
      text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
      if (line.empty() || line.front() == '#') continue;
      push(directory, std::string(line));
    }
  }

  void follow_xml_includes(const fs::path& directory, std::string_view text) {
    re2::StringPiece input(text.data(), text.size());
    std::string reference;
    while (RE2::FindAndConsume(&input, include_pattern(), &reference)) push(directory, reference);
  }

  const fs::path& root_;
  ReadBuffer& buffer_;
  std::optional<std::string> real_root_;
  std::optional<std::string> real_folder_;
  std::vector<fs::path> stack_;
  std::unordered_set<std::string> seen_;
  std::unordered_map<std::string, std::optional<std::string>> folders_;
  FolderListingCache listings_;
  std::vector<std::uint32_t> hashes_;
};

}  // namespace

std::uint32_t murmur2_fingerprint(std::string_view bytes) {
  std::string kept(bytes);
  auto* data = reinterpret_cast<unsigned char*>(kept.data());
  return murmur2(data, compact(data, kept.size()));
}

const std::unordered_map<std::string, std::string>* FolderListingCache::names_in(const fs::path& folder) {
  auto [slot, fresh] = listings_.try_emplace(folder.string());
  if (fresh) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (!is_valid_utf8(name)) continue;
      slot->second.names.try_emplace(ascii_lower(name), std::move(name));  // the first in listing order wins
    }
    // A listing that fails part way counts as no listing, now and at every later ask.
    if (error) slot->second.names.clear();
    slot->second.listed = !error;
  }
  return slot->second.listed ? &slot->second.names : nullptr;
}

std::optional<fs::path> join_include_path(const fs::path& root, const fs::path& directory, std::string_view relative,
                                          FolderListingCache* cache) {
  if (relative.starts_with('/')) return std::nullopt;
  int depth = depth_below(root, directory);
  if (depth < 0) return std::nullopt;

  // First the lexical check: a reference never leaves the root, whatever exists.
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    std::string_view piece = relative.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (--depth < 0) return std::nullopt;
    } else {
      ++depth;
    }
    pieces.push_back(piece);
  }

  fs::path direct = directory / fs::path(std::string(relative));
  if (is_regular(direct)) return direct;

  fs::path built = directory;
  for (std::string_view piece : pieces) {
    if (piece == "..") {
      built = built.parent_path();
      continue;
    }
    fs::path next = built / fs::path(std::string(piece));
    std::error_code error;
    if (fs::exists(next, error)) {
      built = std::move(next);
      continue;
    }
    if (cache != nullptr) {
      const auto* names = cache->names_in(built);
      if (names == nullptr) return std::nullopt;
      auto match = names->find(ascii_lower(piece));
      if (match == names->end()) return std::nullopt;
      built /= match->second;
      continue;
    }
    fs::directory_iterator it(built, error);
    if (error) return std::nullopt;
    bool found = false;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) return std::nullopt;
      const std::string name = it->path().filename().string();
      if (name.size() == piece.size() && iequals_ascii(name, piece) && is_valid_utf8(name)) {
        built = it->path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  if (is_regular(built)) return built;
  return std::nullopt;
}

std::optional<std::uint32_t> addon_fingerprint(const fs::path& root, const fs::path& folder_path) {
  thread_local ReadBuffer buffer;
  FolderHasher hasher(root, buffer);
  return hasher.run(folder_path);
}

std::optional<std::uint32_t> addon_fingerprint(const fs::path& folder_path) {
  return addon_fingerprint(folder_path.parent_path(), folder_path);
}

std::vector<std::optional<std::uint32_t>> addon_fingerprints(const fs::path& root, const std::vector<fs::path>& folders,
                                                             TaskPool* pool) {
  const std::size_t count = folders.size();
  if (pool == nullptr || count < 2) {
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(count);
    for (const auto& folder : folders) out.push_back(addon_fingerprint(root, folder));
    return out;
  }

  // Shared with the helpers, which may start only after the caller has finished the work
  // (they then find nothing left and end).
  struct Shared {
    fs::path root;
    std::vector<fs::path> folders;
    std::vector<std::optional<std::uint32_t>> out;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->root = root;
  shared->folders = folders;
  shared->out.resize(count);

  auto work = [shared] {
    const std::size_t n = shared->folders.size();
    for (;;) {
      const std::size_t i = shared->next.fetch_add(1);
      if (i >= n) return;
      std::optional<std::uint32_t> value;
      try {
        value = addon_fingerprint(shared->root, shared->folders[i]);
      } catch (...) {
        value.reset();
      }
      std::lock_guard lock(shared->mutex);
      shared->out[i] = value;
      if (++shared->done == n) shared->all_done.notify_all();
    }
  };
  const std::size_t helpers = std::min(pool->size(), count - 1);
  for (std::size_t k = 0; k < helpers; ++k) pool->spawn(work);
  work();
  std::unique_lock lock(shared->mutex);
  shared->all_done.wait(lock, [&] { return shared->done == count; });
  return shared->out;
}

}  // namespace corvanthe
