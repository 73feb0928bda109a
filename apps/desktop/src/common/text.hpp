#pragma once
// Small text helpers shared by every module.
#include <string>
#include <string_view>
#include <vector>

namespace corvanthe {

// Removes Unicode white space from both ends of UTF-8 text.
std::string_view trim(std::string_view text);
inline std::string trimmed(std::string_view text) { return std::string(trim(text)); }
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// The pieces of UTF-8 text between runs of Unicode white space; no empty pieces.
std::vector<std::string> split_whitespace(std::string_view text);

// A text fit for one part of a file name: every character but an ASCII letter, an ASCII
// digit or "-" becomes one "_" (one per character, however many bytes it takes in UTF-8;
// a byte that starts no valid character counts as one).
std::string sanitize_file_component(std::string_view text);

}  // namespace corvanthe
