/*
 * Exercises how the TOC files of add-on folders are chosen, parsed and merged, using real files
 * under a temporary directory. The fixture makes an empty AddOns folder before a test and deletes
 * the whole tree afterwards, so a test writes its files first and then calls the function it
 * checks. The cases go from picking one file for a game flavour, through reading its keys, to a
 * scan that merges several TOC files of one folder into one record. Text clean-up is checked
 * without the fixture.
 */
#include "addons/toc.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

class TocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_temp_dir("cv-toc");
    addons_ = root_ / "AddOns";
    fs::create_directories(addons_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void toc(const std::string& folder, const std::string& file, const std::string& text) {
    write_text(addons_ / folder / file, text);
  }
  // Turns "no TOC found" into an empty string, so one string comparison covers both outcomes and
  // the temporary path stays out of the expected values.
  std::string chosen(const std::string& folder, Flavor flavor) {
    auto found = find_toc_file(addons_ / folder, folder, flavor);
    return found ? found->filename().string() : "";
  }

  fs::path root_;
  fs::path addons_;
};

TEST_F(TocTest, FlavourPicksItsSuffixBeforeThePlainName) {
  toc("Foo", "Foo_Mainline.toc", "## Title: Foo\n");
  toc("Foo", "Foo.toc", "## Title: Foo\n");
  toc("Foo", "Foo_Vanilla.toc", "## Title: Foo\n");
  // Bar has no plain Bar.toc, so its cases can only be met by a suffixed file. Bar-Cata.toc shows
  // that a hyphen joins the suffix as well as an underscore does.
  toc("Bar", "Bar_Classic.toc", "");
  toc("Bar", "Bar-Cata.toc", "");
  toc("Bar", "Bar_TBC.toc", "");
  struct Case {
    std::string folder;
    Flavor flavor;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Foo", Flavor::Retail, "Foo_Mainline.toc"},   {"Foo", Flavor::RetailPtr, "Foo_Mainline.toc"},
      {"Foo", Flavor::Unknown, "Foo_Mainline.toc"},  {"Foo", Flavor::ClassicEra, "Foo_Vanilla.toc"},
      {"Foo", Flavor::ClassicAnniversary, "Foo_Vanilla.toc"}, {"Foo", Flavor::Forever, "Foo.toc"},
      {"Foo", Flavor::Classic, "Foo.toc"},           {"Bar", Flavor::Classic, "Bar-Cata.toc"},
      {"Bar", Flavor::ClassicPtr, "Bar-Cata.toc"},   {"Bar", Flavor::ClassicEra, "Bar_Classic.toc"},
      {"Bar", Flavor::ClassicAnniversary, "Bar_TBC.toc"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(c.folder, c.flavor), c.expected) << c.folder << " " << int(c.flavor);
}

TEST_F(TocTest, DirectoryFallbackFindsOtherLetterCaseThenAnyToc) {
  toc("Foo", "foo.TOC", "");
  toc("Foo", "readme.txt", "");
  toc("Odd", "Other.toc", "");
  fs::create_directories(addons_ / "None");
  toc("None", "notes.txt", "");
  EXPECT_EQ(chosen("Foo", Flavor::Retail), "foo.TOC");
  EXPECT_EQ(chosen("Odd", Flavor::Retail), "Other.toc");
  EXPECT_EQ(chosen("None", Flavor::Retail), "");
}

TEST_F(TocTest, ParsesKeysFilesAndCleansTitles) {
  // The text opens with a UTF-8 byte order mark and its first line ends in CRLF. Neither may hide
  // the Title key or end up in its value.
  toc("Foo", "Foo.toc",
      "\xEF\xBB\xBF## Title: |cFF00FF00My|r |TInterface\\Icons\\x:0|tAddon\r\n"
      "## Version: 1.2.3\n## Version: 9.9.9\n## Author: |cffff0000Someone|r\n## Notes: Does things\n"
      "## Interface: 110200, 50500\n## X-Curse-Project-ID: +123\n## X-WoWI-ID: 4567\n## X-Wago-ID:\n"
      "## Title-deDE: Mein Addon\n##NoColon\n#Title: x\n\n  Libs\\LibStub\\LibStub.lua  \nCore.lua\n");
  auto meta = parse_toc_file(addons_ / "Foo", "Foo", addons_ / "Foo" / "Foo.toc");
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->title, "My Addon");
  // Of two Version lines the first one counts.
  EXPECT_EQ(meta->version, "1.2.3");
  EXPECT_EQ(meta->author, "Someone");
  EXPECT_EQ(meta->notes, "Does things");
  EXPECT_EQ(meta->interface, "110200, 50500");
  // The sign in "+123" is accepted and the value becomes a number, while the WoWInterface id stays
  // text. The empty X-Wago-ID counts as absent.
  EXPECT_EQ(meta->curse_project_id, 123u);
  EXPECT_EQ(meta->wowi_id, "4567");
  EXPECT_EQ(meta->wago_id, std::nullopt);
  EXPECT_EQ(meta->part_of, std::nullopt);
  // Lines starting with "#" are never files, even without a colon. Blank lines are skipped, outer
  // spaces trimmed and backslashes turned into slashes.
  EXPECT_EQ(meta->files, (std::vector<std::string>{"Libs/LibStub/LibStub.lua", "Core.lua"}));
}

