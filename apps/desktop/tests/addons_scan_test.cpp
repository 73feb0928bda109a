/*
 * Builds AddOns folders with TOC files, scans them and checks the resulting rows, their order and
 * the stored records. A scan can write as well as read: a folder with a CurseForge project id is
 * adopted as a record, so the same add-on shows as "cf:1234" in the first scan and as
 * "CurseForge:1234" in the next. Tests that scan twice depend on this order. The remote tests swap
 * the network lookups for lambdas that log their calls, which lets them check what is asked and
 * when. The last test runs the scan through the tool interface with a JSON payload instead.
 */
#include "addons/scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "addons/fingerprint.hpp"
#include "common/unicode.hpp"
#include "store/config.hpp"
#include "store/state.hpp"
#include "invoke_tool.hpp"
#include "store_fixture.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// services_ stays default-constructed here, so a remote scan in this fixture has no source to ask.
// RemoteScanTest fills it in.
class ScanTest : public testing::StoreHomeTest {
 protected:
  void SetUp() override {
    StoreHomeTest::SetUp();
    addons_ = root() / "World of Warcraft" / "_retail_" / "Interface" / "AddOns";
    fs::create_directories(addons_);
    client_.id = addons_.string();
    client_.name = "Retail";
    client_.flavor = Flavor::Retail;
    client_.flavor_dir = "_retail_";
    client_.path = (root() / "World of Warcraft" / "_retail_").string();
    client_.addons_path = addons_.string();
  }

  // A folder with one TOC of the given key lines (and a Lua file, so it has content).
  void folder(const std::string& name, const std::string& keys, const std::string& toc_name = "") {
    // Each key line must end in a newline, or "Main.lua" would run into the last one. toc_name is
    // for folders whose TOC carries a flavor suffix.
    write_text(addons_ / name / (toc_name.empty() ? name + ".toc" : toc_name), keys + "Main.lua\n");
    // The folder name goes into the Lua file so that folders differ in content and thus in
    // fingerprint.
    write_text(addons_ / name / "Main.lua", "-- " + name + "\n");
  }

  void track(TrackedAddon record) { ASSERT_TRUE(upsert_tracked_addon(store_, client_.addons_path, std::move(record))); }

  // Every record starts at version "1.0" and without an installed file id. The remote tests count
  // on both: "1.0" is compared with file names and versions, and a test that needs a file id sets
  // it itself.
  static TrackedAddon record(AddonProvider provider, std::string id, std::string name, std::vector<std::string> folders) {
    TrackedAddon r;
    r.provider = provider;
    r.external_id = std::move(id);
    r.name = std::move(name);
    r.author = "Author";
    r.installed_version = "1.0";
    r.folders = std::move(folders);
    return r;
  }

  // Not a pure query: adoption may add records to store_, so a second call can give other row ids.
  std::vector<InstalledAddon> scan(bool remote = false) { return scan_client_addons(store_, client_, remote, services_); }

