// Game client discovery against fake home trees: every kind of root, the classification
// inside a root, the names, the order and the custom-path commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "discovery/build_info.hpp"
#include "discovery/clients.hpp"
#include "discovery/discovery_rows.hpp"
#include "records/record.hpp"
#include "store/config.hpp"
#include "store/store.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::read_text;
using testing::write_text;

// A header row names the columns, then one row follows per product. Major version 12 gives
// "Retail: Midnight", which is also the name used when no version can be read, so
// NamesFromBuildInfo uses other versions to tell the two apart.
constexpr const char* kRetailBuildInfo =
    "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|Version!STRING:0|Product!STRING:0\n"
    "us|1|0a1b|12.0.1.63534|wow\n";

// Callers pass files whose parent folders do not exist yet, so this relies on write_text to create
// them.
void touch(const fs::path& file) { write_text(file, ""); }
void mkdir(const fs::path& folder) { fs::create_directories(folder); }
// canonical resolves symbolic links and throws when the path does not exist, so an AddOns path may
// be passed only after discovery has created the folder.
std::string real(const fs::path& path) { return fs::canonical(path).string(); }

// The fields a test compares, in one line.
std::string describe(const WowClient& c) {
  // Gives for instance "Retail: Midnight | retail | _retail_ | auto". The id and the two paths
  // stay out because they contain the temporary folder, which differs from run to run; tests check
  // them separately.
  return c.name + " | " + std::string(json::enum_text(c.flavor)) + " | " + c.flavor_dir + " | " +
         (c.manual ? "manual" : "auto");
}
// Keeps the order of the clients, so comparing the result with a list checks the sorting as well.
std::vector<std::string> describe(const std::vector<WowClient>& clients) {
  std::vector<std::string> out;
  for (const auto& c : clients) out.push_back(describe(c));
  return out;
}

// Each test gets a temporary tree of its own. What lies under home_ can be found automatically;
// what lies beside it under base_ is found only through a custom path or a launcher database that
// names it.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = make_temp_dir("cv-discovery");
    home_ = base_ / "home";
    mkdir(home_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // The home folder is handed over explicitly, so these tests see the fake tree and not the home
  // of whoever runs them.
  std::vector<WowClient> discover(const std::vector<std::string>& custom = {}) { return discover_clients(custom, home_); }
  // Only builds the path. A test creates the folders it needs below it, and a test that creates
  // none has no install here.
  fs::path wine_install() const { return home_ / ".wine/drive_c/Program Files (x86)/World of Warcraft"; }

  fs::path base_;
  fs::path home_;
};

// The two product folders carry different install markers, a Wow.exe file and a WTF folder, and
// either one is enough.
TEST_F(DiscoveryTest, WinePrefixWithRetailAndClassicEra) {
  const fs::path install = wine_install();
  touch(install / "_retail_" / "Wow.exe");
  mkdir(install / "_classic_era_" / "WTF");
  write_text(install / ".build.info", kRetailBuildInfo);

  auto clients = discover();
  // Asserted rather than expected, since the lines below index both clients. The order is by name,
  // so Classic Era comes before Retail although it was created second.
  ASSERT_EQ(describe(clients),
            (std::vector<std::string>{"Classic Era | classic_era | _classic_era_ | auto",
                                      "Retail: Midnight | retail | _retail_ | auto"}));
  // The AddOns folders were created, and the record carries their real paths.
  for (const auto& [client, folder] : {std::pair{clients[0], "_classic_era_"}, std::pair{clients[1], "_retail_"}}) {
    EXPECT_TRUE(fs::is_directory(install / folder / "Interface/AddOns"));
    EXPECT_EQ(client.addons_path, real(install / folder / "Interface/AddOns"));
    // The id is the resolved AddOns path, so two routes to the same folder end in the same id.
    EXPECT_EQ(client.id, client.addons_path);
    EXPECT_EQ(client.path, real(install / folder));
  }
  // The JSON form the interface receives: the seven keys in order.
  const WowClient& retail = clients[1];
  const Json expected = {{"id", retail.id},       {"name", "Retail: Midnight"},  {"flavor", "retail"},
                         {"flavorDir", "_retail_"}, {"path", retail.path},       {"addonsPath", retail.addons_path},
                         {"manual", false}};
  EXPECT_EQ(json::to_value(retail).dump(), expected.dump());
}

