// Report links and codes, character links and slugs as users paste them.
#include <gtest/gtest.h>

#include "wcl/wcl_links.hpp"

namespace corvanthe {
namespace {

// Surrounding blanks are dropped and an "a:" prefix stays part of the code. A link is accepted
// even when its fight can't be read, and the path word "reports" matches in either case with
// further segments after the code ignored.
TEST(WclReportInput, LinksAndCodesAreRead) {
  struct Case {
    std::string input;
    std::string code;  // empty: refused with `message`
    // The host's word before warcraftlogs.com. Bare codes, the plain domain and other hosts give
    // none, though a link on another host still yields its code.
    std::optional<std::string> site;
    // Query and fragment are both searched and the last readable number wins: fight=3, fight=word,
    // fight=7 gives 7, and ?fight=-1#fight=5 gives 5. 4294967296 is one more than 32 bits hold, so
    // it counts as absent.
    std::optional<std::uint32_t> fight;
    std::string message;
  } cases[] = {
      {"  ABCDEFGH12345678 ", "ABCDEFGH12345678", std::nullopt, std::nullopt, ""},
      {"a:ABCDEFGH12345678", "a:ABCDEFGH12345678", std::nullopt, std::nullopt, ""},
      {"ABCDEFGH123", "", {}, {}, "Enter a full Warcraft Logs report URL or a valid 16-character report code."},
      {"ABCDEFGH1234567890123456X", "", {}, {}, "Enter a full Warcraft Logs report URL or a valid 16-character report code."},
      {"ABCDEFGH-2345678", "", {}, {}, "Enter a full Warcraft Logs report URL or a valid 16-character report code."},
      {"   ", "", {}, {}, "Paste a Warcraft Logs report URL or 16-character report code."},
      {"https://classic.warcraftlogs.com/reports/ABCDEFGH12345678?fight=12", "ABCDEFGH12345678", "classic", 12, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678?fight=3&fight=word&fight=7", "ABCDEFGH12345678", "www", 7, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678?fight=word", "ABCDEFGH12345678", "www", std::nullopt, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678?fight=-1#fight=5", "ABCDEFGH12345678", "www", 5, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678#type=damage& fight = 9 ", "ABCDEFGH12345678", "www", 9, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678?fight=+4", "ABCDEFGH12345678", "www", 4, ""},
      {"https://www.warcraftlogs.com/reports/ABCDEFGH12345678?fight=4294967296", "ABCDEFGH12345678", "www", std::nullopt, ""},
      {"sod.warcraftlogs.com/reports/ABCDEFGH12345678", "ABCDEFGH12345678", "sod", std::nullopt, ""},
      {"https://example.org/x/Reports/ABCDEFGH12345678/extra", "ABCDEFGH12345678", std::nullopt, std::nullopt, ""},
      {"https://warcraftlogs.com/reports/ABCDEFGH12345678", "ABCDEFGH12345678", std::nullopt, std::nullopt, ""},
      {"https://www.warcraftlogs.com/reports", "", {}, {},
       "That URL isn't a Warcraft Logs report link (expected /reports/<CODE>)."},
      {"https://www.warcraftlogs.com/reports/", "", {}, {}, "Report code in URL looks malformed."},
      {"https://www.warcraftlogs.com/character/eu/x/y", "", {}, {},
       "That URL isn't a Warcraft Logs report link (expected /reports/<CODE>)."},
      {"https://", "", {}, {}, "That doesn't look like a valid Warcraft Logs URL."},
  };
  for (const auto& c : cases) {
    auto got = parse_wcl_report_input(c.input);
    // An empty expected code selects the refusal branch, which must leave the loop body early
    // because there is no parsed value to look into.
    if (c.code.empty()) {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), c.message) << c.input;
      continue;
    }
    ASSERT_TRUE(got) << c.input << ": " << got.error();
    EXPECT_EQ(got->code, c.code) << c.input;
    EXPECT_EQ(got->site, c.site) << c.input;
    EXPECT_EQ(got->fight, c.fight) << c.input;
  }
}

TEST(WclCharacterUrl, IdsAndNamedLinksAreRead) {
  // %C3%BC is the UTF-8 form of the u with umlaut. Region and realm come back in lower case, while
  // the name keeps its capitals.
  auto named = parse_wcl_character_url("https://classic.warcraftlogs.com/character/EU/Argent-Dawn/J%C3%BCrgen");
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->id);
  EXPECT_EQ(named->region, "eu");
  EXPECT_EQ(named->realm, "argent-dawn");
  EXPECT_EQ(named->name, "J\u00fcrgen");
  EXPECT_EQ(named->site, "classic");

  auto by_id = parse_wcl_character_url("www.warcraftlogs.com/character/id/12345");
  ASSERT_TRUE(by_id && by_id->id);
  EXPECT_EQ(*by_id->id, 12345u);
  EXPECT_EQ(by_id->site, "www");
  // A bare number is taken as an id once trimmed, and with no host there is no site.
  auto typed = parse_wcl_character_url(" 12345 ");
  ASSERT_TRUE(typed && typed->id);
  EXPECT_EQ(*typed->id, 12345u);
  EXPECT_FALSE(typed->site);
  // Zero is kept when it stands in an id link, but the bare text "0" is refused in the list below.
  auto zero_in_link = parse_wcl_character_url("https://x.warcraftlogs.com/character/id/0");
  ASSERT_TRUE(zero_in_link && zero_in_link->id);
  EXPECT_EQ(*zero_in_link->id, 0u);

  // Refused here: a named link that lacks its last part, id links without digits, a plain name, a
  // number too large even for 64 bits, and a report link.
  for (std::string nothing : {"0", "", "https://www.warcraftlogs.com/character/eu/argent-dawn",
                              "https://www.warcraftlogs.com/character/id/", "https://www.warcraftlogs.com/character/id/-",
                              "Arthas", "99999999999999999999", "https://www.warcraftlogs.com/reports/X"}) {
    EXPECT_FALSE(parse_wcl_character_url(nothing)) << nothing;
  }
  // An escape with invalid hex digits stays as typed instead of failing the link, and a plus sign
  // becomes a space.
  auto bad_escape = parse_wcl_character_url("https://www.warcraftlogs.com/character/us/realm/A%zzB+C");
  ASSERT_TRUE(bad_escape);
  EXPECT_EQ(bad_escape->name, "A%zzB C");
}

// Runs of spaces, underscores and hyphens fold into one hyphen and are trimmed at the ends, so "A
// - B" gives "a-b". Apostrophes, straight or curly, and dots vanish without leaving a hyphen.
// Accented letters are kept and put in lower case.
TEST(WclSlug, NamesBecomeSlugs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Argent Dawn", "argent-dawn"},
      {"Kel'Thuzad", "kelthuzad"},
      {"Area 52", "area-52"},
      {"  --Twin__Peaks--  ", "twin-peaks"},
      {"Pozzo dell'Eternit\u00e0", "pozzo-delleternit\u00e0"},
      {"A - B", "a-b"},
      {"Zul.Jin", "zuljin"},
      {"Mal\u2019Ganis", "malganis"},
      {"\u00c9LUNE", "\u00e9lune"},
  };
  for (const auto& c : cases) EXPECT_EQ(wcl_slug(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvanthe
