#include "addons/toc.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "records/curseforge_ids.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

const RE2& texture_escape() {
  static const RE2 pattern(R"(\|T[^|]*\|t)");
  return pattern;
}

const RE2& colour_escape() {
  static const RE2 pattern(R"(\|c[0-9a-fA-F]{8}|\|r)");
  return pattern;
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<std::string> non_empty(const std::map<std::string, std::string>& keys, const char* key) {
  auto found = keys.find(key);
  if (found == keys.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace

const std::vector<std::string_view>& toc_suffixes(Flavor flavor) {
  static const std::vector<std::string_view> mainline = {"_Mainline", "-Mainline"};
  static const std::vector<std::string_view> classic = {"_Mists", "-Mists",   "_Cata",    "-Cata",
                                                        "_Wrath", "-Wrath",   "_Classic", "-Classic"};
  static const std::vector<std::string_view> era = {"_Vanilla", "-Vanilla", "_Classic", "-Classic"};
  static const std::vector<std::string_view> anniversary = {"_TBC", "-TBC", "_BCC", "-BCC", "_Vanilla", "-Vanilla"};
  static const std::vector<std::string_view> forever = {"_Forever", "-Forever"};
  switch (flavor) {
    case Flavor::Classic:
    case Flavor::ClassicPtr:
      return classic;
    case Flavor::ClassicEra:
      return era;
    case Flavor::ClassicAnniversary:
      return anniversary;
    case Flavor::Forever:
      return forever;
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta:
    case Flavor::Unknown:
      break;
  }
  return mainline;
}

std::string clean_toc_text(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, texture_escape(), "");
  RE2::GlobalReplace(&out, colour_escape(), "");
  return trimmed(out);
}

bool is_other_toc_file(const fs::path& main_toc_path, const fs::path& candidate) {
  const std::string ext = candidate.extension().string();
  if (ext.size() != 4 || !is_valid_utf8(ext) || !iequals_ascii(std::string_view(ext).substr(1), "toc")) return false;
  return candidate != main_toc_path && is_regular(candidate);
}

std::optional<fs::path> find_toc_file(const fs::path& folder_path, std::string_view folder_name, Flavor flavor) {
  for (std::string_view suffix : toc_suffixes(flavor)) {
    fs::path candidate = folder_path / format("{}{}.toc", folder_name, suffix);
    if (is_regular(candidate)) return candidate;
  }
  fs::path plain = folder_path / format("{}.toc", folder_name);
  if (is_regular(plain)) return plain;

  std::error_code error;
  fs::directory_iterator it(folder_path, error);
  if (error) return std::nullopt;
  const std::string wanted = ascii_lower(format("{}.toc", folder_name));
  std::optional<fs::path> first_toc;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // The name first: only a candidate costs a look at the file itself.
    if (!is_valid_utf8(name)) continue;
    const std::string lower = ascii_lower(name);
    const bool exact = lower == wanted;
    if (!exact && (first_toc || !lower.ends_with(".toc"))) continue;
    if (!is_regular(path)) continue;
    if (exact) return path;
    first_toc = path;
  }
  return first_toc;
}

Result<TocMetadata> parse_toc_file(const fs::path& folder_path, std::string_view folder_name,
                                   const fs::path& toc_path) {
  auto bytes = files::read_file_prefix(toc_path, kMaxTocParseBytes);
  if (!bytes) return fail(format("Failed to read {}: {}", toc_path.string(), bytes.error()));
  // A file cut at the bound loses its last, partial line.
  if (bytes->size() == kMaxTocParseBytes) {
    const auto last = bytes->rfind('\n');
    bytes->resize(last == std::string::npos ? 0 : last + 1);
  }
  std::string text = lossy_utf8(*bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  TocMetadata meta;
  meta.folder_name = std::string(folder_name);
  meta.folder_path = folder_path;
  meta.toc_path = toc_path;

  std::map<std::string, std::string> keys;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = trim(rest.substr(0, newline));
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (line.empty()) continue;
    if (line.starts_with("##")) {
      std::string_view body = line.substr(2);
      const std::size_t colon = body.find(':');
      if (colon == std::string_view::npos) continue;
      keys.try_emplace(ascii_lower(trim(body.substr(0, colon))), trimmed(body.substr(colon + 1)));
      continue;
    }
    if (line.starts_with('#')) continue;
    std::string file(line);
    std::replace(file.begin(), file.end(), '\\', '/');
    meta.files.push_back(std::move(file));
  }

  auto title = keys.find("title");
  meta.title = clean_toc_text(title != keys.end() ? std::string_view(title->second) : folder_name);
  if (meta.title.empty()) meta.title = std::string(folder_name);
  if (auto found = keys.find("notes"); found != keys.end()) meta.notes = clean_toc_text(found->second);
  if (auto found = keys.find("author"); found != keys.end()) meta.author = clean_toc_text(found->second);
  if (auto found = keys.find("version"); found != keys.end()) meta.version = found->second;
  if (auto found = keys.find("interface"); found != keys.end()) meta.interface = found->second;
  if (auto found = keys.find("x-curse-project-id"); found != keys.end()) {
    meta.curse_project_id = curseforge::parse_curseforge_id(found->second);
  }
  meta.wowi_id = non_empty(keys, "x-wowi-id");
  meta.wago_id = non_empty(keys, "x-wago-id");
  meta.part_of = non_empty(keys, "x-part-of");
  return meta;
}

namespace {

// Fills the identifiers and the version that the main TOC lacks from the folder's other
// TOC files, first in path order winning.
void fill_from_other_tocs(TocMetadata& meta) {
  const auto complete = [&] {
    return meta.curse_project_id && meta.wowi_id && meta.wago_id && meta.part_of && !meta.version.empty();
  };
  if (complete()) return;
  std::error_code error;
  fs::directory_iterator it(meta.folder_path, error);
  if (error) return;
  std::vector<fs::path> others;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    if (is_other_toc_file(meta.toc_path, it->path())) others.push_back(it->path());
  }
  std::sort(others.begin(), others.end());
  for (const auto& path : others) {
    auto other = parse_toc_file(meta.folder_path, meta.folder_name, path);
    if (!other) continue;
    if (!meta.curse_project_id) meta.curse_project_id = other->curse_project_id;
    if (!meta.wowi_id) meta.wowi_id = other->wowi_id;
    if (!meta.wago_id) meta.wago_id = other->wago_id;
    if (!meta.part_of) meta.part_of = other->part_of;
    if (meta.version.empty()) meta.version = other->version;
    if (complete()) return;
  }
}

}  // namespace

std::vector<TocMetadata> scan_addon_folders(const fs::path& addons_path, Flavor flavor) {
  std::vector<TocMetadata> out;
  std::error_code error;
  fs::directory_iterator it(addons_path, error);
  if (error) return out;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (!is_valid_utf8(name)) continue;
    if (name.starts_with('.') || name.starts_with("Blizzard_")) continue;
    std::error_code kind_error;
    if (!fs::is_directory(path, kind_error)) continue;
    auto toc = find_toc_file(path, name, flavor);
    if (!toc) continue;
    auto meta = parse_toc_file(path, name, *toc);
    if (!meta) continue;
    fill_from_other_tocs(*meta);
    out.push_back(std::move(*meta));
  }
  stable_sort_by_key(out, [](const TocMetadata& meta) { return unicode_lower(meta.title); });
  return out;
}

}  // namespace corvanthe
