// Leveling packs: share codes and pasted input, the id rule, and the pack store with
// activation, through the command table over a temporary home.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "common/base64.hpp"
#include "common/gzip.hpp"
#include "guide/packs.hpp"
#include "guide/runtime.hpp"
#include "killed_writer.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

namespace corvanthe {
namespace {

using testing::kept_aside;
using testing::read_text;
using testing::spawn_child;
using testing::write_text;

std::string dataset_json(const std::string& id, const std::string& title, int steps = 1) {
  std::string out = R"({"id":")" + id + R"(","title":")" + title + R"(","steps":[)";
  for (int i = 1; i <= steps; ++i) {
    if (i > 1) out += ',';
    out += R"({"id":"s)" + std::to_string(i) + R"(","text":"Go","section":"A","category":"note"})";
  }
  return out + "]}";
}

std::string pack_json(const std::string& id, const std::string& name, const std::string& dataset) {
  return R"({"pack":{"id":")" + id + R"(","name":")" + name + R"("},"dataset":)" + dataset + "}";
}

std::string share_code_of(const std::string& json) {
  return std::string(kPackShareCodePrefix) + base64_encode(*gzip_compress(json, 9));
}

TEST(PackShareCodes, RoundTripKeepsThePackFile) {
  auto pack = guide_parse_pack_input(pack_json("tauren-route", "Tauren", dataset_json("d", "Title", 3)));
  ASSERT_TRUE(pack) << pack.error();
  pack->pack.server_id = "srv-1";
  auto code = encode_pack_share_code(*pack);
  ASSERT_TRUE(code) << code.error();
  EXPECT_TRUE(code->starts_with("CVG1:"));
  // White space around the code and after the prefix is accepted.
  auto back = guide_parse_pack_input("  \n" + code->substr(0, 5) + " " + code->substr(5) + "\r\n ");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *pack);
}

TEST(PackShareCodes, EachRefusalHasItsTrigger) {
  const std::string code = share_code_of(dataset_json("d", "T"));
  const std::string body = code.substr(5);
  struct Case {
    std::string input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {" \t\n ", "Paste a Leveling Pack JSON or CVG1: share code first."},
      {"CVG1:" + body.substr(0, 8) + "\n" + body.substr(8), "That CVG1: share code looks incomplete or damaged."},
      {"CVG1:eHk=", "Could not decompress that CVG1: share code."},  // "xy" is no gzip stream
      {"CVG1:eHl=", "That CVG1: share code looks incomplete or damaged."},  // non-zero unused bits
      {"CVG1:eHk", "That CVG1: share code looks incomplete or damaged."},   // padding missing
      {pack_json("p", "P", dataset_json("d", "T", 0)), "Leveling pack dataset must contain at least 1 step."},
      {dataset_json("d", "T", 0), "Leveling guide JSON must contain at least 1 step."},
  };
  for (const Case& c : cases) {
    auto parsed = guide_parse_pack_input(c.input);
    ASSERT_FALSE(parsed) << c.input;
    EXPECT_EQ(parsed.error(), c.message) << c.input;
  }
  // The prefix is compared case-sensitively: the text is then JSON, and not valid JSON.
  auto lower = guide_parse_pack_input("cvg1:" + body);
  ASSERT_FALSE(lower);
  EXPECT_TRUE(lower.error().starts_with("Invalid JSON in leveling pack (check for trailing commas or syntax errors): "))
      << lower.error();
  // "pack" without "dataset" is read as a bare dataset.
  auto half = guide_parse_pack_input(R"({"pack":{"id":"a","name":"b"},"steps":[]})");
  ASSERT_FALSE(half);
  EXPECT_TRUE(half.error().starts_with("JSON did not match LevelingPackFile or GuideDataset schema: ")) << half.error();
  // A pack file with a wrong field type.
  auto schema = guide_parse_pack_input(R"({"pack":{"id":1,"name":"b"},"dataset":{}})");
  ASSERT_FALSE(schema);
  EXPECT_TRUE(schema.error().starts_with("Leveling pack schema error: ")) << schema.error();
}

TEST(PackShareCodes, BareDatasetsAndOddHeadersBecomePacks) {
  // Through a share code a bare dataset gets a fresh header.
  auto bare = guide_parse_pack_input(share_code_of(dataset_json("My Route!", "  Route  ", 2)));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->pack.id, "my-route");
  EXPECT_EQ(bare->pack.name, "Route");
  EXPECT_EQ(bare->pack.tagline, "Custom leveling pack (2 steps)");
  EXPECT_EQ(bare->pack.tags, std::vector<std::string>{"custom"});
  EXPECT_EQ(bare->format, "corvanthe-leveling-pack");
  EXPECT_GT(bare->pack.updated_at, 0u);