  // The pointer refers into the given vector and is valid only as long as that vector lives. An
  // unknown id gives null.
  static const InstalledAddon* row(const std::vector<InstalledAddon>& rows, const std::string& id) {
    for (const auto& r : rows) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  // Keeps the row order, so comparing ids also checks the sorting.
  static std::vector<std::string> ids(const std::vector<InstalledAddon>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }

  fs::path addons_;
  WowClient client_;
  ScanServices services_;
};

TEST_F(ScanTest, LocalRowsFromTocFilesWithIdsAndGrouping) {
  // The byte order mark, the colour codes and the inline texture must all vanish from the title:
  // "|cFF00FF00Color|r " leaves "Color " and "|T...|tful" leaves "ful", together "Color ful".
  folder("Colors", "\xEF\xBB\xBF## Title: |cFF00FF00Color|r |TInterface\\x:0|tful\n## Version: 3\n## Author: Me\n"
                   "## Notes: Hi\n## Interface: 110200\n");
  folder("Foo", "## Title: Foo\n");
  // The parent is named in another letter case and must still match Foo.
  folder("Foo_Options", "## Title: Foo Options\n## X-Part-Of: foo\n");
  // Its parent is not on disk, so the folder gets a row of its own instead of being lost.
  folder("Orphan", "## Title: Orphan\n## X-Part-Of: NotInstalled\n");
  // No provider key here: the add-on is recognised as ElvUI without one.
  folder("ElvUI", "## Title: ElvUI\n## Version: 13.5\n");
  folder("WowiOnly", "## Title: Wowi\n## X-WoWI-ID: 555\n");
  folder("Blizzard_Thing", "## Title: Blizzard\n");
  // With two flavor TOCs in one folder, the client's flavor decides which title is read.
  folder("Flavoured", "## Title: Retail Title\n", "Flavoured_Mainline.toc");
  write_text(addons_ / "Flavoured" / "Flavoured_Vanilla.toc", "## Title: Vanilla Title\n");

  const auto rows = scan();
  // All rows have the same status, so the displayed names decide: color ful, elvui, foo, orphan,
  // retail title, wowi. That is why Flavoured comes fifth. The Blizzard_ folder gives no row.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"local:Colors", "tukui:elvui", "local:Foo", "local:Orphan",
                                                 "local:Flavoured", "wowi:555"}));
  const auto* colors = row(rows, "local:Colors");
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->name, "Color ful");
  EXPECT_EQ(colors->author, "Me");
  EXPECT_EQ(colors->summary, "Hi");
  EXPECT_EQ(colors->installed_version, "3");
  EXPECT_EQ(colors->game_version, "110200");
  EXPECT_EQ(colors->provider, AddonProvider::Local);
  EXPECT_EQ(colors->external_id, std::nullopt);
  EXPECT_EQ(colors->status, AddonUpdateStatus::Unknown);
  EXPECT_EQ(row(rows, "local:Foo")->folders, (std::vector<std::string>{"Foo", "Foo_Options"}));
  EXPECT_EQ(row(rows, "local:Orphan")->folders, (std::vector<std::string>{"Orphan"}));
  EXPECT_EQ(row(rows, "local:Flavoured")->name, "Retail Title");
  const auto* elvui = row(rows, "tukui:elvui");
  EXPECT_EQ(elvui->provider, AddonProvider::TukUi);
  EXPECT_EQ(elvui->external_id, "elvui");
  EXPECT_EQ(elvui->website_url, "https://tukui.org");
  EXPECT_EQ(row(rows, "wowi:555")->external_id, "555");

  client_.flavor = Flavor::ClassicEra;
  // The temporary vector lives until the comparison is done, so the pointer into it is still valid
  // here.
  EXPECT_EQ(row(scan(), "local:Flavoured")->name, "Vanilla Title");
}

TEST_F(ScanTest, LocalScanAdoptsCurseForgeProjectsThenShowsThemTracked) {
  // Two folders share the project id and a third is only a part of the first; all three must end
  // up in one row and one record.
  folder("Proj", "## Title: Project\n## Version: v2.1\n## Author: Dev\n## X-Curse-Project-ID: 1234\n");
  folder("Proj_Data", "## Title: Project Data\n## X-Curse-Project-ID: 1234\n");
  folder("Proj_Extra", "## Title: Extra\n## X-Part-Of: Proj\n");

  auto first = scan();
  // The scan that adopts a project still answers with the untracked form of the id, although the
  // record is already stored when it returns.
  ASSERT_EQ(ids(first), (std::vector<std::string>{"cf:1234"}));
  EXPECT_EQ(first[0].status, AddonUpdateStatus::Unknown);
  EXPECT_EQ(first[0].external_id, "1234");
  EXPECT_EQ(first[0].installed_version, "v2.1");
  EXPECT_EQ(first[0].folders, (std::vector<std::string>{"Proj", "Proj_Data", "Proj_Extra"}));

  const auto tracked = tracked_addons_for(store_, client_.addons_path);
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].provider, AddonProvider::CurseForge);
  EXPECT_EQ(tracked[0].external_id, "1234");
  EXPECT_EQ(tracked[0].name, "Project");
  EXPECT_EQ(tracked[0].author, "Dev");
  // A TOC gives a version text but no file id, so the adopted record has none.
  EXPECT_EQ(tracked[0].installed_file_id, std::nullopt);
  EXPECT_EQ(tracked[0].folders, first[0].folders);

  // Now the row is built from the stored record, which must list the same folders as the first
  // scan found.
  auto second = scan();
  EXPECT_EQ(ids(second), (std::vector<std::string>{"CurseForge:1234"}));
  EXPECT_EQ(second[0].folders, first[0].folders);
}

