#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "combat_log/compress.hpp"

using namespace corvanthe::combat_log;

namespace {

std::string compress(const std::string& input, unsigned workers) {
  std::FILE* out = std::tmpfile();
  auto source = memory_source(input, false);
  auto written = gzip_to_fd(*source, fileno(out), 6, workers);
  EXPECT_TRUE(written);
  std::string bytes(written ? *written : 0, '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  return bytes;
}

std::string inflate_all(const std::string& gz) {
  auto source = memory_source(gz, true);
  std::string out, buffer(1 << 16, '\0');
  while (true) {
    auto n = source->read(buffer.data(), buffer.size());
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    out.append(buffer, 0, *n);
  }
  return out;
}

}  // namespace

TEST(GzipCompress, OneMemberThatInflatesBackForAnyWorkerCount) {
  std::mt19937 random(7);
  std::string input;
  while (input.size() < 3 * (1 << 20) + 12345) {
    input += "4/12 20:00:00.000  SPELL_DAMAGE,Player-1-" + std::to_string(random() % 40) + ",\"Thrall\"," +
             std::to_string(random() % 100000) + "\n";
  }
  const std::string one = compress(input, 0);
  EXPECT_EQ(inflate_all(one), input);
  for (unsigned workers : {1u, 4u}) EXPECT_EQ(compress(input, workers), one) << workers;
  EXPECT_EQ(inflate_all(compress("", 3)), "");
  EXPECT_EQ(inflate_all(compress("x", 3)), "x");
}

TEST(GzipSource, TwoMembersAndATruncatedStream) {
  const std::string a = compress("first line\n", 0), b = compress("second line\n", 0);
  EXPECT_EQ(inflate_all(a + b), "first line\nsecond line\n");
  auto source = memory_source(a.substr(0, a.size() - 6), true);
  std::string buffer(64, '\0');
  auto n = source->read(buffer.data(), buffer.size());
  // What inflated before the damage may come first; then the read fails.
  while (n && *n > 0) n = source->read(buffer.data(), buffer.size());
  EXPECT_FALSE(n);
}
