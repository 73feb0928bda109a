// Values checked against data/fingerprint_reference.py, an independent computation run
// once; the constants below are its output.
#include "addons/fingerprint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

TEST(Murmur2Fingerprint, MatchesTheReferenceAndDropsWhiteSpace) {
  struct Case {
    std::string text;
    std::uint32_t expected;
  };
  // "a b\r\n" must equal "ab", and text of nothing but white space must equal the empty text.
  // MurmurHash2 mixes the length into its start value, so the length used has to be the one left
  // after the white space is dropped. The short texts also cover inputs with no full four-byte
  // block, exactly one block, and bytes left over.
  const std::vector<Case> cases = {
      {"", 1540447798u},          {"ab", 1692487918u},          {"a b\r\n", 1692487918u},
      {"abc", 1621425345u},       {"abcd", 3376380438u},        {"hello world", 2824650221u},
      {" \t\r\n \n", 1540447798u}, {"The quick brown fox jumps", 1051591822u},
      {"512", 3645419308u},
  };
  for (const auto& c : cases) EXPECT_EQ(murmur2_fingerprint(c.text), c.expected) << '"' << c.text << '"';
}

// Builds add-on folders under a temporary Interface/AddOns. Files placed in root_ but outside
// addons_ stand for content that no reference or link may bring into a fingerprint.
class FolderFingerprint : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_temp_dir("cv-fp");
    addons_ = root_ / "Interface" / "AddOns";
    fs::create_directories(addons_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The tree of data/fingerprint_reference.py, with files that must not take part.
  fs::path make_foo() {
    const fs::path foo = addons_ / "Foo";
    // The references use backslashes, spell "libs\aceGUI" in other letter case than the folders on
    // disk, and name a file that does not exist, which must be skipped without failing the whole
    // fingerprint.
    write_text(foo / "Foo.toc",
               "## Title: Foo\n## Interface: 110200\nCore.lua\nUI\\Main.xml\nlibs\\aceGUI\\aceGUI.xml\nMissing.lua\n");
    // A second TOC in the same folder, with CRLF line ends. The line "#Skipped.lua" is a comment,
    // so that file is not followed although it exists.
    write_text(foo / "Foo_Vanilla.toc", "## Title: Foo\r\nCore.lua\r\n#Skipped.lua\r\n");
    write_text(foo / "Core.lua", "local a = 1\r\nprint(a)\n");
    write_text(foo / "Skipped.lua", "never named\n");
    // Mixes quote styles and the letter case of tags and attributes, names Frames.lua twice, and
    // adds one path that climbs out of AddOns and one absolute path.
    write_text(foo / "UI" / "Main.xml",
               "<Ui>\n  <Script file='Frames.lua'/>\n  <include FILE=\"..\\..\\..\\WTF\\Config.wtf\"/>\n"
               "  <Script file=\"/etc/hostname\"/>\n  <Script file=\"Frames.lua\"/>\n</Ui>\n");
    write_text(foo / "UI" / "Frames.lua", "Frames = {}\n");
    write_text(foo / "Libs" / "AceGUI" / "AceGUI.xml", "<Ui><Script file=\"AceGUI.lua\"/></Ui>");
    write_text(foo / "Libs" / "AceGUI" / "AceGUI.lua", "AceGUI = LibStub and 1\n");
    write_text(foo / "Bindings.XML", "<Bindings>\n\t<Include file=\"Bind.lua\"/>\n</Bindings>\n");
    write_text(foo / "Bind.lua", "BINDING_HEADER_FOO = 'Foo'\n");
    write_text(foo / "readme.txt", "not loaded\n");
    write_text(foo / "Sub" / "bindings.xml", "<Bindings/>\n");
    // Outside AddOns: reached only if a reference could climb out.
    write_text(root_ / "Interface" / "WTF" / "Config.wtf", "SET secret 1\n");
    return foo;
  }

  fs::path root_;
  fs::path addons_;
};

TEST_F(FolderFingerprint, FollowsTocAndXmlReferencesInsideAddOnsOnly) {
  const fs::path foo = make_foo();
  // The first argument is the boundary that references may not leave; the second is the add-on
  // folder to hash.
  EXPECT_EQ(addon_fingerprint(addons_, foo), std::optional<std::uint32_t>(46367107u));
  // The folder's parent is the default root.
  EXPECT_EQ(addon_fingerprint(foo), std::optional<std::uint32_t>(46367107u));
}

