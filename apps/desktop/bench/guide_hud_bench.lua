-- The guide module's steady work in the simulated game beside loading its data file: one
-- quest scan (inference, world auto-progress, HUD refresh) on the full-size route of the
-- carried guide, timed against one load of CorvantheGuideData.lua, best of several runs.
--   lua5.1 guide_hud_bench.lua COMPANION_DIR DATA_FILE
local companion, dataFile = assert(arg[1], "the companion folder"), assert(arg[2], "the data file")
local QG = dofile(companion .. "/spec/guide_game.lua")

local function best(runs, fn)
  local low = math.huge
  for _ = 1, runs do
    local start = os.clock()
    fn()
    local took = os.clock() - start
    if took < low then low = took end
  end
  return low
end

-- What the game does at load: read and compile the file, then run it.
local load = best(15, function()
  local env = {}
  local fresh = assert(loadfile(dataFile))
  setfenv(fresh, env)
  fresh()
  assert(env.CorvantheGuideData.steps[1])
end)

local w = QG.Game.world()
local p = QG.player(w, { modern = true, className = "Warrior", classFile = "WARRIOR", raceName = "Orc", raceFile = "Orc",
  level = 30, zone = "The Barrens", mapId = 1413, pos = { 0.52, 0.31 } })
local chunk = assert(loadfile(dataFile))
setfenv(chunk, p.env)
chunk()
p:load("core", "guide")
local G = p:core().guide
local data = p.env.CorvantheGuideData
G.playerRecord()
local rec = p:db().characters["Stormrage - Tester"]
rec.guide.settings = { race = "orc", class = "warrior", start = "durotar", spec = "arms" }
rec.guide.hud.shown = true
-- The first 40% of the quests done, the next twenty in the log.
local all = data.allQuests
local split = math.floor(#all * 0.4)
for i = 1, split do p.completed[all[i]] = true end
for i = split + 1, math.min(#all, split + 20) do
  p.log[#p.log + 1] = { id = all[i], title = "Quest " .. all[i], lines = { { text = "Thing: 1/4" } } }
end
G.scanQuestsAndSyncGuide(true)
-- Questing on: the character stands at the level of its next open step.
for _, st in ipairs(G.getApplicableSteps(rec.guide.settings)) do
  if not G.getStepStatus(rec.guide.progress, st) then p.state.level = st.lvl or p.state.level break end
end
G.scanQuestsAndSyncGuide(false)
local route = G.getApplicableSteps(rec.guide.settings)
local scan = best(15, function() G.scanQuestsAndSyncGuide(false) end)

print(string.format("route %d steps of %d, %d quests; best of 15: scan+auto-progress+HUD %.2f ms, load %.2f ms, "
  .. "ratio %.2f (goal: under 0.25)", #route, #data.steps, #all, scan * 1000, load * 1000, scan / load))
