#pragma once
// Table-of-contents files: the add-on folders of one client, the TOC file that the
// client's flavour loads, and what its key lines say.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/enums.hpp"

namespace corvanthe {

struct TocMetadata {
  std::string folder_name;
  std::filesystem::path folder_path;  // the AddOns folder joined with the name, as listed
  std::filesystem::path toc_path;
  std::string title;
  std::string version;
  std::string author;
  std::string notes;
  std::vector<std::string> files;  // non-comment lines, with "\" turned into "/"
  std::optional<std::string> interface;
  std::optional<std::uint32_t> curse_project_id;
  std::optional<std::string> wowi_id;
  std::optional<std::string> wago_id;
  std::optional<std::string> part_of;
};

// The file-name suffixes tried, in order, before the plain "{folder}.toc".
const std::vector<std::string_view>& toc_suffixes(Flavor flavor);

// Every add-on folder of `addons_path` with a readable TOC, sorted by lower-cased title
// (stable). Never fails: an AddOns folder that cannot be listed gives an empty list.
// Only the lines of a TOC file's first MiB are read, so a huge file cannot fill the
// scan's memory (its fingerprint still covers the whole file).
inline constexpr std::size_t kMaxTocParseBytes = std::size_t{1} << 20;

std::vector<TocMetadata> scan_addon_folders(const std::filesystem::path& addons_path, Flavor flavor);

std::optional<std::filesystem::path> find_toc_file(const std::filesystem::path& folder_path,
                                                   std::string_view folder_name, Flavor flavor);

Result<TocMetadata> parse_toc_file(const std::filesystem::path& folder_path, std::string_view folder_name,
                                   const std::filesystem::path& toc_path);

// Without texture escapes (|T...|t), then without colour escapes (|cAARRGGBB, |r), trimmed.
std::string clean_toc_text(std::string_view text);

// A regular file other than the main TOC whose extension is "toc" in any letter case.
bool is_other_toc_file(const std::filesystem::path& main_toc_path, const std::filesystem::path& candidate);

}  // namespace corvanthe
