/*
 * Builds combat logs as text, mostly with the Log builder, queries them in memory and checks the
 * returned page: its bounds, filters, line numbers and the description of every event. Each test
 * passes its text through run, so no test touches a file on disk. Expected line numbers and
 * amounts follow from the order and arguments of the builder calls, so inserting a line early in a
 * log shifts the numbers checked later. Several tests repeat a query with different worker counts,
 * since the page must not depend on how the work is split.
 */
#include <gtest/gtest.h>

#include "combat_log/query.hpp"
#include "log_builder.hpp"

using namespace corvanthe;
using namespace corvanthe::combat_log;
using namespace corvanthe::combat_log::testing;

namespace {

// Takes the query by value, so a test can go on changing its own copy between calls, as the offset
// checks do.
RawEventPage run(const std::string& text, EventQuery q) {
  auto source = memory_source(text, false);
  return query_log_events(*source, q);
}

Log numbered(int count) {
  Log log;
  for (int i = 0; i < count; ++i) log.damage(i, kThrall, kRag, 100 + i);
  return log;
}

}  // namespace

TEST(RawQuery, LimitsOffsetsAndTheCountingBound) {
  Log log = numbered(20);
  // One request and the page it must give: limit is what the caller asks for, page_limit what the
  // page reports after bounding it.
  struct Case {
    std::uint64_t offset;
    std::uint64_t limit;
    std::uint64_t page_limit;
    std::size_t events;
    std::uint64_t first_line;
  };
  // The limit is held between 1 and 400: a request for 0 gives one event, and a request for 1000
  // reports 400 although only 20 events exist. The total stays 20 whatever the page shows.
  for (const Case& c : {Case{0, 0, 1, 1, 1}, Case{0, 1000, 400, 20, 1}, Case{10, 5, 5, 5, 11}}) {
    EventQuery q;
    q.offset = c.offset;
    q.limit = c.limit;
    auto page = run(log.text, q);
    EXPECT_EQ(page.limit, c.page_limit);
    // An assertion that stops the test, because the next check indexes the first event.
    ASSERT_EQ(page.events.size(), c.events);
    EXPECT_EQ(page.events[0].line_no, c.first_line);
    EXPECT_EQ(page.total_matched, 20u);
    EXPECT_TRUE(page.has_raw_log);
  }
  // Large enough to reach the bound on counting, which a log of 20 lines never does.
  Log many = numbered(20000);
  for (unsigned workers : {0u, 4u}) {
    EventQuery q;
    q.limit = 150;
    q.workers = workers;
    auto first = run(many.text, q);
    EXPECT_EQ(first.events.size(), 150u);
    // Counting stops 5000 matches past the end of the page: 0 + 150 + 5000 = 5150, not the 20000
    // that match.
    EXPECT_EQ(first.total_matched, 5150u);
    q.offset = 19000;
    auto late = run(many.text, q);
    EXPECT_EQ(late.events.size(), 150u);
    // Here the bound would be 19000 + 150 + 5000 = 24150, beyond the end of the log, so the total
    // is exact.
    EXPECT_EQ(late.total_matched, 20000u);
    EXPECT_EQ(late.events[0].line_no, 19001u);
  }
}

TEST(RawQuery, LineRanges) {
  Log log = numbered(20);
  // Returns the line numbers listed for a range; nullopt leaves that side open. Both ends are
  // inclusive, so 10 to 12 gives three lines, and a start of 0 means the same as 1.
  auto lines = [&](std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
    EventQuery q;
    q.start_line = start;
    q.end_line = end;
    std::vector<std::uint64_t> out;
    for (const auto& e : run(log.text, q).events) out.push_back(e.line_no);
    return out;
  };
  EXPECT_EQ(lines(0, std::nullopt), lines(1, std::nullopt));
  EXPECT_EQ(lines(10, 5).size(), 11u);  // an end before the start bounds nothing
  EXPECT_EQ(lines(10, 12), (std::vector<std::uint64_t>{10, 11, 12}));
}

