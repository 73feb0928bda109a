// Reading and writing records: both forms, both routes, and the exact refusal words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/addon.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/config.hpp"
#include "store/state.hpp"

namespace corvanthe {
namespace {

using json::from_text;
using json::from_value;

// A record with one field of every integer kind, a float, a map and a nested record.
struct Sample {
  std::uint8_t u8 = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::map<std::string, std::uint32_t> counts;
  std::optional<ExportedAddonEntry> entry;

  // The refusal messages quote this name, as in "expected struct Single with 1 element", so
  // renaming it changes the words users of the reader see.
  static constexpr std::string_view record_name = "Sample";
  // The order of this tuple is part of the format: it sets the positions of the array form. The
  // quoted names are the object keys and are matched exactly, including letter case.
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(defaulted<&Sample::u8>("u8"), defaulted<&Sample::u32>("u32"),
                           defaulted<&Sample::i32>("i32"), defaulted<&Sample::u64>("u64"),
                           defaulted<&Sample::i64>("i64"), defaulted<&Sample::f64>("f64"),
                           defaulted<&Sample::counts>("counts"), defaulted<&Sample::entry>("entry"));
  }
};

// One field only: the array message says "1 element".
struct Single {
  std::string value;
  static constexpr std::string_view record_name = "Single";
  static constexpr auto record_fields() { return std::make_tuple(json::required<&Single::value>("value")); }
};

// The label shows up in the trace of a failing case, and the text is fed unchanged to whichever
// route is under test.
struct RefusalCase {
  const char* label;
  const char* text;
  const char* message;  // without the position suffix
};

// Runs one list of cases through one route. The value route first builds a Json tree and then
// converts it, so its message has no position and must match exactly. The text route reads the
// characters directly and adds a position, so there the message is compared as a prefix.
template <class T>
void expect_refusals(const std::vector<RefusalCase>& cases, bool value_route) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (value_route) {
      // The whole text has to be valid JSON here, because the tree is built before the record
      // reader sees anything. Cases with broken syntax therefore belong in the text route tests,
      // not in these lists.
      auto parsed = Json::parse(c.text);
      auto result = from_value<T>(parsed);
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), c.message);
    } else {
      auto result = from_text<T>(c.text);
      ASSERT_FALSE(result.has_value()) << c.text;
      // Including " at line " in the prefix keeps the check strict: extra words between the
      // message and its position would fail it.
      EXPECT_TRUE(result.error().starts_with(std::string(c.message) + " at line ")) << result.error();
    }
  }
}

