#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "combat_log/line.hpp"

using namespace corvanthe::combat_log;

namespace {

std::vector<std::string> as_strings(const Fields& fields) { return {fields.begin(), fields.end()}; }

}  // namespace

TEST(LineSplit, SeparatorIsTheFirstDoubleBlankElseTheSecondBlank) {
  auto two = split_log_line("4/12 20:15:30.123  SPELL_DAMAGE,a");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first, "4/12 20:15:30.123");
  EXPECT_EQ(two->second, "SPELL_DAMAGE,a");
  auto single = split_log_line("4/12 20:15:30.123    SPELL_DAMAGE,a");
  ASSERT_TRUE(single);  // the first pair of blanks still separates; the rest is kept
  EXPECT_EQ(single->second, "  SPELL_DAMAGE,a");
  auto blanks = split_log_line("4/12 20:15:30.123 \tSPELL_DAMAGE,a");
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->first, "4/12 20:15:30.123");
  EXPECT_EQ(blanks->second, "SPELL_DAMAGE,a");
  EXPECT_FALSE(split_log_line("4/12 20:15:30.123"));
  EXPECT_FALSE(split_log_line("nothing"));
}

TEST(LineFields, QuotedGroupedTrimmedAndEmptyFields) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"", {""}},
      {"A,", {"A", ""}},
      {"A, b ,c", {"A", "b", "c"}},
      {"A,\"x, \"\"y\"\" \"junk,B", {"A", "x, \"\"y\"\" ", "B"}},
      {"A,\"open", {"A", "open"}},
      {"A,\"closed\" tail", {"A", "closed"}},
      {"A,(1,2,[3,4]),B", {"A", "(1,2,[3,4])", "B"}},
      {"A,x),y", {"A", "x)", "y"}},
      {"A,]x,y", {"A", "]x", "y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_strings(split_log_fields(c.text)), c.fields) << c.text;
    // A split of at most n fields gives the first n of the whole split, after what is there.
    for (std::size_t n = 0; n <= c.fields.size() + 1; ++n) {
      Fields some = {"kept"};
      split_log_fields_append(c.text, some, n);
      std::vector<std::string> want = {"kept"};
      want.insert(want.end(), c.fields.begin(), c.fields.begin() + std::min(n, c.fields.size()));
      EXPECT_EQ(as_strings(some), want) << c.text << " at most " << n;
    }
  }
}

TEST(LineStamp, DatesTimesFractionsAndYears) {
  const std::int64_t base = parse_log_timestamp_ms("4/12/2026 20:15:30", 2026, false, 0).value();
  EXPECT_EQ(parse_log_timestamp_ms("4/12 20:15:30", 2026, false, 0), base);
  EXPECT_EQ(parse_log_timestamp_ms("4/12/26 20:15:30", 1999, false, 0), base);
  EXPECT_EQ(base, (days_from_civil(2026, 4, 12) * 86400 + 20 * 3600 + 15 * 60 + 30) * 1000);
  struct Case {
    std::string stamp;
    std::optional<std::int64_t> extra;
  };
  const std::vector<Case> cases = {
      {"4/12 20:15:30.5", 500},    {"4/12 20:15:30.05", 50},     {"4/12 20:15:30.123", 123},
      {"4/12 20:15:30.1234", 123}, {"4/12 20:15:30.", 0},        {"4/12 20:15:30.123-4", 123},
      {"4/12 20:15:30-4", {}},     {"4/12 20:15", {}},           {"412 20:15:30", {}},
      {"4/12", {}},                {"x/12 20:15:30", {}},        {"4/12 20:15:30.99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    auto ms = parse_log_timestamp_ms(c.stamp, 2026, false, 0);
    if (c.extra) {
      EXPECT_EQ(ms, base + *c.extra) << c.stamp;
    } else {
      EXPECT_FALSE(ms) << c.stamp;
    }
  }
  // Values are not held to a range.
  EXPECT_EQ(parse_log_timestamp_ms("13/40 25:00:00", 2026, false, 0),
            (days_from_civil(2026, 13, 40) * 86400 + 25 * 3600) * 1000);
  // An overflowing stamp has no value.
  EXPECT_FALSE(parse_log_timestamp_ms("1/1/9223372036854775807 00:00:00", 2026, false, 0));
}

TEST(LineStamp, RolloverAfterMoreThan180DaysBack) {
  const std::int64_t day = 86'400'000;
  const std::int64_t previous = 400 * day;
  EXPECT_EQ(apply_year_rollover(previous - 180 * day, true, previous), previous - 180 * day);
  EXPECT_EQ(apply_year_rollover(previous - 180 * day - 1, true, previous), previous - 180 * day - 1 + 365 * day);
  EXPECT_EQ(apply_year_rollover(previous - 300 * day, false, previous), previous - 300 * day);
  EXPECT_FALSE(apply_year_rollover(std::numeric_limits<std::int64_t>::max() - 200 * day, true,
                                   std::numeric_limits<std::int64_t>::max()));
}

TEST(LineStamp, DaysFromCivil) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
}

