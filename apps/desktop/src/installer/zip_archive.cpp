#include "installer/zip_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace corvanthe {

namespace {

constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndLocator = 0x07064b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;

// Little-endian fields; every caller checks the bounds first.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

bool has_signature(std::string_view bytes, std::uint64_t at, std::uint32_t signature) {
  return at <= bytes.size() && bytes.size() - at >= 4 && le(bytes, static_cast<std::size_t>(at), 4) == signature;
}

// The last end-of-central-directory record whose comment fits inside the bytes.
std::optional<std::size_t> find_end_record(std::string_view bytes) {
  if (bytes.size() < kEndRecordSize) return std::nullopt;
  const std::size_t last = bytes.size() - kEndRecordSize;
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (std::size_t at = last + 1; at-- > first;) {
    if (le(bytes, at, 4) != kEndOfCentralDirectory) continue;
    if (at + kEndRecordSize + le(bytes, at + 20, 2) <= bytes.size()) return at;
  }
  return std::nullopt;
}

}  // namespace

void ZipReader::Closer::operator()(zip* archive) const {
  if (archive != nullptr) zip_discard(archive);
}

Result<ZipReader> ZipReader::open(std::string_view bytes, bool check) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string words = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(words));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | (check ? ZIP_CHECKCONS : 0), &error);
  if (archive == nullptr) {
    std::string words = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return fail(std::move(words));
  }
  zip_error_fini(&error);
  return ZipReader(archive);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<std::vector<StoredEntry>> central_directory_entries(std::string_view bytes) {
  const auto end = find_end_record(bytes);
  if (!end) return fail("no end of central directory");
  std::uint64_t entries = le(bytes, *end + 10, 2);
  std::uint64_t size = le(bytes, *end + 12, 4);
  std::uint64_t offset = le(bytes, *end + 16, 4);
  const bool zip64 = entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
  if (zip64) {
    if (*end < 20 || le(bytes, *end - 20, 4) != kZip64EndLocator) return fail("no zip64 end locator");
    const std::uint64_t record = le(bytes, *end - 20 + 8, 8);
    if (!has_signature(bytes, record, kZip64End) || bytes.size() - record < 56) return fail("no zip64 end record");
    entries = le(bytes, static_cast<std::size_t>(record) + 32, 8);
    size = le(bytes, static_cast<std::size_t>(record) + 40, 8);
    offset = le(bytes, static_cast<std::size_t>(record) + 48, 8);
  }
  // Bytes in front of the archive (a self-extractor's stub) move the directory: it then ends
  // where the end records begin, and every entry moves by as much.
  std::uint64_t shift = 0;
  if (entries > 0 && !has_signature(bytes, offset, kCentralHeader)) {
    if (zip64 || size > *end) return fail("central directory not found");
    shift = (*end - size) - offset;
    offset = *end - size;
  }

  std::vector<StoredEntry> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, 1u << 20)));
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (!has_signature(bytes, at, kCentralHeader) || bytes.size() - at < kCentralHeaderSize) {
      return fail("central directory header out of bounds");
    }
    const auto pos = static_cast<std::size_t>(at);
    const std::uint64_t name_length = le(bytes, pos + 28, 2);
    const std::uint64_t extra_length = le(bytes, pos + 30, 2);
    const std::uint64_t comment_length = le(bytes, pos + 32, 2);
    const std::uint64_t record = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (bytes.size() - at < record) return fail("central directory header out of bounds");
    StoredEntry entry;
    entry.name = std::string(bytes.substr(pos + kCentralHeaderSize, static_cast<std::size_t>(name_length)));
    entry.flags = static_cast<std::uint16_t>(le(bytes, pos + 8, 2));
    entry.method = static_cast<std::uint16_t>(le(bytes, pos + 10, 2));
    entry.crc = static_cast<std::uint32_t>(le(bytes, pos + 16, 4));
    entry.compressed = le(bytes, pos + 20, 4);
    entry.size = le(bytes, pos + 24, 4);
    entry.local_header = le(bytes, pos + 42, 4) + shift;
    // Sizes or the offset in a zip64 field, encryption, or another method: libzip reads it.
    entry.direct = (entry.method == 0 || entry.method == 8) && (entry.flags & 0x41) == 0 &&
                   entry.compressed != 0xFFFFFFFF && entry.size != 0xFFFFFFFF && le(bytes, pos + 42, 4) != 0xFFFFFFFF;
    out.push_back(std::move(entry));
    at += record;
  }
  return out;
}

Result<std::vector<std::string>> central_directory_names(std::string_view bytes) {
  auto entries = central_directory_entries(bytes);
  if (!entries) return fail(std::move(entries.error()));
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

EntryRead read_entry_direct(std::string_view bytes, const StoredEntry& entry, std::string& buffer,
                            const std::function<bool(std::string_view)>& sink) {
  constexpr std::uint32_t kLocalHeader = 0x04034b50;
  constexpr std::size_t kLocalHeaderSize = 30;
  if (!entry.direct || !has_signature(bytes, entry.local_header, kLocalHeader) ||
      bytes.size() - entry.local_header < kLocalHeaderSize) {
    return EntryRead::NotOpened;
  }
  const auto pos = static_cast<std::size_t>(entry.local_header);
  const std::uint64_t start = entry.local_header + kLocalHeaderSize + le(bytes, pos + 26, 2) + le(bytes, pos + 28, 2);
  if (start > bytes.size() || bytes.size() - start < entry.compressed) return EntryRead::NotOpened;
  const std::string_view data = bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.compressed));

  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t produced = 0;
  auto take = [&](std::string_view chunk) {
    produced += chunk.size();
    // More bytes than the entry declares: a forged archive.
    if (produced > entry.size) return EntryRead::TooLong;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    return sink(chunk) ? EntryRead::Done : EntryRead::Stopped;
  };
  if (entry.method == 0) {
    for (std::size_t at = 0; at < data.size(); at += buffer.size()) {
      if (auto r = take(data.substr(at, buffer.size())); r != EntryRead::Done) return r;
    }
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return EntryRead::Corrupt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    EntryRead result = EntryRead::Done;
    for (int code = Z_OK; code != Z_STREAM_END;) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      code = inflate(&stream, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END) {
        result = EntryRead::Corrupt;
        break;
      }
      const std::size_t n = buffer.size() - stream.avail_out;
      if (n == 0 && code != Z_STREAM_END) {  // no progress: the stream ends early
        result = EntryRead::Corrupt;
        break;
      }
      if (result = take(std::string_view(buffer.data(), n)); result != EntryRead::Done) break;
    }
    inflateEnd(&stream);
    if (result != EntryRead::Done) return result;
  }
  if (produced != entry.size || static_cast<std::uint32_t>(crc) != entry.crc) return EntryRead::Corrupt;
  return EntryRead::Done;
}

Result<std::vector<std::string>> raw_entry_names(const ZipReader& reader, std::string_view bytes) {
  auto names = central_directory_names(bytes);
  if (!names) return fail(std::move(names.error()));
  const std::uint64_t count = reader.entry_count();
  if (names->size() != count) return fail("entry count differs from the central directory");
  for (std::uint64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(reader.get(), i, ZIP_FL_ENC_RAW);
    if (stored == nullptr) return fail(zip_strerror(reader.get()));
    std::string shown = (*names)[static_cast<std::size_t>(i)];
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    if (shown != stored) return fail("entry name differs from the central directory");
  }
  return names;
}

}  // namespace corvanthe
