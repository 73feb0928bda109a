-- The armory capture of the core and the armory add-on: items, talents, stats,
-- professions, reputations, PvP and recipe books, on the legacy and modern interfaces.
local Game = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/game.lua")

local GREEN = { 0.1, 1, 0.1 }

local function hero(state, files)
  local w = Game.world({ items = { [16866] = { name = "Helm of Might", quality = 4, ilvl = 66, rlvl = 60,
    icon = "Interface\\Icons\\INV_Helmet_09.blp", equipLoc = "INVTYPE_HEAD" } } })
  local p = w:player(state)
  p:load(unpack(files or { "core", "armory" }))
  p:fire("PLAYER_LOGIN")
  return p, p:core()
end

local function snapshot(p) return p:db().characters["Stormrage - " .. p.state.name].armory end

describe("the icon and colour helpers", function()
  local icons = {
    { "Interface\\Icons\\INV_Helmet_09.blp", "inv_helmet_09" },
    { "interface/icons/Spell_Fire.TGA", "spell_fire" },
    { 135932, "135932" },
    { 0, "" },
    { nil, "" },
    { "Custom\\Path\\Thing", "custom/path/thing" },
  }
  for _, c in ipairs(icons) do
    it("normalises " .. tostring(c[1]), function()
      local _, core = hero({ name = "Icon" })
      assert.are.equal(c[2], core.normalizeArmoryIcon(c[1]))
    end)
  end

  it("strips colour codes and trims", function()
    local _, core = hero({ name = "Color" })
    assert.are.equal("Helm", core.stripArmoryColors("  |cFFFFFFFFHelm|r "))
    assert.are.equal("", core.stripArmoryColors(5))
  end)
end)

describe("the core capture", function()
  for _, profile in ipairs({ { name = "legacy", modern = false }, { name = "modern", modern = true } }) do
    it("records an unloaded item as 'Item #id' (" .. profile.name .. ")", function()
      local p, core = hero({ name = "Unl", modern = profile.modern, equipment = {
        [1] = { link = "|Hitem:99999::::|h[]|h", tooltip = { { left = "Retrieving item information" } } } } })
      assert.is_true(core.captureArmorySnapshot(true))
      local item = snapshot(p).equipment[1]
      assert.are.equal("Item #99999", item.name)
      assert.are.equal(1, item.q)
      assert.are.equal(0, item.ilvl)
      assert.are.equal(0, item.rlvl)
    end)

    it("takes the enchant text from the tooltip (" .. profile.name .. ")", function()
      local p, core = hero({ name = "Ench", modern = profile.modern, equipment = {
        [1] = { link = "|Hitem:16866:0:|h[Helm]|h", tooltip = {
          { left = "Helm of Might" }, { left = "Enchanted: +8 Stamina", color = GREEN },
          { left = "(3) Set: +10 Armor", color = GREEN }, { left = "Durability", right = "100 / 100" } } },
        [3] = { link = "|Hitem:16866:1509:|h[Helm]|h", tooltip = {
          { left = "Helm of Might" }, { left = "Set: Increases armor", color = GREEN },
          { left = "|cff00ff00+8 Strength|r", color = GREEN } } } } })
      core.captureArmorySnapshot(true)
      local eq = snapshot(p).equipment
      assert.are.equal("+8 Stamina", eq[1].enchantText)
      assert.are.equal(0, eq[1].enchantId)
      assert.are.equal("inv_helmet_09", eq[1].icon)
      assert.are.same({ "Enchanted: +8 Stamina", "(3) Set: +10 Armor", "Durability 100 / 100" }, eq[1].lines)
      assert.are.equal(1509, eq[2].enchantId)
      assert.are.equal(3, eq[2].slot)
      assert.are.equal("+8 Strength", eq[2].enchantText)
    end)
  end

  it("reads the title without its placeholder, else the PvP rank name", function()
    local p, core = hero({ name = "Title", titleId = 3, titles = { [3] = "%s, Champion of the Naaru " } })
    core.captureArmorySnapshot(true)
    assert.are.equal("Champion of the Naaru", snapshot(p).title)
    p.state.titleId = 0
    p.state.pvpRank = 9
    p.state.pvpRankNames = { [9] = "Knight" }
    core.captureArmorySnapshot(true)
    assert.are.equal("Knight", snapshot(p).title)
  end)

  it("counts First Aid as a profession and fills defense from the skill line when it is 0", function()
    local p, core = hero({ name = "Skills", skillLines = {
      { name = "Professions", header = true }, { name = "First Aid", rank = 225, maxRank = 300 },
      { name = "Defense", rank = 295, modifier = 5 }, { name = "Swords", rank = 300 } } })
    core.captureArmorySnapshot(true)
    local a = snapshot(p)
    assert.are.same({ { name = "First Aid", rank = 225, maxRank = 300 } }, a.professions)
    assert.are.equal(300, a.stats.defense)
  end)

  it("records a primary profession and cooking from GetProfessions", function()
    local p, core = hero({ name = "Prof", modern = true, professionIndices = { 5, nil, nil, 7 },
      professions = { [5] = { name = "Tailoring", rank = 75, maxRank = 100 }, [7] = { name = "Cooking", rank = 1, maxRank = 75 } } })
    core.captureArmorySnapshot(true)
    assert.are.same({ { name = "Tailoring", rank = 75, maxRank = 100 }, { name = "Cooking", rank = 1, maxRank = 75 } },
      snapshot(p).professions)
  end)

  it("reads talent tabs and trait trees", function()
    local p, core = hero({ name = "Tal", talentTabs = {
      { name = "Arcane", icon = 135932, points = 0, talents = { { tier = 1, column = 2, rank = 5 }, { tier = 2, column = 1, rank = 0 } } },
      { name = "Fire", points = 31, talents = {} } } })
    core.captureArmorySnapshot(true)
    local t = snapshot(p).talents
    assert.are.equal("Fire", t.specName)
    assert.are.equal("5 / 31", t.summary)
    assert.are.same({ ["0:1"] = 5 }, t.trees[1].ranks)

    local m, mcore = hero({ name = "Trait", modern = true, specName = "Frost",
      traits = { [11] = { ranksPurchased = 2, posX = 300.7, posY = 600.2 }, [12] = { activeRank = 1 } } })
    mcore.captureArmorySnapshot(true)
    local mt = snapshot(m).talents
    assert.are.equal("Frost", mt.specName)
    assert.are.equal("3", mt.summary)
    assert.are.same({ ["600:300"] = 2, ["12"] = 1 }, mt.trees[1].ranks)
  end)

  it("refuses in combat and throttles unforced captures to one per 2.5 s", function()
    local p, core = hero({ name = "Fight" })
    assert.is_true(core.captureArmorySnapshot(true))
    local first = snapshot(p)
    p.state.combat = true
    assert.is_false(core.captureArmorySnapshot(true))
    p:slash("CORVANTHECOMPANION", "armory")
    assert.are.equal("|cFFD4A853Corvanthe Companion:|r Unable to capture Armory snapshot during combat.", p:lastMessage())
    assert.are.equal(first, snapshot(p))
    p.state.combat = false
    p.world:advance(3)
    assert.is_true(core.captureArmorySnapshot(false))
    assert.is_false(core.captureArmorySnapshot(false))
    p.world:advance(4)
    assert.is_true(core.captureArmorySnapshot(false))
  end)

  it("captures after the delay on login and keeps the armory add-on's keys", function()
    local p = hero({ name = "Delay" }, { "core", "armory" })
    p.state.pvpRank = 7
    p:fire("PLAYER_PVP_RANK_CHANGED")
    assert.is_nil(snapshot(p).equipment)
    p.world:advance(4.1)
    local a = snapshot(p)
    assert.is_table(a.equipment)
    assert.are.equal(3, a.pvp.rank)
  end)
end)

