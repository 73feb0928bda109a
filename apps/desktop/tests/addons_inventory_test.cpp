/*
 * Runs the add-on pin, uninstall, health-scan, clean-up and share-code calls against a game tree
 * built on disk under the fixture's root. A test sets up two independent sides: folder() writes
 * files without a record, and track() stores a record without a folder, so each test creates the
 * ones it needs. The uninstall tests then check both sides, because a folder and its record can
 * end up in different states. Share codes are Base64 text behind a four-character prefix, so the
 * strict decoder is tested first and the export test uses it to look inside a code.
 */
#include "addons/inventory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/scan.hpp"
#include "common/base64.hpp"
#include "immutable_file.hpp"
#include "store/state.hpp"
#include "store_fixture.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

class InventoryTest : public testing::StoreHomeTest {
 protected:
  // The base class sets up first, because every path below starts from its root().
  void SetUp() override {
    StoreHomeTest::SetUp();
    game_ = root() / "World of Warcraft" / "_classic_era_";
    addons_ = game_ / "Interface" / "AddOns";
    fs::create_directories(addons_);
    // Initialised by position, so the values must follow WowClient's member order. The AddOns path
    // appears twice: as the client's id and as addons_path, the key under which track() stores
    // records.
    client_ = {addons_.string(), "Classic Era", Flavor::ClassicEra, "_classic_era_", game_.string(),
               addons_.string(), false};
  }

  // The TOC carries a title and no provider key, so only track() ties such a folder to a provider.
  void folder(const std::string& name) { write_text(addons_ / name / (name + ".toc"), "## Title: " + name + "\n"); }
  // Takes a nested path such as "a/b/x" as well as a plain name. Links are followed, so a link
  // whose target is gone would count as absent.
  bool present(const std::string& name) const { return fs::exists(addons_ / name); }

  // The display name is derived from the id: "1" becomes "Name 1", which the export test expects
  // word for word. The ASSERT leaves only this helper, so after a failed upsert the calling test
  // still runs on.
  void track(AddonProvider provider, const std::string& id, std::vector<std::string> folders, bool pinned = false) {
    TrackedAddon r;
    r.provider = provider;
    r.external_id = id;
    r.name = "Name " + id;
    r.folders = std::move(folders);
    r.pinned = pinned;
    ASSERT_TRUE(upsert_tracked_addon(store_, client_.addons_path, r));
  }

  fs::path game_;
  fs::path addons_;
  WowClient client_;
  // The client's checked AddOns folder, as the command rows pass it.
  AddonsFolder addons() const { return AddonsFolder::check(client_).value(); }
};

// ---- pin and uninstall ----

TEST_F(InventoryTest, PinAnswersTheNewValueAndTheScanShowsIt) {
  folder("Foo");
  track(AddonProvider::CurseForge, "10", {"Foo"});
  EXPECT_EQ(toggle_addon_pin(store_, client_, AddonProvider::CurseForge, "10", true), true);
  // Default-constructed services are enough because the remote check is off. Without a remote
  // answer, an unpinned row has no newer version to compare with and reads Unknown.
  ScanServices none;
  EXPECT_EQ(scan_client_addons(store_, client_, false, none).at(0).status, AddonUpdateStatus::Pinned);
  EXPECT_EQ(toggle_addon_pin(store_, client_, AddonProvider::CurseForge, "10", false), false);
  EXPECT_EQ(scan_client_addons(store_, client_, false, none).at(0).status, AddonUpdateStatus::Unknown);

  // Id 11 has no record, so there is nothing to pin and the call answers with an error text.
  auto untracked = toggle_addon_pin(store_, client_, AddonProvider::CurseForge, "11", true);
  ASSERT_FALSE(untracked);
  EXPECT_EQ(untracked.error(), "Addon is not tracked yet");
}

TEST_F(InventoryTest, UninstallSparesFoldersOfOtherTrackedAddons) {
  for (const char* name : {"Foo", "Foo_Config", "A", "B", "Bar"}) folder(name);
  track(AddonProvider::CurseForge, "1", {"Foo", "Foo_Config"});
  track(AddonProvider::WowInterface, "2", {"foo_config"});  // takes Foo_Config from record 1
  track(AddonProvider::GitHub, "o/r", {"A", "B"});
  track(AddonProvider::TukUi, "bar", {"bar"});

  // The caller names both folders, but record 2 claims Foo_Config under another letter case. The
  // claim wins over the caller's list, so only Foo is deleted.
  ASSERT_TRUE(uninstall_tracked_addon(store_, addons(), AddonProvider::CurseForge, "1", {"Foo", "Foo_Config"}));
  EXPECT_FALSE(present("Foo"));
  EXPECT_TRUE(present("Foo_Config"));

  // The record's own folders join the given ones.
  ASSERT_TRUE(uninstall_tracked_addon(store_, addons(), AddonProvider::GitHub, "o/r", {"A"}));
  EXPECT_FALSE(present("A"));
  EXPECT_FALSE(present("B"));

  // A local row: every tracked folder is protected.
  ASSERT_TRUE(uninstall_tracked_addon(store_, addons(), AddonProvider::Local, std::nullopt, {"Bar"}));
  // The TukUi record lists the folder as "bar", which protects Bar. Skipping a protected folder
  // still counts as success.
  EXPECT_TRUE(present("Bar"));

  // Records 1 and o/r went with their folders. The two records whose folders were spared remain,
  // in the order they were added.
  const auto left = tracked_addons_for(store_, client_.addons_path);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].external_id, "2");
  EXPECT_EQ(left[1].external_id, "bar");
}