TEST_F(ScanTest, ClaimedFoldersStayWithTheirTrackedRecord) {
  // Only "foo" (other letter case) exists of the record's folders: both names are claimed.
  folder("foo", "## Title: foo\n## X-Curse-Project-ID: 99\n");
  // The project id alone would form a cf:99 row with foo, but the WowInterface record claims both
  // folders and no CurseForge record is added.
  folder("Foo_Config", "## Title: Config\n## X-Curse-Project-ID: 99\n");
  track(record(AddonProvider::WowInterface, "12", "Foo", {"Foo", "Foo_Config"}));
  // A tracked record whose folders are all gone leaves the scan but not the state.
  track(record(AddonProvider::GitHub, "me/gone", "Gone", {"Gone"}));

  const auto rows = scan();
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"WowInterface:12"}));
  // Still two records: the one without folders was kept, and project 99 was not adopted.
  EXPECT_EQ(tracked_addons_for(store_, client_.addons_path).size(), 2u);
}

TEST_F(ScanTest, AdoptionNeverTakesFoldersFromATrackedRecord) {
  folder("Main", "## Title: Main\n## X-Curse-Project-ID: 500\n");
  folder("Main_Module", "## Title: Module\n## X-Part-Of: Main\n");
  folder("Parent", "## Title: Parent\n");
  folder("Parent_Plugin", "## Title: Plugin\n## X-Part-Of: Parent\n");
  // Main_Module names Main as its parent but already belongs to record 77, so adopting project 500
  // may take Main only.
  track(record(AddonProvider::CurseForge, "77", "Module owner", {"Main_Module"}));
  track(record(AddonProvider::GitHub, "me/parent", "Parent", {"Parent"}));

  const auto rows = scan();
  const auto* project = row(rows, "cf:500");
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->folders, (std::vector<std::string>{"Main"}));
  // The plugin of a tracked parent that does not list it gets a row of its own.
  ASSERT_NE(row(rows, "local:Parent_Plugin"), nullptr);

  // The third record is the adopted project 500. The first keeps its folder.
  const auto tracked = tracked_addons_for(store_, client_.addons_path);
  ASSERT_EQ(tracked.size(), 3u);
  EXPECT_EQ(tracked[0].folders, (std::vector<std::string>{"Main_Module"}));
}

TEST_F(ScanTest, AnExistingRecordOfTheProjectIsNeverRewritten) {
  // The record's folders are gone, so it leaves the scan; a folder of the same project
  // shows as untracked and the record stays as it was (pin and channel included).
  auto old = record(AddonProvider::CurseForge, "1234", "Old name", {"OldFolder"});
  // Set so that a rewrite of the record would show in the last two checks.
  old.pinned = true;
  old.release_channel = ReleaseChannel::Beta;
  track(old);
  folder("NewFolder", "## Title: New\n## X-Curse-Project-ID: 1234\n");

  // The row keeps the "cf:" form because the project already has a record, which adoption leaves
  // alone instead of pointing it at NewFolder.
  EXPECT_EQ(ids(scan()), (std::vector<std::string>{"cf:1234"}));
  const auto tracked = tracked_addons_for(store_, client_.addons_path);
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].name, "Old name");
  EXPECT_EQ(tracked[0].folders, (std::vector<std::string>{"OldFolder"}));
  EXPECT_TRUE(tracked[0].pinned);
  EXPECT_EQ(tracked[0].release_channel, ReleaseChannel::Beta);
}

TEST_F(ScanTest, PartsOfRowsThatDoNotListThemGetTheirOwnRow) {
  folder("WowiParent", "## Title: Wowi Parent\n## X-WoWI-ID: 9\n");
  folder("WowiParent_Part", "## Title: Wowi Part\n## X-Part-Of: WowiParent\n");
  folder("Local", "## Title: Local\n");
  folder("Local_Part", "## Title: Local Part\n## X-Part-Of: LOCAL\n");
  const auto rows = scan();
  // A local parent takes in its part, matched without regard to letter case. A WowInterface parent
  // keeps just its own folder, so its part becomes a separate local row.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"local:Local", "wowi:9", "local:WowiParent_Part"}));
  EXPECT_EQ(row(rows, "wowi:9")->folders, (std::vector<std::string>{"WowiParent"}));
  EXPECT_EQ(row(rows, "local:Local")->folders, (std::vector<std::string>{"Local", "Local_Part"}));
}