TEST(RawQuery, CategoriesActorsAndText) {
  Log log;
  log.raw(0, "COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1")
      .raw(0, "COMBATANT_INFO,Player-1-00000001,1,2,3")
      .encounter_start(1, 672, "Ragnaros")
      .damage(2, kThrall, kRag, 1200, 300, "Fireball", 133, true)
      .heal(3, kAnduin, kThrall, 1000, 250)
      .cast(4, kThrall, "Sunder Armor")
      .aura(5, "APPLIED", kThrall, 1, "Battle Shout")
      .died(6, kJaina)
      .interrupt(7, kThrall, kRag)
      .miss(8, kThrall, kRag, "DODGE")
      .encounter_end(9, 672, "Ragnaros", true);
  // Returns the subevents that pass the three filters, in log order. An empty actor or text
  // filters nothing.
  auto subevents = [&](std::string type, std::string actor = "", std::string text = "") {
    EventQuery q;
    q.event_type = std::move(type);
    q.actor = std::move(actor);
    q.text = std::move(text);
    std::vector<std::string> out;
    for (const auto& e : run(log.text, q).events) out.push_back(e.subevent);
    return out;
  };
  using V = std::vector<std::string>;
  // Eleven lines are written but nine listed: the version header and COMBATANT_INFO are not events
  // for the page.
  EXPECT_EQ(subevents("all").size(), 9u);
  EXPECT_EQ(subevents(""), subevents("all"));
  // An unknown type falls back to everything instead of matching nothing.
  EXPECT_EQ(subevents("whatever"), subevents("all"));
  // The type is trimmed and compared without regard to case, and a miss counts as damage.
  EXPECT_EQ(subevents(" Damage "), (V{"SPELL_DAMAGE", "SWING_MISSED"}));
  EXPECT_EQ(subevents("heal"), (V{"SPELL_HEAL"}));
  EXPECT_EQ(subevents("cast"), (V{"SPELL_CAST_SUCCESS"}));
  EXPECT_EQ(subevents("aura"), (V{"SPELL_AURA_APPLIED"}));
  // Encounter boundaries belong to the death category, so deaths are shown within their pulls.
  EXPECT_EQ(subevents("death"), (V{"ENCOUNTER_START", "UNIT_DIED", "ENCOUNTER_END"}));
  EXPECT_EQ(subevents("interrupt"), (V{"SPELL_INTERRUPT"}));
  // The encounter lines match because the encounter's name is given as their source name; the
  // heal, cast, aura and death lines involve only players.
  EXPECT_EQ(subevents("all", "RAGNAROS"), (V{"ENCOUNTER_START", "SPELL_DAMAGE", "SPELL_INTERRUPT", "SWING_MISSED",
                                             "ENCOUNTER_END"}));
  EXPECT_EQ(subevents("all", "", " SUNDER "), (V{"SPELL_CAST_SUCCESS"}));
  // The word does stand in the log, on the COMBATANT_INFO line, but a text search must not bring
  // back a line that is not listed.
  EXPECT_TRUE(subevents("all", "", "combatant").empty());

  EventQuery q;
  auto page = run(log.text, q);
  const RawLogEvent& start = page.events[0];
  // Lines that are not listed still take a number: two come before this one.
  EXPECT_EQ(start.line_no, 3u);
  EXPECT_EQ(start.timestamp, "20:00:00.001");
  EXPECT_EQ(start.source_name, "Ragnaros");
  EXPECT_EQ(start.spell_name, "Ragnaros");
  EXPECT_EQ(start.spell_id, 672u);
  EXPECT_EQ(start.detail, "ENCOUNTER_START");
  EXPECT_EQ(start.dest_name, "");
  EXPECT_FALSE(start.amount);
  const RawLogEvent& hit = page.events[1];
  // Overkill is only noted beside the damage and not taken off it: the amount stays 1200. Overheal
  // is taken off a heal, so 1000 with 250 overheal is listed as 750.
  EXPECT_EQ(hit.detail, "1200 (Crit) [300 overkill]");
  EXPECT_EQ(hit.amount, 1200u);
  EXPECT_EQ(hit.source_name, "Thrall");
  EXPECT_EQ(hit.dest_name, "Ragnaros");
  EXPECT_EQ(page.events[2].detail, "+750 (250 overheal)");
  EXPECT_EQ(page.events[2].amount, 750u);
  EXPECT_EQ(page.events[5].source_name, "");  // "nil"
  EXPECT_EQ(page.events[7].detail, "DODGE");
  // Pins the field names, their order and a missing amount written as null instead of being left
  // out.
  EXPECT_EQ(json::to_value(start).dump(),
            "{\"lineNo\":3,\"timestamp\":\"20:00:00.001\",\"subevent\":\"ENCOUNTER_START\",\"sourceName\":\"Ragnaros\","
            "\"destName\":\"\",\"spellId\":672,\"spellName\":\"Ragnaros\",\"amount\":null,\"detail\":\"ENCOUNTER_START\","
            "\"rawLine\":\"4/12 20:00:00.001  ENCOUNTER_START,672,\\\"Ragnaros\\\",9,40,409\"}");
}

