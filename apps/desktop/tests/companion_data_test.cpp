// Reading the companion's characters and tradeskill cooldowns back from a client's WTF tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "backup_fixture.hpp"
#include "command_fixture.hpp"
#include "companion/companion_data.hpp"
#include "common/files.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// Expected times below are written as offsets from this constant, so they can be compared exactly
// without depending on the machine's clock.
constexpr std::uint64_t R = 1'700'000'000;
constexpr std::uint64_t kDay = 86400;

// Entries are pasted in unchanged, so each one must bring its own trailing comma and newline, as
// character() does.
std::string db_with(const std::string& characters) {
  return "CorvantheCompanionDB = {\n[\"characters\"] = {\n" + characters + "},\n[\"schemaVersion\"] = 3,\n}\n";
}

// The cooldowns table follows the fields directly, so non-empty fields must end in a comma. With
// no cooldowns the key is left out entirely instead of being written as an empty table.
std::string character(const std::string& key, const std::string& fields, const std::string& cooldowns = "") {
  return "[\"" + key + "\"] = {\n" + fields + (cooldowns.empty() ? "" : "[\"cooldowns\"] = {\n" + cooldowns + "},\n") +
         "},\n";
}

// The fields stand alone inside the braces and need no trailing comma. Empty fields give an entry
// that exists but holds nothing, which the cd:empty case relies on.
std::string cooldown(const std::string& id, const std::string& fields) {
  return "[\"" + id + "\"] = { " + fields + " },\n";
}

// An expected value of nullopt means that the cooldown has no usable ready time and is to be
// dropped. A reference of 0 means that there is nothing to compare with.
struct RepairCase {
  const char* what;
  std::uint64_t ready_at;
  std::uint64_t reference;
  std::optional<std::uint64_t> expected;
};

TEST(CompanionCooldowns, ReadyTimesAreRepairedAgainstTheirReference) {
  const RepairCase cases[] = {
      {"one 32-bit wrap too far", R + kUint32WrapSeconds + 3600, R, R + 3600},
      {"far off and not explained by the wrap", R + 70 * kDay, R, R},
      {"30 days unwraps into the look-back window", R + 30 * kDay, R, R + 30 * kDay - kUint32WrapSeconds},
      {"ten days is kept", R + 10 * kDay, R, R + 10 * kDay},
      {"exactly fourteen days is kept", R + kMaxCooldownSeconds, R, R + kMaxCooldownSeconds},
      {"zero is dropped", 0, R, std::nullopt},
      {"no reference keeps the time", R + 70 * kDay, 0, R + 70 * kDay},
      {"an unwrap to zero is dropped", kUint32WrapSeconds, 100, std::nullopt},
  };
  // Up to fourteen days past the reference a time is kept. Beyond that, one wrap is subtracted and
  // the result is used if it lands near the reference: R + wrap + 3600 becomes R + 3600. R + 70
  // days is still too far off after that, so it falls back to R itself, which makes the cooldown
  // ready at the reference. Zero never counts as a time, whether it was stored or came out of the
  // unwrap.
  for (const auto& c : cases) EXPECT_EQ(repair_ready_at(c.ready_at, c.reference), c.expected) << c.what;
}

