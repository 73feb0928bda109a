// The Codex sync run end to end on a temporary game folder: the files it reads, the spool
// and its merge, the queue file, and the uploads against a fake web service on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/upload_loop.hpp"
#include "codex/queue.hpp"
#include "codex/sections.hpp"
#include "codex/spool.hpp"
#include "codex/sync.hpp"
#include "command_fixture.hpp"
#include "common/files.hpp"
#include "common/gzip.hpp"
#include "loopback_server.hpp"
#include "records/record.hpp"
#include "store/config.hpp"

using namespace corvanthe;
namespace fs = std::filesystem;

namespace {

// The server library may already have inflated a gzip request body.
std::string unpacked(const std::string& body) {
  // Inflates up to 64 MiB (1 << 26). Text that does not inflate is taken as already plain and
  // returned unchanged.
  auto text = gzip_decompress(body, 1 << 26);
  return text ? *text : body;
}

// The web service's three Codex endpoints: ingest answers from a script per flavour (200
// with the record counts by default), the armory endpoint and the missing-items list.
struct FakeCodexService {
  // The recorders and reply fields stand before the server because its handlers use them: members
  // are destroyed in reverse order, so the server goes first.
  corvanthe::testing::RequestRecorder ingest;
  corvanthe::testing::RequestRecorder armory;
  corvanthe::testing::RequestRecorder missing;
  // Handlers run on the server's own threads and take this lock before they read the scripted
  // replies.
  std::mutex lock;
  std::map<std::string, int> status_by_flavor;
  std::string reply_override;
  int armory_status = 200;
  std::string missing_reply = R"({"itemIds":[]})";
  corvanthe::testing::LoopbackServer server{[this](httplib::Server& s) {
    s.Post("/api/v1/db/ingest", ingest.handler([this](const httplib::Request& req, httplib::Response& res) {
      const Json body = Json::parse(unpacked(req.body));
      std::lock_guard guard(lock);
      const std::string flavor = body.value("flavor", "");
      // Looks the flavour up with contains first, because operator[] alone would insert a status
      // of 0 for a flavour the test did not script.
      res.status = status_by_flavor.contains(flavor) ? status_by_flavor[flavor] : 200;
      // The override replaces only the body; the status chosen above still applies.
      if (!reply_override.empty()) {
        res.set_content(reply_override, "application/json");
        return;
      }
      // A table that the request leaves out counts as 0, since an upload omits some kinds when
      // they are empty.
      auto size = [&](const char* key) { return body.contains(key) ? body[key].size() : 0; };
      // The counts mirror the request, except dropSamplesAdded, which is a fixed 2 whatever the
      // batch holds. A test that expects another number has to set reply_override.
      res.set_content(Json{{"itemsUpserted", size("items")},
                           {"questsUpserted", size("quests")},
                           {"npcsUpserted", size("npcs")},
                           {"objectsUpserted", size("objects")},
                           {"spellsUpserted", size("spells")},
                           {"dropSamplesAdded", 2}}
                          .dump(),
                      "application/json");
    }));
    s.Post("/api/v1/armory/sync-companion", armory.handler([this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard guard(lock);
      res.status = armory_status;
      res.set_content("{}", "application/json");
    }));
    s.Get("/api/v1/db/missing-market-items",
          missing.handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard guard(lock);
            res.set_content(missing_reply, "application/json");
          }));
  }};
  // Returns the bodies in order of arrival, including requests that were answered with an error
  // status.
  std::vector<Json> ingest_bodies() {
    std::vector<Json> out;
    for (const auto& r : ingest.seen()) out.push_back(Json::parse(unpacked(r.body)));
    return out;
  }
};

// The game's key "Stormrage - Bram" turns up in the spool as "stormrage:bram", realm first and in
// lower case.
constexpr const char* kCharacters = R"(characters = {
  ["Stormrage - Bram"] = { armory = { level = 60, class = "Warrior" } },
})";

// Writes count items with ids from first upwards, so items_lua(2) gives 100 and 101. A larger
// count keeps the earlier entries identical and only adds new ones. There is no comma after the
// closing brace, so callers can append further tables.
std::string items_lua(int count, int first = 100) {
  std::string out = "items = {\n";
  for (int i = 0; i < count; ++i) {
    const int id = first + i;
    out += "  [" + std::to_string(id) + "] = { name = \"Item " + std::to_string(id) + "\", quality = 2, ts = 5 },\n";
  }
  return out + "}";
}

// Builds a retail game folder with one account and runs the sync on it directly. Spool and ledger
// are read back from disk at each call, so the tests see what was committed rather than state held
// in memory.
class CodexSyncTest : public corvanthe::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    game_ = root() / "game" / "_retail_";
    client_.id = (game_ / "Interface" / "AddOns").string();
    client_.name = "Retail";
    client_.path = game_.string();
    client_.addons_path = client_.id;
    client_.flavor = Flavor::Retail;
    fs::create_directories(client_.addons_path);
    saved_ = game_ / "WTF" / "Account" / "ACC" / "SavedVariables" / "CorvantheCompanion.lua";
    fs::create_directories(saved_.parent_path());
  }
  void TearDown() override {
    // The commit hook is global to the process, so one left behind by a failed test would fire in
    // the tests after it.
    set_codex_commit_hook(nullptr);
    CommandTest::TearDown();
  }
  // Puts codex_body inside the codex table and extra beside it, always with flavour retail and
  // realm Stormrage in front. The temporary stream closes at the end of the statement, so the file
  // is complete before a run reads it.
  void write_db(const std::string& codex_body, const std::string& extra = "", const fs::path& path = {}) {
    const fs::path target = path.empty() ? saved_ : path;
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "CorvantheCompanionDB = {\n codex = { flavor = \"retail\", realm = \"Stormrage\", "
                          << codex_body << " },\n " << extra << "\n}\n";
  }
  // An empty token stores no session but still sets the server address, so a signed-out run can
  // reach the service. The default token has blanks around it to show the trimming.
  void sign_in(const std::string& token = " tok ") {
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& config) {
      config.market_server_url = fake_.server.url("/");
      if (token.empty()) {
        config.auth_session.reset();
      } else {
        CorvantheAuthSession session;
        session.token = token;
        session.user.battletag = "Bram#2211";
        config.auth_session = session;
      }
      return Status{};
    }));
  }
  Result<CodexSyncStatus> run() { return sync_codex_from_saved_variables({state().store, *state().http, state().codex_run, state().market}, client_); }
  CodexLocalSpool spool() { return load_codex_local_spool(state().store).spool; }
  CodexSyncLedger ledger() { return load_codex_sync_ledger(state().store).ledger; }
  fs::path queue_path() { return fs::path(client_.addons_path) / kCodexAddonFolder / kCodexQueueFile; }

  FakeCodexService fake_;
  fs::path game_;
  fs::path saved_;
  WowClient client_;
};

}  // namespace

