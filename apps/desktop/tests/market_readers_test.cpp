// The market scanner and the auction readers over small byte fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "lua/market_scanner.hpp"
#include "market/market_readers.hpp"
#include "process/process.hpp"

using namespace corvanthe;
using namespace corvanthe::market;

namespace {

// The cursor starts at position 0, and the position checks in the tests below count from there.
LuaScanCursor cursor(std::string_view text) {
  LuaScanCursor c{};
  c.text = text;
  return c;
}

// A CBOR encoder for the fixtures.
struct CborOut {
  std::string bytes;
  // Packs the major type into the top three bits and puts the value in the low five if it is below
  // 24. Larger values put 24, 25 or 27 there and follow in 1, 2 or 8 big-endian bytes, so 500
  // under major 0 becomes 19 01 F4. The four-byte form is not produced: 65536 already takes eight
  // bytes.
  CborOut& head(int major, std::uint64_t value) {
    const auto m = static_cast<char>(major << 5);
    if (value < 24) {
      bytes.push_back(static_cast<char>(m | value));
    } else if (value <= 0xFF) {
      bytes.push_back(static_cast<char>(m | 24));
      bytes.push_back(static_cast<char>(value));
    } else if (value <= 0xFFFF) {
      bytes.push_back(static_cast<char>(m | 25));
      for (int s = 8; s >= 0; s -= 8) bytes.push_back(static_cast<char>(value >> s));
    } else {
      bytes.push_back(static_cast<char>(m | 27));
      for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<char>(value >> s));
    }
    return *this;
  }
  CborOut& uint(std::uint64_t v) { return head(0, v); }
  // CBOR stores a negative integer as -1 - n, so neg(4) encodes -5.
  CborOut& neg(std::uint64_t n) { return head(1, n); }
  // The head carries the byte length, which has to match what follows. A case that needs a false
  // length calls head(3, ...) directly.
  CborOut& text(std::string_view t) {
    head(3, t.size());
    bytes.append(t);
    return *this;
  }
  CborOut& map(std::uint64_t n) { return head(5, n); }
  // Writes bytes that head cannot form, such as the openers of indefinite items (0xBF for a map,
  // 0x7F for text) and the 0xFF that closes them.
  CborOut& raw(std::initializer_list<int> b) {
    for (int x : b) bytes.push_back(static_cast<char>(x));
    return *this;
  }
  // Takes the bit pattern of a half float rather than a number, so subnormals and infinity can be
  // spelled exactly.
  CborOut& half(std::uint16_t h) { return raw({0xF9, h >> 8, h & 0xFF}); }
  CborOut& dbl(double d) {
    std::uint64_t v;
    // Copying the bits avoids a numeric conversion; the loop below then sends them high byte
    // first, as CBOR requires.
    std::memcpy(&v, &d, 8);
    bytes.push_back(static_cast<char>(0xFB));
    for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<char>(v >> s));
    return *this;
  }
};

// A Lua string literal holding `bytes` with every byte escaped.
std::string lua_bytes(const std::string& bytes) {
  std::string out = "\"";
  // Unpadded decimal escapes are unambiguous here because a backslash or the closing quote follows
  // each one. A literal digit after an escape would be read as part of it.
  for (unsigned char b : bytes) out += "\\" + std::to_string(b);
  return out + "\"";
}

// The key is in lower case while the tests look it up as "THORIUM ORE" and "Thorium Ore", so the
// item key parser has to fold case before the lookup.
const ItemNameIndex kNames = {{"thorium ore", 10620}};

// A fixture must be a file Lua 5.1 itself loads (when lua5.1 is installed).
void expect_lua_loads(const std::string& text) {
  if (std::string(CORVANTHE_LUA51).empty()) return;
  // The process id keeps test processes that run at the same time from overwriting each other's
  // fixture.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("cv-market-fixture-" + std::to_string(::getpid()) + ".lua");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the interpreter opens it. Binary mode keeps the bytes as given.
  std::ofstream(file, std::ios::binary) << text;
  auto run = run_process({CORVANTHE_LUA51, "-e", "dofile('" + file.string() + "')"});
  // Removal comes before the assertions because a failing ASSERT returns at once and would leave
  // the file behind.
  std::filesystem::remove(file);
  // A fatal failure leaves just this helper; the calling test carries on with its own checks.
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->success()) << run->err << "\n" << text.substr(0, 200);
}

}  // namespace