TEST(RawQuery, DescriptionsWithAdvancedBlocksAndLongLines) {
  // A block of 17 fields. No header announces it, so its length has to be found from the lines
  // themselves.
  const std::string block = "Creature-0-1-2-3-11502-0000000001,0000000000000000,800,1000,0,0,0,0,0,0,-1,0,"
                            "12.5,-40.25,409,1.5,63";
  Log log;
  log.raw(0, format("SPELL_DAMAGE,{},133,\"Fireball\",0x4,{},1200,-1,4,0,0,0,nil,nil,nil", Log::units(kJaina, kRag), block));
  log.raw(1, format("SPELL_HEAL,{},2061,\"Flash Heal\",0x2,{},1000,1200,0,nil", Log::units(kAnduin, kThrall), block));
  std::string long_name(400, 'x');
  long_name.replace(358, 3, "\xc3\xa9\xc3");  // a two-byte character across the cut
  // Completes the second two-byte character, whose lead byte ends the replacement above. Left as
  // an x, it would make the line invalid UTF-8, and such a line is not listed.
  long_name[361] = '\xa9';
  log.raw(2, "SPELL_CAST_SUCCESS," + long_name);
  auto page = run(log.text, EventQuery{});
  ASSERT_EQ(page.events.size(), 3u);
  EXPECT_EQ(page.events[0].detail, "1200");
  EXPECT_EQ(page.events[0].amount, 1200u);
  // The overheal exceeds the heal, so the effective amount stops at 0; an unsigned 1000 - 1200
  // would wrap to a huge number.
  EXPECT_EQ(page.events[1].detail, "+0 (1200 overheal)");
  const std::string& raw = page.events[2].raw_line;
  std::size_t chars = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are 10.
  // The whole line has 436 characters, so it has to be shortened to 360.
  for (unsigned char c : raw) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 360u);
}

TEST(RawQuery, InvalidTextTakesNoLineNumber) {
  std::string text = numbered(1).text + "4/12 20:00:00.000  SPELL_DAMAGE,\xff\n" + numbered(1).text;
  auto page = run(text, EventQuery{});
  ASSERT_EQ(page.events.size(), 2u);
  EXPECT_EQ(page.events[1].line_no, 2u);
}

TEST(RawQuery, DescriptionsOfEveryLayoutAndSession) {
  // One event and its expected reading. over is the overkill of damage, where -1 means none, or
  // the overheal of a heal; listed is the amount on the page, net of overheal.
  struct Case {
    std::string event;
    std::uint64_t amount;
    std::int64_t over;
    bool crit;
    std::string detail;
    std::uint64_t listed;
  };
  const Case cases[] = {
      {"SPELL_DAMAGE", 418, 12, true, "418 (Crit) [12 overkill]", 418},
      {"SPELL_PERIODIC_DAMAGE", 418, -1, false, "418", 418},
      {"RANGE_DAMAGE", 418, 5, false, "418 [5 overkill]", 418},
      {"SWING_DAMAGE", 418, -1, true, "418 (Crit)", 418},
      {"SPELL_HEAL", 1000, 400, true, "+600 (400 overheal) (Crit)", 600},
      {"SPELL_PERIODIC_HEAL", 1000, 0, false, "+1000", 1000},
  };
  // Each layout as its own session, one after another in one file.
  Log log;
  std::vector<const Case*> expected;
  std::int64_t at = 0;
  // V4 comes back after Retail, so a session with a longer block must not affect how a later,
  // shorter one is read.
  for (Shape shape : {Shape::None, Shape::V4, Shape::V9, Shape::Block17, Shape::Block18, Shape::Retail, Shape::V4}) {
    // Set before the header is written, since both the header and the event lines take their
    // layout from it.
    log.shape = shape;
    log.header(at++);
    for (const Case& c : cases) {
      log.event(at++, c.event, kThrall, kRag, c.amount, c.over, c.crit, 30);
      expected.push_back(&c);
    }
  }
  for (unsigned workers : {0u, 2u}) {
    EventQuery q;
    q.workers = workers;
    q.limit = 400;
    q.text = workers == 2 ? "thrall" : "";  // a text the header lines do not hold
    auto page = run(log.text, q);
    // Seven sessions of six events give 42, well under the limit of 400. Header lines are not
    // listed, and their sessions read the same when the text filter matches none of them.
    ASSERT_EQ(page.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(page.events[i].detail, expected[i]->detail) << i << ": " << page.events[i].raw_line;
      EXPECT_EQ(page.events[i].amount, expected[i]->listed) << i;
    }
  }
  // A line that fits no layout (cut short) has no amount and no detail.
  Log cut;
  cut.shape = Shape::V9;
  cut.header(0).event(1, "SPELL_DAMAGE", kThrall, kRag, 418, -1, true);
  // Drops the last flag together with the newline, which is put back below. The 418 is still on
  // the line, but an incomplete suffix must not yield an amount.
  cut.text.resize(cut.text.rfind(",nil") );
  cut.text += "\n";
  auto page = run(cut.text, EventQuery{});
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].detail, "");
  EXPECT_EQ(page.events[0].amount, std::nullopt);
}