TEST_F(ScanTest, PreferredProviderDecidesBetweenWowInterfaceAndCurseForge) {
  folder("Both", "## Title: Both\n## X-WoWI-ID: 42\n## X-Curse-Project-ID: 4242\n");
  EXPECT_EQ(ids(scan()), (std::vector<std::string>{"cf:4242"}));

  // The first scan adopted the project. With that record in place the folder would stay claimed by
  // CurseForge whatever the preference, so it has to go before the setting can matter.
  ASSERT_TRUE(remove_tracked_addon(store_, client_.addons_path, AddonProvider::CurseForge, "4242"));
  // Loaded, changed and saved as a whole, so the other settings keep their values.
  AppConfig config = load_config(store_);
  config.preferred_provider = AddonProvider::WowInterface;
  ASSERT_TRUE(save_config(store_, config));
  EXPECT_EQ(ids(scan()), (std::vector<std::string>{"wowi:42"}));
}

TEST_F(ScanTest, RowsSortByStatusThenLowerCasedName) {
  auto make = [](std::string name, AddonUpdateStatus status) {
    InstalledAddon a;
    a.name = std::move(name);
    a.status = status;
    return a;
  };
  std::vector<InstalledAddon> rows = {make("b", AddonUpdateStatus::UpdateAvailable),
                                      make("A", AddonUpdateStatus::UpToDate),
                                      make("a", AddonUpdateStatus::UpdateAvailable),
                                      make("Zed", AddonUpdateStatus::Pinned),
                                      make("\xC3\x89lan", AddonUpdateStatus::Unknown),
                                      make("\xC3\xA9lan", AddonUpdateStatus::Unknown),
                                      make("\xC3\x89z", AddonUpdateStatus::Unknown),  // sorts as "\xC3\xA9z"
                                      make("\xC3\xA9" "b", AddonUpdateStatus::Unknown),
                                      make("m", AddonUpdateStatus::ManualDownloadRequired)};
  sort_installed_addons(rows);
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  // Updates come first, then manual downloads, up to date, pinned and unknown. Within Unknown the
  // lower-cased names decide: the one with "b" precedes the two ending in "lan", which are equal
  // once lower-cased and keep their input order. The literal is split before the b because b is a
  // hex digit and would be read as part of the escape.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "m", "A", "Zed", "\xC3\xA9" "b", "\xC3\x89lan", "\xC3\xA9lan",
                                             "\xC3\x89z"}));
  // Lower-casing can lengthen the text: the dotted capital I (C4 B0, two bytes) becomes i plus a
  // combining dot (CC 87), three bytes.
  EXPECT_EQ(unicode_lower("\xC3\x89LAN \xCE\xA3\xCE\x91 \xC4\xB0 \xD0\x96"),
            "\xC3\xA9lan \xCF\x83\xCE\xB1 i\xCC\x87 \xD0\xB6");
}

// ---- the remote check, through lookups of the test's own ----

class RemoteScanTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // The lambdas that capture this read the fixture's fields when called, so a test can fill the
    // tables after SetUp, up to the moment it scans.
    auto& r = services_.remote;
    r.curseforge_fingerprints = [this](const std::vector<std::uint32_t>& batch) -> Result<std::vector<CurseForgeMatch>> {
      batches.push_back(batch);
      calls.push_back("fingerprints");
      std::vector<CurseForgeMatch> out;
      // Unknown fingerprints are left out of the answer; they are not an error.
      for (std::uint32_t fp : batch) {
        if (auto it = known_fingerprints.find(fp); it != known_fingerprints.end()) out.push_back(it->second);
      }
      return out;
    };
    r.curseforge_version_type = [this](Flavor) {
      calls.push_back("version_type");
      // The same number that project() gives its second file index, so the picker below finds that
      // one.
      return 999u;
    };
    r.curseforge_mods = [this](const std::vector<std::uint32_t>& ids) -> Result<std::vector<CurseForgeProject>> {
      calls.push_back("mods");
      // Logged before the failure check, so a refused request is recorded as well.
      mod_requests.push_back(ids);
      if (curseforge_down) return fail("unreachable");
      std::vector<CurseForgeProject> out;
      for (auto id : ids) {
        if (auto it = mods.find(id); it != mods.end()) out.push_back(it->second);
      }
      return out;
    };
    // Takes the first index of the asked type. From project() that skips "other.zip", whose type
    // is 1.
    r.pick_curseforge_file = [](const std::vector<CurseForgeFileIndex>& indexes, std::uint32_t type, Flavor,
                                ReleaseChannel) -> std::optional<CurseForgeFileIndex> {
      for (const auto& i : indexes) {
        if (i.game_version_type_id == type) return i;
      }
      return std::nullopt;
    };
    // A simple substring test: "1.0" matches "ByName-1.0.zip". The empty check is needed because
    // an empty text is found in any string.
    r.release_matches_version = [](std::string_view installed, std::string_view filename) {
      return !installed.empty() && filename.find(installed) != std::string_view::npos;
    };
    r.curseforge_download_page_url = [](std::string_view slug, std::uint32_t file) {
      return "https://cf.test/wow/addons/" + std::string(slug) + "/download/" + std::to_string(file);
    };
    r.has_curated_github_repo = [](std::string_view name, Flavor) { return name == "Curated"; };
    r.wowinterface_catalog = [this]() -> Result<std::vector<WowInterfaceVersion>> {
      calls.push_back("wowinterface");
      // Entry 43 has an empty address on purpose, to see what becomes of it in the row.
      return std::vector<WowInterfaceVersion>{{"42", "2.0", "https://wowi.test/info42"}, {"43", "1.0", ""}};
    };
    r.tukui_version = [this](const std::string& slug) -> Result<std::string> {
      calls.push_back("tukui:" + slug);
      if (slug == "elvui") return std::string("13.9");
      // Any slug but "elvui" fails, which gives the tests a source that answers for one add-on and
      // not for another.
      return fail("no such add-on");
    };
    r.github_latest_tag = [this](const std::string& repo, Flavor) -> Result<std::string> {
      calls.push_back("github:" + repo);
      return std::string("v5");
    };
    // Only CurseForge project 100 has a snapshot, so has_rollback can be traced to this answer.
    services_.has_rollback_snapshot = [](std::string_view, AddonProvider p, std::string_view id, std::string_view) {
      return p == AddonProvider::CurseForge && id == "100";
    };
  }

  // file_id and filename describe the newest file for the client. The id also shapes the slug, the
  // summary and the addresses, so a check can tell which project a value came from.
  static CurseForgeProject project(std::uint32_t id, std::string name, std::uint32_t file_id, std::string filename) {
    CurseForgeProject p;
    p.id = id;
    p.name = std::move(name);
    p.slug = "slug-" + std::to_string(id);
    p.summary = "Summary " + std::to_string(id);
    p.website_url = "https://cf.test/" + std::to_string(id);
    p.thumbnail_url = "https://cf.test/" + std::to_string(id) + ".png";
    p.author_names = {"CF Author"};
    p.latest_files_indexes = {{"1.0", 1, "other.zip", 1, 1}, {"11.2.0", file_id, std::move(filename), 1, 999}};
    return p;
  }

  // One entry per request, so the outer size counts requests and the inner sizes count
  // fingerprints.
  std::vector<std::vector<std::uint32_t>> batches;
  std::vector<std::vector<std::uint32_t>> mod_requests;
  std::vector<std::string> calls;
  std::map<std::uint32_t, CurseForgeMatch> known_fingerprints;
  std::map<std::uint32_t, CurseForgeProject> mods;
  // Fails only the project lookup; fingerprints are still answered.
  bool curseforge_down = false;
};

