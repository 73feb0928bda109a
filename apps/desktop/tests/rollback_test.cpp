// Previous-version snapshots and the two installer commands, "rollback_addon" and
// "install_local_zip", through the program's command table.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "command_fixture.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "immutable_file.hpp"
#include "installer/install_lock.hpp"
#include "installer/local_zip.hpp"
#include "installer/rollback.hpp"
#include "installer/staged_install.hpp"
#include "installer/zip_archive.hpp"
#include "installer_fixture.hpp"
#include "records/client.hpp"
#include "store/state.hpp"

namespace corvanthe {
namespace {

using testing::ZipBuilder;
using testing::has_install_leftovers;
using testing::tree_of;
using Tree = std::map<std::string, std::string>;

// Gives the tests a Retail client with an empty AddOns folder, helpers that put add-on 42 into it,
// and the command call that rolls it back. Tests run the real commands against this folder and
// then compare files, records and snapshots.
class InstallerCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first because the paths below are built from its root().
    CommandTest::SetUp();
    addons_ = root() / "wow" / "_retail_" / "Interface" / "AddOns";
    fs::create_directories(addons_);
    // The AddOns path is both the client's id and its folder, and path() returns the same string.
    // Records and snapshots the helpers store under path() therefore belong to the client that
    // client_json() passes to the commands.
    client_ = WowClient{addons_.string(), "Retail", Flavor::Retail, "_retail_", (root() / "wow").string(),
                        addons_.string(), false};
  }
  const Store& store() { return state().store; }
  Json client_json() const { return json::to_value(client_); }
  std::string path() const { return addons_.string(); }

  // An installed version as the pipeline leaves it: its folders and its tracked record.
  void install_version(const std::string& version, const ZipBuilder& zip) {
    // Stays empty for a first install, in which case no snapshot is made; two calls with different
    // versions are needed before there is something to roll back to. A failed ASSERT in this
    // helper leaves the helper but not the test that called it.
    std::vector<std::string> previous;
    for (const auto& record : tracked_addons_for(store(), path())) {
      if (record.same_identity(AddonProvider::CurseForge, "42")) previous = record.folders;
    }
    if (!previous.empty()) {
      for (const auto& record : tracked_addons_for(store(), path())) {
        if (!record.same_identity(AddonProvider::CurseForge, "42")) continue;
        // The snapshot must come before the install below, which overwrites the folders it copies.
        // It is labelled with the version and file id of the old record, since those describe the
        // files being saved.
        ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42", previous,
                                             RollbackVersion{record.installed_version, record.installed_file_id}));
      }
    }
    auto folders = install_addon_zip(zip.build(), path(), previous);
    ASSERT_TRUE(folders) << folders.error();
    TrackedAddon record;
    record.provider = AddonProvider::CurseForge;
    record.external_id = "42";
    record.name = "Addon";
    record.installed_version = version;
    // The file id follows from the version, 1.0 giving file-1.0, so a test can tell whether a
    // rollback restored both values of the record.
    record.installed_file_id = "file-" + version;
    record.folders = *folders;
    ASSERT_TRUE(upsert_tracked_addon(store(), path(), record));
  }
  TrackedAddon record_42() {
    for (auto& record : tracked_addons_for(store(), path())) {
      if (record.same_identity(AddonProvider::CurseForge, "42")) return record;
    }
    // ASSERT macros cannot be used in a function that returns a value, so a missing record is
    // noted as a failure and an empty one is returned.
    ADD_FAILURE() << "no record";
    return {};
  }
  // Goes through the command table like a call from the program, so argument names and error texts
  // are tested too. The defaults name the add-on that install_version() tracks.
  CommandAnswer rollback(std::string provider = "curse_forge", std::string id = "42") {
    return call("rollback_addon", Json{{"client", client_json()}, {"provider", provider}, {"externalId", id}});
  }

  fs::path addons_;
  WowClient client_;
};

