// "discover_wtf_characters" over WTF trees made by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.hpp"
#include "store/config.hpp"
#include "wcl/wcl_characters.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

class WtfCharactersTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    game_ = root() / "wow" / "_classic_era_";
    // Only describes the client; no WTF folder is created here, so a test that adds none covers
    // the missing tree.
    client_ = WowClient{(game_ / "Interface/AddOns").string(), "Era", Flavor::ClassicEra, "_classic_era_",
                        game_.string(), (game_ / "Interface/AddOns").string(), false};
  }
  // Takes a path of the form account/realm/character and creates the missing parents too.
  void folder(const std::string& relative) { fs::create_directories(game_ / "WTF" / "Account" / relative); }
  // The body is pasted inside the characters table. Lua allows a trailing comma there, so each
  // entry can end with one.
  void companion(const std::string& account, const std::string& body) {
    folder(account + "/SavedVariables");
    testing::write_text(game_ / "WTF/Account" / account / "SavedVariables/CorvantheCompanion.lua",
                        "CorvantheCompanionDB = {\n[\"characters\"] = {\n" + body + "},\n[\"schemaVersion\"] = 3,\n}\n");
  }
  // The region is always EU and the class is given by its display name, as in "Warlock", while the
  // scan answers with the upper-case form.
  static WclLinkedCharacter linked(std::uint64_t id, std::string name, std::string realm, std::string slug,
                                   Flavor flavor, std::string class_name = "Warlock") {
    return WclLinkedCharacter{id, std::move(name), std::move(realm), std::move(slug), "EU", std::move(class_name), flavor};
  }
  // Flattens a row to "name@realm level class account id", with "-" for no linked id, so that one
  // string compares every field the tests care about.
  std::vector<std::string> rows(const std::vector<WclLinkedCharacter>& links) {
    std::vector<std::string> out;
    for (const auto& row : scan_wtf_characters(client_, links)) {
      out.push_back(row.name + "@" + row.realm + " " + std::to_string(row.level) + " " + row.class_file + " " +
                    row.account + " " + (row.wcl_character_id ? std::to_string(*row.wcl_character_id) : "-"));
    }
    return out;
  }
  fs::path game_;
  WowClient client_;
};

TEST_F(WtfCharactersTest, NoTreeGivesOnlyLinkedRowsOfTheFlavour) {
  EXPECT_TRUE(rows({}).empty());
  // The client is Classic Era, so the Retail link gives no row. A row made from a link alone has
  // level 0 and "WCL" in place of an account.
  EXPECT_EQ(rows({linked(1, "Aria", "Argent Dawn", "argent-dawn", Flavor::ClassicEra),
                  linked(2, "Other", "Realm", "realm", Flavor::Retail)}),
            (std::vector<std::string>{"Aria@Argent Dawn 0 WARLOCK WCL 1"}));
}

TEST_F(WtfCharactersTest, FoldersCompanionAndLinksMerge) {
  folder("ONE/Argent Dawn/aria");
  folder("ONE/Argent Dawn/Bob");
  // This folder, the SavedVariables folders, the names with a leading dot and the plain file
  // notes.txt all have to be passed over; the five expected rows contain none of them.
  folder("ONE/Argent Dawn/unknown");
  folder("ONE/Argent Dawn/SavedVariables");
  folder("ONE/SavedVariables/Nested/Char");
  folder("ONE/.hidden/Char");
  folder("ONE/Zul'jin/alice");
  folder("ONE/Zul'jin/Kept");
  folder("TWO/argent dawn/BOB");  // the same character under another account: one row
  folder(".git/Realm/Char");
  testing::write_text(game_ / "WTF/Account/ONE/Argent Dawn/notes.txt", "x");
  // Class and level come from this table. Bob and alice have folders only, so they get UNKNOWN and
  // level 0.
  companion("ONE", "[\"Zul'jin - Kept\"] = { name = 'Kept', realm = \"Zul'jin\", class = 'MAGE', level = 70 },\n"
                   "[\"Argent Dawn - aria\"] = { name = 'aria', realm = 'Argent Dawn', class = 'PRIEST', level = 12 },\n");
  const auto got = rows({linked(7, "Aria", "Elsewhere", "elsewhere", Flavor::ClassicEra),
                         linked(8, "Kept", "Zul'Jin", "zuljin", Flavor::Retail),
                         linked(9, "alice", "Other", "other", Flavor::Retail)});
  // aria keeps the companion's class and matches Aria by flavour, whose own key differs, so
  // it also gets a "WCL" row; Kept matches by realm name (another flavour); alice matches
  // nothing (another flavour and realm).
  ASSERT_EQ(got.size(), 5u) << ::testing::PrintToString(got);
  // The link says Zul'Jin and the folder Zul'jin, so realm names are compared without regard to
  // case. The rows with a level come first, 70 before 12.
  EXPECT_EQ(got[0], "Kept@Zul'jin 70 MAGE ONE 8");
  EXPECT_EQ(got[1], "aria@Argent Dawn 12 PRIEST ONE 7");
  EXPECT_EQ(got[2], "Aria@Elsewhere 0 WARLOCK WCL 7");
  EXPECT_EQ(got[3], "alice@Zul'jin 0 UNKNOWN ONE -");
  // Both spellings are one character, and std::filesystem gives directory entries in no fixed
  // order, so either folder may be the one that is kept.
  EXPECT_TRUE(got[4] == "Bob@Argent Dawn 0 UNKNOWN ONE -" || got[4] == "BOB@argent dawn 0 UNKNOWN TWO -") << got[4];
}

TEST_F(WtfCharactersTest, SlugOnlyMatchStillAddsItsOwnRowAndTheCommandReadsTheSettings) {
  folder("A/Argent-Dawn/Aria");
  ASSERT_TRUE(update_config(state().store, [](AppConfig& config) -> Status {
    // The links go into the stored settings because the command is given only the client and reads
    // them from there.
    config.wcl_linked_characters = {linked(5, "Aria", "Argent Dawn", "argent-dawn", Flavor::Retail, "DeathKnight")};
    return {};
  }));
  Json client = json::to_value(client_);
  auto answer = call("discover_wtf_characters", Json{{"client", client}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  // The folder "Argent-Dawn" differs from the realm name "Argent Dawn" and matches the link
  // through its slug, which brings in the id and the class. The link is Retail and the client is
  // not, so it adds no row of its own.
  EXPECT_EQ((*answer)[0].dump(),
            R"({"name":"Aria","realm":"Argent-Dawn","level":0,"classFile":"DEATHKNIGHT","account":"A","wclCharacterId":5})");
  // Only the flavour changes. The link now belongs to the client's flavour, and since its realm
  // name is spelled differently from the folder, it appears as a second row.
  client["flavor"] = "retail";
  auto retail = call("discover_wtf_characters", Json{{"client", client}});
  ASSERT_TRUE(retail);
  ASSERT_EQ(retail->size(), 2u);
  EXPECT_EQ((*retail)[1]["account"], "WCL");
}

}  // namespace
}  // namespace corvanthe
