// The inventory's rows as the interface and corvanthe-invoke reach them: argument keys,
// JSON answers, and the same scan rows from the table and from the separate tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addons/scan.hpp"
#include "command_fixture.hpp"
#include "installer/addons_folder.hpp"
#include "process/process.hpp"
#include "records/record.hpp"
#include "store/state.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// Four folders that scan to two rows: Proj carries a project id, Loose_Opt joins Loose through its
// X-Part-Of line, and the empty Leftover gives no row but does show up in the health scan.
class AddonCommandsTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    addons_ = root() / "wow" / "_retail_" / "Interface" / "AddOns";
    write_text(addons_ / "Proj" / "Proj.toc", "## Title: Project\n## Version: 1.0\n## X-Curse-Project-ID: 1234\n");
    write_text(addons_ / "Loose" / "Loose.toc", "## Title: Loose\n## Interface: 110200\n");
    write_text(addons_ / "Loose_Opt" / "Loose_Opt.toc", "## Title: Loose Options\n## X-Part-Of: Loose\n");
    fs::create_directories(addons_ / "Leftover");
    // The id repeats addonsPath on purpose. Commands that write under AddOns refuse a client whose
    // id and path differ.
    client_ = Json{{"id", addons_.string()},        {"name", "Retail"},
                   {"flavor", "retail"},            {"flavorDir", "_retail_"},
                   {"path", (root() / "wow" / "_retail_").string()}, {"addonsPath", addons_.string()},
                   {"manual", false}};
  }

  // Uses EXPECT because ASSERT needs a function that returns void. After a failed call it returns
  // a null Json, which would still match where nullptr is the expected answer; the EXPECT here is
  // what fails the test then.
  Json ok(const std::string& name, Json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? *answer : Json();
  }

  fs::path addons_;
  Json client_;
};