TEST_F(InventoryTest, UninstallNeverLeavesAddOnsWhateverTheNames) {
  folder("Real");
  write_text(game_ / "WTF" / "Config.wtf", "SET x 1\n");
  fs::create_directories(addons_ / ".git");
  // Bad names arrive both through the stored record and through the caller's list, since uninstall
  // joins the two.
  track(AddonProvider::CurseForge, "5", {"Real", "../WTF", ".git", ".", ""});
  // Several of these would reach outside or hit AddOns itself if simply joined to the path: "/"
  // replaces the whole path, "Real/.." resolves back to AddOns, and "..\\WTF" tries the other
  // separator. They are skipped without failing the call, so Real still goes.
  ASSERT_TRUE(uninstall_tracked_addon(store_, addons(), AddonProvider::CurseForge, "5",
                                      {"../WTF", "..", ".git", ".", "", "/", "Real/..", "..\\WTF"}));
  EXPECT_FALSE(present("Real"));
  EXPECT_TRUE(fs::exists(game_ / "WTF" / "Config.wtf"));
  EXPECT_TRUE(present(".git"));
  EXPECT_TRUE(fs::exists(addons_));
  EXPECT_TRUE(tracked_addons_for(store_, client_.addons_path).empty());
}

TEST_F(InventoryTest, UninstallThatCannotDeleteKeepsTheRecordRemoved) {
  folder("Stuck");
  track(AddonProvider::CurseForge, "6", {"Stuck"});
  // Holding the TOC immutable makes the deletion of its folder fail. Where the file system has no
  // such feature the test is skipped, as the deletion would then succeed.
  testing::ImmutableFile held(addons_ / "Stuck" / "Stuck.toc");
  if (!held.held()) GTEST_SKIP() << "the file system cannot hold a file immutable here";
  auto result = uninstall_tracked_addon(store_, addons(), AddonProvider::CurseForge, "6", {"Stuck"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not delete 'Stuck' \u2014 close World of Warcraft if it is open and try again.");
  // The record is gone although the call failed, so the folder left on disk is untracked from here
  // on.
  EXPECT_TRUE(tracked_addons_for(store_, client_.addons_path).empty());
}

// ---- the folder doctor ----

TEST_F(InventoryTest, HealthScanReportsEmptyAndTocLessFolders) {
  fs::create_directories(addons_ / "gamma");                  // empty
  fs::create_directories(addons_ / "Beta" / "Sub");           // only a subfolder
  write_text(addons_ / "alpha" / "notes.txt", "x");           // only a text file
  write_text(addons_ / "Data" / "data.lua", "x");             // claimed by a tracked add-on
  fs::create_directories(addons_ / "TrackedEmpty");           // empty, tracked all the same
  // Healthy despite an upper-case extension, a TOC name that differs from the folder's, and no
  // content at all.
  write_text(addons_ / "Upper" / "Addon.TOC", "");            // healthy
  write_text(addons_ / ".git" / "HEAD", "x");                 // hidden
  fs::create_directories(addons_ / "Blizzard_Deprecated");    // the game's own
  // The game's prefix counts in lower case too, so neither this folder nor Blizzard_Deprecated is
  // in the expected list.
  fs::create_directories(addons_ / "blizzard_x");
  fs::create_directories(addons_ / "Blizzard");               // not a game folder: too short
  write_text(addons_ / "loose.lua", "x");                     // plain files are never reported
  write_text(root() / "Elsewhere" / "x.lua", "x");
  // A link is reported under its own name but judged by its target, which holds a file and no TOC.
  fs::create_directory_symlink(root() / "Elsewhere", addons_ / "Linked");
  track(AddonProvider::CurseForge, "1", {"DATA", "TrackedEmpty"});

  auto issues = scan_addon_health(store_, client_);
  ASSERT_TRUE(issues) << issues.error();
  std::vector<std::string> seen;
  for (const auto& issue : *issues) seen.push_back(issue.folder_name + "=" + issue.kind);
  // The order ignores letter case; a plain byte sort would put Beta before alpha. Data is absent
  // because the record claims it as "DATA", while TrackedEmpty is listed although tracked: a claim
  // excuses a folder without a TOC, not an empty one.
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha=missing_toc", "Beta=missing_toc", "Blizzard=empty_folder",
                                           "gamma=empty_folder", "Linked=missing_toc",
                                           "TrackedEmpty=empty_folder"}));
  EXPECT_EQ(issues->at(0).reason, "Untracked folder with no .toc file (WoW cannot load it)");
  EXPECT_EQ(issues->at(2).reason, "Empty directory left behind in Interface/AddOns");
}