// Large NPC and item tables are read in parts on several threads: the records and the cursor
// equal those of reading the same entries in small tables, one after another, over two reads.
TEST(CodexSections, LargeTablesReadInPartsEqualSmallOnes) {
  // Covers the ids from from up to but not including to. The round number changes only some of the
  // fields, so the second read meets a mixture of changed and unchanged entries.
  auto table = [](int from, int to, int round) {
    std::string npcs = "npcs = {";
    std::string items = "items = {";
    for (int id = from; id < to; ++id) {
      // Every third NPC has its kills rise from 1 to 2 in the second round while the others stay
      // at 1, so both growth and no growth pass through the cursor.
      const int kills = id % 3 == 0 ? round : 1;
      npcs += "[" + std::to_string(id) + "] = { name = \"N" + std::to_string(id) + "\", ts = " +
              std::to_string(10 + (id % 5 == 0 ? round : 0)) + ", kills = " + std::to_string(kills) +
              ", drops = { [" + std::to_string(id % 7) + "] = " + std::to_string(round) +
              " }, zone = \"Z\", x = " + std::to_string(id % 90 + 1) + ", y = 5 },";
      // Every fourth item changes its quality in the second round while ts stays 3, so the
      // timestamp alone cannot reveal the change.
      items += "[" + std::to_string(id) + "] = { name = \"I" + std::to_string(id) + "\", quality = " +
               std::to_string(id % 4 == 0 ? round : 1) + ", ts = 3 },";
    }
    return "C = { " + npcs + " }, " + items + " } }";
  };
  // The cursor is passed by reference and outlives the call, so later ranges and the second round
  // build on what earlier reads recorded in it.
  auto read = [&](FileSyncCursor& cursor, const std::vector<std::pair<int, int>>& ranges, int round) {
    std::vector<OutgoingIngestNpc> npcs;
    std::vector<OutgoingIngestItem> items;
    std::uint64_t npc_total = 0;
    std::uint64_t item_total = 0;
    for (const auto& [from, to] : ranges) {
      const LuaDocument doc = parse_saved_variable_table(table(from, to, round), "C");
      read_codex_npcs(*doc, cursor, npcs, npc_total);
      read_codex_items(*doc, cursor, items, item_total);
    }
    // Collects by id, so the order in which the parts finish does not affect the comparison. Items
    // use the negated id, which keeps item 5 apart from NPC 5 in the same map.
    std::map<std::int64_t, std::string> seen;
    for (const auto& npc : npcs) seen[npc.id] = json::to_compact(npc);
    for (const auto& item : items) seen[-item.id] = json::to_compact(item);
    return seen;
  };
  FileSyncCursor whole;
  FileSyncCursor parts;
  for (int round = 1; round <= 2; ++round) {
    const auto a = read(whole, {{1, 9001}}, round);
    // The same 9000 ids come in three tables of 3000. Upper bounds are exclusive, so 3001 belongs
    // to the second table only.
    const auto b = read(parts, {{1, 3001}, {3001, 6001}, {6001, 9001}}, round);
    EXPECT_EQ(a.size(), b.size()) << round;
    EXPECT_TRUE(a == b) << round;
    // The counts of locally held records are set to 0 on both sides, so the comparison below
    // covers the rest of the cursor.
    whole.cached_local_npcs = parts.cached_local_npcs = 0;
    whole.cached_local_items = parts.cached_local_items = 0;
    EXPECT_EQ(json::to_compact(whole), json::to_compact(parts)) << round;
  }
}

TEST(CodexFlavorKey, ClientFlavourAndCompanionText) {
  struct Case {
    Flavor flavor;
    std::optional<std::string> text;
    std::string key;
  };
  // A known client flavour wins over the companion's text, as with Retail and "classic". The text
  // decides only for Unknown, after trimming and lower-casing: "  WotLK " gives classic. With no
  // text the key is forever, and an unfamiliar name such as "Dragonflight" passes through in lower
  // case.
  const Case cases[] = {
      {Flavor::Retail, "classic", "retail"},
      {Flavor::ClassicPtr, std::nullopt, "classic_ptr"},
      {Flavor::ClassicAnniversary, std::nullopt, "classic_anniversary"},
      {Flavor::Unknown, std::nullopt, "forever"},
      {Flavor::Unknown, "  WotLK ", "classic"},
      {Flavor::Unknown, "TBC", "classic_anniversary"},
      {Flavor::Unknown, "vanilla", "classic_era"},
      {Flavor::Unknown, "retail_beta", "retail"},
      {Flavor::Unknown, "Forever", "forever"},
      {Flavor::Unknown, "Dragonflight", "dragonflight"},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_flavor_key(c.flavor, c.text), c.key) << c.key;
}

TEST_F(CodexSyncTest, FindsEachCompanionFileOnce) {
  write_db(items_lua(1));
  const fs::path account = game_ / "WTF" / "Account";
  // The file name is matched without regard to case, so this second account counts. The .bak copy
  // and the file in a character's folder below do not.
  write_db(items_lua(1), "", account / "B" / "SavedVariables" / "corvanthecompanion.LUA");
  write_db(items_lua(1), "", account / "C" / "SavedVariables" / "CorvantheCompanion.lua.bak");
  write_db(items_lua(1), "", account / "D" / "Realm" / "Char" / "SavedVariables" / "CorvantheCompanion.lua");
  fs::create_directories(account / "E" / "SavedVariables");
  // The link leads to a file already found under its own path, so it must not add a second entry.
  fs::create_symlink(saved_, account / "E" / "SavedVariables" / "CorvantheCompanion.lua");
  // The client folder reached again through its Interface folder's parent.
  WowClient twice = client_;
  twice.path = (game_ / "Interface").string();
  const auto files = codex_saved_variables_files(twice);
  // ACC and B are all that remain. Listing a file twice would read the same counters twice in one
  // run.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], fs::canonical(saved_));
  EXPECT_EQ(files[1].filename(), "corvanthecompanion.LUA");
}