TEST(MarketScanner, SkipsStringsNumbersAndKeys) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Strings: escapes, long brackets and unterminated forms.
  for (const Case& t : std::vector<Case>{
           {"'a\\65\\x41\\u{41}'", "aAAA"},
           {"'\\q'", "q"},
           {"'\\300'", ","},
           {"'abc", "abc"},
           {"'\\xZZ'", "xZZ"},
           {"'a\\z  \n b'", "ab"},
           {"'\\u{D800}x'", "x"},
           {"'a\\", "a\\"},
           {"[[\nabc]]", "abc"},
           {"[==[a]]b]==]", "a]]b"},
       }) {
    // Decimal escapes wrap to one byte: \300 gives 300 - 256 = 44, a comma. Malformed escapes lose
    // their backslash and keep their text, a surrogate code point yields nothing, and an
    // unterminated string returns what was read. A long bracket drops a newline right after its
    // opener and closes at a matching level, so ]] inside [==[ is plain text.
    auto c = cursor(t.text);
    auto got = market_lua_read_string(c);
    ASSERT_TRUE(got) << t.text;
    EXPECT_EQ(*got, t.want) << t.text;
  }
  // Keys.
  for (const Case& t : std::vector<Case>{{"[\"12\"] = 1", "12"},
                                         {"[12]=1", "12"},
                                         {"[1e3]=1", "1000"},
                                         {"[1.5]=1", "2"},
                                         {"name = 1", "name"},
                                         {"[12", "12"},
                                         {"['a\\'b']=1", "a'b"}}) {
    // Numeric keys come back as the text of a rounded whole number, so [1.5] and ["2"] name the
    // same key. A missing closing bracket is tolerated.
    auto c = cursor(t.text);
    auto got = lua_read_key(c);
    ASSERT_TRUE(got) << t.text;
    EXPECT_EQ(*got, t.want) << t.text;
  }
  // A negative number has no unsigned form, so there is no key at all rather than a clamped one.
  auto neg_key = cursor("[-1]=2");
  EXPECT_FALSE(lua_read_key(neg_key));
  // Numbers: value (or none) and the position after.
  struct Num {
    std::string text;
    // Fractions round half up (12.5 gives 13) and values too large for 64 bits saturate at the
    // maximum. Negative numbers and an exponent without digits give none.
    std::optional<std::uint64_t> want;
    std::size_t pos;
  };
  for (const Num& t : std::vector<Num>{{"-5,", std::nullopt, 2},
                                       {".5", 1, 2},
                                       {"1.", 1, 2},
                                       {"12.5", 13, 4},
                                       {"0x1F", 0, 1},
                                       {"1e", std::nullopt, 2},
                                       {"1e400", std::numeric_limits<std::uint64_t>::max(), 5},
                                       {"99999999999999999999999", std::numeric_limits<std::uint64_t>::max(), 23},
                                       {"abc", std::nullopt, 0},
                                       {"  7", 7, 3}}) {
    auto c = cursor(t.text);
    EXPECT_EQ(market_lua_read_number(c), t.want) << t.text;
    // The position matters even when there is no value: "-5," is consumed up to the comma, so a
    // caller can go on from there, while "abc" consumes nothing. Hexadecimal is not understood,
    // and "0x1F" reads as 0 and stops before the x.
    EXPECT_EQ(c.pos, t.pos) << t.text;
  }
}

