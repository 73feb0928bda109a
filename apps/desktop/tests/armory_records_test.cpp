// Armory snapshots: their three written forms, their reader, and the snapshot reader over
// the companion's saved character tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "lua/armory_snapshot.hpp"
#include "lua/armory_records.hpp"

namespace corvanthe {
namespace {

// The stats block of a record with nothing filled in, in the order the compact form writes it.
// Whole-number fields show 0 and percentages 0.0, so a field that changes its type breaks the
// tests that use this text.
const char* kStatsCompact =
    R"("stats":{"health":0,"power":0,"powerType":"","armor":0,"strength":0,"agility":0,"stamina":0,)"
    R"("intellect":0,"spirit":0,"attackPower":0,"spellPower":0,"healingPower":0,"critPct":0.0,)"
    R"("spellCritPct":0.0,"dodgePct":0.0,"parryPct":0.0,"blockPct":0.0,"defense":0})";
// The matching PvP block; rankProgress is its only fractional field.
const char* kPvpCompact =
    R"("pvp":{"rank":0,"rankName":"","rankProgress":0.0,"lifetimeKills":0,"lifetimeHighestRank":0,)"
    R"("yesterdayKills":0,"yesterdayHonor":0})";

TEST(ArmoryRecords, BareCharacterWritesFiveKeysInEveryForm) {
  // Everything but name and realm keeps its default. Talents, stats and pvp are written even so,
  // while members such as level, equipment and recipes are left out.
  OutgoingArmoryCharacter bare{.name = "Thrall", .realm = "Forever"};
  const std::string expected = std::string(R"({"name":"Thrall","realm":"Forever","talents":{"specName":"",)") +
                               R"("summary":"","trees":[]},)" + kStatsCompact + "," + kPvpCompact + "}";
  EXPECT_EQ(armory_character_compact(bare), expected);
  // The bracket is there to show that the writer appends to the buffer and does not replace its
  // contents.
  std::string buffer = "[";
  write_outgoing_armory_character_json(buffer, bare);
  EXPECT_EQ(buffer, "[" + expected);

  const std::string pretty = armory_character_pretty(bare);
  EXPECT_TRUE(pretty.starts_with(
      "{\n  \"name\": \"Thrall\",\n  \"realm\": \"Forever\",\n  \"talents\": {\n    \"specName\": \"\",\n"))
      << pretty;
  // The indented form keeps the decimal in 0.0 just as the compact one does.
  EXPECT_NE(pretty.find("\n    \"critPct\": 0.0,\n"), std::string::npos);
  EXPECT_TRUE(pretty.ends_with("\n    \"yesterdayHonor\": 0\n  }\n}")) << pretty;

  // The document form orders every object's keys by bytes.
  const Json document = armory_character_document(bare);
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "pvp", "realm", "stats", "talents"}));
  std::vector<std::string> stat_keys;
  for (const auto& [key, value] : document["stats"].items()) stat_keys.push_back(key);
  // In the compact form stats begins with health and ends with defense; here the sorted order puts
  // agility first and strength last.
  EXPECT_EQ(stat_keys.front(), "agility");
  EXPECT_EQ(stat_keys.back(), "strength");
  // Thirty bytes reach five letters into pvp's first key. That is enough to see that pvp follows
  // name directly and that its keys are sorted too, since the compact form would start with rank.
  EXPECT_EQ(json::to_compact(document).substr(0, 30), R"({"name":"Thrall","pvp":{"lifet)");
}

