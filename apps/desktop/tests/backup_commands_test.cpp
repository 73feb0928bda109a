// The backup commands through the command table: arguments, replies and the game guard.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "command_fixture.hpp"
#include "discovery/game_running.hpp"
#include "process/process.hpp"

namespace corvanthe {
namespace {

using namespace corvanthe::testing;

class BackupCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    game_ = root() / "World/_retail_";
    fs::create_directories(game_ / "Interface/AddOns");
    client_ = {{"id", (game_ / "Interface/AddOns").string()},
               {"name", "Retail"},
               {"flavor", "retail"},
               {"flavorDir", "_retail_"},
               {"path", game_.string()},
               {"addonsPath", (game_ / "Interface/AddOns").string()},
               {"manual", false}};
    write_text(game_ / "WTF/Config.wtf", "original");
    write_text(game_ / "WTF/Account/ANN/SavedVariables/Big.lua", std::string(6 * 1024 * 1024, 'b'));
  }

  fs::path game_;
  Json client_;
};

TEST_F(BackupCommandsTest, CreateListRestoreDelete) {
  auto created = call("create_wtf_backup", Json{{"client", client_}, {"label", "  my label "}});
  ASSERT_TRUE(created) << created.error();
  const std::string id = (*created)["id"];
  EXPECT_EQ((*created)["label"], "my_label");
  EXPECT_EQ((*created)["flavorDir"], "_retail_");
  EXPECT_FALSE(created->contains("cloudId"));
  const std::vector<std::string> keys = {"id", "label", "flavorDir", "createdAt", "sizeBytes", "path",
                                         "sha256", "machineName", "machineOs", "machineArch", "machineId"};
  std::vector<std::string> got;
  for (auto it = created->begin(); it != created->end(); ++it) got.push_back(it.key());
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(keys.begin(), keys.end()));

  auto listed = call("list_wtf_backups", Json{{"client", client_}});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["id"], id);

  write_text(game_ / "WTF/Config.wtf", "changed");
  auto restored = call("restore_wtf_backup", Json{{"client", client_}, {"backupId", id}});
  if (!restored && restored.error() == "Close World of Warcraft before restoring a WTF backup.") {
    GTEST_SKIP() << "a game process of another test runs on this machine";
  }
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->is_null());
  EXPECT_EQ(read_text(game_ / "WTF/Config.wtf"), "original");

  EXPECT_EQ(call("delete_wtf_backup", Json{{"backupId", "../x.zip"}}), fail(std::string("Invalid backup ID")));
  auto deleted = call("delete_wtf_backup", Json{{"backupId", id}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(call("list_wtf_backups", Json{{"client", client_}})->empty());
}

TEST_F(BackupCommandsTest, MachineInfoScanAndReset) {
  auto machine = call("get_machine_info");
  ASSERT_TRUE(machine);
  EXPECT_EQ((*machine)["machineOs"], "Linux");
  EXPECT_EQ((*machine)["machineId"].get<std::string>().size(), 12u);

  auto scanned = call("scan_saved_variables", Json{{"client", client_}});
  ASSERT_TRUE(scanned);
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ((*scanned)[0]["isBloated"], true);
  EXPECT_EQ((*scanned)[0]["scope"], "Account (ANN)");

  EXPECT_FALSE(call("reset_saved_variable", Json{{"client", client_}, {"filePath", (*scanned)[0]["path"]}}));
  auto reset = call("reset_saved_variable",
                    Json{{"client", client_}, {"filePath", (*scanned)[0]["path"]}, {"backupFirst", true}});
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_TRUE(call("scan_saved_variables", Json{{"client", client_}})->empty());
  auto listed = call("list_wtf_backups", Json{{"client", client_}});
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["label"], "pre-sv-reset");
}

// A copy of `sleep` named like the game's program.
TEST_F(BackupCommandsTest, RestoreIsRefusedWhileTheGameRuns) {
  auto created = call("create_wtf_backup", Json{{"client", client_}, {"label", nullptr}});
  ASSERT_TRUE(created) << created.error();
  write_text(game_ / "WTF/Config.wtf", "changed");

  const fs::path dir = root() / "bin";
  fs::create_directories(dir);
  fs::copy_file("/bin/sleep", dir / "Wow.exe");
  fs::permissions(dir / "Wow.exe", fs::perms::owner_all);
  auto pid = spawn_detached({(dir / "Wow.exe").string(), "60"});
  ASSERT_TRUE(pid) << pid.error();
  bool seen = false;
  for (int i = 0; i < 200 && !(seen = wow_process_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(seen);
  auto restored = call("restore_wtf_backup", Json{{"client", client_}, {"backupId", (*created)["id"]}});
  ::kill(*pid, SIGTERM);
  EXPECT_EQ(restored, fail(std::string("Close World of Warcraft before restoring a WTF backup.")));
  EXPECT_EQ(read_text(game_ / "WTF/Config.wtf"), "changed");
  for (const auto& e : fs::directory_iterator(game_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".corvanthe-wtf-")) << e.path();
  }
}

}  // namespace
}  // namespace corvanthe
