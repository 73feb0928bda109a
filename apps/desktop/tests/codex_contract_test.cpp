// The companion's Codex module plays a session in the simulated game (lua5.1), the game's
// writer saves CorvantheCompanionDB, and the desktop's Codex sections read the saved tables
// into the records the web service receives. The same file, put in a client's account
// folder, is read by the sync run, which spools those same records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codex/sections.hpp"
#include "codex/spool.hpp"
#include "codex/sync.hpp"
#include "command_fixture.hpp"
#include "lua/saved_variables.hpp"
#include "records/record.hpp"

namespace corvanthe {
namespace {

// Every record of one kind in compact form, keyed by id.
template <typename Record>
std::map<std::int64_t, std::string> by_id(const std::vector<Record>& records) {
  std::map<std::int64_t, std::string> out;
  for (const auto& r : records) {
    if constexpr (requires { r.spell_id; }) {
      out[r.spell_id] = codex_compact(r);
    } else if constexpr (requires { r.ui_map_id; }) {
      out[r.ui_map_id] = codex_compact(r);
    } else {
      out[r.id] = codex_compact(r);
    }
  }
  return out;
}

// What differs between the two clients: the flavour, the quest log's interface, and the
// hovered world-object name that only the older clients' tooltip script gives.
struct ContractCase {
  const char* profile;
  const char* flavor;
  Flavor client_flavor;
  const char* client_folder;
  const char* quest_log_entry;
  const char* chest_name;
};

class CodexContract : public corvanthe::testing::CommandTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(CodexContract, ReadsWhatTheCodexModuleSaves) {
  if (std::string(CORVANTHE_LUA51).empty()) GTEST_SKIP() << "lua5.1 is not installed";
  const ContractCase& c = GetParam();
  const auto folder = std::filesystem::path(::testing::TempDir()) / (std::string("codex_contract_") + c.profile);
  std::filesystem::create_directories(folder);
  const std::string command = std::string(CORVANTHE_LUA51) + " '" + CORVANTHE_COMPANION_DIR +
                              "/spec/codex_contract.lua' '" + folder.string() + "' " + c.profile;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / "CorvantheCompanion.lua");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  LuaDocument db = parse_saved_variable_table(text, "CorvantheCompanionDB");
  ASSERT_TRUE(db);
  const LuaTable* codex = lua_table_field(*db, "codex");
  ASSERT_TRUE(codex);
  const LuaString* flavor = lua_string_field(*codex, "flavor");
  ASSERT_TRUE(flavor);
  EXPECT_EQ(std::string_view(*flavor), c.flavor);

  FileSyncCursor cursor;
  std::vector<OutgoingIngestItem> items;
  std::vector<OutgoingIngestQuest> quests;
  std::vector<OutgoingIngestNpc> npcs;
  std::vector<OutgoingIngestObject> objects;
  std::vector<OutgoingIngestSpell> spells;
  std::vector<OutgoingIngestRecipe> recipes;
  std::vector<OutgoingIngestZoneMap> maps;
  std::uint64_t item_total = 0, quest_total = 0, npc_total = 0, object_total = 0, spell_total = 0;
  // The seven sections in the run's order, over one file's cursor.
  auto read_all = [&] {
    read_codex_items(*codex, cursor, items, item_total);
    read_codex_quests(*codex, cursor, quests, quest_total);
    read_codex_npcs(*codex, cursor, npcs, npc_total);
    read_codex_objects(*codex, cursor, objects, object_total);
    read_codex_spells(*codex, cursor, spells, spell_total);
    read_codex_recipes(*codex, cursor, recipes);
    read_codex_zone_maps(*codex, cursor, maps);
  };
  read_all();
  // The sections add to these totals; the run reports one read's.
  const std::uint64_t totals[] = {item_total, quest_total, npc_total, object_total, spell_total};

  // The unloaded item 8 has no entry; its drop still counts on the wolf.
  EXPECT_EQ(item_total, 7u);
  const auto item = by_id(items);
  ASSERT_EQ(item.size(), 7u);
  EXPECT_FALSE(item.contains(8));
  EXPECT_EQ(item.at(16866),
            R"({"id":16866,"name":"Helm of Might","quality":4,"ilvl":66,"rlvl":60,"itemClass":4,"itemSubclass":4,)"
            R"("typeLabel":"Armor","subtypeLabel":"Plate","equipLoc":"INVTYPE_HEAD","icon":"133071","sellCopper":5000,)"
            R"("tooltipLines":["Binds when picked up","Head   Plate","+20 Strength"]})");
  // Labels the game did not give are absent; its zeros are sent.
  EXPECT_EQ(item.at(750),
            R"({"id":750,"name":"Tough Wolf Meat","quality":1,"ilvl":0,"rlvl":0,"itemClass":12,"itemSubclass":0,)"
            R"("icon":"133970","sellCopper":0,"tooltipLines":["Quest Item"]})");