TEST(ArmoryRecords, OmittedAndOrderedMembers) {
  OutgoingArmoryCharacter full{.name = "Jaina", .realm = "Forever", .level = 60, .class_name = "Mage"};
  full.equipment.push_back({.slot = 1, .item_id = 16866});
  OutgoingArmoryTalentTree bare_tree{.name = "Fire", .points = 31};
  // The keys are given out of order on purpose. They are written in byte order, where "10:0" comes
  // before "1:0" because the digit 0 sorts before the colon; an order by number would give the
  // opposite.
  OutgoingArmoryTalentTree ranked{.name = "Frost", .ranks = {{"10:0", 1}, {"1:0", 2}, {"0:1", 3}, {"2:0", 4}}};
  full.talents.trees = {bare_tree, ranked};
  // Tailoring is added before Alchemy but written after it. It also has no items, and its empty
  // list is still written.
  full.recipes["Tailoring"] = {.skill = 300};
  full.recipes["Alchemy"] = {.skill = 1, .items = {{.name = "Elixir"}}};
  const std::string text = armory_character_compact(full);

  // Zero and empty item fields are written out, but an item without tooltip lines gets no
  // tooltipLines member at all.
  EXPECT_NE(text.find(R"("equipment":[{"slot":1,"itemId":16866,"name":"","quality":0,"itemLevel":0,"reqLevel":0,)"
                      R"("icon":"","equipLoc":"","typeLabel":"","subtypeLabel":"","enchantId":0}])"),
            std::string::npos)
      << text;
  // The closing brace right after the points shows that a tree without ranks leaves the key out
  // instead of writing an empty object.
  EXPECT_NE(text.find(R"({"name":"Fire","points":31})"), std::string::npos);
  EXPECT_NE(text.find(R"("ranks":{"0:1":3,"10:0":1,"1:0":2,"2:0":4})"), std::string::npos);
  EXPECT_NE(text.find(R"("recipes":{"Alchemy":{"skill":1,"updatedAt":0,"items":[{"name":"Elixir","itemId":0}]},)"
                      R"("Tailoring":{"skill":300,"updatedAt":0,"items":[]}})"),
            std::string::npos);
  EXPECT_EQ(text.find("professions"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"name":"Jaina","realm":"Forever","level":60,"className":"Mage",)"));

  // Reading the text and writing it again must give the same bytes, so neither the omitted members
  // nor the key order may change on the way.
  auto back = read_armory_character(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(armory_character_compact(*back), text);
}

TEST(ArmoryRecords, FloatForms) {
  struct Case {
    double value;
    const char* written;
  };
  // Whole values keep a ".0". Small numbers are written out at 0.00001 but use an exponent at
  // 1e-7, and large ones switch between 9999999999999998.0 and 1.5e16. JSON has no infinity or
  // NaN, so both become null.
  const Case cases[] = {
      {0.0, "0.0"},         {5.0, "5.0"},          {12.34, "12.34"},      {0.0001, "0.0001"},
      {1e-5, "0.00001"},    {1e-7, "1e-7"},        {-2.5e-9, "-2.5e-9"},  {1.5e16, "1.5e16"},
      {9999999999999998.0, "9999999999999998.0"}, {1e300, "1e300"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    OutgoingArmoryCharacter one{.name = "A", .realm = "B"};
    one.stats.crit_pct = c.value;
    const std::string text = armory_character_compact(one);
    // The comma after the number is part of the search text: without it "0.0" would also be found
    // in "0.0001". It is there for every value because critPct is not the last stat.
    EXPECT_NE(text.find(std::string(R"("critPct":)") + c.written + ","), std::string::npos) << c.written << " " << text;
  }
}

TEST(ArmoryRecords, ReaderRules) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
  };
  // A whole-number field must be written as one: 60.0 and 6e1 are refused although both equal 60,
  // while a fractional field takes a plain 3. A null level reads like a missing one, unknown keys
  // are skipped, and a repeated key is an error. An equipment item needs both slot and itemId.
  const Case cases[] = {
      {"name and realm only", R"({"name":"A","realm":"B"})", true},
      {"no realm", R"({"name":"A"})", false},
      {"null level", R"({"name":"A","realm":"B","level":null})", true},
      {"level 60.0", R"({"name":"A","realm":"B","level":60.0})", false},
      {"level 6e1", R"({"name":"A","realm":"B","level":6e1})", false},
      {"duplicate key", R"({"name":"A","realm":"B","realm":"C"})", false},
      {"unknown key", R"({"name":"A","realm":"B","extra":[1,2]})", true},
      {"item without slot", R"({"name":"A","realm":"B","equipment":[{"itemId":1}]})", false},
      {"item without itemId", R"({"name":"A","realm":"B","equipment":[{"slot":1}]})", false},
      {"integer float field", R"({"name":"A","realm":"B","stats":{"critPct":3}})", true},
  };
  for (const Case& c : cases) {
    auto read = read_armory_character(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.what << (read ? "" : ": " + read.error());
  }
  auto bare = read_armory_character(R"({"name":"A","realm":"B","level":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->level);
  EXPECT_FALSE(bare->race);
  EXPECT_TRUE(bare->equipment.empty() && bare->recipes.empty());
  EXPECT_EQ(bare->stats.crit_pct, 0.0);

  // Nested records are less strict than equipment: a recipe item without itemId reads as 0. A
  // reputation without a standing also gives 0 here, whereas the snapshot reader fills in 4.
  auto nested = read_armory_character(
      R"({"name":"A","realm":"B","reputations":[{"name":"Darnassus"}],)"
      R"("recipes":{"Cooking":{"items":[{"name":"Stew"}]}},"stats":{"critPct":3}})");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->reputations.at(0).standing_id, 0);
  EXPECT_EQ(nested->recipes.at("Cooking").items.at(0).item_id, 0);
  EXPECT_EQ(nested->stats.crit_pct, 3.0);
}

// ---- the snapshot reader ------------------------------------------------------------------

struct Parsed {
  // character points at the table inside this document, so it may be used only while the document
  // is alive.
  LuaDocument document;
  LuaValue character;
};

// One character table written the way the game saves it.
Parsed parse_character(const std::string& body) {
  // The body is placed inside the braces of an assignment to T, so callers pass table fields such
  // as ["name"] = "Ann", and not a complete table.
  Parsed parsed{parse_saved_variable_table("T = {\n" + body + "\n}\n", "T"), {}};
  // If the text does not parse, character keeps its default and refers to nothing.
  if (parsed.document) parsed.character.value = &*parsed.document;
  return parsed;
}

// The fallback is the realm to use when neither the table nor the key supplies one. Without a
// fallback the reader takes "Forever".
std::optional<OutgoingArmoryCharacter> snapshot(const std::string& key, const std::string& body,
                                                std::optional<std::string> fallback = std::nullopt) {
  Parsed parsed = parse_character(body);
  return read_armory_snapshot(key, parsed.character, fallback);
}

TEST(ArmorySnapshot, NameAndRealm) {
  struct Case {
    const char* what;
    const char* key;
    const char* body;
    std::optional<std::string> fallback;
    // No name means that no record is expected at all; realm is then not looked at.
    std::optional<std::string> name;
    std::optional<std::string> realm;
  };
  // A name is taken from the armory table first, then from the character, then from the key. The
  // key " Realm R  - N " is cut at its separator and both parts are trimmed. "  UNKNOWN " counts
  // as unknown in spite of its spaces and capitals, and it rejects the character even though the
  // key "R - N" offers a usable name.
  const Case cases[] = {
      {"from the key", " Realm R  - N ", "", std::nullopt, "N", "Realm R"},
      {"key without separator", "Nobody", "", std::nullopt, std::nullopt, std::nullopt},
      {"fallback realm", "Nobody", R"(["name"] = "Ann",)", std::string("Fallback"), "Ann", "Fallback"},
      {"built-in realm", "Nobody", R"(["name"] = "Ann",)", std::nullopt, "Ann", "Forever"},
      {"unknown realm part", "Unknown - N", "", std::nullopt, std::nullopt, std::nullopt},
      {"unknown name", "R - N", R"(["name"] = "  UNKNOWN ",)", std::nullopt, std::nullopt, std::nullopt},
      {"empty name part", "R - ", "", std::nullopt, std::nullopt, std::nullopt},
      {"armory wins", "R - N", R"(["name"] = "Own", ["armory"] = { ["name"] = "Arm", ["realm"] = "AR" },)",
       std::nullopt, "Arm", "AR"},
      {"character realm over key", "R - N", R"(["realm"] = "Own",)", std::nullopt, "N", "Own"},
  };
  for (const Case& c : cases) {
    auto read = snapshot(c.key, c.body, c.fallback);
    // Once presence matches, a missing record is a passed case, and the checks below can read both
    // the record and the expected name.
    ASSERT_EQ(read.has_value(), c.name.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->name, *c.name) << c.what;
    EXPECT_EQ(read->realm, *c.realm) << c.what;
  }
}

TEST(ArmorySnapshot, CharacterWithoutArmory) {
  auto read = snapshot("R - N", R"(["name"] = "N", ["realm"] = "R", ["class"] = "WARRIOR", ["race"] = "NightElf",
                                   ["level"] = 12,)");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->class_name, "Warrior");
  EXPECT_EQ(read->race, "NightElf");
  // The table names no faction; it is derived from the race, which itself stays spelled as it was
  // saved.
  EXPECT_EQ(read->faction, "Alliance");
  EXPECT_EQ(read->level, 12);
  EXPECT_FALSE(read->guild_name || read->title);
  // Comparing the written text covers the members not checked one by one: any other field that had
  // been filled in would show up as a difference.
  EXPECT_EQ(armory_character_compact(*read),
            armory_character_compact({.name = "N", .realm = "R", .level = 12, .race = "NightElf",
                                      .class_name = "Warrior", .faction = "Alliance"}));
}

TEST(ArmorySnapshot, ClassRaceFactionAndLevel) {
  struct Case {
    const char* what;
    const char* body;
    // Known classes are matched whatever their case and with a space or an underscore between the
    // words. A name that is not recognised, such as "Guerrier", is kept as it is after trimming,
    // but "unknown" in any letter case gives none.
    std::optional<std::string> class_name;
    // A faction saved in the armory table beats the one derived from race: the Orc with "Neutral"
    // is not Horde. Pandaren settles no faction, so the field stays empty.
    std::optional<std::string> faction;
    // A numeric armory level of 0 still overrides the character's 60 and leaves the record without
    // a level. The text "70" is not a number, so there the 60 stands. Fractions are cut off, not
    // rounded: 59.9 gives 59.
    std::optional<std::int64_t> level;
  };
  const Case cases[] = {
      {"death_knight", R"(["class"] = "death_knight",)", "Death Knight", std::nullopt, std::nullopt},
      {"Death Knight", R"(["class"] = "Death Knight",)", "Death Knight", std::nullopt, std::nullopt},
      {"demon hunter", R"(["class"] = "demon hunter",)", "Demon Hunter", std::nullopt, std::nullopt},
      {"localised", R"(["class"] = " Guerrier ",)", "Guerrier", std::nullopt, std::nullopt},
      {"unknown class", R"(["class"] = "uNkNoWn",)", std::nullopt, std::nullopt, std::nullopt},
      {"classFile fallback", R"(["class"] = "MAGE", ["armory"] = { ["classFile"] = "PRIEST" },)", "Priest",
       std::nullopt, std::nullopt},
      {"blood elf", R"(["race"] = "Blood Elf",)", std::nullopt, "Horde", std::nullopt},
      {"pandaren", R"(["race"] = "Pandaren",)", std::nullopt, std::nullopt, std::nullopt},
      {"armory faction", R"(["race"] = "Orc", ["armory"] = { ["faction"] = "Neutral" },)", std::nullopt, "Neutral",
       std::nullopt},
      {"armory level 0", R"(["level"] = 60, ["armory"] = { ["level"] = 0 },)", std::nullopt, std::nullopt,
       std::nullopt},
      {"armory level text", R"(["level"] = 60, ["armory"] = { ["level"] = "70" },)", std::nullopt, std::nullopt, 60},
      {"level 59.9", R"(["level"] = 59.9,)", std::nullopt, std::nullopt, 59},
  };
  for (const Case& c : cases) {
    auto read = snapshot("R - N", c.body);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->class_name, c.class_name) << c.what;
    EXPECT_EQ(read->faction, c.faction) << c.what;
    EXPECT_EQ(read->level, c.level) << c.what;
  }
}

TEST(ArmorySnapshot, Sections) {
  auto read = snapshot("R - N", R"(["armory"] = {
    ["equipment"] = {
      { ["slot"] = 0, ["id"] = 5 }, { ["slot"] = 20, ["id"] = 5 }, { ["slot"] = 3 },
      { ["slot"] = 16, ["id"] = 10, ["q"] = 9 }, { ["slot"] = 1, ["itemId"] = 1234, ["q"] = -2 },
      { ["slot"] = 5, ["id"] = 7, ["quality"] = "epic", ["lines"] = { " a ", "", "b", ["x"] = "c" } },
    },
    ["talents"] = { ["specName"] = " Fire ", ["trees"] = {
      { ["name"] = "Arcane", ["points"] = -4, ["ranks"] = { ["0:1"] = 2, ["1:1"] = 0, ["2:0"] = "3" } },
      { ["points"] = 5 }, } },
    ["stats"] = { ["critPct"] = 12.34, ["dodgePct"] = "5", ["health"] = -10, ["strength"] = 44.7 },
    ["professions"] = { { ["rank"] = 5 }, { ["name"] = "Mining", ["rank"] = 150.5, ["maxRank"] = 300 } },
    ["reputations"] = { { ["name"] = "Stormwind", ["barMin"] = -3000 } },
    ["pvp"] = { ["rankProgress"] = -0.25, ["rank"] = 3 },
    ["recipes"] = {
      ["Alchemy"] = { ["skill"] = 300, ["items"] = { { ["itemId"] = 4 } } },
      ["Tailoring"] = { ["skill"] = 150, ["items"] = { { ["name"] = "Bolt" }, { ["name"] = "Bag", ["itemId"] = 9 } } },
    },
  },)");
  ASSERT_TRUE(read);
  // Three of the six items remain: slots 0 and 20 are out of range, and the one in slot 3 has no
  // item id. The rest are sorted by slot, so the saved order 16, 1, 5 becomes 1, 5, 16.
  ASSERT_EQ(read->equipment.size(), 3u);
  EXPECT_EQ(read->equipment[0].slot, 1);
  // The id is accepted under itemId as well as id.
  EXPECT_EQ(read->equipment[0].item_id, 1234);
  // Numeric qualities are forced into the range 0 to 7: -2 becomes 0 here and 9 becomes 7 below.
  // The text "epic" is no number and gives the default of 1.
  EXPECT_EQ(read->equipment[0].quality, 0);
  EXPECT_EQ(read->equipment[1].quality, 1);
  // The blank line is dropped, and "c" is ignored because its key "x" is not a list position.
  EXPECT_EQ(read->equipment[1].tooltip_lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read->equipment[2].slot, 16);
  EXPECT_EQ(read->equipment[2].quality, 7);
  EXPECT_EQ(read->talents.spec_name, "Fire");
  // The second tree has points but no name, so it is dropped.
  ASSERT_EQ(read->talents.trees.size(), 1u);
  EXPECT_EQ(read->talents.trees[0].points, 0);
  // Ranks of zero are left out, and so is the "3" saved as text.
  EXPECT_EQ(read->talents.trees[0].ranks, (std::map<std::string, std::int64_t>{{"0:1", 2}}));
  EXPECT_EQ(read->stats.crit_pct, 12.34);
  // Text is not converted to a number, so "5" counts as nothing. Below, a negative health becomes
  // 0 and 44.7 strength is cut to 44.
  EXPECT_EQ(read->stats.dodge_pct, 0.0);
  EXPECT_EQ(read->stats.health, 0);
  EXPECT_EQ(read->stats.strength, 44);
  // The entry with a rank but no name is skipped; the rank of the other is cut from 150.5 to 150.
  ASSERT_EQ(read->professions.size(), 1u);
  EXPECT_EQ(read->professions[0].rank, 150);
  EXPECT_EQ(read->reputations.at(0).standing_id, 4);
  // Negative values are kept here and for rank_progress, unlike the stats and talent points, which
  // stop at 0.
  EXPECT_EQ(read->reputations.at(0).bar_min, -3000);
  EXPECT_EQ(read->pvp.rank_progress, -0.25);
  // Alchemy disappears in spite of its skill of 300: its only item has no name, which leaves the
  // book without items.
  EXPECT_EQ(read->recipes.size(), 1u);
  const auto& book = read->recipes.at("Tailoring");
  ASSERT_EQ(book.items.size(), 2u);
  // A recipe needs a name but no item id, so "Bolt" stays.
  EXPECT_EQ(book.items[0].name, "Bolt");
  EXPECT_EQ(book.items[1].item_id, 9);
}

