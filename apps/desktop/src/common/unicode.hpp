#pragma once
// Unicode lower-casing and character classes of UTF-8 text, and a keyed stable sort.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanthe {

// Full lower-casing of UTF-8 text by the Unicode case tables (the C library's tables for
// one-to-one mappings, plus U+0130, which lower-cases to two characters). Ill-formed
// bytes are kept as they are.
std::string unicode_lower(std::string_view text);

// One character of UTF-8 text: its code point and length at `i`, length 0 when the bytes
// there are ill-formed.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& code_point);
void append_utf8(std::string& out, std::uint32_t code_point);
// Unicode letters and digits (alphabetic or numeric), and white space.
bool is_unicode_alnum(std::uint32_t code_point);
bool is_unicode_space(std::uint32_t code_point);

// Sorts `items` stably by `key_of(item)`, computed once per item rather than once per
// comparison (lower-casing is the costly part of these orders).
template <class T, class KeyOf>
void stable_sort_by_key(std::vector<T>& items, KeyOf key_of) {
  using Key = std::decay_t<std::invoke_result_t<KeyOf&, const T&>>;
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(std::as_const(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

}  // namespace corvanthe
