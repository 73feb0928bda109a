/*
 * Packs and unpacks whole gzip streams held in memory. Compression sizes its output up front and
 * runs deflate in two steps, so that an error can be told apart by step; the four-argument
 * overload relies on the prefixes the two-argument one writes. Decompression goes through a fixed
 * buffer, because the unpacked size is unknown and has to be checked against the limit as it
 * grows.
 */
#include "common/gzip.hpp"

#include <zlib.h>

#include <array>
#include <climits>

namespace corvanthe {

namespace {

std::string zlib_words(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  return zError(code);
}

}  // namespace

Result<std::string> gzip_compress(std::string_view bytes, int level) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  int code = deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return fail("compress: " + zlib_words(stream, code));
  std::string out;
  // deflateBound gives the worst-case size for this input, so one Z_FINISH call is expected to
  // complete the stream.
  out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  code = deflate(&stream, Z_NO_FLUSH);
  // Z_BUF_ERROR means that no progress was possible, as can happen with empty input; it is not
  // fatal and the stream can still be finished.
  if (code != Z_OK && code != Z_BUF_ERROR) {
    std::string why = zlib_words(stream, code);
    deflateEnd(&stream);
    return fail("compress: " + why);
  }
  code = deflate(&stream, Z_FINISH);
  if (code != Z_STREAM_END) {
    std::string why = zlib_words(stream, code);
    deflateEnd(&stream);
    return fail("finish: " + why);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Result<std::string> gzip_compress(std::string_view bytes, int level, std::string_view compressing,
                                  std::string_view finishing) {
  auto packed = gzip_compress(bytes, level);
  if (packed) return packed;
  std::string_view why = packed.error();
  // The 8 and 10 cut off here are the lengths of "finish: " and "compress: "; they must change
  // together with those prefixes.
  if (why.starts_with("finish: ")) return fail(std::string(finishing) + ": " + std::string(why.substr(8)));
  if (why.starts_with("compress: ")) why.remove_prefix(10);
  return fail(std::string(compressing) + ": " + std::string(why));
}

Result<std::string> gzip_decompress(std::string_view input, std::uint64_t max_bytes) {
  // zlib counts the available input in a 32-bit uInt, so a longer input could not be described to
  // it.
  if (input.size() > UINT_MAX) return fail("input too large");
  z_stream stream{};
  int code = inflateInit2(&stream, 15 + 16);
  if (code != Z_OK) return fail(zlib_words(stream, code));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::string out;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    code = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - stream.avail_out;
    if (code != Z_OK && code != Z_STREAM_END) {
      // The output buffer is empty again on each round, so a lack of progress means that the input
      // ran out. Empty input ends here too.
      std::string why = code == Z_BUF_ERROR ? "unexpected end of stream" : zlib_words(stream, code);
      inflateEnd(&stream);
      return fail(why);
    }
    // Checked before appending, so `out` never exceeds the limit. With a limit of 100000, a full
    // first round of 65536 bytes leaves room for 34464; reaching the limit exactly is allowed.
    if (out.size() + produced > max_bytes) {
      inflateEnd(&stream);
      return fail("stream inflates past the size limit");
    }
    out.append(buffer.data(), produced);
    if (code == Z_STREAM_END) break;
  }
  // inflate stops at the end of the first gzip member, so a second member joined to it is refused
  // here as well.
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) return fail("bytes after the end of the stream");
  return out;
}

}  // namespace corvanthe
