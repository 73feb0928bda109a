/*
 * Hashes fixed inputs in one call and in pieces, and expects both ways to give the same known
 * digest.
 */
#include "common/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanthe {
namespace {

TEST(Digest, Sha256KnownAnswersWholeAndInPieces) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size();
    Sha256 pieces;
    // 64 is no multiple of 7, so with 1000 bytes a piece straddles a block boundary; the empty
    // input makes no update at all.
    for (std::size_t i = 0; i < c.input.size(); i += 7) pieces.update(std::string_view(c.input).substr(i, 7));
    EXPECT_EQ(pieces.hex(), c.hex);
  }
  // The explicit length keeps the NUL byte, where a plain C string would end.
  const std::string binary("\0\xff", 2);
  Sha256 split;
  split.update(binary.substr(0, 1));
  split.update(binary.substr(1));
  EXPECT_EQ(split.hex(), sha256_hex(binary));
  EXPECT_EQ(sha256_hex(binary).size(), 64u);
}

TEST(Digest, HexOfRawBytes) { EXPECT_EQ(to_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff"); }

}  // namespace
}  // namespace corvanthe
