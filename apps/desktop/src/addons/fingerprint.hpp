#pragma once
// Folder fingerprints: one 32-bit number from the files an add-on folder loads, as the
// CurseForge fingerprint match expects it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace corvanthe {

class TaskPool;

// MurmurHash2 (seed 1) of the bytes without tab, line feed, carriage return and space.
std::uint32_t murmur2_fingerprint(std::string_view bytes);

// The names of folders, each listed once and kept by lower-cased name (ASCII letters only;
// the first name in listing order wins), for the letter-case fallback of many references.
// Lives as long as one fingerprint: a folder listed once is not listed again.
class FolderListingCache {
 public:
  // Null when the folder cannot be listed.
  const std::unordered_map<std::string, std::string>* names_in(const std::filesystem::path& folder);

 private:
  struct Listing {
    std::unordered_map<std::string, std::string> names;
    bool listed = false;
  };
  std::unordered_map<std::string, Listing> listings_;
};

// `relative` ("/"-separated) taken from `directory`, matching each piece in any ASCII
// letter case when its exact spelling is not there. Only paths that stay inside `root`
// are answered: an absolute path, or one whose ".." climbs above `root`, gives nothing.
// With a cache, the letter-case fallback lists each folder once.
std::optional<std::filesystem::path> join_include_path(const std::filesystem::path& root,
                                                       const std::filesystem::path& directory,
                                                       std::string_view relative,
                                                       FolderListingCache* cache = nullptr);

// The fingerprint of one add-on folder inside the AddOns folder `root`: every TOC file and
// a top-level bindings.xml, and every file they name (through TOC lines and XML Include
// and Script elements), each hashed once. Nothing when no file could be hashed.
std::optional<std::uint32_t> addon_fingerprint(const std::filesystem::path& root,
                                               const std::filesystem::path& folder_path);
// The same with the folder's parent as the root.
std::optional<std::uint32_t> addon_fingerprint(const std::filesystem::path& folder_path);

// The fingerprints of many folders, in their order. With a pool, the folders are shared
// out between its workers and the calling thread; the answer is the same as one pass on
// the calling thread. Safe to call from a worker of the same pool.
std::vector<std::optional<std::uint32_t>> addon_fingerprints(const std::filesystem::path& root,
                                                             const std::vector<std::filesystem::path>& folders,
                                                             TaskPool* pool = nullptr);

}  // namespace corvanthe
