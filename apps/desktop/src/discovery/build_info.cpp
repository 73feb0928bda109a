/*
 * Reads the launcher's `.build.info` table and derives expansion names from it. The two name
 * lookups step from a product folder to its parent, read the table there and compare the version
 * with a list of major versions. Whatever is missing on the way, from the parent folder to a known
 * version, ends as an empty result and not as an error.
 */
#include "discovery/build_info.hpp"

#include <system_error>

#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

namespace {

// Empty cells are kept so that a cell's index matches its header column: "a||b" gives "a", "" and
// "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Lines split on "\n", each without a trailing "\r"; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Matches by prefix because a header cell carries its type after the name, as in
// "Product!STRING:0".
std::optional<std::size_t> column_starting(const std::vector<std::string_view>& header, std::string_view prefix) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i].starts_with(prefix)) return i;
  }
  return std::nullopt;
}

// The prefixes end in a dot, so "1.15.7" does not match "11." and "50.1" does not match "5.".
bool starts_with_major(std::string_view version, std::string_view prefix) { return version.starts_with(prefix); }

}  // namespace

std::optional<fs::path> parent_folder(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path trimmed_path(text);
  // Trailing separators are gone by now, so "/games/wow/" gives "/games". A bare "wow" has an
  // empty parent, which becomes ".".
  if (!trimmed_path.has_relative_path()) return std::nullopt;  // "/" or ""
  fs::path parent = trimmed_path.parent_path();
  if (parent.empty()) return fs::path(".");
  return parent;
}

std::optional<std::vector<BuildInfoRow>> read_build_info(const fs::path& folder, bool need_version) {
  auto text = files::read_file(folder / ".build.info");
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  // Lines and cells are views into `text`; the rows copy what they keep, so they may outlive it.
  auto lines = lines_of(*text);
  if (lines.empty()) return std::nullopt;
  auto header = split(lines.front(), '|');
  auto product = column_starting(header, "Product!");
  auto version = column_starting(header, "Version!");
  if (!product || (need_version && !version)) return std::nullopt;
  std::vector<BuildInfoRow> rows;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    auto cells = split(lines[n], '|');
    BuildInfoRow row;
    // A line too short for the product column still yields a row, with `has_product` false, so
    // rows stay in step with the data lines.
    if (*product < cells.size()) {
      row.has_product = true;
      row.product = trimmed(cells[*product]);
    }
    if (version && *version < cells.size()) row.version = trimmed(cells[*version]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<bool> build_info_exists(const std::optional<fs::path>& folder) {
  if (!folder) return std::nullopt;
  std::error_code error;
  return fs::is_regular_file(*folder / ".build.info", error);
}

std::optional<std::string> expansion_name_for_version(const fs::path& folder,
                                                      const std::vector<std::string>& product_codes) {
  auto parent = parent_folder(folder);
  if (!parent) return std::nullopt;
  auto rows = read_build_info(*parent);
  if (!rows) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kRetail[] = {
      {"13.", "The Last Titan"}, {"12.", "Midnight"}, {"11.", "The War Within"}, {"10.", "Dragonflight"}};
  for (const auto& row : *rows) {
    bool ours = false;
    for (const auto& code : product_codes) ours = ours || iequals_ascii(row.product, code);
    // A version under three characters cannot hold a prefix such as "11.".
    if (!ours || row.version.size() < 3) continue;
    // A matching product with an unlisted major version does not end the search; later lines are
    // still tried. Product "wow" with version "11.1.5" gives "The War Within".
    for (const auto& [prefix, name] : kRetail) {
      if (starts_with_major(row.version, prefix)) return std::string(name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> classic_expansion_name(const fs::path& folder) {
  auto parent = parent_folder(folder);
  if (!parent) return std::nullopt;
  auto rows = read_build_info(*parent);
  if (!rows) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kClassic[] = {
      {"6.", "Warlords of Draenor"}, {"5.", "Mists of Pandaria"}, {"4.", "Cataclysm"},
      {"3.", "Wrath of the Lich King"}, {"2.", "Burning Crusade"}};
  for (const auto& row : *rows) {
    // Unlike the retail lookup this compares the product exactly, so "WOW_CLASSIC" is skipped.
    // Version "5.5.0" gives "Mists of Pandaria".
    if (row.product != "wow_classic" || row.version.size() < 2) continue;
    for (const auto& [prefix, name] : kClassic) {
      if (starts_with_major(row.version, prefix)) return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace corvanthe