TEST_F(FolderFingerprint, UnreferencedOrUnreadableFilesChangeNothing) {
  const fs::path foo = make_foo();
  write_text(foo / "Extra.lua", "not named anywhere\n");
  // Now this file includes an existing script, and still nothing changes: a bindings file counts
  // only directly in the add-on folder, not in a subfolder.
  write_text(foo / "Sub" / "bindings.xml", "<Bindings><Include file=\"x.lua\"/></Bindings>\n");
  write_text(foo / "Sub" / "x.lua", "x\n");
  EXPECT_EQ(addon_fingerprint(addons_, foo), std::optional<std::uint32_t>(46367107u));
}

TEST_F(FolderFingerprint, OneFileReachedByTwoPathsCountsOnce) {
  write_text(addons_ / "Solo" / "Solo.toc", "## Title: Solo\n");
  EXPECT_EQ(addon_fingerprint(addons_ / "Solo"), std::optional<std::uint32_t>(2925657840u));

  // Core.lua named directly, through a detour and through a symbolic link: hashed once.
  const std::string toc_text = "## Title: Twice\nCore.lua\nSub/../Core.lua\nLink.lua\n";
  write_text(addons_ / "Twice" / "Twice.toc", toc_text);
  write_text(addons_ / "Twice" / "Core.lua", "x = 1\n");
  fs::create_directories(addons_ / "Twice" / "Sub");
  fs::create_symlink("Core.lua", addons_ / "Twice" / "Link.lua");
  // The expected value is built by hand from two hashes, the TOC's and one for Core.lua, although
  // the TOC names three paths that lead to that file.
  const std::uint32_t toc = murmur2_fingerprint(toc_text);
  const std::uint32_t core = murmur2_fingerprint("x = 1\n");
  const std::string joined = toc < core ? std::to_string(toc) + std::to_string(core)
                                        : std::to_string(core) + std::to_string(toc);
  EXPECT_EQ(addon_fingerprint(addons_ / "Twice"), std::optional<std::uint32_t>(murmur2_fingerprint(joined)));
}

// The fingerprint of hashes given in any order: sorted, written in decimal, joined.
std::uint32_t combined(std::vector<std::uint32_t> hashes) {
  // Sorted as numbers, not as text: {20, 3} becomes 3, 20 and is joined to "320", where a text
  // sort would give "203". Equal hashes are all kept, so a file counted twice must be passed
  // twice.
  std::sort(hashes.begin(), hashes.end());
  std::string joined;
  for (std::uint32_t h : hashes) joined += std::to_string(h);
  return murmur2_fingerprint(joined);
}

TEST_F(FolderFingerprint, HardLinksAreTwoPathsAndEachCounts) {
  const std::string toc_text = "## Title: Linked\na.lua\nb.lua\n";
  write_text(addons_ / "Linked" / "Linked.toc", toc_text);
  write_text(addons_ / "Linked" / "a.lua", "shared = true\n");
  // A hard link is a second name with no target to resolve, so a.lua and b.lua remain two
  // different paths. Their equal hashes both go in, which shows that repeats are dropped by path
  // and not by content.
  fs::create_hard_link(addons_ / "Linked" / "a.lua", addons_ / "Linked" / "b.lua");
  const std::uint32_t lua = murmur2_fingerprint("shared = true\n");
  EXPECT_EQ(addon_fingerprint(addons_ / "Linked"),
            std::optional<std::uint32_t>(combined({murmur2_fingerprint(toc_text), lua, lua})));
}

