// WoWInterface description markup to HTML: the conversion table, and hostile text that
// must come out escaped and inert.
#include <gtest/gtest.h>

#include <string>

#include "providers/open_sources/bbcode.hpp"

namespace corvanthe {
namespace {

// Shared by both tables below. The name is printed on failure, and the loops use EXPECT, so one
// bad row does not hide the rest.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(BbcodeToHtml, ConvertsTheKnownTagsInOrder) {
  // The rows also pin the order of steps. Trimming comes before line breaks are converted, so
  // outer blank lines leave no break tags. Space left by a dropped tag goes too: "[1]" vanishes at
  // the end and "big x " becomes "big x".
  const Case cases[] = {
      {"empty", "", ""},
      {"blank lines only", " \r\n\n\t ", ""},
      {"bold and italic in any case", "[b]Hi[/b] & [I]you[/i]", "<strong>Hi</strong> &amp; <em>you</em>"},
      {"every formatting tag",
       "[u]u[/u][s]s[/s][code]c[/code][quote]q[/quote]",
       "<u>u</u><del>s</del><pre><code>c</code></pre><blockquote>q</blockquote>"},
      {"list items never closed", "[list][*]one[*]two[/list]", "<ul><li>one<li>two</ul>"},
      {"list argument ignored", "[list=1][*]a[/list]", "<ul><li>a</ul>"},
      {"link with quoted target", "[url=\"https://a.example/b\"]here[/url]", "<a href=\"https://a.example/b\">here</a>"},
      {"bare link trimmed", "[url]  https://a.example  [/url]", "<a href=\"https://a.example\">https://a.example</a>"},
      {"link text across a line break", "[URL=http://a.example]one\ntwo[/url]",
       "<a href=\"http://a.example\">one<br />two</a>"},
      {"image trimmed", "[img] https://a.example/a.png [/img]", "<img src=\"https://a.example/a.png\" alt=\"\" />"},
      {"unknown tags dropped, text kept", "[size=3]big[/size] [color=red]x[/color] [1]", "big x"},
      {"bracket with a space stays", "[note this]", "[note this]"},
      {"source markup escaped", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"CRLF is one break, lone CR stays", "a\r\nb\rc", "a<br />b\rc"},
      {"trimmed before breaks", "\n\nline\n\n", "line"},
      {"unclosed link keeps its text", "[url=https://a.example]text after", "text after"},
  };
  for (const auto& c : cases) EXPECT_EQ(bbcode_to_html(c.in), c.out) << c.name;
}

TEST(BbcodeToHtml, HostileLinksAndImagesComeOutInert) {
  // A target is kept when it is a web address; otherwise the tag goes and its text stays. Quotes
  // are escaped inside attributes but stay as typed in visible text, which the bare link row shows
  // side by side. An opening bracket in an address becomes "&#91;", since a raw one could pair
  // with a later "]" and swallow the markup between them.
  const Case cases[] = {
      // Not a web address: the link keeps its text and loses its target.
      {"attribute break-out in the target", "[url=x\" onmouseover=\"a]go[/url]", "go"},
      {"script address", "[url=javascript:alert(1)]click[/url]", "click"},
      {"script address, other case", "[url]JavaScript:alert(1)[/url]", "JavaScript:alert(1)"},
      {"data image", "[img]data:image/svg+xml,x[/img]", "data:image/svg+xml,x"},
      // A web address whose quotes would end the attribute: they are escaped.
      {"quote inside a web target", "[url=https://a.example/\" onmouseover=\"alert(1)]x[/url]",
       "<a href=\"https://a.example/&quot; onmouseover=&quot;alert(1)\">x</a>"},
      {"apostrophe and quote in a bare link", "[url]https://a.example/'\"[/url]",
       "<a href=\"https://a.example/&#39;&quot;\">https://a.example/'\"</a>"},
      {"quote in an image address", "[img]https://a.example/\"onerror=\"x[/img]",
       "<img src=\"https://a.example/&quot;onerror=&quot;x\" alt=\"\" />"},
      // Brackets inside an address cannot be rewritten by the later passes.
      {"tag text inside a target", "[url=https://a.example/[b=]t[/url] [url=https://b.example x=]q[/url]",
       "<a href=\"https://a.example/&#91;b=\">t</a> <a href=\"https://b.example x=\">q</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(bbcode_to_html(c.in), c.out) << c.name;
}

TEST(BbcodeToHtml, MegabyteTextsWithUnclosedTagsConvert) {
  // A megabyte behind an opening tag that never closes, and a megabyte of openings.
  std::string text = "[url=https://a.example]" + std::string(1 << 20, 'a') + "\n[b]";
  const std::string html = bbcode_to_html(text);
  // The unclosed link tag disappears, the line break becomes 6 characters and "[b]" becomes 8,
  // closed or not: 1048576 + 14 = 1048590.
  EXPECT_EQ(html.size(), (1u << 20) + std::string("<br /><strong>").size());
  EXPECT_TRUE(html.starts_with("aaaa"));

  std::string openings;
  // Each round adds two openers that never close, 100000 in all over 650000 characters. A search
  // to the end of the text from each would take billions of steps, so a conversion that rescans
  // shows up here as a test that hangs.
  for (int i = 0; i < 50000; ++i) openings += "[url=x][img]<";
  std::string escaped;
  for (int i = 0; i < 50000; ++i) escaped += "&lt;";
  // The openers vanish and each "<" turns into four characters, 200000 in total.
  EXPECT_EQ(bbcode_to_html(openings), escaped);
}

}  // namespace
}  // namespace corvanthe