  // A blank header name takes the dataset title; another format tag and version stay.
  auto odd = guide_parse_pack_input(
      R"({"format":"other","formatVersion":7,"pack":{"id":"X Y","name":"   ","serverId":null},"dataset":)" +
      dataset_json("d", "Data Title") + "}");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->pack.name, "Data Title");
  EXPECT_EQ(odd->pack.id, "X Y");
  EXPECT_EQ(odd->format, "other");
  EXPECT_EQ(odd->format_version, 7u);
  EXPECT_FALSE(odd->pack.server_id);
  EXPECT_EQ(json::to_compact(odd->pack).find("serverId"), std::string::npos);
}

TEST(PackShareCodes, OversizedInflationIsRefused) {
  const std::string huge(kMaxPackShareCodeBytes + 1, ' ');
  auto parsed = guide_parse_pack_input(std::string(kPackShareCodePrefix) + base64_encode(*gzip_compress(huge, 9)));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "Could not decompress that CVG1: share code.");
}

TEST(PackIds, CustomPackIdSamples) {
  EXPECT_EQ(custom_pack_id("My Pack!"), "my-pack");
  EXPECT_EQ(custom_pack_id("Tauren  Route"), "tauren-route");
  EXPECT_EQ(custom_pack_id("a - b"), "a--b");
  EXPECT_EQ(custom_pack_id("\xC3\x89lan"), "lan");
  EXPECT_EQ(custom_pack_id("--_x_--"), "_x_");
  EXPECT_EQ(custom_pack_id(std::string(60, 'Q')), std::string(48, 'q'));
  for (const char* fallback : {"Builtin Forever 1-60", "!!!", "  "}) {
    const std::string id = custom_pack_id(fallback);
    EXPECT_TRUE(id.starts_with("custom-")) << fallback << " -> " << id;
    EXPECT_EQ(id.find_first_not_of("0123456789", 7), std::string::npos) << id;
  }
  // The rule keeps its own output.
  EXPECT_EQ(custom_pack_id(custom_pack_id("Some Pack")), "some-pack");
  EXPECT_TRUE(is_storable_pack_id("builtin-forever-1-60"));
  for (const char* hostile : {"../config", "a/b", ".x", "", "A", " a"}) EXPECT_FALSE(is_storable_pack_id(hostile)) << hostile;
}

TEST(PackValue, KeysComeOutInByteOrderAtEveryDepth) {
  auto pack = guide_parse_pack_input(pack_json("p", "P", dataset_json("d", "T")));
  ASSERT_TRUE(pack);
  auto value = serialize_leveling_pack_file_value(*pack);
  ASSERT_TRUE(value);
  std::vector<std::string> top;
  for (auto it = value->begin(); it != value->end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top, (std::vector<std::string>{"dataset", "format", "formatVersion", "pack"}));
  const std::string text = value->dump();
  EXPECT_LT(text.find("\"author\""), text.find("\"description\""));
  EXPECT_LT(text.find("\"category\""), text.find("\"id\":\"s1\""));
}

// ---- the store ----------------------------------------------------------------------