// Three kinds of prefix: Steam, Steam as a Flatpak, and Bottles. The two _classic_ clients share
// flavor and folder name and differ only by the .build.info of their own install: 5.5 gives Mists
// of Pandaria, 4.4 gives Cataclysm.
TEST_F(DiscoveryTest, SteamAndBottlesPrefixes) {
  const fs::path steam = home_ / ".local/share/Steam/steamapps/compatdata/2340210/pfx/drive_c/Program Files/World of Warcraft";
  mkdir(steam / "_classic_" / "Interface");
  write_text(steam / ".build.info", "Product!STRING:0|Version!STRING:0\nwow_classic|5.5.0.61208\n");
  const fs::path flatpak = home_ / ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/99/pfx/"
                                   "drive_c/Program Files (x86)/World of Warcraft";
  touch(flatpak / "_classic_" / "WowClassic.exe");
  write_text(flatpak / ".build.info", "Product!STRING:0|Version!STRING:0\nwow_classic|4.4.2.60192\n");
  const fs::path bottle = home_ / ".local/share/bottles/bottles/Battle-net/drive_c/Program Files (x86)/World of Warcraft";
  touch(bottle / "_ptr_" / "WowT.exe");
  // The test client must take its version from the WOWT row, matched without regard to case.
  // Reading the wow row above it would give 12 and so "Midnight" instead of "The War Within".
  write_text(bottle / ".build.info", "Product!STRING:0|Version!STRING:0\nwow|12.0.0\nWOWT|11.2.5.1\n");
  // A bottle without an install and a compatdata entry that is a plain file are passed by.
  mkdir(home_ / ".local/share/bottles/bottles/Empty/drive_c");
  touch(home_ / ".local/share/Steam/steamapps/compatdata/libraryfolders.vdf");

  EXPECT_EQ(describe(discover()), (std::vector<std::string>{"Classic: Cataclysm | classic | _classic_ | auto",
                                                            "Classic: Mists of Pandaria | classic | _classic_ | auto",
                                                            "Retail PTR: The War Within | retail_ptr | _ptr_ | auto"}));
}

TEST_F(DiscoveryTest, OneClientPerAddOnsFolderAndTheFirstRootWins) {
  const fs::path install = wine_install();
  touch(install / "_retail_" / "Wow.exe");
  // The same install again through a symbolic link in an earlier prefix, and as a custom path.
  mkdir(home_ / "Games/battlenet/drive_c/Program Files (x86)");
  // Both prefixes now lead to one real AddOns folder, so the size of 1 below shows that duplicates
  // are judged by the resolved path and not by the path walked.
  fs::create_directory_symlink(install, home_ / "Games/battlenet/drive_c/Program Files (x86)/World of Warcraft");
  auto automatic = discover();
  ASSERT_EQ(automatic.size(), 1u);
  EXPECT_FALSE(automatic[0].manual);
  // The record carries the resolved folder, whichever prefix it was reached through.
  EXPECT_EQ(automatic[0].path, real(install / "_retail_"));

  // Custom paths come first, so the base folder given by hand yields the manual record.
  auto custom = discover({install.string()});
  // The automatic search still reaches the same folder, but a later hit on a known AddOns path is
  // dropped, so the manual record stays.
  ASSERT_EQ(describe(custom), std::vector<std::string>{"Retail: Midnight | retail | _retail_ | manual"});
}

