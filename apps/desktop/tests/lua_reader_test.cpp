// The lenient saved-variables reader: the shapes the game writes, damaged tables, and texts
// that must neither crash nor hang it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lua/saved_variables.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

// A canonical text of a value: tables with their keys in byte order, strings quoted.
std::string show(const LuaValue& value);

std::string show_table(const LuaTable& table) {
  std::map<std::string, const LuaValue*> sorted;
  for (const auto& [key, item] : table) sorted.emplace(std::string(key), &item);
  std::string out = "{";
  for (const auto& [key, item] : sorted) {
    if (out.size() > 1) out += ",";
    out += key + "=" + show(*item);
  }
  return out + "}";
}

std::string show(const LuaValue& value) {
  if (const LuaTable* table = value.table()) return show_table(*table);
  if (const LuaString* text = value.string()) return "'" + std::string(*text) + "'";
  if (const double* number = value.number()) {
    std::string text = std::to_string(*number);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
  return *value.boolean() ? "true" : "false";
}

std::string read(std::string_view text, std::string_view name = "X") {
  auto table = parse_saved_variable_table(text, name);
  return table ? show_table(*table) : "nothing";
}

struct ReaderCase {
  const char* text;
  const char* expected;
};

TEST(SavedVariablesReader, ReadsTheCasesOfTheFormat) {
  const ReaderCase cases[] = {
      {"X = { a = 1, b = 'two', c = true, [5] = false, 'p', 'q' }", "{1='p',2='q',5=false,a=1,b='two',c=true}"},
      {"X = { [1.9] = 1, [-0.5] = 2, [1e300] = 3 }", "{0=2,1=1,9223372036854775807=3}"},
      {"X = { a = nil, b = 2 }", "{}"},
      {"X = { t = { a = nil, b = 2 }, c = 3 }", "{b=2,t={}}"},
      {"X = { a = 1,", "nothing"},
      {"X = { a = 1, b =", "{a=1}"},
      {"X = { t = { a = 1,", "{}"},
      {"X = { foo }", "{}"},
      {"X = { true, false }", "{1=true,2=false}"},
      {"X = { a = 1, -- note\n b = 2 }", "{a=1,b=2}"},
      {"X = { a = 1, --[[ note\n ]] b = 2 }", "{a=1}"},
      {"X = 'text'", "nothing"},
      {"X = 5", "nothing"},
      {"Y = { a = 1 }", "nothing"},
      {"X { a = 1 }", "nothing"},
      {"XY = { a = 1 }\nX = { b = 2 }", "{a=1}"},
      {"X = { 'it\\'s', \"a\\\\b\", 'l\\n', '\\65' }", "{1='it's',2='a\\b',3='l\n',4='65'}"},
      {"X = { \"open", "nothing"},
      {"X = { 1-2 }", "{1=1,2=-2}"},
      {"X = { -x }", "{}"},
      {"X = { .5 }", "{}"},
      {"X = { [.5] = 1 }", "{0=1}"},
      {"X = { [1] = 'x', 'y' }", "{1='y'}"},
      {"X = { a = 1, a = 2 }", "{a=2}"},
      {";;X = {;; , a = 1;;, }", "{a=1}"},
      {"X = { [ 'k' ] 7 }", "{k=7}"},
      {"X = { [x] = 1 }", "nothing"},
      {"X = { 1e5, 1., 1e, 2 }", "{1=100000,2=1}"},
      {"X = { 0x10 }", "{1=0}"},
      {"X = { True }", "{}"},
      {"X\n--c\n=\n-- c\n{ a = 1 }", "{a=1}"},
      {"X = { a = { b = { c = 'deep' } } }", "{a={b={c='deep'}}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SavedVariablesReader, LargeTablesFindEveryKeyAndKeepTheLastValueOfARepeatedOne) {
  std::string text = "X = {";
  for (int i = 1; i <= 2000; ++i) text += "'v" + std::to_string(i) + "', ";
  for (int i = 1; i <= 2000; i += 3) text += "[" + std::to_string(i) + "] = 'w" + std::to_string(i) + "', ";
  text += "name = 'n', [\"name\"] = 'm' }";
  auto table = parse_saved_variable_table(text, "X");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2001u);
  for (int i = 1; i <= 2000; ++i) {
    const std::string key = std::to_string(i);  // a text of its own, not one of the table's
    const LuaString* value = lua_string_field(*table, key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, (i % 3 == 1 ? "w" : "v") + key);
  }
  const LuaString* name = lua_string_field(*table, "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "m");
  EXPECT_EQ(lua_field(*table, "2001"), nullptr);
  EXPECT_EQ(lua_field(*table, ""), nullptr);
  std::size_t seen = 0;
  for (const auto& [key, value] : *table) seen += value.string() != nullptr;
  EXPECT_EQ(seen, 2001u);
}

TEST(SavedVariablesReader, AnUnterminatedStringRunsToTheEndAndInvalidBytesAreReplaced) {
  LuaReaderState state{"\"open to the end"};
  EXPECT_EQ(lua_read_string(state).value_or(LuaString("<none>")), "open to the end");
  LuaReaderState trailing{"'ends in \\"};
  EXPECT_EQ(lua_read_string(trailing).value_or(LuaString("<none>")), "ends in \\");
  EXPECT_EQ(read("X = { '\xff' }"), "{1='\xEF\xBF\xBD'}");
}

TEST(SavedVariablesReader, ReportsWhereItStoppedShort) {
  std::optional<LuaReadStop> stop;
  auto table = parse_saved_variable_table("X = { a = 1, b = nil, c = 3 }", "X", &stop);
  ASSERT_TRUE(table);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->offset, 17u);
  EXPECT_NE(stop->reason.find("unreadable"), std::string::npos);

  parse_saved_variable_table("X = { a = 1 }", "X", &stop);
  EXPECT_FALSE(stop);
}

TEST(SavedVariablesReader, DeepNestingIsBoundedAndEndsTheTableThere) {
  std::string deep = "X = " + std::string(300, '{') + std::string(300, '}');
  std::optional<LuaReadStop> stop;
  auto table = parse_saved_variable_table(deep, "X", &stop);
  ASSERT_TRUE(table);
  ASSERT_TRUE(stop);
  EXPECT_NE(stop->reason.find("256"), std::string::npos);

  // A million opening braces, unclosed and closed: the depth stays bounded, the reader ends.
  std::string million = "X = " + std::string(1'000'000, '{');
  parse_saved_variable_table(million, "X", &stop);
  ASSERT_TRUE(stop);
  million += std::string(1'000'000, '}');
  EXPECT_TRUE(parse_saved_variable_table(million, "X"));
}

TEST(SavedVariablesReader, HugeStringsAndEveryCutOfAFileAreRead) {
  std::string big = "X = { s = '" + std::string(100u << 20, 'a') + "' }";
  auto table = parse_saved_variable_table(big, "X");
  ASSERT_TRUE(table);
  EXPECT_EQ(lua_string_field(*table, "s")->size(), 100u << 20);

  const std::string file =
      "CorvantheCompanionDB = {\n[\"characters\"] = {\n[\"Realm - Name\"] = {\n[\"name\"] = \"Name\",\n"
      "[\"level\"] = 60,\n[\"cooldowns\"] = {\n[\"cd:mooncloth\"] = {\n[\"readyAt\"] = 1700000000.5,\n"
      "[\"name\"] = \"Mooncloth\", -- [1]\n},\n},\n},\n},\n[\"schemaVersion\"] = 3,\n}\n";
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    auto part = parse_saved_variable_table(std::string_view(file).substr(0, cut), "CorvantheCompanionDB");
    if (cut == file.size()) ASSERT_TRUE(part);
  }
}

// The tree in the order its entries were read, texts with their sizes, numbers exactly.
std::string show_in_order(const LuaValue& value) {
  if (const LuaTable* table = value.table()) {
    std::string out = "{";
    for (const auto& [key, item] : *table) out += std::string(key) + "=" + show_in_order(item) + ";";
    return out + "}";
  }
  if (const LuaString* text = value.string()) return std::to_string(text->size()) + "'" + std::string(*text) + "'";
  if (const double* number = value.number()) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17g", *number);
    return digits;
  }
  return *value.boolean() ? "true" : "false";
}

