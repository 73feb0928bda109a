// The staged installer over archives built here: which folders an archive installs, which
// archives are refused, the parallel extraction, and the swap with its undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/cpus.hpp"
#include "installer/staged_install.hpp"
#include "installer/zip_archive.hpp"
#include "installer_fixture.hpp"

namespace corvanthe {
namespace {

using testing::ZipBuilder;
using testing::has_install_leftovers;
using testing::tree_of;
using Tree = std::map<std::string, std::string>;

class StagedInstallTest : public testing::AddonsFolderTest {
 protected:
  Result<std::vector<std::string>> install(const ZipBuilder& zip, const std::vector<std::string>& previous = {}) {
    auto result = install_addon_zip(zip.build(), addons().string(), previous);
    EXPECT_FALSE(has_install_leftovers(addons()));
    return result;
  }
  void put(const std::string& rel, const std::string& text) { testing::write_text(addons() / rel, text); }
};

struct LayoutCase {
  const char* label;
  std::vector<std::string> names;  // files, or folders when ending in "/"
  std::vector<std::string> folders;
};

TEST_F(StagedInstallTest, ArchiveShapesInstallTheirAddonFolders) {
  const std::vector<LayoutCase> cases = {
      {"wrapper with two add-ons", {"Pack/AddonA/AddonA.toc", "Pack/AddonB/AddonB.toc"}, {"AddonA", "AddonB"}},
      {"wrapper two levels deep", {"Pack/Sub/AddonA/AddonA.toc", "Pack/Sub/AddonA/core.lua"}, {"AddonA"}},
      {"loose file beside the add-on", {"AddonA/AddonA.toc", "README.txt"}, {"AddonA"}},
      {"loose file beside the wrapper keeps it whole", {"Pack/AddonA/AddonA.toc", "README.txt"}, {"Pack"}},
      {"folder without a toc of its own", {"AddonA/AddonA.toc", "Libs/Shared.lua"}, {"AddonA", "Libs"}},
      {"macOS forks and hidden folders",
       {"__MACOSX/AddonA/._AddonA.toc", ".github/workflow.yml", "AddonA/AddonA.toc"},
       {"AddonA"}},
      {"macOS forks of a wrapped archive",
       {"Pack/AddonA/AddonA.toc", "__MACOSX/Pack/AddonA/._AddonA.toc", "__MACOSX/Pack/._AddonA"},
       {"AddonA"}},
      {"unsafe folder names are skipped", {"AddonA/AddonA.toc", "My..Addon/x.lua", ".hidden/x.lua"}, {"AddonA"}},
      {"byte order", {"aAddon/aAddon.toc", "ZAddon/ZAddon.toc"}, {"ZAddon", "aAddon"}},
      {"dot parts", {"a/./b.toc", "a/./b.lua"}, {"a"}},
      {"toc extension in any case", {"AddonA/AddonA.TOC"}, {"AddonA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(addons());
    ZipBuilder zip;
    for (const auto& name : c.names) {
      if (name.ends_with('/')) {
        zip.dir(name);
      } else {
        zip.file(name, "-- " + name);
      }
    }
    auto result = install(zip);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.folders);
    // Exactly the folders, and nothing of the loose or excluded entries.
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(addons())) present.push_back(entry.path().filename().string());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, c.folders);
  }
}

TEST_F(StagedInstallTest, WrappedFilesLandUnderTheirFolder) {
  auto result = install(ZipBuilder()
                            .file("Pack/Sub/AddonA/AddonA.toc", "## Title: A")
                            .file("Pack/Sub/AddonA/media/icon.tga", "ICON")
                            .dir("Pack/Sub/AddonA/empty/")
                            .file("Pack/Sub/notes.txt", "wrapper level"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_of(addons()), (Tree{{"AddonA", "dir"},
                                     {"AddonA/AddonA.toc", "file:## Title: A"},
                                     {"AddonA/empty", "dir"},
                                     {"AddonA/media", "dir"},
                                     {"AddonA/media/icon.tga", "file:ICON"}}));
}

TEST_F(StagedInstallTest, RefusedArchivesWriteNothing) {
  struct Refusal {
    const char* label;
    std::string bytes;
    std::string_view message;
  };
  auto with = [](std::string name) {
    return ZipBuilder().file("AddonA/AddonA.toc", "t").file(std::move(name), "evil").build();
  };
  ZipBuilder forged_size;
  forged_size.file("AddonA/AddonA.toc", "t")
      .entry({.name = "AddonA/big.lua", .data = "tiny", .declared_size = std::uint64_t{3} << 30});
  const std::vector<Refusal> cases = {
      {"not a zip", "PK but not really an archive", kInvalidArchive},
      {"empty archive", ZipBuilder().build(), kNotAnAddon},
      {"toc only at the root", ZipBuilder().file("AddonA.toc", "t").file("AddonA.lua", "l").build(), kNotAnAddon},
      {"no folder qualifies", ZipBuilder().file(".hidden/x.toc", "t").build(), kNoAddonFolders},
      {"climbs out", with("../x.lua"), kUnsafeArchivePaths},
      {"climbs out later", with("AddonA/../../x.lua"), kUnsafeArchivePaths},
      {"absolute", with("/etc/x"), kUnsafeArchivePaths},
      {"NUL in the name", with(std::string("AddonA/x\0/../../../evil.lua", 27)), kUnsafeArchivePaths},
      {"more than 1 GiB to write", forged_size.build(), kArchiveTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = install_addon_zip(c.bytes, addons().string(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_TRUE(!fs::exists(addons()) || fs::is_empty(addons()));
  }
}

TEST_F(StagedInstallTest, CentralDirectoryNamesKeepNulBytes) {
  const std::string nul_name("A/x\0y.lua", 9);
  auto names = central_directory_names(ZipBuilder().file("A/A.toc", "t").file(nul_name, "n").build());
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"A/A.toc", nul_name}));
  EXPECT_FALSE(central_directory_names("not a zip"));
}

TEST_F(StagedInstallTest, EntriesNamingOneFileAreWrittenOnceLastWins) {
  auto zip = ZipBuilder()
                 .file("AddonA/AddonA.toc", "t")
                 .file("AddonA/x.lua", "first")
                 .file("AddonA/./x.lua", "second")
                 .file("AddonA//x.lua", "third")
                 .file("AddonA/y.lua", "one")
                 .file("AddonA/y.lua", "two");
  auto layout = read_archive_layout(zip.build());
  ASSERT_TRUE(layout);
  const auto plan = build_extraction_plan(*layout, 0, {"AddonA"}, "/stage");
  std::vector<std::pair<std::uint64_t, std::string>> planned;
  for (const auto& f : plan.planned_files) planned.emplace_back(f.entry_index, f.target.string());
  EXPECT_EQ(planned, (std::vector<std::pair<std::uint64_t, std::string>>{
                         {0, "/stage/AddonA/AddonA.toc"}, {3, "/stage/AddonA/x.lua"}, {5, "/stage/AddonA/y.lua"}}));

  ASSERT_TRUE(install(zip));
  EXPECT_EQ(testing::read_text(addons() / "AddonA/x.lua"), "third");
  EXPECT_EQ(testing::read_text(addons() / "AddonA/y.lua"), "two");
}

TEST_F(StagedInstallTest, SymbolicLinksInTheArchiveAreNeverCreated) {
  auto result = install(ZipBuilder()
                            .file("AddonA/AddonA.toc", "t")
                            .symlink("AddonA/passwd", "/etc/passwd")
                            .symlink("AddonA/up", "../../.."));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_of(addons()), (Tree{{"AddonA", "dir"}, {"AddonA/AddonA.toc", "file:t"}}));
}

TEST_F(StagedInstallTest, ManyFilesExtractInParallel) {
  EXPECT_EQ(extraction_thread_count(0), 1u);
  EXPECT_EQ(extraction_thread_count(23), 1u);
  const unsigned cpus = usable_cpu_count();
  const std::size_t expected = cpus == 0 ? 4 : std::clamp<std::size_t>(cpus, 2, 8);
  EXPECT_EQ(extraction_thread_count(24), std::min<std::size_t>(expected, 24));
  EXPECT_EQ(extraction_thread_count(5000), expected);

  for (int files : {23, 24, 301}) {
    SCOPED_TRACE(files);
    fs::remove_all(addons());
    ZipBuilder zip;
    Tree want{{"Big", "dir"}, {"Big/Big.toc", "file:## Title: Big"}, {"Big/sub", "dir"}};
    zip.file("Big/Big.toc", "## Title: Big");
    for (int i = 1; i < files; ++i) {
      const std::string rel = "Big/sub/file" + std::to_string(i) + ".lua";
      const std::string body = "return " + std::string(static_cast<std::size_t>(i * 37 % 5000), 'x');
      zip.file(rel, body);
      want[rel] = "file:" + body;
    }
    auto result = install(zip);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(tree_of(addons()), want);
  }
}

TEST_F(StagedInstallTest, SwapReplacesCurrentAndPreviousFoldersOnly) {
  put("AddonA/old.lua", "old A");
  put("AddonA_Options/opt.lua", "old options");  // the earlier version's second folder
  put("Other/Other.toc", "someone else");
  put("Shared/keep.lua", "claimed elsewhere");
  fs::create_directories(root() / "outside");
  testing::write_text(root() / "outside" / "keep.txt", "not in AddOns");

  auto result = install(ZipBuilder().file("AddonA/AddonA.toc", "new"),
                        {"AddonA_Options", "AddonA", "../../outside", ".hidden", ""});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, std::vector<std::string>{"AddonA"});
  EXPECT_EQ(tree_of(addons()), (Tree{{"AddonA", "dir"},
                                     {"AddonA/AddonA.toc", "file:new"},
                                     {"Other", "dir"},
                                     {"Other/Other.toc", "file:someone else"},
                                     {"Shared", "dir"},
                                     {"Shared/keep.lua", "file:claimed elsewhere"}}));
  EXPECT_EQ(testing::read_text(root() / "outside" / "keep.txt"), "not in AddOns");
}

