/*
 * Checks how Lua saved-variable tables become outgoing codex records, and which of those records
 * are due for sending. A typical test wraps a table in Lua text, parses it, runs one section
 * reader with a FileSyncCursor, and compares the records, their compact JSON and their digests
 * with fixed values. The cursor is the shared state: a read stores digests, timestamps, counters
 * or spawn cells in it, and the next read reports only what differs. Reads that share a cursor
 * therefore depend on their order, and cases that must start clean use a new one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codex/sections.hpp"
#include "lua/armory_snapshot.hpp"
#include "lua/saved_variables.hpp"
#include "records/json_text.hpp"

namespace corvanthe {
namespace {

// Compact texts and digests below were written out by hand and hashed with sha256sum.
TEST(CodexDigestTest, ItemAndQuestCompactFormsAndDigests) {
  OutgoingIngestItem item;
  item.id = 19019;
  item.name = "Linen \"Cloth\"\\\b\t\n\f\r\x01\xc3\xa9";
  item.quality = 1;
  item.ilvl = 5;
  item.rlvl = 0;
  item.item_class = 7;
  item.item_subclass = 5;
  item.type_label = "Trade Goods";
  item.subtype_label = "Cloth";
  item.icon = "132889";
  item.sell_copper = 13;
  item.tooltip_lines = {"Crafting Reagent", "Max Stack: 20"};
  // The UTF-8 bytes sit in an ordinary literal between the raw ones because a raw literal would
  // keep \xc3 as four characters. rlvl is set to 0 and is written, while the unset equip_loc
  // leaves no key.
  EXPECT_EQ(codex_compact(item),
            R"({"id":19019,"name":"Linen \"Cloth\"\\\b\t\n\f\r\u0001)"
            "\xc3\xa9"
            R"(","quality":1,"ilvl":5,"rlvl":0,"itemClass":7,"itemSubclass":5,"typeLabel":"Trade Goods",)"
            R"("subtypeLabel":"Cloth","icon":"132889","sellCopper":13,"tooltipLines":["Crafting Reagent","Max Stack: 20"]})");
  EXPECT_EQ(codex_record_hash(item), "6a928837a812c16a536e0447233223b1273494c5562d714a0f6af0d68181900e");

  OutgoingIngestItem bare;
  bare.id = 17;
  bare.name = "Q";
  // Unset fields and an empty tooltip list add no key at all, so they do not affect the digest
  // either.
  EXPECT_EQ(codex_compact(bare), R"({"id":17,"name":"Q"})");
  EXPECT_EQ(codex_record_hash(bare), "a922eb5db9e30d20da38229968c5d454a116e90d3b20e14de1655348dc02ca2c");

  OutgoingIngestQuest quest;
  quest.id = 783;
  quest.name = "A Threat Within";
  quest.quest_level = 1;
  quest.zone = "Northshire";
  quest.xp_reward = 40;
  quest.money_copper = -5;
  quest.start_npc_id = 823;
  quest.end_npc_id = 197;
  // The largest 64-bit integer must be written digit for digit; a detour through double would
  // round it.
  quest.reward_items = {2, INT64_MAX};
  quest.choice_items = {5};
  EXPECT_EQ(codex_compact(quest),
            R"({"id":783,"name":"A Threat Within","questLevel":1,"zone":"Northshire","xpReward":40,)"
            R"("moneyCopper":-5,"startNpcId":823,"endNpcId":197,"rewardItems":[2,9223372036854775807],"choiceItems":[5]})");
  EXPECT_EQ(codex_record_hash(quest), "11a9ae5cb4de74701dfd235fd706d56df1e89fc438a876a2f184c7954128a1ff");
}

TEST(CodexDigestTest, DoubleForms) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep a ".0", negative zero keeps its sign, and exponents have neither a plus sign
  // nor padding. 0.0001 is still written plainly, while 1e-7 switches to an exponent.
  for (const Case& c : std::vector<Case>{{7.0, "7.0"}, {41.25, "41.25"}, {0.0001, "0.0001"}, {1e-7, "1e-7"},
                                         {1.5e16, "1.5e16"}, {0.0, "0.0"}, {-0.0, "-0.0"}}) {
    EXPECT_EQ(json::format_float(c.value, json::FloatForm::Shortest), c.text) << c.text;
  }
}

TEST(CodexReadingTest, IdTextTimestampAndCountList) {
  struct IdCase {
    const char* key;
    std::int64_t id;
  };
  // The whole text must be an integer with an optional sign; otherwise the result is 0. The last
  // case is one above INT64_MAX and gives 0 too, not a clamped value.
  for (const IdCase& c : std::vector<IdCase>{{"17", 17}, {"+17", 17}, {"-3", -3}, {"abc", 0}, {"", 0}, {"+", 0},
                                             {" 17", 0}, {"1.5", 0}, {"9223372036854775808", 0}}) {
    EXPECT_EQ(codex_id_text(c.key), c.id) << c.key;
  }
  const LuaDocument doc = parse_saved_variable_table(
      "T = { a = -4, b = 0, c = 500.7, d = 1e30, e = \"9\", l = { [1] = 3, [2] = 0, [3] = \"4\", [10] = 7.9, "
      "x = 5, [4] = -2 } }",
      "T");
  ASSERT_TRUE(doc);
  // Timestamps never fall below 1: negative, zero, text and missing values all read as 1.
  // Fractions are cut, so 500.7 gives 500, and 1e30 stops at the unsigned maximum.
  EXPECT_EQ(codex_timestamp(lua_field(*doc, "a")), 1u);
  EXPECT_EQ(codex_timestamp(lua_field(*doc, "b")), 1u);
  EXPECT_EQ(codex_timestamp(lua_field(*doc, "c")), 500u);
  EXPECT_EQ(codex_timestamp(lua_field(*doc, "d")), UINT64_MAX);
  EXPECT_EQ(codex_timestamp(lua_field(*doc, "e")), 1u);
  EXPECT_EQ(codex_timestamp(nullptr), 1u);
  // The same 1e30 stops at the signed maximum here, and text gives no value instead of a default.
  EXPECT_EQ(codex_integer(lua_field(*doc, "d")), INT64_MAX);
  EXPECT_EQ(codex_integer(lua_field(*doc, "e")), std::nullopt);
  // Only positive numbers under integer keys count, in key order across gaps. Index 1 gives 3 and
  // index 10 gives 7 from 7.9; the zero, the text, the -2 and the key x drop out.
  EXPECT_EQ(lua_count_list(lua_field(*doc, "l")), (std::vector<std::int64_t>{3, 7}));
  EXPECT_TRUE(lua_count_list(lua_field(*doc, "a")).empty());
}

struct ItemRead {
  std::vector<OutgoingIngestItem> records;
  std::uint64_t total = 0;
};

// The total starts at 0 on each call, so it covers one read, while the cursor belongs to the
// caller and carries state from one read to the next.
ItemRead read_items(const std::string& items, FileSyncCursor& cursor) {
  const LuaDocument doc = parse_saved_variable_table("C = { items = " + items + " }", "C");
  ItemRead read;
  read_codex_items(*doc, cursor, read.records, read.total);
  return read;
}

// Template for one item entry. It mixes usable values with odd ones: padded type text, an empty
// equipLoc and an icon given as a number.
const std::string kLinen =
    "{ id = 19019, name = \"Linen Cloth\", ts = %TS%, quality = 1, ilvl = 5, rlvl = 0, cls = 7, sub = 5, "
    "type = \"  Trade Goods \", subType = \"Cloth\", equipLoc = \"\", icon = 132889, sell = 13, "
    "lines = { [1] = \"Crafting Reagent\", [2] = \"Max Stack: 20\" %MORE% } }";

std::string linen(const std::string& ts, const std::string& more = "") {
  std::string text = kLinen;
  // The lengths 4 and 6 are those of the markers %TS% and %MORE% and must change with them. The
  // extra text lands inside the lines table after an existing element, so it has to begin with a
  // comma.
  text.replace(text.find("%TS%"), 4, ts);
  text.replace(text.find("%MORE%"), 6, more);
  return "{ [\"19019\"] = " + text + " }";
}

TEST(CodexItemSectionTest, ChangeDecisionOverCursorStates) {
  // One cursor runs through all the reads up to the older-cursor cases, so each expectation builds
  // on the read before it.
  FileSyncCursor cursor;
  ItemRead first = read_items(linen("100"), cursor);
  ASSERT_EQ(first.records.size(), 1u);
  const OutgoingIngestItem& item = first.records[0];
  EXPECT_EQ(item.type_label, "Trade Goods");
  EXPECT_EQ(item.rlvl, 0);
  EXPECT_EQ(item.equip_loc, std::nullopt);
  EXPECT_EQ(item.icon, std::nullopt);  // a number is no text
  EXPECT_EQ(first.total, 1u);
  EXPECT_EQ(cursor.cached_local_items, 1u);
  EXPECT_EQ(cursor.item_ts.at("19019"), 100u);
  // Digests are filed under the table key as text. This copy is kept to show later that new
  // content replaces the stored digest.
  const std::string digest = cursor.item_hashes.at("19019");
  EXPECT_EQ(digest, codex_record_hash(item));

  EXPECT_TRUE(read_items(linen("100"), cursor).records.empty());  // same content again
  EXPECT_TRUE(read_items(linen("200"), cursor).records.empty());  // only the timestamp rose
  // The stored timestamp moves up even though nothing was sent.
  EXPECT_EQ(cursor.item_ts.at("19019"), 200u);
  // With a digest on record, content alone decides: the timestamp stays at 200, yet the third
  // tooltip line makes the item due again.
  ItemRead more = read_items(linen("200", ", [3] = \"Soulbound\""), cursor);  // new content, same ts
  ASSERT_EQ(more.records.size(), 1u);
  EXPECT_EQ(more.records[0].tooltip_lines.size(), 3u);
  EXPECT_NE(cursor.item_hashes.at("19019"), digest);

  // Timestamps without digests (an older cursor): at or below the stored one counts as sent.
  struct Case {
    std::uint64_t stored;
    const char* ts;
    bool sent;
  };
  for (const Case& c : std::vector<Case>{{500, "500", false}, {500, "501", true}, {500, "499", false},
                                         {0, "5", true}}) {
    FileSyncCursor old;
    // A stored value of 0 stands for no cursor entry at all, so that case is a new item and is
    // sent.
    if (c.stored) old.item_ts["19019"] = c.stored;
    EXPECT_EQ(read_items(linen(c.ts), old).records.size(), c.sent ? 1u : 0u) << c.ts;
    // The digest is stored even when the record is held back, which lets the next read compare
    // content instead of timestamps.
    EXPECT_EQ(old.item_hashes.count("19019"), 1u);
  }
}

TEST(CodexItemSectionTest, EntriesSkippedOrRead) {
  struct Case {
    const char* entry;
    std::int64_t id;  // 0: no record and no cursor entry
  };
  // A numeric id field wins over the table key, even when it is 0 and so drops the entry, and 12.9
  // is cut to 12. A text id is ignored and the key is used. A blank name or a value that is not a
  // table also drops the entry.
  for (const Case& c : std::vector<Case>{
           {"[\"abc\"] = { name = \"X\" }", 0},
           {"[\"+17\"] = { name = \"X\" }", 17},
           {"[\"17\"] = { id = 0, name = \"X\" }", 0},
           {"[\"17\"] = { id = 12.9, name = \"X\" }", 12},
           {"[\"12\"] = { id = \"99\", name = \"X\" }", 12},
           {"[\"12\"] = { id = 12, name = \"   \" }", 0},
           {"[\"12\"] = 5", 0},
       }) {
    FileSyncCursor cursor;
    ItemRead read = read_items(std::string("{ ") + c.entry + " }", cursor);
    // Both counts cover the entries in the table, not the records produced, so skipped entries are
    // included.
    EXPECT_EQ(read.total, 1u) << c.entry;
    EXPECT_EQ(cursor.cached_local_items, 1u) << c.entry;
    if (c.id == 0) {
      EXPECT_TRUE(read.records.empty()) << c.entry;
      EXPECT_TRUE(cursor.item_hashes.empty() && cursor.item_ts.empty()) << c.entry;
    } else {
      ASSERT_EQ(read.records.size(), 1u) << c.entry;
      EXPECT_EQ(read.records[0].id, c.id) << c.entry;
      // Goes through begin() so that the check does not depend on which key text the entry is
      // filed under.
      EXPECT_EQ(cursor.item_ts.begin()->second, 1u) << c.entry;  // no ts: 1
    }
  }
  FileSyncCursor cursor;
  ItemRead odd = read_items(
      "{ [\"5\"] = { name = \"N\", quality = \"1\", sell = -5, ilvl = 1e30, lines = {} }, "
      "[\"6\"] = { name = \"M\", lines = { [10] = \"c\", [2] = \"b\", [1] = \"a\", x = \"no\" } } }",
      cursor);
  ASSERT_EQ(odd.records.size(), 2u);
  // Records are matched by id, so the test does not rely on the order in which entries are read.
  for (const auto& r : odd.records) {
    if (r.id == 5) {
      // The text quality is dropped, 1e30 is clamped to the signed maximum, the negative price is
      // kept, and the empty lines table adds no key.
      EXPECT_EQ(codex_compact(r), R"({"id":5,"name":"N","ilvl":9223372036854775807,"sellCopper":-5})");
    } else {
      // Lines follow their numeric index, 1, 2, 10, not the order in the source text, and the one
      // under x is dropped.
      EXPECT_EQ(r.tooltip_lines, (std::vector<std::string>{"a", "b", "c"}));
    }
  }
  // An entry that left the table keeps its cursor entries.
  read_items("{}", cursor);
  // This count is replaced by each read, whereas the digests of the two earlier entries stay.
  EXPECT_EQ(cursor.cached_local_items, 0u);
  EXPECT_EQ(cursor.item_hashes.size(), 2u);
}

TEST(CodexQuestSectionTest, RecordAndListReadings) {
  const LuaDocument doc = parse_saved_variable_table(
      "C = { quests = { [\"783\"] = { name = \" A Threat Within \", ts = 9, qlvl = 1, zone = \"Northshire\", "
      "obj = \"  \", xp = 40, money = -5, startNpcId = 823, endNpcId = 197, "
      "rewards = { [1] = 2, [2] = 0, [3] = 1e30 }, choices = { [1] = 5, [2] = \"6\" } } } }",
      "C");
  FileSyncCursor cursor;
  std::vector<OutgoingIngestQuest> quests;
  std::uint64_t total = 0;
  read_codex_quests(*doc, cursor, quests, total);
  ASSERT_EQ(quests.size(), 1u);
  // The same digest as the hand-built quest in the digest test. The name is trimmed and the blank
  // obj dropped; rewards lose the 0 and clamp 1e30, giving 2 and INT64_MAX; choices lose the text
  // "6", leaving 5.
  EXPECT_EQ(codex_record_hash(quests[0]), "11a9ae5cb4de74701dfd235fd706d56df1e89fc438a876a2f184c7954128a1ff");
  EXPECT_EQ(cursor.cached_local_quests, 1u);
  EXPECT_EQ(cursor.quest_ts.at("783"), 9u);
  // Each section keeps to its own cursor maps, so reading quests must not touch the item ones.
  EXPECT_TRUE(cursor.item_ts.empty());
  quests.clear();
  read_codex_quests(*doc, cursor, quests, total);
  EXPECT_TRUE(quests.empty());
  // The total adds up over reads and includes unchanged entries: one from each of the two reads.
  EXPECT_EQ(total, 2u);

  const LuaDocument none = parse_saved_variable_table("C = { quests = 5 }", "C");
  FileSyncCursor fresh;
  read_codex_quests(*none, fresh, quests, total);
  // A section that is not a table counts as empty, so the cached count is 0 and the running total
  // stays at 2.
  EXPECT_EQ(fresh.cached_local_quests, 0u);
  EXPECT_EQ(total, 2u);
}

TEST(CodexSpellSectionTest, RecordDigestAndChange) {
  auto read = [](const std::string& spells, FileSyncCursor& cursor) {
    const LuaDocument doc = parse_saved_variable_table("C = { spells = " + spells + " }", "C");
    std::vector<OutgoingIngestSpell> out;
    std::uint64_t total = 0;
    read_codex_spells(*doc, cursor, out, total);
    return out;
  };
  const std::string fireball =
      "{ [\"133\"] = { name = \"Fireball\", ts = %TS%, rank = \"Rank 1\", icon = \"135812\", cls = \"\", "
      "cost = \" 30 Mana \", range = \"  \", cast = \"1.5 sec cast\", cd = 4, lines = { [1] = \"%LINE%\" } } }";
  // The replaced lengths 4 and 6 match the markers %TS% and %LINE%. Varying them separately keeps
  // a timestamp change apart from a content change.
  auto with = [&](const char* ts, const char* line) {
    std::string text = fireball;
    text.replace(text.find("%TS%"), 4, ts);
    text.replace(text.find("%LINE%"), 6, line);
    return text;
  };
  FileSyncCursor cursor;
  auto first = read(with("7", "Hurls a fiery ball."), cursor);
  ASSERT_EQ(first.size(), 1u);
  // The cost is trimmed. The empty cls, the blank range and the numeric cd leave no key.
  EXPECT_EQ(codex_compact(first[0]),
            R"({"id":133,"name":"Fireball","rankText":"Rank 1","icon":"135812","costText":"30 Mana",)"
            R"("castTimeText":"1.5 sec cast","tooltipLines":["Hurls a fiery ball."]})");
  EXPECT_EQ(cursor.spell_hashes.at("133"), "9e27e4b063ba8dedb0ff5e8becbacea60592797bbda48fbe8251a6b8a611ea39");
  EXPECT_EQ(cursor.cached_local_spells, 1u);
  EXPECT_TRUE(read(with("8", "Hurls a fiery ball."), cursor).empty());
  // The timestamp is still 8, so the changed tooltip line alone makes the spell due.
  EXPECT_EQ(read(with("8", "Hurls a bigger ball."), cursor).size(), 1u);
  EXPECT_EQ(cursor.spell_ts.at("133"), 8u);
  FileSyncCursor fresh;
  EXPECT_TRUE(read("{ [\"133\"] = { id = 0, name = \"Fireball\" }, abc = { name = \"X\" } }", fresh).empty());
  EXPECT_TRUE(fresh.spell_hashes.empty());
  // Both entries are skipped, one for its id of 0 and one for its key, yet both are counted.
  EXPECT_EQ(fresh.cached_local_spells, 2u);
}

TEST(CodexRecipeSectionTest, RecordDigestAndReadings) {
  auto read = [](const std::string& recipes, FileSyncCursor& cursor) {
    const LuaDocument doc = parse_saved_variable_table("C = { recipes = " + recipes + " }", "C");
    std::vector<OutgoingIngestRecipe> out;
    read_codex_recipes(*doc, cursor, out);
    return out;
  };
  const std::string linen =
      "{ [\"301\"] = { id = 301, name = \"Bolt of Linen Cloth\", prof = \"Tailoring\", outId = 500, outCnt = 1, "
      "reagents = { [\"600\"] = %Q%, [\"9\"] = 3, [\"10\"] = 1, [\"11\"] = 0 } } }";
  auto with = [&](const char* quantity) {
    std::string text = linen;
    text.replace(text.find("%Q%"), 3, quantity);
    return text;
  };
  FileSyncCursor cursor;
  auto first = read(with("2"), cursor);
  ASSERT_EQ(first.size(), 1u);
  // Reagent keys sort as text, so "600" comes before "9", unlike the numeric order of ids in a
  // batch. The reagent with quantity 0 is left out.
  EXPECT_EQ(codex_compact(first[0]),
            R"({"spellId":301,"name":"Bolt of Linen Cloth","profession":"Tailoring","outputItemId":500,)"
            R"("outputCount":1,"reagents":{"10":1,"600":2,"9":3}})");
  EXPECT_EQ(cursor.recipe_hashes.at("301"), "de164b577e7b177164cd8dcc83d6da76b1742c013b4606f119c99fb384b6e93f");
  EXPECT_TRUE(read(with("2"), cursor).empty());
  // Reagent quantities are part of the digest, so going from 2 to 4 sends the recipe again.
  EXPECT_EQ(read(with("4"), cursor).size(), 1u);

  struct Case {
    const char* entry;
    const char* compact;  // empty: skipped
  };
  // The output id falls back to 0 when missing or negative. The count is cut, 2.7 to 2, and -3
  // becomes 1. A text id gives way to the key, and an empty reagents table adds no key.
  for (const Case& c : std::vector<Case>{
           {"[\"742\"] = { name = \"Enchant\", outId = 0, outCount = 1 }",
            R"({"spellId":742,"name":"Enchant","outputItemId":0,"outputCount":1})"},
           {"[\"17\"] = { id = 0, name = \"X\" }", ""},
           {"abc = { name = \"X\" }", ""},
           {"[\"12\"] = { id = 12.9, name = \"  \" }", ""},
           {"[\"12\"] = { id = \"5\", name = \"X\", outCnt = 2.7, outId = -5, reagents = {} }",
            R"({"spellId":12,"name":"X","outputItemId":0,"outputCount":2})"},
           {"[\"12\"] = { name = \"X\", outCnt = -3 }", R"({"spellId":12,"name":"X","outputItemId":0,"outputCount":1})"},
       }) {
    FileSyncCursor fresh;
    auto records = read(std::string("{ ") + c.entry + " }", fresh);
    // Looks at the first character: an empty expected text marks an entry that must leave neither
    // a record nor a digest.
    if (*c.compact == 0) {
      EXPECT_TRUE(records.empty()) << c.entry;
      EXPECT_TRUE(fresh.recipe_hashes.empty()) << c.entry;
    } else {
      ASSERT_EQ(records.size(), 1u) << c.entry;
      EXPECT_EQ(codex_compact(records[0]), c.compact);
    }
  }
}

TEST(CodexZoneMapSectionTest, RecordDigestAndReadings) {
  auto read = [](const std::string& maps, FileSyncCursor& cursor) {
    const LuaDocument doc = parse_saved_variable_table("C = { zoneMaps = " + maps + " }", "C");
    std::vector<OutgoingIngestZoneMap> out;
    read_codex_zone_maps(*doc, cursor, out);
    return out;
  };
  const std::string elwynn =
      "{ [\"1429\"] = { id = 1429, zone = \" Elwynn Forest \", lw = \"500\", lh = 667.8, tw = 0, "
      "tiles = { [1] = 101, [2] = 0, [3] = 103, [10] = 9 } } }";
  FileSyncCursor cursor;
  auto first = read(elwynn, cursor);
  ASSERT_EQ(first.size(), 1u);
  // The text width falls back to 1002 and the missing tile height to 256, while 667.8 is cut to
  // 667 and an explicit tile width of 0 is kept. Tiles lose the zero and follow their index: 101,
  // 103, 9.
  EXPECT_EQ(codex_compact(first[0]),
            R"({"zone":"Elwynn Forest","uiMapId":1429,"layerWidth":1002,"layerHeight":667,"tileWidth":0,)"
            R"("tileHeight":256,"tiles":[101,103,9]})");
  EXPECT_EQ(cursor.zone_map_hashes.at("1429"), "3dd8e8ae83fd0b23e1a85461abfc3a313ae067f82aa2324c79700f0c5a3340a1");
  EXPECT_TRUE(read(elwynn, cursor).empty());

  // A map id of 0 is a valid result in this section, so a skipped entry needs a separate empty
  // state.
  struct Case {
    const char* entry;
    std::optional<std::int64_t> map_id;  // none: skipped
  };
  // Unlike in the item section, an unreadable key gives id 0 and a negative id is kept; neither
  // drops the entry. What drops it is a blank zone or a tile list with nothing left after zeros
  // are removed.
  for (const Case& c : std::vector<Case>{
           {"abc = { zone = \"Z\", tiles = { 5 } }", 0},
           {"[\"+17\"] = { zone = \"Z\", tiles = { 5 } }", 17},
           {"[\"3\"] = { id = -4, zone = \"Z\", tiles = { 5 } }", -4},
           {"[\"3\"] = { zone = \"  \", tiles = { 5 } }", std::nullopt},
           {"[\"3\"] = { zone = \"Z\", tiles = { 0, 0 } }", std::nullopt},
           {"[\"3\"] = { zone = \"Z\", tiles = {} }", std::nullopt},
       }) {
    FileSyncCursor fresh;
    auto records = read(std::string("{ ") + c.entry + " }", fresh);
    if (!c.map_id) {
      EXPECT_TRUE(records.empty() && fresh.zone_map_hashes.empty()) << c.entry;
    } else {
      ASSERT_EQ(records.size(), 1u) << c.entry;
      EXPECT_EQ(records[0].ui_map_id, *c.map_id) << c.entry;
      EXPECT_EQ(records[0].layer_width, 1002) << c.entry;
    }
  }
}

TEST(CodexSpawnPinTest, ReadKeyAndMerge) {
  std::string cells;
  for (int i = 1; i <= 30; ++i) cells += "[\"c" + std::to_string(i) + "\"] = { zone = \"Z\", x = 1, y = 2 }, ";
  const LuaDocument doc = parse_saved_variable_table(
      "T = { many = { " + cells + " }, odd = { a = { zone = \" Durotar \", x = 4.5, y = 1.25, c = 0 }, "
      "b = { zone = \"D\", x = 1, y = 1, c = 3.7 }, c = { zone = \"D\", x = 0, y = 1 }, "
      "d = { zone = \"  \", x = 1, y = 1 }, e = { zone = \"D\", x = 1, y = \"1\" } }, "
      "s = { [\"1\"] = \"a\", [\"3\"] = \" b \", [\"2\"] = \"   \", x = \"c\", [\"-4\"] = \"d\", "
      "[\"+5\"] = \"e\" }, n = { [\"1\"] = 5, [\"2\"] = 0, [\"3\"] = 2.9, [\"4\"] = -1, [\"5\"] = \"7\" } }",
      "T");
  ASSERT_TRUE(doc);
  // Thirty usable pins go in and 24 come out, which is the limit for one list.
  EXPECT_EQ(read_spawn_pins(lua_field(*doc, "many")).size(), 24u);
  // Two of the five survive. Entry c has x at 0, d has a blank zone and e has y as text. A count
  // of 0 is raised to 1, and 3.7 is cut to 3.
  auto odd = read_spawn_pins(lua_field(*doc, "odd"));
  ASSERT_EQ(odd.size(), 2u);
  for (const auto& pin : odd) {
    if (pin.zone == "Durotar") {
      EXPECT_EQ(pin.count, 1);
      EXPECT_EQ(pin.y, 1.25);
    } else {
      EXPECT_EQ(pin.count, 3);
    }
  }
  EXPECT_EQ(json::to_compact(odd[0].zone == "D" ? odd[1] : odd[0], json::FloatForm::Shortest),
            R"({"zone":"Durotar","x":4.5,"y":1.25,"count":1})");
  // Keys 1, 3 and +5 remain, in numeric order, with " b " trimmed. The blank text under 2, the key
  // x and the negative key are dropped.
  EXPECT_EQ(lua_string_list(lua_field(*doc, "s")), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(lua_count_list(lua_field(*doc, "n")), (std::vector<std::int64_t>{5, 2}));

  // Coordinates are doubled and rounded, so a cell is half a unit wide. 41.25 becomes 82.5 and
  // then 83, 12.4 becomes 24.8 and then 25, and 0.2 becomes 0.4 and then 0. The zone is trimmed
  // and lowercased.
  EXPECT_EQ(spawn_cell_key(" Elwynn Forest ", 41.25, 65.25), "elwynn forest:83:131");
  EXPECT_EQ(spawn_cell_key("Durotar", 45.0, 12.4), "durotar:90:25");
  EXPECT_EQ(spawn_cell_key("Mulgore", 0.2, 0.2), "mulgore:0:0");

  std::vector<OutgoingSpawnPin> pins{{"Elwynn Forest", 50.0, 50.0, 2}};
  // Half a unit off on both axes with different letter case is still the same pin. The count
  // becomes 5, not the sum 7, and the first spelling of the zone stays.
  merge_spawn_pins(pins, {{"elwynn forest", 50.5, 49.5, 5}});
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].count, 5);
  EXPECT_EQ(pins[0].zone, "Elwynn Forest");
  // Neither one merges: 50.7 is too far from 50.0, and the trailing space makes the second a
  // different zone, since names are not trimmed here.
  merge_spawn_pins(pins, {{"Elwynn Forest", 50.7, 50.0, 1}, {"Elwynn Forest ", 50.0, 50.0, 9}});
  EXPECT_EQ(pins.size(), 3u);
  std::vector<OutgoingSpawnPin> full;
  for (int i = 0; i < 24; ++i) full.push_back({"Z", 2.0 * i + 1, 1.0, 1});
  // The list is already at its limit of 24. The first pin still merges into the one at 1, 1 and
  // lifts its count to 7, while the pin at 90, 90 finds no match and is dropped.
  merge_spawn_pins(full, {{"z", 1.1, 1.1, 7}, {"Z", 90, 90, 1}});
  EXPECT_EQ(full.size(), 24u);
  EXPECT_EQ(full[0].count, 7);
}

std::vector<OutgoingIngestNpc> read_npcs(const std::string& npcs, FileSyncCursor& cursor) {
  const LuaDocument doc = parse_saved_variable_table("C = { npcs = " + npcs + " }", "C");
  std::vector<OutgoingIngestNpc> out;
  std::uint64_t total = 0;
  read_codex_npcs(*doc, cursor, out, total);
  return out;
}

// Builds one NPC entry with the counters as parameters, so a test can change them while the
// identity stays the same. The extra text follows the last field and must begin with a comma.
std::string hogger(const std::string& kills, const std::string& drops, const std::string& extra = "") {
  return "{ [\"448\"] = { name = \"Hogger\", ts = 10, ctype = \"Humanoid\", maxHp = 666, fac = \"Hostile\", "
         "minLvl = 11, rank = 1, zone = \"Elwynn Forest\", x = 41.25, y = 65.25, kills = " +
         kills + ", drops = { " + drops + " }, vendor = { [\"9\"] = 3, [\"10\"] = 5, [\"11\"] = 0 }, " +
         "casts = { [\"7\"] = 1, [\"+7\"] = 1, [\"x\"] = 1 }, teaches = { [\"+0012\"] = 50, [\"13\"] = 0 }, " +
         "currencyCosts = { [\"20\"] = { [\"30\"] = 2.5, [\"31\"] = \"a\", y = 4 }, [\"21\"] = { y = 1 } }" +
         extra + " } }";
}

TEST(CodexNpcSectionTest, IdentityDigestFullAndCountersOnly) {
  FileSyncCursor cursor;
  auto first = read_npcs(hogger("2", "[\"100\"] = 3"), cursor);
  ASSERT_EQ(first.size(), 1u);
  const OutgoingIngestNpc& npc = first[0];
  // Identity is an array by position, with null for unset fields so that later ones keep their
  // place. Kills, drops and coordinates are not in it, so a change in them leaves the digest
  // alone.
  EXPECT_EQ(npc_identity_compact(npc),
            R"([448,"Hogger",null,"Humanoid",666,"Hostile",11,null,1,"Elwynn Forest",{"10":5,"9":3}])");
  EXPECT_EQ(cursor.npc_hashes.at("448"), "4521e7eeae879856ac7c27601e235a694bfec52c3bac2fc17703a4283ca7d259");
  // With no spawns table, the entry's own position becomes a pin with count 1. Casts "7" and "+7"
  // both read as 7 and are both kept; "+0012" becomes 12, and a teaches value of 0 stays. In
  // currencyCosts, 2.5 is cut to 2, the text becomes 1, and 21 vanishes because it has no numeric
  // key.
  EXPECT_EQ(codex_compact(npc),
            R"({"id":448,"name":"Hogger","creatureType":"Humanoid","maxHealth":666,"faction":"Hostile","minLevel":11,)"
            R"("rank":1,"zone":"Elwynn Forest","x":41.25,"y":65.25,"spawns":[{"zone":"Elwynn Forest","x":41.25,)"
            R"("y":65.25,"count":1}],"killDelta":2,"questKillDelta":0,"dropDeltas":{"100":3},)"
            R"("vendorPrices":{"10":5,"9":3},"casts":[7,7],"teaches":{"12":50,"13":0},"currencyCosts":{"20":{"30":2,"31":1}}})");
  EXPECT_EQ(cursor.npc_spawn_cells.at("448"), (CellSet{"elwynn forest:83:131"}));

  // Same identity and counters: nothing. Counters grew: a counters-only record.
  EXPECT_TRUE(read_npcs(hogger("2", "[\"100\"] = 3"), cursor).empty());
  auto grew = read_npcs(hogger("5", "[\"100\"] = 4, [\"101\"] = 1"), cursor);
  ASSERT_EQ(grew.size(), 1u);
  // Deltas are the new counters minus the stored ones: kills 5 - 2 = 3, drop 100 gives 4 - 3 = 1,
  // and drop 101 starts from nothing. Position, pins, prices, casts, teaches and currency costs
  // are left out.
  EXPECT_EQ(codex_compact(grew[0]),
            R"({"id":448,"name":"Hogger","creatureType":"Humanoid","maxHealth":666,"faction":"Hostile","minLevel":11,)"
            R"("rank":1,"zone":"Elwynn Forest","killDelta":3,"questKillDelta":0,"dropDeltas":{"100":1,"101":1}})");
  // A counter that went down counts from zero again; a new cell sends its pin.
  auto reset = read_npcs(
      hogger("1", "[\"100\"] = 4", ", spawns = { a = { zone = \"Elwynn Forest\", x = 50, y = 50, c = 9 } }"), cursor);
  ASSERT_EQ(reset.size(), 1u);
  // Kills fell from 5 to 1, so the delta is the whole new value, 1, not -4.
  EXPECT_EQ(reset[0].kill_delta, 1);
  ASSERT_EQ(reset[0].spawns.size(), 1u);
  // The table gives this pin a count of 9, but it goes out with 1.
  EXPECT_EQ(reset[0].spawns[0].count, 1);
  // Coordinates return together with the new pin, while vendor prices stay out because the
  // identity has not changed.
  EXPECT_EQ(reset[0].x, 41.25);
  EXPECT_TRUE(reset[0].vendor_prices.empty());

  // A cursor that knew the NPC by timestamp but held no cells takes the cells as sent.
  FileSyncCursor old;
  // Timestamp and counters match what hogger("2", ...) produces, so the missing digest and cells
  // are the only things left for the read to fill in.
  old.npc_ts["448"] = 10;
  old.npc_kills["448"] = 2;
  old.npc_drops["448"]["100"] = 3;
  EXPECT_TRUE(read_npcs(hogger("2", "[\"100\"] = 3"), old).empty());
  EXPECT_EQ(old.npc_spawn_cells.at("448").size(), 1u);

  // A bare entry still gives a record; an id below 1 touches nothing.
  FileSyncCursor fresh;
  // Of the three entries only 7 gives a record, since a blank name does not drop an NPC as it does
  // an item. The cached count still covers all three.
  auto bare = read_npcs("{ [\"7\"] = { name = \"  \" }, [\"8\"] = { id = 0 }, x = {} }", fresh);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(npc_identity_hash(bare[0]), "33bb2b0e6fdfbb9d7e588906ba9c574ce0bbb899335c3522cf556b3e4995cfa3");
  EXPECT_EQ(fresh.npc_hashes.size(), 1u);
  EXPECT_EQ(fresh.cached_local_npcs, 3u);
}

TEST(CodexObjectSectionTest, NameIdsDigestAndCounters) {
  auto read = [](const std::string& objects, FileSyncCursor& cursor) {
    const LuaDocument doc = parse_saved_variable_table("C = { objects = " + objects + " }", "C");
    std::vector<OutgoingIngestObject> out;
    std::uint64_t total = 0;
    read_codex_objects(*doc, cursor, out, total);
    return out;
  };
  EXPECT_EQ(object_id_from_name("Mageroyal"), 953134458);
  FileSyncCursor cursor;
  // With an id of 0 the id is derived from the trimmed name, which gives the value checked above.
  // The cursor still files the object under its table key "0".
  auto named = read("{ [\"0\"] = { id = 0, name = \" Mageroyal \", opens = 2, x = 10, y = 20 } }", cursor);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(object_identity_compact(named[0]), R"([953134458,"Mageroyal",null])");
  EXPECT_EQ(cursor.object_hashes.at("0"), "dc3c853e5e7710ca3afd3472bbb16029ebaab26ea9ff2a5939c1e43f4c2297e7");
  // Coordinates without a zone give neither a position nor a pin, so only the counter goes out
  // with the identity.
  EXPECT_EQ(codex_compact(named[0]), R"({"id":953134458,"name":"Mageroyal","openDelta":2,"questOpenDelta":0})");
  EXPECT_TRUE(read("{ [\"0\"] = { id = 0, name = \" Mageroyal \", opens = 2 } }", cursor).empty());
  auto more = read("{ [\"0\"] = { id = 0, name = \"Mageroyal\", opens = 3, ts = 5, zone = \"Durotar\", x = 45, y = 12.4, "
                   "drops = { [\"785\"] = 2 } } }",
                   cursor);
  ASSERT_EQ(more.size(), 1u);
  // The zone is part of the identity, so its arrival changes the digest, and the position can now
  // be sent. Opens went from 2 to 3, a delta of 1.
  EXPECT_EQ(codex_compact(more[0]),
            R"({"id":953134458,"name":"Mageroyal","zone":"Durotar","x":45.0,"y":12.4,"spawns":[{"zone":"Durotar",)"
            R"("x":45.0,"y":12.4,"count":1}],"openDelta":1,"questOpenDelta":0,"dropDeltas":{"785":2}})");
  EXPECT_EQ(cursor.object_spawn_cells.at("0"), (CellSet{"durotar:90:25"}));
  FileSyncCursor fresh;
  // Without a usable id or name there is nothing to derive an id from, so the entry leaves no
  // trace in the cursor.
  EXPECT_TRUE(read("{ [\"0\"] = { name = \"  \" }, [\"-5\"] = {} }", fresh).empty());
  EXPECT_TRUE(fresh.object_hashes.empty());
  // A positive key is enough even with an empty name. Using at(0) makes an empty result throw
  // instead of reading past the end.
  EXPECT_EQ(read("{ [\"1731\"] = { name = \"\" } }", fresh).at(0).id, 1731);
}

}  // namespace
}  // namespace corvanthe
