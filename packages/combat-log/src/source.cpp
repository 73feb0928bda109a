#include "combat_log/source.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <bit>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/cpus.hpp"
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
      if (n >= 0) {
        at_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
  }
  bool positional() const override { return positional_; }
  Result<std::size_t> read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override {
    if (!positional_) return ByteSource::read_at(buffer, capacity, offset);
    const std::uint64_t at = at_ + offset;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
    while (true) {
      ssize_t n = ::pread(fd_, buffer, capacity, static_cast<off_t>(at));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
  }

 private:
  int fd_;
  std::uint64_t at_ = 0;
  // Regular files only: a pipe or device is read as a stream.
  bool positional_ = [this] {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }();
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
  bool positional() const override { return true; }
  Result<std::size_t> read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override {
    const std::size_t left = bytes_.size() - at_;
    if (offset >= left) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(capacity, left - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + at_ + offset, n);
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Inflates every gzip member of the inner stream, one after another, as `gzip -dc` reads
// them: what comes after a whole member and is not the start of another (zero padding, say)
// ends the log. A damaged or cut member ends it with a failure, but only after everything
// inflated before the damage has been handed on: the read that meets it answers those bytes,
// the next one the failure.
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
    if (ended_ || capacity == 0) return std::size_t{0};
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    const std::size_t room = std::min<std::size_t>(capacity, 1u << 30);
    z_.avail_out = static_cast<uInt>(room);
    while (z_.avail_out > 0) {
      // Between members two bytes tell whether another one starts.
      const uInt need = state_ == State::AfterMember ? 2 : 1;
      if (z_.avail_in < need && !eof_) {
        if (auto more = refill(); !more) {
          failed_ = more.error();
          break;
        }
        continue;
      }
      if (state_ == State::AfterMember) {
        if (z_.avail_in >= 2 && z_.next_in[0] == 0x1f && z_.next_in[1] == 0x8b) {
          inflateReset(&z_);
          state_ = State::InMember;
          continue;
        }
        // The end of the input, or bytes that start no member (`gzip -dc` stops there too).
        ended_ = true;
        break;
      }
      if (z_.avail_in == 0 && eof_ && state_ == State::Start) {
        ended_ = true;  // an empty file
        break;
      }
      state_ = State::InMember;
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        state_ = State::AfterMember;
        continue;
      }
      if (status == Z_BUF_ERROR && z_.avail_in == 0 && eof_) {
        failed_ = "the compressed log ends early";
        break;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failed_ = z_.msg ? z_.msg : "the compressed log is damaged";
        break;
      }
    }
    const std::size_t produced = room - z_.avail_out;
    if (produced > 0 || !failed_) return produced;
    return fail(*failed_);
  }

 private:
  enum class State : std::uint8_t { Start, InMember, AfterMember };
  // Reads more input after the bytes not yet inflated (moved to the front).
  Result<void> refill() {
    if (z_.avail_in > 0 && z_.next_in != reinterpret_cast<Bytef*>(in_.data())) {
      std::memmove(in_.data(), z_.next_in, z_.avail_in);
    }
    const std::size_t kept = z_.avail_in;
    auto n = inner_->read(in_.data() + kept, in_.size() - kept);
    if (!n) return fail(n.error());
    if (*n == 0) eof_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(in_.data());
    z_.avail_in = static_cast<uInt>(kept + *n);
    return {};
  }
  std::unique_ptr<ByteSource> inner_;
  std::string in_;
  z_stream z_;
  bool ready_ = false;
  bool eof_ = false;
  bool ended_ = false;
  State state_ = State::Start;
  std::optional<std::string> failed_;
};

// Up to `length` bytes at `offset`, fewer only at the end of the input or on a read failure.
struct ReadOutcome {
  std::size_t count = 0;
  bool failed = false;
};
ReadOutcome read_fully(ByteSource& source, char* out, std::size_t length, std::uint64_t offset) {
  ReadOutcome r;
  while (r.count < length) {
    auto n = source.read_at(out + r.count, length - r.count, offset + r.count);
    if (!n) {
      r.failed = true;
      break;
    }
    if (*n == 0) break;
    r.count += *n;
  }
  return r;
}

