-- The guide module in the simulated game: its shared rules, the desktop merge, undo, the
-- quest scan with inference and catch-up, world auto-progress and the HUD, in both quest-log
-- generations.
local QG = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/guide_game.lua")
local Game = QG.Game
local step = QG.step

local KEY = "Stormrage - Tester"
local ORC = { race = "orc", class = "warrior", start = "durotar", spec = "arms" }

local function setup(state, data, sync)
  local w = Game.world()
  state = state or {}
  local base = { className = "Warrior", classFile = "WARRIOR", raceName = "Orc", raceFile = "Orc", level = 5,
    zone = "Durotar" }
  for k, v in pairs(state) do base[k] = v end
  local p = QG.player(w, base)
  p.env.CorvantheGuideData = data
  p.env.CorvantheDesktopSync = sync
  p:load("core", "guide")
  local G = p:core().guide
  return w, p, G
end

local function record(p, G)
  G.playerRecord()
  return p:db().characters[KEY]
end

local function ready(p, G, settings, progress)
  local rec = record(p, G)
  rec.guide.settings = settings or ORC
  rec.guide.progress = progress or {}
  return rec
end

local GENERATIONS = { { name = "modern quest log", modern = true }, { name = "legacy quest log", modern = false } }

describe("shared rules", function()
  local _, _, G = setup({}, QG.pack({ step("a", "note") }))
  it("tells ready route settings", function()
    assert.is_false(G.isRouteReady({ race = "orc", class = "druid", start = "durotar" }))
    assert.is_true(G.isRouteReady({ race = "human", class = "mage", start = "elwynn" }))
    assert.is_false(G.isRouteReady({ race = "tauren", class = "druid", start = "elwynn" }))
    assert.is_true(G.isRouteReady({ race = "tauren", class = "druid", start = "tauren" }))
  end)
  it("matches anyOf before any list", function()
    local aud = { anyOf = { { races = { "orc" } } }, classes = { "mage" } }
    assert.is_true(G.matchesAudience(aud, ORC))
    assert.is_false(G.matchesAudience({ legs = { "mulgore" } }, ORC))
    assert.is_true(G.matchesAudience({ legs = { "mulgore" } }, { race = "tauren", class = "warrior", start = "tauren" }))
    assert.is_false(G.matchesAudience({ exClasses = { "warrior" } }, ORC))
    assert.is_true(G.matchesAudience(nil, nil))
    assert.is_false(G.matchesAudience({}, nil))
  end)
  it("reads statuses through completion lists", function()
    local s = step("x", "note", { from = { "a", "b" } })
    assert.are.equal("skipped", G.getStepStatus({ a = "done", b = "skipped" }, s))
    assert.is_nil(G.getStepStatus({ a = "done" }, s))
    assert.are.equal("deferred", G.getStepStatus({ a = "done", b = "deferred" }, s))
    assert.are.equal("done", G.getStepStatus({ a = "done", b = "done" }, s))
    assert.is_nil(G.getStepStatus({ a = "bogus" }, step("a", "note")))
  end)
  it("normalises specs", function()
    assert.are.equal("prot", G.normalizeSpecForClass("WARRIOR", "Prot"))
    assert.are.equal("arms", G.normalizeSpecForClass("warrior", "fury"))
    assert.are.equal("frost", G.normalizeSpecForClass("mage", "fire"))
    assert.are.equal("", G.normalizeSpecForClass("monk", "x"))
  end)
  it("leaves out the progress-only quests of an objectives step", function()
    local s = step("o", "objectives", { qids = { 500, 501 }, objs = { { q = "Q", act = "progress", qid = 500 } } })
    assert.are.same({ 501 }, G.getStepRequiredQuests(s, ORC))
    local both = step("o2", "objectives", { qids = { 500, 501 }, objs = { { q = "Q", act = "progress", qid = 500 },
      { q = "R", act = "complete", qid = 500 } } })
    assert.are.same({ 500, 501 }, G.getStepRequiredQuests(both, ORC))
  end)
end)

