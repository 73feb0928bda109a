/*
 * Builds the address of one page of the mirror's mod search, has the caller's exchange fetch it
 * and turns the reply into records. The base address is chosen first and passed to search_mods,
 * which joins it with the query, flavor and page offset and gives the body of a 2xx reply to the
 * record reader. Trimming and slash stripping are shared helpers, so a blank query counts as no
 * query. Failures show as an empty list or optional, and nothing is kept between calls.
 */
#include "addon_client/mirror.hpp"

#include <algorithm>
#include <cstdlib>

namespace addon_client {

namespace {

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point of the UTF-8 sequence `s` (a stray byte stands for itself).
std::uint32_t decode(std::string_view s) {
  // `s` must not be empty. Its length decides how many low bits of the lead byte count, and each
  // later byte adds six: E2 80 89 gives 2, then 0x80, then 0x2009, a thin space.
  auto c = static_cast<unsigned char>(s[0]);
  std::uint32_t cp = s.size() == 1 ? c : s.size() == 2 ? (c & 0x1F) : s.size() == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return cp;
}

// Judged from the lead byte alone: 0xC3 gives 2, 0xE2 gives 3. A byte that cannot lead gives 1, so
// trim can still step over it.
std::size_t sequence_length(unsigned char c) {
  return c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
}

// Removes Unicode white space from both ends.
std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    // Capped at what is left, because a sequence cut off at the end announces more bytes than
    // there are.
    auto len = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_unicode_space(decode(text.substr(0, len)))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Steps back over at most three continuation bytes, so that the last character is tested
    // whole: for E2 80 89 the start ends up on E2.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot start a sequence, where sequence_length would answer 1.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The same character must not have a second, longer spelling: C1 81 decodes to 0x41, which
    // fits in one byte, and is refused.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string mirror_base_url(std::string_view service_origin, const std::optional<std::string>& variable) {
  if (variable && valid_utf8(*variable)) {
    // Blanks go before slashes, since a slash followed by a blank is not at the end yet. A value
    // such as "///" leaves nothing and falls through to the service's origin.
    auto base = without_trailing_slashes(trim(*variable));
    if (!base.empty()) return std::string(base);
  }
  return std::string(without_trailing_slashes(service_origin)) + std::string(kMirrorPath);
}

std::string mirror_base_url(std::string_view service_origin) {
  // The copy supplies the terminating null that getenv needs and a string_view does not promise.
  const char* value = std::getenv(std::string(kMirrorUrlVariable).c_str());
  return mirror_base_url(service_origin, value ? std::optional<std::string>(value) : std::nullopt);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up give table positions 8 to 15 below: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string build_mod_search_url(std::string_view base, std::string_view search_filter,
                                 std::string_view flavor_text, std::uint64_t index, std::uint64_t page_size) {
  std::string url(without_trailing_slashes(base));
  url += "/mods/search?gameId=1&index=" + std::to_string(index) + "&pageSize=" + std::to_string(page_size) +
         "&sortField=2&sortOrder=desc";
  if (auto filter = trim(search_filter); !filter.empty()) url += "&searchFilter=" + percent_encode(filter);
  if (auto flavor = trim(flavor_text); !flavor.empty()) url += "&flavor=" + percent_encode(flavor);
  return url;
}

std::optional<std::string> mirror_flavor_text(std::string_view flavor) {
  if (flavor == "retail" || flavor == "retail_ptr" || flavor == "retail_beta") return "retail";
  if (flavor == "classic" || flavor == "classic_ptr") return "mop_classic";
  if (flavor == "classic_era") return "classic_era";
  if (flavor == "classic_anniversary") return "tbc_classic";
  if (flavor == "forever") return "forever";
  return std::nullopt;
}

std::optional<std::string> slug_from_curseforge_url(std::string_view link) {
  static constexpr std::string_view kMarker = "curseforge.com/wow/addons/";
  const std::string lowered = ascii_lower(trim(link));
  const auto at = lowered.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(lowered).substr(at + kMarker.size());
  // Without a delimiter the search gives npos, and substr then keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  // `rest` points into the local `lowered`, so the slug has to be copied out.
  return std::string(rest);
}

std::vector<CfCompatMod> read_mod_search_reply(std::string_view body) {
  Json document = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return {};
  auto data = document.find("data");
  if (data == document.end() || !data->is_array()) return {};
  std::vector<CfCompatMod> mods;
  for (const auto& element : *data) {
    if (auto mod = read_compat_mod(element)) mods.push_back(std::move(*mod.value));
  }
  return mods;
}

std::vector<CfCompatMod> search_mods(const MirrorExchange& exchange, std::string_view base, std::string_view query,
                                     const std::optional<std::string>& flavor_text, std::uint32_t page) {
  // The mirror is asked for a record offset, not a page number: page 1 gives index 100 / 2 = 50.
  // The product is formed in 64 bits, so even the largest page does not wrap.
  MirrorRequest request{build_mod_search_url(base, query, flavor_text.value_or(""),
                                             static_cast<std::uint64_t>(page) * kMirrorPageSize, kMirrorPageSize),
                        kMirrorTimeLimit};
  auto reply = exchange(request);
  if (!reply || reply->status < 200 || reply->status > 299) return {};
  return read_mod_search_reply(reply->body);
}

}  // namespace addon_client