class PackStoreTest : public testing::CommandTest {
 protected:
  Store& store() { return state().store; }
  GuideRuntime& guide() { return state().guide; }
  fs::path packs() { return leveling_packs_dir(store()); }

  Json import(const std::string& raw, bool activate = false) {
    auto answer = call("import_leveling_pack_input", Json{{"client", nullptr}, {"rawInput", raw}, {"activate", activate}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    auto list = call("list_leveling_packs");
    for (const auto& entry : (*list)["packs"]) ids.push_back(entry["id"]);
    return ids;
  }
  void set_characters(const std::vector<std::pair<std::string, GuideStatusMap>>& characters) {
    GuidePersistedState state = guide_load_state(store());
    state.characters.clear();
    for (const auto& [id, progress] : characters) {
      GuideCharacterRecord record;
      record.id = id;
      record.name = id;
      record.progress = progress;
      record.history = {GuideStatusMap{{"old", "done"}}};
      record.redo_history = {GuideStatusMap{{"older", "done"}}};
      state.characters.push_back(record);
    }
    ASSERT_TRUE(guide_save_state(store(), state));
  }
};

TEST_F(PackStoreTest, ListingStartsWithTheBuiltInPack) {
  auto list = call("list_leveling_packs");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)["activePackId"], "builtin-forever-1-60");
  ASSERT_EQ((*list)["packs"].size(), 1u);
  const Json& builtin = (*list)["packs"][0];
  EXPECT_EQ(builtin["name"], "Official WoW Forever Horde 1\u201360");
  EXPECT_EQ(builtin["isBuiltin"], true);
  EXPECT_EQ(builtin["isActive"], true);
  EXPECT_EQ(builtin["version"], "0.107.5");
  EXPECT_GT(builtin["stepCount"].get<int>(), 100);
  EXPECT_FALSE(builtin.contains("serverId"));

  // Export without an id is the template of the built-in pack.
  auto exported = call("export_leveling_pack_json", Json{{"packId", nullptr}});
  ASSERT_TRUE(exported);
  auto file = json::from_text<LevelingPackFile>(exported->get<std::string>());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pack.id, "my-forever-1-60-pack");
  EXPECT_EQ(file->pack.name, "Official WoW Forever Horde 1\u201360 (Custom Fork)");
}

TEST_F(PackStoreTest, ImportingTwiceReplacesInPlaceAndDefaultsFillTheHeader) {
  const std::string first = pack_json("Route One", "", dataset_json("d", "", 2));
  Json entry = import(first);
  EXPECT_EQ(entry["id"], "route-one");
  EXPECT_EQ(entry["name"], "Custom Leveling Pack");
  EXPECT_EQ(entry["tagline"], "2 steps");
  EXPECT_EQ(entry["author"], "Local");
  EXPECT_EQ(entry["isActive"], false);
  import(pack_json("other", "Other", dataset_json("o", "O")));
  import(first);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"builtin-forever-1-60", "other", "route-one"}));
  auto file = json::from_text<LevelingPackFile>(read_text(packs() / "route-one.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pack.author, "");  // only the index entry says "Local"
  EXPECT_EQ(file->pack.tagline, "2 steps");
  EXPECT_EQ(guide_load_pack_index(store()).size(), 2u);

  // Ids the clock makes up never collide, also within one second.
  import(dataset_json("!!!", "A"));
  import(dataset_json("!!!", "B"));
  import(pack_json("builtin-forever-1-60", "Fake", dataset_json("x", "X")));
  const auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 6u);
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), 6u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(ids[i].starts_with("custom-")) << ids[i];
}

