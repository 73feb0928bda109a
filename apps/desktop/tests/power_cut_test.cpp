// A power cut right after a command reports success, on an ext4 without a journal: the
// command runs through the invoke tool on a loop-mounted image, the image file is copied the
// moment the command returns (the copy reads what the loop device has written so far, which
// is what the disk would hold), repaired with fsck as a boot would, mounted read-only and
// checked. After an install or a WTF restore every folder is whole, the old version or the
// new, nothing empty; after each command that writes one of the program's files last, that
// file holds what the command wrote; after a removal the user asked for, what it removed
// stays gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/snapshots.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/unique_fd.hpp"
#include "curseforge_fake.hpp"
#include "guide/packs.hpp"
#include "guide/runtime.hpp"
#include "installer/staged_install.hpp"
#include "installer_fixture.hpp"
#include "invoke_tool.hpp"
#include "process/process.hpp"
#include "records/client.hpp"
#include "store/config.hpp"
#include "store/state.hpp"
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

// An error here means the tool gave no result; a tool that ran and failed is still a result with
// its exit code. Callers that need success therefore test both. The time limit keeps a hanging
// mount or fsck from blocking the whole run.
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
  // A copy would unmount and detach the same device a second time.
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
  // The order matters: the device is in use as long as it is mounted, so it is detached after the
  // unmount. Each step runs only if attach got that far, and failures are dropped because a
  // destructor cannot report them.
  ~LoopMount() {
    if (mounted_) (void)run({"umount", at_.string()});
    if (!device_.empty()) (void)run({"losetup", "-d", device_});
  }

  // The mount, or why there is none.
  static Result<std::unique_ptr<LoopMount>> attach(const fs::path& image, const fs::path& at, bool read_only) {
    // The object exists before the device does, so an early return below detaches through the
    // destructor whatever was attached. The constructor is private, which rules out make_unique.
    std::unique_ptr<LoopMount> mount(new LoopMount(at));
    // --find takes a free loop device and --show prints its name, which is the only way to learn
    // which one it was.
    std::vector<std::string> losetup{"losetup", "--find", "--show"};
    if (read_only) losetup.push_back("--read-only");
    losetup.push_back(image.string());
    auto attached = run(losetup);
    if (!attached || !attached->success()) return fail("losetup refused the image: " + run_text(attached));
    // Cuts the line break from the printed name, so "/dev/loop7\n" becomes "/dev/loop7". Stored
    // before the mount is tried, so that a refused mount still detaches the device.
    mount->device_ = attached->out.substr(0, attached->out.find('\n'));
    fs::create_directories(at);
    auto mounted = run({"mount", "-t", "ext4", "-o", read_only ? "ro" : "rw", mount->device_, at.string()});
    if (!mounted || !mounted->success()) return fail("the kernel refused the loop mount: " + run_text(mounted));
    // Set only after the mount succeeded; otherwise the destructor would try to unmount a folder
    // that is not a mount point.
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
  // The image is read as a file while it is still mounted through the loop device, so data the
  // kernel holds only in the mounted file system's cache is not in the copy.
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
    // A block of zeros is skipped and the position still moves on, which leaves a hole that reads
    // as zeros. Only n bytes are compared, so a short last block works too.
    if (std::memcmp(block.data(), zeros.data(), static_cast<std::size_t>(n)) != 0) {
      ASSERT_EQ(::pwrite(out.get(), block.data(), static_cast<std::size_t>(n), at), n);
    }
    at += n;
  }
  // Skipped blocks at the end were not written, so without this the copy would end at its last
  // non-zero block and be smaller than the file system it holds.
  ASSERT_EQ(::ftruncate(out.get(), at), 0);
}