TEST(MarketScanner, CommentsValuesAndGlobals) {
  struct Skip {
    std::string text;
    std::size_t pos;
  };
  for (const Skip& t : std::vector<Skip>{{"--[==[ comment ]==] x", 20},
                                         {"--[= text\nx", 10},
                                         {"--[[ open", 2},
                                         {" \t\n-- line", 10},
                                         {"\v", 0}}) {
    auto c = cursor(t.text);
    // A closed long comment is skipped whole with the space after it: 6 + 9 + 4 + 1 = 20
    // characters. "--[=" without a second bracket is an ordinary line comment. An unclosed long
    // comment advances past the two dashes alone, and a vertical tab does not count as space.
    market_lua_skip_space(c);
    EXPECT_EQ(c.pos, t.pos) << t.text;
  }
  const std::string table = "{ 'a}', { '}' }, -- }\n}X";
  auto c = cursor(table);
  // Braces inside strings and comments must not change the nesting depth; counting any of them
  // would end the skip at the wrong place and leave something other than "X".
  market_lua_skip_value(c);
  EXPECT_EQ(c.text.substr(c.pos), "X");
  auto bare = cursor("abc,def");
  market_lua_skip_value(bare);
  EXPECT_EQ(bare.pos, 3u);
  market_lua_skip_value(bare);
  // A loop built on this call has to step over the separator itself, or it would make no progress.
  EXPECT_EQ(bare.pos, 3u);  // at a ',' nothing is consumed
  auto open = cursor("{ { 'x' ");
  market_lua_skip_value(open);
  // An unclosed table runs to the end of the text, so skipping still terminates on a cut-off file.
  EXPECT_EQ(open.pos, open.text.size());

  auto days = cursor("{[99]=3, [100]=7; [100]=9, x=4, [\"+5\"]='s', [6]=1}");
  auto pairs = market_lua_read_day_map(days);
  // Pairs stay in file order and the repeated day 100 is kept twice, leaving the choice between
  // them to the caller. The entry x has no numeric day and "+5" has a string value, so both are
  // dropped.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{99, 3}, {100, 7}, {100, 9}, {6, 1}}));

  EXPECT_EQ(find_lua_global_table("X = 1", "X"), " 1");
  // The result is the text right after the equals sign. A lone carriage return also starts a line,
  // but an indented name is not taken for a global, and a longer name such as XY does not match X.
  EXPECT_EQ(find_lua_global_table("a\rX\t= 2", "X"), " 2");
  EXPECT_FALSE(find_lua_global_table("  X = 1", "X"));
  EXPECT_FALSE(find_lua_global_table("XY = 1", "X"));
  EXPECT_EQ(find_lua_global_table("XY = 1\nX=3", "X"), "3");
}

TEST(MarketKeys, RealmAndItemKeys) {
  struct Realm {
    std::string realm;
    std::optional<std::string> faction;
    std::string want;
  };
  for (const Realm& t : std::vector<Realm>{{"Firemaw Horde", std::nullopt, "Firemaw-Horde"},
                                           {"Firemaw-Horde", std::nullopt, "Firemaw-Horde"},
                                           {" Stormrage alliance ", std::nullopt, "Stormrage-Alliance"},
                                           {"Stormrage", std::nullopt, "Stormrage"},
                                           {"Horde", std::nullopt, "Horde"},
                                           {"Argent Dawn Alliance", "alliance", "Argent-Dawn-Alliance"},
                                           {"Argent Dawn", "HORDE", "Argent Dawn-Horde"},
                                           {"Realm", " Pirates ", "Realm-Pirates"},
                                           {"Realm", "  ", "Realm"}}) {
    std::optional<std::string_view> faction;
    // The view points into the case's own string, which outlives the call below.
    if (t.faction) faction = *t.faction;
    // A trailing faction word is split off and normalised, but a lone "Horde" stays a realm name.
    // When the faction is given apart from a realm that lacks it, inner spaces survive, as in
    // "Argent Dawn-Horde". A blank faction adds nothing.
    EXPECT_EQ(parse_realm_faction_key(t.realm, faction), t.want) << t.realm;
  }
  struct Item {
    std::string key;
    // The item id, and whether the key names the plain item (true) or a variant with further parts
    // (false). The database reader needs the flag to rank the two.
    std::optional<std::pair<std::uint32_t, bool>> want;
  };
  for (const Item& t : std::vector<Item>{{"12345", std::pair{12345u, true}},
                                         {" 12345 ", std::pair{12345u, true}},
                                         {"0", std::nullopt},
                                         {"4294967296", std::nullopt},
                                         {"12345:0:0", std::pair{12345u, false}},
                                         {"21000:1", std::pair{21000u, false}},
                                         {"0:1", std::nullopt},
                                         {"x:5", std::nullopt},
                                         {"4294967296:1", std::nullopt},
                                         {"Thorium Ore:1", std::nullopt},
                                         {"i:12345:0:0", std::pair{12345u, false}},
                                         {"g:77", std::pair{77u, true}},
                                         {"gr:5:1", std::pair{5u, false}},
                                         {"item:9", std::pair{9u, true}},
                                         {"p:1234", std::nullopt},
                                         {"__meta", std::nullopt},
                                         {"version", std::nullopt},
                                         {"THORIUM ORE", std::pair{10620u, true}},
                                         {"i:x", std::nullopt},
                                         {"", std::nullopt}}) {
    // Ids must lie between 1 and 4294967295, so zero and 2^32 are refused rather than wrapped. A
    // bare name goes through kNames, but a name followed by ":1" does not.
    EXPECT_EQ(parse_market_item_key(t.key, kNames), t.want) << t.key;
  }
}

