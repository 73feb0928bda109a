// The desktop's generated guide files read by the game's guide module: the carried guide and
// a character's progress go in, the simulated game builds the route and takes the progress.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guide/dataset.hpp"
#include "guide/lua_files.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::read_text;
using testing::write_text;

// The chain runs one way through files in a temporary folder. C++ writes data.lua, sync.lua and
// play.lua, a Lua process runs play.lua and leaves seen.txt, and the checks at the end read that
// text.
TEST(GuideLuaContract, TheGameReadsTheDesktopsFiles) {
  // With an empty interpreter path there is nothing to run the script, so the test is skipped
  // instead of failing.
  if (std::string(CORVANTHE_LUA51).empty()) GTEST_SKIP() << "lua5.1 is not installed";
  const fs::path dir = testing::make_temp_dir("cv-contract");
  const GuideDataset dataset = load_builtin_dataset(dir).dataset;
  write_text(dir / "data.lua", write_guide_data_lua(dataset, "builtin-forever-1-60"));
  GuidePersistedState state;
  GuideCharacterRecord character;
  character.id = "c1";
  character.name = "Tester";
  character.char_key = "Stormrage - Tester";
  character.updated_at = 4'000'000'000;
  character.settings = GuideRouteSettings{"orc", "warrior", "durotar", "prot"};
  // The first entry uses a real step id, so the script can look it up again. The second names a
  // step and a status made up for this test, and the run has to finish with it present.
  character.progress = {{dataset.steps[0].id, "done"}, {"nowhere", "bogus"}};
  // The quotes and the line break need escaping in sync.lua, since a bare line break inside a
  // quoted Lua string is a syntax error.
  character.step_notes = {{dataset.steps[0].id, "a \"note\"\nwith a break"}};
  state.characters = {character};
  write_text(dir / "sync.lua", write_guide_sync_lua(state));
  // The script takes the companion folder as arg[1] and this test's folder as arg[2]. Both data
  // files run in the player's environment before the guide module loads. Lua counts from 1, so
  // steps[1] here is dataset.steps[0] above.
  write_text(dir / "play.lua", R"(
local QG = dofile(arg[1] .. "/spec/guide_game.lua")
local w = QG.Game.world()
local p = QG.player(w, { className = "Warrior", classFile = "WARRIOR", raceName = "Orc", raceFile = "Orc", level = 3 })
for _, f in ipairs({ arg[2] .. "/data.lua", arg[2] .. "/sync.lua" }) do
  local chunk = assert(loadfile(f)); setfenv(chunk, p.env); chunk()
end
p:load("core", "guide")
p:fire("PLAYER_LOGIN")
local G = p:core().guide
local g = p:db().characters["Stormrage - Tester"].guide
local out = assert(io.open(arg[2] .. "/seen.txt", "w"))
out:write(string.format("route=%d spec=%s first=%s note=%s\n", #G.getApplicableSteps(g.settings), g.settings.spec,
  tostring(g.progress[p.env.CorvantheGuideData.steps[1].id]), tostring(g.stepNotes[p.env.CorvantheGuideData.steps[1].id])))
out:close()
)");
  const std::string command = std::string(CORVANTHE_LUA51) + " '" + (dir / "play.lua").string() + "' '" +
                              CORVANTHE_COMPANION_DIR + "' '" + dir.string() + "'";
  // A failed assert or an uncaught error in the script ends Lua with a nonzero status, which stops
  // the test before it reads seen.txt.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string seen = read_text(dir / "seen.txt");
  // The match starts after the route length, because that number moves with the carried guide. The
  // next check rules out just an empty route.
  EXPECT_NE(seen.find(" spec=prot first=done note=a \"note\"\nwith a break\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("route=0 "), std::string::npos) << seen;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthe
