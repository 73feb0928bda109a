/*
 * Checks which names pass as plain add-on folder names and what deleting a list of names does to a
 * real directory tree. The deletion tests work in a fresh temporary root with Interface/AddOns
 * inside, pass that folder and a list of names to delete_addon_folders, and compare the disk with
 * what should be left. Files placed elsewhere under the same root show whether a deletion reached
 * outside AddOns.
 */
#include "installer/addon_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "immutable_file.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::write_text;

TEST(SafeFolderName, AcceptsPlainNamesOnly) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The explicit length 3 keeps the zero byte in the string; built from the bare literal it would
  // be just "x". Single dots inside a name pass, but a leading dot or two dots in a row do not.
  const std::vector<Case> cases = {
      {"AddonA", true},         {"Foo_Config", true},          {"Addon.With.Dots", true},
      {"", false},              {".", false},                  {"..", false},
      {".git", false},          {".corvanthe-stage-1-1", false}, {"../WTF", false},
      {"a/b", false},           {"a\\b", false},               {"My..Addon", false},
      {"trailing..", false},    {std::string("x\0y", 3), false}, {"/abs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_folder_name(c.name), c.safe) << c.name;
}

class DeleteAddonFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("cv-del");
    addons_ = root_ / "Interface" / "AddOns";
    fs::create_directories(addons_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void folder(const std::string& name) { write_text(addons_ / name / (name + ".toc"), "## Title: x\n"); }

  fs::path root_;
  fs::path addons_;
};

TEST_F(DeleteAddonFolders, RemovesNamedFoldersAndSkipsUnsafeOrMissingNames) {
  folder("Keep");
  folder("Gone");
  write_text(addons_ / "Gone" / "Libs" / "Lib.lua", "x");
  write_text(root_ / "WTF" / "Config.wtf", "SET x 1\n");
  // These two folders really exist, so their survival shows that the names were refused, not
  // merely missing.
  fs::create_directories(addons_ / ".git");
  fs::create_directories(addons_ / "My..Addon");

  // "Gone" comes last: an early stop at any of the nine names before it would leave that folder on
  // disk. Joined to the AddOns path, "." and "" would mean AddOns itself.
  const std::vector<std::string> names = {"../WTF", ".git", ".", "", "..", "a/b", "..\\WTF",
                                          "My..Addon", "Missing", "Gone"};
  auto result = delete_addon_folders(addons_.string(), names);
  ASSERT_TRUE(result) << result.error();

  EXPECT_FALSE(fs::exists(addons_ / "Gone"));
  EXPECT_TRUE(fs::exists(addons_ / "Keep" / "Keep.toc"));
  EXPECT_TRUE(fs::exists(root_ / "WTF" / "Config.wtf"));
  EXPECT_TRUE(fs::exists(addons_ / ".git"));
  EXPECT_TRUE(fs::exists(addons_ / "My..Addon"));
  EXPECT_TRUE(fs::exists(addons_));
}

TEST_F(DeleteAddonFolders, EmptyListAndMissingAddOnsFolderSucceed) {
  EXPECT_TRUE(delete_addon_folders(addons_.string(), {}));
  EXPECT_TRUE(delete_addon_folders((root_ / "nowhere").string(), {"Foo"}));
}

TEST_F(DeleteAddonFolders, SymbolicLinkIsRemovedButItsTargetIsNot) {
  write_text(root_ / "Outside" / "precious.txt", "keep me");
  fs::create_directory_symlink(root_ / "Outside", addons_ / "Linked");
  fs::create_directory_symlink(root_ / "NoSuchTarget", addons_ / "Dangling");

  ASSERT_TRUE(delete_addon_folders(addons_.string(), {"Linked", "Dangling"}));
  // symlink_status looks at the link itself. A plain exists follows it, so a link left behind
  // after its target was deleted would also look removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(addons_ / "Linked")));
  EXPECT_TRUE(fs::exists(root_ / "Outside" / "precious.txt"));
  // A link to nothing counts as nothing there and stays.
  EXPECT_TRUE(fs::is_symlink(addons_ / "Dangling"));
}

TEST_F(DeleteAddonFolders, FirstFailureStopsWithTheFolderName) {
  folder("First");
  folder("Stuck");
  folder("Third");
  // Destroyed when the test body ends, which is before TearDown removes the tree.
  testing::ImmutableFile held(addons_ / "Stuck" / "Stuck.toc");
  if (!held.held()) GTEST_SKIP() << "the file system cannot hold a file immutable here";

  // The stuck folder sits in the middle: "First" stays deleted, with no undo, and "Third" is never
  // reached.
  auto result = delete_addon_folders(addons_.string(), {"First", "Stuck", "Third"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not delete 'Stuck' \u2014 close World of Warcraft if it is open and try again.");
  EXPECT_FALSE(fs::exists(addons_ / "First"));
  EXPECT_TRUE(fs::exists(addons_ / "Third" / "Third.toc"));
}

}  // namespace
}  // namespace corvanthe
