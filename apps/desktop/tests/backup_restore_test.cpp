// Restoring snapshots: the round trip, hostile ids and archives, failures midway, links.
#include <gtest/gtest.h>
#include <zip.h>

#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using namespace corvanthe::testing;

// Every file and folder below `root` with its contents ("" for folders, "->" for links).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[name] = "->";
    } else if (it->is_directory()) {
      out[name + "/"] = "";
    } else {
      out[name] = read_text(it->path());
    }
  }
  return out;
}

class RestoreTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    store_ = *open_store_at(config_dir());
    client_.flavor_dir = "_retail_";
    client_.path = (root() / "game").string();
    fs::create_directories(client_.path);
    backups_ = *backups_dir(store_);
  }
  fs::path wtf() const { return fs::path(client_.path) / "WTF"; }
  std::string put_archive(const std::string& bytes, const std::string& id = "_retail___1__t.zip") {
    write_text(backups_ / id, bytes);
    return id;
  }
  // Nothing but WTF in the install folder: no staging or set-aside folder stays.
  void expect_clean_install() {
    for (const auto& e : fs::directory_iterator(client_.path)) EXPECT_EQ(e.path().filename(), "WTF");
  }

  Store store_;
  WowClient client_;
  fs::path backups_;
};

TEST_F(RestoreTest, RoundTripByteForByte) {
  std::string binary;
  for (unsigned i = 0; i < 300000; ++i) binary.push_back(static_cast<char>((i * 7919u) % 251u));
  write_text(wtf() / "Config.wtf", "SET x 1");
  write_text(wtf() / "Account/ANN/SavedVariables/Big.lua", binary);
  write_text(wtf() / "Account/ANN/.hidden", "");
  fs::create_directories(wtf() / "Account/Empty");
  const auto before = tree(wtf());
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 42);
  ASSERT_TRUE(row) << row.error();

  write_text(wtf() / "Config.wtf", "changed");
  write_text(wtf() / "Account/ANN/new.txt", "only in the live folder");
  fs::remove_all(wtf() / "Account/Empty");
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, row->id));
  EXPECT_EQ(tree(wtf()), before);
  expect_clean_install();

  // A client without WTF gets one.
  fs::remove_all(wtf());
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, row->id));
  EXPECT_EQ(tree(wtf()), before);
}

TEST_F(RestoreTest, LinkedWtfIsReplacedAndItsTargetKeepsItsContent) {
  const fs::path target = root() / "real-wtf";
  write_text(target / "Config.wtf", "old");
  fs::create_directory_symlink(target, wtf());
  const std::string id = put_archive(ZipBuilder().file("Config.wtf", "new").build());
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_FALSE(fs::is_symlink(wtf()));
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "new");
  EXPECT_EQ(read_text(target / "Config.wtf"), "old");
  expect_clean_install();
}

TEST_F(RestoreTest, SafeNamesAndEmptyArchives) {
  write_text(wtf() / "old.txt", "old");
  std::string id = put_archive(ZipBuilder().file("a/../b.txt", "b").file("./x.txt", "x").build());
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_EQ(tree(wtf()), (std::map<std::string, std::string>{{"a/", ""}, {"b.txt", "b"}, {"x.txt", "x"}}));

  id = put_archive(std::string("PK\x05\x06", 4) + std::string(18, '\0'), "_retail___2__empty.zip");
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_TRUE(fs::is_directory(wtf()));
  EXPECT_TRUE(fs::is_empty(wtf()));
}