std::string read_all(std::string_view text, std::size_t split_from, std::size_t* parts = nullptr) {
  std::optional<LuaReadStop> stop;
  auto table = parse_saved_variable_table(text, "DB", &stop, split_from);
  if (parts) *parts = table.parts_read();
  std::string out = table ? show_in_order(LuaValue{&*table}) : "nothing";
  if (stop) out += " stop " + std::to_string(stop->offset) + " " + stop->reason;
  return out;
}

// A file laid out the way the game writes it: one big table of entries, each a table with
// strings holding escapes, brackets and braces, a list with comments, and a nested table.
std::string game_file(const std::string& middle_entry) {
  std::string out = "\nDB = {\n\t[\"codex\"] = {\n\t\t[\"flavor\"] = \"retail\",\n\t\t[\"items\"] = {\n";
  for (int id = 1; id <= 60; ++id) {
    if (id == 30) out += middle_entry;
    out += "\t\t\t[" + std::to_string(id) + "] = {\n";
    out += "\t\t\t\t[\"name\"] = \"Item \\\"" + std::to_string(id) + "\\\" [x] {y} \\\\\",\n";
    out += "\t\t\t\t['q'] = 'it''s]]',\n\t\t\t\t[\"ts\"] = 1700000000.25,\n\t\t\t\tflag = true,\n";
    out += "\t\t\t\t[\"lines\"] = {\n\t\t\t\t\t\"a\", -- [1]\n\t\t\t\t\t\"b\\n}\", -- [2]\n\t\t\t\t},\n";
    out += "\t\t\t\t[\"drops\"] = {\n\t\t\t\t\t[" + std::to_string(id * 7) + "] = 2,\n\t\t\t\t\t[-3.5] = { {}, },\n\t\t\t\t},\n";
    out += "\t\t\t}, -- [" + std::to_string(id) + "]\n";
    if (id == 10) out += "\t\t\t-- a comment line\n";
  }
  out += "\t\t},\n\t},\n\t[\"schemaVersion\"] = 3,\n}\n";
  return out;
}