describe("the armory add-on", function()
  local ranks = {
    { raw = 5, number = nil, expect = 1 },
    { raw = 0, number = nil, expect = 0 },
    { raw = 14, number = 10, expect = 10 },
  }
  for _, c in ipairs(ranks) do
    it("turns raw PvP rank " .. c.raw .. " into " .. c.expect, function()
      local p = hero({ name = "Pvp", pvpRank = c.raw, pvpRankNumber = c.number, pvpRankNames = { [c.raw] = "Rank" },
        lifetimeKills = 12.7 })
      p:fire("UPDATE_FACTION")
      assert.are.equal(c.expect, snapshot(p).pvp.rank)
      assert.are.equal(12, snapshot(p).pvp.lifetimeKills)
    end)
  end

  it("records a faction seen in the list and the id sweep once", function()
    local p = hero({ name = "Rep", factions = { { name = "Darnassus", standing = 5, barMin = 3000, barMax = 9000, value = 4500.6, id = 69 },
      { name = "Alliance", isHeader = true } }, factionsById = { [69] = { name = "darnassus", standing = 5, value = 1 },
      [72] = { name = "Stormwind", standing = 6, value = 100, barMax = 21000 } } })
    p:fire("UPDATE_FACTION")
    local reps = snapshot(p).reputations
    assert.are.equal(2, #reps)
    assert.are.same({ name = "Darnassus", factionId = 69, standingId = 5, barMin = 3000, barMax = 9000, barValue = 4500 },
      reps[1])
    assert.are.equal("Stormwind", reps[2].name)
  end)

  it("does nothing in combat", function()
    local p = hero({ name = "Cmb", combat = true, pvpRank = 8 })
    p:fire("UPDATE_FACTION")
    assert.is_nil(snapshot(p))
  end)

  it("keeps recipe books per profession and ignores a window titled UNKNOWN", function()
    local p = hero({ name = "Crafter", tradeSkill = { line = "Tailoring", rank = 300.4, recipes = {
      { name = "Cloth", kind = "header" }, { name = "Mooncloth", itemId = 14342 }, { name = "mooncloth" } } } })
    p:fire("TRADE_SKILL_SHOW")
    local recipes = snapshot(p).recipes
    assert.are.same({ { name = "Mooncloth", itemId = 14342 } }, recipes.Tailoring.items)
    assert.are.equal(300, recipes.Tailoring.skill)
    p.state.tradeSkill = { line = "Alchemy", recipes = { { name = "Transmute: Arcanite" } } }
    p:fire("TRADE_SKILL_SHOW")
    p.state.tradeSkill = { line = "UNKNOWN", recipes = { { name = "X" } } }
    p:fire("TRADE_SKILL_SHOW")
    p.state.tradeSkill = { line = "Tailoring", recipes = { { name = "Bolt of Linen" } } }
    p:fire("TRADE_SKILL_SHOW")
    recipes = snapshot(p).recipes
    assert.are.equal("Bolt of Linen", recipes.Tailoring.items[1].name)
    assert.are.equal("Transmute: Arcanite", recipes.Alchemy.items[1].name)
    assert.is_nil(recipes.UNKNOWN)
  end)
end)
