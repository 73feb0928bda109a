#pragma once
// The guide data files carried inside the program, embedded into the core at build time
// from apps/desktop/data: their text exactly as it stands in the files.
#include <string_view>

namespace corvanthe {

std::string_view carried_forever_guide_text();        // forever_guide.json
std::string_view carried_forever_guide_30_60_text();  // forever_guide_30_60.json
std::string_view carried_class_guides_text();         // forever_class_guides.json

}  // namespace corvanthe
