#include "combat_log/compress.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace corvanthe::combat_log {

namespace {

// The input is cut into blocks of this size; each is deflated on its own, primed with the
// 32 KiB before it. Small enough that the last blocks of a log keep every worker busy to the
// end, large enough that priming the dictionary and the hand-overs cost little.
constexpr std::size_t kDeflateBlock = 256 * 1024;
constexpr std::size_t kDictionary = 32 * 1024;

// One block on its way through: read into `input`, deflated into `output`, then written.
// Its memory is allocated once and used for block after block.
struct Slot {
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kDeflateBlock);
  std::unique_ptr<char[]> dictionary = std::make_unique_for_overwrite<char[]>(kDictionary);
  // zlib's bound for any stream settings (no stream given), and room for the sync flush's
  // marker: allocated here, on the thread that makes the slots, never by a worker.
  std::size_t output_capacity = deflateBound(nullptr, kDeflateBlock) + 64;
  std::unique_ptr<char[]> output = std::make_unique_for_overwrite<char[]>(output_capacity);
  std::size_t input_size = 0;
  std::size_t dictionary_size = 0;
  std::size_t output_size = 0;
  uLong crc = 0;
  bool last = false;
  bool ok = true;
};

// A deflate stream kept from block to block (reset, not made anew).
class Deflater {
 public:
  explicit Deflater(int level) { ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates the slot's input into its output; a sync flush ends every block but the last on
  // a byte boundary without ending the stream, so that the pieces join into one.
  void run(Slot& slot) {
    slot.crc = crc32(0, reinterpret_cast<const Bytef*>(slot.input.get()), static_cast<uInt>(slot.input_size));
    slot.ok = false;
    if (!ready_ || deflateReset(&z_) != Z_OK) return;
    if (slot.dictionary_size > 0 &&
        deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(slot.dictionary.get()),
                             static_cast<uInt>(slot.dictionary_size)) != Z_OK) {
      return;
    }
    z_.next_in = reinterpret_cast<Bytef*>(slot.input.get());
    z_.avail_in = static_cast<uInt>(slot.input_size);
    z_.next_out = reinterpret_cast<Bytef*>(slot.output.get());
    z_.avail_out = static_cast<uInt>(slot.output_capacity);
    const int status = deflate(&z_, slot.last ? Z_FINISH : Z_SYNC_FLUSH);
    slot.ok = slot.last ? status == Z_STREAM_END : status == Z_OK && z_.avail_in == 0 && z_.avail_out > 0;
    slot.output_size = slot.output_capacity - z_.avail_out;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Fills the slot's input with the next block: full, or shorter only at the end of the input.
std::expected<void, CompressError> read_block(ByteSource& in, Slot& slot) {
  slot.input_size = 0;
  while (slot.input_size < kDeflateBlock) {
    auto n = in.read(slot.input.get() + slot.input_size, kDeflateBlock - slot.input_size);
    if (!n) return std::unexpected(CompressError{true, n.error()});
    if (*n == 0) break;
    slot.input_size += *n;
  }
  return {};
}

// The 32 KiB before `next` (the end of `previous`; every block but the last is full).
void take_dictionary(const Slot& previous, Slot& next) {
  next.dictionary_size = std::min(kDictionary, previous.input_size);
  std::memcpy(next.dictionary.get(), previous.input.get() + previous.input_size - next.dictionary_size,
              next.dictionary_size);
}

// The gzip stream's writer: the header, the pieces in order, the trailer.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  bool header() {
    static const unsigned char bytes[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    return put(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  bool piece(const Slot& slot) {
    crc_ = crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.input_size));
    total_in_ += slot.input_size;
    return put(slot.output.get(), slot.output_size);
  }
  bool trailer() {
    unsigned char bytes[8];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((crc_ >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>((total_in_ >> (8 * i)) & 0xff);
    return put(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  std::uint64_t written() const { return written_; }

 private:
  bool put(const char* data, std::size_t size) {
    if (!write_all(fd_, data, size)) return false;
    written_ += size;
    return true;
  }
  int fd_;
  uLong crc_ = crc32(0, nullptr, 0);
  std::uint64_t total_in_ = 0;
  std::uint64_t written_ = 0;
};

CompressError write_error() { return CompressError{false, std::generic_category().message(errno)}; }
CompressError deflate_error() { return CompressError{false, "the compressor failed"}; }

// One thread: read, deflate and write each block in turn.
std::expected<std::uint64_t, CompressError> compress_here(ByteSource& in, Output& out, int level) {
  Deflater deflater(level);
  Slot slots[2];
  if (auto r = read_block(in, slots[0]); !r) return std::unexpected(r.error());
  for (std::size_t k = 0;; ++k) {
    Slot& slot = slots[k % 2];
    Slot& next = slots[(k + 1) % 2];
    slot.last = slot.input_size < kDeflateBlock;
    if (!slot.last) {
      if (auto r = read_block(in, next); !r) return std::unexpected(r.error());
      slot.last = next.input_size == 0;
      take_dictionary(slot, next);
    }
    deflater.run(slot);
    if (!slot.ok) return std::unexpected(deflate_error());
    if (!out.piece(slot)) return std::unexpected(write_error());
    if (slot.last) break;
  }
  if (!out.trailer()) return std::unexpected(write_error());
  return out.written();
}

// The calling thread reads, `workers` threads deflate, one thread writes; the blocks move
// through a ring of slots in file order, so reading, deflating and writing overlap and no
// block waits for the slowest of a batch.
std::expected<std::uint64_t, CompressError> compress_spread(ByteSource& in, Output& out, int level,
                                                            unsigned workers) {
  const std::size_t ring = 2 * static_cast<std::size_t>(workers) + 4;
  std::vector<Slot> slots(ring);
  std::mutex mutex;
  std::condition_variable filled;    // the workers: a block to deflate
  std::condition_variable deflated;  // the writer: the next block in order is deflated
  std::condition_variable freed;     // the reader: a slot was written and can be read into again
  // Block numbers: blocks below `read_count` are read, below `taken` handed to a worker,
  // `done[k % ring]` tells that block k is deflated, and below `written` written out.
  std::uint64_t read_count = 0, taken = 0, written = 0;
  std::vector<char> done(ring, 0);
  bool input_over = false;  // every block is read (read_count is the count)
  bool stop = false;
  std::optional<CompressError> error;
  auto give_up = [&](CompressError why) {
    if (!error) error = std::move(why);
    stop = true;
    filled.notify_all();
    deflated.notify_all();
    freed.notify_all();
  };

  std::vector<std::thread> pool;
  pool.reserve(workers);
  std::thread writer;
  // Threads that could not be started end the ones that were, and the log is compressed on
  // this thread alone: nothing is read yet, so it starts from the first block.
  auto start_failed = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
      filled.notify_all();
      deflated.notify_all();
    }
    if (writer.joinable()) writer.join();
    for (auto& t : pool) t.join();
    return compress_here(in, out, level);
  };
  try {
    for (unsigned i = 0; i < workers; ++i) {
      pool.emplace_back([&] {
        Deflater deflater(level);
        while (true) {
          std::uint64_t k;
          {
            std::unique_lock lock(mutex);
            filled.wait(lock, [&] { return stop || taken < read_count || (input_over && taken == read_count); });
            if (stop || taken == read_count) return;
            k = taken++;
          }
          Slot& slot = slots[k % ring];
          deflater.run(slot);
          std::lock_guard lock(mutex);
          if (!slot.ok) {
            give_up(deflate_error());
            return;
          }
          done[k % ring] = 1;
          if (k == written) deflated.notify_one();
        }
      });
    }
    writer = std::thread([&] {
      while (true) {
        std::uint64_t k;
        {
          std::unique_lock lock(mutex);
          deflated.wait(lock, [&] { return stop || done[written % ring] || (input_over && written == read_count); });
          if (stop || !done[written % ring]) return;
          k = written;
        }
        Slot& slot = slots[k % ring];
        const bool ok = out.piece(slot);
        std::lock_guard lock(mutex);
        if (!ok) {
          give_up(write_error());
          return;
        }
        done[k % ring] = 0;
        ++written;
        freed.notify_one();
        if (slot.last) return;
      }
    });
  } catch (const std::system_error&) {
    return start_failed();
  }

  // The reader holds each block back until the next is read, to know whether it is the last.
  auto read_into = [&](std::uint64_t k) -> bool {
    {
      std::unique_lock lock(mutex);
      freed.wait(lock, [&] { return stop || k < written + ring; });
      if (stop) return false;
    }
    if (auto r = read_block(in, slots[k % ring]); !r) {
      std::lock_guard lock(mutex);
      give_up(r.error());
      return false;
    }
    return true;
  };
  auto hand_on = [&](std::uint64_t k, bool last) {
    slots[k % ring].last = last;
    std::lock_guard lock(mutex);
    read_count = k + 1;
    input_over = last;
    if (last) {
      filled.notify_all();
    } else {
      filled.notify_one();
    }
  };
  if (read_into(0)) {
    for (std::uint64_t k = 0;; ++k) {
      Slot& slot = slots[k % ring];
      if (slot.input_size < kDeflateBlock) {
        hand_on(k, true);
        break;
      }
      if (!read_into(k + 1)) break;
      Slot& next = slots[(k + 1) % ring];
      take_dictionary(slot, next);
      const bool last = next.input_size == 0;
      hand_on(k, last);
      if (last) break;
    }
  }
  writer.join();
  {
    std::lock_guard lock(mutex);
    stop = true;
    filled.notify_all();
  }
  for (auto& t : pool) t.join();
  if (error) return std::unexpected(*error);
  if (!out.trailer()) return std::unexpected(write_error());
  return out.written();
}

}  // namespace

std::expected<std::uint64_t, CompressError> gzip_to_fd(ByteSource& in, int out_fd, int level, unsigned workers) {
  Output out(out_fd);
  if (!out.header()) return std::unexpected(write_error());
  if (workers == 0) return compress_here(in, out, level);
  return compress_spread(in, out, level, workers);
}

}  // namespace corvanthe::combat_log