TEST(ArmorySnapshot, SlotTiesFollowListPosition) {
  auto read = snapshot("R - N", R"(["armory"] = { ["equipment"] = {
    [2] = { ["slot"] = 16, ["id"] = 2 }, [1] = { ["slot"] = 1, ["id"] = 1 },
    [4] = { ["slot"] = 11, ["id"] = 4 }, [3] = { ["slot"] = 11, ["id"] = 3 }, ["x"] = { ["slot"] = 11, ["id"] = 9 } } },)");
  ASSERT_TRUE(read);
  std::vector<std::int64_t> ids;
  for (const auto& item : read->equipment) ids.push_back(item.item_id);
  // Slot decides first, so item 1 leads and item 2 in slot 16 comes last. The three items in slot
  // 11 follow their list positions 3 and 4, not the order in the text, and the one under the text
  // key "x" comes after them.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4, 9, 2}));
}

TEST(ArmorySnapshot, LuaValueReaders) {
  Parsed parsed = parse_character(R"(["s"] = "  x y  ", ["blank"] = " \t", ["n"] = 4.5,
    ["list"] = { [3] = " c ", [1] = "a", ["+2"] = "b", ["k"] = "z", [4] = 7, [5] = "  " },)");
  const LuaTable& table = *parsed.document;
  EXPECT_EQ(lua_trimmed_string(lua_field(table, "s")), "x y");
  // A blank string reads the same as a missing one, and a number is not turned into text.
  EXPECT_EQ(lua_trimmed_string(lua_field(table, "blank")), std::nullopt);
  EXPECT_EQ(lua_trimmed_string(lua_field(table, "n")), std::nullopt);
  EXPECT_EQ(lua_trimmed_string(std::optional<LuaValue>{}), std::nullopt);
  // Values follow their position, not the order in the text. The key "+2" is text but counts as
  // position 2. "z" has no position, 7 is not a string and the last entry is blank, so none of
  // them is listed.
  EXPECT_EQ(lua_string_list(lua_field(table, "list")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(lua_string_list(lua_field(table, "s")).empty());
  EXPECT_EQ(lua_number_field(parsed.character, "n"), 4.5);
  // Text, a missing field and, in the last check, a value that is no table at all give 0.0, so a
  // caller cannot tell them from a saved zero.
  EXPECT_EQ(lua_number_field(parsed.character, "s"), 0.0);
  EXPECT_EQ(lua_number_field(parsed.character, "none"), 0.0);
  EXPECT_EQ(lua_number_field(*lua_field(table, "s"), "n"), 0.0);
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

// The companion captures a character in the simulated game and saves it as the game does;
// the snapshot reader gives the record the capture describes, the same bytes every read.
TEST(ArmorySnapshot, ReadsWhatTheCompanionSaves) {
  // The interpreter path is a macro, and wrapping it in a string lets the test decide at run time
  // whether to skip.
  if (std::string(CORVANTHE_LUA51).empty()) GTEST_SKIP() << "lua5.1 is not installed";
  const auto folder = std::filesystem::path(::testing::TempDir()) / "armory_contract";
  std::filesystem::create_directories(folder);
  // Both paths stand in single quotes so that spaces in them survive the shell. The script
  // receives the folder as its argument and leaves the saved file there.
  const std::string command = std::string(CORVANTHE_LUA51) + " '" + CORVANTHE_COMPANION_DIR +
                              "/spec/armory_contract.lua' '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / "CorvantheCompanion.lua");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Parses the text anew on every call, so the two results compared below share no parsed tables.
  // It uses EXPECT because ASSERT returns without a value and cannot stand in a function that
  // returns a string.
  auto read_once = [&] {
    LuaDocument db = parse_saved_variable_table(text, "CorvantheCompanionDB");
    EXPECT_TRUE(db);
    const LuaTable* characters = lua_table_field(*db, "characters");
    EXPECT_TRUE(characters);
    const LuaValue* character = lua_field(*characters, "Stormrage - Crafter");
    EXPECT_TRUE(character);
    auto record = read_armory_snapshot("Stormrage - Crafter", *character, std::nullopt);
    EXPECT_TRUE(record);
    return record ? armory_character_compact(*record) : std::string();
  };
  const std::string first = read_once();
  EXPECT_EQ(first, read_once());

  // The checks below run on the record read back from its JSON, so they cover the writer and both
  // readers together.
  auto record = read_armory_character(first);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->name, "Crafter");
  EXPECT_EQ(record->realm, "Stormrage");
  EXPECT_EQ(record->level, 60);
  EXPECT_EQ(record->class_name, "Mage");
  EXPECT_EQ(record->race, "Blood Elf");
  EXPECT_EQ(record->faction, "Horde");
  EXPECT_FALSE(record->guild_name);
  ASSERT_EQ(record->equipment.size(), 1u);
  const auto& helm = record->equipment[0];
  // Puts the helmet into an otherwise bare record, so that one text comparison covers all of its
  // fields, including the tooltip lines, which are written because the list is not empty.
  EXPECT_EQ(armory_character_compact({.name = "x", .realm = "y", .equipment = {helm}}),
            R"({"name":"x","realm":"y","equipment":[{"slot":1,"itemId":16866,"name":"Helm of Might","quality":4,)"
            R"("itemLevel":66,"reqLevel":60,"icon":"inv_helmet_09","equipLoc":"INVTYPE_HEAD","typeLabel":"Armor",)"
            R"("subtypeLabel":"Plate","enchantId":1509,"tooltipLines":["Durability 100 / 100"]}],)"
            R"("talents":{"specName":"","summary":"","trees":[]},)" +
                std::string(kStatsCompact) + "," + kPvpCompact + "}");
  EXPECT_EQ(record->talents.spec_name, "Fire");
  ASSERT_EQ(record->talents.trees.size(), 2u);
  EXPECT_EQ(record->talents.trees[0].ranks, (std::map<std::string, std::int64_t>{{"0:1", 5}}));
  EXPECT_EQ(record->stats.crit_pct, 12.34);
  EXPECT_EQ(record->stats.power_type, "Mana");
  const auto& book = record->recipes.at("Tailoring");
  ASSERT_EQ(book.items.size(), 3u);
  EXPECT_EQ(book.items[0].name, "Mooncloth");
  EXPECT_EQ(book.items[2].name, "Runecloth Bag");
  EXPECT_EQ(book.skill, 300);
  // A fixed time can be expected only because the simulated game supplies it; the reader must pass
  // it on unchanged.
  EXPECT_EQ(book.updated_at, 1700000000);
}

}  // namespace
}  // namespace corvanthe