// Refusals that read the same on both routes.
TEST(RecordRefusals, SameOnBothRoutes) {
  // Object and array forms treat an optional position differently. With "{}" the first complaint
  // is about customPaths, the second field, so the first one may be absent. With "[]" the same
  // first field is refused at length 0: in an array it must be given, if only as null. In [null,
  // [], null] three positions are filled and the reader stops at defaultChannel, hence length 3.
  const std::vector<RefusalCase> config_cases = {
      {"empty object: first required field in order", "{}", "missing field `customPaths`"},
      {"empty array", "[]", "invalid length 0, expected struct AppConfig with 25 elements"},
      {"array ends before defaultChannel", R"([null, [], null])", "invalid length 3, expected struct AppConfig with 25 elements"},
      {"null for a defaulted bool", R"({"customPaths":[],"defaultChannel":"release","closeToTray":null})",
       "invalid type: null, expected a boolean"},
      {"u32 out of range", R"({"customPaths":[],"defaultChannel":"release","backgroundCheckMinutes":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"negative u32", R"({"customPaths":[],"defaultChannel":"release","backgroundCheckMinutes":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"float for u32", R"({"customPaths":[],"defaultChannel":"release","backgroundCheckMinutes":2.0})",
       "invalid type: floating point `2.0`, expected u32"},
      {"unknown provider", R"({"customPaths":[],"defaultChannel":"release","preferredProvider":"CurseForge"})",
       "unknown variant `CurseForge`, expected one of `curse_forge`, `wow_interface`, `tuk_ui`, `git_hub`, `local`"},
      {"channel with other case", R"({"customPaths":[],"defaultChannel":"Release"})",
       "unknown variant `Release`, expected one of `release`, `beta`, `alpha`"},
      {"nested record missing its field",
       R"({"customPaths":[],"defaultChannel":"release","authSession":{"token":"t","user":{"id":1,"bnetSub":"s","battletag":"b"}}})",
       "missing field `loggedInAt`"},
      {"bool for a text", R"({"customPaths":[true],"defaultChannel":"release"})",
       "invalid type: boolean `true`, expected a string"},
      {"not a record", "5", "invalid type: integer `5`, expected struct AppConfig"},
      {"string for a list", R"({"customPaths":"x","defaultChannel":"release"})",
       "invalid type: string \"x\", expected a sequence"},
  };
  expect_refusals<AppConfig>(config_cases, false);
  expect_refusals<AppConfig>(config_cases, true);

  // The length in the message is the position where reading failed, not the number of elements
  // given. [1, "retail"] has two elements, but positions 2 and 3 of a pack have defaults and are
  // filled in. The reader first fails at position 4, the required add-on list, and so reports
  // length 4.
  const std::vector<RefusalCase> other_cases = {
      {"number for a text id", R"({"provider":"local","externalId":123,"name":"x"})",
       "invalid type: integer `123`, expected a string"},
      {"pack array stops at defaulted fields", R"([1, "retail"])",
       "invalid length 4, expected struct ExportedAddonPack with 5 elements"},
  };
  // The two cases belong to different record types, so each is wrapped in a list of its own and
  // run with its own type.
  expect_refusals<ExportedAddonEntry>({other_cases[0]}, false);
  expect_refusals<ExportedAddonEntry>({other_cases[0]}, true);
  expect_refusals<ExportedAddonPack>({other_cases[1]}, false);
  expect_refusals<ExportedAddonPack>({other_cases[1]}, true);

  const std::vector<RefusalCase> single = {{"one element", "[]", "invalid length 0, expected struct Single with 1 element"}};
  expect_refusals<Single>(single, false);
  expect_refusals<Single>(single, true);

  // The range cases sit one step outside the type: 256 is one above the largest u8, and
  // -2147483649 one below the smallest i32. For u64 the written form decides: 1e3 has a whole
  // value but is a floating point token, so it is refused and described as 1000.0.
  const std::vector<RefusalCase> kinds = {
      {"u8 range", R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {"i32 low", R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {"u64 from float", R"({"u64":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {"i64 from text", R"({"i64":"7"})", "invalid type: string \"7\", expected i64"},
      {"f64 from bool", R"({"f64":false})", "invalid type: boolean `false`, expected f64"},
      {"map from array", R"({"counts":[]})", "invalid type: sequence, expected a map"},
      {"map value", R"({"counts":{"a":-3}})", "invalid value: integer `-3`, expected u32"},
      {"nested record from text", R"({"entry":"x"})", "invalid type: string \"x\", expected struct ExportedAddonEntry"},
  };
  expect_refusals<Sample>(kinds, false);
  expect_refusals<Sample>(kinds, true);
}

// Where the two routes differ: repeated keys, long arrays, enumerations of the wrong type.
TEST(RecordRefusals, RouteDifferences) {
  // Column 23 is the closing quote of the second "clients": the brace is column 1, the first key
  // and its value run to column 13, the comma is 14 and the repeated key covers 15 to 23.
  const std::string twice = R"({"clients":{},"clients":{}})";
  auto text = from_text<PersistedState>(twice);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "duplicate field `clients` at line 1 column 23");
  // The value route accepts the same text because the tree keeps one entry per key, so the
  // repetition is gone before the record reader starts.
  EXPECT_TRUE(from_value<PersistedState>(Json::parse(twice)));

  // Of two equal keys in a tree the last one counts, so "y" replaces "x" without a message.
  auto later_wins = from_value<ExportedAddonEntry>(Json::parse(R"({"provider":"local","externalId":"a","name":"x","name":"y"})"));
  ASSERT_TRUE(later_wins);
  EXPECT_EQ(later_wins->name, "y");

  // A valid 25-element array with one element too many.
  Json valid = json::to_value(default_app_config());
  Json as_array = Json::array();
  // Walking the written keys in order yields the positional form, which works because the value
  // tree keeps the keys in record order. The default configuration writes 24 of its 25 fields; the
  // null and the extra 1 bring the array to 26.
  for (auto& [k, v] : valid.items()) as_array.push_back(v);
  as_array.push_back(nullptr);  // the session (left out when none)
  as_array.push_back(1);        // one too many
  auto by_value = from_value<AppConfig>(as_array);
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), "invalid length 26, expected fewer elements in array");
  // The value route knows the array's size and can name 26. The text route has read its 25 fields
  // by the time it meets another element instead of the closing bracket, so it reports trailing
  // characters and no length.
  auto by_text = from_text<AppConfig>(as_array.dump());
  ASSERT_FALSE(by_text);
  EXPECT_TRUE(by_text.error().starts_with("trailing characters at line 1")) << by_text.error();

  // A client has seven fields, so the eighth element is refused even though the first seven are
  // valid by themselves.
  Json client = Json::array({"id", "name", "retail", "_retail_", "/p", "/p/Interface/AddOns", false, "extra"});
  auto eight = from_value<WowClient>(client);
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error(), "invalid length 8, expected fewer elements in array");

  // A comma before the closing bracket gets its own message, separate from the one for an element
  // too many.
  auto trailing_comma = from_text<Single>(R"(["a",])");
  ASSERT_FALSE(trailing_comma);
  EXPECT_TRUE(trailing_comma.error().starts_with("trailing comma")) << trailing_comma.error();

  // For a value of the wrong kind the value route names the type it found, while the text route
  // says that it expected a value and gives the position.
  auto enum_value = from_value<ReleaseChannel>(Json(3));
  ASSERT_FALSE(enum_value);
  EXPECT_EQ(enum_value.error(), "invalid type: integer `3`, expected string or map");
  auto enum_text = from_text<ReleaseChannel>("3");
  ASSERT_FALSE(enum_text);
  EXPECT_TRUE(enum_text.error().starts_with("expected value at line 1")) << enum_text.error();
  // The map form of an enumeration must hold exactly one key. Two keys and no key are both
  // refused, again with different words on the two routes.
  for (const char* map : {R"({"beta":null,"alpha":null})", "{}"}) {
    auto by_value = from_value<ReleaseChannel>(Json::parse(map));
    ASSERT_FALSE(by_value);
    EXPECT_EQ(by_value.error(), "invalid value: map, expected map with a single key");
    auto by_text = from_text<ReleaseChannel>(map);
    ASSERT_FALSE(by_text);
    EXPECT_TRUE(by_text.error().starts_with("expected value at line 1")) << by_text.error();
  }
}

