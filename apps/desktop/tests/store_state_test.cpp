// The tracked-add-on state: install keys, lookups, the four edits, reading a damaged
// file, concurrent edits, and keeping an unreadable file aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/format.hpp"
#include "store/state.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::kept_aside;

using testing::read_text;
using testing::write_text;

// Builds small add-on records, writes them to a temporary store as a whole state, runs a lookup or
// an edit on that store, and compares what is read back. Most comparisons go through describe,
// which folds each record into one short line, so a failed check prints readable lists. The
// store's file is the state the steps share: a seed replaces all of it, so it comes before the
// calls under test, and on_disk reads it again after them. The concurrency test checks the same
// edits from several threads.
TrackedAddon addon(AddonProvider provider, std::string id, std::vector<std::string> folders,
                   std::string version = "1.0") {
  // Fields not set below keep the defaults of TrackedAddon. FileFormat shows them in the file:
  // null file id and addresses, the release channel, and not pinned.
  TrackedAddon a;
  a.provider = provider;
  a.external_id = std::move(id);
  // Reads a.external_id and not id, because id has just been moved from. The removal test counts
  // on this form of name: id "b" gives "Addon b".
  a.name = "Addon " + a.external_id;
  a.author = "Author";
  a.installed_version = std::move(version);
  a.folders = std::move(folders);
  return a;
}
// Two records are the same add-on when provider and id both match, so cf("1", ...) and a
// WowInterface record with id "1" stay apart.
TrackedAddon cf(std::string id, std::vector<std::string> folders, std::string version = "1.0") {
  return addon(AddonProvider::CurseForge, std::move(id), std::move(folders), std::move(version));
}

// "curse_forge:3358@1.0[DBM-Core,DBM-GUI]" for each record, in list order.
std::vector<std::string> describe(const std::vector<TrackedAddon>& list) {
  // Name, author, addresses, file id and release channel are left out, so equal lines do not prove
  // equal records. Tests that care about those fields check them directly or compare the JSON.
  std::vector<std::string> out;
  for (const auto& a : list) {
    std::string folders;
    // The comma depends on what has been gathered so far: {"A", "B"} gives "A", then "A" + ",B". A
    // record without folders prints as "[]".
    for (const auto& f : a.folders) folders += (folders.empty() ? "" : ",") + f;
    out.push_back(format("{}:{}@{}[{}]{}", json::enum_text(a.provider), a.external_id, a.installed_version, folders,
                         a.pinned ? " pinned" : ""));
  }
  return out;
}
using Lines = std::vector<std::string>;

// Returns the stored spelling of the keys in the order the map yields them, so a test can tell a
// merged or renamed key from one left alone.
std::vector<std::string> keys_of(const PersistedState& state) {
  std::vector<std::string> out;
  for (const auto& [key, list] : state.clients) out.push_back(key);
  return out;
}

class StateTest : public testing::StoreHomeTest {
 protected:
  // Replaces the whole state, so nothing from an earlier seed remains. The function returns void
  // because ASSERT_TRUE can only be used where a plain return is allowed.
  void seed(const PersistedState& state) { ASSERT_TRUE(replace_state(store_, state)); }
  // Loads the file anew on each call and returns a copy. Using clients["..."] on the result
  // therefore cannot alter the file, even when the key is absent and the map adds an empty list.
  PersistedState on_disk() const { return load_state(store_); }
  // The raw text, for checks where layout matters or where a rewrite with equal content must show.
  std::string file() const { return read_text(store_.state_path); }

};

// ---- install keys ------------------------------------------------------------------------

TEST(InstallKey, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  /g/wow/_retail_/Interface/AddOns//  ", "/g/wow/_retail_/Interface/AddOns"},
      {"\\\\?\\C:\\Games\\AddOns\\", "C:\\Games\\AddOns"},
      {"\\\\?\\\\\\?\\D:\\AddOns", "D:\\AddOns"},  // the prefix goes as often as it leads
      {"C:\\Games\\\\?\\AddOns", "C:\\Games\\\\?\\AddOns"},  // only at the front
      {"/a/AddOns/\\/\\", "/a/AddOns"},
      {"///", ""},
      {"\\/", ""},
      {"", ""},
      {"/a/AddOns", "/a/AddOns"},
      {"/A/AddOns", "/A/AddOns"},  // case stays
      {"/a//b/AddOns", "/a//b/AddOns"},  // inner separators stay
      {"/a/b /", "/a/b "},  // white space that the separators covered stays
      {"\\\\?\\ C:\\x", " C:\\x"},  // and white space behind the prefix
      {"\xC2\xA0/x/AddOns/\xE3\x80\x80", "/x/AddOns"},  // Unicode white space is trimmed
      {"\t/x/AddOns\n", "/x/AddOns"},
  };
  // The brackets in the message make leading and trailing white space visible when a case fails.
  for (const auto& c : cases) EXPECT_EQ(normalize_install_key(c.in), c.out) << "[" << c.in << "]";
}