TEST_F(InstallerCommandTest, SnapshotPathsHashTheLowerCasedAddonsPath) {
  // These are the standard FNV-1a results for empty input and for "a". The hash becomes part of a
  // file name on disk, so a different result would leave existing snapshots unfound.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);

  auto lower = rollback_zip_path(store(), "/games/wow/_retail_/Interface/AddOns", AddonProvider::CurseForge, "12/34");
  auto upper = rollback_zip_path(store(), "/Games/WoW/_retail_/Interface/AddOns", AddonProvider::CurseForge, "12/34");
  auto other = rollback_zip_path(store(), "/games/wow/_classic_/Interface/AddOns", AddonProvider::CurseForge, "12/34");
  ASSERT_TRUE(lower && upper && other);
  // Letter case in the path makes no difference, so two spellings of one folder share a snapshot,
  // while another client folder gets its own.
  EXPECT_EQ(*lower, *upper);
  EXPECT_NE(*lower, *other);
  EXPECT_EQ(lower->parent_path(), testing::TempHomeTest::config_dir() / "rollback");
  // Asking for the path already creates the rollback folder.
  EXPECT_TRUE(fs::is_directory(lower->parent_path()));
  // The whole path is lower-cased before hashing, including the Interface/AddOns part, and the
  // hash is padded to 16 hex digits.
  const std::string hash = format("{:016x}", fnv1a_64("/games/wow/_retail_/interface/addons"));
  // The slash in the id becomes an underscore; otherwise "12/34" would name a subfolder.
  EXPECT_EQ(lower->filename(), hash + "_CurseForge_12_34.zip");
  auto github = rollback_zip_path(store(), "/games/wow/_retail_/Interface/AddOns", AddonProvider::GitHub, "owner/repo");
  EXPECT_EQ(github->filename(), hash + "_GitHub_owner_repo.zip");
  // Each replaced character gives one underscore, even é and Ω, which take two bytes each in
  // UTF-8. Letters, digits and the hyphen stay as they are.
  EXPECT_EQ(sanitize_file_component("a.b c/é-Ω9"), "a_b_c__-_9");
}

TEST_F(InstallerCommandTest, SnapshotHoldsTheFoldersInWalkOrder) {
  testing::write_text(addons_ / "Folder/Folder.toc", "toc");
  testing::write_text(addons_ / "Folder/media/icon.tga", "ICON");
  fs::create_directories(addons_ / "Folder/empty");
  // A folder that does not exist is passed over as long as another one can be saved, so the call
  // still succeeds.
  ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::WowInterface, "7", {"Folder", "Missing"}));

  auto bytes = read_rollback_snapshot(store(), path(), AddonProvider::WowInterface, "7");
  ASSERT_TRUE(bytes) << bytes.error();
  auto reader = ZipReader::open(*bytes);
  ASSERT_TRUE(reader);
  std::map<std::string, std::pair<int, std::uint64_t>> entries;  // name -> method, size
  std::vector<std::string> order;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(reader->get(), i, 0, &st), 0);
    order.push_back(st.name);
    entries[st.name] = {st.comp_method, st.size};
    zip_uint8_t system;
    zip_uint32_t attributes;
    zip_file_get_external_attributes(reader->get(), i, 0, &system, &attributes);
    // Entries are marked as made on DOS, whatever system the test runs on.
    EXPECT_EQ(system, ZIP_OPSYS_DOS) << st.name;
  }
  // The five are Folder, its toc file, media, the icon and the empty folder. Directories have
  // entries of their own, without which the empty one would be lost on restoring.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), "Folder/");
  // The size is the four bytes of "ICON" before compression.
  EXPECT_EQ(entries["Folder/media/icon.tga"], (std::pair<int, std::uint64_t>{ZIP_CM_DEFLATE, 4}));
  EXPECT_TRUE(entries.contains("Folder/empty/"));
  EXPECT_TRUE(entries.contains("Folder/media/"));
  // A directory comes before what it holds.
  auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  EXPECT_LT(at("Folder/media/"), at("Folder/media/icon.tga"));
  EXPECT_TRUE(has_rollback_snapshot(store(), path(), AddonProvider::WowInterface, "7"));
  EXPECT_FALSE(has_rollback_snapshot(store(), path(), AddonProvider::WowInterface, "8"));
}

