#pragma once
// Reading zip archives held in memory: libzip over the caller's bytes (never copied), and
// the entry names exactly as the central directory stores them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The stored name of every entry, in central-directory order, as raw bytes: a NUL inside a
// name stays in the text (libzip shows it as a space).
// Fails when the central directory cannot be found or runs past the end of the bytes.
Result<std::vector<std::string>> central_directory_names(std::string_view bytes);

// The raw name of every entry of `reader` (opened over `bytes`), index by index, after a
// check that libzip names the same entries: its name of each entry must equal the raw one
// but for a NUL, which libzip shows as a space. Fails with a reason when they disagree.
Result<std::vector<std::string>> raw_entry_names(const ZipReader& reader, std::string_view bytes);

}  // namespace corvanthe