TEST_F(InventoryTest, HealthScanOfAMissingOrUnreadableAddOnsFolder) {
  // A client whose AddOns folder does not exist has no issues, which is a success and not an
  // error.
  WowClient missing = client_;
  missing.addons_path = (root() / "nowhere").string();
  auto none = scan_addon_health(store_, missing);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A plain file in the folder's place does exist but cannot be listed, so this case is an error.
  write_text(root() / "file", "x");
  WowClient file = client_;
  file.addons_path = (root() / "file").string();
  auto failed = scan_addon_health(store_, file);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to read AddOns directory: ")) << failed.error();
}

TEST_F(InventoryTest, CleanUpRemovesOnlyPlainFoldersInsideAddOns) {
  fs::create_directories(addons_ / "Old");
  fs::create_directories(addons_ / "Blizzard_UI");
  fs::create_directories(addons_ / ".hidden");
  write_text(addons_ / "a" / "b" / "x", "x");
  write_text(game_ / "WTF" / "Config.wtf", "x");
  write_text(addons_ / "file.txt", "x");
  write_text(root() / "Elsewhere" / "keep.lua", "x");
  fs::create_directory_symlink(root() / "Elsewhere", addons_ / "Linked");

  // The good names stand among the bad ones to show that a refused or absent name neither stops
  // the run nor makes it fail.
  auto removed = clean_addon_folders(addons(), {"../WTF", "a/b", "Blizzard_UI", "", "Missing", ".", ".hidden", "..",
                                               "file.txt", "Linked", "Old", "a\\b"});
  ASSERT_TRUE(removed) << removed.error();
  // The answer lists only what was really removed, so the ten skipped names do not appear.
  EXPECT_EQ(*removed, (std::vector<std::string>{"Linked", "Old"}));
  // symlink_status looks at the link itself, where exists() on the path would ask about the
  // target. The link has to go while the file behind it stays.
  EXPECT_FALSE(fs::exists(fs::symlink_status(addons_ / "Linked")));
  EXPECT_TRUE(fs::exists(root() / "Elsewhere" / "keep.lua"));
  for (const char* kept : {"Blizzard_UI", ".hidden", "a/b/x", "file.txt"}) EXPECT_TRUE(present(kept)) << kept;
  EXPECT_TRUE(fs::exists(game_ / "WTF" / "Config.wtf"));
  EXPECT_TRUE(fs::exists(addons_));
}

TEST_F(InventoryTest, CleanUpStopsAtTheFirstFailure) {
  fs::create_directories(addons_ / "First");
  write_text(addons_ / "Second" / "held.lua", "x");
  fs::create_directories(addons_ / "Third");
  testing::ImmutableFile held(addons_ / "Second" / "held.lua");
  if (!held.held()) GTEST_SKIP() << "the file system cannot hold a file immutable here";
  // Folders are handled in the given order and nothing is undone: First is already gone when
  // Second fails, and Third is never reached.
  auto result = clean_addon_folders(addons(), {"First", "Second", "Third"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to remove 'Second': ")) << result.error();
  EXPECT_FALSE(present("First"));
  EXPECT_TRUE(present("Third"));
}

// ---- share codes ----

TEST(Base64, StrictReadingRefusesEverythingButCanonicalText) {
  // Lengths of one, two and three bytes end in two, one and no padding characters. The last text
  // needs its explicit length because it contains a zero byte.
  for (std::string text : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                           std::string("foob"), std::string("\xFF\x00\x10", 3)}) {
    EXPECT_EQ(base64_decode_strict(base64_encode(text)), text);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  // Besides wrong padding, whitespace and the URL alphabet's "-", this covers unused bits that are
  // not zero. In "Zm9vYg==" the final g is 100000 and only its top two bits carry data; h is
  // 100001, so "Zm9vYh==" would be a second spelling of the same bytes.
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v\nYg==", "Zm9v Yg==", "Zm9vYh==", "Zm9=Yg==", "Zm9vY===",
                          "Zm8-", "Zm9vYmF=", "====", "Z==="}) {
    EXPECT_EQ(base64_decode_strict(bad), std::nullopt) << bad;
  }
}