// SavedVariables text as the game writes it.
std::string saved_variables(const std::string& global, const std::string& version, int rows) {
  std::string out = "\n" + global + " = {\n\t[\"profileKeys\"] = {\n\t\t[\"Aelwyn - Silvermoon\"] = \"Default\",\n\t},\n";
  out += "\t[\"profiles\"] = {\n\t\t[\"Default\"] = {\n\t\t\t[\"version\"] = \"" + version + "\",\n";
  for (int i = 0; i < rows; ++i) {
    // The doubled braces are single ones in the output; single braces would be taken as places for
    // values.
    out += format("\t\t\t[\"bar{}\"] = {{\n\t\t\t\t[\"point\"] = \"TOPLEFT\",\n\t\t\t\t[\"x\"] = {},\n"
                  "\t\t\t\t[\"y\"] = -{}.5,\n\t\t\t\t[\"enabled\"] = true,\n\t\t\t}},\n",
                  i, i * 3 + static_cast<int>(version.size()), i * 7);
  }
  out += "\t\t},\n\t},\n}\n";
  return out;
}

// A WTF folder of about 300 files: the account's and every character's settings.
void write_wtf(const fs::path& wtf, const std::string& version) {
  // Without this, the file that exists in one version only would survive into the next tree, and
  // neither tree would be a clean version.
  fs::remove_all(wtf);
  write_text(wtf / "Config.wtf", "SET portal \"EU\"\nSET gxWindow \"1\"\nSET tag \"" + version + "\"\n");
  const fs::path account = wtf / "Account" / "AELWYN";
  write_text(account / "bindings-cache.wtf", "BINDINGMODE 0\nbind SHIFT-1 ACTIONBUTTON1\n-- " + version + "\n");
  write_text(account / "config-cache.wtf", "SET lastCharacterIndex \"2\"\n-- " + version + "\n");
  for (int i = 0; i < 60; ++i) {
    const std::string name = format("Addon{:02}", i);
    // Between 5 and 44 rows, so the files differ in size and take up different numbers of blocks.
    write_text(account / "SavedVariables" / (name + ".lua"), saved_variables(name + "DB", version, 5 + i % 40));
    write_text(account / "SavedVariables" / (name + ".lua.bak"), saved_variables(name + "DB", version + "-bak", 4));
  }
  // A file in one version only.
  write_text(account / "SavedVariables" / (version + "Only.lua"), saved_variables(version + "OnlyDB", version, 2));
  for (const char* realm : {"Silvermoon", "Argent Dawn"}) {
    for (const char* character : {"Aelwyn", "Brannoc", "Cyrelle"}) {
      const fs::path dir = account / realm / character;
      // This file is the same in both versions, as are the macros and chat files. Only the files
      // that carry the version text can tell old settings from new.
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
  // The archive holds 202 files, 131 in Pack and 71 in Pack_Options. Nearly all of them carry the
  // version in their contents, so a mixture of two installs matches neither version.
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
    // The filler grows with the module number, from 500 characters for module 0 to 500 + 97 * 29 =
    // 3313 for module 29, to spread the file sizes.
    zip.file(dir + "Module.lua", format("local M = Pack:NewModule(\"Module{}\")\n-- {}\n{}\n", m, version,
                                        std::string(static_cast<std::size_t>(500 + 97 * m), 'x')));
    zip.file(dir + "Module.xml", "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\n<Script file=\"Module.lua\"/>\n</Ui>\n");
    // Module 0 gets an icon of NUL bytes with the version behind them, so a file whose content
    // really begins with zeros is covered too.
    zip.file(dir + "Media/icon.tga", std::string(2048, static_cast<char>(m)) + version);
    zip.file(dir + "Media/border.tga", std::string(1024, static_cast<char>(m + 1)) + version);
  }
  // The name itself depends on the version, so a file left over from the old version or missing
  // from the new one shows in the list of paths.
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
    // Skipping returns from this SetUp only. A derived fixture has to ask IsSkipped() before it
    // goes on.
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    for (const char* tool : {"mkfs.ext4", "fsck.ext4", "losetup", "mount", "umount"}) {
      auto found = run({"sh", "-c", std::string("command -v ") + tool});
      if (!found || !found->success()) GTEST_SKIP() << tool << " is not installed";
    }
    work_ = root() / "disk";
    fs::create_directories(work_);
    image_ = work_ / "ext4.img";
    ASSERT_TRUE(run({"truncate", "-s", "64M", image_.string()}));
    // Without a journal there is nothing to replay at the next mount, so data and directory
    // entries that were not flushed are simply lost. -F is needed because the target is a plain
    // file and not a block device.
    auto made = run({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", image_.string()});
    ASSERT_TRUE(made && made->success()) << run_text(made);
    // A refusal skips the test instead of failing it, since some machines, such as containers, do
    // not allow loop mounts even to root.
    auto mount = LoopMount::attach(image_, work_ / "live", false);
    if (!mount) GTEST_SKIP() << mount.error();
    live_ = std::move(*mount);
  }
  void TearDown() override {
    // The mount lies below root(), so it has to be released before the base's teardown.
    live_.reset();
    TempHomeTest::TearDown();
  }

  // Everything written so far to the live image on its disk.
  void settle() {
    // syncfs needs an open file on the file system it is to flush; the mount point serves, and
    // other file systems of the machine are left alone.
    UniqueFd fd(::open((work_ / "live").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.open());
    // For starting points only. A call between the command under test and the copy would flush
    // what the command forgot, and the test could no longer fail for that.
    ASSERT_EQ(::syncfs(fd.get()), 0);
  }

  // The image as a power cut now would leave it, after the repair a boot runs, mounted
  // read-only; `check` reads it at the mount point.
  void after_power_cut(const std::string& what, const std::function<void(const fs::path&)>& check) {
    const fs::path copy = work_ / (what + ".img");
    // The copy comes first, before any slower step: the kernel writes cached data out on its own
    // after a while, which would hide a missing flush.
    copy_image(image_, copy);
    // -f checks the image even if it is marked clean, and -y accepts each repair, as nobody is
    // there to answer.
    auto repaired = run({"fsck.ext4", "-f", "-y", copy.string()});
    ASSERT_TRUE(repaired) << repaired.error();
    // 0: clean, 1: errors corrected; 4 and above: errors left.
    ASSERT_LT(repaired->exit_code, 4) << what << ": fsck could not repair the image: " << run_text(repaired);
    // What the repair found, beside any failure below.
    SCOPED_TRACE(repaired->exit_code == 0 ? std::string("fsck found the image clean") : "fsck: " + repaired->out);
    // Mounted read-only so that the check cannot change what it looks at. The mount lives until
    // the end of this method, so it is still there while check runs. The copy and the mount point
    // are named after `what`, so two cuts in one test need different names.
    auto mount = LoopMount::attach(copy, work_ / (what + "-mnt"), true);
    ASSERT_TRUE(mount) << mount.error();
    check(work_ / (what + "-mnt"));
  }

  WowClient client_at(const fs::path& disk) const {
    // The same client is built for the live disk and for a copy; only the leading folder differs.
    // Its id is its add-ons path, so the id contains the mount point as well.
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
  // A tree is a version only if its paths and contents match exactly; one missing, additional or
  // shortened file is enough to fail.
  for (const auto& [name, version] : versions) {
    if (tree == version) return name;
  }
  if (tree.empty()) return "missing";
  std::size_t empty = 0;
  // A file's entry is "file:" followed by what is in it, so the bare prefix is an empty file, the
  // typical trace of a name that reached the disk before its data.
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
  // The new settings are written first, only to be recorded and put into the snapshot. The old
  // ones then replace them, so the restore has to bring back a different tree.
  write_wtf(wtf, "new");
  wtf_versions["new"] = tree_of(wtf);
  auto backup = create_local_wtf_backup(store, client, std::string("raid"), 1700000000);
  ASSERT_TRUE(backup) << backup.error();
  write_wtf(wtf, "old");
  wtf_versions["old"] = tree_of(wtf);
  // Guards the test itself: with a nearly empty tree the restore would have little to lose and
  // would pass too easily. write_wtf makes 304 files.
  ASSERT_GT(wtf_versions["new"].size(), 250u);

  std::map<std::string, std::map<std::string, Tree>> addon_versions;  // folder -> version -> tree
  // Both versions go through the real installer, so the recorded trees are what an install
  // produces. 1.0.0 comes last and stays on the disk as the old version.
  for (const std::string version : {"2.0.0", "1.0.0"}) {
    ASSERT_TRUE(install_addon_zip(addon_zip(version), addons.string(), {"Pack", "Pack_Options"}));
    for (const char* folder : {"Pack", "Pack_Options"}) addon_versions[folder][version] = tree_of(addons / folder);
  }
  const fs::path new_zip = root() / "Pack-2.0.0.zip";
  write_text(new_zip, addon_zip("2.0.0"));
  // From here on the old state is durable, so what is missing after the cut was lost by the
  // command and not by the setup.
  settle();

  const Json client_json = json::to_value(client);
  // The command runs in a process of its own. Its end does not flush anything, so only what it
  // synced itself is sure to be in the image.
  auto restored = run({CORVANTHE_INVOKE_BIN, "restore_wtf_backup",
                       Json{{"client", client_json}, {"backupId", backup->id}}.dump()});
  ASSERT_TRUE(restored && restored->success()) << run_text(restored);
  after_power_cut("restored", [&](const fs::path& disk) {
    const std::string found = version_of(tree_of(fs::path(client_at(disk).path) / "WTF"), wtf_versions);
    // Two separate questions: the first expectation fails for a torn folder, the second for a
    // whole but old one, which means that success was reported too early.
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
    // The folders are compared one by one, so a cut that leaves Pack new and Pack_Options old
    // names the folder concerned.
    for (const auto& [folder, versions] : addon_versions) {
      const std::string found = version_of(tree_of(fs::path(seen.addons_path) / folder), versions);
      EXPECT_TRUE(found == "1.0.0" || found == "2.0.0") << folder << " after the install: " << found;
      EXPECT_EQ(found, "2.0.0") << folder << ": the install returned before its files were on disk";
    }
    // The restore was settled before the install, so the install must leave those settings as they
    // are.
    EXPECT_EQ(version_of(tree_of(fs::path(seen.path) / "WTF"), wtf_versions), "new");
  });
}

// ---- the last write before the cut

class LastWriteTest;

// One command whose write is the last before the cut: what it starts from (written through
// the program and settled before it runs), the command, and what the image holds after it.
struct LastWrite {
  std::string name;
  // May be left empty; the test then goes straight to the command.
  std::function<void(LastWriteTest&)> prepare;
  std::function<void(LastWriteTest&)> command;
  std::function<void(LastWriteTest&, const fs::path& disk)> check;
};
// GoogleTest calls this to show the parameter in its messages; without it the raw bytes of the
// struct would be printed.
void PrintTo(const LastWrite& last, std::ostream* out) { *out << last.name; }

// The program's data folder lives on the image; Tukui's catalogue and its downloads are a
// server of the test's own.
class LastWriteTest : public PowerCutTest, public ::testing::WithParamInterface<LastWrite> {
 public:
  void SetUp() override {
    PowerCutTest::SetUp();
    // A skip or a failed assertion in the base ends only the base's SetUp. Without this return,
    // the code below would write to a disk that was not mounted.
    if (IsSkipped() || HasFatalFailure()) return;
    live_dir_ = work_ / "live";
    client_ = client_at(live_dir_);
    fs::create_directories(client_.addons_path);
    // The tool inherits this variable, so its data folder lands on the image. It is set here
    // because the path is known only once the fixture has its disk.
    config_home_.emplace("XDG_CONFIG_HOME", (live_dir_ / ".config").string());
    Json overlay = Json::object();
    // These services lead to a closed port, so a request a command should not make fails at once
    // and does not reach the network.
    for (const char* key : {"webService", "downloadHost", "githubApi", "githubSite", "curseforgeApi",
                            "curseforgeKeyService", "wowinterfaceApi", "guide", "itemTooltip"}) {
      overlay[key] = closed_.url();
    }
    overlay["tukuiApi"] = tukui_.url("/tukui");
    overlay["tukuiSite"] = "https://tukui.test";
    endpoints_.emplace("CORVANTHE_TEST_ENDPOINTS", overlay.dump());
  }

  // The command's answer through the invoke tool.
  Json invoke(const std::string& name, const Json& args) { return testing::invoke_tool(name, args.dump()); }
  Json client_json() const { return json::to_value(client_); }
  Json install(const std::string& id) {
    return invoke("install_addon", Json{{"client", client_json()}, {"provider", "tuk_ui"}, {"externalId", id},
                                        {"fileId", nullptr}, {"progressKey", nullptr}});
  }
  Json snapshot(const std::string& label) {
    return invoke("create_wtf_backup", Json{{"client", client_json()}, {"label", label}});
  }
  Json import_pack(const std::string& id) {
    const Json pack{{"pack", {{"id", id}, {"name", "Route " + id}}},
                    {"dataset", {{"id", "d-" + id}, {"title", "Route " + id},
                                 {"steps", Json::array({{{"id", "s1"}, {"text", "Go"}, {"section", "A"},
                                                         {"category", "note"}}})}}}};
    return invoke("import_leveling_pack_input", Json{{"client", nullptr}, {"rawInput", pack.dump()}, {"activate", false}});
  }
  Json save_settings(const std::string& path, const std::string& region) {
    // Starts from the current settings and changes two fields, so the command gets a complete
    // configuration, whatever other fields it has.
    Json config = invoke("get_config", Json::object());
    config["customPaths"] = Json::array({path});
    config["marketRegion"] = region;
    return invoke("save_config", Json{{"config", config}});
  }

  // Paths of the live image as the image after the cut mounts them.
  fs::path on(const fs::path& disk, const fs::path& live_path) const { return disk / live_path.lexically_relative(live_dir_); }
  fs::path data_on(const fs::path& disk) const { return disk / ".config" / "corvanthe"; }
  Store store_on(const fs::path& disk) const { return *open_store_at(data_on(disk)); }
  fs::path wtf() const { return fs::path(client_.path) / "WTF"; }
  fs::path addons() const { return client_.addons_path; }
  fs::path logs() const { return fs::path(client_.path) / "Logs"; }

  // What the add-ons tracked in the client's state are, by id, in order; "missing" without
  // the file.
  std::string tracked_on(const fs::path& disk) const {
    // Asked before loading, so that a lost file is told apart from a file that tracks nothing, for
    // which the result is an empty text.
    if (!fs::exists(data_on(disk) / "state.json")) return "missing";
    std::string ids;
    // The state was written while the disk was mounted as live, so its add-ons are looked up under
    // the live path and not under the copy's.
    for (const auto& addon : tracked_addons_for(store_on(disk), client_.addons_path)) {
      ids += (ids.empty() ? "" : " ") + addon.external_id;
    }
    return ids;
  }
  // The snapshots in the backup list, with the digests recorded for them; "missing" without
  // the list's file.
  std::string listed_on(const fs::path& disk) const {
    const fs::path folder = data_on(disk) / "backups";
    if (!fs::exists(folder / "backups_meta.json")) return "missing";
    std::string out;
    for (const auto& [id, meta] : load_backups_meta(folder)) {
      // The zip is hashed again and compared with the recorded digest. A missing or shortened zip
      // therefore shows up as "(not its zip)" behind its id, even if the list itself survived.
      const auto sha = file_sha256_hex(folder / id);
      out += format("{}{}{}", out.empty() ? "" : " ", id, sha && *sha == meta.sha256 ? "" : " (not its zip)");
    }
    return out;
  }

  WowClient client_;
  Json before_;  // what `prepare` answered, for the command and the check
  Json answer_;  // what the command answered

 private:
  fs::path live_dir_;
  // The archives are declared before tukui_, whose handlers keep pointers to them, so they exist
  // before the server starts and outlive it.
  std::string pack_zip_ = addon_zip("2.0.0");
  std::string bagnon_zip_ = ZipBuilder().file("Bagnon/Bagnon.toc", "## Interface: 110002\n## Title: Bagnon\n").build();
  testing::ClosedPort closed_;
  testing::LoopbackServer tukui_{[this](httplib::Server& s) {
    // The archives go in by pointer: the handlers capture their loop variables by value, and this
    // way they copy a pointer and not the whole zip.
    for (const auto& [id, name, zip] : {std::tuple{"pack", "Pack", &pack_zip_}, std::tuple{"bagnon", "Bagnon", &bagnon_zip_}}) {
      s.Get(format("/tukui/v1/addon/{}", id), [this, name, id](const httplib::Request&, httplib::Response& res) {
        // The download address is formed when a request comes in, because the server has none yet
        // while its routes are being set up.
        res.set_content(Json{{"name", name}, {"version", "2.0.0"}, {"url", tukui_.url(format("/files/{}.zip", id))},
                             {"author", nullptr}, {"web_url", nullptr}, {"patch", {"11.0.2"}}}
                            .dump(),
                        "application/json");
      });
      s.Get(format("/files/{}.zip", id), [zip](const httplib::Request&, httplib::Response& res) {
        res.set_content(*zip, "application/zip");
      });
    }
  }};
  testing::ScopedEnv test_mode_{"CORVANTHE_TEST_MODE", "1"};
  std::optional<testing::ScopedEnv> config_home_, endpoints_;
};

TEST_P(LastWriteTest, IsOnDiskWhenTheCommandReturns) {
  const LastWrite& c = GetParam();
  // Runs the setup through the program's own commands where it can, so the earlier files have the
  // form and place the command will find them in.
  if (c.prepare) c.prepare(*this);
  // The helpers return values, so they cannot end the test when something goes wrong; the test
  // looks for a recorded failure itself. Otherwise a broken setup would be reported as lost data.
  ASSERT_FALSE(HasFailure()) << "the command's starting point could not be made";
  // What `prepare` wrote must survive the cut for certain, so that only the command's own write is
  // in question.
  settle();
  c.command(*this);
  ASSERT_FALSE(HasFailure()) << "the command failed";
  // The case name becomes part of file names in the work folder as well as the test's name.
  after_power_cut(c.name, [&](const fs::path& disk) { c.check(*this, disk); });
}

// A small WTF folder with one add-on's saved variables and their backup copy.
void write_small_wtf(const fs::path& wtf) {
  // Bagnon's file is the neighbour that a reset of Pack's settings must not touch.
  write_text(wtf / "Config.wtf", "SET portal \"EU\"\n");
  const fs::path saved = wtf / "Account" / "AELWYN" / "SavedVariables";
  write_text(saved / "Pack.lua", saved_variables("PackDB", "1.0.0", 4));
  write_text(saved / "Pack.lua.bak", saved_variables("PackDB", "0.9.0", 4));
  write_text(saved / "Bagnon.lua", saved_variables("BagnonDB", "1.0.0", 2));
}

const LastWrite kLastWrites[] = {
    {"SettingsSavedOverDurableOnes",
     [](LastWriteTest& t) { t.save_settings("/games/old", "eu"); },
     [](LastWriteTest& t) { t.save_settings("/games/new", "kr"); },
     [](LastWriteTest& t, const fs::path& disk) {
       // Tested first, since loading from a store without the file could pass for default settings
       // and hide the loss.
       const fs::path file = t.data_on(disk) / "config.json";
       ASSERT_TRUE(fs::exists(file)) << "config.json is gone: neither the old settings nor the new";
       const AppConfig config = load_config(t.store_on(disk));
       const std::string found = config.custom_paths.empty() ? "defaults" : config.custom_paths[0];
       // As in the larger test, losing both versions and keeping only the old one are reported as
       // different failures.
       EXPECT_TRUE(found == "/games/old" || found == "/games/new") << "settings after the cut: " << found;
       EXPECT_EQ(found, "/games/new") << "save_config returned before its settings were on disk";
       EXPECT_EQ(config.market_region, "kr");
     }},
    {"TrackedAddonsAfterAnInstall",
     [](LastWriteTest& t) { t.install("pack"); },
     [](LastWriteTest& t) { t.install("bagnon"); },
     [](LastWriteTest& t, const fs::path& disk) {
       // Both ids are needed: "pack" alone means that the second install was lost, "missing" that
       // replacing the file lost the first one too.
       EXPECT_EQ(t.tracked_on(disk), "pack bagnon");
       EXPECT_TRUE(fs::exists(t.on(disk, t.addons() / "Bagnon" / "Bagnon.toc")));
     }},
    {"Snapshot",
     [](LastWriteTest& t) {
       write_small_wtf(t.wtf());
       t.before_ = t.snapshot("first");
     },
     [](LastWriteTest& t) { t.answer_ = t.snapshot("raid"); },
     [](LastWriteTest& t, const fs::path& disk) {
       const std::string first = t.before_.value("id", ""), raid = t.answer_.value("id", "");
       // An id followed by "(not its zip)" does not match, so this line checks the list and both
       // archives at once.
       EXPECT_EQ(t.listed_on(disk), first + " " + raid);
     }},
    {"LevelingPackImport",
     [](LastWriteTest& t) { t.import_pack("alpha"); },
     [](LastWriteTest& t) { t.import_pack("beta"); },
     [](LastWriteTest& t, const fs::path& disk) {
       const Store store = t.store_on(disk);
       ASSERT_TRUE(fs::exists(leveling_packs_dir(store) / "index.json")) << "the pack index is gone";
       std::set<std::string> ids;
       // A set, because the order of the index does not matter here.
       for (const auto& row : guide_load_pack_index(store)) ids.insert(row.id);
       EXPECT_EQ(ids, (std::set<std::string>{"alpha", "beta"}));
       // The index and the pack file are separate writes, so an index that names beta does not
       // prove that its file arrived. Parsing it also catches a file that is there but empty or
       // cut short.
       auto file = files::read_file(leveling_packs_dir(store) / "beta.json");
       ASSERT_TRUE(file) << "the pack file: " << file.error();
       auto pack = guide_parse_pack_input(*file);
       ASSERT_TRUE(pack) << pack.error();
       EXPECT_EQ(pack->pack.id, "beta");
     }},
    {"GuideProgress",
     [](LastWriteTest& t) { t.invoke("add_guide_character", Json{{"client", nullptr}, {"name", "Aelwyn"}}); },
     [](LastWriteTest& t) {
       // The character was added as "Aelwyn" and is addressed by the id "aelwyn".
       t.invoke("set_guide_step_status",
                Json{{"client", nullptr}, {"characterId", "aelwyn"}, {"stepId", "s1-0541"}, {"status", "done"}});
     },
     [](LastWriteTest& t, const fs::path& disk) {
       const Store store = t.store_on(disk);
       ASSERT_TRUE(fs::exists(guide_progress_path(store))) << "guide_progress.json is gone";
       const GuidePersistedState state = guide_load_state(store);
       ASSERT_EQ(state.characters.size(), 1u);
       // Compares the whole map, so the status must be there and no other step may have gained
       // one.
       EXPECT_EQ(state.characters[0].progress, (GuideStatusMap{{"s1-0541", "done"}}));
     }},
    {"Uninstall",
     [](LastWriteTest& t) { t.install("pack"); },
     [](LastWriteTest& t) {
       t.invoke("uninstall_addon", Json{{"client", t.client_json()}, {"provider", "tuk_ui"}, {"externalId", "pack"},
                                        {"folders", {"Pack", "Pack_Options"}}});
     },
     [](LastWriteTest& t, const fs::path& disk) {
       for (const char* folder : {"Pack", "Pack_Options"}) {
         // On the disk the folders are durable before the command runs. If their removal is not
         // flushed, they are back after the cut.
         EXPECT_FALSE(fs::exists(t.on(disk, t.addons() / folder))) << folder << " came back after the uninstall";
       }
       // Empty and not "missing": the state file has to be there and list no add-on.
       EXPECT_EQ(t.tracked_on(disk), "");
     }},
    {"BackupDeletion",
     [](LastWriteTest& t) {
       write_small_wtf(t.wtf());
       // The first snapshot stays, to show that the list is rewritten and not lost along with the
       // deleted entry.
       t.before_ = t.snapshot("first");
       t.answer_ = t.snapshot("raid");
     },
     [](LastWriteTest& t) { t.invoke("delete_wtf_backup", Json{{"backupId", t.answer_.value("id", "")}}); },
     [](LastWriteTest& t, const fs::path& disk) {
       const fs::path zip = t.data_on(disk) / "backups" / t.answer_.value("id", "");
       EXPECT_FALSE(fs::exists(zip)) << "the deleted snapshot came back";
       // The remaining id must also still match its zip, so deleting one snapshot may not damage
       // the other.
       EXPECT_EQ(t.listed_on(disk), t.before_.value("id", ""));
     }},
    {"SavedVariablesReset",
     [](LastWriteTest& t) { write_small_wtf(t.wtf()); },
     [](LastWriteTest& t) {
       // Only the .lua file is named in the call, but the check expects its .bak to be gone as
       // well. backupFirst is false, so no snapshot is written along the way.
       const fs::path file = t.wtf() / "Account" / "AELWYN" / "SavedVariables" / "Pack.lua";
       t.invoke("reset_saved_variable", Json{{"client", t.client_json()}, {"filePath", file.string()}, {"backupFirst", false}});
     },
     [](LastWriteTest& t, const fs::path& disk) {
       const fs::path saved = t.on(disk, t.wtf() / "Account" / "AELWYN" / "SavedVariables");
       EXPECT_FALSE(fs::exists(saved / "Pack.lua")) << "the reset file came back";
       EXPECT_FALSE(fs::exists(saved / "Pack.lua.bak")) << "its backup copy came back";
       EXPECT_TRUE(fs::exists(saved / "Bagnon.lua"));
     }},
    {"LevelingPackDeletion",
     [](LastWriteTest& t) {
       t.import_pack("alpha");
       t.import_pack("beta");
     },
     [](LastWriteTest& t) { t.invoke("delete_local_leveling_pack", Json{{"client", nullptr}, {"packId", "beta"}}); },
     [](LastWriteTest& t, const fs::path& disk) {
       const Store store = t.store_on(disk);
       EXPECT_FALSE(fs::exists(leveling_packs_dir(store) / "beta.json")) << "the deleted pack file came back";
       // An index that vanished would also no longer list beta, so its presence is checked before
       // its contents.
       ASSERT_TRUE(fs::exists(leveling_packs_dir(store) / "index.json")) << "the pack index is gone";
       std::string ids;
       for (const auto& row : guide_load_pack_index(store)) ids += (ids.empty() ? "" : " ") + row.id;
       EXPECT_EQ(ids, "alpha");
     }},
    {"CombatLogDeletion",
     [](LastWriteTest& t) {
       write_text(t.logs() / "WoWCombatLog-010225_203011.txt",
                  "1/2/2025 20:30:11.000  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,11.0.7,PROJECT_ID,1\n");
       // The second log stays in the folder, so the check can tell a deleted file from a lost
       // folder.
       write_text(t.logs() / "WoWCombatLog-010125_193000.txt", "");
     },
     [](LastWriteTest& t) {
       t.invoke("delete_local_combat_log_file",
                Json{{"client", t.client_json()}, {"filePath", (t.logs() / "WoWCombatLog-010225_203011.txt").string()}});
     },
     [](LastWriteTest& t, const fs::path& disk) {
       EXPECT_FALSE(fs::exists(t.on(disk, t.logs() / "WoWCombatLog-010225_203011.txt"))) << "the deleted log came back";
       EXPECT_TRUE(fs::exists(t.on(disk, t.logs() / "WoWCombatLog-010125_193000.txt")));
     }},
};

// The case names become test names, so they have to be unique and made of letters and digits only;
// a space or a dash would be rejected by GoogleTest.
INSTANTIATE_TEST_SUITE_P(Commands, LastWriteTest, ::testing::ValuesIn(kLastWrites),
                         [](const ::testing::TestParamInfo<LastWrite>& info) { return info.param.name; });

}  // namespace
}  // namespace corvanthe