  EXPECT_EQ(quest_total, 2u);
  const auto quest = by_id(quests);
  EXPECT_EQ(quest.at(783),
            R"({"id":783,"name":"A Threat Within","zone":"Elwynn Forest","objectives":"Speak with Marshal Dughan.",)"
            R"("description":"We are under attack.","xpReward":80,"startNpcId":197,"rewardItems":[2589]})");
  EXPECT_EQ(quest.at(33), c.quest_log_entry);

  EXPECT_EQ(npc_total, 4u);
  const auto npc = by_id(npcs);
  ASSERT_EQ(npc.size(), 4u);
  EXPECT_EQ(npc.at(299),
            R"({"id":299,"name":"Young Wolf","creatureType":"Beast","maxHealth":120,"faction":"Hostile","minLevel":2,)"
            R"("maxLevel":2,"rank":0,"zone":"Elwynn Forest","x":41.3,"y":65.3,)"
            R"("spawns":[{"zone":"Elwynn Forest","x":41.3,"y":65.3,"count":1}],"killDelta":1,"questKillDelta":1,)"
            R"("dropDeltas":{"750":1,"8":1},"questDropDeltas":{"750":1}})");
  EXPECT_NE(npc.at(197).find(R"("name":"Marshal McBride","creatureType":"Humanoid","maxHealth":1500,)"
                             R"("faction":"Alliance","minLevel":25,"maxLevel":25,"rank":1,)"),
            std::string::npos)
      << npc.at(197);
  EXPECT_NE(npc.at(1247).find(R"("killDelta":0,"questKillDelta":0,"vendorPrices":{"159":25,"2320":10},)"
                              R"("currencyCosts":{"16866":{"2589":3}}})"),
            std::string::npos)
      << npc.at(1247);
  EXPECT_NE(npc.at(198).find(R"("teaches":{"133":100}})"), std::string::npos) << npc.at(198);

  // The herb known only by name gets the desktop's id of a name; its two gathers share a cell.
  EXPECT_EQ(object_total, 2u);
  const auto object = by_id(objects);
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object.at(2843),
            R"({"id":2843,"name":")" + std::string(c.chest_name) + R"(","zone":"Elwynn Forest","x":50.0,"y":50.0,)"
            R"("spawns":[{"zone":"Elwynn Forest","x":50.0,"y":50.0,"count":1}],"openDelta":1,"questOpenDelta":0,)"
            R"("dropDeltas":{"2589":1}})");
  const std::int64_t herb = object_id_from_name("Peacebloom");
  ASSERT_TRUE(object.contains(herb));
  EXPECT_EQ(object.at(herb), R"({"id":)" + std::to_string(herb) +
                                 R"(,"name":"Peacebloom","zone":"Elwynn Forest","x":41.3,"y":65.3,)"
                                 R"("spawns":[{"zone":"Elwynn Forest","x":41.3,"y":65.3,"count":1}],)"
                                 R"("openDelta":0,"questOpenDelta":0})");

  EXPECT_EQ(spell_total, 2u);
  const auto spell = by_id(spells);
  EXPECT_EQ(spell.at(133),
            R"({"id":133,"name":"Fireball","rankText":"Rank 1","icon":"135812","costText":"30 Mana",)"
            R"("rangeText":"35 yd range","castTimeText":"1.5 sec cast",)"
            R"("tooltipLines":["30 Mana   35 yd range","1.5 sec cast","Hurls a fiery ball."]})");

  // The craft window writes spellId and outCount; the desktop takes the key and the defaults.
  // The newer profession window's optional reagent slot adds no reagent.
  const auto recipe = by_id(recipes);
  ASSERT_EQ(recipe.size(), 2u);
  EXPECT_EQ(recipe.at(2963), R"({"spellId":2963,"name":"Bolt of Linen Cloth","profession":"Tailoring",)"
                             R"("outputItemId":2996,"outputCount":1,"reagents":{"2589":2}})");
  EXPECT_EQ(recipe.at(7418), R"({"spellId":7418,"name":"Enchant Bracer - Minor Health","profession":"Enchanting",)"
                             R"("outputItemId":0,"outputCount":1,"reagents":{"11083":1}})");

