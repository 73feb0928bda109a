#pragma once
// Reading zip archives held in memory: libzip over the caller's bytes (never copied), and
// the entry names exactly as the central directory stores them.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"

struct zip;

namespace corvanthe {

// A read-only libzip handle over bytes that the caller keeps alive for the handle's life.
// Several readers may share one buffer, each on its own thread.
class ZipReader {
 public:
  // Fails with libzip's description when the bytes are not a zip archive. `check` asks
  // libzip for its stricter consistency checks (ZIP_CHECKCONS).
  static Result<ZipReader> open(std::string_view bytes, bool check = false);

  ZipReader(ZipReader&&) noexcept = default;
  ZipReader& operator=(ZipReader&&) noexcept = default;

  zip* get() const { return archive_.get(); }
  std::uint64_t entry_count() const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  explicit ZipReader(zip* archive) : archive_(archive) {}
  std::unique_ptr<zip, Closer> archive_;
};

// One entry as the central directory stores it: enough to read its data without libzip.
struct StoredEntry {
  std::string name;  // raw bytes: a NUL inside stays in the text (libzip shows it as a space)
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header = 0;
  // Stored or deflated, not encrypted, its sizes and offset in the directory itself (no
  // zip64 field): `read_entry_direct` reads it. Any other entry is read through libzip.
  bool direct = false;
};

// Every entry, in central-directory order. Fails when the central directory cannot be
// found or runs past the end of the bytes.
Result<std::vector<StoredEntry>> central_directory_entries(std::string_view bytes);

// The stored name of every entry, in central-directory order, as raw bytes.
Result<std::vector<std::string>> central_directory_names(std::string_view bytes);

// How `read_entry_direct` ended.
enum class EntryRead {
  Done,
  NotOpened,  // not readable here, or its data lies outside the bytes
  Corrupt,    // the data does not inflate, or its size or CRC is not the declared one
  TooLong,    // more bytes than the entry declares: a forged archive
  Stopped,    // the sink said stop
};

// Reads one `direct` entry's data straight from the archive's bytes, with no libzip handle
// (so that threads extracting one archive share nothing), handing `sink` each chunk of up to
// `buffer.size()` bytes; checks the size and the CRC the directory declares.
EntryRead read_entry_direct(std::string_view bytes, const StoredEntry& entry, std::string& buffer,
                            const std::function<bool(std::string_view)>& sink);

// The raw name of every entry of `reader` (opened over `bytes`), index by index, after a
// check that libzip names the same entries: its name of each entry must equal the raw one
// but for a NUL, which libzip shows as a space. Fails with a reason when they disagree.
Result<std::vector<std::string>> raw_entry_names(const ZipReader& reader, std::string_view bytes);

// Of the entries that name one file, keeps only the last in archive order, as unpacking them
// one after another would leave it, so that no two writers ever share a file; the kept ones
// stay in archive order. `file_of(entry)` gives the file an entry names, one spelling for
// all ("A/x.lua", "A/./x.lua", "A//x.lua" and a duplicate give the same text).
template <class Entry, class FileOf>
void keep_last_entry_per_file(std::vector<Entry>& entries, FileOf file_of) {
  std::unordered_set<std::string> seen;
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(file_of(*it)).second) kept.push_back(std::move(*it));
  }
  entries.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

}  // namespace corvanthe
