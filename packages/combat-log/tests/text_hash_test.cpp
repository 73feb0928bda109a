#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "combat_log/text_hash.hpp"

using namespace corvanthe::combat_log;

namespace {

// `count` copies of `base` with a counter of five base-32 digits written over it at `at`.
std::vector<std::string> lookalikes(const std::string& base, std::size_t at, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = base;
    std::size_t v = i;
    for (std::size_t d = 0; d < 5; ++d, v /= 32) text[at + 4 - d] = kDigits[v % 32];
    out.push_back(std::move(text));
  }
  return out;
}

// How many of `texts` hash apart, and how many of the table slots their hashes pick (the low
// `bits` bits, as the analysis's tables pick them) they fill.
struct Spread {
  std::size_t hashes = 0, slots = 0;
};
Spread spread(const std::vector<std::string>& texts, unsigned bits) {
  std::unordered_set<std::uint64_t> hashes, slots;
  for (const std::string& t : texts) {
    const std::uint64_t h = text_hash(t);
    hashes.insert(h);
    slots.insert(h & ((std::uint64_t{1} << bits) - 1));
  }
  return {hashes.size(), slots.size()};
}

}  // namespace

TEST(TextHash, LookAlikeTextsHashApartWhereverTheyDiffer) {
  // Unit identifiers, names and abilities of several lengths; each family differs only in
  // five bytes: at the start, inside or between the first, middle and last eight bytes, at
  // the end, after a shared prefix of many lengths.
  const std::string bases[] = {
      "Creature-0-5209-409-12345-11502-0000000001",
      "Player-4395-0A1B2C3D",
      "Aaaaaaaaa1bbbbbbbbbbcccccc-Realm",
      "Flames of the Burning Legion Rank 1 and a rather long ability name after it, up to 100 bytes long..",
      "Wolf12",
  };
  constexpr std::size_t kCount = 4096;
  constexpr unsigned kBits = 14;  // 16,384 slots: a quarter filled
  for (const std::string& base : bases) {
    const std::size_t n = base.size();
    std::vector<std::size_t> places = {0, 1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 48, 64, 95};
    for (const std::size_t back : {16u, 12u, 8u, 5u}) {
      if (n >= back) places.push_back(n - back);
    }
    for (const int off : {-4, -2, 0, 4, 6}) places.push_back(static_cast<std::size_t>(static_cast<int>(n / 2) + off));
    for (const std::size_t at : places) {
      if (n < 5 || at > n - 5) continue;
      const std::string what = base + " differing at " + std::to_string(at);
      const Spread s = spread(lookalikes(base, at, kCount), kBits);
      EXPECT_EQ(s.hashes, kCount) << what;
      // Hashes spread as random ones: about 88% of the texts find a slot of their own.
      EXPECT_GT(s.slots, kCount * 8 / 10) << what;
    }
  }
}

TEST(TextHash, EveryByteAndTheLengthCount) {
  // Each byte of a text changed to each printable character; and every prefix of one text.
  const std::string text = "Creature-0-5209-409-12345-11502-0000000001-Ragnaros";
  std::vector<std::string> changed = {text};
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (char c = ' '; c <= '~'; ++c) {
      if (c == text[i]) continue;
      std::string t = text;
      t[i] = c;
      changed.push_back(t);
    }
  }
  EXPECT_EQ(spread(changed, 14).hashes, changed.size());
  std::vector<std::string> prefixes;
  const std::string long_text(300, 'a');
  for (std::size_t n = 0; n <= long_text.size(); ++n) prefixes.push_back(long_text.substr(0, n));
  EXPECT_EQ(spread(prefixes, 14).hashes, prefixes.size());
  // The same bytes at another place in memory hash alike.
  const std::string copy = text;
  EXPECT_EQ(text_hash(std::string_view(copy.data() + 9, 10)), text_hash(std::string_view(text.data() + 9, 10)));
}