describe("the route", function()
  it("places steps after their anchors and before their targets, ignoring anchors off the route", function()
    local data = QG.pack({
      step("a", "note"), step("b", "note"), step("c", "note", { after = { { id = "a" } } }),
      step("d", "note", { after = { { id = "x" } } }), step("x", "note", { aud = { classes = { "mage" } } }),
      step("e", "note", { before = "b" }),
    })
    local _, _, G = setup({}, data)
    local ids = {}
    for _, s in ipairs(G.getApplicableSteps(ORC)) do ids[#ids + 1] = s.id end
    assert.are.same({ "a", "c", "e", "b", "d" }, ids)
    assert.are.same({}, G.getApplicableSteps({ race = "orc", class = "druid", start = "durotar" }))
  end)
end)

describe("the desktop merge", function()
  local data = QG.pack({ step("a", "note"), step("b", "note") })
  it("takes a newer entry once per load, and never an older or already merged one", function()
    local sync = { characters = { [KEY] = { updatedAt = 200, settings = { race = "orc", class = "warrior",
      start = "durotar", spec = "fury" }, progress = { a = "done", b = "bogus" }, stepNotes = { a = "hi", b = "" } } } }
    local _, p, G = setup({}, data, sync)
    p:fire("PLAYER_LOGIN")
    local g = p:db().characters[KEY].guide
    assert.are.same({ a = "done" }, g.progress)
    assert.are.same({ a = "hi" }, g.stepNotes)
    assert.are.equal("arms", g.settings.spec)
    assert.are.equal(200, g.updatedAt)
    assert.are.equal(200, g.lastDesktopSyncAt)
    -- The file changing while the game runs is not seen again.
    sync.characters[KEY].updatedAt = 300
    sync.characters[KEY].progress = {}
    G.playerRecord()
    assert.are.same({ a = "done" }, g.progress)

    -- Next load: an entry equal to the last merged one, or not newer than the game's, stays out.
    local rec = p:db().characters[KEY]
    local _, p2, G2 = setup({}, data, { characters = { [KEY] = { updatedAt = 200, progress = {} } } })
    p2.env.CorvantheCompanionDB = p:db()
    rec.guide.updatedAt = 150
    G2.playerRecord()
    assert.are.same({ a = "done" }, rec.guide.progress)
    local _, p3, G3 = setup({}, data, { characters = { [KEY] = { updatedAt = 140, progress = {} } } })
    p3.env.CorvantheCompanionDB = p:db()
    rec.guide.lastDesktopSyncAt = 0
    G3.playerRecord()
    assert.are.same({ a = "done" }, rec.guide.progress)
  end)
  it("finds an entry by the bare name, never another realm's character", function()
    local _, p, G = setup({}, data, { characters = { ["Other - Tester"] = { updatedAt = 50, progress = { a = "done" } } } })
    G.playerRecord()
    assert.are.same({}, p:db().characters[KEY].guide.progress)
    local _, p2, G2 = setup({}, data, { characters = { ["tester"] = { updatedAt = 50, progress = { b = "skipped" } } } })
    G2.playerRecord()
    assert.are.same({ b = "skipped" }, p2:db().characters[KEY].guide.progress)
  end)
end)

describe("undo and manual status", function()
  it("keeps 60 snapshots and re-opens completion lists", function()
    local data = QG.pack({ step("a", "note"), step("b", "note"), step("c", "note", { from = { "a", "b" } }) })
    local _, p, G = setup({}, data)
    local rec = ready(p, G)
    for i = 1, 61 do
      rec.guide.progress = { n = tostring(i) }
      G.pushGuideUndo(rec)
    end
    assert.are.equal(60, #rec.guide.history)
    assert.are.equal("2", rec.guide.history[1].n)
    rec.guide.progress = { a = "done", b = "skipped", c = "skipped" }
    rec.guide.manualSkips = { b = true, c = true }
    G.setGuideStepManual("c", nil)
    assert.are.same({}, rec.guide.progress)
    assert.are.same({}, rec.guide.manualSkips)
    G.undoGuideStepManual()
    assert.are.same({ a = "done", b = "skipped", c = "skipped" }, rec.guide.progress)
  end)
end)

for _, gen in ipairs(GENERATIONS) do
  describe("the quest scan with the " .. gen.name, function()
    it("records quests and completes a turn-in only once it is turned in", function()
      local data = QG.pack({ step("t", "turn-in", { txt = "Turn in Sarkoth to Gornek.", qids = { 790 } }),
        step("n", "note") })
      local _, p, G = setup({ modern = gen.modern }, data)
      local rec = ready(p, G, ORC, { n = "skipped" })
      p.log[1] = { id = 790, title = "Sarkoth", complete = false, lines = { { text = "Sarkoth's Mane: 0/1" } } }
      p.completed[11] = true
      G.scanQuestsAndSyncGuide(false)
      assert.is_nil(rec.guide.progress.t)
      assert.are.equal(false, rec.quests.active["790"].complete)
      assert.are.equal("Sarkoth's Mane: 0/1", rec.quests.active["790"].text)
      if not gen.modern then assert.are.equal("11", rec.quests.completedCsv) end
      table.remove(p.log, 1)
      p:fire("QUEST_TURNED_IN", 790)
      assert.are.equal("done", rec.guide.progress.t)
      assert.truthy(string.find(rec.quests.completedCsv, "790", 1, true))
    end)

    it("with auto-sync off records quests but changes no step, unless it is the first sync", function()
      local data = QG.pack({ step("a", "accept", { txt = "Accept Cutting Teeth from Gornek.", qids = { 788 } }),
        step("b", "note") })
      local _, p, G = setup({ modern = gen.modern }, data)
      local rec = ready(p, G, ORC, { b = "skipped" })
      rec.guide.hud.autoSync = false
      p.log[1] = { id = 788, title = "Cutting Teeth", lines = {} }
      assert.are.equal(0, G.scanQuestsAndSyncGuide(false))
      assert.is_nil(rec.guide.progress.a)
      assert.is_table(rec.quests.active["788"])
      rec.guide.progress = {}
      p.completed[5] = true
      if not gen.modern then
        assert.is_true(G.scanQuestsAndSyncGuide(false) > 0)
        assert.are.equal("done", rec.guide.progress.a)
      end
      assert.is_true(G.scanQuestsAndSyncGuide(true) >= 0)
      assert.are.equal("done", rec.guide.progress.a)
    end)

    it("satisfies a partial objective from done lines only", function()
      local data = QG.pack({})
      local _, _, G = setup({ modern = gen.modern }, data)
      local o = { reqs = { "Collect 8 Gnoll Paws and kill 10 Gnolls" } }
      assert.is_true(G.isPartialObjectiveSatisfied(o, { lines = { { text = "Gnoll Paws: 8/8", done = false } } }))
      assert.is_false(G.isPartialObjectiveSatisfied(o, { lines = { { text = "Gnoll Paws: 3/8", done = false } } }))
      assert.is_false(G.isPartialObjectiveSatisfied(o, nil))
      assert.is_true(G.isPartialObjectiveSatisfied(o, { complete = true }))
    end)

    it("points the quest tracker at a tracking step's quests", function()
      local data = QG.pack({ step("k", "note", { track = { { q = { { id = 7, n = "A" }, { id = 8, n = "B" } } } } }) })
      local _, p, G = setup({ modern = gen.modern }, data)
      ready(p, G)
      p.log[1] = { id = 7, title = "A", lines = {} }
      p.log[2] = { id = 9, title = "C", lines = {} }
      p.watches[1] = 9
      assert.are.equal(1, G.applyStepQuestTracker(data.steps[1], ORC))
      assert.are.same({ 7 }, p.watches)
    end)
  end)
end

describe("level catch-up", function()
  local function route()
    local steps = {}
    for i = 1, 10 do steps[#steps + 1] = step("s" .. i, "note", { lvl = i }) end
    steps[#steps + 1] = step("fp", "travel", { lvl = 2, ess = true, txt = "Get the flight path." })
    steps[#steps + 1] = step("late", "note", { lvl = 20 })
    return QG.pack(steps)
  end
  it("does nothing at level 2 or right above the first open step", function()
    local _, p, G = setup({}, route())
    local rec = ready(p, G)
    assert.are.equal(0, G.applyLevelCatchUp(rec, 2))
    for i = 1, 8 do rec.guide.progress["s" .. i] = "done" end
    assert.are.equal(0, G.applyLevelCatchUp(rec, 10))
  end)
  it("defers a flight path 9 levels behind and keeps one 8 behind open", function()
    local _, p, G = setup({}, route())
    local rec = ready(p, G)
    G.applyLevelCatchUp(rec, 11)
    assert.is_nil(rec.guide.progress.fp)
    assert.are.equal("skipped", rec.guide.progress.s1)
    rec.guide.progress = {}
    G.applyLevelCatchUp(rec, 12)
    assert.are.equal("deferred", rec.guide.progress.fp)
  end)
end)

describe("world auto-progress", function()
  it("completes a travel step within 2.4 map percent, not at 2.5", function()
    local data = QG.pack({ step("t", "travel", { locs = { { n = "Camp", z = "Durotar", x = 50, y = 50 } } }),
      step("u", "note", { lvl = 30 }) })
    local _, p, G = setup({ modern = true, mapId = 1, pos = { 0.525, 0.5 } }, data)
    local rec = ready(p, G)
    assert.are.equal(0, G.checkActiveStepWorldAutoProgress(nil))
    p.state.pos = { 0.524, 0.5 }
    assert.are.equal(1, G.checkActiveStepWorldAutoProgress(nil))
    assert.are.equal("done", rec.guide.progress.t)
  end)
  it("skips an outleveled trainer visit and waits for the trainer otherwise", function()
    local data = QG.pack({ step("tr", "train", { txt = "Train level 10 skills." }), step("z", "note", { lvl = 40 }) })
    local _, p, G = setup({ level = 12 }, data)
    local rec = ready(p, G)
    G.checkActiveStepWorldAutoProgress(nil)
    assert.are.equal("skipped", rec.guide.progress.tr)
    rec.guide.progress = {}
    p.state.level = 11
    G.playerRecord()
    assert.are.equal(0, G.checkActiveStepWorldAutoProgress(nil))
    p:fire("TRAINER_SHOW")
    p:fire("TRAINER_CLOSED")
    assert.are.equal("done", rec.guide.progress.tr)
  end)
  it("advances at most eight steps, only the first with the trigger", function()
    local steps = { step("m", "supplies", {}), step("m2", "supplies", {}) }
    for i = 1, 10 do steps[#steps + 1] = step("r" .. i, "note", { txt = "Reach level 2." }) end
    local _, p, G = setup({ level = 5 }, QG.pack(steps))
    local rec = ready(p, G)
    assert.are.equal(1, G.checkActiveStepWorldAutoProgress("MERCHANT_CLOSED"))
    assert.are.equal("done", rec.guide.progress.m)
    assert.is_nil(rec.guide.progress.m2)
    rec.guide.progress.m2 = "done"
    assert.are.equal(8, G.checkActiveStepWorldAutoProgress(nil))
  end)
end)

describe("the HUD", function()
  it("shows the prompt without data and the reset message", function()
    local _, p, G = setup({}, nil)
    local rec = record(p, G)
    rec.guide.hud.shown = true
    G.refreshGuideHUD()
    assert.are.equal("Sync in Corvanthe app", G.hud.progress:GetText())
    p:core().modules.guide.resetPos()
    assert.are.equal("|cFFD4A853Corvanthe Guide:|r HUD position reset.", p:lastMessage())
  end)
  it("locks steps three levels up and tells the level to reach", function()
    local data = QG.pack({ step("a", "note", { lvl = 8 }), step("b", "note", { lvl = 7 }), step("c", "note", { lvl = 7 }) })
    local _, p, G = setup({ level = 5 }, data)
    local rec = ready(p, G, ORC, { c = "deferred" })
    rec.guide.hud.shown = true
    G.refreshGuideHUD()
    assert.truthy(string.find(G.hud.card:GetText(), "#2", 1, true))
    assert.truthy(string.find(G.hud.progress:GetText(), "0/3", 1, true))
    rec.guide.progress = { b = "done", c = "done" }
    G.refreshGuideHUD()
    assert.truthy(string.find(G.hud.card:GetText(), "|cFFD4A853Level to 8|r", 1, true))
  end)
  it("reopens automatic skips at or above the level and keeps hand skips", function()
    local data = QG.pack({ step("a", "note", { lvl = 5 }), step("b", "note", { lvl = 6 }), step("c", "note", { lvl = 3 }) })
    local _, p, G = setup({ level = 5 }, data)
    local rec = ready(p, G, ORC, { a = "skipped", b = "skipped", c = "skipped" })
    rec.guide.manualSkips = { b = true }
    rec.guide.hud.shown = true
    G.refreshGuideHUD()
    assert.are.same({ b = "skipped", c = "skipped" }, rec.guide.progress)
  end)
  it("counts the quest log against the client's log size", function()
    for _, c in ipairs({ { toc = 11507, want = "3/20 log" }, { toc = 16001, want = "3/40 log" } }) do
      local _, p, G = setup({ toc = c.toc }, QG.pack({ step("a", "note") }))
      local rec = ready(p, G)
      rec.quests.active = { ["1"] = {}, ["2"] = {}, ["3"] = {} }
      rec.guide.hud.shown = true
      G.refreshGuideHUD()
      assert.truthy(string.find(G.hud.charText:GetText(), c.want, 1, true), G.hud.charText:GetText())
    end
  end)
  it("pins a waypoint through TomTom and prints where", function()
    local _, p, G = setup({ modern = true, tomtom = true, mapId = 12, pos = { 0.1, 0.1 } }, QG.pack({ step("a", "note") }))
    ready(p, G)
    G.setInGameWaypoint({ n = "Camp", z = "Durotar", x = 45.3, y = 30 })
    assert.are.same(12, p.pins[1][1])
    assert.are.equal("|cFFD4A853Corvanthe Guide:|r Camp \226\128\148 Durotar (|cFF5CAEF545.3, 30.0|r) [Map Pin Set]",
      p:lastMessage())
  end)
end)