TEST_F(StagedInstallTest, LinkedFoldersAreReplacedWithoutFollowingTheLink) {
  // The user keeps an add-on elsewhere and links it into AddOns; an install of that add-on
  // and of an earlier folder that is a link too replaces the links, never what they reach.
  testing::write_text(root() / "dev" / "AddonA" / "AddonA.toc", "my working copy");
  testing::write_text(root() / "dev" / "OldLib" / "lib.lua", "shared elsewhere");
  fs::create_directories(addons());
  fs::create_directory_symlink(root() / "dev" / "AddonA", addons() / "AddonA");
  fs::create_directory_symlink(root() / "dev" / "OldLib", addons() / "OldLib");

  auto result = install(ZipBuilder().file("AddonA/AddonA.toc", "release"), {"OldLib"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_of(addons()), (Tree{{"AddonA", "dir"}, {"AddonA/AddonA.toc", "file:release"}}));
  EXPECT_EQ(tree_of(root() / "dev"), (Tree{{"AddonA", "dir"},
                                           {"AddonA/AddonA.toc", "file:my working copy"},
                                           {"OldLib", "dir"},
                                           {"OldLib/lib.lua", "file:shared elsewhere"}}));
}

TEST_F(StagedInstallTest, FailedSwapIsUndoneWithNothingLost) {
  put("AddonA/AddonA.toc", "old A");
  put("AddonC/AddonC.toc", "old C");
  put("Gone/Gone.toc", "previous folder");
  // A dangling link named like the second new folder: nothing to move aside, and no folder
  // can be renamed over it, so the second move into place fails.
  fs::create_directories(addons());
  fs::create_symlink(root() / "nowhere", addons() / "AddonB");
  const Tree before = tree_of(addons());

  auto result = install(ZipBuilder()
                            .file("AddonA/AddonA.toc", "new A")
                            .file("AddonB/AddonB.toc", "new B")
                            .file("AddonC/AddonC.toc", "new C"),
                        {"Gone"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not move 'AddonB' into your AddOns folder.");
  EXPECT_EQ(tree_of(addons()), before);
}

TEST_F(StagedInstallTest, ConcurrentInstallsUseSeparateStagingFolders) {
  const std::uint64_t a = next_install_sequence();
  const std::uint64_t b = next_install_sequence();
  EXPECT_GT(b, a);
  std::vector<std::jthread> installs;
  std::vector<Result<std::vector<std::string>>> results(6);
  for (int i = 0; i < 6; ++i) {
    installs.emplace_back([&, i] {
      const std::string name = "Addon" + std::to_string(i);
      ZipBuilder zip;
      for (int f = 0; f < 30; ++f) zip.file(name + "/f" + std::to_string(f) + ".lua", name);
      zip.file(name + "/" + name + ".toc", name);
      results[static_cast<std::size_t>(i)] = install_addon_zip(zip.build(), addons().string(), {});
    });
  }
  installs.clear();
  for (const auto& r : results) ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(tree_of(addons()).size(), 6u * 32u);
  EXPECT_FALSE(has_install_leftovers(addons()));
}

}  // namespace
}  // namespace corvanthe
