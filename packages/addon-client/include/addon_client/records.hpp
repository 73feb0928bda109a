#pragma once
// The mirror's records. They resemble the CurseForge API's but have their own fields and
// widths: ids and counts are signed 64-bit, the score a 32-bit float. They are read from a
// parsed JSON document, where a key given twice holds its later value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace addon_client {

using Json = nlohmann::ordered_json;

struct CfCompatAuthor {
  std::string name;
};

struct CfCompatLogo {
  std::string thumbnail_url;
};

struct CfCompatLinks {
  std::string website_url;
};

struct CfCompatCategory {
  std::uint32_t id = 0;
  std::string name;
  std::string slug;
};

struct CfCompatFileIndex {
  std::string game_version;
  std::int64_t file_id = 0;
  std::string filename;
  std::int64_t release_type = 0;
  std::optional<std::uint32_t> game_version_type_id;
};

struct CfCompatMod {
  std::int64_t id = 0;
  std::string name;
  std::string slug;
  std::string summary;
  std::int64_t download_count = 0;
  std::vector<CfCompatAuthor> authors;
  std::vector<CfCompatCategory> categories;
  std::optional<CfCompatLogo> logo;
  std::optional<CfCompatLinks> links;
  std::optional<std::string> date_modified;
  std::vector<CfCompatFileIndex> latest_files_indexes;
  float search_score = 0;
  std::string provider = "curseforge";
  bool mirrored = false;
};

// Thrown inside the readers; the read functions catch it.
struct ReadFailure {
  std::string message;
};

// One record from an object or an array of its field values; the error names what failed.
template <class T>
struct ReadResult {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

ReadResult<CfCompatMod> read_compat_mod(const Json& value);
ReadResult<CfCompatFileIndex> read_compat_file_index(const Json& value);

}  // namespace addon_client
