#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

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

// Inputs that end on, just before and just after a block boundary of the compressor (blocks
// of 256 KiB; 1 MiB ones before), so that the last block is found in every position.
TEST(GzipCompress, EndsAtEveryBlockBoundaryTheSameForAnyWorkerCount) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < (3u << 20) + 10) {
    text += "4/12 20:00:00.000  SPELL_HEAL,Player-1-" + std::to_string(random() % 40) + ",\"Anduin\"," +
            std::to_string(random() % 100000) + "\n";
  }
  for (std::size_t size : {std::size_t{1} << 18, (std::size_t{1} << 18) - 1, (std::size_t{1} << 18) + 1,
                           std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
    const std::string input = text.substr(0, size);
    const std::string one = compress(input, 0);
    EXPECT_EQ(inflate_all(one), input) << size;
    for (unsigned workers : {1u, 2u, 7u}) EXPECT_EQ(compress(input, workers), one) << size << " " << workers;
  }
}

// A source whose reads fail once `good` bytes are out.
class FailingSource final : public ByteSource {
 public:
  explicit FailingSource(std::size_t good) : good_(good) {}
  corvanthe::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (given_ >= good_) return corvanthe::fail(std::string("Input/output error"));
    const std::size_t n = std::min(capacity, good_ - given_);
    std::memset(buffer, 'a', n);
    given_ += n;
    return n;
  }

 private:
  std::size_t good_;
  std::size_t given_ = 0;
};

TEST(GzipCompress, ReadAndWriteFailuresEndItWithTheirWords) {
  for (unsigned workers : {0u, 1u, 4u}) {
    for (std::size_t good : {std::size_t{0}, std::size_t{5000}, std::size_t{9} << 20}) {
      FailingSource source(good);
      std::FILE* out = std::tmpfile();
      auto written = gzip_to_fd(source, fileno(out), 6, workers);
      std::fclose(out);
      ASSERT_FALSE(written) << workers << " " << good;
      EXPECT_TRUE(written.error().reading);
      EXPECT_EQ(written.error().message, "Input/output error");
    }
    // Writing into a descriptor open for reading only.
    std::FILE* in = std::tmpfile();
    const int read_only = ::open(("/proc/self/fd/" + std::to_string(fileno(in))).c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    auto source = memory_source(std::string(std::size_t{5} << 20, 'b'), false);
    auto written = gzip_to_fd(*source, read_only, 6, workers);
    ::close(read_only);
    std::fclose(in);
    ASSERT_FALSE(written) << workers;
    EXPECT_FALSE(written.error().reading);
    EXPECT_EQ(written.error().message, std::generic_category().message(EBADF));
  }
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