// What stands in a block for a line longer than kMaxLineBytes: one line that is not text.
constexpr std::string_view kLongLine = "\xFF\n";

// Drops a last line that has no line end (a read failure cut it short).
void keep_whole_lines(Block& block) {
  std::string_view bytes = block.bytes;
  auto last = bytes.rfind('\n');
  block.bytes.resize(last == std::string_view::npos ? 0 : last + 1);
}

// Fills `block` with the whole lines that start in stretch `k` of the input (bytes
// [k·size, (k+1)·size)), reading past its end to the end of its last line. Answers false when
// the input ends in this stretch or a read failed: nothing after it is read.
bool read_stretch(ByteSource& source, std::uint64_t k, std::size_t size, Block& block) {
  block.bytes.resize(0);
  const std::uint64_t start = k * size;
  const std::uint64_t end = start + size;
  std::uint64_t first = start;
  if (k > 0) {
    // The stretch's first line starts after the first line end at or after start - 1, when
    // that lies before end - 1 (a line end at end - 1 starts the next stretch's first line).
    char probe[4096];
    std::uint64_t at = start - 1;
    while (true) {
      if (at >= end - 1) return true;  // a long line passes through: no line starts here
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof probe, end - 1 - at));
      const ReadOutcome r = read_fully(source, probe, want, at);
      if (const void* hit = std::memchr(probe, '\n', r.count)) {
        first = at + static_cast<std::uint64_t>(static_cast<const char*>(hit) - probe) + 1;
        break;
      }
      if (r.failed || r.count < want) return false;  // the input ends inside a line that began before
      at += r.count;
    }
  }
  const auto length = static_cast<std::size_t>(end - first);
  // Room for the usual last line's end too, so that the block is not moved to grow.
  constexpr std::size_t kStep = 1 << 16;
  block.bytes.reserve_more(length + kStep);
  const ReadOutcome r = read_fully(source, block.bytes.data(), length, first);
  block.bytes.resize(r.count);
  if (r.failed) {
    keep_whole_lines(block);
    return false;
  }
  if (r.count < length) return false;  // the input ends here, its last line maybe without a line end
  // On to the end of the last line, holding no more than kMaxLineBytes of it: a longer one is
  // left for the stretches it runs through, which skip it to its line feed.
  std::size_t line_start = 0;
  if (const void* hit = ::memrchr(block.bytes.data(), '\n', block.bytes.size())) {
    line_start = static_cast<std::size_t>(static_cast<const char*>(hit) - block.bytes.data()) + 1;
  }
  while (block.bytes.data()[block.bytes.size() - 1] != '\n') {
    if (block.bytes.size() - line_start > kMaxLineBytes) {
      block.bytes.resize(line_start);
      block.bytes.append(kLongLine);
      return true;
    }
    const std::size_t have = block.bytes.size();
    block.bytes.reserve_more(kStep);
    const ReadOutcome more = read_fully(source, block.bytes.data() + have, kStep, first + have);
    if (const void* hit = std::memchr(block.bytes.data() + have, '\n', more.count)) {
      block.bytes.resize(static_cast<std::size_t>(static_cast<const char*>(hit) - block.bytes.data()) + 1);
      return true;
    }
    block.bytes.resize(have + more.count);
    if (more.failed) {
      keep_whole_lines(block);
      return false;
    }
    if (more.count < kStep) return false;  // the last line of the input, without a line end
  }
  return true;
}