TEST_F(InventoryTest, ShareCodesRoundTripAndRefuseWithTheirThreeTexts) {
  ExportedAddonPack pack;
  pack.flavor = Flavor::Classic;
  pack.name = "Raid \xE2\x9C\x93";
  pack.addons = {{AddonProvider::CurseForge, "1234", "Details"}, {AddonProvider::GitHub, "o/r", "R"}};
  auto code = encode_addon_pack(pack);
  ASSERT_TRUE(code);
  ASSERT_TRUE(code->starts_with("CV1:"));
  // Whitespace is accepted around the code and right after the prefix, including a no-break space
  // (C2 A0) at the end. The first refused case below shows that a line break inside the body is
  // not.
  auto read = parse_addon_pack("\n \t" + code->substr(0, 4) + " \r\n" + code->substr(4) + "\xC2\xA0\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, pack.name);
  EXPECT_EQ(read->tagline, std::nullopt);
  EXPECT_EQ(encode_addon_pack(*read), code);

  const std::string damaged = "That share code looks incomplete or damaged. Try copying it again.";
  const std::string unreadable = "That share code could not be read. Make sure you copied the full code.";
  const std::string invalid = "Could not read that share code. Paste a valid Corvanthe share code and try again.";
  const std::string body = code->substr(4);
  // The Base64 here is valid, so whatever is refused fails at the JSON step.
  auto encode_json = [](const std::string& json) { return "CV1:" + base64_encode(json); };
  struct Case {
    std::string payload;
    std::string expected;
  };
  // The text depends on how far reading gets: no exact "CV1:" prefix is invalid, a body that does
  // not decode is damaged, and decoded text that is not a pack is unreadable. The three JSON cases
  // lack the flavor, give externalId as a number, and have text after the object.
  const std::vector<Case> cases = {
      {"CV1:" + body.substr(0, 8) + "\n" + body.substr(8), damaged},
      {"CV1:" + body.substr(0, body.size() - 1), damaged},  // a padding character or a symbol short
      {"CV1:" + body + "!", damaged},
      {"cv1:" + body, invalid},
      {"", invalid},
      {"   \n", invalid},
      {encode_json(R"({"version":1,"addons":[]})"), unreadable},
      {encode_json(R"({"version":1,"flavor":"retail","addons":[{"provider":"curse_forge","externalId":5,"name":"x"}]})"),
       unreadable},
      {encode_json(R"({"version":1,"flavor":"retail","addons":[]} x)"), unreadable},
  };
  for (const auto& c : cases) {
    auto result = parse_addon_pack(c.payload);
    ASSERT_FALSE(result) << c.payload;
    EXPECT_EQ(result.error(), c.expected) << c.payload;
  }

  // Bare JSON is read without a prefix. Version 2 and an unknown key are accepted; the key is
  // dropped on writing, and the absent name and tagline come out as null.
  auto raw = parse_addon_pack(R"( {"version":2,"flavor":"retail","addons":[],"extra":true} )");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->version, 2u);
  EXPECT_EQ(json::to_compact(*raw), R"({"version":2,"flavor":"retail","name":null,"tagline":null,"addons":[]})");
}

TEST_F(InventoryTest, ExportListsTrackedAddonsButLocalOnes) {
  auto empty = export_addon_list(store_, client_);
  ASSERT_TRUE(empty);
  auto empty_pack = parse_addon_pack(*empty);
  ASSERT_TRUE(empty_pack);
  EXPECT_TRUE(empty_pack->addons.empty());

  track(AddonProvider::CurseForge, "1", {"A"});
  track(AddonProvider::Local, "x", {"B"});
  track(AddonProvider::WowInterface, "2", {"C"});
  auto code = export_addon_list(store_, client_);
  ASSERT_TRUE(code);
  // Four characters are cut off because "CV1:" is not part of the Base64 text.
  auto json_text = base64_decode_strict(code->substr(4));
  ASSERT_TRUE(json_text);
  // The exact text fixes the key order as well as the values. None of the folders A, B and C
  // exists on disk, so the list comes from the records alone.
  EXPECT_EQ(*json_text,
            R"({"version":1,"flavor":"classic_era","name":"Classic Era Setup","tagline":null,"addons":[)"
            R"({"provider":"curse_forge","externalId":"1","name":"Name 1"},)"
            R"({"provider":"wow_interface","externalId":"2","name":"Name 2"}]})");
}

}  // namespace
}  // namespace corvanthe
