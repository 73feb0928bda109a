// Restoring snapshots: the round trip, hostile ids and archives, failures midway, links.
#include <gtest/gtest.h>
#include <zip.h>

#include <set>

#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "backup_fixture.hpp"
#include "zip_builder.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "test_env.hpp"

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

// A zip archive from (name, content) pairs; names in `links` are stored as symbolic links.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::set<std::string>& links = {}) {
  const fs::path dir = make_temp_dir("cv-zip");
  const fs::path file = dir / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (links.contains(name)) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
  }
  zip_close(archive);
  std::string bytes = read_text(file);
  fs::remove_all(dir);
  return bytes;
}

// Every place where `name` stands in the archive's bytes (local header and central directory).
std::vector<std::size_t> name_offsets(const std::string& bytes, const std::string& name) {
  std::vector<std::size_t> out;
  for (auto pos = bytes.find(name); pos != std::string::npos; pos = bytes.find(name, pos + 1)) out.push_back(pos);
  return out;
}

class RestoreTest : public RetailClientTest {
 protected:
  void SetUp() override {
    RetailClientTest::SetUp();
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
  const std::string id = put_archive(zip_of({{"Config.wtf", "new"}}));
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_FALSE(fs::is_symlink(wtf()));
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "new");
  EXPECT_EQ(read_text(target / "Config.wtf"), "old");
  expect_clean_install();
}

TEST_F(RestoreTest, SafeNamesAndEmptyArchives) {
  write_text(wtf() / "old.txt", "old");
  std::string id = put_archive(zip_of({{"a/../b.txt", "b"}, {"./x.txt", "x"}}));
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_EQ(tree(wtf()), (std::map<std::string, std::string>{{"a/", ""}, {"b.txt", "b"}, {"x.txt", "x"}}));

  id = put_archive(std::string("PK\x05\x06", 4) + std::string(18, '\0'), "_retail___2__empty.zip");
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, id));
  EXPECT_TRUE(fs::is_directory(wtf()));
  EXPECT_TRUE(fs::is_empty(wtf()));
}

TEST_F(RestoreTest, HostileArchivesAndIdsChangeNothing) {
  write_text(wtf() / "Config.wtf", "keep");
  write_text(backups_ / "_classic___1__c.zip", zip_of({{"Config.wtf", "other client"}}));
  write_text(root() / "x.zip", zip_of({{"Config.wtf", "outside"}}));
  // A NUL inside a stored name (libzip cannot write one, so it is put into the bytes).
  std::string nul_named = zip_of({{"okX/../../../evil", "e"}});
  for (const auto pos : name_offsets(nul_named, "okX/")) nul_named[pos + 2] = '\0';
  // ... and one in a name that would be safe without it (libzip shows the NUL as a space).
  std::string nul_inside = zip_of({{"SavedVariables/aXb.lua", "n"}});
  for (const auto pos : name_offsets(nul_inside, "aXb.lua")) nul_inside[pos + 1] = '\0';
  // An entry that unpacks to far more than the byte it declares.
  const std::string outgrown =
      testing::ZipBuilder().entry({"big.lua", std::string(1 << 20, 'x'), true, 0, 1}).build();
  struct Case {
    std::string name;
    std::string archive;  // empty: no archive put for this id
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ParentEscape", zip_of({{"ok.txt", "1"}, {"../evil.txt", "e"}}), "_retail___1__a.zip",
       "Unsafe path in backup archive"},
      {"Absolute", zip_of({{"/etc/evil", "e"}}), "_retail___1__b.zip", "Unsafe path in backup archive"},
      {"InnerEscape", zip_of({{"a/../../evil", "e"}}), "_retail___1__c.zip",
       "Unsafe path in backup archive"},
      {"Nul", nul_named, "_retail___1__d.zip", ""},
      {"NulInsideASafeName", nul_inside, "_retail___1__f.zip", "Unsafe path in backup archive"},
      {"LongerThanDeclared", outgrown, "_retail___1__g.zip", "Corrupt backup archive: "},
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
  const std::string id = put_archive(zip_of({{"link", "/etc/passwd"}, {"link/inside", "x"}}, {"link"}));
  auto restored = restore_local_wtf_backup(store_, client_, id);
  // The link entry is written as a plain file holding its text; the entry below it then fails.
  ASSERT_FALSE(restored);
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "keep");
  expect_clean_install();

  const std::string only_link = put_archive(zip_of({{"link", "/etc/passwd"}}, {"link"}), "_retail___3__l.zip");
  ASSERT_TRUE(restore_local_wtf_backup(store_, client_, only_link));
  EXPECT_FALSE(fs::is_symlink(wtf() / "link"));
  EXPECT_EQ(read_text(wtf() / "link"), "/etc/passwd");
}