TEST_F(RemoteScanTest, FingerprintsGoInBatchesOfFortyAndMatchFoldersToProjects) {
  for (int i = 0; i < 85; ++i) folder("Addon" + std::to_string(i), "## Title: Addon " + std::to_string(i) + "\n");
  // Two folders with the same content: one fingerprint.
  for (const std::string name : {"Same1", "Same2"}) {
    write_text(addons_ / name / (name + ".toc"), "## Title: Same\nMain.lua\n");
    write_text(addons_ / name / "Main.lua", "-- same\n");
  }

  // Calculated from the files just written, so the table holds the values the scan will send.
  // Changing a file after this point would break the match.
  const auto fp_addon0 = addon_fingerprint(addons_ / "Addon0");
  const auto fp_same = addon_fingerprint(addons_ / "Same1");
  ASSERT_TRUE(fp_addon0 && fp_same);
  // File 5001 is the installed one and project 100 offers 5002 as its newest, which makes the row
  // an update.
  known_fingerprints[*fp_addon0] = {100, 5001, "Addon Zero 1.2", {*fp_addon0}};
  // Project 200 gets no entry in mods, so the folders are matched but nothing is known about a
  // newer file.
  known_fingerprints[*fp_same] = {200, 6001, "", {*fp_same}};
  mods[100] = project(100, "Addon Zero", 5002, "AddonZero-1.3.zip");

  const auto rows = scan(true);
  // The 85 numbered folders and the one fingerprint shared by Same1 and Same2 make 86 values, sent
  // as 40, 40 and 6.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 40u);
  EXPECT_EQ(batches[1].size(), 40u);
  EXPECT_EQ(batches[2].size(), 6u);  // 88 folders, two of them alike: 87 distinct
  EXPECT_EQ(calls.front(), "fingerprints");
  // After the three fingerprint batches, the version type is asked for once and before the
  // projects, since a file can only be picked once the type is known.
  EXPECT_EQ((std::vector<std::string>(calls.begin() + 3, calls.end())),
            (std::vector<std::string>{"version_type", "mods"}));
  // The projects found by fingerprint go out in a single request, in ascending order.
  EXPECT_EQ(mod_requests.at(0), (std::vector<std::uint32_t>{100, 200}));

  const auto* zero = row(rows, "cf:100");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->name, "Addon Zero");
  EXPECT_EQ(zero->author, "CF Author");
  EXPECT_EQ(zero->installed_version, "Addon Zero 1.2");
  EXPECT_EQ(zero->latest_version, "AddonZero-1.3.zip");
  EXPECT_EQ(zero->latest_file_id, "5002");
  EXPECT_EQ(zero->game_version, "11.2.0");
  EXPECT_EQ(zero->status, AddonUpdateStatus::UpdateAvailable);
  EXPECT_TRUE(zero->has_rollback);
  EXPECT_EQ(zero->website_url, "https://cf.test/100");
  EXPECT_EQ(rows.front().id, "cf:100");  // the only update sorts first

  const auto* same = row(rows, "cf:200");
  ASSERT_NE(same, nullptr);
  // Equal titles keep the listing order, whichever that is.
  EXPECT_EQ((std::set<std::string>(same->folders.begin(), same->folders.end())),
            (std::set<std::string>{"Same1", "Same2"}));
  EXPECT_EQ(same->status, AddonUpdateStatus::Unknown);  // no mod data

  const auto tracked = tracked_addons_for(store_, client_.addons_path);
  ASSERT_EQ(tracked.size(), 2u);
  // The record keeps the matched file 5001, not the newest 5002; otherwise the next scan would
  // take the add-on for up to date.
  EXPECT_EQ(tracked[0].installed_file_id, "5001");
  EXPECT_EQ(tracked[0].installed_version, "Addon Zero 1.2");
}

