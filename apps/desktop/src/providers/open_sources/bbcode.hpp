#pragma once
// WoWInterface's bracket markup ([b], [url=...], [img], [list], [*] ...) as HTML for the
// detail view.
#include <string>
#include <string_view>

namespace corvanthe {

// The markup as HTML. The source's "&", "<" and ">" are escaped first, so only the elements
// made here are markup. Safe for text from outside: attribute values have their quotes
// (and brackets) escaped, and links and images are written only for http and https
// addresses; any other link keeps its text and loses its target. Linear in the length of
// the text (RE2); never fails; safe from any thread.
std::string bbcode_to_html(std::string_view text);

}  // namespace corvanthe
