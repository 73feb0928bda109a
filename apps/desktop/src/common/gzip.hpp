#pragma once
// gzip streams (RFC 1952) in memory, through zlib.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe {

// A gzip stream of `bytes` at `level` (0-9), without a file name. A failure while
// compressing answers "compress: {why}", one while finishing the stream "finish: {why}".
Result<std::string> gzip_compress(std::string_view bytes, int level);
// The same, with the failure in the caller's words: "{compressing}: {why}" while compressing,
// "{finishing}: {why}" while finishing the stream.
Result<std::string> gzip_compress(std::string_view bytes, int level, std::string_view compressing,
                                  std::string_view finishing);

// The content of one whole gzip stream; a stream that is not gzip, is cut short, fails its
// check value, has bytes after its end or inflates past `max_bytes` fails with zlib's words.
Result<std::string> gzip_decompress(std::string_view stream, std::uint64_t max_bytes);

}  // namespace corvanthe
