#include "addons/fingerprint.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "common/utf8.hpp"
#include "common/text.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMultiplier = 0x5bd1e995;

std::uint32_t murmur2(const unsigned char* data, std::size_t len) {
  std::uint32_t h = 1u ^ static_cast<std::uint32_t>(len);
  while (len >= 4) {
    std::uint32_t k = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                      (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    k *= kMultiplier;
    k ^= k >> 24;
    k *= kMultiplier;
    h *= kMultiplier;
    h ^= k;
    data += 4;
    len -= 4;
  }
  switch (len) {
    case 3:
      h ^= static_cast<std::uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<std::uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= kMultiplier;
  }
  h ^= h >> 13;
  h *= kMultiplier;
  h ^= h >> 15;
  return h;
}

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

struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

// The work of one fingerprint.
class FolderHasher {
 public:
  FolderHasher(const fs::path& root, ReadBuffer& buffer) : root_(root), buffer_(buffer) {}

  std::optional<std::uint32_t> run(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (!error) {
      for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        if (!is_regular(path)) continue;
        if (extension_is(path, "toc") || iequals_ascii(path.filename().string(), "bindings.xml")) {
          stack_.push_back(path);
        }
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
  void hash_one(const fs::path& path) {
    // One file reached by two paths is the same file on disk: keyed by device and inode.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !seen_.insert(FileId{info.st_dev, info.st_ino}).second) {
      ::close(fd);
      return;
    }
    std::size_t size = 0;
    bool ok = read_all(fd, static_cast<std::size_t>(info.st_size), size);
    ::close(fd);
    if (!ok) return;

    unsigned char* data = buffer_.data.get();
    const bool toc = extension_is(path, "toc");
    const bool xml = !toc && extension_is(path, "xml");
    if (toc || xml) {
      std::string text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
      hashes_.push_back(murmur2(data, compact(data, size)));
      const fs::path directory = path.has_parent_path() ? path.parent_path() : path;
      if (toc) {
        follow_toc_lines(directory, text);
      } else {
        follow_xml_includes(directory, text);
      }
    } else {
      hashes_.push_back(murmur2(data, compact(data, size)));
    }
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
    if (auto resolved = join_include_path(root_, directory, reference)) stack_.push_back(std::move(*resolved));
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
  std::vector<fs::path> stack_;
  std::set<FileId> seen_;
  std::vector<std::uint32_t> hashes_;
};

}  // namespace

std::uint32_t murmur2_fingerprint(std::string_view bytes) {
  std::string kept(bytes);
  auto* data = reinterpret_cast<unsigned char*>(kept.data());
  return murmur2(data, compact(data, kept.size()));
}

std::optional<fs::path> join_include_path(const fs::path& root, const fs::path& directory, std::string_view relative) {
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