TEST_F(DiscoveryTest, CustomPathsInEveryForm) {
  // The base folder, a product folder, an AddOns folder, a folder with its own AddOns, and
  // paths that yield nothing.
  const fs::path base = base_ / "games/World of Warcraft";
  // An Interface folder is a marker too, so no executable is needed here.
  mkdir(base / "_retail_" / "Interface");
  const fs::path era = base_ / "elsewhere/_classic_era_";
  mkdir(era / "WTF");
  // The chosen folder is itself the AddOns folder. No known product folder names it, so the flavor
  // is unknown and the name is built from the last path part: "Custom (AddOns)".
  const fs::path addons = base_ / "loose/AddOns";
  mkdir(addons);
  const fs::path stash = base_ / "Stash";
  mkdir(stash / "Interface/AddOns");
  const fs::path empty = base_ / "Nothing";
  mkdir(empty);
  // The trailing slash must survive in the stored path, yet the name has to come out as "Custom
  // (Stash)" and not "Custom ()".
  const std::string stash_text = stash.string() + "/";

  // The paths that yield nothing are skipped without an error, and they do not keep the others
  // from being found.
  auto clients = discover({base.string(), era.string(), addons.string(), stash_text, empty.string(),
                           (base_ / "missing").string(), "~/Games/World of Warcraft", ""});
  ASSERT_EQ(describe(clients), (std::vector<std::string>{"Classic Era | classic_era | _classic_era_ | manual",
                                                         "Custom (AddOns) | unknown | AddOns | manual",
                                                         "Custom (Stash) | unknown | Stash | manual",
                                                         "Retail: Midnight | retail | _retail_ | manual"}));
  // addons_path is resolved, while path keeps the text that was given. The two differ as soon as a
  // symbolic link lies on the way.
  EXPECT_EQ(clients[1].addons_path, real(addons));
  EXPECT_EQ(clients[1].path, addons.string());
  // The fallback keeps the path exactly as stored and creates nothing.
  EXPECT_EQ(clients[2].path, stash_text);
  EXPECT_EQ(clients[2].addons_path, real(stash / "Interface/AddOns"));
  EXPECT_FALSE(fs::exists(empty / "Interface"));
}

// A folder with an unknown name still counts when it is wrapped in underscores and holds an
// install marker. Its flavor is then unknown and its name is made from the folder name.
TEST_F(DiscoveryTest, ProductFoldersFoundByTheirShape) {
  const fs::path install = wine_install();
  // The outer underscores go, the inner ones become blanks and the first letter is raised:
  // "_my_test_" becomes "My test".
  mkdir(install / "_my_test_" / "WTF");
  // The flavor is matched without regard to case, but the record keeps the folder as it is spelled
  // on disk.
  mkdir(install / "_RETAIL_" / "Interface");  // a known name in other letters
  mkdir(install / "_" / "WTF");               // too short
  mkdir(install / "_no_marker_");             // no install marker
  mkdir(install / "Data" / "WTF");            // not underscored
  mkdir(install / "_ärger_" / "WTF");  // the first letter upper-cased beyond ASCII
  // Long enough, but no letters are left for a name once the underscores are gone, so the client
  // is listed as "World of Warcraft".
  mkdir(install / "___" / "WTF");
  auto clients = discover();
  // "Ärger" comes last because names are ordered by their bytes: in UTF-8 the letter Ä starts
  // above the ASCII letters.
  EXPECT_EQ(describe(clients), (std::vector<std::string>{"My test | unknown | _my_test_ | auto",
                                                         "Retail: Midnight | retail | _RETAIL_ | auto",
                                                         "World of Warcraft | unknown | ___ | auto",
                                                         "Ärger | unknown | _ärger_ | auto"}));
  // The AddOns folder is created only for a folder that was accepted, so a rejected one stays
  // untouched.
  EXPECT_FALSE(fs::exists(install / "_no_marker_" / "Interface"));
}

TEST_F(DiscoveryTest, LauncherDatabasesNameInstallsAnywhere) {
  // A drive-letter path in forward-slash form contributes the path from its first `/`.
  const fs::path far = base_ / "far away/World of Warcraft";
  touch(far / "_retail_" / "Wow.exe");
  // "C:" stands in a literal of its own because directly after \x02 the C would be read as another
  // hex digit. The length 2 keeps the NUL, which ends the printable run; without that ending the
  // path would run on into the tail.
  const std::string blob = std::string("\x01\x02") + "C:" + far.string() + std::string("\x00\x03", 2) + "tail";
  write_text(home_ / "Games/world-of-warcraft/drive_c/ProgramData/Battle.net/Agent/product.db", blob);
  // An install named by the launcher counts as found automatically, so its record is not manual.
  auto clients = discover();
  ASSERT_EQ(describe(clients), std::vector<std::string>{"Retail: Midnight | retail | _retail_ | auto"});
  EXPECT_EQ(clients[0].path, real(far / "_retail_"));
}

struct RunCase {
  const char* label;
  // A std::string rather than a C string, since the samples contain NUL bytes.
  std::string bytes;
  std::vector<std::string> paths;
};