TEST_F(CodexSyncTest, SignedOutRunCollectsAndAnUnchangedRunWritesNothing) {
  write_db(items_lua(3) + ", quests = { [7] = { name = \"Q\" } }, npcs = { [9] = { name = \"Wolf\", kills = 3 } }",
           kCharacters);
  auto first = run();
  ASSERT_TRUE(first) << first.error();
  // Being signed out is a successful outcome: the records are collected and stay pending until a
  // session exists.
  EXPECT_TRUE(first->requires_auth);
  EXPECT_EQ(first->local_items_tracked, 3u);
  EXPECT_EQ(first->local_quests_tracked, 1u);
  EXPECT_EQ(first->local_npcs_tracked, 1u);
  EXPECT_EQ(first->pending_items, 3u);
  EXPECT_EQ(first->pending_npcs, 1u);
  EXPECT_EQ(first->client_id, client_.id);
  ASSERT_TRUE(first->file_sha256);
  // There is a hash for the file that was read, but none for a batch, because no batch was sent.
  EXPECT_FALSE(first->batch_sha256);
  EXPECT_EQ(fake_.ingest.count(), 0u);

  const CodexLocalSpool held = spool();
  ASSERT_TRUE(held.flavors.contains("retail"));
  EXPECT_EQ(held.flavors.at("retail").realm, "Stormrage");
  EXPECT_EQ(held.flavors.at("retail").source_watermarks.size(), 1u);
  ASSERT_TRUE(held.armory_by_flavor.contains("retail"));
  EXPECT_TRUE(held.armory_by_flavor.at("retail").contains("stormrage:bram"));
  auto text = files::read_file(codex_local_spool_path(state().store));
  ASSERT_TRUE(text);
  EXPECT_NE(text->back(), '\n');
  // The 15 characters are the opening brace, a line break, two spaces, the quoted key, the colon
  // and one space, which pins the indentation and the first key. Together with the check above it,
  // this fixes the layout at both ends.
  EXPECT_EQ(text->substr(0, 15), "{\n  \"flavors\": ");

  const auto spool_time = fs::last_write_time(codex_local_spool_path(state().store));
  const auto ledger_time = fs::last_write_time(codex_sync_ledger_path(state().store));
  auto second = run();
  ASSERT_TRUE(second) << second.error();
  // The pending counts come out the same although the run found nothing new in the file, so they
  // describe the spool and not just this run's finds.
  EXPECT_EQ(json::to_value(*second), json::to_value(*first));
  // Equal modification times show that the files were not rewritten at all, not even with the same
  // text.
  EXPECT_EQ(fs::last_write_time(codex_local_spool_path(state().store)), spool_time);
  EXPECT_EQ(fs::last_write_time(codex_sync_ledger_path(state().store)), ledger_time);

  // One more byte: parsed again, counters grown, the watermark appended once records are new.
  write_db(items_lua(3) + ", quests = { [7] = { name = \"Q\" } }, npcs = { [9] = { name = \"Wolf\", kills = 5 } } ",
           kCharacters);
  auto third = run();
  ASSERT_TRUE(third) << third.error();
  EXPECT_NE(third->file_sha256, first->file_sha256);
  const auto batch = spool().flavors.at("retail");
  // The first run spooled 3 kills and the second adds only the growth, 5 - 3 = 2, which merges to
  // 5. Adding the full counter again would give 8.
  EXPECT_EQ(batch.npcs.at("9").kill_delta, 5);
  EXPECT_EQ(batch.source_watermarks.size(), 2u);
}

// A file as the game writes it (tabs, bracketed keys, "-- [n]" after list items) with every
// Codex table: the run spools one record of each kind, the craft-window recipe included.
TEST_F(CodexSyncTest, ReadsEveryKindFromTheGamesFormat) {
  std::ofstream(saved_) << R"(
CorvantheCompanionDB = {
	["codex"] = {
		["flavor"] = "retail",
		["realm"] = "Stormrage",
		["items"] = {
			[2589] = {
				["name"] = "Linen Cloth",
				["quality"] = 1,
				["lines"] = {
					"Linen Cloth", -- [1]
					"Max Stack: 20", -- [2]
				},
				["ts"] = 1700000000,
			},
		},
		["quests"] = {
			[7] = {
				["name"] = "Kobold Camp Cleanup",
				["qlvl"] = 2,
				["rewards"] = {
					2589, -- [1]
				},
			},
		},
		["npcs"] = {
			[299] = {
				["name"] = "Young Wolf",
				["kills"] = 4,
				["drops"] = {
					[750] = 2,
				},
				["spawns"] = {
					{
						["zone"] = "Elwynn Forest",
						["x"] = 41.25,
						["y"] = 70.5,
						["c"] = 3,
					}, -- [1]
				},
			},
		},
		["objects"] = {
			[1731] = {
				["name"] = "Copper Vein",
				["opens"] = 2,
				["zone"] = "Elwynn Forest",
			},
		},
		["spells"] = {
			[133] = {
				["name"] = "Fireball",
				["rank"] = "Rank 1",
			},
		},
		["recipes"] = {
			[742] = {
				["spellId"] = 742,
				["name"] = "Runed Copper Rod",
				["prof"] = "Enchanting",
				["outId"] = 0,
				["outCount"] = 1,
				["reagents"] = {
					[2840] = 1,
				},
			},
		},
		["zoneMaps"] = {
			[1429] = {
				["id"] = 1429,
				["zone"] = "Elwynn Forest",
				["tiles"] = {
					101, -- [1]
					0, -- [2]
					103, -- [3]
				},
			},
		},
	},
}
)";
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  // One record each of items, quests, NPCs, objects and spells makes 5. The recipe and the zone
  // map have no part in this sum and are checked in the spool below.
  EXPECT_EQ(status->local_items_tracked + status->local_quests_tracked + status->local_npcs_tracked +
                status->local_objects_tracked + status->local_spells_tracked,
            5u);
  const SpooledFlavorBatch batch = spool().flavors.at("retail");
  EXPECT_EQ(batch.items.at("2589").tooltip_lines, (std::vector<std::string>{"Linen Cloth", "Max Stack: 20"}));
  EXPECT_EQ(batch.quests.at("7").reward_items, (std::vector<std::int64_t>{2589}));
  const auto& wolf = batch.npcs.at("299");
  EXPECT_EQ(wolf.kill_delta, 4);
  EXPECT_EQ(wolf.drop_deltas, (CountMap{{"750", 2}}));
  ASSERT_EQ(wolf.spawns.size(), 1u);
  EXPECT_EQ(wolf.spawns[0].zone, "Elwynn Forest");
  EXPECT_EQ(batch.objects.at("1731").open_delta, 2);
  EXPECT_EQ(batch.spells.at("133").rank_text, "Rank 1");
  const auto& rod = batch.recipes.at("742");
  EXPECT_EQ(rod.spell_id, 742);
  // An outId of 0 is kept together with its recipe: a craft may have no output item, and the
  // recipe is still worth recording.
  EXPECT_EQ(rod.output_item_id, 0);
  EXPECT_EQ(rod.output_count, 1);
  EXPECT_EQ(rod.reagents, (std::map<std::string, std::int64_t>{{"2840", 1}}));
  // The map is stored under the zone's name in lower case, and the 0 between 101 and 103 is left
  // out of its tiles.
  EXPECT_EQ(batch.zone_maps.at("elwynn forest").tiles, (std::vector<std::int64_t>{101, 103}));
  // The file gives no layer size, so 1002 is filled in by the reader.
  EXPECT_EQ(batch.zone_maps.at("elwynn forest").layer_width, 1002);
  // Both samples are the wolf's two drops of item 750; neither the kills nor the vein's openings
  // add to this count.
  EXPECT_EQ(batch_drop_sample_count(batch), 2);
  EXPECT_EQ(status->pending_drop_samples, 2);
}