// run_blocks for a positional source: each worker reads the stretches it prepares.
void run_positional(ByteSource& source, unsigned workers, const PrepareFn& prepare, const ConsumeFn& consume,
                    std::size_t size) {
  struct Slot {
    std::unique_ptr<Block> block;
    bool ready = false;
    bool last = false;  // nothing after this block is input
  };
  std::mutex mutex;
  std::condition_variable space;  // the workers: room for another block
  std::condition_variable ready;  // the consumer: the next block in order is prepared
  std::deque<std::shared_ptr<Slot>> ordered;  // taken, not yet consumed, in file order
  std::vector<std::unique_ptr<Block>> spare;  // consumed blocks, kept for their memory
  std::uint64_t next = 0;
  bool ended = false;  // a stretch found the end of the input
  bool stop = false;
  // The consumer wakes one waiting worker a few freed blocks at a time (a wake-up is a system
  // call on its path), and always before it waits itself; a worker that finds room left after
  // taking its block wakes the next, so the rest of the wake-ups are made off the consumer's
  // path. The extra blocks in flight cover the delay.
  constexpr std::size_t kWakeBatch = 4;
  const std::size_t in_flight = static_cast<std::size_t>(workers) + 2 + kWakeBatch;
  std::size_t unwoken = 0;  // blocks freed since the last wake-up
  unsigned waiting = 0;     // workers waiting for room

  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      while (true) {
        auto slot = std::make_shared<Slot>();
        std::uint64_t k;
        {
          std::unique_lock lock(mutex);
          auto room = [&] { return stop || ended || ordered.size() < in_flight; };
          if (!room()) {
            ++waiting;
            space.wait(lock, room);
            --waiting;
          }
          if (stop || ended) return;
          k = next++;
          if (!spare.empty()) {
            slot->block = std::move(spare.back());
            spare.pop_back();
          }
          ordered.push_back(slot);
          if (waiting > 0 && ordered.size() < in_flight) space.notify_one();
        }
        if (!slot->block) slot->block = std::make_unique<Block>();
        Block& block = *slot->block;
        block.lines.clear();
        block.fields.clear();
        const bool more = read_stretch(source, k, size, block);
        if (!more) {
          std::lock_guard lock(mutex);
          ended = true;
          space.notify_all();
        }
        prepare(block);
        std::lock_guard lock(mutex);
        slot->ready = true;
        slot->last = !more;
        if (ordered.front() == slot) ready.notify_one();
      }
    });
  }
  while (true) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex);
      auto next_ready = [&] { return !ordered.empty() && ordered.front()->ready; };
      if (!next_ready() && unwoken > 0) {
        if (waiting > 0) space.notify_one();
        unwoken = 0;
      }
      ready.wait(lock, next_ready);
      slot = ordered.front();
      ordered.pop_front();
    }
    const bool more = (slot->block->bytes.empty() || consume(*slot->block)) && !slot->last;
    std::lock_guard lock(mutex);
    spare.push_back(std::move(slot->block));
    if (++unwoken >= kWakeBatch) {
      if (waiting > 0) space.notify_one();
      unwoken = 0;
    }
    if (!more) {
      stop = true;
      space.notify_all();
      break;
    }
  }
  for (auto& t : pool) t.join();
}

}  // namespace

void tune_heap() {
  ::mallopt(M_TOP_PAD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

unsigned usable_cpus() { return usable_cpu_count(); }

Result<std::size_t> ByteSource::read_at(char*, std::size_t, std::uint64_t) {
  return fail("this input cannot be read at an offset");
}

Result<std::unique_ptr<ByteSource>> open_log_file(const std::filesystem::path& path, bool gzip) {
  // Opened without waiting (a FIFO put at the path answers at once instead of holding the
  // thread until a writer comes), then taken only when it is a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::generic_category().message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(std::generic_category().message(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kNotRegularFile));
  }
  // Reads of a regular file never wait; the flag only mattered for the open.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::unique_ptr<ByteSource> source = std::make_unique<FileSource>(fd);
  if (gzip) source = std::make_unique<GzipSource>(std::move(source));
  return source;
}

std::unique_ptr<ByteSource> memory_source(std::string bytes, bool gzip) {
  std::unique_ptr<ByteSource> source = std::make_unique<MemorySource>(std::move(bytes));
  if (gzip) source = std::make_unique<GzipSource>(std::move(source));
  return source;
}

std::size_t line_length(const char* p, std::size_t n, bool& ascii) {
  std::size_t i = 0;
  bool high = false;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the line feed and any byte past ASCII found together.
  const __m128i feed = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (ends != 0) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(ends));
      high = high || (highs & ((1u << at) - 1)) != 0;
      ascii = !high;
      return i + at;
    }
    high = high || highs != 0;
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '\n') break;
    high = high || c >= 0x80;
  }
  ascii = !high;
  return i;
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
#if defined(__SSE2__)
    // Thirty-two ASCII bytes at a time.
    while (end - p >= 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
      p += 32;
    }
