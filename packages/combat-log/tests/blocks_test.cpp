#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "combat_log/analysis.hpp"
#include "combat_log/query.hpp"
#include "combat_log/source.hpp"
#include "gzip_member.hpp"
#include "log_builder.hpp"

using namespace corvanthe;
using namespace corvanthe::combat_log;
using corvanthe::combat_log::testing::gzip_member;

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

TEST(LogLines, UnicodeAndLineFeedsAnywhereInTheBytesReadAsOnce) {
  // Lines are found and checked as UTF-8 sixteen bytes at a time: bytes past ASCII before,
  // at and after a stretch's end, in the line after a short one, and a last line without a
  // line feed.
  const std::string accented = "Zo\xC3\xABl-Th\xC3\xA9razane";  // well-formed
  const std::string bytes = "short\n" + std::string(15, 'a') + "\xC3\xA9tail\n" + "x\xFF\n" + "\xFF" + std::string(40, 'b') + "\n" +
                            std::string(31, 'b') + "\xE2\x82\n" + "  " + accented + ",\"" + accented + "\"  \n" + "\n" + std::string(40, 'c') + "\xF0";
  std::vector<std::pair<std::string, bool>> lines;
  for_each_line(bytes, [&](std::string_view text, bool is_text) { lines.emplace_back(std::string(text), is_text); });
  const std::vector<std::pair<std::string, bool>> expected = {
      {"short", true},
      {std::string(15, 'a') + "\xC3\xA9tail", true},
      {"", false},
      {"", false},
      {"", false},
      {accented + ",\"" + accented + "\"", true},
      {"", true},
      {"", false},
  };
  EXPECT_EQ(lines, expected);
}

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

namespace {

// The lines handed to the consumer, "<not text>" for a line that is not text.
std::vector<std::string> line_states(ByteSource& source, unsigned workers, std::size_t block_bytes) {
  std::vector<std::string> lines;
  run_blocks(
      source, workers, [](Block& block) { cut_lines(block, [](Block&, PreparedLine&) {}); },
      [&](Block& block) {
        for (const PreparedLine& line : block.lines) {
          lines.push_back(line.state == PreparedLine::State::NotText ? "<not text>" : std::string(line.text));
        }
        return true;
      },
      block_bytes);
  return lines;
}

}  // namespace

TEST(LogBlocks, ALineLongerThanTheCapIsSkippedToItsLineFeed) {
  const std::string longest(kMaxLineBytes, 'k');
  const std::string text = "first\n" + longest + "\n" + std::string(kMaxLineBytes + 1, 'x') + "\nafter\n" +
                           std::string(3 * kMaxLineBytes, 'y') + "\nlast\n" + std::string(kMaxLineBytes + 9, 'z');
  const std::vector<std::string> expected = {"first", longest, "<not text>", "after", "<not text>", "last",
                                             "<not text>"};
  for (std::size_t size : {std::size_t{4096}, std::size_t{1} << 20, kMaxLineBytes + 3}) {
    for (unsigned workers : {0u, 1u, 4u}) {
      EXPECT_EQ(line_states(*memory_source(text, false), workers, size), expected) << size << " " << workers;
    }
    EXPECT_EQ(line_states(*memory_source(gzip_member(text, 1), true), 3, size), expected) << size;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A sparse plain log whose first line has no line feed for 2 GiB, and a gzip log whose first
// line inflates to 1 GiB, are previewed and queried by a child whose address space is held
// to 1 GiB: the lines after them are read.
TEST(LogBlocks, LinesOfAnyLengthInBoundedMemory) {
  using namespace corvanthe::combat_log::testing;
  Log fight;
  fight.encounter_start(1000, 672, "Ragnaros").damage(2000, kThrall, kRag, 1000).encounter_end(31000, 672, "Ragnaros", true);
  const std::string after = "\n" + fight.text;
  const auto dir = std::filesystem::temp_directory_path() / ("corvanthe-long-lines-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto plain = dir / "WoWCombatLog.txt";
  const auto packed = dir / "WoWCombatLog.txt.gz";
  {
    std::ofstream out(plain, std::ios::binary);
    out.seekp((std::streamoff{2} << 30) - 1);
    out.put('\0');
    out << after;
  }
  {
    std::ofstream out(packed, std::ios::binary);
    const std::string member = gzip_member(std::string(std::size_t{16} << 20, 'a'), 1);
    for (int i = 0; i < 64; ++i) out << member;
    out << gzip_member(after, 1);
  }
  for (const auto& path : {plain, packed}) {
    const bool gzip = path.extension() == ".gz";
    for (unsigned workers : {0u, 4u}) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const rlimit limit{std::size_t{1} << 30, std::size_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        int status = 0;
        try {
          auto source = open_log_file(path, gzip);
          AnalysisInput input;
          input.flavor = "classic_era";
          input.workers = workers;
          auto analysis = analyze_combat_log(**source, input);
          if (!analysis || analysis->fights.size() != 1 || analysis->fights[0].summary.total_damage != 1000) status |= 1;
          auto again = open_log_file(path, gzip);
          EventQuery query;
          query.workers = workers;
          const RawEventPage page = query_log_events(**again, query);
          if (page.total_matched != 3 || page.events.empty() || page.events[0].line_no != 1) status |= 2;
        } catch (...) {
          status |= 4;
        }
        std::fflush(nullptr);
        ::_exit(status);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << path << " " << workers;
      EXPECT_EQ(WEXITSTATUS(status), 0) << path << " " << workers;
    }
  }
  std::filesystem::remove_all(dir);
}
#endif

// Only a regular file is opened, and the open never waits: a FIFO put at the path (as a swap
// after the caller's check would put it) answers at once. Should the open wait after all, a
// guard opens the FIFO's other end after a generous while, so that the test ends either way.
TEST(LogFiles, OnlyARegularFileIsOpenedAndAFifoAnswersAtOnce) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("open-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path fifo = dir / "WoWCombatLog.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path gz_fifo = dir / "WoWCombatLog.txt.gz";
  ASSERT_EQ(::mkfifo(gz_fifo.c_str(), 0600), 0);
  std::ofstream(dir / "plain.txt") << "4/12 20:00:00.000  ZONE_CHANGE,409,\"Molten Core\",9\n";

  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (done_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
    for (const auto& path : {fifo, gz_fifo}) {
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  });
  struct Case {
    std::filesystem::path path;
    bool gzip;
  };
  for (const Case& c : {Case{fifo, false}, Case{gz_fifo, true}, Case{dir, false}, Case{"/dev/null", false}}) {
    auto source = open_log_file(c.path, c.gzip);
    ASSERT_FALSE(source) << c.path;
    EXPECT_EQ(source.error(), kNotRegularFile) << c.path;
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  guard.join();

  auto plain = open_log_file(dir / "plain.txt", false);
  ASSERT_TRUE(plain) << plain.error();
  char buffer[64];
  auto n = (*plain)->read(buffer, sizeof buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string_view(buffer, *n).substr(0, 4), "4/12");
  EXPECT_TRUE((*plain)->positional());
  auto missing = open_log_file(dir / "none.txt", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));
  std::filesystem::remove_all(dir);
}