TEST_F(RestoreTest, HostileArchivesAndIdsChangeNothing) {
  write_text(wtf() / "Config.wtf", "keep");
  write_text(backups_ / "_classic___1__c.zip", ZipBuilder().file("Config.wtf", "other client").build());
  write_text(root() / "x.zip", ZipBuilder().file("Config.wtf", "outside").build());
  struct Case {
    std::string name;
    std::string archive;  // empty: no archive put for this id
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ParentEscape", ZipBuilder().file("ok.txt", "1").file("../evil.txt", "e").build(), "_retail___1__a.zip",
       "Unsafe path in backup archive"},
      {"Absolute", ZipBuilder().file("/etc/evil", "e").build(), "_retail___1__b.zip", "Unsafe path in backup archive"},
      {"InnerEscape", ZipBuilder().file("a/../../evil", "e").build(), "_retail___1__c.zip",
       "Unsafe path in backup archive"},
      {"Nul", ZipBuilder().file(std::string("ok\0/../../../evil", 17), "e").build(), "_retail___1__d.zip", ""},
      {"NotAZip", "plain text", "_retail___1__e.zip", "Corrupt backup archive: "},
      {"Missing", "", "_retail___9__none.zip", "Backup file not found"},
      {"Traversal", "", "../x.zip", "Invalid backup ID"},
      {"MetaFile", "", "backups_meta.json", "Invalid backup ID"},
      {"OtherClient", "", "_classic___1__c.zip", "Invalid backup ID"},
      {"Backslash", "", "a\\b.zip", "Invalid backup ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.archive.empty()) put_archive(c.archive, c.id);
    auto restored = restore_local_wtf_backup(store_, client_, c.id);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with(c.error)) << restored.error();
    EXPECT_EQ(tree(wtf()), (std::map<std::string, std::string>{{"Config.wtf", "keep"}}));
    expect_clean_install();
    EXPECT_FALSE(fs::exists(root() / "evil.txt"));
    EXPECT_FALSE(fs::exists(root() / "evil"));
  }
}

TEST_F(RestoreTest, LinkEntriesBecomeFilesNeverLinks) {
  write_text(wtf() / "Config.wtf", "keep");
  const std::string id = put_archive(ZipBuilder().symlink("link", "/etc/passwd").file("link/inside", "x").build());
  auto restored = restore_local_wtf_backup(store_, client_, id);
  // The link entry is written as a plain file holding its text; the entry below it then fails.
  ASSERT_FALSE(restored);
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "keep");
  expect_clean_install();

  const std::string only_link = put_archive(ZipBuilder().symlink("link", "/etc/passwd").build(), "_retail___3__l.zip");
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, only_link));
  EXPECT_FALSE(fs::is_symlink(wtf() / "link"));
  EXPECT_EQ(read_text(wtf() / "link"), "/etc/passwd");
}

TEST_F(RestoreTest, FailureMidwayLeavesTheOldFolder) {
  write_text(wtf() / "Config.wtf", "keep");
  // A damaged entry after good ones: its CRC fails while it is read.
  ZipBuilder::Entry damaged{"Account/bad.lua", std::string(10000, 'b')};
  std::string bytes = ZipBuilder().file("first.txt", "1").entry(damaged).file("last.txt", "3").build();
  // Flip the stored CRC of the damaged entry in the local header and central directory.
  for (std::size_t pos = bytes.find("Account/bad.lua"); pos != std::string::npos;
       pos = bytes.find("Account/bad.lua", pos + 1)) {
    const bool central = bytes.compare(pos - 46, 4, "PK\x01\x02") == 0;
    const std::size_t crc = central ? pos - 46 + 16 : pos - 30 + 14;
    bytes[crc] = static_cast<char>(bytes[crc] ^ 0xFF);
  }
  const std::string id = put_archive(bytes);
  auto restored = restore_local_wtf_backup(store_, client_, id);
  ASSERT_FALSE(restored);
  EXPECT_TRUE(restored.error().starts_with("Failed extracting ")) << restored.error();
  EXPECT_EQ(tree(wtf()), (std::map<std::string, std::string>{{"Config.wtf", "keep"}}));
  expect_clean_install();
}

TEST_F(RestoreTest, SizeCapRefusesBeforeWtfIsTouched) {
  write_text(wtf() / "Config.wtf", "keep");
  const std::string id = put_archive(ZipBuilder().file("a.lua", std::string(4096, 'a')).file("b.lua", "b").build());
  auto restored = restore_wtf_from_zip(backups_, client_, id, 4096);
  ASSERT_FALSE(restored);
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "keep");
  expect_clean_install();
  EXPECT_TRUE(restore_wtf_from_zip(backups_, client_, id, 8192));
}

TEST(EntryNames, PathRule) {
  for (const std::string name : {"a.txt", "a/b/", "a/../b", "./x", "a//b", "a\\..\\..\\b"}) {
    EXPECT_TRUE(is_safe_entry_name(name)) << name;
  }
  for (const std::string name : {std::string("../x"), std::string("/etc/x"), std::string("a/../../x"), std::string(".."), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_safe_entry_name(name)) << name;
  }
}

}  // namespace
}  // namespace corvanthe
