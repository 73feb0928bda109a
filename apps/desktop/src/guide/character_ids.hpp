#pragma once
// How a guide character's id is made from its name (and realm), and kept unique.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/records.hpp"

namespace corvanthe {

inline constexpr std::size_t kGuideCharacterIdLimit = 72;

// "{realm}-{name}" (or the name alone) as a lower-case slug of ASCII letters, digits and
// single dashes, at most 72 characters; "char-{unix seconds}" when nothing is left.
std::string character_id_from_name(std::string_view name, std::optional<std::string_view> realm = std::nullopt);

// `base`, or "{base}-2", "{base}-3" … : the first that no character of the list has.
std::string unique_character_id(const std::string& base, const std::vector<GuideCharacterRecord>& characters);

// Unicode scalar values of UTF-8 text (a stray byte counts as one).
std::size_t scalar_count(std::string_view text);
// The first `limit` scalar values of the text.
std::string first_scalars(std::string_view text, std::size_t limit);
// An unsigned 32-bit decimal with an optional leading "+"; digits only otherwise.
std::optional<std::uint32_t> parse_guide_u32(std::string_view text);

}  // namespace corvanthe