TEST_F(RemoteScanTest, TrackedRowsTakeTheirSourcesAnswers) {
  folder("Pinned", "## Title: Pinned\n");
  folder("Exact", "## Title: Exact\n");
  folder("ByName", "## Title: ByName\n");
  folder("Manual", "## Title: Manual\n");
  folder("Curated", "## Title: Curated\n");
  folder("Wowi", "## Title: Wowi\n");
  folder("Tukui", "## Title: Tukui\n");
  folder("Git", "## Title: Git\n");
  folder("NotNumber", "## Title: NotNumber\n");

  auto pinned = record(AddonProvider::CurseForge, "1", "Pinned", {"Pinned"});
  pinned.pinned = true;
  track(pinned);
  auto exact = record(AddonProvider::CurseForge, "2", "Exact", {"Exact"});
  // Equal to the newest file's id below, which settles the status although "1.0" does not occur in
  // "Exact-9.zip".
  exact.installed_file_id = "20";
  track(exact);
  // Without a file id the version is looked for in the newest file's name, "ByName-1.0.zip", and
  // found.
  track(record(AddonProvider::CurseForge, "3", "ByName", {"ByName"}));  // installed 1.0
  track(record(AddonProvider::CurseForge, "4", "Manual", {"Manual"}));
  track(record(AddonProvider::CurseForge, "5", "Curated", {"Curated"}));
  track(record(AddonProvider::WowInterface, "42", "Wowi", {"Wowi"}));
  track(record(AddonProvider::TukUi, "tukui", "Tukui", {"Tukui"}));
  track(record(AddonProvider::GitHub, "me/git", "Git", {"Git"}));
  // "x7" is not a number, so it cannot be part of the project request. The row stays, with status
  // Unknown.
  track(record(AddonProvider::CurseForge, "x7", "NotNumber", {"NotNumber"}));
  mods[1] = project(1, "Pinned CF", 11, "Pinned-2.0.zip");
  mods[2] = project(2, "Exact CF", 20, "Exact-9.zip");
  mods[3] = project(3, "ByName CF", 30, "ByName-1.0.zip");
  mods[4] = project(4, "Manual CF", 40, "Manual-2.zip");
  // With distribution off, the row must point to the download page instead.
  mods[4].allow_mod_distribution = false;
  mods[5] = project(5, "Curated", 50, "Curated-2.zip");
  // Distribution is off here too, but the add-on has a curated GitHub repository, so no manual
  // download address is expected.
  mods[5].allow_mod_distribution = false;
  mods[5].website_url.reset();

  const auto rows = scan(true);
  const auto* p = row(rows, "CurseForge:1");
  // A pin overrides the status only; the newest version and its file id are filled in all the
  // same.
  EXPECT_EQ(p->status, AddonUpdateStatus::Pinned);
  EXPECT_EQ(p->latest_version, "Pinned-2.0.zip");
  EXPECT_EQ(p->latest_file_id, "11");
  EXPECT_EQ(p->summary, "Summary 1");
  EXPECT_EQ(p->name, "Pinned");  // tracked rows keep the record's name
  EXPECT_EQ(row(rows, "CurseForge:2")->status, AddonUpdateStatus::UpToDate);
  EXPECT_EQ(row(rows, "CurseForge:3")->status, AddonUpdateStatus::UpToDate);
  const auto* manual = row(rows, "CurseForge:4");
  EXPECT_EQ(manual->status, AddonUpdateStatus::UpdateAvailable);
  EXPECT_EQ(manual->manual_download_url, "https://cf.test/wow/addons/slug-4/download/40");
  const auto* curated = row(rows, "CurseForge:5");
  EXPECT_EQ(curated->manual_download_url, std::nullopt);
  EXPECT_EQ(curated->website_url, std::nullopt);  // the mod's value replaces the record's
  const auto* wowi = row(rows, "WowInterface:42");
  EXPECT_EQ(wowi->latest_version, "2.0");
  EXPECT_EQ(wowi->status, AddonUpdateStatus::UpdateAvailable);
  EXPECT_EQ(row(rows, "TukUi:tukui")->status, AddonUpdateStatus::Unknown);  // lookup failed
  EXPECT_EQ(row(rows, "GitHub:me/git")->latest_version, "v5");
  EXPECT_EQ(row(rows, "CurseForge:x7")->status, AddonUpdateStatus::Unknown);
  // All numeric ids go out together, the pinned one included.
  EXPECT_EQ(mod_requests.at(0), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // Tracked folders are never fingerprinted: nothing was unclaimed.
  EXPECT_TRUE(batches.empty());
  // Only the first three calls are compared; the TukUi and GitHub lookups come later and their
  // order is left open.
  EXPECT_EQ((std::vector<std::string>(calls.begin(), calls.begin() + 3)),
            (std::vector<std::string>{"version_type", "mods", "wowinterface"}));
}

TEST_F(RemoteScanTest, UntrackedWowInterfaceAndTukuiRowsAndAnUnreachableCurseForge) {
  folder("ElvUI", "## Title: ElvUI\n## Version: 13.9\n");
  folder("W42", "## Title: W42\n## Version: 1.0\n## X-WoWI-ID: 42\n");
  folder("W43", "## Title: W43\n## Version: 1.0\n## X-WoWI-ID: 43\n");
  folder("Cf", "## Title: Cf\n## X-Curse-Project-ID: 9\n");
  // The other sources must still answer, and the CurseForge row must survive without remote
  // values.
  curseforge_down = true;

  const auto rows = scan(true);
  EXPECT_EQ(row(rows, "tukui:elvui")->status, AddonUpdateStatus::UpToDate);
  const auto* w42 = row(rows, "wowi:42");
  // Installed is 1.0 and the catalog has 2.0; for 43 both are 1.0.
  EXPECT_EQ(w42->status, AddonUpdateStatus::UpdateAvailable);
  EXPECT_EQ(w42->website_url, "https://wowi.test/info42");
  const auto* w43 = row(rows, "wowi:43");
  EXPECT_EQ(w43->status, AddonUpdateStatus::UpToDate);
  // The catalog's empty address becomes no value at all, not an empty link.
  EXPECT_EQ(w43->website_url, std::nullopt);
  EXPECT_EQ(row(rows, "cf:9")->status, AddonUpdateStatus::Unknown);
  EXPECT_EQ(rows.size(), 4u);
}

TEST_F(ScanTest, RemoteCheckWithoutSourcesKeepsLocalValues) {
  folder("Cf", "## Title: Cf\n## X-Curse-Project-ID: 9\n");
  folder("ElvUI", "## Title: ElvUI\n");
  // None of this record's folders exists, so it adds no row and both scans give two.
  track(record(AddonProvider::GitHub, "me/x", "X", {"Cf_Other"}));
  // This scan adopts project 9, which is why the next one lists it as "CurseForge:9" and not as
  // "cf:9".
  const auto local = scan(false);
  const auto remote = scan(true);
  // A remote scan without any lookup must neither fail nor drop rows.
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_EQ(row(remote, "CurseForge:9")->status, AddonUpdateStatus::Unknown);
  EXPECT_EQ(row(remote, "tukui:elvui")->status, AddonUpdateStatus::Unknown);
  EXPECT_EQ(local.size(), 2u);
}

// A part (x-part-of) that forms a CurseForge project of its own keeps its own row and
// record, in both scans and whichever project id is the smaller: the parent's adoption
// must not take the part's folder from the record adopted beside it.
TEST_F(ScanTest, APartWithAProjectOfItsOwnKeepsItsRowInEitherIdOrder) {
  // Projects may be handled in id order, so each order is tried once: parent after part, then
  // parent before part.
  for (const auto& [parent_id, part_id] : {std::pair{2000, 1000}, std::pair{1000, 2000}}) {
    SCOPED_TRACE("parent " + std::to_string(parent_id));
    // A client of its own per order, so the second starts without records.
    addons_ = root() / std::to_string(parent_id) / "Interface" / "AddOns";
    fs::create_directories(addons_);
    client_.id = client_.addons_path = addons_.string();
    folder("Bar", "## Title: Bar\n## X-Curse-Project-ID: " + std::to_string(parent_id) + "\n");
    folder("Bar_Options",
           "## Title: Bar Options\n## X-Part-Of: Bar\n## X-Curse-Project-ID: " + std::to_string(part_id) + "\n");
    // A local parent does not list a part that is a project either.
    folder("Lp", "## Title: Local Parent\n");
    folder("Lp_Cf", "## Title: Local Part\n## X-Part-Of: Lp\n## X-Curse-Project-ID: 3000\n");

    const std::string payload = Json{{"client", json::to_value(client_)}, {"checkRemote", false}}.dump();
    // The order of the prefixes matters. The first call adopts the projects and answers with "cf:"
    // ids, the second reads the stored records and answers with "CurseForge:" ids, and the folders
    // must be the same both times.
    for (const std::string prefix : {"cf:", "CurseForge:"}) {
      const Json rows = testing::invoke_tool("scan_installed_addons", payload);
      std::map<std::string, Json> by_id;
      for (const auto& r : rows) by_id[r["id"].get<std::string>()] = r["folders"];
      // Checked before the lookups below, because operator[] adds an entry for an id that is not
      // there. Such an entry is null and fails the comparison with an array.
      EXPECT_EQ(by_id.size(), 4u) << rows.dump();
      EXPECT_EQ(by_id[prefix + std::to_string(parent_id)], Json::array({"Bar"})) << rows.dump();
      EXPECT_EQ(by_id[prefix + std::to_string(part_id)], Json::array({"Bar_Options"})) << rows.dump();
      EXPECT_EQ(by_id[prefix + "3000"], Json::array({"Lp_Cf"})) << rows.dump();
      EXPECT_EQ(by_id["local:Lp"], Json::array({"Lp"})) << rows.dump();
    }
    std::map<std::string, std::vector<std::string>> records;
    for (const auto& r : tracked_addons_for(store_, client_.addons_path)) records[r.external_id] = r.folders;
    // Three projects make three records. Lp is a plain local add-on and gets none, so its row
    // keeps the "local:" id in both calls.
    EXPECT_EQ(records, (std::map<std::string, std::vector<std::string>>{{std::to_string(parent_id), {"Bar"}},
                                                                        {std::to_string(part_id), {"Bar_Options"}},
                                                                        {"3000", {"Lp_Cf"}}}));
  }
}

}  // namespace
}  // namespace corvanthe
