-- The core: character keys and records, the cooldown repair, the module manager and the
-- slash commands.
local Game = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/game.lua")

local DAY = 86400
local WRAP = 4294967

describe("the character key", function()
  local cases = {
    { what = "realm and name", realm = "Stormrage", name = "Thrall", key = "Stormrage - Thrall" },
    { what = "no realm", realm = "", name = "Thrall", key = "Unknown - Thrall" },
    { what = "a character named Unknown", realm = "Stormrage", name = "Unknown", key = nil },
    { what = "no name", realm = "Stormrage", name = "", key = nil },
  }
  for _, c in ipairs(cases) do
    it(c.what, function()
      local p = Game.world():player({ name = c.name, realm = c.realm })
      p:load("core")
      assert.are.equal(c.key, (p:core().getCharKey()))
      p:fire("PLAYER_LOGIN")
      local db = p:db()
      if c.key then
        assert.is_table(db.characters[c.key])
        assert.are.equal(c.name, db.characters[c.key].name)
      else
        assert.is_true(db == nil or next(db.characters or {}) == nil)
      end
    end)
  end
end)

describe("the character record", function()
  it("is created with its parts and telemetry and calls the record hooks", function()
    local w = Game.world()
    local p = w:player({ name = "Thrall", modern = true, className = "Shaman", classFile = "SHAMAN",
      raceName = "Orc", raceFile = "Orc", level = 42, xp = 10, xpMax = 100, zone = "Durotar", subZone = "",
      bind = "Orgrimmar", mapId = 1411, pos = { 0.51234, 0.4 } })
    p:load("core")
    local seen
    p:core().registerRecordHook(function(key) seen = key end)
    local rec, now, key = p:core().ensureCharacterRecord()
    assert.are.equal("Stormrage - Thrall", key)
    assert.are.equal(w.now, now)
    assert.are.equal("Stormrage - Thrall", seen)
    assert.are.same({ completedCsv = "", active = {} }, rec.quests)
    assert.are.same({ progress = {}, stepNotes = {}, history = {}, hud = { autoSync = true } }, rec.guide)
    assert.are.equal("SHAMAN", rec.class)
    assert.are.equal("orc", rec.raceKey)
    assert.are.equal(42, rec.level)
    assert.are.equal(51.2, rec.x)
    assert.are.equal(40, rec.y)
    assert.is_nil(rec.subZone)
    assert.are.equal(3, p:db().schemaVersion)
  end)

  it("deletes old records whose key ends in ' - Unknown' at the next access", function()
    local p = Game.world():player({ name = "Jaina" })
    p:load("core")
    p.env.CorvantheCompanionDB = { characters = { ["Unknown - Unknown"] = {}, ["Stormrage - Unknown"] = {},
      ["Stormrage - Kept"] = {} } }
    p:core().ensureCharacterRecord()
    local chars = p:db().characters
    assert.is_nil(chars["Unknown - Unknown"])
    assert.is_nil(chars["Stormrage - Unknown"])
    assert.is_table(chars["Stormrage - Kept"])
    assert.is_table(chars["Stormrage - Jaina"])
  end)
end)

describe("the saved cooldown repair", function()
  local R = 1700000000
  local cases = {
    { what = "one wrap too far is moved back", readyAt = R + WRAP + 3600, recordedAt = R, expect = R + 3600 },
    { what = "far off and not explained by the wrap becomes the reference", readyAt = R + 70 * DAY, recordedAt = R,
      expect = R },
    { what = "ten days ahead is kept", readyAt = R + 10 * DAY, recordedAt = R, expect = R + 10 * DAY },
    { what = "zero is dropped", readyAt = 0, recordedAt = R, expect = nil },
  }
  for _, c in ipairs(cases) do
    it(c.what, function()
      local w = Game.world({ now = R })
      local p = w:player({ name = "Alchemist" })
      p:load("core")
      p.env.CorvantheCompanionDB = { characters = { ["Stormrage - Other"] = { lastSeen = R, cooldowns = {
        ["cd:x"] = { name = "X", readyAt = c.readyAt, recordedAt = c.recordedAt } } } } }
      p:core().ensureCharacterRecord()
      local cd = p:db().characters["Stormrage - Other"].cooldowns["cd:x"]
      if c.expect then assert.are.equal(c.expect, cd.readyAt) else assert.is_nil(cd) end
    end)
  end

  it("collapses 'Mooncloth' and 'mooncloth' into one record with the later time", function()
    local R0 = 1700000000
    local p = Game.world({ now = R0 }):player({ name = "Tailor" })
    p:load("core")
    p.env.CorvantheCompanionDB = { characters = { ["Stormrage - Tailor"] = { lastSeen = R0, cooldowns = {
      a = { name = "Mooncloth", readyAt = R0 + 100, profession = "Tailoring", duration = 2000000 },
      b = { name = "mooncloth", readyAt = R0 + 500, recordedAt = R0 },
    } } } }
    p:core().ensureCharacterRecord()
    local cds = p:db().characters["Stormrage - Tailor"].cooldowns
    local count = 0
    for _ in pairs(cds) do count = count + 1 end
    assert.are.equal(1, count)
    assert.are.same({ name = "mooncloth", profession = "Trade Skill", readyAt = R0 + 500, recordedAt = R0 },
      cds["cd:mooncloth"])
  end)
end)

describe("the module manager and slash commands", function()
  local function loaded()
    local p = Game.world():player({ name = "Thrall" })
    p:load("core", "cooldowns", "guide", "codex")
    p:fire("PLAYER_LOGIN")
    return p
  end

  it("prints the unknown-module message for a module outside the list", function()
    local p = loaded()
    p:slash("CORVANTHECOMPANION", "enable armory")
    assert.are.equal("|cFFD4A853Corvanthe Companion:|r Unknown module 'armory'. Available: cooldowns, guide, codex",
      p:lastMessage())
  end)

  it("lower-cases its input and switches a child add-on", function()
    local p = loaded()
    p:slash("CORVANTHECOMPANION", "disable Guide")
    assert.is_true(p:db().disabledModules.guide)
    assert.is_false(p:core().isModuleActive("guide"))
    assert.matches("Disabled child addon", p:lastMessage(), 1, true)
    p:slash("CORVANTHECOMPANION", "guide")
    assert.matches("Leveling Guide module is disabled", p:lastMessage(), 1, true)
    p:slash("CORVANTHECOMPANION", "ENABLE Guide")
    assert.is_nil(p:db().disabledModules.guide)
    assert.are.equal("|cFFD4A853Corvanthe Companion:|r Enabled child addon |cFFF5D78ELeveling Guide & HUD|r.",
      p:lastMessage())
  end)

  it("reports the tracked cooldowns for a bare command", function()
    local p = loaded()
    p:slash("CORVANTHECOMPANION", "")
    assert.matches("Loaded for Thrall", p:lastMessage(), 1, true)
    local rec = p:db().characters["Stormrage - Thrall"]
    rec.cooldowns["cd:mooncloth"] = { name = "Mooncloth", readyAt = p.world.now + 3600, recordedAt = p.world.now }
    p:slash("CORVANTHECOMPANION", "")
    assert.matches("Tracked 1 cooldown(s) for Thrall: Mooncloth", p:lastMessage(), 1, true)
  end)

  it("syncs with the shift-click of the minimap button", function()
    local p = loaded()
    p.state.shift = true
    p:core().minimapClick("LeftButton")
    assert.are.equal("|cFFD4A853Corvanthe Companion:|r Synced active modules (0 guide steps updated).", p:lastMessage())
  end)
end)
