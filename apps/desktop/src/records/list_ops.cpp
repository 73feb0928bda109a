#include "records/list_ops.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace corvanthe {

std::string normalize_alnum_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> decimal_id_texts(const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(std::to_string(id));
  return out;
}

std::vector<CfScreenshot> clean_curseforge_screenshots(std::vector<CfScreenshot> shots) {
  std::erase_if(shots, [](const CfScreenshot& s) { return s.url.empty(); });
  for (auto& s : shots) {
    if (s.thumbnail_url.empty()) s.thumbnail_url = s.url;
  }
  return shots;
}

std::vector<std::string> dedup_adjacent_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    if (out.empty() || out.back() != t) out.push_back(t);
  }
  return out;
}

bool find_folder_ignore_case(const std::vector<std::string>& folders, std::string_view name) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return iequals_ascii(f, name); });
}

bool terms_in_name_or_summary(const std::vector<std::string>& terms, std::string_view first, std::string_view second) {
  return std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
    return first.find(term) != std::string_view::npos || second.find(term) != std::string_view::npos;
  });
}

}  // namespace corvanthe
