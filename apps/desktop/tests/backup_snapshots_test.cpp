// Machine identity, snapshot names, snapshots with their metadata and retention, deletion.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include <map>

#include "backup/machine.hpp"
#include "backup/snapshots.hpp"
#include "common/digest.hpp"
#include "common/format.hpp"
#include "installer/zip_archive.hpp"
#include "process/process.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using namespace corvanthe::testing;

// ---- machine identity ----------------------------------------------------------------

struct NameCase {
  // Becomes the test's name suffix through the generator lambda at the end of the suite, so it has
  // to be unique and hold letters, digits or underscores, as gtest demands.
  const char* name;
  // Listed in order of precedence: the first source that still has text after trimming wins. An
  // empty optional means the source does not exist, which ends the same way as a blank one.
  std::optional<std::string> computername, hostname, etc_hostname, hostname_output;
  std::string machine_name;
};

class MachineNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MachineNameTest, PicksAndCleansTheHostName) {
  const NameCase& c = GetParam();
  // The empty braces are the folders. The config folder set next goes into the id alone and has no
  // effect on the name.
  MachineSources sources{c.computername, c.hostname, c.etc_hostname, c.hostname_output, {}};
  sources.directories.xdg_config_home = "/home/ann/.config";
  const MachineInfo info = compute_machine_info(sources);
  EXPECT_EQ(info.machine_name, c.machine_name);
  EXPECT_EQ(info.machine_os, "Linux");
  EXPECT_EQ(info.machine_arch, "x86_64");
  // The size is asserted first because an empty id would pass the character check below:
  // find_first_not_of finds nothing in it.
  ASSERT_EQ(info.machine_id.size(), 12u);
  EXPECT_EQ(info.machine_id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Cleaning trims first, then cuts a trailing ".local": "  box.local \n" becomes "box.local", then
// "box". The cut compares case, so "BOX.LOCAL" stays whole. A name with nothing left, such as
// ".local" itself, falls back to "Desktop".
INSTANTIATE_TEST_SUITE_P(
    Sources, MachineNameTest,
    ::testing::Values(NameCase{"HostnameTrimmedAndLocalCut", std::nullopt, "  box.local \n", {}, {}, "box"},
                      NameCase{"BlankComputernameSkipped", " \t", "Rig", {}, {}, "Rig"},
                      NameCase{"SuffixTestKeepsCapitals", "BOX.LOCAL", {}, {}, {}, "BOX.LOCAL"},
                      NameCase{"LocalAloneIsDesktop", ".local", {}, {}, {}, "Desktop"},
                      NameCase{"InnerBlankStays", "my host.local", {}, {}, {}, "my host"},
                      NameCase{"EightyCharactersKeepSixtyFour", std::string(80, 'x'), {}, {}, {}, std::string(64, 'x')},
                      NameCase{"TwoByteCharactersCountAsOne", {}, {}, {}, [] {
                                 // Each "é" is two bytes in UTF-8, so the input is 140 bytes and
                                 // the expected name 128. A limit counted in bytes would keep 32
                                 // characters instead of 64 and could split one in half at an odd
                                 // length.
                                 std::string s;
                                 for (int i = 0; i < 70; ++i) s += "é";
                                 return s;
                               }(), [] {
                                 std::string s;
                                 for (int i = 0; i < 64; ++i) s += "é";
                                 return s;
                               }()},
                      NameCase{"ControlCharactersOnlyIsDesktop", "\x01\x02\x7f", {}, {}, {}, "Desktop"},
                      NameCase{"EtcHostnameThenProgram", {}, {}, "\n", "laptop\n", "laptop"},
                      NameCase{"NoSourceIsDesktop", {}, {}, {}, {}, "Desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

// The id is the first 12 hex digits of a SHA-256 over "name:system:architecture:folder". The name
// goes in lower case, so "Box" and "box" give one id. Changing any part or the separator gives
// existing machines a new id.
TEST(MachineId, DigestOfLowerNameSystemAndConfigFolder) {
  MachineSources sources;
  sources.computername_env = "Box";
  sources.directories.home = "/home/ann";
  // A relative XDG folder does not count, so the folder part is derived from the home folder:
  // "/home/ann" gives "/home/ann/.config".
  sources.directories.xdg_config_home = "relative/ignored";
  EXPECT_EQ(compute_machine_info(sources).machine_id, sha256_hex("box:Linux:x86_64:/home/ann/.config").substr(0, 12));

  MachineSources bare;  // no home, no XDG folders: the id input ends with an empty part
  EXPECT_EQ(compute_machine_info(bare).machine_id, sha256_hex("desktop:Linux:x86_64:").substr(0, 12));
  // The data folder steps in when neither a config folder nor a home folder is known.
  bare.directories.xdg_data_home = "/data";
  EXPECT_EQ(compute_machine_info(bare).machine_id, sha256_hex("desktop:Linux:x86_64:/data").substr(0, 12));
  EXPECT_EQ(current_machine_info().machine_id, current_machine_info().machine_id);
}

// ---- names -----------------------------------------------------------------------------

TEST(BackupNames, ListingAndRetentionReadings) {
  // The two readings of a name are kept apart because they disagree on a name without a label. An
  // empty listing_time means the name is refused; the other expectations of such a row are not
  // looked at.
  struct Case {
    std::string file;
    std::optional<std::uint64_t> listing_time;
    std::string listing_label;
    std::uint64_t retention_time;
  };
  // A name is the client folder, "__", the time, "__", the label and ".zip". The first "__" after
  // the time splits, so "12__pre__x" is time 12 with label "pre__x". 18446744073709551615 is the
  // largest 64-bit time; one more overflows and reads as 0, just as text or a negative number
  // does.
  const std::vector<Case> cases = {
      {"_retail___1700000000__snapshot.zip", 1700000000, "snapshot", 1700000000},
      {"_retail___1700000000.zip", 1700000000, "snapshot", 0},
      {"_retail___x__y.zip", 0, "y", 0},
      {"_retail___+12__pre__x.zip", 12, "pre__x", 12},
      {"_retail___18446744073709551616__a.zip", 0, "a", 0},
      {"_retail___18446744073709551615__.zip", 18446744073709551615ull, "", 18446744073709551615ull},
      {"_retail___-5__a.zip", 0, "a", 0},
      {"_classic___1__a.zip", std::nullopt, "", 0},
      {"_retail___1__a.zip.partial", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto listing = parse_client_backup_file(c.file, "_retail_", NameReading::Listing);
    ASSERT_EQ(listing.has_value(), c.listing_time.has_value());
    if (!listing) continue;
    EXPECT_EQ(listing->created_at, *c.listing_time);
    EXPECT_EQ(listing->label, c.listing_label);
    // Retention wants the label part: "_retail___1700000000.zip" has none, so its time counts as 0
    // here while the listing shows 1700000000.
    EXPECT_EQ(parse_client_backup_file(c.file, "_retail_", NameReading::Retention)->created_at, c.retention_time);
  }
}

// A label is trimmed, then characters outside the plain ASCII set turn into "_", one per character
// and not per byte: "été" is five bytes but becomes "_t_". Underscores pass through, so a label
// may itself hold "__".
TEST(BackupNames, Labels) {
  EXPECT_EQ(snapshot_label(std::nullopt), "snapshot");
  EXPECT_EQ(snapshot_label(""), "snapshot");
  EXPECT_EQ(snapshot_label("   "), "snapshot");
  EXPECT_EQ(snapshot_label(" Before raid! "), "Before_raid_");
  EXPECT_EQ(snapshot_label("été"), "_t_");
  EXPECT_EQ(snapshot_label("pre__x"), "pre__x");
}

TEST(BackupNames, HostileIdsAreRefused) {
  // Ids become file names inside the backups folder, so separators of both kinds, "..", a leading
  // dot and endings other than ".zip" are refused. That also keeps the metadata file from being
  // addressed as a snapshot.
  for (const std::string id : {"../x.zip", "a/b.zip", "a\\b.zip", "x..zip", "backups_meta.json", ".hidden.zip", "",
                               "x.zip.partial"}) {
    EXPECT_EQ(check_backup_id(id), fail(std::string("Invalid backup ID"))) << id;
  }
  EXPECT_TRUE(check_backup_id("_retail___1__a.zip"));
  // With a client folder given, the id must also start with that folder and "__".
  // "_retail_1__a.zip" has the folder but a single underscore before the time, so it fails.
  EXPECT_TRUE(check_backup_id("_retail___1__a.zip", "_retail_"));
  EXPECT_FALSE(check_backup_id("_classic___1__a.zip", "_retail_"));
  EXPECT_FALSE(check_backup_id("_retail_1__a.zip", "_retail_"));
}

// ---- snapshots ---------------------------------------------------------------------------

class SnapshotTest : public TempHomeTest {
 protected:
  // The base set-up comes first, since the store is opened in the folder it provides. A failed
  // assertion here makes gtest skip the test body, so no test runs on a store that did not open.
  void SetUp() override {
    TempHomeTest::SetUp();
    auto opened = open_store_at(config_dir());
    ASSERT_TRUE(opened) << opened.error();
    store_ = *opened;
    client_ = make_client("_retail_");
  }

  // Makes the add-on folder but no WTF folder, so a test can start from a client without settings.
  // The folder name is part of the path: "_retail_" gives "game_retail_", and two clients sit side
  // by side.
  WowClient make_client(const std::string& flavor_dir) {
    WowClient client;
    client.flavor_dir = flavor_dir;
    client.name = "Retail";
    client.path = (root() / ("game" + flavor_dir)).string();
    fs::create_directories(fs::path(client.path) / "Interface/AddOns");
    client.id = client.path + "/Interface/AddOns";
    client.addons_path = client.id;
    return client;
  }

  fs::path wtf() const { return fs::path(client_.path) / "WTF"; }
  // All clients share this folder; the client folder at the start of a file name tells their
  // snapshots apart.
  fs::path backups() const { return config_dir() / "backups"; }

  // Covers one archive rule per entry: nested folders with a larger file, a hidden file, a
  // backslash, which is an ordinary character in a Linux file name, and a folder that can show up
  // through its own entry alone.
  void fill_wtf() {
    write_text(wtf() / "Config.wtf", "SET a \"1\"\n");
    write_text(wtf() / "Account/ANN/SavedVariables/Details.lua", std::string(50000, 'd'));
    write_text(wtf() / "Account/ANN/.hidden", "h");
    write_text(wtf() / "Account/ANN/a\\b.txt", "slash");
    fs::create_directories(wtf() / "Account/Empty");
  }

  // Entry name -> (mode, contents); folders have empty contents.
  std::map<std::string, std::pair<std::uint32_t, std::string>> read_zip(const fs::path& path) {
    std::map<std::string, std::pair<std::uint32_t, std::string>> out;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. The check below leaves early in its place.
    EXPECT_NE(archive, nullptr) << path;
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(archive, i, 0, &st);
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes);
      // The upper 16 bits of the attributes hold a Unix mode when the entry is marked as made on
      // Unix, which the shift further down relies on.
      EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
      // Zip dates carry no time zone and libzip reads them as local time, so the expected value is
      // built with mktime and the test holds in any zone.
      EXPECT_EQ(st.mtime, mktime_1980()) << st.name;
      std::string data(st.size, '\0');
      zip_file_t* f = zip_fopen_index(archive, i, 0);
      if (st.size) zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      if (!std::string_view(st.name).ends_with('/')) {
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
      }
      out[st.name] = {attributes >> 16, data};
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return out;
  }

  // tm_year counts from 1900 and tm_mon from 0, so this is 1 January 1980, the earliest date a zip
  // entry can carry. The -1 lets mktime work out daylight saving.
  static time_t mktime_1980() {
    struct tm t {};
    t.tm_year = 80;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return mktime(&t);
  }

  Store store_;
  WowClient client_;
};

TEST_F(SnapshotTest, ArchiveHoldsTheWholeFolderWithFixedModesAndDate) {
  fill_wtf();
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 1700000000);
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->id, "_retail___1700000000__snapshot.zip");
  EXPECT_EQ(row->label, "snapshot");
  EXPECT_EQ(row->created_at, 1700000000u);
  EXPECT_EQ(row->path, (backups() / row->id).string());
  EXPECT_EQ(row->size_bytes, fs::file_size(backups() / row->id));
  EXPECT_EQ(row->sha256, *file_sha256_hex(backups() / row->id));
  EXPECT_EQ(row->machine_id, current_machine_info().machine_id);

  const auto entries = read_zip(backups() / row->id);
  // Modes are octal with the file type in front: 0100644 is a regular file, 040755 a folder. They
  // do not depend on the modes on disk. The backslash in "a\\b.txt" came out as a separator, and
  // no "Account/ANN/a/" entry exists, since no such folder was walked.
  const std::map<std::string, std::pair<std::uint32_t, std::string>> expected = {
      {"Config.wtf", {0100644, "SET a \"1\"\n"}},
      {"Account/", {040755, ""}},
      {"Account/ANN/", {040755, ""}},
      {"Account/ANN/SavedVariables/", {040755, ""}},
      {"Account/ANN/SavedVariables/Details.lua", {0100644, std::string(50000, 'd')}},
      {"Account/ANN/.hidden", {0100644, "h"}},
      {"Account/ANN/a/b.txt", {0100644, "slash"}},
      {"Account/Empty/", {040755, ""}},
  };
  EXPECT_EQ(entries, expected);

  // Owner-only folder and files: they hold the user's whole settings.
  struct stat info {};
  // The mask drops the file type bits and leaves the permissions, here checked for the two
  // folders, the archive and the metadata file.
  ASSERT_EQ(::stat(config_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(backups().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((backups() / row->id).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((backups() / "backups_meta.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string meta = read_text(backups() / "backups_meta.json");
  // The metadata text ends at its closing brace, with no line break after it.
  EXPECT_EQ(meta.back(), '}');
  auto stored = load_backups_meta(backups());
  ASSERT_TRUE(stored.contains(row->id));
  EXPECT_EQ(stored[row->id].sha256, row->sha256);
  EXPECT_FALSE(stored[row->id].cloud_id.has_value());
}

// Entries are deflated on several threads and stored as they came: the archive reads back
// whole through every reader the program has (libzip with its consistency checks, the
// directory reader and the direct entry reader of the restore and the installer), and through
// `unzip -t` where it is installed. Empty, tiny, large and incompressible files alike.
TEST_F(SnapshotTest, EntriesDeflatedOnSeveralThreadsReadBackEverywhere) {
  std::map<std::string, std::string> files;
  // State of a xorshift generator. It has to start from something other than 0, or it would stay
  // 0; the fixed start gives the same bytes on each run.
  std::uint64_t noise = 88172645463325252ull;
  // The remainder by 4 picks the kind, so there are 60 files of each, and the remainder by 7
  // spreads them over seven account folders. The full index in the file name keeps the names
  // distinct.
  for (int i = 0; i < 240; ++i) {
    std::string bytes;
    switch (i % 4) {
      case 0: break;  // empty
      case 1: bytes = format("SavedVar{} = {{ [\"x\"] = {} }}\n", i, i); break;
      case 2:
        for (int k = 0; k < 4000; ++k) bytes += format("\t[\"key{}\"] = {},\n", k % 97, k * i);
        break;
      default:
        bytes.resize(70000 + static_cast<std::size_t>(i));
        for (auto& c : bytes) {
          // Noise has no repeats for deflate to use, so these entries come out about as large as
          // they went in, unlike the repetitive text of the case above.
          noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
          c = static_cast<char>(noise);
        }
    }
    files[format("Account/A{}/SavedVariables/F{}.lua", i % 7, i)] = bytes;
  }
  for (const auto& [name, bytes] : files) write_text(wtf() / name, bytes);
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 1700000000);
  ASSERT_TRUE(row) << row.error();
  const fs::path archive = backups() / row->id;

  std::map<std::string, std::string> read_back;
  for (const auto& [name, entry] : read_zip(archive)) {
    // Folder entries are left out because the expected map holds files alone.
    if (!name.ends_with('/')) read_back[name] = entry.second;
  }
  EXPECT_EQ(read_back, files);

  const std::string bytes = read_text(archive);
  auto entries = central_directory_entries(bytes);
  ASSERT_TRUE(entries) << entries.error();
  std::string buffer(4096, '\0');
  std::size_t checked = 0;
  for (const auto& entry : *entries) {
    if (entry.name.ends_with('/')) continue;
    ASSERT_TRUE(entry.direct) << entry.name;
    // Method 8 is deflate in the zip format; it is expected for the empty files too.
    EXPECT_EQ(entry.method, 8) << entry.name;
    std::string out;
    EXPECT_EQ(read_entry_direct(bytes, entry, buffer, [&](std::string_view chunk) {
                // Appends, because the contents of one entry may arrive in several pieces.
                out += chunk;
                return true;
              }),
              EntryRead::Done)
        << entry.name;
    EXPECT_EQ(out, files[entry.name]) << entry.name;
    ++checked;
  }
  // Without this count, a directory that lists too few entries would pass the loop unnoticed.
  EXPECT_EQ(checked, files.size());

  auto tested = run_process({"unzip", "-t", "-q", archive.string()}, RunOptions{.timeout = std::chrono::seconds(60)});
  // The checks above have run by now, so a missing unzip costs this last reader alone.
  if (!tested) GTEST_SKIP() << "unzip is not installed: " << tested.error();
  EXPECT_EQ(tested->exit_code, 0) << tested->out << tested->err;
}

TEST_F(SnapshotTest, LinkedWtfFolderIsReadThroughTheLink) {
  const fs::path elsewhere = root() / "settings";
  write_text(elsewhere / "Config.wtf", "linked");
  // The WTF folder itself is the link here, and the walk has to go through it, while the folder
  // link made below it is not followed. Following that one would lead back to the top without end.
  fs::create_directory_symlink(elsewhere, wtf());
  fs::create_directories(elsewhere / "Inner");
  fs::create_directory_symlink(elsewhere, elsewhere / "Inner/loop");  // a link to a folder: its entry only
  fs::create_symlink(elsewhere / "Config.wtf", elsewhere / "copy.wtf");
  // A link whose target is gone is left out and does not fail the snapshot, unlike a file that
  // exists but cannot be read.
  fs::create_symlink(elsewhere / "gone", elsewhere / "dangling");
  auto row = create_local_wtf_backup(store_, client_, "linked", 1);
  ASSERT_TRUE(row) << row.error();
  const auto entries = read_zip(backups() / row->id);
  std::vector<std::string> names;
  for (const auto& [name, value] : entries) names.push_back(name);
  // The names come sorted out of the map, so this checks which entries exist and not their order
  // in the archive.
  EXPECT_EQ(names, (std::vector<std::string>{"Config.wtf", "Inner/", "Inner/loop/", "copy.wtf"}));
  EXPECT_EQ(entries.at("copy.wtf").second, "linked");
}

TEST_F(SnapshotTest, EmptyFolderGivesAValidArchiveAndMissingFolderNothing) {
  auto missing = create_local_wtf_backup(store_, client_, std::nullopt, 5);
  EXPECT_EQ(missing, fail(std::string(kNoWtfFolder)));
  // The failed attempt must not leave a snapshot behind.
  EXPECT_TRUE(list_local_wtf_backups(store_, client_).value().empty());

  fs::create_directories(wtf());
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 6);
  ASSERT_TRUE(row) << row.error();
  // The WTF folder gets no entry of its own. read_zip also checks that libzip opens the archive,
  // so empty here means valid with nothing in it.
  EXPECT_TRUE(read_zip(backups() / row->id).empty());
}

// A regular file that even the superuser may not open for reading: a kernel setting that
// can only be written. None when this system has none of them.
std::optional<fs::path> write_only_kernel_file() {
  for (const char* candidate : {"/proc/sys/vm/drop_caches", "/proc/sys/vm/compact_memory", "/sys/bus/cpu/uevent"}) {
    struct stat info {};
    if (::stat(candidate, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Opening for reading changes nothing in the kernel, since these settings act on a write. A
    // candidate that does open is of no use and is passed over.
    const int fd = ::open(candidate, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // Matches the "Permission denied" the test expects; any other error moves on to the next
    // candidate.
    if (errno == EACCES) return fs::path(candidate);
  }
  return std::nullopt;
}

TEST_F(SnapshotTest, UnreadableFileFailsAndLeavesNothingThatLists) {
  fill_wtf();
  const fs::path locked = wtf() / "Account/ANN/SavedVariables/Locked.lua";
  // A file without read permission; the superuser reads those, so for it a link to a file
  // that nobody may read (a linked file is archived with its bytes).
  const bool root = ::geteuid() == 0;
  if (root) {
    const auto unreadable = write_only_kernel_file();
    if (!unreadable) {
      GTEST_SKIP() << "no file here that the superuser cannot read";
    }
    fs::create_symlink(*unreadable, locked);
  } else {
    write_text(locked, "x");
    fs::permissions(locked, fs::perms::none);
  }
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 7);
  // Put back before the first assertion that can end the test.
  if (!root) fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(row);
  // The message names the path inside WTF, also when that path is a link to the unreadable file.
  EXPECT_EQ(row.error(), "Failed reading " + locked.string() + ": Permission denied");
  // No partial archive stays: nothing lists, counts or restores.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(backups())) {
    // Lock files may stay; anything else, the metadata file included, counts as a leftover.
    if (!e.path().filename().string().ends_with(".lock")) left.push_back(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << left.size();
  EXPECT_TRUE(list_local_wtf_backups(store_, client_).value().empty());
}

TEST_F(SnapshotTest, ListingRetentionAndDeletion) {
  fill_wtf();
  const WowClient classic = make_client("_classic_");
  fs::create_directories(fs::path(classic.path) / "WTF");
  ASSERT_TRUE(create_local_wtf_backup(store_, classic, "other", 100));
  // One more than the ten that are kept per client: the eleventh run removes time 1 and leaves 2
  // to 11.
  for (std::uint64_t t = 1; t <= 11; ++t) ASSERT_TRUE(create_local_wtf_backup(store_, client_, "x", t));

  auto rows = list_local_wtf_backups(store_, client_).value();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().created_at, 11u);
  EXPECT_EQ(rows.back().created_at, 2u);
  EXPECT_FALSE(fs::exists(backups() / "_retail___1__x.zip"));
  auto meta = load_backups_meta(backups());
  EXPECT_FALSE(meta.contains("_retail___1__x.zip"));
  EXPECT_EQ(meta.size(), 11u);  // ten of this client and the other client's one
  // The limit counts per client, so eleven new snapshots of one client leave the other's alone.
  ASSERT_EQ(list_local_wtf_backups(store_, classic).value().size(), 1u);

  // Same label within the same second: the second replaces the first.
  ASSERT_TRUE(create_local_wtf_backup(store_, client_, "x", 11));
  EXPECT_EQ(list_local_wtf_backups(store_, client_).value().size(), 10u);

  // A name without a label lists with the time; one with a bad time sorts last.
  fs::copy_file(backups() / "_retail___11__x.zip", backups() / "_retail___1700000000.zip");
  fs::copy_file(backups() / "_retail___11__x.zip", backups() / "_retail___x__y.zip");
  rows = list_local_wtf_backups(store_, client_).value();
  // The ten kept plus the two copies: listing drops nothing, as the limit is applied when a
  // snapshot is created.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front().id, "_retail___1700000000.zip");
  EXPECT_EQ(rows.front().label, "snapshot");
  EXPECT_EQ(rows.back().id, "_retail___x__y.zip");
  EXPECT_EQ(rows.back().created_at, 0u);
  // The listing gave the new archives their entries.
  meta = load_backups_meta(backups());
  EXPECT_EQ(meta.at("_retail___x__y.zip").sha256, *file_sha256_hex(backups() / "_retail___x__y.zip"));

  ASSERT_TRUE(delete_local_wtf_backup(store_, "_retail___x__y.zip"));
  EXPECT_FALSE(fs::exists(backups() / "_retail___x__y.zip"));
  EXPECT_FALSE(load_backups_meta(backups()).contains("_retail___x__y.zip"));
  EXPECT_TRUE(delete_local_wtf_backup(store_, "_retail___99__gone.zip"));  // nothing there: no error

  // Hostile ids change nothing.
  write_text(root() / "x.zip", "outside");
  // Compared as text at the end, so even a rewrite with other formatting would show.
  const std::string before = read_text(backups() / "backups_meta.json");
  for (const std::string id : {"../x.zip", "backups_meta.json", "..\\x.zip", "a/b.zip"}) {
    EXPECT_EQ(delete_local_wtf_backup(store_, id), fail(std::string("Invalid backup ID"))) << id;
  }
  EXPECT_TRUE(fs::exists(root() / "x.zip"));
  EXPECT_EQ(read_text(backups() / "backups_meta.json"), before);
}

TEST_F(SnapshotTest, ListingThatCannotReadItsFolderFailsRatherThanListingNothing) {
  fill_wtf();
  ASSERT_TRUE(create_local_wtf_backup(store_, client_, "kept", 1700000000));
  // The folder set aside and a file in its place: no listing may read as "no snapshots".
  fs::rename(backups(), root() / "aside");
  write_text(backups(), "not a folder");
  auto listed = list_local_wtf_backups(store_, client_);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Failed creating backups dir: ")) << listed.error();

  // The file has to go first, because a folder cannot be renamed onto a file.
  fs::remove(backups());
  fs::rename(root() / "aside", backups());
  listed = list_local_wtf_backups(store_, client_);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].label, "kept");
}

TEST_F(SnapshotTest, MetaFileReadingRules) {
  fill_wtf();
  auto row = create_local_wtf_backup(store_, client_, std::nullopt, 3);
  ASSERT_TRUE(row);
  const MachineInfo self = current_machine_info();
  // Array form with trailing defaults; empty machine fields list as this machine's.
  write_text(backups() / "backups_meta.json",
             "{\"" + row->id + "\": [\"abc\", \"\", \"\", \"\", \"\", \"cloud-7\"], \"junk.zip\": {\"extra\": 1}}");
  // In the array form the digest comes first and the cloud id sixth. An existing entry is taken as
  // it stands, so "abc" is listed without hashing the archive. "junk.zip" has no archive and gives
  // no row, and its unknown field is ignored.
  auto rows = list_local_wtf_backups(store_, client_).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sha256, "abc");
  EXPECT_EQ(rows[0].cloud_id, std::optional<std::string>("cloud-7"));
  EXPECT_EQ(rows[0].machine_name, self.machine_name);
  // The machine name was filled in for the listed row; the stored entry keeps its empty text.
  EXPECT_EQ(load_backups_meta(backups()).at(row->id).machine_name, "");

  // Invalid JSON: every archive gets a fresh entry with this machine and its digest.
  write_text(backups() / "backups_meta.json", "{not json");
  rows = list_local_wtf_backups(store_, client_).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sha256, *file_sha256_hex(backups() / row->id));
  EXPECT_EQ(load_backups_meta(backups()).at(row->id).machine_id, self.machine_id);

  // A null for a text field rejects the document.
  write_text(backups() / "backups_meta.json", "{\"" + row->id + "\": {\"sha256\": null}}");
  // One bad field empties the whole result, not just its own entry.
  EXPECT_TRUE(load_backups_meta(backups()).empty());
}

}  // namespace
}  // namespace corvanthe