TEST(CompanionCooldowns, OneFileGivesItsCharactersAndCooldowns) {
  const std::string r = std::to_string(R);
  // The entries mix good and bad values on purpose: a fractional level, a level that is text, a
  // negative duration, missing fields and several spellings of an unknown name. One bad field must
  // cost no more than that field or its own entry.
  const std::string text = db_with(
      character("Realm - Alchemist",
                "name = 'Alchemist', realm = 'Realm', class = 'MAGE', level = 70.9, lastSeen = " + r + ",\n",
                cooldown("cd:wrapped", "name = 'Wrapped', profession = 'Alchemy', readyAt = " +
                                           std::to_string(R + kUint32WrapSeconds + 3600) +
                                           ", recordedAt = " + r + ", duration = 2000000") +
                    cooldown("cd:plain", "name = 'Plain', readyAt = " + std::to_string(R + 10 * kDay) +
                                             ", duration = -5") +
                    cooldown("cd:zero", "name = 'Zero', readyAt = 0") + cooldown("cd:none", "name = 'None'") +
                    cooldown("cd:empty", "")) +
      character("Realm - Fresh", "name = 'Fresh', level = 'sixty',\n",
                cooldown("cd:far", "name = 'Far', readyAt = " + std::to_string(5000 + 70 * kDay))) +
      character("Realm - Unknown", "name = 'Someone',\n") + character("A", "name = 'UNKNOWN',\n") +
      character("B", "name = '   ',\n") + character("C", "name = ' unknown',\n") + character("NoName", ""));

  // 5000 is passed as the current time. It matters only where a cooldown has neither its own
  // recordedAt nor a lastSeen on its character.
  auto characters = parse_companion_characters(text, "ACCOUNT1", 5000);
  std::map<std::string, CompanionCharacter> by_key;
  for (auto& c : characters) by_key.emplace(c.key, c);
  // Seven entries go in and four remain. Realm - Unknown goes although its name is 'Someone', A
  // goes for the name UNKNOWN, and B goes for a name of blanks.
  EXPECT_EQ(by_key.size(), 4u);
  // The leading space in ' unknown' keeps this one: the name is not trimmed before it is compared
  // with the unknown marker.
  ASSERT_TRUE(by_key.count("C"));
  // An entry without a name takes its key as the name.
  EXPECT_EQ(by_key.at("NoName").name, "NoName");

  const auto& alchemist = by_key.at("Realm - Alchemist");
  EXPECT_EQ(alchemist.class_file, "MAGE");
  // 70.9 is cut to 70, not rounded to 71.
  EXPECT_EQ(alchemist.level, 70u);
  EXPECT_EQ(alchemist.account, "ACCOUNT1");
  std::map<std::string, ProfessionCooldown> cds;
  for (auto& cd : alchemist.cooldowns) cds.emplace(cd.id, cd);
  // Of five cooldowns, the three with a zero or absent readyAt are dropped.
  ASSERT_EQ(cds.size(), 2u);
  EXPECT_EQ(cds.at("cd:wrapped").ready_at, R + 3600);
  // The stored 2000000 seconds exceed the fourteen-day limit of 1209600 and are cut down to it.
  EXPECT_EQ(cds.at("cd:wrapped").duration, kMaxCooldownSeconds);
  EXPECT_EQ(cds.at("cd:wrapped").profession, "Alchemy");
  EXPECT_EQ(cds.at("cd:plain").ready_at, R + 10 * kDay);  // the reference is lastSeen
  // A negative duration becomes 0 and does not wrap round to a huge unsigned number.
  EXPECT_EQ(cds.at("cd:plain").duration, 0u);
  EXPECT_EQ(cds.at("cd:plain").recorded_at, 0u);
  EXPECT_EQ(cds.at("cd:plain").profession, "Trade Skill");

  const auto& fresh = by_key.at("Realm - Fresh");
  EXPECT_EQ(fresh.class_file, "UNKNOWN");
  // Text where a number belongs reads as 0, and the character is still kept.
  EXPECT_EQ(fresh.level, 0u);
  ASSERT_EQ(fresh.cooldowns.size(), 1u);
  EXPECT_EQ(fresh.cooldowns[0].ready_at, 5000u);  // no lastSeen: the reference is now
}

// Gives each test a client with an empty AddOns folder and a place for saved files. Installed
// state comes from AddOns and cooldown data from WTF/Account, so a test can set up either without
// the other.
class CompanionDataTest : public testing::RetailClientTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the paths below are built from client_.path.
    RetailClientTest::SetUp();
    client_.addons_path = (fs::path(client_.path) / "Interface" / "AddOns").string();
    fs::create_directories(client_.addons_path);
    account_ = fs::path(client_.path) / "WTF" / "Account";
  }
  // The path is relative to WTF/Account, so its first part is the account name that the reader
  // reports.
  void save(const fs::path& relative, const std::string& text) {
    fs::create_directories((account_ / relative).parent_path());
    write_text(account_ / relative, text);
  }
  fs::path account_;
};

TEST_F(CompanionDataTest, ReadsEveryAccountMergesAndOrders) {
  const std::string r = std::to_string(R);
  // ' mooncloth ' and 'Mooncloth' differ only in case and outer spaces, so they count as one
  // cooldown despite their different ids.
  save("ONE/SavedVariables/CorvantheCompanion.lua",
       db_with(character("Realm - zed", "name = 'zed', lastSeen = " + r + ",\n",
                         cooldown("cd:mooncloth", "name = 'Mooncloth', readyAt = " + std::to_string(R + 100)) +
                             cooldown("cd:mooncloth2", "name = ' mooncloth ', readyAt = " + std::to_string(R + 200)) +
                             cooldown("cd:arcanite", "name = 'Transmute: Arcanite', readyAt = " + std::to_string(R + 50))) +
               character("Realm - Alpha", "name = 'Alpha', lastSeen = " + r + ",\n")));
  // The odd casing checks that the file name is matched without regard to case, also on file
  // systems that tell cases apart.
  save("TWO/SavedVariables/corvanthecompanion.LUA",
       db_with(character("Realm - zed", "name = 'zed', lastSeen = " + r + ",\n",
                         cooldown("cd:salt", "name = 'Salt Shaker', readyAt = " + std::to_string(R + 10)))));
  // Neither this backup nor the per-character file below may be read; either would add a fourth
  // character to the result.
  save("ONE/SavedVariables/CorvantheCompanion.lua.bak",
       db_with(character("Realm - Bak", "name = 'Bak',\n", cooldown("cd:x", "name = 'X', readyAt = 5"))));
  save("ONE/Realm/Char/SavedVariables/CorvantheCompanion.lua",
       db_with(character("Realm - Deep", "name = 'Deep',\n", cooldown("cd:x", "name = 'X', readyAt = 5"))));
  // Bytes that are not valid text make this account contribute nothing, without stopping the other
  // two from being read.
  save("THREE/SavedVariables/CorvantheCompanion.lua", "\xff\xfe not text CorvantheCompanionDB = {}");

  CompanionData data = read_companion_data(client_);
  // Saved data alone does not count as an installation; the add-on's own folder is what is looked
  // for.
  EXPECT_FALSE(data.companion_installed);
  EXPECT_TRUE(data.has_data);
  ASSERT_EQ(data.characters.size(), 3u);
  // Characters with cooldowns first, each group by name; the same key in two accounts twice.
  EXPECT_EQ(data.characters[0].name, "zed");
  EXPECT_EQ(data.characters[1].name, "zed");
  EXPECT_EQ(data.characters[2].name, "Alpha");
  // Both zed entries sort alike, so the account decides which one is checked, not the position.
  const CompanionCharacter& one = data.characters[0].account == "ONE" ? data.characters[0] : data.characters[1];
  ASSERT_EQ(one.cooldowns.size(), 2u);
  // The earlier ready time comes first: R + 50 before the merged R + 200.
  EXPECT_EQ(one.cooldowns[0].name, "Transmute: Arcanite");
  EXPECT_EQ(one.cooldowns[1].name, " mooncloth ");  // the later of the two merged
  EXPECT_EQ(one.cooldowns[1].ready_at, R + 200);
}

