// The installer's commands as corvanthe-invoke runs them, on a fixture client in a
// temporary HOME: a local zip installed, then the previous version put back.
#include <gtest/gtest.h>

#include "installer/rollback.hpp"
#include "installer_fixture.hpp"
#include "process/process.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/state.hpp"

namespace corvanthe {
namespace {

using testing::ZipBuilder;

// Runs the installer's commands in child processes while the test prepares and inspects the same
// state from its own process: the AddOns folder on disk and the store opened at config_dir(). The
// steps build on each other: a 1.0 snapshot, a zip install over it, a tracking record for 2.0,
// then the rollback that uses the snapshot and updates the record.
class InstallerInvokeTest : public testing::AddonsFolderTest {
 protected:
  ProcessOutput invoke(const std::string& name, const Json& payload) {
    auto run = run_process({CORVANTHE_INVOKE_BIN, name, json::to_compact(payload)},
                           RunOptions{.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(run) << run.error();
    // Returns an empty output after a failed launch because gtest's ASSERT macros cannot be used
    // in a function that returns a value; the EXPECT above has already marked the test as failed.
    return run ? *run : ProcessOutput{};
  }
  Json client() const {
    return json::to_value(WowClient{addons().string(), "Retail", Flavor::Retail, "_retail_",
                                    (root() / "wow").string(), addons().string(), false});
  }
};

TEST_F(InstallerInvokeTest, LocalZipThenRollbackOfATrackedAddon) {
  // Version 1.0 is installed and snapshotted as an update would keep it.
  auto store = open_store_at(config_dir());
  ASSERT_TRUE(store);
  testing::write_text(addons() / "MyAddon/MyAddon.toc", "## Version: 1.0");
  // The snapshot lists MyAddon alone, and that list is what the rollback prints further down.
  ASSERT_TRUE(create_rollback_snapshot(*store, addons().string(), AddonProvider::WowInterface, "1234", {"MyAddon"},
                                       RollbackVersion{"1.0", "1.0"}));

  const fs::path zip = root() / "Downloads" / "MyAddon-2.0.zip";
  testing::write_text(zip, ZipBuilder()
                               .file("MyAddon/MyAddon.toc", "## Version: 2.0")
                               .file("MyAddon_Config/MyAddon_Config.toc", "## Version: 2.0")
                               .build());
  auto installed = invoke("install_local_zip", Json{{"client", client()}, {"zipPath", zip.string()}});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(installed.out, "[\"MyAddon\",\"MyAddon_Config\"]\n");
  EXPECT_EQ(installed.err, "");  // no progress events for a local zip
  EXPECT_EQ(testing::read_text(addons() / "MyAddon/MyAddon.toc"), "## Version: 2.0");

  // The zip command gets no provider or id, so the test writes the record itself, under the same
  // wow_interface/1234 pair as the snapshot. It names two folders against the snapshot's one; the
  // difference, MyAddon_Config, must be gone after the rollback.
  TrackedAddon record;
  record.provider = AddonProvider::WowInterface;
  record.external_id = "1234";
  record.name = "MyAddon";
  record.installed_version = "2.0";
  record.installed_file_id = "2.0";
  record.folders = {"MyAddon", "MyAddon_Config"};
  ASSERT_TRUE(upsert_tracked_addon(*store, addons().string(), record));

  auto rolled = invoke("rollback_addon", Json{{"client", client()}, {"provider", "wow_interface"}, {"externalId", "1234"}});
  ASSERT_EQ(rolled.exit_code, 0) << rolled.err;
  EXPECT_EQ(rolled.out, "[\"MyAddon\"]\n");
  EXPECT_EQ(testing::read_text(addons() / "MyAddon/MyAddon.toc"), "## Version: 1.0");
  EXPECT_FALSE(fs::exists(addons() / "MyAddon_Config"));  // the newer version's own folder
  const auto after = tracked_addons_for(*store, addons().string());
  ASSERT_EQ(after.size(), 1u);
  // The record was stored without setting pinned, so the true value comes from the rollback.
  EXPECT_TRUE(after[0].pinned);
  EXPECT_EQ(after[0].installed_version, "1.0");
  EXPECT_EQ(after[0].installed_file_id, "1.0");

  // A provider and id pair without a snapshot ends in status 1 with the message on stderr.
  auto missing = invoke("rollback_addon", Json{{"client", client()}, {"provider", "git_hub"}, {"externalId", "a/b"}});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "No rollback snapshot available for this addon\n");
}

}  // namespace
}  // namespace corvanthe
