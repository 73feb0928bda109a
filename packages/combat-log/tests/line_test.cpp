#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "combat_log/line.hpp"
#include "log_builder.hpp"

using namespace corvanthe::combat_log;
using corvanthe::combat_log::testing::block_length;
using corvanthe::combat_log::testing::has_base;
using corvanthe::combat_log::testing::header_of;
using corvanthe::combat_log::testing::U;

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
  std::vector<Case> cases = {
      {"", {""}},
      {"A,", {"A", ""}},
      {"A, b ,c", {"A", "b", "c"}},
      {"A,\"x, \"\"y\"\" \"junk,B", {"A", "x, \"\"y\"\" ", "B"}},
      {"A,\"open", {"A", "open"}},
      {"A,\"closed\" tail", {"A", "closed"}},
      {"A,(1,2,[3,4]),B", {"A", "(1,2,[3,4])", "B"}},
      {"A,x),y", {"A", "x)", "y"}},
      {"A,]x,y", {"A", "]x", "y"}},
      // Quoted fields longer than sixteen bytes, a doubled quote across the sixteenth.
      {"A,\"0123456789abcde\"\"fghijklmnopqrstuvwxyz\",B", {"A", "0123456789abcde\"\"fghijklmnopqrstuvwxyz", "B"}},
      {"A,\"0123456789abcdef\",\"\",C", {"A", "0123456789abcdef", "", "C"}},
      {"A,\"0123456789abcdefghijklmnopqrstuvwxyz", {"A", "0123456789abcdefghijklmnopqrstuvwxyz"}},
  };
  // More fields than are gathered at once.
  Case many{"", {}};
  for (int i = 0; i < 70; ++i) {
    many.text += (i ? "," : "") + std::to_string(i);
    many.fields.push_back(std::to_string(i));
  }
  cases.push_back(many);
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

TEST(LineFields, APlainFirstFieldLeavesTheRestToSplitOnItsOwn) {
  // Where the first field ends when the rest may be split apart from it: a comma follows it
  // and it neither is quoted nor opens a bracket (here or past sixteen bytes).
  constexpr std::size_t kNone = std::string_view::npos;
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"SPELL_DAMAGE,Player-1,\"A\"", 12},
      {" SWING_DAMAGE ,x", 14},
      {"SPELL_AURA_APPLIED_DOSE_LONG_NAME,x", 33},
      {"A,", 1},
      {",x", 0},
      {"SPELL_DAMAGE", kNone},
      {"", kNone},
      {"\"quoted\",x", kNone},
      {"A(1,2),x", kNone},
      {"ABCDEFGHIJKLMNOPQRSTU[1,2],x", kNone},
      {"ABCDEFGHIJKLMNOPQRSTU),x", 22},
  };
  for (const auto& [text, end] : cases) {
    EXPECT_EQ(plain_first_field(text), end) << text;
    if (end == kNone) continue;
    const Fields whole = split_log_fields(text);
    Fields apart = {trim(std::string_view(text).substr(0, end))};
    split_log_fields_append(std::string_view(text).substr(end + 1), apart);
    EXPECT_EQ(as_strings(apart), as_strings(whole)) << text;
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

TEST(LineStamp, UsualFormsGiveTheGeneralReadingsMilliseconds) {
  // The forms the game writes (no year; a year of two or four digits; one to six digits of
  // fraction; a zone after the fraction) and their near misses. A stamp followed by a further
  // token is read by the general reading alone, which ignores that token.
  const std::int64_t day = days_from_civil(2026, 4, 12) * 86'400'000;
  const std::int64_t at = day + (20 * 3600 + 15 * 60 + 30) * 1000;
  const std::int64_t at9 = days_from_civil(2026, 12, 31) * 86'400'000 + (9 * 3600 + 5 * 60 + 7) * 1000;
  struct Case {
    std::string stamp;
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"4/12 20:15:30.123", at + 123},
      {"4/12 20:15:30", at},
      {"4/12/2026 20:15:30.1234-4", at + 123},
      {"4/12/2026 20:15:30.123456+10", at + 123},
      {"4/12/2026 20:15:30.12345", at + 123},
      {"4/12/2026 20:15:30.5", at + 500},
      {"4/12/2026 20:15:30.05-0500", at + 50},
      {"4/12/2026 20:15:30.999+05:30", at + 999},
      {"4/12/26 20:15:30.120", at + 120},
      {"04/12/2026 20:15:30.001", at + 1},
      {"12/31/2026 9:05:07.0009-7", at9},
      {"12/31 09:05:07.9999", at9 + 999},
      {"4/12/2027 20:15:30.000", days_from_civil(2027, 4, 12) * 86'400'000 + (20 * 3600 + 15 * 60 + 30) * 1000},
      {"4/12 20:15:30.1234567", at + 123},
      {"4/12 20:15:30.", at},
      {"4/12/6 20:15:30.100", days_from_civil(2006, 4, 12) * 86'400'000 + (20 * 3600 + 15 * 60 + 30) * 1000 + 100},
      {"4/12 20:5:30.100", day + (20 * 3600 + 5 * 60 + 30) * 1000 + 100},
      {"4/12 20:15:30-4", {}},
      {"4/12/2026 20:15:30.1234-", at + 123},
      {"4/12 20:15", {}},
      {"4/12  20:15:30.123", at + 123},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_log_timestamp_raw(c.stamp, 2026), c.ms) << c.stamp;
    EXPECT_EQ(parse_log_timestamp_raw(c.stamp + " general", 2026), c.ms) << c.stamp;
  }
}

