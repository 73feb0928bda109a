#pragma once
// The hash of the analysis's tables of short texts (unit identifiers, names, abilities): every
// byte of a text goes into it, so that texts that differ anywhere, also only inside, hash
// apart. XXH3 (xxHash), inlined: a short text costs one or two rounds of multiplies.
#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace corvanthe::combat_log {

[[gnu::always_inline]] inline std::uint64_t text_hash(std::string_view text) {
  return XXH3_64bits(text.data(), text.size());
}

}  // namespace corvanthe::combat_log