TEST_F(PackStoreTest, SwitchingPacksKeepsEachPacksProgress) {
  import(pack_json("a", "Pack A", dataset_json("da", "A", 2)));
  import(pack_json("b", "Pack B", dataset_json("db", "B", 2)));
  set_characters({{"c1", {{"s1", "done"}}}, {"c2", {{"s2", "skipped"}}}});

  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", " a "}}));
  auto state = guide_load_state(store());
  EXPECT_EQ(state.active_pack_id, "a");
  EXPECT_TRUE(state.characters[0].progress.empty());  // the built-in progress went aside
  EXPECT_TRUE(state.characters[0].history.empty());
  EXPECT_TRUE(state.characters[0].redo_history.empty());
  EXPECT_GT(state.characters[0].updated_at, 0u);
  EXPECT_EQ(guide_active_pack(guide()).id, "a");
  EXPECT_EQ(guide_active_pack(guide()).name, "Pack A");
  EXPECT_EQ(guide_read_dataset(guide()).source, "pack:a");

  state.characters[0].progress = {{"s2", "done"}};
  ASSERT_TRUE(guide_save_state(store(), state));
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "b"}}));
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}}));
  state = guide_load_state(store());
  EXPECT_EQ(state.characters[0].progress, (GuideStatusMap{{"s2", "done"}}));
  EXPECT_TRUE(state.characters[1].progress.empty());

  // The same pack again keeps progress and history.
  state.characters[0].history = {GuideStatusMap{}};
  ASSERT_TRUE(guide_save_state(store(), state));
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}}));
  EXPECT_EQ(guide_load_state(store()).characters[0].history.size(), 1u);

  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", ""}}));
  state = guide_load_state(store());
  EXPECT_EQ(state.characters[0].progress, (GuideStatusMap{{"s1", "done"}}));
  EXPECT_EQ(state.characters[1].progress, (GuideStatusMap{{"s2", "skipped"}}));
  EXPECT_EQ(guide_read_dataset(guide()).source.rfind("pack:", 0), std::string::npos);
}

TEST_F(PackStoreTest, AFailedPackProgressWriteChangesNothing) {
  import(pack_json("a", "Pack A", dataset_json("da", "A")));
  set_characters({{"c1", {{"s1", "done"}}}});
  const std::string before = read_text(guide_progress_path(store()));
  fs::create_directories(packs() / "pack_progress.json");
  auto answer = call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed saving pack progress: ")) << answer.error();
  EXPECT_EQ(read_text(guide_progress_path(store())), before);
  EXPECT_EQ(guide_active_pack(guide()).id, "builtin-forever-1-60");
}

TEST_F(PackStoreTest, DeletingTheActivePackFallsBackToTheBuiltInOne) {
  import(pack_json("a", "Pack A", dataset_json("da", "A")), true);
  EXPECT_EQ(guide_active_pack(guide()).id, "a");
  for (const char* builtin : {"builtin-forever-1-60", "  builtin-forever-1-60 "}) {
    auto refused = call("delete_local_leveling_pack", Json{{"client", nullptr}, {"packId", builtin}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The official built-in leveling pack cannot be deleted.");
  }
  auto list = call("delete_local_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}});
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)["activePackId"], "builtin-forever-1-60");
  EXPECT_EQ((*list)["packs"].size(), 1u);
  EXPECT_FALSE(fs::exists(packs() / "a.json"));
  EXPECT_EQ(guide_load_state(store()).active_pack_id, "builtin-forever-1-60");
}

TEST_F(PackStoreTest, HostileIdsTouchNothing) {
  write_text(data_dir(store()) / "config.json.json", "{}");
  write_text(packs() / "a" / "b.json", pack_json("ab", "AB", dataset_json("d", "D")));
  write_text(packs() / ".x.json", pack_json("x", "X", dataset_json("d", "D")));
  for (const std::string id : {"../config", "a/b", ".x"}) {
    for (const char* command : {"activate_leveling_pack", "delete_local_leveling_pack"}) {
      auto answer = call(command, Json{{"client", nullptr}, {"packId", id}});
      ASSERT_FALSE(answer) << command << " " << id;
      EXPECT_EQ(answer.error(), "Leveling pack '" + id + "' was not found locally.");
    }
    auto exported = call("export_leveling_pack_json", Json{{"packId", id}});
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "Leveling pack '" + id + "' was not found locally.");
  }
  EXPECT_TRUE(fs::exists(data_dir(store()) / "config.json.json"));
  EXPECT_TRUE(fs::exists(packs() / "a" / "b.json"));
  EXPECT_TRUE(fs::exists(packs() / ".x.json"));
  EXPECT_FALSE(fs::exists(packs() / "index.json"));
  EXPECT_EQ(guide_active_pack(guide()).id, "builtin-forever-1-60");
}

