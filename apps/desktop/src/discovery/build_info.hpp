#pragma once
// The launcher's `.build.info` file beside the product folders: a `|`-separated table whose
// header names the columns ("Product!STRING:0", "Version!STRING:0", ...).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthe {

namespace fs = std::filesystem;

struct BuildInfoRow {
  std::string product;  // trimmed; empty when the line has no such column
  std::string version;  // trimmed
  bool has_product = false;
};

// The data lines of `folder/.build.info` with their product and version columns. Nothing
// when the file cannot be read, is not UTF-8 or has no "Product!" column; without a
// "Version!" column every version reads as empty only when `need_version` is false,
// otherwise there is nothing.
std::optional<std::vector<BuildInfoRow>> read_build_info(const fs::path& folder, bool need_version = true);

// Whether `folder/.build.info` is a regular file; nothing when there is no folder.
std::optional<bool> build_info_exists(const std::optional<fs::path>& folder);

// The retail expansion named by the first line of the `.build.info` beside `folder` whose
// product is one of `product_codes` (ASCII case ignored) and whose version starts with a
// known major version.
std::optional<std::string> expansion_name_for_version(const fs::path& folder,
                                                      const std::vector<std::string>& product_codes);

// The classic expansion of the first "wow_classic" line (exact case) with a known version.
std::optional<std::string> classic_expansion_name(const fs::path& folder);

// The folder that holds `path`, ignoring trailing separators; nothing at the top.
std::optional<fs::path> parent_folder(const fs::path& path);

}  // namespace corvanthe