TEST(LauncherInstallPaths, PrintableRuns) {
  using namespace std::string_literals;
  // A run is a stretch of printable characters closed by another byte, here \x00, \x1f or \xff. It
  // must mention World of Warcraft somewhere. The text from the first slash is taken if it holds
  // the name, otherwise the text from the drive letter: in "World of Warcraft in E:\Blizzard/x"
  // the slash tail "/x" lacks the name, so "E:\Blizzard/x" is returned. The s suffix keeps the NUL
  // bytes in the literals.
  const std::vector<RunCase> cases = {
      {"forward slashes lose the drive letter", "\x01""C:/Program Files/World of Warcraft\x00"s,
       {"/Program Files/World of Warcraft"}},
      {"backslashes keep the whole text from the drive letter", "\x07xx D:\\Games\\World of Warcraft\x00"s,
       {"D:\\Games\\World of Warcraft"}},
      {"blanks around the path are trimmed", "\x01  /opt/World of Warcraft  \x00"s, {"/opt/World of Warcraft"}},
      {"a run at the end of the file is not examined", "\x01/opt/World of Warcraft"s, {}},
      {"a 9-byte run and a 10-byte run without the game name", "\x01/opt/game\x00/opt/games\x00"s, {}},
      {"a slash whose tail lacks the name falls back to the drive letter",
       "\x01World of Warcraft in E:\\Blizzard/x\x00"s, {"E:\\Blizzard/x"}},
      {"neither form", "\x01World of Warcraft installed\x00"s, {}},
      {"several runs in order", "/a/World of Warcraft\x00\x1f/b/World of Warcraft\xff"s,
       {"/a/World of Warcraft", "/b/World of Warcraft"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(launcher_install_paths(c.bytes), c.paths);
  }
}

// One install with a single product folder, its optional .build.info and the client name expected
// from the two.
struct NameCase {
  const char* label;
  const char* folder;
  const char* build_info;  // nullptr: no file
  const char* name;
};

TEST_F(DiscoveryTest, NamesFromBuildInfo) {
  // Columns are found by their header, so Version may come before Product. Retail products ignore
  // case ("WoW" matches) and values are trimmed, but wow_classic must match exactly. Rows without
  // a usable version are passed over: for classic, 1.15.7 is skipped and 3.4.3 gives Wrath of the
  // Lich King. When nothing fits, retail falls back to Midnight and classic to Mists of Pandaria.
  // The broken UTF-8 row shows such a fallback, as a readable 13 would have given The Last Titan.
  const std::vector<NameCase> cases = {
      {"retail 13", "_retail_", "Product!STRING:0|Version!STRING:0\nWoW| 13.0.0.1 \n", "Retail: The Last Titan"},
      {"retail 11 after another product", "_retail_", "Product!STRING:0|Version!STRING:0\nwowt|12.0.0\nwow|11.2.0\n",
       "Retail: The War Within"},
      {"retail 10", "_retail_", "Version!STRING:0|Product!STRING:0\n10.2.7|wow\n", "Retail: Dragonflight"},
      {"unknown retail version", "_retail_", "Product!STRING:0|Version!STRING:0\nwow|9.2.7\nwow|1.\n",
       "Retail: Midnight"},
      {"no Version column", "_retail_", "Product!STRING:0|Build!STRING:0\nwow|13.0.0\n", "Retail: Midnight"},
      {"no file", "_retail_", nullptr, "Retail: Midnight"},
      {"not UTF-8", "_retail_", "Product!STRING:0|Version!STRING:0\nwow|13.0\xff\n", "Retail: Midnight"},
      {"classic line with a 1. version skipped", "_classic_",
       "Product!STRING:0|Version!STRING:0\nwow_classic|1.15.7\nwow_classic|3.4.3\n", "Classic: Wrath of the Lich King"},
      {"classic product compared exactly", "_classic_", "Product!STRING:0|Version!STRING:0\nWOW_CLASSIC|6.0\n",
       "Classic: Mists of Pandaria"},
      {"classic 6 and 2", "_classic_", "Product!STRING:0|Version!STRING:0\nwow_classic|6.\n", "Classic: Warlords of Draenor"},
      {"anniversary", "_anniversary_", nullptr, "Classic: Burning Crusade"},
      {"forever", "__forever__", nullptr, "WoW Forever"},
      {"beta", "_beta_", "Product!STRING:0|Version!STRING:0\nwow_beta|12.0.5\n", "Retail Beta: Midnight"},
      {"beta without a line", "_beta_", nullptr, "Retail Beta"},
      {"xptr", "_xptr_", "Product!STRING:0|Version!STRING:0\nwowxptr|11.0\n", "Retail PTR: The War Within"},
      {"classic beta by folder", "_classic_beta_", nullptr, "Classic Beta"},
      {"classic era ptr by folder", "_classic_era_ptr_", nullptr, "Classic Era PTR"},
      {"classic ptr", "_classic_ptr_", nullptr, "Classic PTR"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A numbered parent per case keeps a .build.info of an earlier case from reaching one that
    // must have no file, while the install folder keeps its usual name.
    const fs::path install = base_ / std::to_string(n++) / "World of Warcraft";
    // The WTF folder is the marker that gets the product folder accepted; the cases are about
    // names only.
    mkdir(install / c.folder / "WTF");
    if (c.build_info) write_text(install / ".build.info", c.build_info);
    auto clients = discover({install.string()});
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].name, c.name);
  }
}

TEST_F(DiscoveryTest, EqualNamesOrderedByPath) {
  touch(wine_install() / "_retail_" / "Wow.exe");
  // A second real install, not a link, so both records stay although their names are equal. It
  // also covers "Program Files" without the (x86) ending.
  touch(home_ / "Games/battlenet/drive_c/Program Files/World of Warcraft/_retail_/Wow.exe");
  auto clients = discover();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].name, clients[1].name);
  EXPECT_LT(clients[0].path, clients[1].path);  // ".wine" sorts before "Games"
  EXPECT_NE(clients[0].path.find("/.wine/"), std::string::npos);
}

