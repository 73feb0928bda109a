#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "combat_log/source.hpp"

using namespace corvanthe;
using namespace corvanthe::combat_log;

namespace {

// The lines handed to the consumer, in order, each with the block it came in.
struct Seen {
  std::vector<std::string> lines;
  std::size_t blocks = 0;
};

Seen collect(ByteSource& source, unsigned workers, std::size_t block_bytes) {
  Seen seen;
  run_blocks(
      source, workers, [](Block& block) { cut_lines(block, [](Block&, PreparedLine&) {}); },
      [&](Block& block) {
        ++seen.blocks;
        for (const PreparedLine& line : block.lines) seen.lines.emplace_back(line.text);
        return true;
      },
      block_bytes);
  return seen;
}

// Bytes in memory that fail to read at and after `fail_at`, read in order or at offsets.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::size_t fail_at, bool positional)
      : bytes_(std::move(bytes)), fail_at_(fail_at), positional_(positional) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    auto n = read_at(buffer, capacity, 0);
    if (n) at_ += *n;
    return n;
  }
  bool positional() const override { return positional_; }
  Result<std::size_t> read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override {
    const std::size_t at = at_ + static_cast<std::size_t>(offset);
    if (at >= fail_at_) return fail("Input/output error");
    const std::size_t n = std::min({capacity, fail_at_ - at, bytes_.size() - std::min(at, bytes_.size())});
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
  }

 private:
  std::string bytes_;
  std::size_t fail_at_;
  bool positional_;
  std::size_t at_ = 0;
};

}  // namespace

TEST(LogBlocks, WorkersReadingStretchesSeeEveryLineOnceInOrder) {
  // Short and long lines, a line end on every offset, an empty line, no line end at the end.
  std::string text;
  for (int i = 0; i < 400; ++i) text += std::string(static_cast<std::size_t>(i * 7 % 23), 'a' + i % 26) + "\n";
  text += "\n" + std::string(300, 'L') + "\nlast line without an end";
  const Seen expected = collect(*memory_source(text, false), 0, kBlockBytes);
  ASSERT_EQ(expected.lines.size(), 403u);
  EXPECT_EQ(expected.lines.back(), "last line without an end");
  for (std::size_t size : {1u, 2u, 3u, 7u, 64u, 100u, 4096u, 1u << 20}) {
    for (unsigned workers : {1u, 4u}) {
      EXPECT_EQ(collect(*memory_source(text, false), workers, size).lines, expected.lines) << size << " " << workers;
    }
  }
  // Stretches shorter than a line hold no line start of their own; a file reads the same.
  EXPECT_GT(collect(*memory_source(text, false), 3, 5).blocks, 1u);
  const auto path = std::filesystem::temp_directory_path() / "corvanthe-log-blocks-test.txt";
  std::ofstream(path, std::ios::binary) << text;
  auto file = open_log_file(path, false);
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->positional());
  EXPECT_EQ(collect(**file, 4, 64).lines, expected.lines);
  std::filesystem::remove(path);
  // A text ending in a line end has no empty line after it.
  EXPECT_EQ(collect(*memory_source("a\nb\n", false), 2, 1).lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(collect(*memory_source("", false), 2, 1).lines.empty());
}

TEST(LogBlocks, AReadFailureEndsTheInputAndDropsTheLineItCut) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\n";
  const std::size_t fail_at = text.find("line 31") + 3;
  std::vector<std::string> expected;
  for (int i = 0; i < 31; ++i) expected.push_back("line " + std::to_string(i));
  for (std::size_t size : {1u, 5u, 16u, 1u << 20}) {
    for (bool positional : {false, true}) {
      FailingSource source(text, fail_at, positional);
      EXPECT_EQ(collect(source, 3, size).lines, expected) << size << " " << positional;
    }
  }
  FailingSource one_thread(text, fail_at, true);
  EXPECT_EQ(collect(one_thread, 0, 16).lines, expected);
}