// A published version 4 log whose header says advanced logging is off while every damage line
// carries the 13-field unit block (of zeros) after the prefix: its lines read as the game wrote
// them, as they do under the header with the flag set and under no header.
TEST(RawQuery, AdvancedLoggingOffWithTheUnitBlockOnEveryLine) {
  // Thirteen block fields precede the amounts 2924 and 6770. Read as the header with the flag off
  // suggests, the suffix would begin at the block's zeros.
  const std::string lines =
      "6/5 13:41:06.218  SPELL_DAMAGE,Player-9-001C768E,\"Aldren-Realm\",0x511,0x0,"
      "Creature-0-12-1159-0-88314-00000AD917,\"Dungeoneer's Training Dummy\",0x10a28,0x0,126664,\"Charge\",0x1,"
      "0000000000000000,0000000000000000,0,0,0,0,-1,0,0,0,0.00,0.00,0,2924,0,1,0,0,0,nil,nil,nil\n"
      "6/5 13:41:06.218  SWING_DAMAGE,Player-9-001C768E,\"Aldren-Realm\",0x511,0x0,"
      "Creature-0-12-1159-0-88314-00000AD917,\"Dungeoneer's Training Dummy\",0x10a28,0x0,0000000000000000,"
      "0000000000000000,0,0,0,0,-1,0,0,0,0.00,0.00,0,6770,0,1,0,0,0,nil,nil,nil\n";
  const std::string headers[] = {"6/5 13:40:17.137  COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,0\n",
                                 "6/5 13:40:17.137  COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,1\n", ""};
  for (const std::string& header : headers) {
    for (unsigned workers : {0u, 3u}) {
      EventQuery q;
      q.workers = workers;
      q.event_type = "damage";
      auto page = run(header + lines, q);
      ASSERT_EQ(page.events.size(), 2u) << header;
      EXPECT_EQ(page.events[0].spell_name, "Charge");
      EXPECT_EQ(page.events[0].amount, 2924u) << header;
      EXPECT_EQ(page.events[0].detail, "2924") << header;
      // A swing line carries no spell fields, so the name is supplied by the query.
      EXPECT_EQ(page.events[1].spell_name, "Melee");
      EXPECT_EQ(page.events[1].amount, 6770u) << header;
      EXPECT_EQ(page.events[1].detail, "6770") << header;
    }
  }
}