TEST_F(PackStoreTest, IdsOfTheStoresOwnFilesAreNeverStorable) {
  import(pack_json("a", "Pack A", dataset_json("da", "A", 2)));
  set_characters({{"c1", {{"s1", "done"}, {"s2", "done"}}}});
  // The built-in progress goes to pack_progress.json.
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}}));
  const PackProgressMap progress{{"c1", {{"builtin-forever-1-60", {{"s1", "done"}, {"s2", "done"}}}}}};
  ASSERT_EQ(json::from_text<PackProgressMap>(read_text(packs() / "pack_progress.json")), progress);

  struct Case {
    std::string id;
    std::string input;     // what arrives
    std::string stored;    // the id it is stored under; empty: a fresh "custom-" id
  };
  const std::vector<Case> cases{
      {"index", pack_json("index", "Index", dataset_json("d", "D")), ""},
      {"pack_progress", share_code_of(pack_json("pack_progress", "Progress", dataset_json("d", "D"))), ""},
      {"INDEX", dataset_json("INDEX", "Upper"), ""},
      {"pack_progress",
       R"({"pack":{"id":"x","name":"Pulled","serverId":"Pack_Progress"},"dataset":)" + dataset_json("d", "D") + "}", ""},
      {"Pack Progress", pack_json("Pack Progress", "Spaced", dataset_json("d", "D")), "pack-progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::size_t before = guide_load_pack_index(store()).size();
    Json entry = import(c.input);
    const std::string id = entry["id"];
    if (c.stored.empty()) {
      EXPECT_TRUE(id.starts_with("custom-")) << id;
    } else {
      EXPECT_EQ(id, c.stored);
    }
    EXPECT_TRUE(fs::is_regular_file(packs() / (id + ".json")));
    // The index and the progress map are whole.
    auto index = json::from_text<std::vector<LevelingPackSummary>>(read_text(packs() / "index.json"));
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->size(), before + 1);
    EXPECT_EQ(json::from_text<PackProgressMap>(read_text(packs() / "pack_progress.json")), progress);
    for (const char* command : {"activate_leveling_pack", "delete_local_leveling_pack"}) {
      auto answer = call(command, Json{{"client", nullptr}, {"packId", c.id}});
      ASSERT_FALSE(answer) << command;
      EXPECT_EQ(answer.error(), "Leveling pack '" + c.id + "' was not found locally.") << command;
    }
    auto exported = call("export_leveling_pack_json", Json{{"packId", c.id}});
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "Leveling pack '" + c.id + "' was not found locally.");
  }
  EXPECT_EQ(listed_ids().size(), 2 + cases.size());
  EXPECT_EQ(json::from_text<PackProgressMap>(read_text(packs() / "pack_progress.json")), progress);
  // Back on the built-in pack, the character has its steps again.
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", ""}}));
  EXPECT_EQ(guide_load_state(store()).characters[0].progress, (GuideStatusMap{{"s1", "done"}, {"s2", "done"}}));
  for (const char* reserved : {"index", "pack_progress", "Index", "PACK_PROGRESS"}) {
    EXPECT_FALSE(is_storable_pack_id(reserved)) << reserved;
    EXPECT_TRUE(custom_pack_id(reserved).starts_with("custom-")) << reserved;
  }
}

