/*
 * Turns names into slug ids and handles the small text jobs around them. A new id comes from
 * character_id_from_name and then goes through unique_character_id, which compares it with the ids
 * already in the list. The other functions cut UTF-8 text without splitting a character and read
 * decimal numbers; they share no state.
 */
#include "guide/character_ids.hpp"

#include <algorithm>
#include <limits>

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
  // Bytes outside the three cases are dropped without a dash, so realm "Area 52" with name "Zoë"
  // gives "area-52-zo".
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
  // Counting starts at 2, so with "bob" and "bob-2" taken the result is "bob-3".
  for (std::size_t n = 2; taken(id); ++n) id = format("{}-{}", base, n);
  return id;
}

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string first_scalars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts before the lead byte of the first scalar past the limit: "aéb" with limit 2 keeps three
    // bytes, "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::optional<std::uint32_t> parse_guide_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow on long input; 4294967296 is
    // refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace corvanthe