TEST(AuctionatorReader, ItemTablesAndMerges) {
  auto item = cursor("{h={[100]=50}, L100=40, m=7, H=3, Lx=2, a={[99]=3,[100]=7,[100]=9}}");
  auto s = read_auctionator_item(item);
  EXPECT_EQ(s.current, 7u);
  EXPECT_EQ(s.points, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{100, 40}}));
  // A band is ordered low, day, high. The low of 40 comes from the dated field L100 and the high
  // of 50 from h, joined on day 100.
  EXPECT_EQ(s.hl, (std::vector<MarketBandPoint>{{40, 100, 50}}));
  // The latest day supplies the quantity, and of its two entries the later one wins: 9, not 7.
  EXPECT_EQ(s.quantity, 9u);
  auto low_only = cursor("{l={[100]=40}}");
  // With a low and no high, the low fills both ends of the band.
  EXPECT_EQ(read_auctionator_item(low_only).hl, (std::vector<MarketBandPoint>{{40, 100, 40}}));
  auto huge = cursor("{m=1, a={[1]=99999999999}}");
  EXPECT_EQ(read_auctionator_item(huge).quantity, kQuantityMax);

  // Plain keys win over variant keys; variants combine with each other.
  const std::string file =
      "AUCTIONATOR_PRICE_DATABASE = {\n"
      " [\"__dbversion\"] = 6,\n"
      " [\"Firemaw Horde\"] = {\n"
      "  [\"12345:0:0:0\"] = {m=1, h={[5]=1}},\n"
      "  [\"12345\"] = {m=50, a={[5]=2}, h={[5]=60}},\n"
      "  [\"i:777:1\"] = {m=30, a={[5]=2}, l={[5]=30}},\n"
      "  [\"i:777:2\"] = {m=20, a={[5]=4294967295}, l={[5]=25}, h={[6]=40}},\n"
      "  version = 3,\n"
      " },\n"
      " [\"Firemaw-Horde\"] = {[\"Thorium Ore\"] = {m=9}},\n"
      "}\n";
  expect_lua_loads(file);
  ScanRealms realms;
  std::optional<LuaReadStop> stop;
  read_auctionator_database(file, kNames, realms, &stop);
  EXPECT_FALSE(stop);
  // Both spellings of the realm normalise to one key, so their items land in the same entry.
  ASSERT_EQ(realms.size(), 1u);
  const RealmEntry& r = realms.at("Firemaw-Horde");
  EXPECT_EQ(r.at(12345).current, 50u);
  // The variant comes first in the file with a price of 1 and a high of 1 on day 5, yet neither
  // reaches the result: the plain key replaces it instead of merging.
  EXPECT_EQ(r.at(12345).hl, (std::vector<MarketBandPoint>{{60, 5, 60}}));
  EXPECT_EQ(r.at(777).current, 20u);
  // The two variants' quantities, 2 and 4294967295, add up beyond the limit and are capped instead
  // of wrapping.
  EXPECT_EQ(r.at(777).quantity, kQuantityMax);
  // On day 5 the variants give {30, 5, 30} and {25, 5, 25}, which widen to low 25 and high 30. Day
  // 6 has a high alone, so 40 serves as both ends.
  EXPECT_EQ(r.at(777).hl, (std::vector<MarketBandPoint>{{25, 5, 30}, {40, 6, 40}}));
  EXPECT_EQ(r.at(10620).current, 9u);

  // A realm of variant keys without a prefix only: they combine into their item.
  const std::string variants =
      "AUCTIONATOR_PRICE_DATABASE = {\n"
      " [\"Firemaw Horde\"] = {\n"
      "  [\"21000:1\"] = {m=30, a={[5]=2}, l={[5]=30}},\n"
      "  [\"21000:2\"] = {m=20, a={[5]=3}, l={[5]=25}, h={[6]=40}},\n"
      " },\n"
      "}\n";
  expect_lua_loads(variants);
  ScanRealms only_variants;
  read_auctionator_database(variants, kNames, only_variants);
  ASSERT_EQ(only_variants.size(), 1u);
  const RealmEntry& v = only_variants.at("Firemaw-Horde");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v.at(21000).current, 20u);
  EXPECT_EQ(v.at(21000).hl, (std::vector<MarketBandPoint>{{25, 5, 30}, {40, 6, 40}}));

  // A brace inside a long string does not end the realm table; many realms keep file order.
  std::string bracketed = "AUCTIONATOR_PRICE_DATABASE = {\n [\"L\"] = { [\"1\"] = {m=5}, [[x}]], [\"2\"] = {m=6} },\n";
  for (int i = 0; i < 12; ++i) bracketed += " [\"Same\"] = { [\"3\"] = {m=" + std::to_string(10 + i) + "} },\n";
  bracketed += "}\n";
  expect_lua_loads(bracketed);
  ScanRealms many;
  read_auctionator_database(bracketed, kNames, many);
  // Ending the table at the brace in [[x}]] would lose item 2.
  EXPECT_EQ(many.at("L").size(), 2u);
  // The twelve copies carry prices 10 to 21; the last one wins only if they are merged in file
  // order.
  EXPECT_EQ(many.at("Same").at(3).current, 21u);

  ScanRealms none;
  read_auctionator_database("AUCTIONATOR_PRICE_DATABASE = 5", kNames, none, &stop);
  EXPECT_TRUE(none.empty());
  // A global that is not a table is reported through the stop, and the realms stay empty.
  ASSERT_TRUE(stop);
  // The literal is split after the byte order mark because A is a hexadecimal digit and would
  // otherwise extend the \xBF escape.
  read_auctionator_database("\xEF\xBB\xBF" "AUCTIONATOR_PRICE_DATABASE={[\"R\"]={[\"1\"]={m=2}", kNames, none, &stop);
  EXPECT_EQ(none.at("R").at(1).current, 2u);  // a cut-off file keeps what it read
  ASSERT_TRUE(stop);
  EXPECT_NE(stop->reason.find("cut off"), std::string::npos);
}

