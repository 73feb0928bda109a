#include "combat_log/compress.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace corvanthe::combat_log {

namespace {

constexpr std::size_t kDeflateBlock = 1 << 20;
constexpr std::size_t kDictionary = 32 * 1024;

struct Piece {
  std::string input;
  std::string dictionary;
  std::string output;
  uLong crc = 0;
  bool last = false;
  bool ok = true;
};

void deflate_piece(Piece& piece, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    piece.ok = false;
    return;
  }
  if (!piece.dictionary.empty()) {
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                         static_cast<uInt>(piece.dictionary.size()));
  }
  piece.output.resize(deflateBound(&z, piece.input.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(piece.input.data());
  z.avail_in = static_cast<uInt>(piece.input.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.output.data());
  z.avail_out = static_cast<uInt>(piece.output.size());
  // A sync flush ends every piece but the last on a byte boundary without ending the stream.
  int status = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
  piece.ok = piece.last ? status == Z_STREAM_END : status == Z_OK;
  piece.output.resize(piece.output.size() - z.avail_out);
  deflateEnd(&z);
  piece.crc = crc32(0, reinterpret_cast<const Bytef*>(piece.input.data()), static_cast<uInt>(piece.input.size()));
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<std::uint64_t, CompressError> gzip_to_fd(ByteSource& in, int out_fd, int level, unsigned workers) {
  auto write_error = [] { return std::unexpected(CompressError{false, std::generic_category().message(errno)}); };
  static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  if (!write_all(out_fd, reinterpret_cast<const char*>(header), sizeof header)) return write_error();

  std::uint64_t total_in = 0;
  std::uint64_t written = sizeof header;
  uLong crc = crc32(0, nullptr, 0);
  std::string previous_tail;
  // The next block read whole, so that the one before it knows whether it is the last.
  std::string ahead;
  bool ahead_ok = false;
  auto read_block = [&](std::string& out) -> std::expected<void, CompressError> {
    out.resize(kDeflateBlock);
    std::size_t have = 0;
    while (have < kDeflateBlock) {
      auto n = in.read(out.data() + have, kDeflateBlock - have);
      if (!n) return std::unexpected(CompressError{true, n.error()});
      if (*n == 0) break;
      have += *n;
    }
    out.resize(have);
    return {};
  };
  if (auto r = read_block(ahead); !r) return std::unexpected(r.error());
  ahead_ok = true;

  const std::size_t batch = std::max(1u, workers);
  bool finished = false;
  while (!finished) {
    std::vector<Piece> pieces;
    while (pieces.size() < batch && ahead_ok) {
      Piece piece;
      piece.input = std::move(ahead);
      ahead.clear();
      if (piece.input.empty()) {
        piece.last = true;
      } else {
        if (auto r = read_block(ahead); !r) return std::unexpected(r.error());
        piece.last = ahead.empty();
      }
      piece.dictionary = previous_tail;
      if (!piece.input.empty()) {
        const std::size_t keep = std::min(kDictionary, piece.input.size());
        if (piece.input.size() >= kDictionary) {
          previous_tail.assign(piece.input, piece.input.size() - keep, keep);
        } else {
          previous_tail.append(piece.input);
          if (previous_tail.size() > kDictionary) previous_tail.erase(0, previous_tail.size() - kDictionary);
        }
      }
      const bool last = piece.last;
      pieces.push_back(std::move(piece));
      if (last) {
        ahead_ok = false;
        finished = true;
      }
    }
    if (workers == 0 || pieces.size() == 1) {
      for (auto& piece : pieces) deflate_piece(piece, level);
    } else {
      std::vector<std::thread> threads;
      for (auto& piece : pieces) threads.emplace_back([&piece, level] { deflate_piece(piece, level); });
      for (auto& t : threads) t.join();
    }
    for (auto& piece : pieces) {
      if (!piece.ok) return std::unexpected(CompressError{false, "the compressor failed"});
      if (!write_all(out_fd, piece.output.data(), piece.output.size())) return write_error();
      written += piece.output.size();
      crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.input.size()));
      total_in += piece.input.size();
    }
  }
  unsigned char trailer[8];
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<unsigned char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) trailer[4 + i] = static_cast<unsigned char>((total_in >> (8 * i)) & 0xff);
  if (!write_all(out_fd, reinterpret_cast<const char*>(trailer), sizeof trailer)) return write_error();
  return written + sizeof trailer;
}

}  // namespace corvanthe::combat_log
