#pragma once
// Gzip compression of a whole log into one member, spread over worker threads the way pigz
// does it: the input is cut into blocks, each block is deflated on its own with the 32 KiB
// before it as its dictionary, and the pieces are joined in order.
#include "combat_log/source.hpp"
#include "common/result.hpp"

namespace corvanthe::combat_log {

// What failed: reading the input or writing the output (the operating system's words).
struct CompressError {
  bool reading = false;
  std::string message;
};

// Compresses all of `in` at `level` into `out_fd` (one gzip member, RFC 1952). `workers`
// threads deflate blocks (0: the calling thread alone); the output is the same for any count.
std::expected<std::uint64_t, CompressError> gzip_to_fd(ByteSource& in, int out_fd, int level, unsigned workers);

}  // namespace corvanthe::combat_log