TEST(LineUnits, IdentifierTests) {
  EXPECT_EQ(npc_id_from_guid("Creature-0-4372-409-7-11502-00001A2B3C"), 11502u);
  EXPECT_EQ(npc_id_from_guid("Vehicle-0-1-2-3-77-0"), 77u);
  EXPECT_EQ(npc_id_from_guid("Pet-0-4372-409-7-11502-00001A2B3C"), 0u);
  EXPECT_EQ(npc_id_from_guid("Player-4372-0001"), 0u);
  EXPECT_EQ(npc_id_from_guid("Creature-0-4372-409-7"), 0u);
  EXPECT_EQ(npc_id_from_guid("Creature-0-1-2-3--0"), 0u);
  EXPECT_EQ(npc_id_from_guid("Creature-0-1-2-3-4294967296-0"), 0u);
  EXPECT_EQ(npc_id_from_guid("Creature-0-1-2-3-+12-0"), 12u);
  EXPECT_TRUE(is_player_guid("0x0000000000123456"));
  EXPECT_TRUE(is_npc_guid("0xF130001234000001"));
  EXPECT_FALSE(is_npc_guid("Player-1-2"));
  EXPECT_TRUE(looks_like_unit_id("0000000000000000"));
  EXPECT_FALSE(looks_like_unit_id("000000000000000"));
  EXPECT_TRUE(looks_like_unit_id("GameObject-0-1"));
  EXPECT_FALSE(looks_like_unit_id("player-1"));
}

TEST(LineUnits, NamesAndRealms) {
  EXPECT_EQ(split_name_realm("\"Thrall-Argent-Dawn\""), (std::pair<std::string, std::string>{"Thrall", "Argent-Dawn"}));
  EXPECT_EQ(split_name_realm("nil"), (std::pair<std::string, std::string>{"nil", ""}));
  EXPECT_EQ(split_name_realm("  Ragnaros "), (std::pair<std::string, std::string>{"Ragnaros", ""}));
  EXPECT_EQ(unit_name_part("\"Thrall-Argent-Dawn\""), "Thrall");
}

TEST(LineValues, FlagsIdsAndAmounts) {
  EXPECT_EQ(parse_flag_text(std::string_view("TRUE")), true);
  EXPECT_EQ(parse_flag_text(std::string_view("tRuE")), true);
  EXPECT_EQ(parse_flag_text(std::string_view("1")), true);
  EXPECT_EQ(parse_flag_text(std::string_view(" 1")), false);
  EXPECT_EQ(parse_flag_text(std::string_view("nil")), false);
  EXPECT_EQ(parse_flag_text(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_spell_id(std::string_view(" +42 ")), 42u);
  EXPECT_EQ(parse_spell_id(std::string_view("-1")), 0u);
  EXPECT_EQ(parse_spell_id(std::string_view("4294967296")), 0u);
  EXPECT_EQ(parse_spell_id(std::nullopt), 0u);
  EXPECT_EQ(parse_amount(std::string_view("-1")), 0u);
  EXPECT_EQ(parse_amount(std::string_view("+42")), 42u);
  EXPECT_EQ(parse_amount(std::string_view("42x")), 0u);
  EXPECT_EQ(parse_amount(std::string_view("+-4")), 0u);
}

TEST(LineValues, SuffixAfterTheAdvancedBlock) {
  auto fields_with_block = [](std::size_t block, std::size_t numeric_from) {
    Fields f = {"SPELL_DAMAGE"};
    static std::vector<std::string> store;
    store.clear();
    store.reserve(64);
    store.push_back("Player-1-2");
    for (std::size_t i = 1; i < block; ++i) store.push_back(i >= numeric_from ? "7" : "x");
    store.push_back("1200");
    store.push_back("300");
    for (auto& s : store) f.push_back(s);
    return f;
  };
  // i = 1: field 1 is a unit identifier; the amount sits right after a 17-field block.
  Fields f17 = fields_with_block(17, 99);
  EXPECT_EQ(locate_suffix_index(f17, 1), 18u);
  Fields f15 = fields_with_block(15, 99);
  EXPECT_EQ(locate_suffix_index(f15, 1), 16u);
  Fields f18 = fields_with_block(18, 99);
  EXPECT_EQ(locate_suffix_index(f18, 1), 19u);
  // Plain number at i: no block.
  Fields plain = {"SPELL_DAMAGE", "1200", "300"};
  EXPECT_EQ(locate_suffix_index(plain, 1), 1u);
  EXPECT_EQ(locate_suffix_index(plain, 9), 9u);
  // Sixteen characters but no block that fits: i.
  Fields sixteen = {"SPELL_DAMAGE", "0000000000000000", "x"};
  EXPECT_EQ(locate_suffix_index(sixteen, 1), 1u);
}