TEST(AuctionatorReader, MergesAcrossFiles) {
  RealmEntry entry;
  MarketItemSeries first;
  first.current = 100;
  first.quantity = 3;
  first.points = {{1, 100}, {2, 90}};
  first.hl = {{100, 1, 120}};
  merge_market_series(entry, 5, first);
  MarketItemSeries later;
  // Zero means no price, so merging it leaves the earlier 100 in place.
  later.current = 0;
  later.points = {{1, 80}, {3, 70}};
  later.hl = {{80, 1, 130}, {70, 3, 75}};
  merge_market_series(entry, 5, later);
  const auto& e = entry.at(5);
  EXPECT_EQ(e.current, 100u);
  EXPECT_EQ(e.quantity, 3u);
  EXPECT_EQ(e.points, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 80}, {2, 90}, {3, 70}}));
  // Day 2 has a point but no band in either input, so the merge gives it a flat one, {90, 2, 90}.
  // The result is ordered by day.
  EXPECT_EQ(e.hl, (std::vector<MarketBandPoint>{{80, 1, 130}, {90, 2, 90}, {70, 3, 75}}));
  MarketItemSeries empty;
  merge_market_series(entry, 6, empty);
  // A series without data must not create an entry, or the item would appear to have been scanned.
  EXPECT_FALSE(entry.contains(6));
}

