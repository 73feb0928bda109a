#include "combat_log/source.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/format.hpp"

namespace corvanthe::combat_log {

namespace {

constexpr std::size_t kReadBytes = 1 << 20;

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    while (true) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
  }

 private:
  int fd_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Inflates every gzip member of the inner stream, one after another.
class GzipSource final : public ByteSource {
 public:
  explicit GzipSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)), in_(kReadBytes, '\0') {
    std::memset(&z_, 0, sizeof z_);
    ready_ = inflateInit2(&z_, 15 + 16) == Z_OK;
  }
  ~GzipSource() override {
    if (ready_) inflateEnd(&z_);
  }
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (!ready_) return fail("the decompressor could not start");
    if (failed_) return fail(*failed_);
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && !eof_) {
        auto n = inner_->read(in_.data(), in_.size());
        if (!n) return stop(n.error());
        if (*n == 0) {
          eof_ = true;
        } else {
          z_.next_in = reinterpret_cast<Bytef*>(in_.data());
          z_.avail_in = static_cast<uInt>(*n);
        }
      }
      if (z_.avail_in == 0 && eof_) {
        if (member_open_) return stop("the compressed log ends early");
        break;
      }
      int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        member_open_ = false;
        inflateReset(&z_);
        continue;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) return stop(z_.msg ? z_.msg : "the compressed log is damaged");
      member_open_ = true;
      if (status == Z_BUF_ERROR && z_.avail_in == 0 && eof_) return stop("the compressed log ends early");
    }
    std::size_t produced = capacity - z_.avail_out;
    if (produced > 0) return produced;
    return std::size_t{0};
  }

 private:
  Result<std::size_t> stop(std::string why) {
    failed_ = why;
    return fail(std::move(why));
  }
  std::unique_ptr<ByteSource> inner_;
  std::string in_;
  z_stream z_;
  bool ready_ = false;
  bool eof_ = false;
  bool member_open_ = false;
  std::optional<std::string> failed_;
};

}  // namespace

Result<std::unique_ptr<ByteSource>> open_log_file(const std::filesystem::path& path, bool gzip) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::generic_category().message(errno));
  std::unique_ptr<ByteSource> source = std::make_unique<FileSource>(fd);
  if (gzip) source = std::make_unique<GzipSource>(std::move(source));
  return source;
}

std::unique_ptr<ByteSource> memory_source(std::string bytes, bool gzip) {
  std::unique_ptr<ByteSource> source = std::make_unique<MemorySource>(std::move(bytes));
  if (gzip) source = std::make_unique<GzipSource>(std::move(source));
  return source;
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= need) return false;
    for (std::size_t i = 1; i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += need + 1;
  }
  return true;
}

void cut_lines(Block& block, const std::function<void(Block&, PreparedLine&)>& per_line) {
  std::string_view bytes = block.bytes;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : bytes.size();
    std::string_view raw = bytes.substr(start, end - start);
    start = end + 1;
    PreparedLine& line = block.lines.emplace_back();
    if (!valid_utf8(raw)) {
      line.state = PreparedLine::State::NotText;
      continue;
    }
    line.text = trim(raw);
    if (line.text.empty()) {
      line.state = PreparedLine::State::Empty;
      continue;
    }
    per_line(block, line);
  }
}

void ByteBuffer::reserve_more(std::size_t extra) {
  if (size_ + extra <= capacity_) return;
  const std::size_t capacity = std::max(size_ + extra, capacity_ * 2);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void run_blocks(ByteSource& source, unsigned workers, const PrepareFn& prepare, const ConsumeFn& consume) {
  std::string carry;
  bool done = false;
  // Fills `block` with the next whole lines; false at the end of the input.
  auto next_block = [&](Block& block) -> bool {
    block.lines.clear();
    block.fields.clear();
    if (done) return false;
    block.bytes.assign(carry);
    carry.clear();
    while (true) {
      const std::size_t have = block.bytes.size();
      block.bytes.reserve_more(kReadBytes);
      auto n = source.read(block.bytes.data() + have, kReadBytes);
      if (!n) {
        // A read failure ends the input; a line it cut short is not a line.
        std::string_view bytes(block.bytes.data(), have);
        auto last = bytes.rfind('\n');
        block.bytes.resize(last == std::string_view::npos ? 0 : last + 1);
        done = true;
        return !block.bytes.empty();
      }
      block.bytes.resize(have + *n);
      if (*n == 0) {
        done = true;
        return !block.bytes.empty();
      }
      if (block.bytes.size() >= kBlockBytes) {
        std::string_view bytes = block.bytes;
        auto last = bytes.rfind('\n');
        if (last != std::string_view::npos) {
          carry.assign(bytes.substr(last + 1));
          block.bytes.resize(last + 1);
          return true;
        }
      }
    }
  };

  if (workers == 0) {
    Block block;
    while (next_block(block)) {
      prepare(block);
      if (!consume(block)) return;
    }
    return;
  }

  struct Slot {
    std::unique_ptr<Block> block;
    bool ready = false;
  };
  std::mutex mutex;
  // One waiting reason each, so that a change wakes only who waits for it.
  std::condition_variable space;  // the reader: room for another block
  std::condition_variable work;   // the workers: a block to prepare
  std::condition_variable ready;  // the consumer: the next block in order is prepared
  std::deque<std::shared_ptr<Slot>> pending;  // read, not yet prepared
  std::deque<std::shared_ptr<Slot>> ordered;  // read, not yet consumed, in file order
  std::vector<std::unique_ptr<Block>> spare;  // consumed blocks, kept for their memory
  bool reading_done = false;
  bool stop = false;
  const std::size_t in_flight = static_cast<std::size_t>(workers) + 2;

  std::thread reader([&] {
    while (true) {
      auto slot = std::make_shared<Slot>();
      {
        std::unique_lock lock(mutex);
        space.wait(lock, [&] { return stop || ordered.size() < in_flight; });
        if (stop) break;
        if (!spare.empty()) {
          slot->block = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (!slot->block) slot->block = std::make_unique<Block>();
      const bool more = next_block(*slot->block);
      std::lock_guard lock(mutex);
      if (!more || stop) break;
      pending.push_back(slot);
      ordered.push_back(slot);
      work.notify_one();
    }
    std::lock_guard lock(mutex);
    reading_done = true;
    work.notify_all();
    ready.notify_one();
  });
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      while (true) {
        std::shared_ptr<Slot> slot;
        {
          std::unique_lock lock(mutex);
          work.wait(lock, [&] { return stop || !pending.empty() || reading_done; });
          if (stop || pending.empty()) return;
          slot = pending.front();
          pending.pop_front();
        }
        prepare(*slot->block);
        std::lock_guard lock(mutex);
        slot->ready = true;
        if (!ordered.empty() && ordered.front() == slot) ready.notify_one();
      }
    });
  }
  while (true) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return (!ordered.empty() && ordered.front()->ready) || (ordered.empty() && reading_done); });
      if (ordered.empty()) break;
      slot = ordered.front();
      ordered.pop_front();
    }
    const bool more = consume(*slot->block);
    std::lock_guard lock(mutex);
    spare.push_back(std::move(slot->block));
    space.notify_one();
    if (!more) {
      stop = true;
      work.notify_all();
      space.notify_all();
      break;
    }
  }
  reader.join();
  for (auto& t : pool) t.join();
}

}  // namespace corvanthe::combat_log