// Falls as the game logs them, each in a session of its own: the environment's type follows
// the unit block (when there is one), and the damage suffix follows the type.
TEST(RawQuery, EnvironmentalDamageOfEveryLayout) {
  // Used under three sessions with the same expected result. The suffix starts with the amount and
  // a base amount, both 752; taking the base for overkill would show as "752 [752 overkill]". The
  // actual overkill of 0 adds no note.
  const std::string kSeasonFall =
      "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-5827-021AC5E3,\"Aldren-LivingFlame\","
      "0x514,0x0,Player-5827-021AC5E3,0000000000000000,91,100,0,0,0,0,0,-1,0,0,0,-8341.93,2064.86,0,1.2897,71,Falling,"
      "752,752,0,1,0,0,0,nil,nil,nil";
  // One line in its session, with the type, amount, detail and target it must give. The type keeps
  // the spelling of the log, so both "Falling" and "FALLING" occur.
  struct Case {
    const char* layout;
    std::string header;  // none: a log from before the session header
    std::string line;
    std::string type;
    std::uint64_t amount;
    std::string detail;
    std::string dest;
  };
  const Case cases[] = {
      {"version 4, advanced (13-field block)",
       "COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,7.3.5,PROJECT_ID,1",
       "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-1403-0A5F3B21,\"Thrall-Draenor\",0x514,"
       "0x0,Player-1403-0A5F3B21,0000000000000000,0,2104925,68420,9125,0,100,100,0,-1770.18,1297.34,940,Falling,"
       "420985,21334,1,0,0,0,nil,nil,nil",
       "Falling", 420985, "420985 [21334 overkill]", "Thrall"},
      {"version 9, advanced (16-field block, base amount)",
       "COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.13.7,PROJECT_ID,2",
       "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-4395-01C5EEA8,\"Thrall-Whitemane\","
       "0x514,0x0,Player-4395-01C5EEA8,0000000000000000,1210,5813,1180,320,2210,0,4850,5000,0,-1770.18,1297.34,1409,"
       "3.3646,60,Falling,4603,4603,-1,1,0,0,0,nil,nil,nil",
       "Falling", 4603, "4603", "Thrall"},
      {"retail, advanced (19-field block, base amount)",
       "COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.0,PROJECT_ID,1",
       "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-1084-0A1B2C3D,\"Jaina-TarrenMill\","
       "0x511,0x0,Player-1084-0A1B2C3D,0000000000000000,0,519000,8500,1200,11000,0,0,0,0,100,100,0,-1770.18,1297.34,"
       "2166,3.3646,639,Lava,107000,107000,12000,4,0,0,0,1,nil,nil",
       "Lava", 107000, "107000 (Crit) [12000 overkill]", "Jaina"},
      // Season of Discovery (12/9/2024, Living Flame): an 18-field block, whatever the header.
      {"18-field block, no header", "", kSeasonFall, "Falling", 752, "752", "Aldren"},
      {"18-field block, version 9", "COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.13.7,PROJECT_ID,2",
       kSeasonFall, "Falling", 752, "752", "Aldren"},
      {"18-field block, version 22", "COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.15.5,PROJECT_ID,2",
       kSeasonFall, "Falling", 752, "752", "Aldren"},
      {"advanced logging off", "COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,0,BUILD_VERSION,1.15.5,PROJECT_ID,2",
       "ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,Player-5827-021AC5E3,\"Anduin-LivingFlame\","
       "0x514,0x0,Drowning,812,0,1,0,0,0,nil,nil,nil",
       "Drowning", 812, "812", "Anduin"},
      {"old layout, no header (six unit fields)", "",
       "ENVIRONMENTAL_DAMAGE,0x0000000000000000,nil,0x80000000,0x0600000002A4C0DE,\"Thrall\",0x514,FALLING,3381,0,1,0,"
       "0,0,nil,nil,nil",
       "FALLING", 3381, "3381", "Thrall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    Log log;
    if (!c.header.empty()) log.raw(0, c.header);
    log.raw(1, c.line);
    // Environmental damage has to be found under the damage category as well as in the full list.
    for (const char* type : {"all", "damage"}) {
      EventQuery q;
      q.event_type = type;
      auto page = run(log.text, q);
      ASSERT_EQ(page.events.size(), 1u);
      const RawLogEvent& e = page.events[0];
      EXPECT_EQ(e.subevent, "ENVIRONMENTAL_DAMAGE");
      // There is no spell, so the id is 0 and the environment's type takes the place of the spell
      // name.
      EXPECT_EQ(e.spell_id, 0u);
      EXPECT_EQ(e.spell_name, c.type);
      EXPECT_EQ(e.amount, c.amount);
      EXPECT_EQ(e.detail, c.detail);
      EXPECT_EQ(e.source_name, "");
      EXPECT_EQ(e.dest_name, c.dest);
    }
  }
  // A fall line cut before its suffix names the type and has no amount.
  Log cut;
  // The first ",4603" is the amount right after the type, so the cut line ends in "Falling" with
  // its 16-field block whole.
  cut.raw(0, cases[1].header).raw(1, cases[1].line.substr(0, cases[1].line.find(",4603")));
  auto page = run(cut.text, EventQuery{});
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].spell_name, "Falling");
  EXPECT_EQ(page.events[0].amount, std::nullopt);
  EXPECT_EQ(page.events[0].detail, "");
}
