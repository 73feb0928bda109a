// A power cut right after an install or a WTF restore reports success, on an ext4 without a
// journal: the command runs through the invoke tool on a loop-mounted image, the image file
// is copied the moment the command returns (the copy reads what the loop device has written
// so far, which is what the disk would hold), repaired with fsck as a boot would, mounted
// read-only and checked: every folder whole, the old version or the new, nothing empty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/snapshots.hpp"
#include "common/format.hpp"
#include "common/unique_fd.hpp"
#include "installer/staged_install.hpp"
#include "installer_fixture.hpp"
#include "process/process.hpp"
#include "records/client.hpp"
#include "store/store.hpp"
#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using testing::read_text;
using testing::tree_of;
using testing::write_text;
using testing::ZipBuilder;
using Tree = std::map<std::string, std::string>;

Result<ProcessOutput> run(const std::vector<std::string>& argv) {
  return run_process(argv, RunOptions{.timeout = std::chrono::seconds(60)});
}

std::string run_text(const Result<ProcessOutput>& out) {
  return out ? format("exit {}: {}{}", out->exit_code, out->out, out->err) : out.error();
}

// A loop device over an image file, mounted at `at`; unmounted and detached when it goes,
// whatever the test did meanwhile.
class LoopMount {
 public:
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
  ~LoopMount() {
    if (mounted_) (void)run({"umount", at_.string()});
    if (!device_.empty()) (void)run({"losetup", "-d", device_});
  }

  // The mount, or why there is none.
  static Result<std::unique_ptr<LoopMount>> attach(const fs::path& image, const fs::path& at, bool read_only) {
    std::unique_ptr<LoopMount> mount(new LoopMount(at));
    std::vector<std::string> losetup{"losetup", "--find", "--show"};
    if (read_only) losetup.push_back("--read-only");
    losetup.push_back(image.string());
    auto attached = run(losetup);
    if (!attached || !attached->success()) return fail("losetup refused the image: " + run_text(attached));
    mount->device_ = attached->out.substr(0, attached->out.find('\n'));
    fs::create_directories(at);
    auto mounted = run({"mount", "-t", "ext4", "-o", read_only ? "ro" : "rw", mount->device_, at.string()});
    if (!mounted || !mounted->success()) return fail("the kernel refused the loop mount: " + run_text(mounted));
    mount->mounted_ = true;
    return mount;
  }

 private:
  explicit LoopMount(fs::path at) : at_(std::move(at)) {}
  fs::path at_;
  std::string device_;
  bool mounted_ = false;
};

// Copies the image file as it stands, holes for blocks of zeros; nothing is flushed first.
void copy_image(const fs::path& from, const fs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(in.open() && out.open());
  std::vector<char> block(1 << 16);
  const std::vector<char> zeros(block.size(), 0);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(in.get(), block.data(), block.size(), at);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    if (std::memcmp(block.data(), zeros.data(), static_cast<std::size_t>(n)) != 0) {
      ASSERT_EQ(::pwrite(out.get(), block.data(), static_cast<std::size_t>(n), at), n);
    }
    at += n;
  }
  ASSERT_EQ(::ftruncate(out.get(), at), 0);
}

// SavedVariables text as the game writes it.
std::string saved_variables(const std::string& global, const std::string& version, int rows) {
  std::string out = "\n" + global + " = {\n\t[\"profileKeys\"] = {\n\t\t[\"Aelwyn - Silvermoon\"] = \"Default\",\n\t},\n";
  out += "\t[\"profiles\"] = {\n\t\t[\"Default\"] = {\n\t\t\t[\"version\"] = \"" + version + "\",\n";
  for (int i = 0; i < rows; ++i) {
    out += format("\t\t\t[\"bar{}\"] = {{\n\t\t\t\t[\"point\"] = \"TOPLEFT\",\n\t\t\t\t[\"x\"] = {},\n"
                  "\t\t\t\t[\"y\"] = -{}.5,\n\t\t\t\t[\"enabled\"] = true,\n\t\t\t}},\n",
                  i, i * 3 + static_cast<int>(version.size()), i * 7);
  }
  out += "\t\t},\n\t},\n}\n";
  return out;
}