// A variant can be written as a string or as a map with the variant as its single key and null as
// its value. Both routes must accept both forms and refuse an unknown name.
TEST(RecordReading, EnumerationForms) {
  for (bool value_route : {false, true}) {
    SCOPED_TRACE(value_route ? "value" : "text");
    auto read = [&](const std::string& t) {
      return value_route ? from_value<ReleaseChannel>(Json::parse(t)) : from_text<ReleaseChannel>(t);
    };
    EXPECT_EQ(read(R"("alpha")").value(), ReleaseChannel::Alpha);
    EXPECT_EQ(read(R"({"beta": null})").value(), ReleaseChannel::Beta);
    EXPECT_FALSE(read(R"("stable")"));
    // These spellings differ from "curse_forge" just in case or underscore. None is accepted, so
    // variant names are compared exactly.
    for (const char* provider : {"CurseForge", "Curse_Forge", "curseforge"}) {
      auto parsed = value_route ? from_value<AddonProvider>(Json(provider))
                                : from_text<AddonProvider>(std::string("\"") + provider + "\"");
      EXPECT_FALSE(parsed) << provider;
    }
  }
}

TEST(RecordReading, ArrayFormAndDefaults) {
  for (bool value_route : {false, true}) {
    SCOPED_TRACE(value_route ? "value" : "text");
    // This is the shortest array that reads as a configuration: it ends at defaultChannel, the
    // last required position, and the remaining 21 fields take their defaults. The nulls fill
    // optional positions that an array may not skip.
    const std::string four = R"([null, [], null, "release"])";
    auto config = value_route ? from_value<AppConfig>(Json::parse(four)) : from_text<AppConfig>(four);
    ASSERT_TRUE(config) << config.error();
    // Comparing the compact text covers all written fields at once, so a default that differs
    // between the reader and default_app_config() shows up here.
    EXPECT_EQ(json::to_compact(*config), json::to_compact(default_app_config()));

    // Positions 2 and 3 of a pack are defaulted; given as null they read as none.
    const std::string pack = R"([1, "retail", null, null, [["curse_forge", "123", "Details"]]])";
    auto read_pack = value_route ? from_value<ExportedAddonPack>(Json::parse(pack)) : from_text<ExportedAddonPack>(pack);
    ASSERT_TRUE(read_pack) << read_pack.error();
    // The add-on inside the pack was given as an array too, so the array form also works for
    // nested records. Writing turns both back into objects with named keys.
    EXPECT_EQ(json::to_compact(*read_pack),
              R"({"version":1,"flavor":"retail","name":null,"tagline":null,"addons":[{"provider":"curse_forge","externalId":"123","name":"Details"}]})");

    // Every field defaulted: an empty object and an empty array give the default record.
    for (const char* empty : {"{}", "[]"}) {
      auto sample = value_route ? from_value<Sample>(Json::parse(empty)) : from_text<Sample>(empty);
      ASSERT_TRUE(sample) << empty;
      EXPECT_EQ(sample->u32, 0u);
      EXPECT_FALSE(sample->entry);
    }

    // Unknown keys are skipped whatever they hold; a key differing only in case is unknown.
    const std::string extra =
        R"({"provider":"git_hub","externalId":"a/b","name":"n","x":{"deep":[1,{"y":null}]},"y":[],"z":null,"Name":"N"})";
    auto entry = value_route ? from_value<ExportedAddonEntry>(Json::parse(extra)) : from_text<ExportedAddonEntry>(extra);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->name, "n");
    EXPECT_EQ(entry->provider, AddonProvider::GitHub);
  }
}