// A snapshot is offered only when it would put back another version: one taken before an
// update that then failed holds the installed version itself.
TEST_F(InstallerCommandTest, RollbackIsOfferedOnlyForAnotherVersion) {
  testing::write_text(addons_ / "Addon/Addon.toc", "v1");
  // With no snapshot at all there is nothing to offer.
  EXPECT_FALSE(rollback_offers_other_version(store(), path(), AddonProvider::CurseForge, "42", "1.0"));
  ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42", {"Addon"},
                                       RollbackVersion{"1.0", "101"}));
  EXPECT_FALSE(rollback_offers_other_version(store(), path(), AddonProvider::CurseForge, "42", "1.0"));
  // Blanks around the installed version are ignored, so " 1.0 " still counts as the version held
  // in the snapshot.
  EXPECT_FALSE(rollback_offers_other_version(store(), path(), AddonProvider::CurseForge, "42", " 1.0 "));
  EXPECT_TRUE(rollback_offers_other_version(store(), path(), AddonProvider::CurseForge, "42", "2.0"));
  // Without a version beside it the snapshot is offered: what it holds is not known.
  ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::WowInterface, "7", {"Addon"}));
  EXPECT_TRUE(rollback_offers_other_version(store(), path(), AddonProvider::WowInterface, "7", "1.0"));
}

TEST_F(InstallerCommandTest, OlderSnapshotSurvivesWhatCannotReplaceIt) {
  testing::write_text(addons_ / "Addon/Addon.toc", "v1");
  ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42", {"Addon"},
                                       RollbackVersion{"1.0", "101"}));
  // Kept as the reference: after both attempts below the stored bytes must still equal these.
  auto first = read_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42");
  ASSERT_TRUE(first);

  // Folders that are not there (or may not be read) write nothing.
  ASSERT_TRUE(create_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42", {"Gone", "../Addon"}));
  // A write that fails: nothing new can be created in the rollback folder.
  testing::write_text(addons_ / "Addon/Addon.toc", "v2");
  const fs::path zip_path = *rollback_zip_path(store(), path(), AddonProvider::CurseForge, "42");
  // Freezing the folder makes the write fail at creating a file while the old snapshot stays
  // readable. The optional allows the hold to be released before the end of the test.
  std::optional<testing::ImmutableFile> frozen(std::in_place, zip_path.parent_path());
  // Not all file systems and accounts permit this, so the test is skipped there rather than
  // failed.
  if (!frozen->held()) GTEST_SKIP() << "the file system cannot hold a folder immutable here";
  auto failed = create_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42", {"Addon"},
                                         RollbackVersion{"2.0", "202"});
  frozen.reset();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed creating rollback zip: ")) << failed.error();

  EXPECT_EQ(read_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42"), first);
  // The zip and its version note have to stay a pair. If 2.0 were noted beside the files of 1.0, a
  // rollback would record the wrong version.
  auto version = read_rollback_version(store(), path(), AddonProvider::CurseForge, "42");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->installed_version, "1.0");
  EXPECT_EQ(version->installed_file_id, "101");
}