  const auto map = by_id(maps);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(1429), R"({"zone":"Elwynn Forest","uiMapId":1429,"layerWidth":1024,"layerHeight":768,)"
                          R"("tileWidth":256,"tileHeight":256,"tiles":[751,752,753]})");

  // Read again with the same cursor: nothing is new.
  items.clear(), quests.clear(), npcs.clear(), objects.clear(), spells.clear(), recipes.clear(), maps.clear();
  read_all();
  EXPECT_TRUE(items.empty() && quests.empty() && npcs.empty() && objects.empty() && spells.empty() &&
              recipes.empty() && maps.empty());

  // The saved file in a client's account folder, read by the run (signed out: nothing is
  // sent): it spools exactly what the sections read.
  const std::filesystem::path game = root() / "game" / c.client_folder;
  WowClient client;
  client.id = (game / "Interface" / "AddOns").string();
  client.name = c.profile;
  client.path = game.string();
  client.addons_path = client.id;
  client.flavor = c.client_flavor;
  std::filesystem::create_directories(client.addons_path);
  const std::filesystem::path saved = game / "WTF" / "Account" / "COLLECTOR" / "SavedVariables";
  std::filesystem::create_directories(saved);
  std::filesystem::copy_file(folder / "CorvantheCompanion.lua", saved / "CorvantheCompanion.lua");

  const auto answer = call("sync_codex_from_client", Json{{"client", json::to_value(client)}});
  ASSERT_TRUE(answer) << answer.error();
  const auto status = json::from_value<CodexSyncStatus>(*answer);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->requires_auth);
  EXPECT_TRUE(app().payloads(std::string(kCodexUploadedEvent)).empty());
  EXPECT_EQ(status->local_items_tracked, totals[0]);
  EXPECT_EQ(status->local_quests_tracked, totals[1]);
  EXPECT_EQ(status->local_npcs_tracked, totals[2]);
  EXPECT_EQ(status->local_objects_tracked, totals[3]);
  EXPECT_EQ(status->local_spells_tracked, totals[4]);
  EXPECT_EQ(status->pending_items, item.size());
  EXPECT_EQ(status->pending_quests, quest.size());
  EXPECT_EQ(status->pending_npcs, npc.size());
  EXPECT_EQ(status->pending_objects, object.size());
  EXPECT_EQ(status->pending_spells, spell.size());
  // The wolf's two drops and the chest's one; quest drops are not samples.
  EXPECT_EQ(status->pending_drop_samples, 3);

  const LoadedCodexSpool loaded = load_codex_local_spool(state().store);
  ASSERT_FALSE(loaded.unreadable);
  ASSERT_EQ(loaded.spool.flavors.size(), 1u);
  ASSERT_TRUE(loaded.spool.flavors.contains(c.flavor)) << codex_local_spool_text(loaded.spool);
  const SpooledFlavorBatch& batch = loaded.spool.flavors.at(c.flavor);
  EXPECT_EQ(batch.source_watermarks.size(), 1u);
  const CodexBatchRecords spooled = spooled_batch_records(batch);
  EXPECT_EQ(by_id(spooled.items), item);
  EXPECT_EQ(by_id(spooled.quests), quest);
  EXPECT_EQ(by_id(spooled.npcs), npc);
  EXPECT_EQ(by_id(spooled.objects), object);
  EXPECT_EQ(by_id(spooled.spells), spell);
  EXPECT_EQ(by_id(spooled.recipes), recipe);
  EXPECT_EQ(by_id(spooled.zone_maps), map);
  // The craft-window recipe as the game saved it: its spellId is the key, its outCount the count.
  ASSERT_TRUE(batch.recipes.contains("7418"));
  EXPECT_EQ(batch.recipes.at("7418").spell_id, 7418);
  EXPECT_EQ(batch.recipes.at("7418").output_count, 1);
  EXPECT_EQ(batch_drop_sample_count(batch), status->pending_drop_samples);

  // Run again over the unchanged file: the same status, the spool as it was.
  const std::string spool_text = codex_local_spool_text(loaded.spool);
  const auto again = call("sync_codex_from_client", Json{{"client", json::to_value(client)}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *answer);
  EXPECT_EQ(codex_local_spool_text(load_codex_local_spool(state().store).spool), spool_text);
}

INSTANTIATE_TEST_SUITE_P(
    BothInterfaces, CodexContract,
    ::testing::Values(ContractCase{"legacy", "classic_era", Flavor::ClassicEra, "_classic_era_",
                                   R"({"id":33,"name":"Wolves Across the Border","questLevel":1,)"
                                   R"("objectives":"Tough Wolf Meat: 0/8"})",
                                   "Battered Chest"},
                      ContractCase{"modern", "retail", Flavor::Retail, "_retail_",
                                   R"({"id":33,"name":"Wolves Across the Border","zone":"Elwynn Forest",)"
                                   R"("objectives":"Tough Wolf Meat: 0/8"})",
                                   ""}),
    [](const auto& info) { return std::string(info.param.profile); });

}  // namespace
}  // namespace corvanthe
