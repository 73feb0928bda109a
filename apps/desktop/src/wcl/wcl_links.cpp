#include "wcl/wcl_links.hpp"

#include <limits>
#include <vector>

#include "common/unicode.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "http/http_client.hpp"

namespace corvanthe {

namespace {

// Written out as ranges because std::isalnum depends on the locale and is undefined for negative
// char values.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decimal digits with one optional leading "+", no overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  // Only one sign is removed: "+7" gives 7, while "+" and "++7" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With max 4294967295 and value 429496729,
    // digit 5 passes because (max - 5) / 10 is 429496729, but digit 6 gives 429496728 and is
    // refused. max must be at least 9, or max - digit could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Yields at least one segment, even for an empty path, and keeps empty ones: "/reports/abc/" gives
// "reports", "abc" and "". The views point into the caller's buffer, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string_view> segments;
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

bool starts_with_scheme(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// "%XX" becomes its byte, "+" a space; a "%" without two hex digits stays.
std::string decode_name(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      // Moves to the second hex digit; the loop's own ++i then steps past it.
      i += 2;
    } else {
      out += text[i];
    }
  }
  // UTF-8 is checked only after all escapes are joined, since one character may span several:
  // "%C3%A9" becomes two bytes that form a single letter.
  return lossy_utf8(out);
}

}  // namespace

std::optional<std::string> wcl_site_word(std::string_view host) {
  const std::string suffix = "." + std::string(kWclDomain);
  // The size test refuses the bare domain and a host with nothing before the dot, so a returned
  // word is never empty.
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return std::nullopt;
  return std::string(host.substr(0, host.size() - suffix.size()));
}

bool is_wcl_report_code(std::string_view text) {
  // Only this test ignores the prefix: the 12 to 24 length excludes it, but the parser stores the
  // code with "a:" still on it.
  if (text.starts_with("a:")) text.remove_prefix(2);
  if (text.size() < 12 || text.size() > 24) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

Result<WclReportLink> parse_wcl_report_input(std::string_view input) {
  const std::string_view text = trim(input);
  if (text.empty()) return fail("Paste a Warcraft Logs report URL or 16-character report code.");
  std::string link;
  if (starts_with_scheme(text)) {
    link = std::string(text);
  } else if (text.find(kWclDomain) != std::string_view::npos) {
    link = "https://" + std::string(text);
  } else {
    if (!is_wcl_report_code(text)) {
      return fail("Enter a full Warcraft Logs report URL or a valid 16-character report code.");
    }
    return WclReportLink{std::string(text), std::nullopt, std::nullopt};
  }
  auto url = parse_url(link);
  if (!url) return fail("That doesn't look like a valid Warcraft Logs URL.");
  WclReportLink out;
  out.site = wcl_site_word(url->host);
  const auto segments = path_segments(url->path);
  std::size_t at = 0;
  while (at < segments.size() && !iequals_ascii(segments[at], "reports")) ++at;
  // A path that ends in "/reports/" gets through here with an empty last segment and is refused by
  // the code test below.
  if (at + 1 >= segments.size()) {
    return fail("That URL isn't a Warcraft Logs report link (expected /reports/<CODE>).");
  }
  if (!is_wcl_report_code(segments[at + 1])) return fail("Report code in URL looks malformed.");
  out.code = std::string(segments[at + 1]);
  for (const auto& [name, value] : url->query_pairs()) {
    if (!iequals_ascii(name, "fight")) continue;
    // A value that isn't a number, such as "last", is passed over; with several numbers the last
    // one wins.
    if (auto fight = read_unsigned(trim(value), std::numeric_limits<std::uint32_t>::max())) {
      out.fight = static_cast<std::uint32_t>(*fight);
    }
  }
  // The fragment counts only when the query gave no number: "?fight=3#fight=5" yields 3.
  if (!out.fight) {
    std::string_view rest = url->fragment;
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const std::string_view piece = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) continue;
      if (!iequals_ascii(trim(piece.substr(0, eq)), "fight")) continue;
      if (auto fight = read_unsigned(trim(piece.substr(eq + 1)), std::numeric_limits<std::uint32_t>::max())) {
        out.fight = static_cast<std::uint32_t>(*fight);
      }
    }
  }
  return out;
}

std::optional<WclCharacterLink> parse_wcl_character_url(std::string_view input) {
  const std::string_view text = trim(input);
  if (text.empty()) return std::nullopt;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    auto id = read_unsigned(text, std::numeric_limits<std::uint64_t>::max());
    // 0 and numbers too big for 64 bits fall through to the link checks, which refuse them because
    // they have neither a scheme nor a domain.
    if (id && *id != 0) return WclCharacterLink{*id, {}, {}, {}, std::nullopt};
  }
  std::string link;
  if (starts_with_scheme(text)) {
    link = std::string(text);
  } else if (text.find(std::string(kWclDomain) + "/character/") != std::string_view::npos) {
    link = "https://" + std::string(text);
  } else {
    return std::nullopt;
  }
  auto url = parse_url(link);
  if (!url) return std::nullopt;
  const auto site = wcl_site_word(url->host);
  const auto segments = path_segments(url->path);
  std::size_t at = 0;
  while (at < segments.size() && !iequals_ascii(segments[at], "character")) ++at;
  if (at >= segments.size()) return std::nullopt;
  // The id form has to be tested first, or "id" would be taken as the first of the three parts
  // read below.
  if (at + 1 < segments.size() && iequals_ascii(segments[at + 1], "id")) {
    if (at + 2 >= segments.size()) return std::nullopt;
    auto id = read_unsigned(segments[at + 2], std::numeric_limits<std::uint64_t>::max());
    if (!id) return std::nullopt;
    return WclCharacterLink{*id, {}, {}, {}, site};
  }
  if (at + 3 >= segments.size()) return std::nullopt;
  // Only the last part is percent-decoded; the two before it are lowercased as they stand.
  return WclCharacterLink{std::nullopt, ascii_lower(segments[at + 1]), ascii_lower(segments[at + 2]),
                          decode_name(segments[at + 3]), site};
}

// Builds a lowercase, dash-separated form: "Area 52" gives "area-52" and "Kel'Thuzad" gives
// "kelthuzad".
std::string wcl_slug(std::string_view input) {
  const std::string_view text = trim(input);
  std::string out;
  bool after_separator = false;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {  // an ill-formed byte is no letter: dropped
      ++i;
      continue;
    }
    const std::string_view character = text.substr(i, len);
    i += len;
    // Straight and curly apostrophes vanish without acting as separators, so the letters around
    // them stay joined.
    if (cp == '\'' || cp == 0x2019) continue;
    if (is_unicode_alnum(cp)) {
      out += unicode_lower(character);
      after_separator = false;
    } else if (is_unicode_space(cp) || cp == '-' || cp == '_') {
      // The flag folds a run of separators into one dash, so "a - b" gives "a-b", and the test for
      // empty output prevents a leading dash. Other punctuation is dropped and leaves the flag
      // unchanged.
      if (!out.empty() && !after_separator) out += '-';
      after_separator = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  while (!out.empty() && out.front() == '-') out.erase(out.begin());
  return out;
}

}  // namespace corvanthe
