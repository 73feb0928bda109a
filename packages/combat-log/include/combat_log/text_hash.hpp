#pragma once
// The hash of the analysis's tables of short texts (unit identifiers, names, abilities): every
// byte of a text goes into it, so that texts that differ anywhere, also only inside, hash
// apart. Sixteen bytes at a time, each pair of eight-byte words multiplied in full and the
// product's halves folded; the short texts of a log in one or two rounds of products.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvanthe::combat_log {

namespace text_hash_detail {

// The 128-bit product of `a` and `b`, its halves folded.
[[gnu::always_inline]] inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
[[gnu::always_inline]] inline std::uint64_t word8(const char* at) {
  std::uint64_t w;
  std::memcpy(&w, at, 8);
  return w;
}
[[gnu::always_inline]] inline std::uint64_t word4(const char* at) {
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}

// Each has a byte 0xFF in its upper half, which no UTF-8 text holds, so that eight bytes of
// text never cancel one to zero (which would make a product drop its other side).
inline constexpr std::uint64_t kSeed = 0x9E37FF79B97F4A7Cull;
inline constexpr std::uint64_t kWord = 0xC4FFCEB9FE1A85EDull;
inline constexpr std::uint64_t kNext = 0xA0FF1D64E78BD643ull;
inline constexpr std::uint64_t kTail = 0xE7FF7ED1A0B4C529ull;
inline constexpr std::uint64_t kLast = 0xD6E8FFB86659FD93ull;

}  // namespace text_hash_detail

[[gnu::always_inline]] inline std::uint64_t text_hash(std::string_view text) {
  using namespace text_hash_detail;
  const char* p = text.data();
  const std::size_t n = text.size();
  const std::uint64_t seed = kSeed ^ n;
  std::uint64_t a = 0, b = 0;
  if (n <= 16) {
    // Two loads that may overlap cover the text.
    if (n >= 8) {
      a = word8(p);
      b = word8(p + n - 8);
    } else if (n >= 4) {
      a = word4(p);
      b = word4(p + n - 4);
    } else if (n > 0) {
      a = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
          std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    return fold(fold(a ^ kWord, b ^ seed) ^ kLast, kLast ^ n);
  }
  if (n <= 48) {
    // The first sixteen bytes, the next sixteen when there are more than 32, the last sixteen
    // (maybe again in part): products of their own, side by side.
    a = fold(word8(p) ^ kWord, word8(p + 8) ^ seed);
    b = fold(word8(p + n - 16) ^ kTail, word8(p + n - 8) ^ seed);
    if (n > 32) a ^= fold(word8(p + 16) ^ kNext, word8(p + 24) ^ seed);
    return fold(a ^ kLast, b ^ kLast ^ n);
  }
  std::uint64_t h = seed;
  std::size_t left = n;
  while (left > 16) {
    h = fold(word8(p) ^ kWord, word8(p + 8) ^ h);
    p += 16;
    left -= 16;
  }
  // The last sixteen bytes, maybe again in part.
  return fold(fold(word8(p + left - 16) ^ kTail, word8(p + left - 8) ^ h) ^ kLast, kLast ^ n);
}

}  // namespace corvanthe::combat_log