TEST_F(InstallerCommandTest, RollbackRestoresTheEarlierVersionByteForByte) {
  // The length is given because the data starts with a zero byte; without it the string would end
  // there and be empty.
  const std::string binary("\x00\x01\xff\xfe tga", 8);
  install_version("1.0", ZipBuilder()
                             .file("Addon/Addon.toc", "## Version: 1.0")
                             .file("Addon/media/icon.tga", binary)
                             .dir("Addon/empty/"));
  // Taken after the first install and compared again after the rollback, so names and contents are
  // both covered.
  const Tree v1 = tree_of(addons_);
  // Version 2 adds a folder of its own.
  install_version("2.0", ZipBuilder().file("Addon/Addon.toc", "## Version: 2.0").file("Addon_Extra/x.lua", "x"));
  ASSERT_EQ(record_42().installed_version, "2.0");
  ASSERT_NE(tree_of(addons_), v1);
  // The installed list offers the roll back.
  auto scan = call("scan_installed_addons", Json{{"client", client_json()}, {"checkRemote", false}});
  ASSERT_TRUE(scan) << scan.error();
  // Counting the rows instead of stopping at the first also catches an add-on that is listed
  // twice.
  int offered = 0;
  for (const auto& row : *scan) {
    if (row["externalId"] == "42") offered += row["hasRollback"] == true ? 1 : 0;
  }
  EXPECT_EQ(offered, 1) << scan->dump();

  auto answer = rollback();
  ASSERT_TRUE(answer) << answer.error();
  // The answer names the folders that were put back. Addon_Extra came with 2.0 and is not among
  // them; it has to be removed for the tree to match version 1.0 again.
  EXPECT_EQ(*answer, Json::array({"Addon"}));
  EXPECT_EQ(tree_of(addons_), v1);
  EXPECT_FALSE(has_install_leftovers(addons_));
  const TrackedAddon record = record_42();
  // Rolling back also pins the add-on and restores both the version and the file id of the earlier
  // record.
  EXPECT_TRUE(record.pinned);
  EXPECT_EQ(record.installed_version, "1.0");
  EXPECT_EQ(record.installed_file_id, "file-1.0");
  // The snapshot stays, so the same version can be restored again.
  EXPECT_TRUE(has_rollback_snapshot(store(), path(), AddonProvider::CurseForge, "42"));
  // This second rollback starts with 1.0 already installed and still succeeds.
  EXPECT_TRUE(rollback());
}

TEST_F(InstallerCommandTest, RollbackKeepsFoldersOfOtherAddonsAndNeedsNoRecord) {
  install_version("1.0", ZipBuilder().file("Addon/Addon.toc", "1"));
  install_version("2.0", ZipBuilder().file("Addon/Addon.toc", "2").file("SharedLib/lib.lua", "mine"));
  // Another add-on claims the shared folder (under another letter case).
  TrackedAddon other;
  other.provider = AddonProvider::WowInterface;
  other.external_id = "9";
  // The lower-case spelling matters: the folder on disk is SharedLib, so an exact comparison would
  // miss the claim and the folder would be removed.
  other.folders = {"OtherAddon", "sharedlib"};
  PersistedState state = load_state(store());
  // Just one client has records at this point, so the first entry of the map is the one under
  // test.
  state.clients.begin()->second.push_back(other);
  ASSERT_TRUE(replace_state(store(), state));

  ASSERT_TRUE(rollback());
  // SharedLib came with 2.0 and is absent from the 1.0 snapshot, so it would go as Addon_Extra
  // does in the test above. The claim of the other add-on keeps it.
  EXPECT_TRUE(fs::exists(addons_ / "SharedLib/lib.lua"));
  EXPECT_EQ(testing::read_text(addons_ / "Addon/Addon.toc"), "1");

  // Not tracked any more: the folders come back all the same, and the answer is a success.
  ASSERT_TRUE(remove_tracked_addon(store(), path(), AddonProvider::CurseForge, "42"));
  // Changed content makes the restore visible, since the rollback before has already put back "1".
  testing::write_text(addons_ / "Addon/Addon.toc", "changed");
  auto untracked = rollback();
  ASSERT_TRUE(untracked) << untracked.error();
  EXPECT_EQ(testing::read_text(addons_ / "Addon/Addon.toc"), "1");
}

TEST_F(InstallerCommandTest, RollbackWithoutSnapshotChangesNothing) {
  install_version("1.0", ZipBuilder().file("Addon/Addon.toc", "1"));
  const Tree before = tree_of(addons_);
  // Add-on 43 was not installed through the helper and has no snapshot, so the command must stop
  // before it touches files or the record of 42.
  auto answer = rollback("curse_forge", "43");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No rollback snapshot available for this addon");
  EXPECT_EQ(tree_of(addons_), before);
  EXPECT_FALSE(record_42().pinned);
}