TEST_F(FolderFingerprint, LinksThatLeadOutOfAddOnsAreNotRead) {
  // Outside AddOns: a secret, a folder holding it, and a TOC file.
  write_text(root_ / "secret.txt", "password\n");
  write_text(root_ / "Outside.toc", "## Title: Outside\n");
  // Tries three ways out: through a linked folder, through a linked file, and through Extra.toc, a
  // linked TOC lying directly in the add-on folder. Just the real TOC and Core.lua may count.
  const std::string toc_text = "## Title: Leak\nlink/secret.txt\nfile.lua\nCore.lua\n";
  write_text(addons_ / "Leak" / "Leak.toc", toc_text);
  write_text(addons_ / "Leak" / "Core.lua", "x = 1\n");
  write_text(addons_ / "Shared" / "Lib.lua", "lib = 1\n");
  fs::create_directory_symlink(root_, addons_ / "Leak" / "link");
  fs::create_symlink(root_ / "secret.txt", addons_ / "Leak" / "file.lua");
  fs::create_symlink(root_ / "Outside.toc", addons_ / "Leak" / "Extra.toc");
  const std::uint32_t inside = combined({murmur2_fingerprint(toc_text), murmur2_fingerprint("x = 1\n")});
  EXPECT_EQ(addon_fingerprint(addons_, addons_ / "Leak"), std::optional<std::uint32_t>(inside));

  // A link that stays inside AddOns is followed; so is an add-on folder that is itself a
  // link the user made (its own files count).
  fs::create_symlink(addons_ / "Shared" / "Lib.lua", addons_ / "Leak" / "Lib.lua");
  // Adding the line changes the TOC's own hash too, so the expected value uses the new text as
  // well as the hash of Lib.lua.
  write_text(addons_ / "Leak" / "Leak.toc", toc_text + "Lib.lua\n");
  EXPECT_EQ(addon_fingerprint(addons_, addons_ / "Leak"),
            std::optional<std::uint32_t>(combined({murmur2_fingerprint(toc_text + "Lib.lua\n"),
                                                   murmur2_fingerprint("x = 1\n"), murmur2_fingerprint("lib = 1\n")})));
  write_text(root_ / "Dev" / "Dev.toc", "## Title: Dev\nCore.lua\n");
  write_text(root_ / "Dev" / "Core.lua", "dev = 1\n");
  // Dev's files really lie outside AddOns, yet they count because the add-on folder itself is the
  // link. In Leak, the links inside the folder led out, and those are refused.
  fs::create_directory_symlink(root_ / "Dev", addons_ / "Dev");
  EXPECT_EQ(addon_fingerprint(addons_, addons_ / "Dev"),
            std::optional<std::uint32_t>(
                combined({murmur2_fingerprint("## Title: Dev\nCore.lua\n"), murmur2_fingerprint("dev = 1\n")})));
}

TEST_F(FolderFingerprint, LargeFilesHashInPiecesAsTheyWouldWhole) {
  // Past the whole-read size: streamed in two passes. The TOC's lines beyond its first MiB
  // are not followed, but its whole text is hashed.
  std::string lua;
  while (lua.size() < (std::size_t{9} << 20) + 3) lua += "local value = 12345 -- padding\r\n\t";
  // Big.lua is named in the first lines, so it is followed. The script is a little over 9 MiB and
  // full of white space, so dropping it has to work across the borders between pieces. The length
  // that starts the hash is known only once all the text has been read, hence the need for two
  // passes.
  std::string toc_text = "## Title: Big\nBig.lua\n";
  // One comment line of 9 MiB pushes "Late.lua" far past the first MiB. That file exists, so its
  // absence from the expected value shows that the line was not followed.
  toc_text += std::string((std::size_t{9} << 20), '#') + "\nLate.lua\n";
  write_text(addons_ / "Big" / "Big.toc", toc_text);
  write_text(addons_ / "Big" / "Big.lua", lua);
  write_text(addons_ / "Big" / "Late.lua", "late = 1\n");
  EXPECT_EQ(addon_fingerprint(addons_, addons_ / "Big"),
            std::optional<std::uint32_t>(combined({murmur2_fingerprint(toc_text), murmur2_fingerprint(lua)})));
}

TEST_F(FolderFingerprint, FolderWithoutTocOrBindingsHasNone) {
  write_text(addons_ / "Docs" / "readme.txt", "hello\n");
  fs::create_directories(addons_ / "Empty");
  // No starting file means no fingerprint at all, which callers can tell apart from the hash of
  // empty text, 1540447798. A folder that does not exist gets the same answer and no error.
  EXPECT_EQ(addon_fingerprint(addons_ / "Docs"), std::nullopt);
  EXPECT_EQ(addon_fingerprint(addons_ / "Empty"), std::nullopt);
  EXPECT_EQ(addon_fingerprint(addons_ / "Missing"), std::nullopt);
}