#endif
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
  for_each_line(block.bytes, [&](std::string_view text, bool is_text) {
    PreparedLine& line = block.lines.emplace_back();
    if (!is_text) {
      line.state = PreparedLine::State::NotText;
      return;
    }
    line.text = text;
    if (text.empty()) {
      line.state = PreparedLine::State::Empty;
      return;
    }
    per_line(block, line);
  });
}

void ByteBuffer::reserve_more(std::size_t extra) {
  if (size_ + extra <= capacity_) return;
  const std::size_t capacity = std::max(size_ + extra, capacity_ * 2);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void run_blocks(ByteSource& source, unsigned workers, const PrepareFn& prepare, const ConsumeFn& consume,
                std::size_t block_bytes) {
  block_bytes = std::max<std::size_t>(block_bytes, 1);
  if (workers > 0 && source.positional()) {
    run_positional(source, workers, prepare, consume, block_bytes);
    return;
  }
  std::string carry;  // the start of the next block's first line (no line feed)
  std::string skip;   // bytes of an over-long line, read to be dropped
  bool done = false;
  // Fills `block` with the next whole lines; false at the end of the input. Only the bytes
  // read last are searched for line feeds, and a line longer than kMaxLineBytes is skipped
  // to its line feed, so that any line costs bounded memory and linear time.
  auto next_block = [&](Block& block) -> bool {
    block.lines.clear();
    block.fields.clear();
    if (done) return false;
    block.bytes.assign(carry);
    carry.clear();
    std::size_t line_start = 0;  // where the unfinished last line starts
    bool has_whole = false;      // the block holds a line feed (the last at line_start - 1)
    auto note_line_feeds = [&](std::size_t from) {
      const std::size_t size = block.bytes.size();
      if (from >= size) return;
      if (const void* hit = ::memrchr(block.bytes.data() + from, '\n', size - from)) {
        line_start = static_cast<std::size_t>(static_cast<const char*>(hit) - block.bytes.data()) + 1;
        has_whole = true;
      }
    };
    while (true) {
      if (block.bytes.size() - line_start > kMaxLineBytes) {
        block.bytes.resize(line_start);
        block.bytes.append(kLongLine);
        line_start = block.bytes.size();
        has_whole = true;
        if (skip.empty()) skip.resize(1 << 16);
        while (true) {
          auto n = source.read(skip.data(), skip.size());
          if (!n || *n == 0) {
            done = true;
            return true;
          }
          if (const void* hit = std::memchr(skip.data(), '\n', *n)) {
            const auto after = static_cast<std::size_t>(static_cast<const char*>(hit) - skip.data()) + 1;
            block.bytes.append(std::string_view(skip.data() + after, *n - after));
            note_line_feeds(line_start);
            break;
          }
        }
        continue;
      }
      if (block.bytes.size() >= block_bytes && has_whole) {
        carry.assign(std::string_view(block.bytes).substr(line_start));
        block.bytes.resize(line_start);
        return true;
      }
      const std::size_t have = block.bytes.size();
      block.bytes.reserve_more(block_bytes);
      auto n = source.read(block.bytes.data() + have, block_bytes);
      if (!n) {
        // A read failure ends the input; a line it cut short is not a line.
        block.bytes.resize(have);
        keep_whole_lines(block);
        done = true;
        return !block.bytes.empty();
      }
      block.bytes.resize(have + *n);
      if (*n == 0) {
        done = true;
        return !block.bytes.empty();
      }
      note_line_feeds(have);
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