TEST_F(RestoreTest, FailureMidwayLeavesTheOldFolder) {
  write_text(wtf() / "Config.wtf", "keep");
  // A damaged entry after good ones: its CRC fails while it is read.
  std::string bytes = zip_of({{"first.txt", "1"}, {"Account/bad.lua", std::string(10000, 'b')}, {"last.txt", "3"}});
  // Flip the stored CRC of the damaged entry in the local header and central directory.
  for (const auto pos : name_offsets(bytes, "Account/bad.lua")) {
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

// Entries that name one file in different spellings leave exactly the last one's bytes,
// never a mix of several written at once. (An archive naming one file twice in one spelling
// fails the zip reader's consistency check.) The entries are large enough to be written by
// several threads.
TEST_F(RestoreTest, EntriesNamingOneFileLeaveTheLastOnesBytes) {
  // Lines of SavedVariables text, told apart by their tag.
  auto saved = [](const std::string& tag, std::size_t bytes) {
    std::string out = "\nDupDB = {\n";
    for (int i = 0; out.size() < bytes; ++i) out += format("\t[\"{}-{}\"] = {},\n", tag, i, i * 7);
    return out + "}\n";
  };
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the entries' names in archive order, each naming `file`
    std::string file;
  };
  const std::vector<Case> cases{
      {"dot", {"SavedVariables/dup.lua", "SavedVariables/./dup.lua"}, "SavedVariables/dup.lua"},
      {"dot last", {"SavedVariables/./dup.lua", "SavedVariables/dup.lua"}, "SavedVariables/dup.lua"},
      {"double slash", {"Account/AELWYN//SavedVariables/dup.lua", "Account/AELWYN/SavedVariables/dup.lua"},
       "Account/AELWYN/SavedVariables/dup.lua"},
      {"dot dot", {"SavedVariables/dup.lua", "Account/../SavedVariables/dup.lua"}, "SavedVariables/dup.lua"},
      {"three spellings", {"./a/dup.lua", "a//dup.lua", "a/b/../dup.lua"}, "a/dup.lua"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The earlier entries longer than the last, so that a torn write shows in the size too.
    ZipBuilder zip;
    std::string last;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const bool is_last = i + 1 == c.names.size();
      last = saved(format("{}{}", c.what, i), is_last ? (3u << 20) : (5u << 20));
      zip.file(c.names[i], last);
    }
    zip.file("Config.wtf.bak", "SET portal \"EU\"\n");
    const std::string id = put_archive(zip.build(), format("_retail___{}__dup.zip", ++n));
    auto restored = restore_local_wtf_backup(store_, client_, id);
    ASSERT_TRUE(restored) << restored.error();
    const std::string got = read_text(wtf() / c.file);
    EXPECT_EQ(got.size(), last.size());
    EXPECT_TRUE(got == last) << "the file mixes the entries' bytes";
    expect_clean_install();
  }
}

TEST_F(RestoreTest, SizeCapRefusesBeforeWtfIsTouched) {
  write_text(wtf() / "Config.wtf", "keep");
  const std::string id = put_archive(zip_of({{"a.lua", std::string(4096, 'a')}, {"b.lua", "b"}}));
  auto restored = restore_wtf_from_zip(backups_, client_, id, 4096);
  ASSERT_FALSE(restored);
  EXPECT_EQ(read_text(wtf() / "Config.wtf"), "keep");
  expect_clean_install();
  EXPECT_TRUE(restore_wtf_from_zip(backups_, client_, id, 8192));
}

TEST(EntryNames, PathRule) {
  for (const std::string name : {"a.txt", "a/b/", "a/../b", "./x", "a//b", "a\\..\\..\\b"}) {
    EXPECT_TRUE(paths::is_safe_entry_name(name)) << name;
  }
  for (const std::string& name : {std::string("../x"), std::string("/etc/x"), std::string("a/../../x"), std::string(".."), std::string("a\0b", 3)}) {
    EXPECT_FALSE(paths::is_safe_entry_name(name)) << name;
  }
}

}  // namespace
}  // namespace corvanthe
