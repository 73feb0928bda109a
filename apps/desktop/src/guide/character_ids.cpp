#include "guide/character_ids.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/text.hpp"
#include "guide/runtime.hpp"

namespace corvanthe {

std::string character_id_from_name(std::string_view name, std::optional<std::string_view> realm) {
  std::string base;
  if (realm && !trim(*realm).empty()) {
    base = format("{}-{}", trim(*realm), trim(name));
  } else {
    base = std::string(trim(name));
  }
  std::string slug;
  for (const char c : base) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c == ' ' || c == '-' || c == '_') {
      if (!slug.empty() && slug.back() != '-') slug += '-';
    }
  }
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return format("char-{}", guide_unix_now());
  const auto last = slug.find_last_not_of('-');
  slug = slug.substr(first, last - first + 1);
  if (slug.size() > kGuideCharacterIdLimit) slug.resize(kGuideCharacterIdLimit);
  return slug;
}

std::string unique_character_id(const std::string& base, const std::vector<GuideCharacterRecord>& characters) {
  const auto taken = [&](const std::string& id) {
    return std::any_of(characters.begin(), characters.end(), [&](const auto& c) { return c.id == id; });
  };
  std::string id = base;
  for (std::size_t n = 2; taken(id); ++n) id = format("{}-{}", base, n);
  return id;
}

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace corvanthe