TEST_F(FolderFingerprint, IncludePathsResolveWithoutLetterCaseAndStayInside) {
  const fs::path foo = make_foo();
  struct Case {
    fs::path directory;
    std::string relative;
    std::optional<fs::path> expected;
  };
  // The expected paths carry the letters found on disk, not those of the reference: "../core.LUA"
  // from UI gives Foo/Core.lua. Interface/WTF/Config.wtf exists, so it is refused for where it
  // lies and not because it is missing.
  const std::vector<Case> cases = {
      {foo, "libs/aceGUI/aceGUI.xml", foo / "Libs" / "AceGUI" / "AceGUI.xml"},
      {foo, "Core.lua", foo / "Core.lua"},
      {foo / "UI", "../core.LUA", foo / "Core.lua"},
      {foo, "./UI//Frames.lua", foo / "UI" / "Frames.lua"},
      {foo, "libs/nothing/aceGUI.xml", std::nullopt},
      {foo, "UI", std::nullopt},  // a folder, not a file
      {foo / "UI", "../../../WTF/Config.wtf", std::nullopt},
      {foo, "../../WTF/Config.wtf", std::nullopt},
      {foo, "/etc/hostname", std::nullopt},
      {root_, "Interface/WTF/Config.wtf", std::nullopt},  // the directory itself is outside
  };
  for (const auto& c : cases) {
    auto got = join_include_path(addons_, c.directory, c.relative);
    // Paths compare component by component, so Foo/UI/../Core.lua would not equal Foo/Core.lua.
    // Normalising leaves just the question of which file was found.
    if (got) got = got->lexically_normal();
    EXPECT_EQ(got, c.expected) << c.relative;
  }
  // A path that climbs to AddOns and down into a sibling stays inside.
  write_text(addons_ / "Shared" / "Lib.lua", "x\n");
  // Compared without normalising, so this answer must come back with no ".." left in it.
  EXPECT_EQ(join_include_path(addons_, foo, "../shared/lib.lua"), addons_ / "Shared" / "Lib.lua");
}

TEST_F(FolderFingerprint, ParallelPassGivesTheValuesAndOrderOfASerialPass) {
  std::vector<fs::path> folders;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Addon" + std::to_string(i);
    write_text(addons_ / name / (name + ".toc"), "## Title: " + name + "\nMain.lua\n");
    // Each script has its own length, from 1 byte for Addon0 to 1444 for Addon39, so results
    // placed in the wrong slots would not match.
    write_text(addons_ / name / "Main.lua", std::string(static_cast<std::size_t>(i) * 37, 'x') + "\n");
    folders.push_back(addons_ / name);
  }
  // A folder without a result still takes up its slot, which keeps the answers lined up with the
  // input.
  folders.push_back(addons_ / "Missing");
  // A null pool means the serial pass, the yardstick for the parallel runs below.
  const auto serial = addon_fingerprints(addons_, folders, nullptr);
  ASSERT_EQ(serial.size(), folders.size());
  EXPECT_EQ(serial.back(), std::nullopt);
  for (std::size_t i = 0; i + 1 < folders.size(); ++i) EXPECT_EQ(serial[i], addon_fingerprint(folders[i]));

  TaskPool pool(3, "fingerprint-test");
  EXPECT_EQ(addon_fingerprints(addons_, folders, &pool), serial);
  // From a worker of the same pool, with every other worker busy too.
  std::vector<std::optional<std::uint32_t>> from_workers[3];
  for (auto& slot : from_workers) {
    // Three tasks fill all three workers, and each asks the same pool for more work. If a call
    // only queued its folders and waited for another worker, none would ever be free and wait_idle
    // would not return. The pointer to the slot is copied into the task, so each one writes to its
    // own slot and needs no lock.
    pool.spawn([&, out = &slot] { *out = addon_fingerprints(addons_, folders, &pool); });
  }
  // The slots may be read only after this, when no task can still be writing to them.
  pool.wait_idle();
  for (const auto& got : from_workers) EXPECT_EQ(got, serial);
}

}  // namespace
}  // namespace corvanthe
