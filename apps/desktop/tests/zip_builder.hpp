#pragma once
// Zip archives for tests: `make_zip` through libzip, and `ZipBuilder`, which writes the
// bytes itself so that a test can make any archive a server might send: names with NUL
// bytes, duplicate names, symbolic links, sizes that lie. Its entries are deflated (raw
// deflate, as zip stores it) or stored.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace corvanthe::testing {

// Entries in order: a name ending in "/" is a folder (libzip, through a temporary file).
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path dir = make_temp_dir("cv-zip");
  const fs::path file = dir / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
  std::string bytes = read_text(file);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return bytes;
}

class ZipBuilder {
 public:
  struct Entry {
    std::string name;  // raw bytes, as stored
    std::string data;
    bool deflate = true;
    std::uint32_t unix_mode = 0;                    // 0: no Unix attributes
    std::optional<std::uint64_t> declared_size;     // a lie about the uncompressed size
    // Bytes deflated already, and the CRC of what they inflate to (`declared_size` gives its
    // length): one small piece can stand for many large entries, as in a zip bomb.
    std::optional<std::string> deflated;
    std::uint32_t deflated_crc = 0;
  };

  ZipBuilder& file(std::string name, std::string data) {
    entries_.push_back({std::move(name), std::move(data)});
    return *this;
  }
  ZipBuilder& dir(std::string name) {
    if (!name.ends_with('/')) name.push_back('/');
    entries_.push_back({std::move(name), {}, false, 040755});
    return *this;
  }
  ZipBuilder& symlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), std::move(target), false, 0120777});
    return *this;
  }
  ZipBuilder& entry(Entry e) {
    entries_.push_back(std::move(e));
    return *this;
  }
  std::string build() const {
    std::string out;
    std::string central;
    for (const auto& e : entries_) {
      const std::uint32_t crc = e.deflated ? e.deflated_crc
                                           : static_cast<std::uint32_t>(crc32(
                                                 0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
      const std::string stored = e.deflated ? *e.deflated : e.deflate ? raw_deflate(e.data) : e.data;
      const std::uint16_t method = e.deflate || e.deflated ? 8 : 0;
      const std::uint32_t size = static_cast<std::uint32_t>(e.declared_size.value_or(e.data.size()));
      const std::uint32_t offset = static_cast<std::uint32_t>(out.size());

      put32(out, 0x04034b50);
      put16(out, 20);  // version needed
      put16(out, 0x0800);  // names in UTF-8
      put16(out, method);
      put16(out, 0);     // time
      put16(out, 0x21);  // date: 1980-01-01
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(stored.size()));
      put32(out, size);
      put16(out, static_cast<std::uint16_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += stored;

      put32(central, 0x02014b50);
      put16(central, e.unix_mode != 0 ? (3 << 8) | 20 : 20);  // made by Unix, or by DOS
      put16(central, 20);
      put16(central, 0x0800);
      put16(central, method);
      put16(central, 0);
      put16(central, 0x21);
      put32(central, crc);
      put32(central, static_cast<std::uint32_t>(stored.size()));
      put32(central, size);
      put16(central, static_cast<std::uint16_t>(e.name.size()));
      put16(central, 0);  // extra
      put16(central, 0);  // comment
      put16(central, 0);  // disk
      put16(central, 0);  // internal attributes
      put32(central, e.unix_mode << 16);
      put32(central, offset);
      central += e.name;
    }
    const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
  }

  static std::string raw_deflate(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (done != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
  }

 private:
  static void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  static void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  }

  std::vector<Entry> entries_;
};

}  // namespace corvanthe::testing