TEST_F(PackStoreTest, PacksStoredByManyProcessesAtOnceAreAllListed) {
  constexpr int kChildren = 8;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(packs());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int n = 0; n < kChildren; ++n) {
      children.push_back(spawn_child([&, n] {
        ::close(go[1]);
        char ignored;
        (void)!::read(go[0], &ignored, 1);  // all start together
        auto stored = guide_import_pack_input(guide(), store(), std::nullopt,
                                              pack_json("p" + std::to_string(n), "P", dataset_json("d", "D")), false);
        return stored ? 0 : 2;
      }));
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::set<std::string> ids;
    for (const auto& entry : guide_load_pack_index(store())) ids.insert(entry.id);
    std::set<std::string> expected;
    for (int n = 0; n < kChildren; ++n) expected.insert("p" + std::to_string(n));
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(listed_ids().size(), kChildren + 1u);
  }
}

TEST_F(PackStoreTest, AnUnreadableStoreFileIsKeptAsideBeforeItIsReplaced) {
  const std::string entry_a = json::to_compact(json::from_text<LevelingPackSummary>(
      R"({"id":"a","name":"A","tagline":"","description":"","flavor":"forever","faction":"horde","version":"1",)"
      R"("tags":[],"author":"","stepCount":1,"chapterCount":0,"isBuiltin":false,"isActive":false,"updatedAt":1})").value());
  struct Case {
    const char* what;
    const char* file;
    std::string damaged;
    std::function<void()> next;  // the activation or store that replaces the file
  };
  const std::vector<Case> cases{
      {"a stray byte in the progress map", "pack_progress.json",
       R"({"c1":{"b":{"s1":"done"}}})" + std::string("\x01"),
       [&] { ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "a"}})); }},
      {"a wrong-typed index entry", "index.json", "[" + entry_a + R"(,{"id":7}])",
       [&] { import(pack_json("b", "Pack B", dataset_json("db", "B"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(packs());
    write_text(packs() / "a.json", pack_json("a", "Pack A", dataset_json("da", "A")));
    ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", ""}}));
    set_characters({{"c1", {{"s1", "done"}}}});
    write_text(packs() / c.file, c.damaged);
    c.next();
    const auto kept = kept_aside(packs() / c.file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), c.damaged);
    EXPECT_NE(read_text(packs() / c.file), c.damaged);
  }
}

TEST_F(PackStoreTest, AnIndexThatDoesNotReadIsRebuiltFromThePackFiles) {
  for (int n = 1; n <= 5; ++n) {
    const std::string id = "p" + std::to_string(n);
    import(R"({"pack":{"id":")" + id + R"(","name":" Pack )" + std::to_string(n) +
           R"( ","author":"Ann","tags":["t)" + std::to_string(n) + R"("],"serverId":"srv-)" + id +
           R"("},"dataset":)" + dataset_json("d" + id, "D", n) + "}");
  }
  ASSERT_TRUE(call("activate_leveling_pack", Json{{"client", nullptr}, {"packId", "srv-p3"}}));
  const auto by_id = [](std::vector<LevelingPackSummary> list) {
    for (auto& entry : list) entry.is_active = false;
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return list;
  };
  const std::vector<LevelingPackSummary> stored = by_id(guide_load_pack_index(store()));
  ASSERT_EQ(stored.size(), 5u);
  const std::string healthy = read_text(packs() / "index.json");
  // A pack file that does not read stays where it is and out of the list.
  const std::string broken = pack_json("broken", "Broken", dataset_json("d", "D")).substr(0, 40);
  write_text(packs() / "broken.json", broken);

  struct Case {
    const char* what;
    std::optional<std::string> index;  // none: no index at all
  };
  const std::vector<Case> cases{
      {"garbage", std::string("\x7f" "ELF\x01\x01 not an index")},
      {"empty after a power cut", std::string()},
      {"cut in the middle", healthy.substr(0, healthy.size() / 2)},
      {"an object instead of a list", R"({"packs":[]})"},
      {"an entry of the wrong type", R"([{"id":7}])"},
      {"missing beside the pack files", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(packs() / "index.json");
    if (c.index) write_text(packs() / "index.json", *c.index);

    auto list = call("list_leveling_packs");
    ASSERT_TRUE(list) << list.error();
    auto listed = json::from_value<LevelingPackList>(*list);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->packs.size(), 6u);
    std::vector<LevelingPackSummary> local(listed->packs.begin() + 1, listed->packs.end());
    for (std::size_t i = 1; i < local.size(); ++i) EXPECT_GE(local[i - 1].updated_at, local[i].updated_at);
    for (const auto& entry : local) EXPECT_EQ(entry.is_active, entry.id == "srv-p3") << entry.id;
    // Each entry is what the store wrote for that pack.
    EXPECT_EQ(by_id(local), stored);
    EXPECT_EQ(guide_active_pack(guide()).id, "srv-p3");

    Json added = import(pack_json("p6", "Pack 6", dataset_json("d6", "D")));
    EXPECT_EQ(added["id"], "p6");
    EXPECT_EQ(listed_ids().size(), 7u);
    auto index = json::from_text<std::vector<LevelingPackSummary>>(read_text(packs() / "index.json"));
    ASSERT_TRUE(index) << index.error();
    ASSERT_EQ(index->size(), 6u);
    EXPECT_EQ((*index)[0].id, "p6");
    EXPECT_EQ(by_id(std::vector<LevelingPackSummary>(index->begin() + 1, index->end())), stored);
    const auto kept = kept_aside(packs() / "index.json");
    if (c.index) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(read_text(kept[0]), *c.index);
    } else {
      EXPECT_TRUE(kept.empty());
    }
    EXPECT_EQ(read_text(packs() / "broken.json"), broken);

    for (const auto& path : kept) fs::remove(path);
    ASSERT_TRUE(call("delete_local_leveling_pack", Json{{"client", nullptr}, {"packId", "p6"}}));
  }
  // A sound index is the list, also when it leaves out a pack file beside it.
  write_text(packs() / "index.json", "[]");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"builtin-forever-1-60"}));
}