TEST_F(CodexSyncTest, CharactersWithoutCodexAndUnknownFlavours) {
  std::ofstream(saved_) << "CorvantheCompanionDB = { " << kCharacters << " }\n";
  client_.flavor = Flavor::Unknown;
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->local_items_tracked, 0u);
  // With an unknown client flavour and no codex table there is no text to go by, so the characters
  // are filed under forever.
  EXPECT_TRUE(spool().armory_by_flavor.contains("forever"));
  EXPECT_TRUE(spool().flavors.empty());

  write_db(items_lua(1) + ", flavor = \"  WOTLK \"");
  // The later `flavor` key wins in the Lua table, so the companion's text is " WOTLK ".
  status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(spool().flavors.contains("classic"));
  // The ledger keeps the resolved key rather than the companion's raw text, because the item queue
  // later compares it with a flavour key.
  EXPECT_EQ(ledger().files.begin()->second.cached_flavor, "classic");
}

TEST(CodexSpool, MergeRules) {
  SpooledFlavorBatch batch;
  OutgoingIngestNpc npc;
  npc.id = 5;
  npc.name = "Wolf";
  npc.kill_delta = 3;
  npc.min_level = 10;
  npc.max_level = 10;
  npc.drop_deltas = {{"123", 1}, {"456", 5}};
  npc.vendor_prices = {{"9", 40}};
  OutgoingIngestItem item;
  item.id = 2589;
  item.name = "Linen Cloth";
  OutgoingIngestZoneMap elwynn{"Elwynn Forest", 37, 1002, 668, 256, 256, {1, 2}};
  // The first merge goes into an empty batch and sets the realm. The second merge below is the one
  // that exercises the rules for records already present.
  merge_spooled_batch(batch, "Stormrage", {.items = {item}, .npcs = {npc}, .zone_maps = {elwynn}});

  OutgoingIngestNpc again;
  again.id = 5;
  again.kill_delta = 4;
  again.min_level = 8;
  again.max_level = 8;
  again.drop_deltas = {{"123", 2}, {"789", 0}};
  again.vendor_prices = {{"9", 0}};
  // This third sighting in the same merge call leaves its counters and max level at their
  // defaults, so it may only affect the lowest level and the price.
  OutgoingIngestNpc zero;
  zero.id = 5;
  zero.min_level = 12;
  zero.vendor_prices = {{"9", 55}};
  OutgoingIngestItem renamed;
  renamed.id = 2589;
  renamed.quality = 1;
  OutgoingIngestZoneMap lower{"elwynn forest", 12, 1002, 668, 256, 256, {3}};
  // A map without tiles has nothing to show and must not create an entry, which is why one zone
  // map remains at the end.
  OutgoingIngestZoneMap no_tiles{"Westfall", 52, 1002, 668, 256, 256, {}};
  merge_spooled_batch(batch, "Other", {.items = {renamed}, .npcs = {again, zero}, .zone_maps = {lower, no_tiles}});

  // The first realm stays; "Other" from the second merge does not replace it.
  EXPECT_EQ(batch.realm, "Stormrage");
  const auto& merged = batch.npcs.at("5");
  // Deltas add up: 3 + 4 + 0 = 7.
  EXPECT_EQ(merged.kill_delta, 7);
  // The later records carry no name, and an empty field does not erase one that is known.
  EXPECT_EQ(merged.name, "Wolf");
  // Item 123 adds up to 1 + 2 = 3, 456 keeps its 5, and the 0 for 789 creates no entry.
  EXPECT_EQ(merged.drop_deltas, (CountMap{{"123", 3}, {"456", 5}}));
  // Prices are replaced and not added: 40 followed by 55 gives 55, not 95.
  EXPECT_EQ(merged.vendor_prices, (CountMap{{"9", 55}}));
  EXPECT_EQ(merged.min_level, 8);  // 10 then 8 gives 8; 8 then 12 keeps 8
  EXPECT_EQ(merged.max_level, 10);
  EXPECT_EQ(batch.items.at("2589").name, "Linen Cloth");
  EXPECT_EQ(batch.items.at("2589").quality, 1);
  ASSERT_EQ(batch.zone_maps.size(), 1u);
  // "elwynn forest" meets "Elwynn Forest" under the same lower-case key, and the later map takes
  // over, so 12 replaces 37.
  EXPECT_EQ(batch.zone_maps.at("elwynn forest").ui_map_id, 12);

  OutgoingIngestObject chest;
  chest.id = 3;
  chest.drop_deltas = {{"1", 2}};
  chest.quest_drop_deltas = {{"1", 5}};
  batch.objects["3"] = chest;
  // The wolf holds 3 + 5 = 8 samples and the chest adds its 2. The chest's 5 quest drops are not
  // counted.
  EXPECT_EQ(batch_drop_sample_count(batch), 8 + 2);

  SpooledFlavorBatch marks;
  std::vector<std::string> first(32);
  for (int i = 0; i < 32; ++i) first[i] = "m" + std::to_string(i);
  add_source_watermarks(marks, first);
  add_source_watermarks(marks, {"m5", "new"});
  ASSERT_EQ(marks.source_watermarks.size(), 32u);
  // The list holds at most 32 marks. "m5" is already there and is not added again, while "new" is
  // the 33rd and pushes out the oldest, "m0".
  EXPECT_EQ(marks.source_watermarks.front(), "m1");
  EXPECT_EQ(marks.source_watermarks.back(), "new");
  // Marks alone do not make a batch worth sending, so a batch with nothing else counts as empty.
  EXPECT_TRUE(spooled_batch_is_empty(marks));
  marks.recipes["1"] = OutgoingIngestRecipe{1, "R"};
  EXPECT_FALSE(spooled_batch_is_empty(marks));
}

