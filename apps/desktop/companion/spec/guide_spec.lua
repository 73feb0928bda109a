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

-- A warrior's class plan with one talent bracket and training rows for levels 10 and 12.
local WARRIOR_PLAN = { warrior = { specs = { { id = "arms", name = "Arms Leveling", short = "Arms", role = "DPS",
  talents = { { s = 10, e = 19, tree = "Arms", t = "Deflection", pts = "5/5" } },
  training = { [10] = { p = "essential", tr = { "Rend", "Thunder Clap" }, sk = { "Parry" }, tip = "Buy a mace" },
    [12] = { p = "skip-visit", tr = {}, sk = {} } } } } } }

local function lines(text)
  local out = {}
  for l in string.gmatch(text .. "\n", "([^\n]*)\n") do out[#out + 1] = l end
  return out
end

describe("inference sweeps and catch-up", function()
  local function filler(n, fields)
    local steps = {}
    for i = 1, n do steps[#steps + 1] = step("f" .. i, "note", fields) end
    return steps
  end
  it("takes a verified step in the first 25 as the frontier, a lone one at 30 not", function()
    for _, gen in ipairs(GENERATIONS) do
      for _, c in ipairs({ { at = 25, swept = "done" }, { at = 30, swept = nil } }) do
        local steps = filler(c.at - 1, { lvl = 1 })
        steps[#steps + 1] = step("t", "turn-in", { lvl = 1, qids = { 500 } })
        local _, p, G = setup({ level = 5, modern = gen.modern }, QG.pack(steps))
        local rec = ready(p, G, ORC, { other = "done" })
        p.completed[500] = true
        G.scanQuestsAndSyncGuide(false)
        assert.are.equal("done", rec.guide.progress.t, gen.name)
        assert.are.equal(c.swept, rec.guide.progress.f1, gen.name .. ", frontier at " .. c.at)
      end
    end
  end)
  it("never sweeps a step at the player's level or one on a side path", function()
    local data = QG.pack({ step("even", "note", { lvl = 5 }), step("side", "note", { lvl = 1, path = "p1" }),
      step("low", "note", { lvl = 2 }), step("t", "turn-in", { lvl = 3, qids = { 500 } }) })
    local _, p, G = setup({ level = 5 }, data)
    local rec = ready(p, G, ORC, { other = "done" })
    p.completed[500] = true
    G.scanQuestsAndSyncGuide(false)
    assert.are.same({ other = "done", low = "done", t = "done" }, rec.guide.progress)
  end)
  it("skips another section's quests 6 behind the frontier only with the catch-up frontier", function()
    local steps = { step("q", "accept", { lvl = 2, sec = "B", qids = { 600 } }) }
    for _, s in ipairs(filler(5, { lvl = 2 })) do steps[#steps + 1] = s end
    steps[#steps + 1] = step("t", "turn-in", { lvl = 3, qids = { 500 } })
    for _, force in ipairs({ false, true }) do
      local _, p, G = setup({ level = 5 }, QG.pack(steps))
      local rec = ready(p, G, ORC, { other = "done" })
      p.completed[500] = true
      G.scanQuestsAndSyncGuide(force)
      assert.are.equal(force and "skipped" or nil, rec.guide.progress.q)
    end
  end)
  it("keeps the last essential trainer visit open in a catch-up", function()
    local steps = { step("tr4", "train", { lvl = 4, txt = "Train level 4 skills." }),
      step("tr6", "train", { lvl = 6, txt = "Train level 6 skills." }), step("n", "note", { lvl = 7 }),
      step("late", "note", { lvl = 20 }) }
    local plan = { warrior = { specs = { { id = "arms", short = "Arms",
      training = { [4] = { p = "essential", tr = { "Rend" } }, [6] = { p = "essential", tr = { "Hamstring" } } } } } } }
    local _, p, G = setup({ level = 12 }, QG.pack(steps, { classGuides = plan }))
    local rec = ready(p, G)
    assert.are.equal(2, G.applyLevelCatchUp(rec, 12))
    assert.are.same({ tr4 = "skipped", n = "skipped" }, rec.guide.progress)
  end)
  it("leaves the undo history alone when an automatic catch-up changes nothing", function()
    local data = QG.pack({ step("a", "note", { lvl = 1, ess = true }), step("z", "note", { lvl = 10 }) })
    local _, p, G = setup({ level = 8 }, data)
    local rec = ready(p, G, ORC, { other = "done" })
    G.scanQuestsAndSyncGuide(false)
    G.scanQuestsAndSyncGuide(false)
    assert.are.equal(0, #rec.guide.history)
    rec.guide.progress.a = nil
    data.steps[1].ess = nil
    G.scanQuestsAndSyncGuide(false)
    assert.are.equal(1, #rec.guide.history)
    assert.are.equal("skipped", rec.guide.progress.a)
  end)
  it("completes a turn-in by the title turned in this session and an all-progress objectives step by its quests", function()
    local data = QG.pack({ step("t", "turn-in", { txt = "Turn in Lazy Peons to Foreman." }),
      step("o", "objectives", { qids = { 41 }, objs = { { q = "Side", act = "progress", qid = 42 } } }),
      step("z", "note", { lvl = 30 }) })
    for _, gen in ipairs(GENERATIONS) do
      local _, p, G = setup({ modern = gen.modern }, data)
      local rec = ready(p, G, ORC, { other = "done" })
      p.log[1] = { id = 41, title = "Main", complete = true, lines = {} }
      G.live.turnedInTitles[G.normalizeQuestTitle("Lazy Peons")] = true
      G.scanQuestsAndSyncGuide(false)
      assert.are.equal("done", rec.guide.progress.t, gen.name)
      assert.are.equal("done", rec.guide.progress.o, gen.name)
    end
  end)
end)

describe("the HUD panel", function()
  local function hudFor(state, steps, settings, extra)
    local _, p, G = setup(state, QG.pack(steps, extra))
    local rec = ready(p, G, settings, {})
    if settings == false then rec.guide.settings = nil end
    rec.guide.hud.shown = true
    G.refreshGuideHUD()
    return p, G, rec, G.hud
  end
  it("opens at (22, -135) from the top-left, then where it was dragged", function()
    local p, _, rec, f = hudFor({}, { step("a", "note") })
    assert.are.same({ "TOPLEFT", p.env.UIParent, "TOPLEFT", 22, -135 }, f.anchor)
    f.anchor = { "CENTER", p.env.UIParent, "BOTTOM", 10.6, 200.4 }
    f.scripts.OnDragStop(f)
    assert.are.same({ 11, 200, "CENTER", "BOTTOM" }, { rec.guide.hud.x, rec.guide.hud.y, rec.guide.hud.point,
      rec.guide.hud.relPoint })
    local _, p2, G2 = setup({}, QG.pack({ step("a", "note") }))
    local rec2 = record(p2, G2)
    rec2.guide.hud = { shown = true, point = "CENTER", relPoint = "BOTTOM", x = 11, y = 200 }
    G2.refreshGuideHUD()
    assert.are.same({ "CENTER", p2.env.UIParent, "BOTTOM", 11, 200 }, G2.hud.anchor)
  end)
  it("sizes the panel from its body and folds to the header", function()
    local _, G, rec, f = hudFor({}, { step("a", "note"), step("b", "note") })
    assert.are.equal(338, f.width)
    assert.are.equal(38 + f.body.height + 6, f.height)
    assert.is_true(f.rows[1].shown)
    assert.is_false(f.rows[2].shown)
    rec.guide.hud.collapsed = true
    G.refreshGuideHUD()
    assert.are.equal(33, f.height)
    assert.are.equal("+", f.minimize.label:GetText())
    assert.are.equal(math.max(1, 336 * 0 / 2), f.bar.width)
  end)
  it("asks for a route and sets it from a race click", function()
    local p, _, rec, f = hudFor({ classFile = "PALADIN", className = "Paladin" }, { step("a", "note") }, false)
    assert.are.equal("Choose Route", f.progress:GetText())
    assert.is_true(f.routeDrawer.shown)
    assert.are.equal(100, f.routeDrawer.height)
    assert.are.same({ "Ret (2H)", "Prot (Shield)" }, { f.routeDrawer.specs[1].label:GetText(),
      f.routeDrawer.specs[2].label:GetText() })
    assert.is_false(f.cardFrame.shown)
    f.routeDrawer.races[4].scripts.OnClick(f.routeDrawer.races[4])
    assert.are.same({ race = "undead", class = "paladin", start = "durotar", spec = "ret" }, rec.guide.settings)
    assert.is_false(f.routeDrawer.shown)
    assert.truthy(p)
  end)
  it("shows the build drawer for the level's talent and next training", function()
    local _, G, _, f = hudFor({ level = 11 }, { step("a", "note", { lvl = 11 }) }, ORC, { classGuides = WARRIOR_PLAN })
    f.build.scripts.OnClick(f.build)
    assert.is_true(f.buildDrawer.shown)
    assert.are.same({ "|cFFD4A853Arms Leveling|r |cFF94A3BC(DPS)|r",
      "|cFFA885F5Lv 11 Talent:|r Arms \226\128\148 |cFFFFFFFFDeflection (5/5)|r",
      "|cFFF59E0BLv 12 Skills: \226\138\152 SKIP TRAINER VISIT (Save Mount Gold!)|r" }, lines(f.buildDrawer.text:GetText()))
    f.route.scripts.OnClick(f.route)
    assert.is_false(f.buildDrawer.shown)
    assert.is_true(f.routeDrawer.shown)
    assert.truthy(G)
  end)
  it("lists tracked characters and views another one from the drawer", function()
    local p, G, _, f = hudFor({}, { step("a", "note") })
    p:db().characters["Stormrage - Alt"] = { name = "Alt", class = "MAGE", level = 7, guide = { settings = ORC } }
    f.chars.scripts.OnClick(f.chars)
    assert.are.equal("Chars (2) \226\150\190", f.chars.label:GetText())
    assert.are.equal(2 * 22 + 10, f.charDrawer.height)
    assert.truthy(string.find(f.charRows[1].label:GetText(), "|cFF42C77A(Active)|r", 1, true))
    local row = f.charRows[1].key == "Stormrage - Alt" and f.charRows[1] or f.charRows[2]
    row.scripts.OnClick(row)
    assert.truthy(string.find(f.charText:GetText(), "(Alt)", 1, true))
    assert.is_false(f.charDrawer.shown)
    f.chars.scripts.OnClick(f.chars)
    local own = f.charRows[1].key == KEY and f.charRows[1] or f.charRows[2]
    own.scripts.OnClick(own)
    assert.is_nil(G.state.viewedKey)
  end)
  it("syncs another character by its level alone, without a quest scan", function()
    local steps = {}
    for i = 1, 10 do steps[#steps + 1] = step("s" .. i, "note", { lvl = i }) end
    local p, G, rec, f = hudFor({ level = 3 }, steps)
    local alt = { name = "Alt", class = "WARRIOR", level = 9, guide = { settings = ORC, progress = {} } }
    p:db().characters["Stormrage - Alt"] = alt
    G.state.viewedKey = "Stormrage - Alt"
    p.completed[77] = true
    f.sync.scripts.OnClick(f.sync)
    assert.are.equal("skipped", alt.guide.progress.s1)
    assert.is_nil(alt.guide.progress.s8)
    assert.are.equal(1, #alt.guide.history)
    assert.are.equal("", rec.quests.completedCsv)
  end)
  it("gives a trainer visit its training, skip, tip, talent, shortcut and hearthstone lines", function()
    local train = step("tr", "train", { lvl = 10, txt = "Train level 10 skills." })
    local _, G, rec = hudFor({ level = 10, classFile = "DRUID", className = "Druid", bind = "Thunder Bluff" }, { train },
      ORC, { classGuides = WARRIOR_PLAN })
    assert.are.same({ "|cFF42C77A\226\152\133 MUST TRAIN (Arms Lv 10):|r Rend, Thunder Clap",
      "|cFF94A3BC\226\138\152 Skip (Save Gold): Parry|r", "|cFFD4A853Build Tip: Buy a mace|r",
      "|cFFA885F5Lv 10 Talent:|r Arms \226\128\148 Deflection (5/5)",
      "|cFF42C77AShortcut: Cast Teleport: Moonglade for your Druid trainer & flight path.|r",
      "|cFF94A3BCHearthstone set to: Thunder Bluff|r" }, G.getCardExtraLines(train, ORC, rec, true))
    local skipVisit = step("tr2", "train", { txt = "Train level 12 skills." })
    assert.are.same({ "|cFFF59E0B\226\138\152 Arms Lv 12: SKIP TRAINER VISIT \226\128\148 save mount gold!|r" },
      G.getCardExtraLines(skipVisit, ORC, rec, false))
    for _, c in ipairs({ { "MAGE", 20, "Use Teleport" }, { "MAGE", 19, nil }, { "SHAMAN", 30, "Astral Recall" } }) do
      rec.class, rec.level = c[1], c[2]
      local got = G.getCardExtraLines(step("tv", "travel"), ORC, rec, true)
      assert.are.equal(c[3] ~= nil, got[1] ~= nil and string.find(got[1], c[3] or "", 1, true) ~= nil, c[1] .. c[2])
    end
  end)
  for _, gen in ipairs(GENERATIONS) do
    it("heads each objective and shows the log's lines with the " .. gen.name, function()
      local obj = step("o", "objectives", { qids = { 790 }, objs = {
        { q = "Cutting Teeth", act = "kill", qid = 788, reqs = { "Kill 10 boars" } },
        { q = "Sting", act = "progress", qid = 789, reqs = { "Sting them" } },
        { q = "Part", act = "partial", qid = 791 }, { q = "Plain", act = "", reqs = { "Go" } } } })
      local p, G, rec, f = hudFor({ modern = gen.modern }, { obj })
      p.log[1] = { id = 788, title = "Cutting Teeth", lines = { { text = "Boar: 3/10" }, { text = "Tusk: 1/1", done = true } } }
      G.scanQuestsAndSyncGuide(false)
      assert.are.same({ "|cFFD4A853KILL \226\128\148 Cutting Teeth:|r", "  |cFFE2E8F0\226\128\162 Boar: 3/10|r",
        "  |cFF42C77A\226\156\147 Tusk: 1/1|r", "|cFF94A3BCAlong the way (Sting):|r", "  |cFFCBD5E1\226\128\162 Sting them|r",
        "|cFFF59E0BPARTIAL \226\128\148 Part:|r", "|cFFD4A853OBJECTIVE \226\128\148 Plain:|r", "  |cFFCBD5E1\226\128\162 Go|r",
        "|cFFF59E0B! Quest not currently in your quest log|r", "|cFFF59E0B! Quest not currently in your quest log|r" },
        G.getCardExtraLines(obj, ORC, rec, true))
      assert.truthy(string.find(f.card:GetText(), "Boar: 3/10", 1, true))
      assert.is_nil(string.find(table.concat(G.getCardExtraLines(obj, ORC, rec, false), "\n"), "Boar", 1, true))
    end)
  end
  it("tells the experience left when only locked steps remain", function()
    for _, c in ipairs({
      { s = step("t", "train", { txt = "Train level 6 skills." }),
        want = "\n|cFF94A3BCStay & grind ~300 XP (75% left) in your current zone to limit travel time.|r" },
      { s = step("n", "note", { lvl = 9 }), want = "\n|cFF94A3BC~300 XP (75%) remaining to Lv 6.|r" } }) do
      local _, _, _, f = hudFor({ level = 5, xp = 100, xpMax = 400 }, { c.s })
      local text = f.card:GetText()
      assert.are.equal(c.want, string.sub(text, -#c.want), text)
    end
  end)
  it("points the tracker from the card's button and marks the step done by hand", function()
    local p, G, rec, f = hudFor({}, { step("k", "note", { track = { { q = { { id = 7, n = "A" } } } } }), step("z", "note") })
    p.log[1] = { id = 7, title = "A", lines = {} }
    assert.is_true(f.track.shown)
    f.track.scripts.OnClick(f.track)
    assert.are.equal("|cFFD4A853Corvanthe Guide:|r Updated quest tracker (1 active quest watched).", p:lastMessage())
    assert.are.equal("done", rec.guide.progress.k)
    assert.are.equal(1, #rec.guide.history)
    assert.truthy(G)
  end)
  it("shows tooltips with their exact texts", function()
    local p, _, _, f = hudFor({}, { step("a", "note"), step("b", "note") })
    for _, c in ipairs({ { f.sync, "Sync & Catch Up to Character" }, { f.route, "Route, Spec & Auto-Sync" },
      { f.undo, "Undo" }, { f.skip, "Skip Step" }, { f.rows[1], "Jump to Step #2" }, { f.auto, "Automatic Quest Sync" } }) do
      c[1].scripts.OnEnter(c[1])
      assert.are.equal(c[2], p.env.GameTooltip:GetText())
    end
    assert.are.equal(0.45, f.undo.alpha)
  end)
  it("moves a ready turn-in to the card, never an accept whose chain is not turned in, and not for another character",
    function()
      local steps = { step("n1", "note", { lvl = 5 }), step("t0", "turn-in", { qids = { 10 } }),
        step("a1", "accept", { qids = { 11 }, locs = { { n = "Camp", z = "Durotar" } } }),
        step("t", "turn-in", { lvl = 5, qids = { 700 } }) }
      for _, gen in ipairs(GENERATIONS) do
        local p, _, _, f = hudFor({ level = 5, modern = gen.modern }, steps)
        p.log[1] = { id = 700, title = "Ready", complete = true, lines = {} }
        p:core().guide.scanQuestsAndSyncGuide(false)
        assert.truthy(string.find(f.card:GetText(), "#4", 1, true), gen.name)
      end
      local p, G, rec, f = hudFor({ level = 5 }, steps)
      p.log[1] = { id = 700, title = "Ready", complete = true, lines = {} }
      G.scanQuestsAndSyncGuide(false)
      assert.truthy(string.find(f.card:GetText(), "#4", 1, true))
      assert.is_nil(rec.guide.progress.t)
      p.log[1] = nil
      G.scanQuestsAndSyncGuide(false)
      assert.truthy(string.find(f.card:GetText(), "#1", 1, true))
      p.log[1] = { id = 700, title = "Ready", complete = true, lines = {} }
      G.scanQuestsAndSyncGuide(false)
      G.state.viewedKey = "Stormrage - Alt"
      p:db().characters["Stormrage - Alt"] = { name = "Alt", class = "WARRIOR", level = 5, guide = { settings = ORC } }
      G.refreshGuideHUD()
      assert.truthy(string.find(f.card:GetText(), "#1", 1, true))
    end)
  it("jumps to an up-next row by skipping the steps before it by hand", function()
    local _, _, rec, f = hudFor({}, { step("a", "note"), step("b", "note"), step("c", "note"), step("d", "note") })
    f.rows[2].scripts.OnClick(f.rows[2])
    assert.are.same({ a = "skipped", b = "skipped" }, rec.guide.progress)
    assert.are.same({ a = true, b = true }, rec.guide.manualSkips)
    assert.are.equal(1, #rec.guide.history)
    assert.truthy(string.find(f.card:GetText(), "#3", 1, true))
  end)
end)