TEST(AuctionatorCbor, DecodesTheSubsetAndStopsOnBrokenData) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::uint64_t> current;  // of item 12345
    bool stops;
  };
  // Builds the smallest realm, {"12345": {"m": price}}, and lets the case append the price in
  // whatever encoding it tests.
  auto item = [](auto&& price) {
    CborOut o;
    o.map(1).text("12345").map(1).text("m");
    price(o);
    return o.bytes;
  };
  // Floats round like Lua numbers: 0x4100 is 2.5 and gives 3, while the smallest subnormal rounds
  // to 0 and counts as no price. Bytes after a complete top-level map are ignored without a stop.
  // Items finished before a break are kept, but one cut off inside its own map is dropped although
  // its price was already read.
  std::vector<Case> cases = {
      {"unsigned", item([](CborOut& o) { o.uint(500); }), 500, false},
      {"half 0x3C00", item([](CborOut& o) { o.half(0x3C00); }), 1, false},
      {"half subnormal", item([](CborOut& o) { o.half(0x0001); }), std::nullopt, false},
      {"half 2.5", item([](CborOut& o) { o.half(0x4100); }), 3, false},
      {"half infinity", item([](CborOut& o) { o.half(0x7C00); }), std::nullopt, false},
      {"double", item([](CborOut& o) { o.dbl(12.5); }), 13, false},
      {"negative float", item([](CborOut& o) { o.dbl(-3.0); }), std::nullopt, false},
      {"negative integer", item([](CborOut& o) { o.neg(4); }), std::nullopt, false},
      {"tagged price", item([](CborOut& o) { o.head(6, 1).uint(9); }), 9, false},
      {"indefinite maps and text",
       CborOut{}.raw({0xBF, 0x7F}).text("123").text("45").raw({0xFF, 0xBF}).text("m").uint(8).raw({0xFF, 0xFF}).bytes,
       8, false},
      {"broken tail", item([](CborOut& o) { o.uint(5); }) + "\x1B", 5, false},
      {"string longer than the data", CborOut{}.map(2).text("12345").map(1).text("m").uint(4).head(3, 1000000).bytes,
       4, true},
      {"huge map count", CborOut{}.map(0xFFFFFFFFFFull).bytes, std::nullopt, true},
      {"truncated item", CborOut{}.map(1).text("12345").map(2).text("m").uint(4).bytes, std::nullopt, true},
      {"reserved information", CborOut{}.map(1).text("12345").raw({0x1C}).bytes, std::nullopt, true},
      {"not a map", CborOut{}.uint(3).bytes, std::nullopt, true},
      {"empty map", CborOut{}.map(0).bytes, std::nullopt, true},
  };
  std::string deep = CborOut{}.map(2).text("12345").map(1).text("m").uint(6).text("1").bytes;
  // 0x81 opens an array of one element, so this nests 200 arrays under the second key. The decoder
  // has to give up on depth while keeping the first item's price of 6.
  for (int i = 0; i < 200; ++i) deep += "\x81";
  deep += "\x01";
  cases.push_back({"nesting beyond 64", deep, 6, true});
  for (const Case& t : cases) {
    RealmItemMap map;
    std::optional<CborStop> stop;
    decode_auctionator_cbor(t.bytes, kNames, map, &stop);
    auto found = map.find(12345);
    std::optional<std::uint64_t> got;
    if (found != map.end()) got = found->second.first.current;
    EXPECT_EQ(got, t.current) << t.name;
    EXPECT_EQ(stop.has_value(), t.stops) << t.name;
  }
  // Day maps, dated bands and quantities inside a packed realm, in a Lua string.
  CborOut o;
  o.map(2).text("12345").map(4).text("h").map(1).uint(100).uint(50).text("L100").uint(40).text("a");
  // The text key "+7" counts as day 7, while "x" is no day and its 1 is left out of the quantity.
  // The unknown field zz holds an empty array, which must be skipped cleanly for the rest to
  // decode.
  o.raw({0xBF}).text("+7").uint(3).text("x").uint(1).raw({0xFF}).text("zz").raw({0x80});
  o.text("p:1").map(0);
  // "Realm" is a packed string itself, whereas "Other" is a table holding two packed copies and
  // one string that is not a packed map. The quantities of the copies add up: 3 + 3 = 6.
  const std::string file = "AUCTIONATOR_PRICE_DATABASE = {\n [\"Realm\"] = " + lua_bytes(o.bytes) +
                           ",\n [\"Other\"] = { " + lua_bytes(o.bytes) + ", serialized = 'x', [\"k\"] = " +
                           lua_bytes(o.bytes) + " }\n}";
  expect_lua_loads(file);
  ScanRealms realms;
  read_auctionator_database(file, kNames, realms);
  for (std::string realm : {"Realm", "Other"}) {
    ASSERT_TRUE(realms.contains(realm)) << realm;
    const auto& s = realms.at(realm).at(12345);
    EXPECT_EQ(s.hl, (std::vector<MarketBandPoint>{{40, 100, 50}})) << realm;
    EXPECT_EQ(s.quantity, realm == "Realm" ? 3u : 6u) << realm;  // two copies combine
  }
}