// ---- lookups -----------------------------------------------------------------------------

TEST_F(StateTest, LookupPrefersNormalisedKeyThenCallersTextThenFirstAlike) {
  PersistedState state;
  // The seed stores keys as written, so spellings that normalise alike can stand side by side
  // here. An upsert would merge them.
  state.clients["/g/AddOns/"] = {cf("under-slash", {"A"})};
  state.clients["/g/AddOns"] = {cf("under-plain", {"B"})};
  // Neither /h key is in normalised form. '/' (0x2F) sorts before '\\' (0x5C), so this one is the
  // first alike key when the lookup falls through to the last rule.
  state.clients["/h/AddOns/"] = {cf("h-slash", {"C"})};
  state.clients["/h/AddOns\\"] = {cf("h-backslash", {"D"})};
  // Reached only by the last rule: "  /k/AddOns  " normalises to "/k/AddOns", which is no key, nor
  // is the text as given, but this key normalises to the same form.
  state.clients["/k/AddOns//"] = {cf("k", {"E"})};
  seed(state);

  struct Case {
    const char* path;
    Lines expected;
  };
  const Case cases[] = {
      {"/g/AddOns", {"curse_forge:under-plain@1.0[B]"}},
      {"/g/AddOns/", {"curse_forge:under-plain@1.0[B]"}},  // the normalised key comes before the caller's text
      {"/h/AddOns\\", {"curse_forge:h-backslash@1.0[D]"}},  // no "/h/AddOns": the caller's text as given
      {"/h/AddOns", {"curse_forge:h-slash@1.0[C]"}},       // else the first alike key in order
      {"  /k/AddOns  ", {"curse_forge:k@1.0[E]"}},
      {"/K/AddOns", {}},
      {"/z/AddOns", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(tracked_addons_for(store_, c.path)), c.expected) << c.path;
}

TEST_F(StateTest, MissingFileLooksEmpty) {
  EXPECT_TRUE(tracked_addons_for(store_, "/g/AddOns").empty());
  EXPECT_TRUE(folders_owned_by_others(store_, "/g/AddOns", AddonProvider::Local, std::nullopt).empty());
  EXPECT_TRUE(on_disk().clients.empty());
  // Checked last so that it covers the three reads above it.
  EXPECT_FALSE(fs::exists(store_.state_path)) << "lookups never write";
}

TEST_F(StateTest, FoldersOwnedByOthers) {
  PersistedState state;
  // Each part sets up a rule: the key has a slash that the lookup lacks, id "1" occurs under two
  // providers, and "BigWigs" and "bigwigs" must fall together into one lower-case entry.
  state.clients["/g/AddOns/"] = {cf("1", {"ElvUI", "ElvUI_Options"}),
                                 addon(AddonProvider::WowInterface, "1", {"Details"}), cf("2", {"BigWigs", "bigwigs"})};
  state.clients["/other/AddOns"] = {cf("9", {"Other"})};
  seed(state);

  using Set = std::set<std::string>;
  struct Case {
    const char* label;
    AddonProvider provider;
    std::optional<std::string> id;
    Set expected;
  };
  // Without an id the provider excludes nothing, which is why the first case passes CurseForge and
  // still gets the folders of the CurseForge records. With an id, both parts must match for a
  // record to be left out.
  const Case cases[] = {
      {"no id: every folder, lower case", AddonProvider::CurseForge, std::nullopt,
       {"elvui", "elvui_options", "details", "bigwigs"}},
      {"all but curse_forge:1", AddonProvider::CurseForge, "1", {"details", "bigwigs"}},
      {"all but wow_interface:1", AddonProvider::WowInterface, "1", {"elvui", "elvui_options", "bigwigs"}},
      {"an untracked id skips nothing", AddonProvider::CurseForge, "999", {"elvui", "elvui_options", "details", "bigwigs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(folders_owned_by_others(store_, "/g/AddOns", c.provider, c.id), c.expected);
  }
}

// ---- reading -------------------------------------------------------------------------------

TEST_F(StateTest, ReadingTheFile) {
  // Holds all eleven fields in the order in which they are saved. The array form below goes by
  // that same order, so its tenth entry is the release channel and an eleventh would be pinned.
  const std::string full_record =
      R"({"provider":"curse_forge","externalId":"3358","name":"DBM","author":"MysticalOS","installedVersion":"11.0",)"
      R"("installedFileId":"555","folders":["DBM-Core"],"websiteUrl":"https://x.test","thumbnailUrl":null,)"
      R"("releaseChannel":"beta","pinned":true})";
  struct Case {
    const char* label;
    std::string text;
    Lines expected;  // the list of "/g/AddOns"
  };
  // Leaving pinned out is accepted and means false, but an explicit null is a fault. Key names are
  // matched with case: "Pinned":true counts as an unknown key, and the record stays unpinned.
  const std::vector<Case> cases = {
      {"a whole record", R"({"clients":{"/g/AddOns":[)" + full_record + "]}}", {"curse_forge:3358@11.0[DBM-Core] pinned"}},
      {"without pinned: not pinned",
       R"({"clients":{"/g/AddOns":[{"provider":"local","externalId":"x","name":"n","author":"a","installedVersion":"v",
           "folders":["X"],"releaseChannel":"release"}]}})",
       {"local:x@v[X]"}},
      {"the array form, pinned left out",
       R"({"clients":{"/g/AddOns":[["tuk_ui","elvui","ElvUI","Tukz","13.1",null,["ElvUI"],null,null,"alpha"]]}})",
       {"tuk_ui:elvui@13.1[ElvUI]"}},
      {"unknown keys at every level",
       R"({"version":2,"clients":{"/g/AddOns":[{"provider":"local","externalId":"x","name":"n","author":"a",
           "installedVersion":"v","folders":[],"releaseChannel":"release","Pinned":true,"extra":{"a":[1]}}]}})",
       {"local:x@v[]"}},
      // Any fault anywhere empties the whole state, the good install included.
      {"a record without author",
       R"({"clients":{"/g/AddOns":[)" + full_record +
           R"(],"/h/AddOns":[{"provider":"local","externalId":"x","name":"n","installedVersion":"v","folders":[],"releaseChannel":"release"}]}})",
       {}},
      {"an unknown provider", R"({"clients":{"/g/AddOns":[{"provider":"curseforge","externalId":"x","name":"n","author":"a",
           "installedVersion":"v","folders":[],"releaseChannel":"release"}]}})",
       {}},
      {"clients given twice", R"({"clients":{"/g/AddOns":[)" + full_record + R"(]},"clients":{}})", {}},
      {"no clients", R"({"/g/AddOns":[]})", {}},
      {"null pinned", R"({"clients":{"/g/AddOns":[["local","x","n","a","v",null,[],null,null,"release",null]]}})", {}},
      {"not UTF-8", "{\"clients\":{\"/g/\xFF\":[]}}", {}},
      {"text after the object", R"({"clients":{"/g/AddOns":[)" + full_record + "]}} x", {}},
      {"not JSON", "clients", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_text(store_.state_path, c.text);
    EXPECT_EQ(describe(tracked_addons_for(store_, "/g/AddOns")), c.expected);
    // An empty list alone could also mean that only this install was lost. Loading the whole state
    // shows that no other install survived either.
    if (c.expected.empty()) {
      EXPECT_TRUE(load_state(store_).clients.empty());
    }
  }

  // The loop's last case left text that is not JSON in the file, so a good record is written again
  // before the fields that describe leaves out are checked.
  write_text(store_.state_path, R"({"clients":{"/g/AddOns":[)" + full_record + "]}}");
  auto list = tracked_addons_for(store_, "/g/AddOns");
  // A fatal check, because list[0] below must not be reached with an empty list.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].installed_file_id, "555");
  EXPECT_EQ(list[0].website_url, "https://x.test");
  EXPECT_FALSE(list[0].thumbnail_url);
  EXPECT_EQ(list[0].release_channel, ReleaseChannel::Beta);
}