// The spool's text is laid out by hand around records written on several threads; it must be
// the record writer's own pretty form of the whole spool.
TEST(CodexSpool, TextIsThePrettyFormOfTheWholeSpool) {
  CodexLocalSpool spool;
  auto expect_same = [&](const char* what) {
    // The pretty writer's trailing line breaks are stripped before the comparison, because the
    // spool's text ends at the closing brace.
    std::string want = json::to_pretty(spool, json::FloatForm::Shortest);
    while (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(codex_local_spool_text(spool), want) << what;
  };
  expect_same("empty");
  SpooledFlavorBatch& retail = spool.flavors["retail"];
  retail.realm = "Storm\"rage";
  retail.source_watermarks = {"a", "b"};
  // Hundreds of records give the threaded writer enough to divide, and a part joined in the wrong
  // order or with a wrong comma would change the text. Keys sort as text, so "10" comes before
  // "2".
  for (int id = 1; id <= 600; ++id) {
    OutgoingIngestItem item;
    item.id = id;
    item.name = "Item " + std::to_string(id);
    item.tooltip_lines = {"line\none", "two"};
    retail.items[std::to_string(id)] = item;
  }
  OutgoingIngestNpc npc;
  npc.id = 9;
  // A small fraction checks that both writers choose the same number form.
  npc.x = 0.0001;
  npc.spawns = {{"Elwynn", 41.25, 7.0, 2}};
  npc.drop_deltas = {{"10", 1}, {"9", 2}};
  retail.npcs["9"] = npc;
  retail.recipes["3"] = OutgoingIngestRecipe{3, "R", std::nullopt, 0, 1, {{"5", 2}}};
  retail.zone_maps["z"] = OutgoingIngestZoneMap{"Z", 1, 2, 3, 4, 5, {6, 7}};
  spool.flavors["classic"];  // every map empty, no realm
  OutgoingArmoryCharacter bram;
  bram.name = "Bram";
  bram.realm = "Stormrage";
  bram.level = 60;
  spool.armory_by_flavor["retail"]["stormrage:bram"] = bram;
  // The bare lookup creates a flavour without characters, so the hand-made layout also has to
  // match for an empty object one level down.
  spool.armory_by_flavor["classic"];
  expect_same("full");
}

TEST_F(CodexSyncTest, SpoolLoadsOrFallsBackToEmpty) {
  const fs::path path = codex_local_spool_path(state().store);
  fs::create_directories(path.parent_path());
  struct Case {
    std::string text;
    bool empty;
    bool unreadable;
  };
  // A batch may leave out whole tables, which then load as empty. A record without a required
  // field, such as a recipe without its spell id or a zone map without tiles, makes the whole
  // spool unreadable. So do a repeated key, bytes that are not UTF-8 and a bare null.
  const Case cases[] = {
      {"null", true, true},
      {R"({"flavors":{"retail":{"items":{"1":{"id":1,"name":"A"}}}}})", false, false},
      {R"({"flavors":{"retail":{"recipes":{"1":{"name":"No spell id"}}}}})", true, true},
      {R"({"flavors":{"retail":{"zoneMaps":{"a":{"zone":"a","uiMapId":1,"layerWidth":1,"layerHeight":1,"tileWidth":1,"tileHeight":1}}}}})",
       true, true},
      {R"({"flavors":{},"flavors":{}})", true, true},
      {"{\"flavors\":{\"r\xff\":{}}}", true, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::write_atomic(path, c.text));
    const auto loaded = load_codex_local_spool(state().store);
    EXPECT_EQ(loaded.spool.flavors.empty(), c.empty) << c.text;
    EXPECT_EQ(loaded.unreadable, c.unreadable) << c.text;
    if (!c.empty) {
      const auto& batch = loaded.spool.flavors.at("retail");
      EXPECT_FALSE(batch.realm);
      EXPECT_TRUE(batch.quests.empty() && batch.zone_maps.empty());
    }
  }
  // An unreadable spool is kept aside before the run's commit replaces it.
  ASSERT_TRUE(files::write_atomic(path, "null"));
  write_db(items_lua(1));
  ASSERT_TRUE(run());
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    // Only the start of the name is checked, since the part after "bad-" can differ from run to
    // run.
    kept = kept || entry.path().filename().string().starts_with("codex_local_spool.json.bad-");
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(spool().flavors.at("retail").items.size(), 1u);
}

// A number the game cannot have written (a damaged or edited file) is read as 0.0: the spool
// written with it reads back, so the next run keeps what is pending instead of setting the
// spool aside.
TEST_F(CodexSyncTest, NonFiniteArmoryNumbersLeaveTheSpoolReadable) {
  struct Case {
    const char* section;
    const char* key;
    const char* number;
  };
  const Case cases[] = {
      {"stats", "critPct", "1e999"}, {"stats", "critPct", "-1e999"},   {"stats", "blockPct", "1e999"},
      {"stats", "blockPct", "-1e999"}, {"pvp", "rankProgress", "1e999"}, {"pvp", "rankProgress", "-1e999"},
  };
  const fs::path data = data_dir(state().store);
  for (const Case& c : cases) {
    const std::string label = std::string(c.key) + " = " + c.number;
    SCOPED_TRACE(label);
    // Spool and ledger go together. With the ledger left in place, the next run would take the
    // items as already collected and the spool would stay without them.
    fs::remove(codex_local_spool_path(state().store));
    fs::remove(codex_sync_ledger_path(state().store));
    // 1e999 is beyond the range of a double and would become infinity, which JSON cannot express.
    const std::string characters = std::string(R"(characters = {
  ["Stormrage - Bram"] = { armory = { level = 60, class = "Warrior", )") +
                                   c.section + " = { " + c.key + " = " + c.number + " } } },\n}";
    write_db(items_lua(1), characters);
    ASSERT_TRUE(run());
    write_db(items_lua(2), characters);  // a new discovery
    auto second = run();
    ASSERT_TRUE(second) << second.error();
    // Item 100 has to come back from the stored spool and 101 is new. If the first spool could not
    // be read, only 1 would be pending.
    EXPECT_EQ(second->pending_items, 2u);
    const auto loaded = load_codex_local_spool(state().store);
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_EQ(loaded.spool.flavors.at("retail").items.size(), 2u);
    const auto& bram = loaded.spool.armory_by_flavor.at("retail").at("stormrage:bram");
    // Each case sets just one of the three numbers and the others stay at their default of 0, so a
    // single sum serves for all the cases.
    EXPECT_EQ(bram.stats.crit_pct + bram.stats.block_pct + bram.pvp.rank_progress, 0.0);
    EXPECT_EQ(corvanthe::testing::read_text(codex_local_spool_path(state().store)).find("null"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(data)) {
      EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(CodexSyncTest, SpoolThatCannotBeWrittenFailsTheRunAndKeepsTheLedger) {
  write_db(items_lua(2));
  // The new file cannot be made where a folder with content stands.
  fs::create_directories(codex_local_spool_path(state().store).string() + ".new/x");
  auto status = run();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("Failed saving local Codex spool: ")) << status.error();
  // The ledger must not get ahead of the spool. Had it been written, the next run would regard
  // both items as collected although they are stored nowhere.
  EXPECT_FALSE(fs::exists(codex_sync_ledger_path(state().store)));
  fs::remove_all(codex_local_spool_path(state().store).string() + ".new");
  status = run();
  ASSERT_TRUE(status) << status.error();
  // The second run finds both items again, because the failed one left no trace of having read
  // them.
  EXPECT_EQ(status->pending_items, 2u);
}

TEST_F(CodexSyncTest, UploadSendsTheBatchAndArmoryAndEmptiesTheSpool) {
  write_db(items_lua(2) + ", objects = { [3] = { name = \"Chest\", opens = 1, drops = { [5] = 2 } } }", kCharacters);
  sign_in();
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->requires_auth);
  EXPECT_EQ(status->uploaded_items, 2u);
  EXPECT_EQ(status->uploaded_objects, 1u);
  // This number comes from the service's reply and not from counting the batch; here both happen
  // to be 2.
  EXPECT_EQ(status->uploaded_drop_samples, 2);
  EXPECT_EQ(status->pending_items, 0u);
  ASSERT_TRUE(status->batch_sha256 && status->last_uploaded_at);

  ASSERT_EQ(fake_.ingest.count(), 1u);
  const auto request = fake_.ingest.last();
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(request.header("Content-Encoding"), "gzip");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  const Json body = fake_.ingest_bodies().at(0);
  EXPECT_EQ(body["flavor"], "retail");
  EXPECT_EQ(body["realm"], "Stormrage");
  EXPECT_EQ(body["contributor"], "Bram#2211");
  // The status reports the same hash that the service received, so an upload can be matched with
  // its request.
  EXPECT_EQ(body["batchSha256"], *status->batch_sha256);
  EXPECT_EQ(body["items"].size(), 2u);
  EXPECT_EQ(body["items"][0]["id"], 100);
  // Empty quests and NPCs still go out as empty arrays, while empty spells, recipes and zone maps
  // are left out entirely.
  EXPECT_TRUE(body["quests"].empty() && body["npcs"].empty());
  EXPECT_FALSE(body.contains("spells") || body.contains("recipes") || body.contains("zoneMaps"));
  EXPECT_EQ(body["objects"][0]["dropDeltas"], (Json{{"5", 2}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The order of the keys is part of the check, so a field added to the upload has to be placed
  // here as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"flavor", "realm", "contributor", "batchSha256", "items", "quests",
                                            "npcs", "objects"}));

  ASSERT_EQ(fake_.armory.count(), 1u);
  const Json armory = Json::parse(fake_.armory.last().body);
  EXPECT_EQ(armory.begin().key(), "characters");
  EXPECT_EQ(armory["flavor"], "retail");
  EXPECT_EQ(armory["characters"][0]["name"], "Bram");
  EXPECT_EQ(fake_.armory.last().header("Authorization"), "Bearer tok");
  EXPECT_TRUE(spool().flavors.empty());
  EXPECT_TRUE(spool().armory_by_flavor.empty());
  // The hash of the accepted batch is kept per flavour, which lets a later run recognise the same
  // batch and drop it without a request.
  EXPECT_EQ(ledger().last_uploaded_batch_sha256.at("retail"), *status->batch_sha256);

  // Nothing new: no request at all.
  status = run();
  ASSERT_TRUE(status) << status.error();
  // The file has not changed and the spool is empty, so the count stays at the one request from
  // the first run.
  EXPECT_EQ(fake_.ingest.count(), 1u);
  EXPECT_EQ(status->uploaded_items, 0u);
}

TEST_F(CodexSyncTest, UploadFailuresAndReplies) {
  // Each round's records differ, so no batch equals one accepted before.
  auto spool_two_flavours = [&](const std::string& round) {
    // Starts from an empty spool each time, so the commit replaces whatever an earlier round left
    // pending. The null pointer stands in the ledger's place, so only the spool is written.
    LoadedCodexSpool loaded;
    for (const char* flavor : {"classic", "retail"}) {
      OutgoingIngestItem item;
      item.id = 1;
      item.name = flavor + round;
      loaded.spool.flavors[flavor].items["1"] = item;
    }
    loaded.spool.armory_by_flavor["classic"];  // an empty armory flavour goes without a request
    ASSERT_TRUE(commit_codex_files(state().store, {&loaded, nullptr}));
  };
  sign_in();
  // Without a saved file the runs have nothing to collect and deal only with what the lambda put
  // in the spool.
  fs::remove(saved_);

  spool_two_flavours("a");
  fake_.status_by_flavor = {{"retail", 500}};
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  // One flavour getting through is enough for the run to succeed. Classic is uploaded and leaves
  // the spool, while retail stays pending for the next run.
  EXPECT_EQ(status->uploaded_items, 1u);
  EXPECT_EQ(status->pending_items, 1u);
  EXPECT_TRUE(spool().flavors.contains("retail"));
  EXPECT_FALSE(status->file_sha256);
  EXPECT_EQ(fake_.armory.count(), 0u);
  EXPECT_TRUE(spool().armory_by_flavor.empty());
  // The run's own flavour goes first.
  EXPECT_EQ(fake_.ingest_bodies().at(0)["flavor"], "retail");

  fake_.status_by_flavor = {{"retail", 500}, {"classic", 500}};
  spool_two_flavours("b");
  status = run();
  // No batch was accepted this time, so the run itself fails with the service's message.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Corvanthe Codex answered with an error (HTTP 500).");

  fake_.status_by_flavor.clear();
  // The reply lacks dropSamplesAdded. Even with status 200 it does not count as an acceptance, so
  // both batches stay in the spool.
  fake_.reply_override = R"({"itemsUpserted":1,"questsUpserted":0,"npcsUpserted":0})";
  status = run();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Corvanthe Codex sent an answer that could not be read.");
  EXPECT_EQ(spool().flavors.size(), 2u);

  fake_.reply_override = R"({"itemsUpserted":1,"questsUpserted":0,"npcsUpserted":0,"dropSamplesAdded":-3})";
  status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->uploaded_items, 2u);
  EXPECT_EQ(status->uploaded_drop_samples, -6);  // added as it comes, two batches
  EXPECT_TRUE(spool().flavors.empty());

  // A batch equal to the last accepted one of its flavour leaves without a request.
  const std::size_t sent = fake_.ingest.count();
  // Rebuilds round b exactly. Both batches now have the hash stored when they were last accepted,
  // so they leave the spool without being sent.
  spool_two_flavours("b");
  status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(fake_.ingest.count(), sent);
  EXPECT_TRUE(spool().flavors.empty());

  // Signed out by a blank token: nothing is sent, the pending counts sum every flavour.
  sign_in("   ");
  spool_two_flavours("c");
  status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->requires_auth);
  // Classic and retail each hold one item, and both count although the client is retail.
  EXPECT_EQ(status->pending_items, 2u);
  EXPECT_EQ(fake_.ingest.count(), sent);
}

TEST_F(CodexSyncTest, QueueFileJoinsScanAndServiceLessCapturedItems) {
  sign_in("");
  // No Codex add-on folder: no request, no file.
  ASSERT_TRUE(run());
  EXPECT_EQ(fake_.missing.count(), 0u);
  EXPECT_FALSE(fs::exists(queue_path()));

  // The add-on's folder is the switch: once it exists, the run asks for the list and writes the
  // queue.
  fs::create_directories(queue_path().parent_path());
  const fs::path auctions = game_ / "WTF" / "Account" / "ACC" / "SavedVariables" / "Auctionator.lua";
  std::ofstream(auctions) << "AUCTIONATOR_PRICE_DATABASE = {\n [\"Alpha\"] = { [\"10\"] = { m = 5 }, [\"20\"] = { m = 5 }"
                             ", [\"30\"] = { m = 5 } },\n}\n";
  // The list mixes usable ids with ones that must be dropped: 0 and -1 are too low, 5000000 is
  // just past the highest accepted id 4999999, "7" is a string, and 12.0 and 1e3 are not written
  // as integers.
  fake_.missing_reply = R"({"itemIds":[20,40,5,0,-1,5000000,4999999,"7",12.0,1e3]})";
  // The captured item's key is "+30", so the run has to read it as the number 30 to take that id
  // off the queue.
  write_db("items = { [\"+30\"] = { name = \"Captured\" } }");
  ASSERT_TRUE(run());
  // The count is still one, since the run without the folder made no request.
  ASSERT_EQ(fake_.missing.count(), 1u);
  EXPECT_EQ(fake_.missing.last().query, "flavor=retail&limit=15000");
  EXPECT_EQ(fake_.missing.last().header("Authorization"), "<absent>");
  auto text = files::read_file(queue_path());
  ASSERT_TRUE(text);
  // The auction scan gives 10, 20 and 30 and the service adds 5, 20, 40 and 4999999. Item 20
  // appears once and the captured 30 is removed, which leaves five ids in ascending order.
  EXPECT_EQ(*text,
            "CorvantheCodexQueue = { flavor = \"retail\", count = 5, itemIds = {5,10,20,40,4999999} }\n");
  const auto written = fs::last_write_time(queue_path());
  ASSERT_TRUE(run());
  // The service is asked again, but an unchanged text is not written a second time.
  EXPECT_EQ(fs::last_write_time(queue_path()), written);

  // Runs only when the build names a Lua interpreter. A failed assert makes that program exit with
  // a non-zero code, which the check below picks up.
  if (!std::string(CORVANTHE_LUA51).empty()) {
    const std::string command = std::string(CORVANTHE_LUA51) + " -e 'dofile(\"" + queue_path().string() +
                                "\"); assert(CorvantheCodexQueue.count == 5 and CorvantheCodexQueue.itemIds[5] == "
                                "4999999 and CorvantheCodexQueue.flavor == \"retail\")'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

TEST(CodexQueue, TextIdsAndFlavourTags) {
  EXPECT_EQ(codex_queue_text("retail", {}), "CorvantheCodexQueue = { flavor = \"retail\", count = 0, itemIds = {} }\n");
  // The C++ literal is split so that the 9 does not become part of the hex escape. The output has
  // the same concern: the control character is written with three digits, because Lua would read
  // "\19" as a single character.
  EXPECT_EQ(codex_lua_quote("a\"b\\c\n\r\t\x01" "9"), "\"a\\\"b\\\\c\\n\\r\\t\\0019\"");
  EXPECT_EQ(codex_queue_flavor_tag("retail_ptr"), "retail");
  EXPECT_EQ(codex_queue_flavor_tag("retail_beta"), "retail");
  EXPECT_EQ(codex_queue_flavor_tag("classic_ptr"), "classic");
  EXPECT_EQ(codex_queue_flavor_tag("classic_era"), "classic_era");

  CodexSyncLedger ledger;
  // A file with no recorded flavour counts for any queue, here retail's.
  ledger.files["a"].cached_flavor = "";
  ledger.files["a"].item_hashes = {{"+3", "x"}, {"-4", "x"}, {" 5", "x"}};
  ledger.files["b"].cached_flavor = "classic";
  ledger.files["b"].item_hashes = {{"6", "x"}};
  ledger.files["c"].cached_flavor = "retail";
  ledger.files["c"].item_hashes = {{"7", "x"}};
  // From the first file "+3" removes 3, while "-4" and " 5" are not valid ids and remove nothing.
  // Item 6 stays because it was captured for classic, and 7 goes because it was captured for
  // retail.
  EXPECT_EQ(codex_queue_ids({3, 4, 5, 6, 7}, ledger, "retail"), (std::vector<std::uint32_t>{4, 5, 6}));

  std::set<std::uint32_t> many;
  for (std::uint32_t id = 1; id <= 25000; ++id) many.insert(id);
  // The queue stops at 20000 ids and keeps the lowest, so the ids 20001 to 25000 are cut.
  const auto cut = codex_queue_ids(many, {}, "retail");
  ASSERT_EQ(cut.size(), 20000u);
  EXPECT_EQ(cut.back(), 20000u);
}

TEST_F(CodexSyncTest, CommandAndLoopStepAnnounceOnlyUploads) {
  sign_in();
  write_db(items_lua(1));
  auto answer = call("sync_codex_from_client", Json{{"client", json::to_value(client_)}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["uploadedItems"], 1);
  auto events = app().payloads(std::string(kCodexUploadedEvent));
  ASSERT_EQ(events.size(), 1u);
  // The event carries exactly what the command answered, so listeners and the caller see the same
  // figures.
  EXPECT_EQ(events[0], *answer);

  answer = call("sync_codex_from_client", Json{{"client", json::to_value(client_)}});
  ASSERT_TRUE(answer) << answer.error();
  // This run succeeded but uploaded nothing, so no second event follows.
  EXPECT_EQ(app().payloads(std::string(kCodexUploadedEvent)).size(), 1u);

  write_db(items_lua(2));
  const AppConfig config = load_config(state().store);
  auto event = codex_upload_step(state(), config, client_);
  // The loop step returns its event to the caller instead of sending it, which is why the app's
  // own count is still one at the end.
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "codex-auto-uploaded");
  // Only the new item 101 goes up; item 100 went with the first command.
  EXPECT_EQ(event->payload["uploadedItems"], 1);
  EXPECT_FALSE(codex_upload_step(state(), config, client_));

  // A failed run answers its message and tells nothing.
  write_db(items_lua(3));
  fake_.status_by_flavor = {{"retail", 503}};
  answer = call("sync_codex_from_client", Json{{"client", json::to_value(client_)}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Corvanthe Codex answered with an error (HTTP 503).");
  // The loop step answers a failure in the same way as a run with nothing to upload: there is no
  // event.
  EXPECT_FALSE(codex_upload_step(state(), config, client_));
  EXPECT_EQ(app().payloads(std::string(kCodexUploadedEvent)).size(), 1u);
}

// A stop at each step of a commit, as a crash would leave it, in a loop over a file whose
// counters keep growing: after each restart what was sent plus what waits equals the growth,
// and no record is lost.
TEST_F(CodexSyncTest, StopsDuringCommitsLoseNoDeltaAndSendNoneTwice) {
  sign_in();
  // A type of its own, so that EXPECT_THROW accepts only the stop made by the hook and no other
  // exception.
  struct Stop {};
  const CodexCommitStep steps[] = {CodexCommitStep::NewFilesWritten, CodexCommitStep::MarkerWritten,
                                   CodexCommitStep::SpoolRenamed, CodexCommitStep::LedgerRenamed};
  std::int64_t kills = 0;
  // Each pair holds the ingest status and which commit of the run to stop in. Three phases with
  // four steps each give twelve rounds.
  int round = 0;
  // The refused upload leaves only the collecting commit; an accepted one commits twice.
  const std::pair<int, int> phases[] = {{500, 1}, {200, 1}, {200, 2}};
  for (const auto& [reply, hit] : phases) {
    for (CodexCommitStep step : steps) {
      {
        ++round;
        // The growth is different in each round, so one lost or doubled delta cannot be hidden by
        // another. Over twelve rounds it adds up to 1 + 2 + ... + 12 = 78.
        kills += round;
        // The file holds just one item, with a new id each round. A discovery lost in a stop could
        // therefore not be picked up again from a later file.
        write_db("npcs = { [9] = { name = \"Wolf\", kills = " + std::to_string(kills) + " } }, " +
                 items_lua(1, 100 + round));
        fake_.status_by_flavor = {{"retail", reply}};
        int seen = 0;
        set_codex_commit_hook([&](CodexCommitStep at) {
          // The counter rises only when the chosen step is reached, so a hit of 2 lets the
          // collecting commit pass and stops in the one after the upload.
          if (at == step && ++seen == hit) throw Stop{};
        });
        EXPECT_THROW((void)run(), Stop) << round;
        // The hook refers to variables of this iteration and must be gone before the restart,
        // which has to run to its end.
        set_codex_commit_hook(nullptr);
        fake_.status_by_flavor.clear();
        auto after = run();  // the restart: completes or drops the stopped commit
        ASSERT_TRUE(after) << after.error();
        // An empty spool shows that the restart sent everything, so each round begins with nothing
        // pending from the one before.
        ASSERT_TRUE(spool().flavors.empty()) << round;
      }
    }
  }
  // Every kill went up exactly once, over all the batches the service accepted.
  std::int64_t sent_kills = 0;
  std::set<std::int64_t> items;
  std::map<std::string, int> copies;
  for (const Json& body : fake_.ingest_bodies()) {
    // A batch sent twice has the same hash both times, which lets the tally count it once.
    const std::string digest = body["batchSha256"];
    if (++copies[digest] > 1) continue;  // a batch re-sent after a stop before its commit
    for (const auto& npc : body["npcs"]) sent_kills += npc.value("killDelta", 0);
    for (const auto& item : body["items"]) items.insert(item["id"].get<std::int64_t>());
  }
  EXPECT_EQ(sent_kills, kills);
  // Each round added one new item, so the number of distinct ids equals the number of rounds,
  // twelve.
  EXPECT_EQ(items.size(), static_cast<std::size_t>(round));
  int resent = 0;
  for (const auto& [digest, count] : copies) resent += count - 1;
  // When the stop comes after the upload but before the marker, the restart still finds the old
  // spool and sends the same batch again.
  EXPECT_GE(resent, 1);  // a stop before the marker of an accepted batch's commit
  // Each round has just one stop, so it can cause one repeated upload at the most.
  EXPECT_LE(resent, round);
}