TEST_F(PackStoreTest, StartUpRestoresTheNamedPackByItsHeaderId) {
  write_text(packs() / "a.json", pack_json("b", "Pack B", dataset_json("d", "D")));
  write_text(packs() / "bad.json", pack_json("../x", "Bad", dataset_json("d", "D")));
  write_text(packs() / "empty.json", pack_json("empty", "Empty", dataset_json("d", "D", 0)));
  struct Case {
    std::string active;
    std::string id;
  };
  for (const Case& c : std::vector<Case>{{"a", "b"}, {"bad", "builtin-forever-1-60"},
                                         {"empty", "builtin-forever-1-60"}, {"../a", "builtin-forever-1-60"},
                                         {"missing", "builtin-forever-1-60"}}) {
    GuidePersistedState state;
    state.active_pack_id = c.active;
    ASSERT_TRUE(guide_save_state(store(), state));
    GuideRuntime runtime = init_guide_runtime(store());
    EXPECT_EQ(guide_active_pack(runtime).id, c.id) << c.active;
    if (c.id == "b") {
      EXPECT_EQ(guide_active_pack(runtime).name, "Pack B");
      EXPECT_EQ(guide_read_dataset(runtime).source, "pack:b");
    }
  }
}

TEST_F(PackStoreTest, ShareCodeOfAStoredPackImportsBack) {
  import(pack_json("a", "Pack A", dataset_json("da", "A", 3)));
  auto code = call("encode_leveling_pack_share_code", Json{{"packId", "a"}});
  ASSERT_TRUE(code) << code.error();
  fs::remove(packs() / "a.json");
  Json entry = import(code->get<std::string>());
  EXPECT_EQ(entry["id"], "a");
  EXPECT_EQ(entry["stepCount"], 3);
}

}  // namespace
}  // namespace corvanthe