TEST(LineStamp, AStampReadsTheSameAfterAnyOther) {
  // Neighbouring stamps that share their date and second, or only look as if they did: each
  // read right after another (on a thread of its own, as each worker reads) gives what it
  // gives when read first.
  struct Stamp {
    std::string text;
    std::int64_t year;
  };
  const std::vector<Stamp> stamps = {
      {"4/12 20:15:30.100", 2026},  {"4/12 20:15:30.1", 2026},     {"4/12 20:15:30", 2026},
      {"4/12 20:15:30.100", 2027},  {"4/12 20:15:301", 2026},      {"4/12 20:15:30x", 2026},
      {"4/12 20:15:3", 2026},       {"4/12 20:15:30.5+01:00", 2026}, {"4/12/2026 20:15:30.250", 1999},
      {"4/12/2026 20:15:31.250", 1999}, {"4/12 20:15:30 .5", 2026}, {"4/1 20:15:30.5", 2026},
      {"14/12 20:15:30.5", 2026},   {"4/12 20:15:30.", 2026},      {"4/12 20:15:30.1234567", 2026},
  };
  auto read_on_own_thread = [](const std::vector<Stamp>& in_order) {
    std::optional<std::int64_t> last;
    std::thread([&] {
      for (const Stamp& s : in_order) last = parse_log_timestamp_raw(s.text, s.year);
    }).join();
    return last;
  };
  for (const Stamp& before : stamps) {
    for (const Stamp& after : stamps) {
      EXPECT_EQ(read_on_own_thread({before, after}), read_on_own_thread({after}))
          << after.text << " (" << after.year << ") after " << before.text << " (" << before.year << ")";
    }
  }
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

TEST(LineLayout, HeadersSettleWhatTheySay) {
  struct Case {
    std::string header;
    LogLayout layout;
  };
  constexpr std::uint8_t shape = LogLayout::kByShape;
  const Case cases[] = {
      {"COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,7.3.5,PROJECT_ID,1", {13, 0}},
      {"COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,0", {shape, 0}},
      {"COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.13.7,PROJECT_ID,2", {16, 1}},
      {"COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,0", {shape, shape}},
      {"COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.0,PROJECT_ID,1", {shape, shape}},
      {"COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,0", {shape, shape}},
      {"COMBAT_LOG_VERSION,9", {shape, shape}},
      {"COMBAT_LOG_VERSION,x,ADVANCED_LOG_ENABLED,1", {shape, shape}},
      {"ZONE_CHANGE,409,\"Molten Core\",9", {shape, shape}},
  };
  for (const Case& c : cases) {
    const Fields f = split_log_fields(c.header);
    const LogLayout got = header_layout(f);
    EXPECT_EQ(got.block, c.layout.block) << c.header;
    EXPECT_EQ(got.base, c.layout.base) << c.header;
  }
}

namespace {

// The fields of the last line of `log`'s text.
Fields last_fields(const std::string& text, std::string& keep) {
  std::string_view rest(text);
  rest.remove_suffix(1);
  keep = std::string(rest.substr(rest.rfind('\n') == std::string_view::npos ? 0 : rest.rfind('\n') + 1));
  auto parts = split_log_line(keep);
  return parts ? split_log_fields(parts->second) : Fields{};
}

}  // namespace

TEST(LineLayout, SuffixFieldsOfEveryLayout) {
  using corvanthe::combat_log::testing::Log;
  using corvanthe::combat_log::testing::Shape;
  const U thrall{"Player-1-00000001", "Thrall-Realm"};
  const U rag{"Creature-0-1-2-3-11502-0000000001", "Ragnaros"};
  const char* events[] = {"SWING_DAMAGE", "RANGE_DAMAGE", "SPELL_DAMAGE", "SPELL_PERIODIC_DAMAGE",
                          "DAMAGE_SHIELD", "SPELL_HEAL",  "SPELL_PERIODIC_HEAL"};
  for (Shape shape : {Shape::None, Shape::V4, Shape::V9, Shape::Block17, Shape::Block18, Shape::Retail}) {
    for (bool by_header : {true, false}) {
      const LogLayout layout = by_header ? header_layout(split_log_fields(header_of(shape))) : LogLayout{};
      for (const std::string event : events) {
        const bool heal = event.ends_with("_HEAL");
        const std::size_t start = event == "SWING_DAMAGE" ? 9 : 12;
        const SuffixKind kind = heal ? SuffixKind::Heal : SuffixKind::Damage;
        const std::string what = std::string(event) + " shape " + std::to_string(static_cast<int>(shape)) +
                                 (by_header ? " by header" : " by shape");
        for (bool crit : {true, false}) {
          Log log;
          log.shape = shape;
          log.event(0, event, thrall, rag, 418, crit ? 12 : -1, crit, 30);
          std::string line;
          const Fields f = last_fields(log.text, line);
          const SuffixPlace place = locate_suffix(f, start, kind, layout);
          ASSERT_TRUE(place.fits) << what << ": " << line;
          EXPECT_EQ(place.block, block_length(shape)) << what;
          EXPECT_EQ(place.base, has_base(shape)) << what;
          EXPECT_EQ(place.index, start + block_length(shape)) << what;
          if (heal) {
            const HealSuffix h = read_heal_suffix(f, place);
            EXPECT_EQ(h.amount, 418u) << what;
            EXPECT_EQ(h.overheal, crit ? 12u : 0u) << what;
            EXPECT_EQ(h.absorbed, 30u) << what;
            EXPECT_EQ(h.critical, crit) << what;
          } else {
            const DamageSuffix d = read_damage_suffix(f, place);
            EXPECT_EQ(d.amount, 418u) << what;
            EXPECT_EQ(d.overkill, crit ? 12u : 0u) << what;
            EXPECT_EQ(d.critical, crit) << what;
            EXPECT_FALSE(d.glancing) << what;
            EXPECT_FALSE(d.crushing) << what;
          }
          // Cut short (a damaged line): no layout fits, nothing is read.
          const Fields cut(f.begin(), f.end() - (heal ? 2 : 4));
          const SuffixPlace none = locate_suffix(cut, start, kind, layout);
          EXPECT_FALSE(none.fits) << what;
          EXPECT_EQ(read_damage_suffix(cut, none).amount, 0u) << what;
        }
      }
    }
  }
}

TEST(LineLayout, BaseAmountsWithoutAUnitBlock) {
  // Advanced logging off: the suffix right after the prefix, a base amount after the amount
  // or not, told by where the flags stand.
  struct Case {
    std::string suffix;
    SuffixKind kind;
    bool base;
    std::uint64_t amount, over, absorbed;
    bool crit;
  };
  const Case cases[] = {
      {"418,608,12,4,11,22,33,1,nil,nil", SuffixKind::Damage, true, 418, 12, 0, true},
      {"418,608,-1,4,0,0,1,nil,nil,nil", SuffixKind::Damage, true, 418, 0, 0, false},
      {"418,12,4,11,22,33,1,nil,nil", SuffixKind::Damage, false, 418, 12, 0, true},
      {"418,-1,1,0,0,0,1,nil,nil,1", SuffixKind::Damage, false, 418, 0, 0, true},
      {"418,425,12,30,1", SuffixKind::Heal, true, 418, 12, 30, true},
      {"418,12,30,nil", SuffixKind::Heal, false, 418, 12, 30, false},
      {"418,12,1,1", SuffixKind::Heal, false, 418, 12, 1, true},
  };
  const std::string prefix = "SPELL_DAMAGE,Player-1-00000001,\"Thrall-Realm\",0x511,0x0,Creature-0-1-2-3-11502-0000000001,"
                             "\"Ragnaros\",0x10a48,0x0,133,\"Fireball\",0x4,";
  const LogLayout off = header_layout(split_log_fields("COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,0"));
  for (const Case& c : cases) {
    for (const LogLayout layout : {off, LogLayout{}}) {
      const std::string text = prefix + c.suffix;
      const Fields f = split_log_fields(text);
      const SuffixPlace place = locate_suffix(f, 12, c.kind, layout);
      ASSERT_TRUE(place.fits) << c.suffix;
      EXPECT_EQ(place.block, 0u) << c.suffix;
      EXPECT_EQ(place.base, c.base) << c.suffix;
      if (c.kind == SuffixKind::Heal) {
        const HealSuffix h = read_heal_suffix(f, place);
        EXPECT_EQ(std::tuple(h.amount, h.overheal, h.absorbed, h.critical), std::tuple(c.amount, c.over, c.absorbed, c.crit))
            << c.suffix;
      } else {
        const DamageSuffix d = read_damage_suffix(f, place);
        EXPECT_EQ(std::tuple(d.amount, d.overkill, d.critical), std::tuple(c.amount, c.over, c.crit)) << c.suffix;
      }
    }
  }
}

TEST(LineLayout, ALineOfAnotherLayoutThanItsHeaderFitsNone) {
  using corvanthe::combat_log::testing::Log;
  using corvanthe::combat_log::testing::Shape;
  const U thrall{"Player-1-00000001", "Thrall-Realm"};
  const U rag{"Creature-0-1-2-3-11502-0000000001", "Ragnaros"};
  struct Case {
    Shape written;
    Shape header;
  };
  for (const Case c : {Case{Shape::V4, Shape::V9}, Case{Shape::Retail, Shape::V9}, Case{Shape::V9, Shape::V4},
                       Case{Shape::Block17, Shape::V4}, Case{Shape::Block17, Shape::V9}}) {
    Log log;
    log.shape = c.written;
    log.event(0, "SPELL_DAMAGE", thrall, rag, 418, -1, false);
    std::string line;
    const Fields f = last_fields(log.text, line);
    const LogLayout layout = header_layout(split_log_fields(header_of(c.header)));
    EXPECT_FALSE(locate_suffix(f, 12, SuffixKind::Damage, layout).fits) << line;
    EXPECT_TRUE(locate_suffix(f, 12, SuffixKind::Damage, LogLayout{}).fits) << line;
  }
  // An 18-field block, which shares a line with no other length, reads under a header that
  // settles another length, with the header's base amount.
  for (const Shape header : {Shape::V9, Shape::V4}) {
    Log log;
    log.shape = Shape::Block18;
    log.event(0, "SPELL_DAMAGE", thrall, rag, 418, 12, false);
    std::string line;
    const Fields f = last_fields(log.text, line);
    const SuffixPlace place = locate_suffix(f, 12, SuffixKind::Damage, header_layout(split_log_fields(header_of(header))));
    ASSERT_TRUE(place.fits) << line;
    EXPECT_EQ(std::tuple(int{place.block}, place.base, read_damage_suffix(f, place).amount),
              std::tuple(18, header == Shape::V9, 418u))
        << line;
  }
  // By shape alone: the suffix index after the block, the start without one or when none fits.
  Log log;
  log.shape = Shape::Retail;
  log.event(0, "SPELL_DAMAGE", thrall, rag, 418, -1, false);
  std::string line;
  Fields f = last_fields(log.text, line);
  EXPECT_EQ(locate_suffix_index(f, 12), 31u);
  f[12 + 14] = "17";  // x without its point: no tail fits
  EXPECT_EQ(locate_suffix_index(f, 12), 12u);
  const Fields plain = {"SPELL_DAMAGE", "1200", "300"};
  EXPECT_EQ(locate_suffix_index(plain, 1), 1u);
  EXPECT_EQ(locate_suffix_index(plain, 9), 9u);
}

TEST(LineLayout, ALineThatFitsTwoLengthsReadsTheSameWhateverCameBefore) {
  using corvanthe::combat_log::testing::Log;
  using corvanthe::combat_log::testing::Shape;
  using corvanthe::combat_log::testing::two_length_tail;
  using corvanthe::combat_log::testing::TwoLengths;
  const U thrall{"Player-1-00000001", "Thrall-Realm"};
  const U rag{"Creature-0-1-2-3-11502-0000000001", "Ragnaros"};
  const std::string units = Log::units(thrall, rag);
  struct Read {
    std::uint8_t block;
    bool base;
    std::uint64_t amount, over;
  };
  struct Case {
    std::string name;
    std::string text;
    SuffixKind kind;
    std::size_t start;
    Read open;  // under a session that leaves the length open, and by the line alone
    Read v4;    // under a version 4 header
  };
  auto line = [&](const std::string& event, TwoLengths form, bool heal) {
    const std::string prefix = event == "SWING_DAMAGE" ? "" : heal ? "2061,\"Flash Heal\",0x2," : "133,\"Fireball\",0x4,";
    return event + "," + units + "," + prefix + two_length_tail(form, heal, rag.guid);
  };
  const Case cases[] = {
      {"retail spell damage", line("SPELL_DAMAGE", TwoLengths::Retail, false), SuffixKind::Damage, 12,
       {19, true, 418, 12}, {13, false, 35, 0}},
      {"retail swing", line("SWING_DAMAGE", TwoLengths::Retail, false), SuffixKind::Damage, 9, {19, true, 418, 12},
       {13, false, 35, 0}},
      {"retail heal", line("SPELL_HEAL", TwoLengths::Retail, true), SuffixKind::Heal, 12, {19, true, 1000, 400},
       {13, false, 35, 0}},
      {"both ways spell damage", line("SPELL_DAMAGE", TwoLengths::Both, false), SuffixKind::Damage, 12,
       {19, false, 250, 0}, {13, false, 500, 0}},
      {"both ways swing", line("SWING_DAMAGE", TwoLengths::Both, false), SuffixKind::Damage, 9, {19, false, 250, 0},
       {13, false, 500, 0}},
      {"both ways heal", line("SPELL_PERIODIC_HEAL", TwoLengths::Both, true), SuffixKind::Heal, 12,
       {19, false, 300, 20}, {13, false, 700, 0}},
  };
  // What a thread may have read before: nothing, a line of each layout, a line that fits two.
  std::vector<std::string> before = {""};
  for (Shape shape : {Shape::None, Shape::V4, Shape::V9, Shape::Block17, Shape::Block18, Shape::Retail}) {
    Log log;
    log.shape = shape;
    log.event(0, "SPELL_DAMAGE", thrall, rag, 100, -1, false);
    log.event(0, "SPELL_HEAL", thrall, thrall, 100, 0, false);
    before.push_back(log.text);
  }
  for (const Case& c : cases) before.push_back("4/12 20:00:00.000  " + c.text + "\n");
  const LogLayout v4 = header_layout(split_log_fields(header_of(Shape::V4)));
  const LogLayout retail = header_layout(split_log_fields(header_of(Shape::Retail)));
  auto read = [](const Case& c, const SuffixPlace& place) {
    const Fields f = split_log_fields(c.text);
    if (c.kind == SuffixKind::Heal) {
      const HealSuffix h = read_heal_suffix(f, place);
      return Read{place.block, place.base, h.amount, h.overheal};
    }
    const DamageSuffix d = read_damage_suffix(f, place);
    return Read{place.block, place.base, d.amount, d.overkill};
  };
  auto expect = [](const Read& got, const Read& want, const std::string& what) {
    EXPECT_EQ(std::tuple(int{got.block}, got.base, got.amount, got.over),
              std::tuple(int{want.block}, want.base, want.amount, want.over))
        << what;
  };
  for (const Case& c : cases) {
    for (std::size_t b = 0; b < before.size(); ++b) {
      const std::string what = c.name + " after line set " + std::to_string(b);
      std::vector<SuffixPlace> places;
      std::size_t by_shape = 0;
      // A fresh thread that reads the earlier lines by their shape, then this one once under
      // each session.
      std::thread([&] {
        std::string_view rest(before[b]);
        while (!rest.empty()) {
          const std::string_view one = rest.substr(0, rest.find('\n'));
          rest.remove_prefix(std::min(rest.size(), one.size() + 1));
          const Fields f = split_log_fields(split_log_line(one)->second);
          const bool heal = f[0].ends_with("_HEAL");
          (void)locate_suffix(f, f[0] == "SWING_DAMAGE" ? 9 : 12, heal ? SuffixKind::Heal : SuffixKind::Damage);
        }
        const Fields f = split_log_fields(c.text);
        for (const LogLayout layout : {LogLayout{}, retail, v4}) places.push_back(locate_suffix(f, c.start, c.kind, layout));
        by_shape = locate_suffix_index(f, c.start);
      }).join();
      ASSERT_EQ(places.size(), 3u);
      for (const SuffixPlace& place : places) {
        ASSERT_TRUE(place.fits) << what;
      }
      expect(read(c, places[0]), c.open, what + ", length left open");
      expect(read(c, places[1]), c.open, what + ", under a retail header");
      expect(read(c, places[2]), c.v4, what + ", under a version 4 header");
      if (c.kind == SuffixKind::Damage) {
        EXPECT_EQ(by_shape, c.start + 19) << what << ", by shape alone";
      }
    }
  }
}

TEST(LineLayout, ALineReadByShapeTakesTheFirstLengthInTheFixedOrderThatReads) {
  // Lines of random integers, decimals and flags after a unit block's start: read by their
  // shape, each takes the first of 19, 16, 17, 18 and 13 fields under which it reads whole,
  // which is what a session of that length (and a base amount by shape) reads.
  std::mt19937 random(7);
  const std::string_view words[] = {"12", "-1", "0", "1", "nil", "12.5", "-1770.18", "3.3646", "2166"};
  std::vector<std::string> keep;
  std::size_t fitted[20] = {};
  for (int n = 0; n < 40000; ++n) {
    Fields f = {"SPELL_DAMAGE", "Creature-0-1-2-3-11502-0000000001", "0000000000000000"};
    const std::size_t count = 12 + random() % 20;
    for (std::size_t i = 0; i < count; ++i) f.push_back(words[random() % std::size(words)]);
    for (const SuffixKind kind : {SuffixKind::Damage, SuffixKind::Heal}) {
      SuffixPlace want;
      for (const std::uint8_t length : {19, 16, 17, 18, 13}) {
        want = locate_suffix(f, 1, kind, LogLayout{length, LogLayout::kByShape});
        if (want.fits) break;
      }
      const SuffixPlace got = locate_suffix(f, 1, kind, LogLayout{});
      ASSERT_EQ(std::tuple(got.fits, got.index, int{got.block}, got.base),
                std::tuple(want.fits, want.index, int{want.block}, want.base))
          << n << " " << static_cast<int>(kind);
      if (got.fits) ++fitted[got.block];
    }
  }
  // The random lines reach every length.
  for (const std::size_t length : {13u, 16u, 17u, 18u, 19u}) EXPECT_GT(fitted[length], 0u) << length;
}
