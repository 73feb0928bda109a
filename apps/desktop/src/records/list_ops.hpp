#pragma once
// Small list operations several modules share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/addon.hpp"

namespace corvanthe {

// The ASCII letters and digits of a text, in order, letters lower-cased; the rest dropped.
std::string normalize_alnum_lower(std::string_view text);

// The decimal text of each id, in list order.
std::vector<std::string> decimal_id_texts(const std::vector<std::uint32_t>& ids);

// Screenshots without the entries lacking a url; an entry without a thumbnail gets its url.
std::vector<CfScreenshot> clean_curseforge_screenshots(std::vector<CfScreenshot> shots);

// Drops each text equal, byte for byte, to the one before it.
std::vector<std::string> dedup_adjacent_texts(const std::vector<std::string>& texts);

// True when the list holds `name`, ASCII letters compared without regard to case.
bool find_folder_ignore_case(const std::vector<std::string>& folders, std::string_view name);

// True when each term occurs, byte for byte, in `first` or in `second`; true for no terms.
bool terms_in_name_or_summary(const std::vector<std::string>& terms, std::string_view first, std::string_view second);

}  // namespace corvanthe