// Pins the file down to the byte: field order, two-space indent, nulls written out and no newline
// at the end. The key goes in with a trailing slash and is saved without it.
TEST_F(StateTest, FileFormat) {
  TrackedAddon dbm = cf("3358", {"DBM-Core", "DBM-StatusBarTimers"}, "11.0.2");
  dbm.name = "Deadly Boss Mods";
  dbm.author = "MysticalOS";
  ASSERT_TRUE(upsert_tracked_addon(store_, "/g/AddOns/", dbm));
  EXPECT_EQ(file(), R"({
  "clients": {
    "/g/AddOns": [
      {
        "provider": "curse_forge",
        "externalId": "3358",
        "name": "Deadly Boss Mods",
        "author": "MysticalOS",
        "installedVersion": "11.0.2",
        "installedFileId": null,
        "folders": [
          "DBM-Core",
          "DBM-StatusBarTimers"
        ],
        "websiteUrl": null,
        "thumbnailUrl": null,
        "releaseChannel": "release",
        "pinned": false
      }
    ]
  }
})");
  // A successful save must leave nothing behind under the state file's name with ".tmp" added.
  EXPECT_FALSE(fs::exists(store_.state_path.string() + ".tmp"));
}

TEST_F(StateTest, SaveFailureNamesTheSystemsReason) {
  // A regular file stands where the path needs a directory, so the system refuses the write with
  // "Not a directory". Unlike a refusal by file permissions, this also holds for a root user.
  write_text(root() / "plain", "a regular file");
  Store blocked;
  blocked.state_path = root() / "plain" / "state.json";
  auto saved = replace_state(blocked, PersistedState{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write state: Not a directory");
  // An upsert reads before it writes, yet the same write error comes back: the path that cannot be
  // read is not reported on its own.
  auto upserted = upsert_tracked_addon(blocked, "/g/AddOns", cf("1", {"A"}));
  ASSERT_FALSE(upserted);
  EXPECT_EQ(upserted.error(), "Failed to write state: Not a directory");
}

// ---- upsert --------------------------------------------------------------------------------

TEST_F(StateTest, UpsertMergesKeysThatNormaliseAlike) {
  PersistedState state;
  // These three spellings all normalise to "/g/AddOns". "/g/AddOnsX" merely begins with the same
  // characters and must come through untouched, under its own key.
  state.clients["/g/AddOns"] = {cf("plain", {"P"})};
  state.clients["/g/AddOns/"] = {cf("slash", {"S"})};
  state.clients["/g/AddOns\\"] = {cf("backslash", {"B"})};
  state.clients["/g/AddOnsX"] = {cf("unrelated", {"U"})};
  seed(state);

  ASSERT_TRUE(upsert_tracked_addon(store_, " /g/AddOns// ", cf("new", {"N"})));
  PersistedState after = on_disk();
  // The inner parentheses are needed: without them the preprocessor would split the braces at the
  // comma into extra macro arguments. One-element lists can go without.
  EXPECT_EQ(keys_of(after), (Lines{"/g/AddOns", "/g/AddOnsX"}));
  // The list already under the key first, then the collected ones in key order, then the new record.
  EXPECT_EQ(describe(after.clients["/g/AddOns"]),
            (Lines{"curse_forge:plain@1.0[P]", "curse_forge:slash@1.0[S]", "curse_forge:backslash@1.0[B]",
                   "curse_forge:new@1.0[N]"}));
  EXPECT_EQ(describe(after.clients["/g/AddOnsX"]), (Lines{"curse_forge:unrelated@1.0[U]"}));

  // Without a list under the normalised key, the alike keys still end up under it.
  PersistedState only_slash;
  only_slash.clients["/h/AddOns/"] = {cf("slash", {"S"})};
  // Replaces the /g state from above, so the single key expected next is the only one in the file.
  seed(only_slash);
  ASSERT_TRUE(upsert_tracked_addon(store_, "/h/AddOns", cf("new", {"N"})));
  EXPECT_EQ(keys_of(on_disk()), (Lines{"/h/AddOns"}));
  EXPECT_EQ(describe(on_disk().clients["/h/AddOns"]), (Lines{"curse_forge:slash@1.0[S]", "curse_forge:new@1.0[N]"}));
}

TEST_F(StateTest, AddIfAbsentNeverReplacesARecordWrittenMeanwhile) {
  // A scan that read the state before a pin adopts the same project afterwards: the pin stays.
  TrackedAddon pinned = cf("61284", {"Details"});
  pinned.pinned = true;
  // The trailing slash differs from the path used next, so the record is found only if both are
  // normalised to one key.
  ASSERT_TRUE(upsert_tracked_addon(store_, "/g/AddOns/", pinned));
  // Version "2.0" differs from the stored "1.0", so a replacement would show in the version as
  // well as in the lost pin.
  auto again = add_tracked_addon_if_absent(store_, "/g/AddOns", cf("61284", {"Details"}, "2.0"));
  ASSERT_TRUE(again) << again.error();
  // The result has two layers: the outer one says whether the edit worked, the inner one whether a
  // record was added. Finding the identity already there is a success that holds false.
  EXPECT_FALSE(*again);
  // Copies the list out, since the state returned by on_disk is gone at the end of this statement.
  auto kept = on_disk().clients["/g/AddOns"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].pinned);
  EXPECT_EQ(kept[0].installed_version, "1.0");

  // Another identity is added as an upsert would add it; the same id of another provider too.
  auto fresh = add_tracked_addon_if_absent(store_, "/g/AddOns", cf("3358", {"DBM-Core"}));
  // Tests for an error first, because the inner value may be read only when there is one.
  ASSERT_TRUE(fresh && *fresh);
  auto other = add_tracked_addon_if_absent(store_, "/g/AddOns", addon(AddonProvider::WowInterface, "61284", {"W"}, "1"));
  ASSERT_TRUE(other && *other);
  // The pinned 61284, the new 3358 and the WowInterface record that shares the id 61284 make
  // three.
  EXPECT_EQ(on_disk().clients["/g/AddOns"].size(), 3u);
}

TEST_F(StateTest, UpsertTakesClaimedFoldersFromOthers) {
  const TrackedAddon elvui = addon(AddonProvider::TukUi, "elvui", {"ElvUI", "ElvUI_Options"}, "13.2");
  struct Case {
    const char* label;
    std::vector<TrackedAddon> before;
    TrackedAddon record;
    Lines after;
  };
  // A claim takes the named folders from the other records and drops those left with none. So {Z,
  // elvui_options, Y, X} loses elvui_options to ElvUI and becomes Z,Y,X, while {elvui} goes
  // entirely. A record that was empty beforehand goes too, but only when the new record claims a
  // folder.
  const std::vector<Case> cases = {
      {"claimed folders go, matched without case", {cf("1", {"elvui", "ElvUI_Libraries"})}, elvui,
       {"curse_forge:1@1.0[ElvUI_Libraries]", "tuk_ui:elvui@13.2[ElvUI,ElvUI_Options]"}},
      {"a record left without folders goes", {cf("1", {"elvui"})}, elvui, {"tuk_ui:elvui@13.2[ElvUI,ElvUI_Options]"}},
      {"the other folders keep their order", {cf("1", {"Z", "elvui_options", "Y", "X"})}, elvui,
       {"curse_forge:1@1.0[Z,Y,X]", "tuk_ui:elvui@13.2[ElvUI,ElvUI_Options]"}},
      {"no folders claimed: nobody changes", {cf("empty", {}), cf("a", {"A"})}, cf("new", {}),
       {"curse_forge:empty@1.0[]", "curse_forge:a@1.0[A]", "curse_forge:new@1.0[]"}},
      {"a claim removes records that have no folders", {cf("empty", {}), cf("a", {"A"})}, cf("new", {"N"}),
       {"curse_forge:a@1.0[A]", "curse_forge:new@1.0[N]"}},
      {"a known identity is replaced in place", {cf("a", {"A"}), cf("b", {"B"}), cf("c", {"C"})}, cf("b", {"B2"}, "2.0"),
       {"curse_forge:a@1.0[A]", "curse_forge:b@2.0[B2]", "curse_forge:c@1.0[C]"}},
      {"the known identity keeps its place while others lose folders", {cf("a", {"A"}), cf("b", {"A"}), cf("c", {"C"})},
       cf("b", {"A"}, "2.0"), {"curse_forge:b@2.0[A]", "curse_forge:c@1.0[C]"}},
      {"a new identity is appended", {cf("c", {"C"}), cf("a", {"A"})}, cf("b", {"B"}),
       {"curse_forge:c@1.0[C]", "curse_forge:a@1.0[A]", "curse_forge:b@1.0[B]"}},
      {"the same id at another source is another add-on", {cf("42", {"Foo"})},
       addon(AddonProvider::WowInterface, "42", {"foo"}), {"wow_interface:42@1.0[foo]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PersistedState state;
    state.clients["/g/AddOns"] = c.before;
    // The folder names are ones the cases above claim, so a claim that reached past its own
    // install would shorten this list.
    state.clients["/other/AddOns"] = {cf("9", {"ElvUI", "A", "B"})};  // claims stay within one install
    seed(state);
    ASSERT_TRUE(upsert_tracked_addon(store_, "/g/AddOns", c.record));
    EXPECT_EQ(describe(tracked_addons_for(store_, "/g/AddOns")), c.after);
    EXPECT_EQ(describe(tracked_addons_for(store_, "/other/AddOns")), (Lines{"curse_forge:9@1.0[ElvUI,A,B]"}));
  }
}

TEST_F(StateTest, UpsertKeepsTheWholeRecord) {
  // Sets the fields that the helper leaves at their defaults to other values, so a field dropped
  // on the way to the file and back cannot pass unnoticed.
  TrackedAddon full = cf("3358", {"DBM-Core"}, "11.0");
  full.installed_file_id = "5551234";
  full.website_url = "https://www.curseforge.com/wow/addons/deadly-boss-mods";
  full.thumbnail_url = "https://media.forgecdn.net/avatars/thumbnails/1.png";
  full.release_channel = ReleaseChannel::Alpha;
  full.pinned = true;
  ASSERT_TRUE(upsert_tracked_addon(store_, "/g/AddOns", full));
  auto list = tracked_addons_for(store_, "/g/AddOns");
  ASSERT_EQ(list.size(), 1u);
  // Compares the JSON because describe would miss a changed name, address, file id or channel.
  EXPECT_EQ(json::to_compact(list[0]), json::to_compact(full));
}

// ---- remove and pin ------------------------------------------------------------------------

TEST_F(StateTest, RemoveFindsTheRecordUnderAnyAlikeKey) {
  // The last member is the whole expected map and not just the one list, so that a key renamed or
  // dropped by the removal fails the case.
  struct Case {
    const char* label;
    PersistedState before;
    AddonProvider provider;
    const char* id;
    std::optional<std::string> removed;  // its externalId
    std::map<std::string, Lines> after;
  };
  // Lets each case spell its state as a nested literal of keys and lists.
  auto state = [](std::map<std::string, std::vector<TrackedAddon>> clients) {
    PersistedState s;
    s.clients = std::move(clients);
    return s;
  };
  // Unlike an upsert, a removal neither merges alike keys nor respells them. In the third case "b"
  // is found under the second alike key, and both keys are still there afterwards, the second with
  // an empty list.
  const std::vector<Case> cases = {
      {"under an alike key, the others keep their order",
       state({{"/g/AddOns/", {cf("a", {"A"}), cf("b", {"B"}), cf("c", {"C"})}}}), AddonProvider::CurseForge, "b", "b",
       {{"/g/AddOns/", {"curse_forge:a@1.0[A]", "curse_forge:c@1.0[C]"}}}},
      {"an emptied list stays under its key", state({{"/g/AddOns", {cf("a", {"A"})}}}), AddonProvider::CurseForge, "a",
       "a", {{"/g/AddOns", {}}}},
      {"an alike key without the record does not stop the search",
       state({{"/g/AddOns/", {cf("a", {"A"})}}, {"/g/AddOns\\", {cf("b", {"B"})}}}), AddonProvider::CurseForge, "b",
       "b", {{"/g/AddOns/", {"curse_forge:a@1.0[A]"}}, {"/g/AddOns\\", {}}}},
      {"identity needs the source too", state({{"/g/AddOns", {cf("1", {"A"})}}}), AddonProvider::WowInterface, "1",
       std::nullopt, {{"/g/AddOns", {"curse_forge:1@1.0[A]"}}}},
      {"another install is not searched", state({{"/h/AddOns", {cf("a", {"A"})}}}), AddonProvider::CurseForge, "a",
       std::nullopt, {{"/h/AddOns", {"curse_forge:a@1.0[A]"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seed(c.before);
    auto removed = remove_tracked_addon(store_, "/g/AddOns", c.provider, c.id);
    ASSERT_TRUE(removed) << removed.error();
    // The outer result reports failure, the inner one whether a record was found. An unknown
    // add-on is thus a success with nothing in it.
    ASSERT_EQ(removed->has_value(), c.removed.has_value());
    if (c.removed) {
      EXPECT_EQ((*removed)->external_id, *c.removed);
      // The name shows that the record handed back is the stored one, not just an echo of the id
      // that was passed in.
      EXPECT_EQ((*removed)->name, "Addon " + *c.removed);
    }
    std::map<std::string, Lines> after;
    // The loop binds to a data member of the returned state, which keeps that whole temporary
    // alive until the loop ends.
    for (const auto& [key, list] : on_disk().clients) after[key] = describe(list);
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(StateTest, RemoveOfAnUntrackedAddonStillWrites) {
  auto removed = remove_tracked_addon(store_, "/g/AddOns", AddonProvider::CurseForge, "1");
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->has_value());
  // There was no file before. The removal creates one, but adds no key for the install it was
  // asked about.
  EXPECT_EQ(file(), "{\n  \"clients\": {}\n}");
}

TEST_F(StateTest, PinThroughAnAlikeKeyKeepsTheStoredKey) {
  PersistedState state;
  state.clients["/g/AddOns/"] = {cf("a", {"A"}), cf("b", {"B"})};
  seed(state);

  auto pinned = set_tracked_addon_pinned(store_, "/g/AddOns", AddonProvider::CurseForge, "b", true);
  ASSERT_TRUE(pinned) << pinned.error();
  // The inner value is the pin state after the call, so it is true here and false after the unpin
  // below, where false does not mean failure.
  EXPECT_TRUE(*pinned);
  EXPECT_EQ(keys_of(on_disk()), Lines{"/g/AddOns/"});
  EXPECT_EQ(describe(on_disk().clients["/g/AddOns/"]), (Lines{"curse_forge:a@1.0[A]", "curse_forge:b@1.0[B] pinned"}));

  // A third spelling, neither the stored key nor the normalised one, still reaches the same
  // record.
  auto unpinned = set_tracked_addon_pinned(store_, "/g/AddOns//", AddonProvider::CurseForge, "b", false);
  ASSERT_TRUE(unpinned);
  EXPECT_FALSE(*unpinned);
  EXPECT_EQ(describe(on_disk().clients["/g/AddOns/"]), (Lines{"curse_forge:a@1.0[A]", "curse_forge:b@1.0[B]"}));
}

TEST_F(StateTest, PinOfAnUntrackedAddonFailsAndWritesNothing) {
  auto missing_file = set_tracked_addon_pinned(store_, "/g/AddOns", AddonProvider::CurseForge, "a", true);
  ASSERT_FALSE(missing_file);
  EXPECT_EQ(missing_file.error(), "Addon is not tracked yet");
  // The refusal must come before any write, or an empty state file would appear here.
  EXPECT_FALSE(fs::exists(store_.state_path));

  PersistedState state;
  state.clients["/g/AddOns"] = {cf("a", {"A"})};
  state.clients["/h/AddOns"] = {cf("b", {"B"})};
  seed(state);
  // Keeps the raw text, so even a rewrite that changed only the layout would be noticed.
  const std::string before = file();
  // The first pair exists only in the other install, and the second has a tracked id but the wrong
  // provider. Both pairs deduce to the same type, which the braced list needs.
  for (auto [provider, id] : {std::pair{AddonProvider::CurseForge, "b"}, std::pair{AddonProvider::Local, "a"}}) {
    auto refused = set_tracked_addon_pinned(store_, "/g/AddOns", provider, id, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Addon is not tracked yet");
  }
  EXPECT_EQ(file(), before);
}

// ---- concurrency ---------------------------------------------------------------------------

TEST_F(StateTest, ConcurrentUpsertsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  // Tells the reader when to stop: each writer takes one off after its last upsert.
  std::atomic<int> writers_left{kThreads};
  std::atomic<bool> reader_saw_regression{false};

  // Every upsert adds one record: a reader never sees the list shrink, nor a torn file.
  std::thread reader([&] {
    std::size_t seen = 0;
    while (writers_left.load() > 0) {
      std::size_t now = tracked_addons_for(store_, "/g/AddOns").size();
      // A file that cannot be parsed reads as an empty state, so a half-written one would give 0
      // after a higher count and be caught here just like a lost record.
      if (now < seen) reader_saw_regression = true;
      seen = std::max(seen, now);
    }
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread holds its own copy of the store; the copies share the edit lock.
    threads.emplace_back([&, t, mine = store_] {
      for (int i = 0; i < kEach; ++i) {
        // Thread and step together make the id unique, for example "3-7", so no upsert replaces
        // another's record.
        const std::string id = format("{}-{}", t, i);
        // Odd steps use the slashed spelling, so the threads also race over alike keys. The folder
        // names are unique as well; a shared one would let an upsert empty another record and
        // shrink the list.
        auto done = upsert_tracked_addon(mine, i % 2 ? "/g/AddOns/" : "/g/AddOns",
                                         cf(id, {"Folder_" + id, "Folder_" + id + "_Options"}));
        // Must stay non-fatal: an ASSERT would return from the lambda before the count goes down,
        // and the reader would then loop for ever.
        EXPECT_TRUE(done) << done.error();
      }
      --writers_left;
    });
  }
  // The writers are joined first, since the reader ends only once their count is zero. Both joins
  // must come before the locals captured by reference go out of scope.
  for (auto& th : threads) th.join();
  reader.join();

  auto list = tracked_addons_for(store_, "/g/AddOns");
  std::set<std::string> ids;
  for (const auto& a : list) ids.insert(a.external_id);
  // 8 threads with 25 upserts each make 200 records. The list size shows that none was lost, and
  // the equal number of distinct ids that none was doubled.
  EXPECT_EQ(list.size(), std::size_t(kThreads * kEach));
  EXPECT_EQ(ids.size(), std::size_t(kThreads * kEach));
  EXPECT_EQ(keys_of(on_disk()), Lines{"/g/AddOns"});
  EXPECT_FALSE(reader_saw_regression.load());
}

// ---- keeping an unreadable file aside ------------------------------------------------------

TEST_F(StateTest, UnreadableFileIsKeptAsideBeforeTheFirstEdit) {
  struct Case {
    const char* label;
    std::optional<std::string> before;
    bool kept;
  };
  // Only content that cannot be read as a state is kept aside. A valid file with no installs is
  // not, although an unreadable file also loads as an empty state.
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"a good file", R"({"clients":{}})", false},
      {"not JSON", "{\"clients\": {", true},
      {"JSON but not a state", R"({"clients":{"/g/AddOns":[{"provider":"local"}]}})", true},
      {"not UTF-8", "{\"clients\":{\"\xFF\":[]}}", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder per case keeps the files set aside in one case out of the next one's count.
    auto opened = open_store_at(root() / format("case-{}", n++));
    ASSERT_TRUE(opened);
    const Store store = *opened;
    if (c.before) write_text(store.state_path, *c.before);

    // A refused pin writes nothing, so nothing is kept aside either.
    EXPECT_FALSE(set_tracked_addon_pinned(store, "/g/AddOns", AddonProvider::Local, "x", true));
    EXPECT_TRUE(kept_aside(store.state_path).empty());

    // Taken before the edit and cut down to whole seconds, so a stamp made during the edit cannot
    // be smaller.
    const auto t0 = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(upsert_tracked_addon(store, "/g/AddOns", cf("1", {"A"})));
    auto kept = kept_aside(store.state_path);
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      // Cuts off the fixed prefix by its length: "state.json.bad-1700000000" leaves "1700000000".
      const std::string stamp = kept[0].filename().string().substr(std::string("state.json.bad-").size());
      // Needed before the next two checks: all_of is true for empty text, and stoll throws on it.
      ASSERT_FALSE(stamp.empty());
      ASSERT_TRUE(std::all_of(stamp.begin(), stamp.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
      EXPECT_GE(std::stoll(stamp), t0);
      // The damaged text must survive byte for byte, as nothing of it enters the new state, which
      // holds just the record added here.
      EXPECT_EQ(read_text(kept[0]), *c.before);
    }
    EXPECT_EQ(describe(tracked_addons_for(store, "/g/AddOns")), Lines{"curse_forge:1@1.0[A]"});

    // By now the upsert has left a readable file, so this second edit must not set another one
    // aside.
    ASSERT_TRUE(remove_tracked_addon(store, "/g/AddOns", AddonProvider::CurseForge, "1"));
    EXPECT_EQ(kept_aside(store.state_path).size(), c.kept ? 1u : 0u);
  }

  // Remove writes too, so it keeps an unreadable file aside as well.
  auto opened = open_store_at(root() / "remove");
  ASSERT_TRUE(opened);
  write_text(opened->state_path, "[[[");
  // There is nothing to remove, but the call still writes and would otherwise replace the damaged
  // text.
  ASSERT_TRUE(remove_tracked_addon(*opened, "/g/AddOns", AddonProvider::Local, "x"));
  auto kept = kept_aside(opened->state_path);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "[[[");
}

}  // namespace
}  // namespace corvanthe