TEST_F(AddonCommandsTest, ScanAnswersRowsAndAdoptsAProjectOnce) {
  // This first scan already records Proj as tracked, but answers with the row as it stood before,
  // so the id is still "cf:1234". The next scan shows "CurseForge:1234".
  const Json first = ok("scan_installed_addons", {{"client", client_}, {"checkRemote", false}});
  ASSERT_TRUE(first.is_array());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["id"], "local:Loose");
  EXPECT_EQ(first[0]["folders"], Json::array({"Loose", "Loose_Opt"}));
  // Taken from the Interface line of Loose.toc and kept as text. Loose names no project, hence the
  // null externalId below.
  EXPECT_EQ(first[0]["gameVersion"], "110200");
  EXPECT_EQ(first[0]["externalId"], nullptr);
  EXPECT_EQ(first[1]["id"], "cf:1234");
  EXPECT_EQ(first[1]["status"], "unknown");
  EXPECT_EQ(first[1]["hasRollback"], false);

  // With the remote check and no source reachable: the same rows, the project now tracked.
  const Json second = ok("scan_installed_addons", {{"client", client_}, {"checkRemote", true}});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1]["id"], "CurseForge:1234");
  EXPECT_EQ(second[1]["status"], "unknown");

  // Goes through call, since ok would count the expected refusal as a test failure.
  auto missing = call("scan_installed_addons", Json{{"client", client_}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `checkRemote` for command `scan_installed_addons`: command scan_installed_addons missing required key checkRemote");
}

TEST_F(AddonCommandsTest, PinUninstallDoctorAndShareCodesThroughTheTable) {
  // Has to run first: the scan is what makes the project tracked, and pinning an untracked add-on
  // is an error, as the end of this test shows.
  ok("scan_installed_addons", {{"client", client_}, {"checkRemote", false}});
  EXPECT_EQ(ok("toggle_pin_addon", {{"client", client_}, {"provider", "curse_forge"}, {"externalId", "1234"},
                                    {"pinned", true}}),
            true);
  const Json code = ok("export_addon_list", {{"client", client_}});
  ASSERT_TRUE(code.is_string());
  // Only Project is in the pack. Loose is installed too, but has no external id by which another
  // setup could fetch it.
  const Json pack = ok("parse_addon_pack", {{"payload", code}});
  EXPECT_EQ(pack, (Json{{"version", 1}, {"flavor", "retail"}, {"name", "Retail Setup"}, {"tagline", nullptr},
                        {"addons", Json::array({{{"provider", "curse_forge"}, {"externalId", "1234"},
                                                 {"name", "Project"}}})}}));
  // Encoding the parsed pack must give back the very same text, so nothing is lost or reordered on
  // the way through.
  EXPECT_EQ(ok("encode_addon_pack", {{"pack", pack}}), code);

  const Json health = ok("scan_addon_health", {{"client", client_}});
  EXPECT_EQ(health, Json::array({{{"folderName", "Leftover"}, {"kind", "empty_folder"},
                                  {"reason", "Empty directory left behind in Interface/AddOns"}}}));
  // The unsuitable name "../wow" is passed over without an error, and the answer lists just the
  // folders that were cleaned.
  EXPECT_EQ(ok("clean_addon_folders", {{"client", client_}, {"folders", Json::array({"../wow", "Leftover"})}}),
            Json::array({"Leftover"}));

  EXPECT_EQ(ok("uninstall_addon", {{"client", client_}, {"provider", "curse_forge"}, {"externalId", "1234"},
                                   {"folders", Json::array({"Proj"})}}),
            nullptr);
  EXPECT_FALSE(fs::exists(addons_ / "Proj"));
  // A local row: no external id at all.
  EXPECT_EQ(ok("uninstall_addon", {{"client", client_}, {"provider", "local"}, {"folders", Json::array({"Loose"})}}),
            nullptr);
  EXPECT_FALSE(fs::exists(addons_ / "Loose"));
  // Uninstall deletes the folders it is given and no others: the scan had grouped Loose_Opt with
  // Loose, yet it stays because the call did not name it.
  EXPECT_TRUE(fs::exists(addons_ / "Loose_Opt"));

  // Uninstalling also dropped the tracking record, so the same key that could be pinned above is
  // now unknown.
  auto unpinned = call("toggle_pin_addon", Json{{"client", client_}, {"provider", "curse_forge"},
                                                {"externalId", "1234"}, {"pinned", false}});
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(unpinned.error(), "Addon is not tracked yet");
}

// A client made up by the caller cannot point a write or a deletion at any folder: its id
// must be its AddOns path, and that path must name an AddOns folder.
TEST_F(AddonCommandsTest, ForgedClientsAreRefusedByEveryCommandThatWritesUnderAddOns) {
  write_text(root() / "Documents" / "letter.txt", "keep me");
  write_text(root() / "AddOnsBackup" / "Keep" / "Keep.toc", "## Title: Keep\n");
  // Copies the valid client and swaps in another path. The id follows the path unless one is
  // given, so the first two cases break only the rule on the folder's name and the third only the
  // rule that id and path agree.
  const auto forged = [&](const fs::path& folder, std::optional<std::string> id = std::nullopt) {
    Json client = client_;
    client["addonsPath"] = folder.string();
    client["id"] = id.value_or(folder.string());
    return client;
  };
  const std::vector<std::pair<std::string, Json>> clients = {
      {"a home folder", forged(root())},
      {"another folder's name", forged(root() / "AddOnsBackup")},
      {"an id that is not the path", forged(addons_, root().string())},
  };
  for (const auto& [label, client] : clients) {
    SCOPED_TRACE(label);
    // The zip does not exist and project 1 was never installed, so work begun on either would fail
    // with some other message. Getting kNotAnAddonsFolder from all five shows that the folder is
    // checked first.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"uninstall_addon", {{"client", client}, {"provider", "local"}, {"folders", Json::array({"Documents", "Keep"})}}},
        {"clean_addon_folders", {{"client", client}, {"folders", Json::array({"Documents", "Keep", "Leftover"})}}},
        {"install_local_zip", {{"client", client}, {"zipPath", (root() / "none.zip").string()}}},
        {"install_addon", {{"client", client}, {"provider", "curse_forge"}, {"externalId", "1"}}},
        {"rollback_addon", {{"client", client}, {"provider", "curse_forge"}, {"externalId", "1"}}},
    };
    for (const auto& [name, args] : calls) {
      auto answer = call(name, args);
      ASSERT_FALSE(answer) << name;
      EXPECT_EQ(answer.error(), kNotAnAddonsFolder) << name;
    }
  }
  EXPECT_TRUE(fs::exists(root() / "Documents" / "letter.txt"));
  EXPECT_TRUE(fs::exists(root() / "AddOnsBackup" / "Keep"));
  // The third client points at the real AddOns folder with a wrong id, so Leftover would be gone
  // had its path alone been enough.
  EXPECT_TRUE(fs::exists(addons_ / "Leftover"));

  // Any letter case of the last component passes, and a trailing "/" changes nothing.
  fs::create_directories(root() / "wow2" / "Interface" / "addons" / "Empty");
  const fs::path lower = root() / "wow2" / "Interface" / "addons";
  EXPECT_EQ(ok("clean_addon_folders", {{"client", forged(lower)}, {"folders", Json::array({"Empty"})}}),
            Json::array({"Empty"}));
  const std::string slashed = addons_.string() + "/";
  EXPECT_EQ(ok("clean_addon_folders", {{"client", forged(slashed)}, {"folders", Json::array({"Leftover"})}}),
            Json::array({"Leftover"}));
  // One folder is one key for records, snapshots and locks, whichever of the two texts.
  const auto key_of = [&](const std::string& text) {
    // Follows the route from JSON to WowClient to AddonsFolder, whose key is the text under which
    // the folder is known.
    return AddonsFolder::check(json::from_value<WowClient>(forged(text)).value()).value().key();
  };
  // The key loses the trailing "/": ".../AddOns/" and ".../AddOns" both give ".../AddOns". With
  // two keys, records saved under one spelling would not be found under the other.
  EXPECT_EQ(key_of(slashed), addons_.string());
  EXPECT_EQ(key_of(addons_.string()), addons_.string());
}

TEST_F(AddonCommandsTest, InvokeToolPrintsTheSameScanRows) {
  const Json client = client_;
  const std::string payload = Json{{"client", client}, {"checkRemote", false}}.dump();
  // The tool adopts the project in its own run: compare with a second table scan.
  auto run = run_process({CORVANTHE_INVOKE_BIN, "scan_installed_addons", payload},
                         RunOptions{.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(run) << run.error();
  // A process that started may still have failed, so the exit code is checked apart from run
  // itself, with its error output as the message.
  ASSERT_EQ(run->exit_code, 0) << run->err;
  auto printed = json::parse(run->out);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ((*printed)[1]["id"], "cf:1234");
  // Read through this process's own store, so the record written by the separate tool must have
  // landed in the same data.
  EXPECT_EQ(tracked_addons_for(state().store, addons_.string()).size(), 1u);

  // The first output cannot be compared with a table scan, because its id dates from before the
  // adoption. From the second run on the rows no longer change, and the whole JSON must match, row
  // order included.
  auto again = run_process({CORVANTHE_INVOKE_BIN, "scan_installed_addons", payload},
                           RunOptions{.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(again);
  auto second = json::parse(again->out);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ok("scan_installed_addons", {{"client", client_}, {"checkRemote", false}}));
  EXPECT_EQ((*second)[1]["id"], "CurseForge:1234");
}

}  // namespace
}  // namespace corvanthe