TEST_F(TocTest, TitleFallsBackToTheFolderName) {
  toc("Empty", "Empty.toc", "## Title:\n");
  // This title is not empty until its colour codes are removed, so the fallback has to be decided
  // after cleaning.
  toc("Codes", "Codes.toc", "## Title: |cFF112233|r\n");
  toc("None", "None.toc", "## Version: 1\n");
  for (const std::string name : {"Empty", "Codes", "None"}) {
    auto meta = parse_toc_file(addons_ / name, name, addons_ / name / (name + ".toc"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->title, name);
  }
  auto missing = parse_toc_file(addons_ / "Gone", "Gone", addons_ / "Gone" / "Gone.toc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to read " + (addons_ / "Gone" / "Gone.toc").string() + ": "));
}

TEST(TocText, Escapes) {
  // Texture spans go first: one broken by a colour code is not a span, and stays once the
  // colour code is gone.
  EXPECT_EQ(clean_toc_text("|TPath|cFF00FF00x:0|tName|r"), "|TPathx:0|tName");
  EXPECT_EQ(clean_toc_text("|TA:0|t|cFF00FF00B|r |TC|t"), "B");
  // "zz" is not hexadecimal, so the opening code stays as text, while the closing |r and the outer
  // spaces still go.
  EXPECT_EQ(clean_toc_text("  |cFFzz0000Bad|r  "), "|cFFzz0000Bad");
}

TEST_F(TocTest, ScanListsFoldersSortedAndFillsIdsFromOtherTocs) {
  toc("Foo", "Foo.toc", "## Title: beta\n## X-Curse-Project-ID: 77\n");
  toc("Foo", "Foo_Vanilla.toc", "## Title: Vanilla Title\n## Version: 2.0\n## X-Wago-ID: wago1\n## X-WoWI-ID: w1\n");
  // Foo_Vanilla.toc sorts before this file, so its wago1 beats wago2. Part-Of is still taken from
  // here because gaps are filled field by field.
  toc("Foo", "Foo_Wrath.toc", "## X-Wago-ID: wago2\n## X-Part-Of: Parent\n");
  toc("Alpha1", "Alpha1.toc", "## Title: Alpha\n");
  toc("Alpha2", "Alpha2.toc", "## Title: alpha\n");
  // Folders are left out by name: the dot folder and the "Blizzard_" prefix. The prefix is
  // case-sensitive, so blizzard_x is listed.
  toc(".git", "x.toc", "");
  toc("Blizzard_Deprecated", "Blizzard_Deprecated.toc", "");
  toc("blizzard_x", "blizzard_x.toc", "## Title: zed\n");
  fs::create_directories(addons_ / "NoToc");
  write_text(addons_ / "loose.toc", "## Title: loose\n");

  auto folders = scan_addon_folders(addons_, Flavor::Retail);
  std::vector<std::string> titles;
  for (const auto& f : folders) titles.push_back(f.title);
  // Alpha and alpha are equal once lower-cased: the listing order decides between them.
  ASSERT_EQ(titles.size(), 4u);
  // The order follows titles, not folder names: blizzard_x would come before Foo, but its title
  // "zed" puts it last.
  EXPECT_EQ(titles[2], "beta");
  EXPECT_EQ(titles[3], "zed");
  EXPECT_EQ((std::set<std::string>{titles[0], titles[1]}), (std::set<std::string>{"Alpha", "alpha"}));

  const TocMetadata& foo = folders[2];
  EXPECT_EQ(foo.folder_name, "Foo");
  EXPECT_EQ(foo.folder_path, addons_ / "Foo");
  EXPECT_EQ(foo.toc_path, addons_ / "Foo" / "Foo.toc");
  EXPECT_EQ(foo.curse_project_id, 77u);  // the main TOC's value wins
  EXPECT_EQ(foo.wago_id, "wago1");       // first other TOC in path order
  EXPECT_EQ(foo.wowi_id, "w1");
  EXPECT_EQ(foo.part_of, "Parent");
  EXPECT_EQ(foo.version, "2.0");
  EXPECT_EQ(foo.title, "beta");  // titles come from the main TOC alone

  // A missing directory gives an empty list, not an error.
  EXPECT_TRUE(scan_addon_folders(root_ / "missing", Flavor::Retail).empty());
}

}  // namespace
}  // namespace corvanthe