// A WTF folder of about 300 files: the account's and every character's settings.
void write_wtf(const fs::path& wtf, const std::string& version) {
  fs::remove_all(wtf);
  write_text(wtf / "Config.wtf", "SET portal \"EU\"\nSET gxWindow \"1\"\nSET tag \"" + version + "\"\n");
  const fs::path account = wtf / "Account" / "AELWYN";
  write_text(account / "bindings-cache.wtf", "BINDINGMODE 0\nbind SHIFT-1 ACTIONBUTTON1\n-- " + version + "\n");
  write_text(account / "config-cache.wtf", "SET lastCharacterIndex \"2\"\n-- " + version + "\n");
  for (int i = 0; i < 60; ++i) {
    const std::string name = format("Addon{:02}", i);
    write_text(account / "SavedVariables" / (name + ".lua"), saved_variables(name + "DB", version, 5 + i % 40));
    write_text(account / "SavedVariables" / (name + ".lua.bak"), saved_variables(name + "DB", version + "-bak", 4));
  }
  // A file in one version only.
  write_text(account / "SavedVariables" / (version + "Only.lua"), saved_variables(version + "OnlyDB", version, 2));
  for (const char* realm : {"Silvermoon", "Argent Dawn"}) {
    for (const char* character : {"Aelwyn", "Brannoc", "Cyrelle"}) {
      const fs::path dir = account / realm / character;
      write_text(dir / "AddOns.txt", "Addon00: enabled\nAddon01: disabled\n");
      write_text(dir / "config-cache.wtf", format("SET cameraDistance \"{}\"\n", version.size()));
      write_text(dir / "layout-local.txt", "-- layout " + version + "\n");
      write_text(dir / "macros-cache.txt", "MACRO 1 \"Mount\" INV_Misc_QuestionMark\n/mount\nEND\n");
      write_text(dir / "chat-cache.txt", "WINDOW 1\nNAME General\nEND\n");
      for (int i = 0; i < 25; ++i) {
        const std::string name = format("Addon{:02}", i);
        write_text(dir / "SavedVariables" / (name + ".lua"),
                   saved_variables(name + "CharDB", version + "-" + character, 3 + i % 20));
      }
    }
  }
}

// An add-on of two folders and about 200 files in subfolders.
std::string addon_zip(const std::string& version) {
  ZipBuilder zip;
  zip.file("Pack/Pack.toc", "## Interface: 110002\n## Title: Pack\n## Version: " + version +
                                "\n## SavedVariables: PackDB\n\nLocales\\enUS.lua\nCore.lua\n");
  zip.file("Pack/Core.lua", "local _, ns = ...\nns.version = \"" + version + "\"\n" + std::string(3000, '-') + "\n");
  for (const char* locale : {"enUS", "deDE", "frFR", "esES", "ruRU", "koKR", "zhCN", "zhTW"}) {
    zip.file(format("Pack/Locales/{}.lua", locale), format("local L = LibStub(\"AceLocale-3.0\"):NewLocale(\"Pack\", "
                                                           "\"{}\")\nL[\"version\"] = \"{}\"\n",
                                                           locale, version));
  }
  for (int m = 0; m < 30; ++m) {
    const std::string dir = format("Pack/Modules/Module{:02}/", m);
    zip.file(dir + "Module.lua", format("local M = Pack:NewModule(\"Module{}\")\n-- {}\n{}\n", m, version,
                                        std::string(static_cast<std::size_t>(500 + 97 * m), 'x')));
    zip.file(dir + "Module.xml", "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\n<Script file=\"Module.lua\"/>\n</Ui>\n");
    zip.file(dir + "Media/icon.tga", std::string(2048, static_cast<char>(m)) + version);
    zip.file(dir + "Media/border.tga", std::string(1024, static_cast<char>(m + 1)) + version);
  }
  zip.file("Pack/" + version + "-only.lua", "-- only in " + version + "\n");
  zip.file("Pack_Options/Pack_Options.toc", "## Interface: 110002\n## Title: Pack Options\n## Version: " + version +
                                                "\n## Dependencies: Pack\n\nOptions.lua\n");
  for (int i = 0; i < 70; ++i) {
    zip.file(format("Pack_Options/Panels/Panel{:02}.lua", i),
             format("-- panel {} of {}\n{}\n", i, version, std::string(static_cast<std::size_t>(300 + 13 * i), 'o')));
  }
  return zip.build();
}

class PowerCutTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    for (const char* tool : {"mkfs.ext4", "fsck.ext4", "losetup", "mount", "umount"}) {
      auto found = run({"sh", "-c", std::string("command -v ") + tool});
      if (!found || !found->success()) GTEST_SKIP() << tool << " is not installed";
    }
    work_ = root() / "disk";
    fs::create_directories(work_);
    image_ = work_ / "ext4.img";
    ASSERT_TRUE(run({"truncate", "-s", "64M", image_.string()}));
    auto made = run({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", image_.string()});
    ASSERT_TRUE(made && made->success()) << run_text(made);
    auto mount = LoopMount::attach(image_, work_ / "live", false);
    if (!mount) GTEST_SKIP() << mount.error();
    live_ = std::move(*mount);
  }
  void TearDown() override {
    live_.reset();
    TempHomeTest::TearDown();
  }

  // Everything written so far to the live image on its disk.
  void settle() {
    UniqueFd fd(::open((work_ / "live").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.open());
    ASSERT_EQ(::syncfs(fd.get()), 0);
  }

  // The image as a power cut now would leave it, after the repair a boot runs, mounted
  // read-only; `check` reads it at the mount point.
  void after_power_cut(const std::string& what, const std::function<void(const fs::path&)>& check) {
    const fs::path copy = work_ / (what + ".img");
    copy_image(image_, copy);
    auto repaired = run({"fsck.ext4", "-f", "-y", copy.string()});
    ASSERT_TRUE(repaired) << repaired.error();
    // 0: clean, 1: errors corrected; 4 and above: errors left.
    ASSERT_LT(repaired->exit_code, 4) << what << ": fsck could not repair the image: " << run_text(repaired);
    // What the repair found, beside any failure below.
    SCOPED_TRACE(repaired->exit_code == 0 ? std::string("fsck found the image clean") : "fsck: " + repaired->out);
    auto mount = LoopMount::attach(copy, work_ / (what + "-mnt"), true);
    ASSERT_TRUE(mount) << mount.error();
    check(work_ / (what + "-mnt"));
  }

  WowClient client_at(const fs::path& disk) const {
    WowClient client;
    client.flavor = Flavor::Retail;
    client.flavor_dir = "_retail_";
    client.name = "Retail";
    client.path = (disk / "World of Warcraft" / "_retail_").string();
    client.addons_path = client.path + "/Interface/AddOns";
    client.id = client.addons_path;
    return client;
  }

  fs::path work_, image_;
  std::unique_ptr<LoopMount> live_;
};

// Which of the versions `tree` is, or why it is none.
std::string version_of(const Tree& tree, const std::map<std::string, Tree>& versions) {
  for (const auto& [name, version] : versions) {
    if (tree == version) return name;
  }
  if (tree.empty()) return "missing";
  std::size_t empty = 0;
  for (const auto& [path, kind] : tree) empty += kind == "file:" ? 1 : 0;
  return format("torn ({} entries, {} empty files)", tree.size(), empty);
}

TEST_F(PowerCutTest, RestoreAndInstallAreOnDiskWhenTheyReturn) {
  const fs::path live = work_ / "live";
  const WowClient client = client_at(live);
  const fs::path wtf = fs::path(client.path) / "WTF";
  const fs::path addons = client.addons_path;
  Store store = *open_store_at(config_dir());

  // The snapshot to restore, then the old settings and the old add-on, all on the disk.
  std::map<std::string, Tree> wtf_versions;
  write_wtf(wtf, "new");
  wtf_versions["new"] = tree_of(wtf);
  auto backup = create_local_wtf_backup(store, client, std::string("raid"), 1700000000);
  ASSERT_TRUE(backup) << backup.error();
  write_wtf(wtf, "old");
  wtf_versions["old"] = tree_of(wtf);
  ASSERT_GT(wtf_versions["new"].size(), 250u);

  std::map<std::string, std::map<std::string, Tree>> addon_versions;  // folder -> version -> tree
  for (const std::string version : {"2.0.0", "1.0.0"}) {
    ASSERT_TRUE(install_addon_zip(addon_zip(version), addons.string(), {"Pack", "Pack_Options"}));
    for (const char* folder : {"Pack", "Pack_Options"}) addon_versions[folder][version] = tree_of(addons / folder);
  }
  const fs::path new_zip = root() / "Pack-2.0.0.zip";
  write_text(new_zip, addon_zip("2.0.0"));
  settle();

  const Json client_json = json::to_value(client);
  auto restored = run({CORVANTHE_INVOKE_BIN, "restore_wtf_backup",
                       Json{{"client", client_json}, {"backupId", backup->id}}.dump()});
  ASSERT_TRUE(restored && restored->success()) << run_text(restored);
  after_power_cut("restored", [&](const fs::path& disk) {
    const std::string found = version_of(tree_of(fs::path(client_at(disk).path) / "WTF"), wtf_versions);
    EXPECT_TRUE(found == "old" || found == "new") << "WTF after the restore: " << found;
    EXPECT_EQ(found, "new") << "the restore returned before its settings were on disk";
  });

  // The install starts from a settled disk too. Without a journal, the old settings that the
  // restore removed are still on the disk until the kernel writes the removal out; an install
  // that reused their blocks and inodes meanwhile would meet them again in the repair.
  settle();
  auto installed = run({CORVANTHE_INVOKE_BIN, "install_local_zip",
                        Json{{"client", client_json}, {"zipPath", new_zip.string()}}.dump()});
  ASSERT_TRUE(installed && installed->success()) << run_text(installed);
  after_power_cut("installed", [&](const fs::path& disk) {
    const WowClient seen = client_at(disk);
    for (const auto& [folder, versions] : addon_versions) {
      const std::string found = version_of(tree_of(fs::path(seen.addons_path) / folder), versions);
      EXPECT_TRUE(found == "1.0.0" || found == "2.0.0") << folder << " after the install: " << found;
      EXPECT_EQ(found, "2.0.0") << folder << ": the install returned before its files were on disk";
    }
    EXPECT_EQ(version_of(tree_of(fs::path(seen.path) / "WTF"), wtf_versions), "new");
  });
}

}  // namespace
}  // namespace corvanthe