// Item 7 mixes usable prices with a zero and a negative, and item 8 has nothing but a negative.
// The tests use this text both for the Lua load check and for the reader.
std::string stddev_file() {
  return "AucAdvancedStatStdDevData = {\n [\"RealmData\"] = { [\"Realm Horde\"] = { [\"means\"] = {"
         " [\"7\"] = \"0:100;0;-5;300\", [\"8\"] = \"0:-1\" }, [\"other\"] = 1 } }\n}";
}

TEST(AucStatReader, ListsSimpleAndStdDev) {
  struct List {
    std::string text;
    std::vector<double> want;
  };
  for (const List& t : std::vector<List>{{"0: 12.5 ;3E1;", {12.5, 30}},
                                         {"1:5;900,0:3;700", {3, 700}},
                                         {"0:1000;x;230", {1000, 230}},
                                         {", ,  ,", {}},
                                         {"7;8", {7, 8}},
                                         {"0:+1;-.5;1e;.;5.", {1, -0.5, 5}},
                                         {"0:1e999;1e-999", {INFINITY, 0}}}) {
    // Of several comma-separated groups, the one marked "0:" is read, and a list without a mark is
    // taken whole. Pieces that are not numbers vanish instead of leaving a gap, which shifts later
    // values forward.
    EXPECT_EQ(parse_auc_stat_list(t.text), t.want) << t.text;
  }
  auto nan_list = parse_auc_stat_list("0:NaN;5");
  ASSERT_EQ(nan_list.size(), 2u);
  // NaN is unequal to itself, so this list cannot be compared with the others in the table above.
  EXPECT_TRUE(std::isnan(nan_list[0]));

  // The base stamp itself gives day 1, but one second later gives day 0; from there whole spans of
  // 86400 seconds are counted.
  EXPECT_EQ(market_day_of_unix(1577836800), 1u);
  EXPECT_EQ(market_day_of_unix(1577836801), 0u);
  EXPECT_EQ(market_day_of_unix(1577836800 + 100 * 86400), 100u);

  // This stamp falls on day 100, so the checks can tell it from the fallback day 50 passed to the
  // reader.
  const std::string created = std::to_string(1577836800ull + 100 * 86400);
  const std::string simple =
      "AucAdvancedStatSimpleData = {\n"
      " [\"RealmData\"] = {\n"
      "  [\"Realm\"] = {\n"
      "   [\"Alliance\"] = { [\"daily\"] = { [\"1:0\"] = \"0:1000;4;230\", [\"2\"] = \"0:1000;4\", [\"3\"] = \"0:1000;4;0\","
      " [\"4\"] = \"0:1000;x;230\", [\"created\"] = " + created + " },"
      " [\"means\"] = { [\"5\"] = \"1:5;900,0:3;700\", [\"6\"] = \"0:NaN;5\", [\"0\"] = \"9\" } },\n"
      "   [\"Horde\"] = { [\"means\"] = { [\"5\"] = \"11\" } },\n"
      "  },\n"
      "  [\"Solo\"] = { [\"means\"] = { [\"5\"] = \"12\" }, [\"daily\"] = { [\"created\"] = 1500000000, [\"5\"] = \"0:10;1\" } },\n"
      " },\n}\n";
  expect_lua_loads(simple);
  expect_lua_loads(stddev_file());
  ScanRealms realms;
  read_auc_stat_simple(simple, 50, realms);
  // "Realm" nests its tables by faction and yields two keys; "Solo" holds them directly and keeps
  // its bare name.
  ASSERT_EQ(realms.size(), 3u);
  const auto& a = realms.at("Realm-Alliance");
  EXPECT_EQ(a.at(1).current, 230u);
  EXPECT_EQ(a.at(1).quantity, 4u);
  EXPECT_EQ(a.at(1).points.front().first, 100u);
  // Without a usable third number the price is the total divided by the count: 1000 / 4 = 250.
  EXPECT_EQ(a.at(2).current, 250u);
  EXPECT_EQ(a.at(3).current, 250u);
  // The x drops out of the list, so 230 moves into the count's place and the price becomes 1000 /
  // 230 = 4.35, rounded to 4.
  EXPECT_EQ(a.at(4).current, 4u);
  EXPECT_EQ(a.at(4).quantity, 230u);
  EXPECT_EQ(a.at(5).current, 700u);
  // Means are dated one day before the daily figures, here 100 - 1 = 99.
  EXPECT_EQ(a.at(5).points.front().first, 99u);
  EXPECT_EQ(a.at(6).current, 5u);
  EXPECT_FALSE(a.contains(0));
  EXPECT_EQ(realms.at("Realm-Horde").at(5).current, 11u);
  // The daily entry of the last day wins over the mean of the day before.
  const auto& solo = realms.at("Solo").at(5);
  EXPECT_EQ(solo.current, 10u);
  // The creation stamp in "Solo" lies before the base, so the passed day 50 is used: the mean goes
  // to day 49 and the daily price, 10 / 1, to day 50.
  EXPECT_EQ(solo.points, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{49, 12}, {50, 10}}));

  const std::string stddev = stddev_file();
  // Prices are dated backwards from the given day, the last one on that day. Day 1 is the floor,
  // so there both prices share it instead of the first going to day 0.
  for (std::uint32_t day : {10u, 1u}) {
    ScanRealms dev;
    read_auc_stat_stddev(stddev, day, dev);
    const auto& s = dev.at("Realm-Horde").at(7);
    EXPECT_EQ(s.current, 300u);
    if (day == 10) {
      EXPECT_EQ(s.points, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{9, 100}, {10, 300}}));
    } else {
      EXPECT_EQ(s.points, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 100}, {1, 300}}));
    }
    // An item left without a positive price gets no entry.
    EXPECT_FALSE(dev.at("Realm-Horde").contains(8));
  }
  ScanRealms bom;
  read_auc_stat_stddev("\xEF\xBB\xBF" "AucAdvancedStatStdDevData = {}", 5, bom);
  EXPECT_TRUE(bom.empty());
  // Zero, negatives and NaN are dropped; 2.5 and 3.49 both round to 3, and 1e30 saturates because
  // converting it directly would overflow.
  EXPECT_EQ(round_positive_prices({0, -5, NAN, 2.5, 3.49, 1e30}),
            (std::vector<std::uint64_t>{3, 3, std::numeric_limits<std::uint64_t>::max()}));
}
