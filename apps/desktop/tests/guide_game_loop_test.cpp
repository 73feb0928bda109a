// The desktop and the game in a loop: the desktop writes both guide files, the simulated
// game loads them with the guide module, logs in, turns quests in and edits the guide, its
// saved variables are dumped in the game's format, and the next guide state reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_fixture.hpp"
#include "common/format.hpp"
#include "guide/guide_commands.hpp"
#include "guide/guide_state.hpp"
#include "guide/lua_files.hpp"
#include "guide/runtime.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::read_text;
using testing::write_text;

// The quest id is what ties a turn-in event in the game to this step, so each step of the test
// gets its own.
GuideStep turn_in(const std::string& id, std::uint32_t quest) {
  GuideStep s;
  s.id = id;
  s.text = "Turn in " + id;
  s.section = "s";
  s.category = "turn-in";
  s.quest_id = quest;
  s.target_level = 2;
  return s;
}

class GuideGameLoop : public testing::CommandTest {};

// The stamps decide the outcome. The game's edit is stamped 4000000100, which beats the desktop's
// first changes; then the desktop saves 4000000200, which beats the game's unchanged file.
TEST_F(GuideGameLoop, NewerStampWinsOnBothSides) {
  // An empty interpreter path means that the simulated game cannot run, so the test is skipped and
  // not failed.
  if (std::string(CORVANTHE_LUA51).empty()) GTEST_SKIP() << "lua5.1 is not installed";
  GuideDataset dataset;
  dataset.steps = {turn_in("t1", 101), turn_in("t2", 102), turn_in("t3", 103), turn_in("t4", 104)};
  // Puts the four fixture steps in place of the real guide, so the files written below and the
  // later merge work on t1 to t4 only.
  state().guide.set_dataset(std::make_shared<LoadedGuideDataset>(LoadedGuideDataset{dataset, "bundled"}));
  GuideRuntime& rt = state().guide;
  const Store& store = state().store;

  WowClient client;
  client.id = client.name = "A";
  client.path = (root() / "wow").string();
  client.addons_path = (root() / "wow" / "Interface" / "AddOns").string();
  const fs::path guide = fs::path(client.addons_path) / kCompanionGuideFolder;
  write_text(guide / kCompanionGuideToc, "CorvantheGuideData.lua\nCorvantheGuideSync.lua\n");

  auto added = guide_add_character(rt, store, client, "Tester");
  ASSERT_TRUE(added) << added.error();
  // The character was added as "Tester" but is addressed by its id, the lower-case name.
  ASSERT_TRUE(guide_update_route_settings(rt, store, client, "tester", {"orc", "warrior", "durotar", "arms"}));
  ASSERT_TRUE(guide_set_step_status(rt, store, client, "tester", "t1", "done"));
  // Must come after the status change: the script asserts that t1 is already "done" in the files
  // it loads.
  ASSERT_TRUE(guide_write_lua_files(rt, guide, store));

  const fs::path sv = fs::path(client.path) / "WTF" / "Account" / "ACC" / "SavedVariables" / "CorvantheCompanion.lua";
  fs::create_directories(sv.parent_path());
  // The script runs both written files in the player's environment before the guide module loads
  // and the login fires. Quest 102 is marked completed before its event, and the edit to t3 is
  // stamped later than the game's clock at that point.
  write_text(root() / "play.lua", R"(
local QG = dofile(arg[1] .. "/spec/guide_game.lua")
local w = QG.Game.world({ now = 4000000000 })
local p = QG.player(w, { name = "Tester", realm = "Stormrage", className = "Warrior", classFile = "WARRIOR",
  raceName = "Orc", raceFile = "Orc", level = 5 })
for _, f in ipairs({ arg[2] .. "/CorvantheGuideData.lua", arg[2] .. "/CorvantheGuideSync.lua" }) do
  local chunk = assert(loadfile(f)); setfenv(chunk, p.env); chunk()
end
p:load("core", "guide")
p:fire("PLAYER_LOGIN")
w:advance(3)
p.completed[102] = true
p:fire("QUEST_TURNED_IN", 102)
w:advance(2)
local rec = p:db().characters["Stormrage - Tester"]
assert(rec and rec.guide and rec.guide.progress["t1"] == "done", "the desktop's progress reached the game")
-- The player edits the guide in the game, later than the desktop's last change.
rec.guide.progress["t3"] = "skipped"
rec.guide.updatedAt = 4000000100

-- The game's writer: tabs, ["key"] = value, and "-- [n]" after list entries.
local function dump(v, indent, out)
  if type(v) == "table" then
    out[#out + 1] = "{\n"
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    for _, k in ipairs(keys) do
      out[#out + 1] = indent .. "\t"
      if type(k) == "number" then out[#out + 1] = "[" .. k .. "] = " else out[#out + 1] = string.format("[%q] = ", k) end
      dump(v[k], indent .. "\t", out)
      out[#out + 1] = (type(k) == "number") and (", -- [" .. k .. "]\n") or ",\n"
    end
    out[#out + 1] = indent .. "}"
  elseif type(v) == "string" then out[#out + 1] = string.format("%q", v)
  else out[#out + 1] = tostring(v) end
end
local out = { "\nCorvantheCompanionDB = " }
dump(p:db(), "", out)
out[#out + 1] = "\n"
local f = assert(io.open(arg[3], "w")); f:write(table.concat(out)); f:close()
)");
  // The three arguments are the companion folder, the folder with the written guide files, and the
  // path for the saved variables. Single quotes keep a path with spaces in one piece.
  const std::string command = std::string(CORVANTHE_LUA51) + " '" + (root() / "play.lua").string() + "' '" +
                              CORVANTHE_COMPANION_DIR + "' '" + guide.string() + "' '" + sv.string() + "'";
  // A failed assert in the script makes the interpreter exit with a nonzero status, so the test
  // stops here and does not read a missing dump.
  ASSERT_EQ(std::system(command.c_str()), 0);

  auto answer = guide_state(rt, store, client, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->characters.size(), 1u);
  const GuideCharacterRecord& c = answer->characters[0];
  EXPECT_EQ(c.id, "tester");
  // The realm was not given when the character was added; it comes from the game's saved
  // variables.
  EXPECT_EQ(c.char_key, "Stormrage - Tester");
  ASSERT_TRUE(c.live);
  EXPECT_NE(std::find(c.live->completed_quest_ids.begin(), c.live->completed_quest_ids.end(), 102u),
            c.live->completed_quest_ids.end());
  // The game's newer edit was taken, and the turn-in synced on top of it.
  EXPECT_EQ(c.progress.at("t3"), "skipped");
  // Nobody set t2 by hand: it is done because its quest is 102, the one turned in during play.
  EXPECT_EQ(c.progress.at("t2"), "done");
  // A lower bound, since merging the turn-in may give the record a later stamp than the game's
  // edit.
  EXPECT_GE(c.updated_at, 4000000100u);
  // The desktop's sync file now carries the merged progress back to the game.
  const std::string sync = read_text(guide / kGuideSyncLuaFile);
  EXPECT_NE(sync.find("t3"), std::string::npos) << sync;

  // A later desktop change wins over the game's older stamp on the next read.
  auto saved = guide_load_state(store);
  // The stored state is edited directly to get an exact stamp, 100 above the game's edit. The
  // saved variables file is untouched and still says that t3 is skipped.
  saved.characters[0].updated_at = 4000000200;
  saved.characters[0].progress.erase("t3");
  ASSERT_TRUE(guide_save_state(store, saved));
  auto again = guide_state(rt, store, client, std::nullopt);
  ASSERT_TRUE(again);
  // The removal must hold: an entry in the older game record may not bring t3 back.
  EXPECT_FALSE(again->characters[0].progress.contains("t3"));
}

}  // namespace
}  // namespace corvanthe
