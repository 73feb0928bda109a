#pragma once
// Reading a combat log as blocks of whole lines: a plain or gzip file (every member) read in
// large pieces, cut at line ends, each block prepared (lines split, checked and taken apart)
// by a worker, and handed on in file order to one consumer that applies the ordered state.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "combat_log/line.hpp"
#include "common/result.hpp"

namespace corvanthe::combat_log {

// A stream of bytes; answers 0 at the end, or the read failure's words.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
  // Whether read_at() works: bytes that can be read at any place (a plain file, bytes in memory).
  virtual bool positional() const { return false; }
  // Reads at `offset` bytes past where read() stands, without moving it; safe to call from
  // several threads at once. Answers 0 at the end.
  virtual Result<std::size_t> read_at(char* buffer, std::size_t capacity, std::uint64_t offset);
};

// What open_log_file() answers for a path that names no regular file.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The file as it is, or inflated when `gzip` (members one after another). Only a regular file
// is opened, and the open never waits (a FIFO at the path is refused at once).
Result<std::unique_ptr<ByteSource>> open_log_file(const std::filesystem::path& path, bool gzip);
// Bytes held in memory (tests, fuzzing); inflated when `gzip`.
std::unique_ptr<ByteSource> memory_source(std::string bytes, bool gzip);

// Whether the text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// The length of the line at `p` (up to its '\n', or all `n` bytes); `ascii` tells whether
// those bytes are all ASCII (and so well-formed UTF-8).
std::size_t line_length(const char* p, std::size_t n, bool& ascii);

struct PreparedLine {
  enum class State : std::uint8_t { NotText, Empty, NoEvent, Ready };
  State state = State::Empty;
  bool has_stamp = false;
  bool flag = false;                 // a preparer's own mark (the query: passed its filters)
  bool header = false;               // a logging session's header line (layout below)
  LogLayout layout;
  std::int64_t stamp = 0;            // before the year rollover
  std::string_view text;             // trimmed
  std::string_view stamp_text;
  std::string_view event_text;
  std::uint32_t field_begin = 0;     // into Block::fields
  std::uint32_t field_count = 0;
};

// Bytes read into memory that is kept from block to block (never cleared or zero-filled).
class ByteBuffer {
 public:
  const char* data() const { return data_.get(); }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string_view() const { return {data_.get(), size_}; }
  // Room for `extra` more bytes after the current ones.
  void reserve_more(std::size_t extra);
  void resize(std::size_t size) { size_ = size; }
  void append(std::string_view bytes) {
    reserve_more(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void assign(std::string_view bytes) {
    size_ = 0;
    reserve_more(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Block {
  ByteBuffer bytes;
  std::vector<PreparedLine> lines;
  Fields fields;
  // What a preparer works out per line beyond the fields (kept with the block's memory).
  std::any extra;
  // The fields of one prepared line (valid while the block lives).
  FieldSpan line_fields(const PreparedLine& line) const {
    return FieldSpan(fields.data() + line.field_begin, line.field_count);
  }
};

// The longest line read as text; the readers skip a longer one to its line feed, holding no
// more than this much of it, and it counts as a line that is not text.
inline constexpr std::size_t kMaxLineBytes = 4 << 20;

// Goes through the lines of `bytes` in order (cut at '\n'; a last line without one counts):
// `on_line(text, true)` with the trimmed text (maybe empty) of a line that is well-formed
// UTF-8 and at most kMaxLineBytes long, `on_line({}, false)` for any other.
template <class OnLine>
void for_each_line(std::string_view bytes, OnLine&& on_line) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    bool ascii = false;
    const std::size_t end = start + line_length(bytes.data() + start, bytes.size() - start, ascii);
    const std::string_view raw = bytes.substr(start, end - start);
    start = end + 1;
    if (raw.size() <= kMaxLineBytes && (ascii || valid_utf8(raw))) {
      on_line(trim(raw), true);
    } else {
      on_line(std::string_view(), false);
    }
  }
}

// Cuts `block.bytes` into lines: each checked as UTF-8 and trimmed; `per_line` then fills in
// the rest of the prepared line (it may append to block.fields).
void cut_lines(Block& block, const std::function<void(Block&, PreparedLine&)>& per_line);

using PrepareFn = std::function<void(Block&)>;
// Answers false to stop reading.
using ConsumeFn = std::function<bool(Block&)>;

inline constexpr std::size_t kBlockBytes = 1 << 20;

// Sets the C library's allocator for a program that reads large logs on many threads: each
// thread's heap grows 4 MiB at a time and keeps up to 128 MiB of what it frees, so that the
// blocks, facts and answers of one read do not fault fresh pages in over and over again;
// free_later() gives what is kept back once its thread has nothing left to free. Called once,
// early, by a program.
void tune_heap();

// The CPUs this process may run on (its CPU set, which a container or `taskset` narrows), at
// least 1; the machine's count when the set cannot be read.
unsigned usable_cpus();

// Reads `source` to its end or first read failure, prepares each block on one of `workers`
// threads (none: on the calling thread) and consumes the blocks in file order on the calling
// thread. At most a few blocks per worker are held at once, so memory stays flat. A positional
// source is read by the workers themselves, each block the whole lines that start in one
// stretch of `block_bytes`; any other is read by one thread in pieces of that size.
void run_blocks(ByteSource& source, unsigned workers, const PrepareFn& prepare, const ConsumeFn& consume,
                std::size_t block_bytes = kBlockBytes);

}  // namespace corvanthe::combat_log
