/*
 * Turns bracket markup into HTML in successive passes over the whole text: escaping, links,
 * images, formatting tags, removal of leftover tags, then line breaks. Escaping has to come first,
 * because the later passes write real elements that it would destroy. The leftover pass has to
 * follow the others, because it deletes bracket tags they still need to see. Each pass reads the
 * previous one's output, so markup inside a link's label is still converted.
 */
#include "providers/open_sources/bbcode.hpp"

#include <re2/re2.h>

#include <array>
#include <functional>

#include "common/text.hpp"

namespace corvanthe {

namespace {

// "s" lets the label run over line breaks and "i" ignores case. The lazy "(.*?)" stops at the
// nearest closing tag, so two links in one line stay two links.
const RE2& link_with_target() {
  static const RE2 pattern(R"((?is)\[url=([^\]]+)\](.*?)\[/url\])");
  return pattern;
}
const RE2& bare_link() {
  static const RE2 pattern(R"((?is)\[url\](.*?)\[/url\])");
  return pattern;
}
const RE2& image() {
  static const RE2 pattern(R"((?is)\[img\](.*?)\[/img\])");
  return pattern;
}
// Group 1 is "/" for a closing tag, group 2 the tag name, and group 3 an optional "=..." that is
// matched but not used: "[list=1]" comes out as a plain "<ul>".
const RE2& formatting_tag() {
  static const RE2 pattern(R"((?i)\[(/?)(b|i|u|s|code|quote|list|\*)(=[^\]]*)?\])");
  return pattern;
}
// Only letters, digits and "*" may form the name, so "[color=red]" is matched while "[two words]"
// stays in the text.
const RE2& any_other_tag() {
  static const RE2 pattern(R"(\[/?[a-zA-Z0-9*]+(?:=[^\]]*)?\])");
  return pattern;
}

using Groups = std::array<re2::StringPiece, 4>;

// Every non-overlapping match, left to right, replaced by what `replace` makes of its
// groups (group 0 is the whole match); the text between matches is copied unchanged.
std::string replace_all(const std::string& text, const RE2& pattern,
                        const std::function<void(const Groups&, std::string&)>& replace) {
  // Match fills one slot for the whole match and one for each group. Groups has four slots, so a
  // pattern may have at most three groups; formatting_tag uses them all.
  const int groups = pattern.NumberOfCapturingGroups() + 1;
  Groups found;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(text, pos, text.size(), RE2::UNANCHORED, found.data(), groups)) {
    // The groups point into `text`, which is why the pointer difference is the offset. `text` must
    // therefore stay unchanged during the loop, and the result is built in a separate string.
    const auto start = static_cast<std::size_t>(found[0].data() - text.data());
    const auto end = start + found[0].size();
    out.append(text, pos, start - pos);
    replace(found, out);
    if (end == start) {
      // None of the patterns matches empty text; keep going all the same.
      if (start < text.size()) out += text[start];
      pos = start + 1;
    } else {
      pos = end;
    }
  }
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  return out;
}

std::string_view piece(const re2::StringPiece& group) { return {group.data(), group.size()}; }

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// An address inside a double-quoted attribute. The text is already free of raw "&", "<"
// and ">"; quotes would end the attribute, and brackets would let a later pass rewrite
// inside it, so they become character references as well.
std::string attribute_value(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '[': out += "&#91;"; break;
      case ']': out += "&#93;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_web_address(std::string_view address) {
  auto starts = [&](std::string_view prefix) {
    return address.size() >= prefix.size() && iequals_ascii(address.substr(0, prefix.size()), prefix);
  };
  return starts("http://") || starts("https://");
}

// The label is written unescaped because escape_text has already run over it. Without an http or
// https address only the label remains.
void write_link(std::string_view address, std::string_view label, std::string& out) {
  if (!is_web_address(address)) {
    out += label;
    return;
  }
  out += "<a href=\"";
  out += attribute_value(address);
  out += "\">";
  out += label;
  out += "</a>";
}

// Serves links written as [url="..."]: escape_text leaves quotes alone, so they are still raw
// here.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Expects a lower-case name. formatting_tag admits only eight names, so the last return stands for
// "*"; a name added to the pattern needs a line here and in closing_of.
std::string_view opening_of(std::string_view tag) {
  if (tag == "b") return "<strong>";
  if (tag == "i") return "<em>";
  if (tag == "u") return "<u>";
  if (tag == "s") return "<del>";
  if (tag == "code") return "<pre><code>";
  if (tag == "quote") return "<blockquote>";
  if (tag == "list") return "<ul>";
  return "<li>";
}

std::string_view closing_of(std::string_view tag) {
  if (tag == "b") return "</strong>";
  if (tag == "i") return "</em>";
  if (tag == "u") return "</u>";
  if (tag == "s") return "</del>";
  if (tag == "code") return "</code></pre>";
  if (tag == "quote") return "</blockquote>";
  if (tag == "list") return "</ul>";
  return "</li>";
}

}  // namespace

std::string bbcode_to_html(std::string_view text) {
  std::string html = escape_text(text);

  html = replace_all(html, link_with_target(), [](const Groups& g, std::string& out) {
    write_link(strip_quotes(trim(piece(g[1]))), piece(g[2]), out);
  });
  html = replace_all(html, bare_link(), [](const Groups& g, std::string& out) {
    const std::string_view address = trim(piece(g[1]));
    write_link(address, address, out);
  });
  // An image with any other kind of address leaves that address behind as plain text.
  html = replace_all(html, image(), [](const Groups& g, std::string& out) {
    const std::string_view address = trim(piece(g[1]));
    if (!is_web_address(address)) {
      out += address;
      return;
    }
    out += "<img src=\"";
    out += attribute_value(address);
    out += "\" alt=\"\" />";
  });
  html = replace_all(html, formatting_tag(), [](const Groups& g, std::string& out) {
    const std::string tag = ascii_lower(piece(g[2]));
    out += g[1].empty() ? opening_of(tag) : closing_of(tag);
  });
  // Addresses already written into attributes are not touched, since attribute_value turned their
  // brackets into character references.
  html = replace_all(html, any_other_tag(), [](const Groups&, std::string&) {});

  // Trimming before the loop keeps blank lines at either end from becoming "<br />".
  const std::string_view body = trim(html);
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // "\r\n" yields one "<br />": the "\r" is skipped and the "\n" writes it. A lone "\r" is
    // copied as it is.
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (body[i] == '\n') {
      out += "<br />";
    } else {
      out += body[i];
    }
  }
  return out;
}

}  // namespace corvanthe