TEST(FlavorFromFolder, EveryKnownNameAndNoOther) {
  // Case is ignored, but otherwise the whole name has to match: a trailing blank or missing
  // underscores give no flavor. The classic beta and era test folders share ClassicPtr with
  // _classic_ptr_; their differing display names come from the folder, as NamesFromBuildInfo
  // shows.
  const std::vector<std::pair<const char*, std::optional<Flavor>>> cases = {
      {"_retail_", Flavor::Retail},
      {"_Classic_", Flavor::Classic},
      {"_classic_era_", Flavor::ClassicEra},
      {"_anniversary_", Flavor::ClassicAnniversary},
      {"_classic_anniversary_", Flavor::ClassicAnniversary},
      {"_FOREVER_", Flavor::Forever},
      {"__forever__", Flavor::Forever},
      {"_ptr_", Flavor::RetailPtr},
      {"_xptr_", Flavor::RetailPtr},
      {"_beta_", Flavor::RetailBeta},
      {"_classic_ptr_", Flavor::ClassicPtr},
      {"_classic_beta_", Flavor::ClassicPtr},
      {"_classic_era_ptr_", Flavor::ClassicPtr},
      {"retail", std::nullopt},
      {"_retail_ ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, flavor] : cases) EXPECT_EQ(flavor_from_folder(name), flavor) << name;
}

// Says which addon versions belong to which client flavor.
TEST(VersionMatchesFlavor, PrefixesPerFlavor) {
  struct Case {
    Flavor flavor;
    const char* version;
    bool matches;
  };
  // Surrounding blanks are ignored. The major number alone does not always decide: Classic takes
  // 5.5.0 but not 5.4.8, and 1.15.7 fits Classic Era while 1.60.0 fits Forever. The unknown flavor
  // accepts even text that is no version, whereas an empty version does not fit Retail.
  const std::vector<Case> cases = {
      {Flavor::Retail, "11.2.0", true},        {Flavor::RetailBeta, " 12.0.1 ", true},
      {Flavor::RetailPtr, "10.2.7", false},    {Flavor::Classic, "5.5.0", true},
      {Flavor::ClassicPtr, "4.4.2", true},     {Flavor::Classic, "5.4.8", false},
      {Flavor::ClassicEra, "1.15.7", true},    {Flavor::ClassicEra, "1.14.4", false},
      {Flavor::ClassicAnniversary, "2.5.4", true}, {Flavor::Forever, "1.60.0", true},
      {Flavor::Forever, "1.15.7", false},      {Flavor::Unknown, "anything", true},
      {Flavor::Retail, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_matches_flavor(c.flavor, c.version), c.matches) << json::enum_text(c.flavor) << " " << c.version;
  }
}

// The answer has three states: no value when there is no folder to look in, otherwise true or
// false.
TEST(BuildInfo, ExistsOnlyForARegularFile) {
  const fs::path dir = make_temp_dir("cv-buildinfo");
  EXPECT_EQ(build_info_exists(std::nullopt), std::nullopt);
  // Comparing with false also demands that a value is present, since an empty optional is not
  // equal to false.
  EXPECT_EQ(build_info_exists(dir), false);
  // A folder of the right name must not pass for the file.
  mkdir(dir / ".build.info");
  EXPECT_EQ(build_info_exists(dir), false);
  fs::remove(dir / ".build.info");
  touch(dir / ".build.info");
  EXPECT_EQ(build_info_exists(dir), true);
  // A plain TEST has no fixture to clean up after it, so the temporary folder is removed here.
  fs::remove_all(dir);
}

// The custom-path commands over a real settings file.
class CustomPathTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    // Has to run first, because it creates base_, under which the settings folder is opened.
    // TearDown of the base class then removes both.
    DiscoveryTest::SetUp();
    store_ = open_store_at(base_ / "config").value();
  }
  Store store_;
};

