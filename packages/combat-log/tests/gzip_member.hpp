#pragma once
// Gzip test data written by zlib itself, so that what the log readers inflate does not come
// from the program's own compressor.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>

namespace corvanthe::combat_log::testing {

// One gzip member holding `text`, deflated at `level` (1 to 9).
inline std::string gzip_member(std::string_view text, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace corvanthe::combat_log::testing