TEST(SavedVariablesReader, TablesReadInPartsEqualTheOneThreadReading) {
  const std::string clean = game_file("");
  std::size_t parts = 0;
  EXPECT_EQ(read_all(clean, 2, &parts), read_all(clean, 0));
  EXPECT_GT(parts, 0u) << "the clean file is read in parts";

  const std::vector<std::string> middles = {
      // A string running over lines that look like entries of the big table.
      "\t\t\t[\"long\"] = \"one\n\t\t\t[99] = {\n\t\t\t},\n\t\t}\n\",\n",
      // A long bracket-free comment that looks like an entry, and a list item in the big table.
      "\t\t\t-- [77] = {\n\t\t\t\"listed\",\n",
      // An entry named without brackets, and a key met again (a later part takes the value).
      "\t\t\tplain = 1,\n\t\t\t[5] = \"again\",\n",
      // An unreadable value: the table ends there, with a stop.
      "\t\t\t[\"bad\"] = nil,\n",
      // A bracketed key that is neither a string nor a number.
      "\t\t\t[x] = 1,\n",
      // Tables nested deeper than the bound.
      "\t\t\t[\"deep\"] = " + std::string(300, '{') + std::string(300, '}') + ",\n",
      // A closing brace where an entry should be.
      "\t\t\t}\n",
  };
  for (const std::string& middle : middles) {
    const std::string file = game_file(middle);
    EXPECT_EQ(read_all(file, 2), read_all(file, 0)) << middle;
  }
  // Every cut of the file: tables ended by the end of the text in any part.
  for (std::size_t cut = 0; cut <= clean.size(); cut += 5) {
    const std::string_view part = std::string_view(clean).substr(0, cut);
    ASSERT_EQ(read_all(part, 2), read_all(part, 0)) << cut;
  }
}

class AccountDirsTest : public testing::TempHomeTest {};

TEST_F(AccountDirsTest, FindsEachRealFolderOnceInCandidateOrder) {
  fs::path game = root() / "World of Warcraft" / "_retail_";
  fs::path addons = game / "Interface" / "AddOns";
  fs::create_directories(addons);
  fs::create_directories(game / "WTF" / "Account");

  WowClient client;
  client.path = game.string();
  client.addons_path = addons.string();
  EXPECT_EQ(wtf_account_dirs(client), std::vector<fs::path>{game / "WTF" / "Account"});

  // A path ending in "Interface" also finds the folder beside it, once.
  WowClient interface_client;
  interface_client.path = (game / "INTERFACE").string();
  fs::create_directories(game / "INTERFACE" / "WTF" / "Account");
  interface_client.addons_path = (root() / "elsewhere" / "a" / "b").string();
  EXPECT_EQ(wtf_account_dirs(interface_client),
            (std::vector<fs::path>{game / "INTERFACE" / "WTF" / "Account", game / "WTF" / "Account"}));

  WowClient empty;
  empty.path = (root() / "none").string();
  empty.addons_path = (root() / "none" / "Interface" / "AddOns").string();
  EXPECT_TRUE(wtf_account_dirs(empty).empty());
}

}  // namespace
}  // namespace corvanthe
