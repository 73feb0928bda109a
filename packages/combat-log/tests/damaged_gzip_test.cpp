// Damaged gzip logs read as `gzip -dc` reads them: every line it gives, and a failure only
// after the lines inflated before the damage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "combat_log/analysis.hpp"
#include "combat_log/query.hpp"
#include "combat_log/source.hpp"
#include "gzip_member.hpp"
#include "log_builder.hpp"

using namespace corvanthe::combat_log;
using namespace corvanthe::combat_log::testing;
namespace fs = std::filesystem;

namespace {

// A kill of Ragnaros of 671 s logged with advanced logging on: some 16,000 lines, several
// MiB of text, so that what a read inflates at once is a part of the log.
const std::string& ragnaros_kill() {
  static const std::string text = [] {
    Log log;
    log.shape = Shape::Block17;
    log.header(0).zone(0, "Molten Core").encounter_start(1000, 672, "Ragnaros");
    const U players[] = {kThrall, kJaina, kAnduin};
    std::int64_t at = 1000;
    for (int i = 0; i < 5360; ++i) {
      at += 125;
      const U& who = players[i % 3];
      log.damage(at, who, kRag, 900 + static_cast<std::uint64_t>(i % 97), -1, "Fireball", 133, i % 11 == 0);
      log.swing(at + 40, kRag, who, 1200 + static_cast<std::uint64_t>(i % 53));
      log.heal(at + 80, kAnduin, who, 700 + static_cast<std::uint64_t>(i % 31), static_cast<std::uint64_t>(i % 7));
    }
    log.died(671000, kRag).encounter_end(672000, 672, "Ragnaros", true);
    return log.text;
  }();
  return text;
}

// A log of the generator's (a raid night with advanced logging on), some 6 MB.
const std::string& generated_log() {
  static const std::string text = [] {
    const std::string command = std::string(COMBAT_LOG_GENERATOR) + " --seed 3 --bytes 6000000 --advanced";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[1 << 16];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }();
  return text;
}

// The text cut after its last line feed: its whole lines.
std::string whole_lines(const std::string& text) {
  const auto last = text.rfind('\n');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

struct Inflated {
  std::string text;
  std::optional<std::string> failure;
};

// Everything the source gives, read in pieces of 1 MiB as the log readers read it, and the
// failure that ended it.
Inflated read_source(const std::string& bytes) {
  auto source = memory_source(bytes, true);
  Inflated out;
  std::string buffer(1 << 20, '\0');
  while (true) {
    auto n = source->read(buffer.data(), buffer.size());
    if (!n) {
      out.failure = n.error();
      // It stays failed.
      EXPECT_FALSE(source->read(buffer.data(), buffer.size()));
      break;
    }
    if (*n == 0) break;
    out.text.append(buffer, 0, *n);
  }
  return out;
}

struct GzipRun {
  std::string text;
  int status = -1;  // 0: read cleanly, 1: an error, 2: a warning
};

// What the real `gzip -dc` prints for these bytes, and its exit status.
GzipRun gzip_dc(const std::string& bytes) {
  const fs::path file = fs::path(::testing::TempDir()) / ("damaged-" + std::to_string(::getpid()) + ".gz");
  std::ofstream(file, std::ios::binary) << bytes;
  GzipRun run;
  std::FILE* out = ::popen(("gzip -dc '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (!out) return run;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) run.text.append(buffer, n);
  const int status = ::pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(file);
  return run;
}

// Two texts of lines compared without printing megabytes: the line counts and the first line
// that differs.
::testing::AssertionResult same_lines(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t line_start = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;
  return ::testing::AssertionFailure() << std::count(actual.begin(), actual.end(), '\n') << " lines instead of "
                                       << std::count(expected.begin(), expected.end(), '\n') << "; first difference in line "
                                       << std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(line_start), '\n') + 1;
}

bool have_gzip() { return std::system("gzip --version > /dev/null 2>&1") == 0; }

}  // namespace

TEST(DamagedGzipLog, ReadsEveryLineGzipGives) {
  if (!have_gzip()) GTEST_SKIP() << "gzip is not installed";
  const std::string& text = generated_log();
  ASSERT_GT(text.size(), std::size_t{5} << 20);
  const std::string whole = gzip_member(text, 6);
  // The log in three members, cut at line ends, as a log appended to in sessions is.
  const std::size_t third = text.find('\n', text.size() / 3) + 1;
  const std::size_t two_thirds = text.find('\n', 2 * text.size() / 3) + 1;
  const std::string members = gzip_member(text.substr(0, third), 6) +
                              gzip_member(text.substr(third, two_thirds - third), 6) +
                              gzip_member(text.substr(two_thirds), 6);
  struct Case {
    const char* name;
    std::string bytes;
    bool all_lines;  // gzip -dc gives every line of the log
    bool fails;      // the read ends with a failure after those lines
  };
  const Case cases[] = {
      {"zero padding after the member", whole + std::string(1024, '\0'), true, false},
      {"no trailer", whole.substr(0, whole.size() - 8), true, true},
      {"half a trailer", whole.substr(0, whole.size() - 3), true, true},
      {"tail cut inside the deflate data", whole.substr(0, whole.size() * 2 / 3), false, true},
      {"three members", members, true, false},
      {"three members and zero padding", members + std::string(4096, '\0'), true, false},
      {"a member and a second one cut in its header", whole + gzip_member("x\n", 6).substr(0, 6), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GzipRun gzip = gzip_dc(c.bytes);
    EXPECT_EQ(gzip.status, c.fails ? 1 : 0);
    const std::string expected = whole_lines(gzip.text);
    if (c.all_lines) {
      EXPECT_TRUE(same_lines(expected, text));
    } else {
      EXPECT_GT(expected.size(), std::size_t{1} << 20);
      EXPECT_LT(expected.size(), text.size());
    }
    const Inflated ours = read_source(c.bytes);
    EXPECT_TRUE(same_lines(whole_lines(ours.text), expected));
    EXPECT_EQ(ours.failure.has_value(), c.fails);
  }
}

struct Flip {
  std::size_t at = 0;        // the byte whose bit is flipped
  std::size_t inflated = 0;  // what zlib inflates before it finds the damage
};

// The first byte at or after `start` whose flipped bit zlib finds wrong in the deflate data
// soon after (not only in the check value at the end). The stream up to `start` is inflated
// once; each try goes on from a copy of that state.
std::optional<Flip> flip_that_shows(const std::string& whole, std::size_t start) {
  std::string sink(std::size_t{1} << 16, '\0');
  auto run = [&](z_stream& z, std::size_t limit) {
    int status = Z_OK;
    while (status == Z_OK && z.avail_in > 0 && z.total_out <= limit) {
      z.next_out = reinterpret_cast<Bytef*>(sink.data());
      z.avail_out = static_cast<uInt>(sink.size());
      status = inflate(&z, Z_NO_FLUSH);
    }
    return status;
  };
  z_stream base{};
  inflateInit2(&base, 15 + 16);
  base.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(whole.data()));
  base.avail_in = static_cast<uInt>(start);
  const bool ready = run(base, SIZE_MAX) == Z_OK && base.avail_in == 0;
  std::optional<Flip> found;
  for (std::size_t at = start; ready && !found && at < start + 65536 && at < whole.size() - 8; ++at) {
    std::string tail = whole.substr(start);
    tail[at - start] = static_cast<char>(tail[at - start] ^ 0x08);
    z_stream z{};
    inflateCopy(&z, &base);
    z.next_in = reinterpret_cast<Bytef*>(tail.data());
    z.avail_in = static_cast<uInt>(tail.size());
    const int status = run(z, base.total_out + (at - start + 1) * 64 + 65536);
    if (status == Z_DATA_ERROR && z.msg && std::string_view(z.msg).find("check") == std::string_view::npos) {
      found = Flip{at, static_cast<std::size_t>(z.total_out)};
    }
    inflateEnd(&z);
  }
  inflateEnd(&base);
  return found;
}

// A bit flipped where zlib finds the deflate data wrong, in three places: every line before
// the damage is read (at least those gzip -dc printed before it stopped), then the failure.
TEST(DamagedGzipLog, ABitFlippedReadsEveryLineBeforeTheDamage) {
  if (!have_gzip()) GTEST_SKIP() << "gzip is not installed";
  const std::string& text = generated_log();
  const std::string whole = gzip_member(text, 6);
  std::size_t tried = 0;
  for (std::size_t start : {whole.size() / 3, whole.size() / 2, whole.size() * 3 / 4}) {
    const auto flip = flip_that_shows(whole, start);
    ASSERT_TRUE(flip) << "no flip after " << start << " that the deflate data shows";
    ++tried;
    std::string bytes = whole;
    bytes[flip->at] = static_cast<char>(bytes[flip->at] ^ 0x08);
    const std::size_t at = flip->at;
    SCOPED_TRACE(at);
    const GzipRun gzip = gzip_dc(bytes);
    EXPECT_EQ(gzip.status, 1);
    // The lines gzip -dc printed before it met the damage: those that are the log's own.
    std::size_t good = 0;
    while (good < gzip.text.size() && good < text.size() && gzip.text[good] == text[good]) ++good;
    const std::string expected = whole_lines(text.substr(0, good));
    EXPECT_GT(expected.size(), std::size_t{1} << 20);

    const Inflated ours = read_source(bytes);
    ASSERT_TRUE(ours.failure);
    EXPECT_FALSE(ours.failure->empty());
    // All that zlib inflated before it found the damage, of which the lines gzip -dc printed.
    EXPECT_EQ(ours.text.size(), flip->inflated);
    EXPECT_GE(ours.text.size(), expected.size());
    EXPECT_TRUE(same_lines(ours.text.substr(0, expected.size()), expected));
  }
  EXPECT_EQ(tried, 3u);
}

// The analysis and the query read a padded log to its end, on one thread and on several: the
// kill with its full length, as the plain text gives it.
TEST(DamagedGzipLog, APaddedKillAnalysesAndQueriesAsThePlainLog) {
  const std::string& text = ragnaros_kill();
  const std::string padded = gzip_member(text, 6) + std::string(1024, '\0');
  auto plain = analyze_text(text);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->boss_kills, 1u);
  EXPECT_EQ(plain->wipes, 0u);
  ASSERT_EQ(plain->fights.size(), 1u);
  EXPECT_EQ(plain->fights[0].summary.duration_ms, 671000u);
  for (unsigned workers : {0u, 3u}) {
    auto source = memory_source(padded, true);
    AnalysisInput input;
    input.flavor = "classic_era";
    input.workers = workers;
    auto gz = analyze_combat_log(*source, input);
    ASSERT_TRUE(gz) << gz.error();
    EXPECT_EQ(gz->boss_kills, 1u) << workers;
    EXPECT_EQ(gz->duration_ms, plain->duration_ms) << workers;
    EXPECT_TRUE(analysis_json(*gz) == analysis_json(*plain)) << workers;

    EventQuery query;
    query.event_type = "death";
    query.workers = workers;
    auto page_source = memory_source(padded, true);
    const RawEventPage page = query_log_events(*page_source, query);
    ASSERT_EQ(page.total_matched, 3u);
    EXPECT_EQ(page.events[2].subevent, "ENCOUNTER_END");
    EXPECT_EQ(page.events[2].line_no, static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')));
  }
}