TEST_F(InstallerCommandTest, LocalZipReplacesFoldersAndLeavesTheRecord) {
  install_version("1.0", ZipBuilder().file("Addon/Addon.toc", "tracked"));
  const auto record = record_42();
  const fs::path zip = root() / "Downloads" / "Addon.zip";
  // Both add-ons sit inside an outer Pack folder, which has to be dropped: Pack/Addon is installed
  // as Addon, and Pack/Helper as Helper.
  testing::write_text(zip, ZipBuilder().file("Pack/Addon/Addon.toc", "local").file("Pack/Helper/h.lua", "h").build());

  auto answer = call("install_local_zip", Json{{"client", client_json()}, {"zipPath", zip.string()}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::array({"Addon", "Helper"}));
  EXPECT_EQ(testing::read_text(addons_ / "Addon/Addon.toc"), "local");
  // The files are now the local ones, yet the record still describes the tracked 1.0. Comparing as
  // JSON covers its written fields in one go.
  EXPECT_EQ(json::to_value(record_42()), json::to_value(record));
  EXPECT_TRUE(app().events().empty());
  EXPECT_FALSE(has_rollback_snapshot(store(), path(), AddonProvider::Local, "Addon"));

  testing::write_text(root() / "notes.txt", "not a zip");
  const std::string whole = ZipBuilder().file("A/A.toc", "t").build();
  // A zip keeps its directory of entries at the end, so cutting the file in half loses it while
  // the start still looks like a zip.
  testing::write_text(root() / "half.zip", whole.substr(0, whole.size() / 2));
  struct Case {
    std::string path;
    std::string_view message;
  };
  // Three messages are told apart. A missing file and an empty path cannot be opened, plain text
  // and the cut zip are opened but invalid, and a directory fails at reading.
  for (const auto& c : std::vector<Case>{{(root() / "missing.zip").string(), kLocalZipNotOpened},
                                         {"", kLocalZipNotOpened},
                                         {(root() / "notes.txt").string(), kLocalZipInvalid},
                                         {(root() / "half.zip").string(), kLocalZipInvalid},
                                         {root().string(), kLocalZipNotRead}}) {
    SCOPED_TRACE(c.path);
    auto refused = call("install_local_zip", Json{{"client", client_json()}, {"zipPath", c.path}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.message);
  }
}

TEST_F(InstallerCommandTest, ValidLocalZipsOnly) {
  const std::string whole = ZipBuilder().file("A/A.toc", "t").build();
  testing::write_text(root() / "whole.zip", whole);
  testing::write_text(root() / "half.zip", whole.substr(0, whole.size() / 2));
  // A good zip comes back as its exact bytes; a cut one and a missing one both give no value,
  // without a reason.
  EXPECT_EQ(read_valid_local_zip((root() / "whole.zip").string()), whole);
  EXPECT_EQ(read_valid_local_zip((root() / "half.zip").string()), std::nullopt);
  EXPECT_EQ(read_valid_local_zip((root() / "none.zip").string()), std::nullopt);
}

TEST_F(InstallerCommandTest, InstallLockSerialisesOneAddonPerClient) {
  // Held in an optional so that it can be released in the middle of the test, while the first
  // thread is waiting.
  auto held = std::make_optional(AddonInstallLock::acquire("/w/AddOns/", AddonProvider::CurseForge, "42"));
  std::atomic<bool> same_done = false, other_done = false;
  std::jthread same([&] {
    // This names the same lock although the letter case differs and the final slash is missing, so
    // it has to wait for the holder.
    auto lock = AddonInstallLock::acquire("/W/addons", AddonProvider::CurseForge, "42");
    same_done = true;
  });
  std::jthread other([&] {
    // Each of these differs from the held lock in one part: the id, the provider or the client
    // folder. None of them may wait.
    auto a = AddonInstallLock::acquire("/w/AddOns", AddonProvider::CurseForge, "43");
    auto b = AddonInstallLock::acquire("/w/AddOns", AddonProvider::GitHub, "42");
    auto c = AddonInstallLock::acquire("/x/AddOns", AddonProvider::CurseForge, "42");
    other_done = true;
  });
  // Joined while the first lock is still held, so a wrong conflict in this thread would hang the
  // test here instead of passing unnoticed.
  other.join();
  EXPECT_TRUE(other_done);
  EXPECT_FALSE(same_done);  // still waiting for the holder
  // The release has to come before the join below, as the waiting thread cannot end without it.
  held.reset();
  same.join();
  EXPECT_TRUE(same_done);
}

}  // namespace
}  // namespace corvanthe