TEST_F(CompanionDataTest, TheCommandAnswersInstalledStateAndEmptyData) {
  fs::create_directories(fs::path(client_.addons_path) / "CorvantheCompanion");
  write_text(fs::path(client_.addons_path) / "CorvantheCompanion" / "CorvantheCompanion.toc", "## Version: 1\n");
  CompanionData data = read_companion_data(client_);
  EXPECT_TRUE(data.companion_installed);
  EXPECT_FALSE(data.has_data);
  EXPECT_TRUE(data.characters.empty());
  // Compares the whole text, so a renamed, added or reordered key fails here.
  EXPECT_EQ(json::to_value(data).dump(), R"({"companionInstalled":true,"hasData":false,"characters":[]})");
}

class CompanionCommandTest : public testing::CommandTest {};

TEST_F(CompanionCommandTest, ReadTradeskillCooldownsTakesAClient) {
  fs::path game = root() / "game";
  fs::create_directories(game / "WTF" / "Account" / "A" / "SavedVariables");
  write_text(game / "WTF" / "Account" / "A" / "SavedVariables" / "CorvantheCompanion.lua",
             db_with(character("R - N", "name = 'N', realm = 'R', lastSeen = 100,\n",
                               cooldown("cd:m", "name = 'M', profession = 'Tailoring', readyAt = 200, recordedAt = 100"))));
  WowClient client;
  client.id = client.addons_path = (game / "Interface" / "AddOns").string();
  client.path = game.string();
  auto answer = call("read_tradeskill_cooldowns", Json{{"client", json::to_value(client)}});
  ASSERT_TRUE(answer) << answer.error();
  // The saved entry has no duration, yet the answer still carries the key with 0. readyAt 200 is
  // close to recordedAt 100 and passes through unrepaired.
  EXPECT_EQ((*answer)["characters"][0]["cooldowns"][0],
            (Json{{"id", "cd:m"}, {"name", "M"}, {"profession", "Tailoring"}, {"readyAt", 200}, {"duration", 0},
                  {"recordedAt", 100}}));
  EXPECT_EQ((*answer)["characters"][0]["account"], "A");
  // A call without the client argument must be answered with an error.
  EXPECT_FALSE(call("read_tradeskill_cooldowns", Json::object()));
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

// The add-ons fill CorvantheCompanionDB in the simulated game, the game's writer saves it,
// and the desktop's reader returns the same cooldowns.
TEST_F(CompanionDataTest, ReadsWhatTheAddOnsSaved) {
  if (std::string(CORVANTHE_LUA51).empty()) GTEST_SKIP() << "lua5.1 is not installed";
  fs::path saved = account_ / "ACCOUNT" / "SavedVariables";
  fs::create_directories(saved);
  std::string command = std::string(CORVANTHE_LUA51) + " '" + CORVANTHE_COMPANION_DIR + "/spec/contract.lua' '" +
                        saved.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto expected = files::read_file(saved / "expected.txt");
  ASSERT_TRUE(expected);
  // The script's own record of what it saved is taken out before the reader runs, leaving only the
  // game's files in the folder.
  fs::remove(saved / "expected.txt");

  CompanionData data = read_companion_data(client_);
  std::vector<std::string> lines;
  for (const auto& c : data.characters) {
    for (const auto& cd : c.cooldowns) {
      // The field order and the separators must match the lines that contract.lua writes to
      // expected.txt; change both together.
      lines.push_back(c.key + "|" + cd.id + "|" + cd.name + "|" + cd.profession + "|" + std::to_string(cd.ready_at) +
                      "|" + std::to_string(cd.duration) + "|" + std::to_string(cd.recorded_at));
    }
  }
  // The reader orders by readiness and name, so the lines are sorted to compare content alone.
  std::sort(lines.begin(), lines.end());
  std::string actual;
  for (const auto& line : lines) actual += line + "\n";
  EXPECT_EQ(actual, *expected);
  // Keeps the test from passing when both sides are empty.
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace corvanthe