TEST(RecordMessages, FloatsAreDescribedPositionally) {
  // Exponents are written out and a fraction is always shown, so 1e-4 becomes 0.0001 and 1e20 ends
  // in ".0". 18446744073709551616 is 2^64, one more than a u64 holds; it is read as floating point
  // and described by its shortest digits padded with zeros, 18446744073709552000.0.
  const std::pair<const char*, const char*> cases[] = {
      {"2.0", "floating point `2.0`"},
      {"1e-4", "floating point `0.0001`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"-1.5", "floating point `-1.5`"},
      {"1e-400", "floating point `0.0`"},
  };
  for (auto [number, words] : cases) {
    for (bool value_route : {false, true}) {
      // The u32 field serves to provoke the message: it refuses floating point numbers whatever
      // their value, so the description of the number can be read from the error.
      std::string text = std::string(R"({"u32":)") + number + "}";
      auto result = value_route ? from_value<Sample>(Json::parse(text)) : from_text<Sample>(text);
      ASSERT_FALSE(result) << number;
      EXPECT_TRUE(result.error().starts_with(std::string("invalid type: ") + words + ", expected u32"))
          << number << " -> " << result.error();
    }
  }
  EXPECT_EQ(json::describe_string("a\x7f\"b"), "string \"a\\u{7f}\\\"b\"");
}

TEST(RecordReading, TextRouteSyntaxAndPositions) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Lines and columns count from 1, and empty text ends at column 0. The column is not always that
  // of the offending character: the unquoted key starts at column 2 but is reported at column 1,
  // and the missing colon at column 9, just after the key. A stray x after the record is reported
  // at its own column, 15.
  const Case cases[] = {
      {"{\n  \"value\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 12"},
      {"{\"value\":\"a\"} x", "trailing characters at line 1 column 15"},
      {"{\"value\":\"a\"", "EOF while parsing an object at line 1 column 12"},
      {"{\"value\" \"a\"}", "expected `:` at line 1 column 9"},
      {"{value:1}", "key must be a string at line 1 column 1"},
      {"{\"value\":\"a\\q\"}", "invalid escape at line 1 column 13"},
      {"{\"value\":01}", "invalid number at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto result = from_text<Single>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
  // Spaces, tabs and line ends around the record are allowed, unlike the trailing x above.
  EXPECT_TRUE(from_text<Single>(" \n{\"value\":\"\\u00e9\\ud83d\\ude00\"}\n\t "));
  EXPECT_EQ(from_text<Single>(R"({"value":"\u00e9\ud83d\ude00"})")->value, "\xC3\xA9\xF0\x9F\x98\x80");
  // The byte 0xff cannot occur in UTF-8, so the text is refused instead of being carried into a
  // record.
  EXPECT_FALSE(from_text<Single>("{\"value\":\"\xff\"}"));
  // Deep nesting is refused, not a crash.
  EXPECT_FALSE(json::parse(std::string(100000, '[')));
}

TEST(RecordWriting, CompactPrettyAndValueAgree) {
  CustomAddonPack pack;
  pack.id = "p1";
  pack.name = "Raid \"night\"\n";
  pack.flavor = Flavor::ClassicEra;
  pack.addons.push_back({AddonProvider::TukUi, "elvui", "ElvUI é"});
  // Five billion does not fit in 32 bits, so this also checks that the count is written at full
  // width.
  pack.downloads = 5'000'000'000ULL;

  // An empty tagline is still written as "", while unset optional fields such as serverId and
  // author have no key at all. Quotes and line ends are escaped; é stays as plain UTF-8.
  EXPECT_EQ(json::to_compact(pack),
            R"({"id":"p1","name":"Raid \"night\"\n","tagline":"","flavor":"classic_era","addons":[{"provider":"tuk_ui","externalId":"elvui","name":"ElvUI é"}],"downloads":5000000000})");
  EXPECT_EQ(json::to_pretty(pack),
            "{\n  \"id\": \"p1\",\n  \"name\": \"Raid \\\"night\\\"\\n\",\n  \"tagline\": \"\",\n  \"flavor\": \"classic_era\",\n"
            "  \"addons\": [\n    {\n      \"provider\": \"tuk_ui\",\n      \"externalId\": \"elvui\",\n      \"name\": \"ElvUI é\"\n"
            "    }\n  ],\n  \"downloads\": 5000000000\n}");
  // Equal text means the value tree has the same keys in the same order as the direct writer,
  // which the array built in RouteDifferences also relies on.
  EXPECT_EQ(json::to_value(pack).dump(), json::to_compact(pack));

  // Left-out keys come back as none; a record read back equals what was written.
  auto back = from_text<CustomAddonPack>(json::to_pretty(pack));
  ASSERT_TRUE(back);
  EXPECT_EQ(json::to_compact(*back), json::to_compact(pack));

  // Optional keys of the installed row are written as null in place, never left out.
  InstalledAddon local;
  local.id = "local:Foo";
  EXPECT_EQ(json::to_compact(local),
            R"({"id":"local:Foo","provider":"local","externalId":null,"name":"","author":"","summary":"","installedVersion":"",)"
            R"("latestVersion":null,"latestFileId":null,"status":"unknown","folders":[],"websiteUrl":null,)"
            R"("manualDownloadUrl":null,"thumbnailUrl":null,"gameVersion":null,"pinned":false,"hasRollback":false})");

  AddonDetails details;
  // A list with nothing in it must be written as an empty array, not as null or a missing key.
  EXPECT_TRUE(json::to_value(details)["files"].is_array());

  Sample floats;
  // A whole number keeps its ".0", so it reads back as floating point and not as an integer token.
  floats.f64 = 1.0;
  EXPECT_NE(json::to_compact(floats).find("\"f64\":1.0"), std::string::npos);
  floats.f64 = 0.1;
  EXPECT_NE(json::to_compact(floats).find("\"f64\":0.1"), std::string::npos);
  // An empty map stays on one line as {} in the pretty form, without a line break between its
  // braces.
  EXPECT_EQ(json::to_pretty(Sample{}).find("\"counts\": {}") != std::string::npos, true);
}

// A record with a single-precision field.
struct Single32 {
  float f32 = 0;
  static constexpr std::string_view record_name = "Single32";
  static constexpr auto record_fields() { return std::make_tuple(json::defaulted<&Single32::f32>("f32")); }
};

TEST(RecordWriting, FloatsTakeTheirShortestText) {
  // The text has the fewest digits that still give back the same float. One third becomes
  // 0.33333334; widening it to double first would print more digits. 3.4028235e38 is the largest
  // finite float and 1e-45f rounds to the smallest one above zero, so both ends of the range are
  // covered, again without exponents.
  const std::pair<float, const char*> cases[] = {
      {0.1f, R"({"f32":0.1})"},
      {-2.5f, R"({"f32":-2.5})"},
      {1.0f / 3.0f, R"({"f32":0.33333334})"},
      {16777216.0f, R"({"f32":16777216.0})"},
      {3.4028235e38f, R"({"f32":340282350000000000000000000000000000000.0})"},
      {1e-45f, R"({"f32":0.000000000000000000000000000000000000000000001})"},
  };
  for (auto [value, text] : cases) {
    SCOPED_TRACE(text);
    Single32 record;
    record.f32 = value;
    EXPECT_EQ(json::to_compact(record), text);
    for (bool value_route : {false, true}) {
      auto back = value_route ? from_value<Single32>(json::to_value(record)) : from_text<Single32>(text);
      ASSERT_TRUE(back) << back.error();
      // Exact comparison is intended: a text that loses even the last bit of the float fails here.
      EXPECT_EQ(back->f32, value) << (value_route ? "value route" : "text route");
    }
  }
}

TEST(RecordReading, OutOfRangeNumbersAreJudgedByTheirValue) {
  // With 400 digits in front or behind, neither the digits nor the exponent alone tells the size
  // of a number.
  const std::string zeros(400, '0');
  struct Case {
    std::string number;
    std::optional<double> value;  // unset: refused as out of range
  };
  // What counts is the combined value. A 1 with 400 zeros and e-800 is 1e-400, too small for a
  // double, and reads as zero. Zero point 400 zeros and a 1 with e800 is 1e399, too large, and is
  // refused. The twenty-digit exponents do not fit in 64 bits, so they must not wrap around while
  // being read.
  const Case cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0." + zeros + "1", 0.0},
      {"-0." + zeros + "1", -0.0},
      {"1" + zeros + "e-800", 0.0},
      {"0.0001e-99999999999999999999", 0.0},
      {"1e400", std::nullopt},
      {"1" + zeros, std::nullopt},
      {"1" + zeros + "e-10", std::nullopt},
      {"0." + zeros + "1e800", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    // Numbers of several hundred digits are cut to their first 20 and last 12 characters, which
    // keeps the exponent visible in the trace.
    SCOPED_TRACE(c.number.size() > 40 ? c.number.substr(0, 20) + "..." + c.number.substr(c.number.size() - 12)
                                       : c.number);
    auto read = from_text<Sample>(R"({"f64":)" + c.number + "}");
    if (c.value) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->f64, *c.value);
      // Negative zero compares equal to zero, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(read->f64), std::signbit(*c.value));
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with("number out of range")) << read.error();
    }
  }
}

TEST(RecordReading, CustomPackOmittedKeys) {
  const std::string nulls =
      R"({"id":"a","name":"b","flavor":"retail","addons":[],"serverId":null,"author":null,"version":null,"downloads":null,"updatedAt":null})";
  // Null and a missing key mean the same for these optional fields, downloads included: both read
  // as none and are left out on writing. The tagline is missing from the text as well but comes
  // back as "".
  auto pack = from_text<CustomAddonPack>(nulls);
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(json::to_compact(*pack), R"({"id":"a","name":"b","tagline":"","flavor":"retail","addons":[]})");
  // The array ends before the add-on list, the fifth position. That field is required, so the
  // length is 4 out of 11.
  auto short_array = from_text<CustomAddonPack>(R"(["a","b","t","retail"])");
  ASSERT_FALSE(short_array);
  EXPECT_TRUE(short_array.error().starts_with("invalid length 4, expected struct CustomAddonPack with 11 elements"));
}

}  // namespace
}  // namespace corvanthe