TEST_F(CustomPathTest, AddAppendsOnceAndRemoveAlwaysWrites) {
  const fs::path install = base_ / "wow";
  mkdir(install / "_classic_era_" / "WTF");

  // On success the command returns the new list of clients and not just the added one.
  auto added = add_custom_wow_path(store_, install.string());
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(describe(*added), std::vector<std::string>{"Classic Era | classic_era | _classic_era_ | manual"});
  EXPECT_EQ(load_config(store_).custom_paths, std::vector<std::string>{install.string()});

  // Compared byte for byte: a trailing slash is another entry.
  ASSERT_TRUE(add_custom_wow_path(store_, install.string() + "/"));
  EXPECT_EQ(load_config(store_).custom_paths, (std::vector<std::string>{install.string(), install.string() + "/"}));

  // A path already listed is not written: the compact file stays as it is.
  const std::string compact = json::to_compact(load_config(store_));
  write_text(store_.config_path, compact);
  auto again = add_custom_wow_path(store_, install.string() + "/");
  ASSERT_TRUE(again);
  // Two entries are stored, but both lead to the same AddOns folder, so there is one client.
  EXPECT_EQ(again->size(), 1u);
  EXPECT_EQ(read_text(store_.config_path), compact);

  // Removing a path that is not listed still writes the file (now in its pretty form).
  auto removed = remove_custom_wow_path(store_, "/not/listed");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 1u);
  // The content is the same apart from its layout, so a difference in bytes proves the write.
  EXPECT_NE(read_text(store_.config_path), compact);

  // Removes only the entry with exactly this text; the one ending in a slash is kept.
  auto gone = remove_custom_wow_path(store_, install.string());
  ASSERT_TRUE(gone);
  // The entry with the trailing slash still names the install.
  EXPECT_EQ(describe(*gone), std::vector<std::string>{"Classic Era | classic_era | _classic_era_ | manual"});
}

