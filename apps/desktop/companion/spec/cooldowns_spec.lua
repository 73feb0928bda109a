-- The cooldowns module: the known list, the remaining-time rule, recording, and the scans of
-- the legacy and modern profession windows.
local Game = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/game.lua")

local HOUR = 3600

local function tailor(state)
  local p = Game.world():player(state)
  p:load("core", "cooldowns")
  p:fire("PLAYER_LOGIN")
  return p, p:core().modules.cooldowns
end

local function cooldowns(p)
  return p:db().characters["Stormrage - " .. p.state.name].cooldowns
end

describe("the known cooldowns", function()
  it("hold the 53 listed entries, one expansion each", function()
    local _, M = tailor({ name = "A" })
    assert.are.equal(53, #M.KNOWN_COOLDOWNS)
    local ids = {}
    for _, e in ipairs(M.KNOWN_COOLDOWNS) do
      assert.is_nil(ids[e.id])
      ids[e.id] = true
      assert.are.equal(9999, e.max - e.min)
    end
    assert.is_true(ids[15846] and ids[18560] and ids[125557] and ids[80243])
  end)
end)

describe("the remaining time of a spell or item", function()
  local cases = {
    { what = "running", args = { 1000, 72000, 1, 1000 + 3600 }, expect = 68400 },
    { what = "disabled", args = { 1000, 72000, 0, 2000 }, expect = 0 },
    { what = "not started", args = { 0, 72000, 1, 2000 }, expect = 0 },
    { what = "shorter than an hour", args = { 1000, 3000, 1, 1500 }, expect = 0 },
    { what = "longer than fourteen days", args = { 1000, 1209601, 1, 1500 }, expect = 0 },
    { what = "a start pinned at the 32-bit limit", args = { 4294967.295, 72000, 1, 100 }, expect = 0 },
    { what = "a start one wrap behind", args = { 1000, 72000, 1, 1000 + 4294967.296 + 3600 }, expect = 68400 },
    { what = "a value that is no number", args = { "x", 72000, 1, 1500 }, expect = 0 },
  }
  for _, c in ipairs(cases) do
    it(c.what, function()
      local _, M = tailor({ name = "A" })
      assert.is_near(c.expect, M.computeSpellOrItemRemaining(unpack(c.args)), 0.001)
    end)
  end
end)

describe("the legacy profession window", function()
  it("drops a 50-minute recipe and keeps a 20-hour transmute with its duration", function()
    local p, M = tailor({ name = "Alch", tradeSkill = { line = "Alchemy", recipes = {
      { name = "Elixirs", kind = "header" },
      { name = "Minor Potion", cooldown = 50 * 60 },
      { name = "Transmute: Arcanite", cooldown = 20 * HOUR },
      { name = "Flask", cooldown = 2 * HOUR },
    } } })
    M.scan()
    local cds = cooldowns(p)
    assert.is_nil(cds["cd:minor potion"])
    assert.are.same({ name = "Transmute: Arcanite", profession = "Alchemy", readyAt = p.world.now + 20 * HOUR,
      duration = 20 * HOUR, recordedAt = p.world.now }, cds["cd:transmute: arcanite"])
    assert.is_table(cds["cd:flask"])
  end)

  it("keeps the moment a ready cooldown became ready", function()
    local p, M = tailor({ name = "Tail", tradeSkill = { line = "Tailoring", recipes = { { name = "Mooncloth", cooldown = 2 * HOUR } } } })
    M.scan()
    local ready = cooldowns(p)["cd:mooncloth"].readyAt
    p.world:advance(3 * HOUR, 60)
    p.state.tradeSkill.recipes[1].cooldown = 0
    M.scan()
    assert.are.equal(ready, cooldowns(p)["cd:mooncloth"].readyAt)
  end)

  it("records nothing in a window titled UNKNOWN", function()
    local p, M = tailor({ name = "U", tradeSkill = { line = "UNKNOWN", recipes = { { name = "Mooncloth", cooldown = 2 * HOUR } } } })
    M.scan()
    assert.is_nil(next(cooldowns(p)))
  end)
end)

describe("the modern profession window", function()
  local cases = {
    { what = "a notable recipe with charges left records it as ready", recipe = { name = "Imperial Silk",
      cooldown = 5 * HOUR, charges = 1, maxCharges = 2 }, expect = false },
    { what = "a plain recipe with charges left records nothing", recipe = { name = "Plain Silk", cooldown = 5 * HOUR,
      charges = 1, maxCharges = 2 }, expect = nil },
    { what = "a recipe with every charge spent records", recipe = { name = "Imperial Silk", cooldown = 5 * HOUR,
      charges = 0, maxCharges = 2 }, expect = 5 * HOUR },
    { what = "a day cooldown records at least a day", recipe = { name = "Daily Thing", cooldown = 20 * 60,
      isDay = true }, expect = 86400 },
    { what = "a 50-minute plain recipe records nothing", recipe = { name = "Plain", cooldown = 50 * 60 }, expect = nil },
  }
  for _, c in ipairs(cases) do
    it(c.what, function()
      local p, M = tailor({ name = "Mod", modern = true, toc = 50500, modernProfession = "Tailoring",
        modernRecipes = { c.recipe } })
      M.scan()
      local cd = cooldowns(p)["cd:" .. string.lower(c.recipe.name)]
      if c.expect then
        assert.are.equal(c.expect, cd.duration)
      elseif c.expect == false then
        assert.are.equal(p.world.now, cd.readyAt)
        assert.is_nil(cd.duration)
      else
        assert.is_nil(cd)
      end
    end)
  end
end)

describe("the known-cooldown scan", function()
  it("records a known spell's cooldown and an item held in the bags", function()
    local w = Game.world()
    local p = w:player({ name = "Known", spells = { [18560] = true },
      spellCooldowns = { [18560] = { w.uptime - 3600, 4 * 86400 } },
      bags = { [15846] = 1 }, itemCooldowns = { [15846] = { w.uptime - 60, 3 * 86400 } } })
    w.items[15846] = { name = "Salt Shaker", quality = 1 }
    p:load("core", "cooldowns")
    p:fire("PLAYER_LOGIN")
    local cds = cooldowns(p)
    assert.are.equal(w.now + 4 * 86400 - 3600, cds["cd:mooncloth"].readyAt)
    assert.are.equal("Tailoring", cds["cd:mooncloth"].profession)
    assert.are.equal("Leatherworking", cds["cd:salt shaker"].profession)
  end)

  it("runs a burst of scans when a profession window opens", function()
    local p = tailor({ name = "Burst", tradeSkill = { line = "Tailoring", recipes = { { name = "Mooncloth", cooldown = 2 * HOUR } } } })
    p:fire("TRADE_SKILL_SHOW")
    assert.is_table(cooldowns(p)["cd:mooncloth"])
    p.state.tradeSkill.recipes[1].cooldown = 3 * HOUR
    p.world:advance(1.5)
    local cd = cooldowns(p)["cd:mooncloth"]
    assert.are.equal(cd.recordedAt + 3 * HOUR, cd.readyAt)
    assert.is_true(cd.recordedAt > p.world.now - 2)
  end)
end)