TEST_F(CustomPathTest, AddTakesOnlyAFolderWhereAClientIsFound) {
  // What discovery accepts in a folder the user added.
  const fs::path wine = base_ / "prefix/drive_c/Program Files (x86)/World of Warcraft";
  touch(wine / "_retail_" / "Wow.exe");
  const fs::path by_build_info = base_ / "launcher/World of Warcraft";
  // The _retail_ folder created next is empty and has no marker of its own. The .build.info beside
  // it makes it count, in contrast to the _retail_ folder under "other" below.
  write_text(by_build_info / ".build.info", kRetailBuildInfo);
  mkdir(by_build_info / "_retail_");
  const fs::path product = base_ / "games/_classic_era_";
  mkdir(product / "WTF");
  // The parent "portable" is what gets added. It has no product folder and is taken because it
  // holds Interface/AddOns.
  const fs::path addons_only = base_ / "portable/Interface/AddOns";
  mkdir(addons_only);
  // What it does not.
  const fs::path empty = base_ / "empty folder";
  mkdir(empty);
  const fs::path other = base_ / "other";
  // The folder name is a known one, but a readme is no install marker and there is no .build.info
  // beside it, so this must be refused.
  touch(other / "_retail_" / "readme.txt");
  mkdir(other / "Games");
  const fs::path file = base_ / "notes.txt";
  touch(file);

  struct Case {
    std::string path;
    std::string refusal;  // empty: taken
  };
  // Text that cannot be a full path is refused with a message of its own: blank, relative,
  // starting with a tilde, or holding a NUL. The 11 counts "/games", the NUL and "/wow" (6 + 1 +
  // 4). The taken cases stand first, so the settings file exists when the refusals are tried.
  const std::vector<Case> cases = {
      {wine.string(), ""},
      {by_build_info.string(), ""},
      {product.string(), ""},
      {(base_ / "portable").string(), ""},
      {"", "No folder was chosen."},
      {"  ", "No folder was chosen."},
      {"games/World of Warcraft", "\"games/World of Warcraft\" is not a full folder path: it must start with /."},
      {"~/Games/World of Warcraft", "\"~/Games/World of Warcraft\" is not a full folder path: it must start with /."},
      {std::string("/games\0/wow", 11), "The path contains a NUL character"},
      {empty.string(), "No World of Warcraft install found in " + empty.string() + "."},
      {other.string(), "No World of Warcraft install found in " + other.string() + "."},
      {file.string(), "No World of Warcraft install found in " + file.string() + "."},
      {(base_ / "no/such/folder").string(), "No World of Warcraft install found in " + (base_ / "no/such/folder").string() + "."},
  };
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const bool existed = fs::exists(store_.config_path);
    // Kept to show after a refusal that the file has the same bytes as before.
    const std::string before = existed ? read_text(store_.config_path) : "";
    auto added = add_custom_wow_path(store_, c.path);
    if (c.refusal.empty()) {
      ASSERT_TRUE(added) << added.error();
      stored.push_back(c.path);
      // Compares the full list, so each added path must be appended at the end without disturbing
      // the earlier ones.
      EXPECT_EQ(load_config(store_).custom_paths, stored);
      continue;
    }
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), c.refusal);
    EXPECT_EQ(fs::exists(store_.config_path), existed);
    if (existed) EXPECT_EQ(read_text(store_.config_path), before) << "nothing is written";
  }
  EXPECT_EQ(stored.size(), 4u);
  // A refused folder makes no AddOns folder either.
  EXPECT_FALSE(fs::exists(other / "Interface"));
  EXPECT_FALSE(fs::exists(empty / "Interface"));
}

// The rows, with the user's home directory and settings file.
using DiscoveryCommandTest = testing::CommandTest;

// Runs the commands by name with JSON arguments, as the interface does, so argument checks and the
// JSON results are covered too.
TEST_F(DiscoveryCommandTest, RowsReadTheHomeAndTheSettings) {
  // The root of the fixture serves as the home folder here, so the prefix is found without any
  // setting.
  touch(root() / ".wine/drive_c/Program Files/World of Warcraft/_retail_/Wow.exe");
  auto found = call("discover_wow_clients");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]["name"], "Retail: Midnight");

  const fs::path era = root() / "games/_classic_era_";
  mkdir(era / "WTF");
  auto added = call("add_custom_wow_path", Json{{"path", era.string()}});
  ASSERT_TRUE(added) << added.error();
  // The automatic client and the new manual one together, sorted by name, which puts Classic Era
  // at index 0.
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ((*added)[0]["name"], "Classic Era");
  EXPECT_EQ((*added)[0]["manual"], true);
  // A fresh discovery without arguments finds both, so the path was stored and not merely used for
  // the one answer.
  EXPECT_EQ(call("discover_wow_clients")->size(), 2u);

  auto removed = call("remove_custom_wow_path", Json{{"path", era.string()}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_EQ(load_config(state().store).custom_paths, std::vector<std::string>{});

  // Without the path key the command body must not run; the error names both the argument and the
  // command.
  auto refused = call("add_custom_wow_path", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `path` for command `add_custom_wow_path`: command add_custom_wow_path missing required key "
            "path");
}

}  // namespace
}  // namespace corvanthe
