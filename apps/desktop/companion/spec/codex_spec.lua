-- The Codex collector: its recorders, the eviction, the back-scan with its attempts and
-- budgets, the harvests (queue file, auction databases, listings, completed quests), the
-- passive sweep and the manual scan.
local here = (debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$"))
local CodexGame = dofile(here .. "/codex_game.lua")
local Game = CodexGame.Game

local HELM = { name = "Helm of Might", quality = 4, ilvl = 66, rlvl = 60, type = "Armor", subType = "Plate",
  equipLoc = "INVTYPE_HEAD", icon = 133071, sell = 5000, cls = 4, sub = 4,
  lines = { "Binds when picked up", { "Head", "Plate" }, "|cffffffff+20 Strength|r", "Retrieving item information" } }

local function items(extra)
  local t = { [16866] = HELM }
  for k, v in pairs(extra or {}) do t[k] = v end
  return t
end

-- A player on its own world, with the core and the Codex module loaded and logged in.
local function play(state, worldOpts)
  local w = Game.world(worldOpts)
  local p = CodexGame.player(w, state or {})
  if state and state.queue then p.env.CorvantheCodexQueue = state.queue end
  p:load("core", "codex")
  p:fire("PLAYER_LOGIN")
  return p, w
end

-- The entries of one codex table, none before the first write.
local function entries(p, kind) return (p:codex() or {})[kind] or {} end

local function count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

local PROFILES = { { name = "legacy", modern = false }, { name = "modern", modern = true } }

describe("the codex table", function()
  local cases = {
    { toc = 11507, flavor = "classic_era" }, { toc = 20505, flavor = "classic_anniversary" },
    { toc = 50500, flavor = "classic" }, { toc = 110200, flavor = "retail" }, { toc = 16001, flavor = "forever" },
    { toc = 11507, realm = "Forever Stormrage", flavor = "forever" },
  }
  for _, c in ipairs(cases) do
    it("names the flavour " .. c.flavor .. " for interface " .. c.toc, function()
      local p = play({ toc = c.toc, realm = c.realm, modern = c.toc >= 100000 }, { items = items() })
      p:module().recordItem(16866)
      local codex = p:codex()
      assert.are.equal(c.flavor, codex.flavor)
      assert.are.equal(c.toc, codex.toc)
      assert.are.equal(c.realm or "Stormrage", codex.realm)
      for _, key in ipairs({ "items", "quests", "npcs", "objects", "spells", "recipes", "zoneMaps" }) do
        assert.is_table(codex[key])
      end
    end)
  end

  it("creates the saved variables when the core has not, and keeps a known realm", function()
    local p = play({ realm = "" }, { items = items() })
    p.env.CorvantheCompanionDB = nil
    p:module().recordItem(16866)
    assert.are.equal(3, p:db().schemaVersion)
    assert.is_table(p:db().characters)
    assert.are.equal("", p:codex().realm)
    p:codex().realm = "Old Realm"
    p:module().recordItem(16866)
    assert.are.equal("Old Realm", p:codex().realm)
  end)
end)

describe("events", function()
  local ALWAYS = { "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "ZONE_CHANGED_NEW_AREA", "BAG_UPDATE_DELAYED",
    "BANKFRAME_OPENED", "GOSSIP_SHOW", "QUEST_GREETING", "TRAINER_SHOW", "TRAINER_UPDATE", "CRAFT_SHOW", "CRAFT_UPDATE",
    "TAXIMAP_OPENED", "MAIL_SHOW", "MAIL_INBOX_UPDATE", "GUILDBANKBAGSLOTS_CHANGED", "START_LOOT_ROLL", "MERCHANT_SHOW",
    "MERCHANT_UPDATE", "LOOT_READY", "LOOT_OPENED", "TRADE_SKILL_SHOW", "TRADE_SKILL_UPDATE", "UNIT_SPELLCAST_SENT",
    "QUEST_LOG_UPDATE", "INSPECT_READY", "QUEST_DETAIL", "QUEST_PROGRESS", "QUEST_COMPLETE", "QUEST_ACCEPTED",
    "QUEST_TURNED_IN", "AUCTION_HOUSE_SHOW", "AUCTION_HOUSE_CLOSED", "AUCTION_ITEM_LIST_UPDATE",
    "REPLICATE_ITEM_LIST_UPDATE", "AUCTION_HOUSE_BROWSE_RESULTS_UPDATED", "AUCTION_HOUSE_BROWSE_RESULTS_ADDED",
    "ITEM_DATA_LOAD_RESULT", "QUEST_DATA_LOAD_RESULT", "PLAYER_TARGET_CHANGED", "UPDATE_MOUSEOVER_UNIT" }
  local OPEN_ONLY = { "NAME_PLATE_UNIT_ADDED", "ENCOUNTER_LOOT_RECEIVED", "COMBAT_LOG_EVENT_UNFILTERED", "CHAT_MSG_LOOT",
    "CHAT_MSG_SYSTEM", "CHAT_MSG_PARTY", "CHAT_MSG_PARTY_LEADER", "CHAT_MSG_RAID", "CHAT_MSG_RAID_LEADER",
    "CHAT_MSG_GUILD", "CHAT_MSG_CHANNEL", "CHAT_MSG_SAY", "CHAT_MSG_YELL", "CHAT_MSG_WHISPER" }
  for _, c in ipairs({ { what = "an open client", toc = 110200, open = true },
    { what = "a restricted client", toc = 120001, open = false } }) do
    it("registers the collector's events on " .. c.what, function()
      local events = play({ modern = true, toc = c.toc }).env.CorvantheCodexFrame.events
      for _, e in ipairs(ALWAYS) do assert.is_true(events[e] == true, e) end
      for _, e in ipairs(OPEN_ONLY) do assert.are.equal(c.open, events[e] == true, e) end
    end)
  end

  it("runs with a core that lacks its printer and value tests", function()
    local w = Game.world({ items = items() })
    local p = CodexGame.player(w, {})
    p:load("core")
    p:core().print, p:core().isSafeNumber, p:core().isSafeString = nil, nil, nil
    p:load("codex")
    p:fire("PLAYER_LOGIN")
    assert.is_true(p:module().recordItem(16866))
    p.messages = {}
    p:module().scanAndReport()
    assert.are.equal("|cFFD4A853Corvanthe Codex (classic_era):|r 1 items, 0 quests (0 completed on char), 0 NPCs, "
      .. "0 objects, 0 spells, 0 recipes saved locally.", p.messages[1])
  end)
end)

describe("items", function()
  for _, profile in ipairs(PROFILES) do
    it("records the item whole with its tooltip lines (" .. profile.name .. ")", function()
      local p, w = play({ modern = profile.modern }, { items = items() })
      assert.is_true(p:module().recordItem("|Hitem:16866::::|h[Helm]|h"))
      local e = p:codex().items["16866"]
      assert.are.same({ "Binds when picked up", "Head   Plate", "+20 Strength" }, e.lines)
      assert.are.equal("Helm of Might", e.name)
      assert.are.equal("133071", e.icon)
      assert.are.same({ 16866, 4, 66, 60, 5000, "Armor", "Plate", "INVTYPE_HEAD", 4, 4, w.now },
        { e.id, e.quality, e.ilvl, e.rlvl, e.sell, e.type, e.subType, e.equipLoc, e.cls, e.sub, e.ts })
      assert.are.equal(w.now, p:codex().updatedAt)
    end)
  end

  it("writes nothing for an item the game has not loaded, and keeps old lines in combat", function()
    local p = play({}, { items = items({ [7] = { name = "Later", unloaded = true } }) })
    assert.is_false(p:module().recordItem(7))
    assert.is_nil(p:codex().items["7"])
    p.state.combat = true
    assert.is_false(p:module().recordItem(16866))
    assert.is_nil(p:codex().items["16866"].lines)
    p.state.combat = false
    assert.is_true(p:module().recordItem(16866))
    assert.are.equal(3, #p:codex().items["16866"].lines)
  end)

  it("reads item ids from numbers, links and keys", function()
    local m = play():module()
    local cases = { { 12.7, 12 }, { 0, nil }, { "item:55", 55 }, { "123", 123 }, { "g:77", 77 }, { "88:2", 88 },
      { "5000000", nil }, { "4999999", 4999999 }, { "abc", nil }, { -3, nil } }
    for _, c in ipairs(cases) do assert.are.equal(c[2], m.itemIdOf(c[1]), tostring(c[1])) end
  end)

  it("cuts the table back by ts once it is 250 past its limit", function()
    local p, w = play({}, { items = items({ [16867] = { name = "Other", icon = 1, lines = { "x" } } }) })
    local t = p:module().codexTable().items
    for i = 1, 30249 do t[tostring(100000 + i)] = { id = 100000 + i, ts = i } end
    p:module().recordItem(16866)
    assert.are.equal(30250, count(t))
    p:module().recordItem(16867)
    assert.are.equal(30000, count(t))
    assert.is_nil(t["100251"])
    assert.is_table(t["100252"])
    assert.are.same({ w.now, w.now }, { t["16866"].ts, t["16867"].ts })
  end)

  it("records hovered items once in a row, not in combat (both profiles)", function()
    for _, profile in ipairs(PROFILES) do
      local p = play({ modern = profile.modern }, { items = items({ [9] = { name = "Nine", icon = 1, lines = { "a" } } }) })
      p.state.combat = true
      p:hoverItem(16866)
      assert.is_nil(entries(p, "items")["16866"])
      p.state.combat = false
      p:hoverItem(16866)
      assert.is_table(p:codex().items["16866"])
      p:codex().items["16866"] = nil
      p:hoverItem(16866)
      assert.is_nil(p:codex().items["16866"], profile.name)
      p:hoverItem(9)
      assert.is_table(p:codex().items["9"])
    end
  end)
end)

describe("items met elsewhere", function()
  local SOURCES = {
    { event = "MAIL_INBOX_UPDATE", set = function(st) st.mail = { { 16866 } } end },
    { event = "GUILDBANKBAGSLOTS_CHANGED", set = function(st) st.guildBank = { slots = { [98] = 16866 } } end },
    { event = "START_LOOT_ROLL", args = { 4 }, set = function(st) st.rolls = { [4] = 16866 } end },
    { event = "ENCOUNTER_LOOT_RECEIVED", args = { 1, 16866, nil } },
    { event = "INSPECT_READY", set = function(st)
      st.units.target = { guid = "Player-1-2", name = "Other", player = true }
      st.targetEquipment = { [19] = 16866 }
    end },
  }
  for _, c in ipairs(SOURCES) do
    it("records the item of " .. c.event .. " out of combat only", function()
      local p = play({}, { items = items() })
      if c.set then c.set(p.state) end
      p.state.combat = true
      p:fire(c.event, unpack(c.args or {}))
      local inCombat = entries(p, "items")["16866"]
      p.state.combat = false
      p:fire(c.event, unpack(c.args or {}))
      assert.is_table(entries(p, "items")["16866"])
      if c.event ~= "START_LOOT_ROLL" and c.event ~= "ENCOUNTER_LOOT_RECEIVED" then assert.is_nil(inCombat) end
    end)
  end
end)

describe("NPCs", function()
  local function npcPlayer(state)
    local p, w = play(state or {}, { items = items() })
    p.state.zone, p.state.mapId, p.state.pos = "Elwynn Forest", 1429, { 0.4125, 0.6525 }
    return p, w
  end

  it("records a unit's identity, levels, rank and a spawn pin", function()
    local p, w = npcPlayer({ modern = true })
    p:setUnit("target", CodexGame.npc(299, { name = "Young Wolf", level = 2, classification = "elite",
      creatureType = "Beast", healthMax = 120, reaction = 2 }))
    p:fire("PLAYER_TARGET_CHANGED")
    local e = p:codex().npcs["299"]
    assert.are.same({ 299, "Young Wolf", 2, 2, 1, "Beast", 120, "Hostile", "Elwynn Forest", 41.3, 65.3, w.now },
      { e.id, e.name, e.minL, e.maxL, e.rank, e.ctype, e.maxHp, e.fac, e.zone, e.x, e.y, e.ts })
    assert.are.same({ ["Elwynn Forest:83:131"] = { zone = "Elwynn Forest", x = 41.3, y = 65.3, c = 1 } }, e.spawns)
    assert.are.same({ 0, {}, {} }, { e.kills, e.drops, e.vendor })
  end)

  it("keeps the level range, a boss at 63, and reads one instance at most every 15 s", function()
    local p, w = npcPlayer()
    local wolf = CodexGame.npc(299, { name = "Wolf", level = 5 })
    p:setUnit("target", wolf)
    p:fire("PLAYER_TARGET_CHANGED")
    wolf.level = 3
    p:fire("PLAYER_TARGET_CHANGED")
    assert.are.equal(5, p:codex().npcs["299"].minL)
    w:advance(15)
    p:fire("PLAYER_TARGET_CHANGED")
    local e = p:codex().npcs["299"]
    assert.are.same({ 3, 5 }, { e.minL, e.maxL })
    p:setUnit("target", CodexGame.npc(300, { name = "Boss", level = -1, classification = "worldboss" }))
    p:fire("PLAYER_TARGET_CHANGED")
    assert.are.same({ 63, 3 }, { p:codex().npcs["300"].maxL, p:codex().npcs["300"].rank })
    p:codex().npcs["300"].maxL = 70
    p:setUnit("target", CodexGame.npc(300, { name = "Boss", level = -1 }))
    p:fire("PLAYER_TARGET_CHANGED")
    assert.are.equal(70, p:codex().npcs["300"].maxL)
  end)

  it("takes no player, object, nameless or Unknown unit", function()
    local p = npcPlayer()
    for _, u in ipairs({ CodexGame.npc(1, { name = "P", player = true }), CodexGame.object(2, { name = "Box" }),
      CodexGame.npc(3, { name = "" }), CodexGame.npc(4, { name = "Unknown" }) }) do
      p:setUnit("target", u)
      p:fire("PLAYER_TARGET_CHANGED")
    end
    assert.are.same({}, entries(p, "npcs"))
  end)

  it("keeps 64 spawn cells, and still counts the known ones", function()
    local p, w = npcPlayer()
    for i = 1, 70 do
      p.state.pos = { i / 100, 0.5 }
      p:setUnit("target", CodexGame.npc(299, { name = "Wolf" }))
      p:fire("PLAYER_TARGET_CHANGED")
    end
    local e = p:codex().npcs["299"]
    assert.are.equal(64, count(e.spawns))
    assert.is_nil(e.spawns["Elwynn Forest:140:100"])
    w:advance(1)
    p.state.pos = { 0.05, 0.5 }
    p:setUnit("target", CodexGame.npc(299, { name = "Wolf" }))
    p:fire("PLAYER_TARGET_CHANGED")
    assert.are.equal(2, e.spawns["Elwynn Forest:10:100"].c)
    assert.are.same({ 1, 50 }, { e.x, e.y })
  end)

  it("reads the mouseover's subtitle and at most every 0.35 s", function()
    local p, w = npcPlayer()
    local line = p.env.CreateFrame("FontString")
    line.text = "|cffffffff<Innkeeper>|r"
    p.env.GameTooltipTextLeft2 = line
    p:setUnit("mouseover", CodexGame.npc(6740, { name = "Innkeeper Allison", faction = "Alliance" }))
    p:fire("UPDATE_MOUSEOVER_UNIT")
    assert.are.equal("<Innkeeper>", p:codex().npcs["6740"].sub)
    assert.are.equal("Alliance", p:codex().npcs["6740"].fac)
    p:setUnit("mouseover", CodexGame.npc(6741, { name = "Other" }))
    w:advance(0.2)
    p:fire("UPDATE_MOUSEOVER_UNIT")
    assert.is_nil(p:codex().npcs["6741"])
    w:advance(0.2)
    p:fire("UPDATE_MOUSEOVER_UNIT")
    assert.is_table(p:codex().npcs["6741"])
  end)
end)

describe("loot", function()
  local ROBE = { name = "Wolf Pelt", icon = 1, cls = 12, lines = { "Quest Item" } }
  local function looter(state)
    local p, w = play(state or {}, { items = items({ [750] = ROBE, [2589] = { name = "Linen Cloth", icon = 2, cls = 7,
      lines = { "Crafting Reagent" } }, [8] = { name = "Not Yet", unloaded = true } }) })
    p.state.zone, p.state.mapId, p.state.pos = "Elwynn Forest", 1429, { 0.5, 0.5 }
    p.log[1] = { id = 33, title = "Wolves Across the Border", lines = { { text = "Tough Wolf Meat: 0/8" } } }
    return p, w
  end

  it("counts a corpse once over two windows and both loot events, each slot's drop once", function()
    local p = looter()
    local wolf = CodexGame.npc(299, { name = "Young Wolf", dead = true })
    p:setUnit("target", wolf)
    p.state.lootWindow = { { item = 750, sources = { wolf.guid } }, { item = 2589, sources = { wolf.guid } } }
    p:fire("LOOT_READY")
    p:fire("LOOT_OPENED")
    p:fire("LOOT_READY")
    local e = p:codex().npcs["299"]
    assert.are.same({ 1, 1 }, { e.kills, e.qKills })
    assert.are.same({ ["750"] = 1, ["2589"] = 1 }, e.drops)
    assert.are.same({ ["750"] = 1 }, e.qDrops)
    -- Another corpse of the same kind counts again.
    local other = CodexGame.npc(299, { name = "Young Wolf", dead = true })
    p:setUnit("target", other)
    p.state.lootWindow = { { item = 2589, sources = { other.guid } } }
    p:fire("LOOT_READY")
    assert.are.same({ 2, 1, 2 }, { e.kills, e.qKills, e.drops["2589"] })
  end)

  it("counts the quest kill by the NPC's name in an objective", function()
    local p = looter()
    local wolf = CodexGame.npc(300, { name = "Tough Wolf", dead = true })
    p:setUnit("target", wolf)
    p.state.lootWindow = { { item = 2589, sources = { wolf.guid } } }
    p:fire("LOOT_READY")
    assert.are.same({ 1, 1 }, { p:codex().npcs["300"].kills, p:codex().npcs["300"].qKills })
    assert.is_nil(p:codex().npcs["300"].qDrops)
  end)

  it("counts an unloaded item's drop under its id without an item entry", function()
    local p = looter()
    local wolf = CodexGame.npc(299, { name = "Young Wolf", dead = true })
    p:setUnit("target", wolf)
    p.state.lootWindow = { { item = 8, sources = { wolf.guid } } }
    p:fire("LOOT_READY")
    assert.is_nil(p:codex().items["8"])
    assert.are.equal(1, p:codex().npcs["299"].drops["8"])
    assert.is_true(p:module().queues.item.queued[8])
  end)

  it("falls back to the dead target on a client without loot sources, once", function()
    local p = looter({ noLootSources = true })
    local wolf = CodexGame.npc(299, { name = "Young Wolf", dead = true })
    p:setUnit("target", wolf)
    p.state.lootWindow = { { item = 2589 }, { item = 750 } }
    p:fire("LOOT_READY")
    p:fire("LOOT_OPENED")
    local e = p:codex().npcs["299"]
    assert.are.same({ 1, 1, 1, 1 }, { e.kills, e.qKills, e.drops["2589"], e.drops["750"] })
  end)

  it("pins an object at each slot it gave, also in a later window, and counts its open once", function()
    local p = looter()
    local chest = CodexGame.object(2843)
    p.state.lootWindow = { { item = 2589, sources = { chest.guid } }, { item = 750, sources = { chest.guid } } }
    p:fire("LOOT_READY")
    local e = p:codex().objects["2843"]
    assert.are.same({ 1, 1, 1 }, { e.opens, e.drops["2589"], e.drops["750"] })
    assert.are.equal(2, e.spawns["Elwynn Forest:100:100"].c)
    p.state.zone = "Westfall"
    p:fire("LOOT_OPENED")
    assert.are.same({ 1, 1, "Westfall" }, { e.opens, e.drops["2589"], e.zone })
    assert.are.equal(2, e.spawns["Westfall:100:100"].c)
  end)

  it("counts an object's opens with the hovered name and a pin", function()
    local p, w = looter()
    p.env.GameTooltipTextLeft1 = p.env.CreateFrame("FontString")
    p.env.GameTooltipTextLeft1.text = "Battered Chest"
    p.hooks.OnShow()
    w:advance(5)
    local chest = CodexGame.object(2843)
    p.state.lootWindow = { { item = 2589, sources = { chest.guid } } }
    p:fire("LOOT_READY")
    p:fire("LOOT_OPENED")
    local e = p:codex().objects["2843"]
    assert.are.same({ "Battered Chest", 1, 1, "Elwynn Forest" }, { e.name, e.opens, e.drops["2589"], e.zone })
    assert.are.equal(1, count(e.spawns))
  end)
end)

describe("gathering, merchants, trainers, gossip", function()
  it("files a herb gathered twice in one spot under its lower-cased name with one cell", function()
    local p, w = play()
    p.state.zone, p.state.mapId, p.state.pos = "Elwynn Forest", 1429, { 0.3, 0.4 }
    p:fire("UNIT_SPELLCAST_SENT", "player", "Peacebloom", "cast-1", 2366)
    w:advance(30)
    p:fire("UNIT_SPELLCAST_SENT", "player", "Peacebloom", "cast-2", 2366)
    local e = p:codex().objects["n:peacebloom"]
    assert.are.same({ 0, "Peacebloom", "Elwynn Forest", 0 }, { e.id, e.name, e.zone, e.opens })
    assert.are.same({ ["Elwynn Forest:60:80"] = { zone = "Elwynn Forest", x = 30, y = 40, c = 2 } }, e.spawns)
  end)

  for _, profile in ipairs(PROFILES) do
  it("stores a merchant's unit prices and currency costs (" .. profile.name .. ")", function()
    local p = play({ modern = profile.modern }, { items = items({ [159] = { name = "Water", icon = 1, lines = { "x" } },
      [4540] = { name = "Bread", icon = 2, lines = { "y" } }, [29434] = { name = "Badge", icon = 3, lines = { "z" } } }) })
    p:setUnit("npc", CodexGame.npc(1247, { name = "Innkeeper" }))
    p.state.merchant = { { id = 159, price = 100, qty = 5 }, { id = 4540, price = 25, qty = 1 },
      { id = 16866, price = 0, qty = 1, costs = { { id = 29434, qty = 0 } } } }
    p:fire("MERCHANT_SHOW")
    local e = p:codex().npcs["1247"]
    assert.are.same({ ["159"] = 20, ["4540"] = 25, ["16866"] = 0 }, e.vendor)
    assert.are.same({ ["16866"] = { ["29434"] = 1 } }, e.currencyCosts)
    assert.is_table(p:codex().items["159"])
  end)
  end

  it("stores what a trainer teaches and records the spells", function()
    local p = play({}, { items = items() })
    p.world.spells = { [133] = { name = "Fireball", rank = "Rank 1", icon = 135812, lines = { { "30 Mana", "35 yd range" },
      "1.5 sec cast", "Hurls a fiery ball." } }, [168] = { name = "Frost Armor", icon = 135843 } }
    p:setUnit("npc", CodexGame.npc(198, { name = "Khelden" }))
    p.state.trainer = { { name = "Frost", header = true }, { name = "Fireball", spellId = 133, cost = 100 },
      { name = "Frost Armor", cost = 0 } }
    p:fire("TRAINER_SHOW")
    local e = p:codex().npcs["198"]
    assert.are.same({ ["133"] = 100, ["168"] = 0 }, e.teaches)
    local s = p:codex().spells["133"]
    assert.are.same({ "Fireball", "Rank 1", "135812", "30 Mana", "35 yd range", "1.5 sec cast", "" },
      { s.name, s.rank, s.icon, s.cost, s.range, s.cast, s.cd })
    assert.are.same({ "30 Mana   35 yd range", "1.5 sec cast", "Hurls a fiery ball." }, s.lines)
  end)

  it("stores the quests a gossip NPC starts and ends, and queues them", function()
    local p = play({ modern = true })
    p:setUnit("npc", CodexGame.npc(197, { name = "Marshal McBride" }))
    p.state.gossip = { available = { 783 }, active = { 7 } }
    p:fire("GOSSIP_SHOW")
    local e = p:codex().npcs["197"]
    assert.are.same({ { ["783"] = 1 }, { ["7"] = 1 } }, { e.startsQuests, e.endsQuests })
    assert.is_true(p:module().queues.quest.queued[783])
  end)
end)

describe("trade skills, crafts and zone maps", function()
  for _, profile in ipairs(PROFILES) do
    it("replaces a trade-skill recipe whole, at most every 1.5 s (" .. profile.name .. ")", function()
      local p, w = play({ modern = profile.modern }, { items = items({ [14342] = { name = "Mooncloth", icon = 1,
        lines = { "x" } }, [14256] = { name = "Felcloth", icon = 2, lines = { "y" } } }) })
      -- The optional reagent of the newer window is no reagent of the recipe.
      p.state.tradeSkill = { line = "Tailoring", recipes = { { name = "Tailoring", header = true },
        { name = "Mooncloth", spellId = 18560, itemId = 14342, minMade = 1, maxMade = 2,
          reagents = { { 14256, 2 } }, optional = { 4000 } }, { name = "No Link" } } }
      p:fire("TRADE_SKILL_SHOW")
      assert.are.same({ ["18560"] = { id = 18560, name = "Mooncloth", prof = "Tailoring", outId = 14342, outCnt = 1,
        reagents = { ["14256"] = 2 }, ts = w.now } }, p:codex().recipes)
      assert.is_table(p:codex().items["14342"])
      p.state.tradeSkill.recipes[2].maxMade = 5
      p:fire("TRADE_SKILL_UPDATE")
      assert.are.equal(1, p:codex().recipes["18560"].outCnt)
      w:advance(2)
      p:fire("TRADE_SKILL_UPDATE")
      assert.are.equal(3, p:codex().recipes["18560"].outCnt)
    end)

    it("counts what a recipe makes and takes up to 12 reagents (" .. profile.name .. ")", function()
      local cases = { { min = 1, max = 2, made = 1 }, { min = 2, max = 5, made = 3 }, { min = 4, max = 4, made = 4 },
        { min = 3, made = 3 }, { made = 1 }, { min = 0, max = 0, made = 1 } }
      local p = play({ modern = profile.modern })
      local reagents = {}
      for i = 1, 14 do reagents[i] = { 3000 + i, i == 1 and 0 or i } end
      local recipes = {}
      for i, c in ipairs(cases) do
        recipes[i] = { name = "Recipe " .. i, spellId = 100 + i, minMade = c.min, maxMade = c.max, reagents = reagents }
      end
      p.state.tradeSkill = { line = "Engineering", recipes = recipes }
      p:fire("TRADE_SKILL_SHOW")
      for i, c in ipairs(cases) do
        local r = p:codex().recipes[tostring(100 + i)]
        assert.are.equal(c.made, r.outCnt, "recipe " .. i)
        assert.are.equal(0, r.outId)
      end
      local got = p:codex().recipes["101"].reagents
      assert.are.equal(12, count(got))
      assert.are.same({ 1, 12 }, { got["3001"], got["3012"] })
      assert.is_nil(got["3013"])
    end)
  end

  it("waits for the newer profession window's list without spending its throttle", function()
    local p = play({ modern = true })
    p.state.tradeSkill = { line = "Alchemy", ready = false, recipes = { { name = "Elixir", spellId = 2334,
      reagents = { { 765, 1 } } } } }
    p:fire("TRADE_SKILL_SHOW")
    assert.are.same({}, entries(p, "recipes"))
    p.state.tradeSkill.ready = true
    p:fire("TRADE_SKILL_LIST_UPDATE")
    assert.are.same({ "Elixir", "Alchemy", { ["765"] = 1 } }, { p:codex().recipes["2334"].name,
      p:codex().recipes["2334"].prof, p:codex().recipes["2334"].reagents })
  end)

  it("writes craft-window recipes with spellId and outCount", function()
    local p, w = play({}, { items = items({ [11083] = { name = "Soul Dust", icon = 1, lines = { "x" } } }) })
    p.world.spells[7418] = { name = "Enchant Bracer - Minor Health", icon = 1 }
    p.state.craft = { line = "Enchanting", recipes = { { name = "Enchant Bracer - Minor Health", spellId = 7418,
      reagents = { { 11083, 0 } } }, { name = "Unknown Formula" } } }
    p:fire("CRAFT_SHOW")
    assert.are.same({ ["7418"] = { spellId = 7418, name = "Enchant Bracer - Minor Health", prof = "Enchanting",
      outId = 0, outCount = 1, reagents = { ["11083"] = 1 }, ts = w.now } }, p:codex().recipes)
    assert.is_table(p:codex().spells["7418"])
  end)

  it("records the zone map once it has tiles", function()
    local p, w = play()
    p.state.mapId, p.state.zone = 1429, "Elwynn Forest"
    p.world.maps[1429] = { name = "Elwynn Forest", textures = {} }
    p:fire("ZONE_CHANGED_NEW_AREA")
    assert.are.same({ id = 1429, zone = "Elwynn Forest", lw = 1002, lh = 668, tw = 256, th = 256, tiles = {}, ts = w.now },
      p:codex().zoneMaps["1429"])
    p.world.maps[1429] = { name = "Elwynn", layer = { layerWidth = 1024, layerHeight = 768, tileWidth = 256,
      tileHeight = 256 }, textures = { 1, 2, "x", 4 } }
    p:fire("ZONE_CHANGED_NEW_AREA")
    assert.are.same({ 1, 2, 0, 4 }, p:codex().zoneMaps["1429"].tiles)
    p.world.maps[1429].name = "Changed"
    p:fire("ZONE_CHANGED_NEW_AREA")
    assert.are.equal("Elwynn", p:codex().zoneMaps["1429"].zone)
  end)
end)

describe("quests", function()
  it("takes the offer and completion stages from the dialog and their givers", function()
    local p = play({}, { items = items({ [5000] = { name = "Reward", icon = 1, lines = { "x" } } }) })
    p.state.zone, p.state.mapId, p.state.pos = "Elwynn Forest", 1429, { 0.4812, 0.4177 }
    p:setUnit("questnpc", CodexGame.npc(197, { name = "Marshal McBride" }))
    p.state.dialog = { id = 783, title = "A Threat Within", objective = "Speak with Marshal Dughan.",
      text = string.rep("d", 700), money = 0, xp = 80, rewards = { 5000 } }
    p:fire("QUEST_DETAIL")
    local e = p:codex().quests["783"]
    assert.are.same({ "A Threat Within", "Elwynn Forest", 197, "Marshal McBride", 48.1, 41.8, "Speak with Marshal Dughan.",
      650, 80, { 5000 } }, { e.name, e.zone, e.startNpcId, e.startNpc, e.x, e.y, e.obj, #e.desc, e.xp, e.rewards })
    assert.is_nil(e.money)
    p:setUnit("questnpc", CodexGame.object(3643, { name = "Wanted Poster" }))
    p:fire("QUEST_COMPLETE")
    assert.are.equal(3643, e.endObjectId)
    assert.are.equal("Wanted Poster", p:codex().objects["3643"].name)
  end)

  it("merges the quest log, and the accepted and turned-in events", function()
    local p = play({ modern = true })
    p.state.zone = "Durotar"
    p.log[1] = { header = true, title = "Durotar" }
    p.log[2] = { id = 4641, title = "Your Place In The World", lines = { { text = "Speak to Kaltunk" } } }
    p:fire("QUEST_LOG_UPDATE")
    local e = p:codex().quests["4641"]
    assert.are.same({ "Your Place In The World", "Durotar", "Speak to Kaltunk" }, { e.name, e.zone, e.obj })
    p:setUnit("npc", CodexGame.npc(10176, { name = "Kaltunk" }))
    p:fire("QUEST_ACCEPTED", 4641)
    assert.are.equal(10176, e.startNpcId)
    p:fire("QUEST_TURNED_IN", 4641, 40, 0)
    assert.are.same({ 10176, 40 }, { e.endNpcId, e.xp })
  end)
end)

describe("knowledge of restricted clients", function()
  for _, c in ipairs({ { what = "an open client", toc = 110200, learns = true },
    { what = "a restricted client", toc = 120001, learns = false } }) do
    it("combat log, nameplates and chat on " .. c.what, function()
      local p = play({ modern = true, toc = c.toc }, { items = items() })
      p.world.spells[8] = { name = "Bite", icon = 1 }
      local wolf = CodexGame.npc(299, { name = "Wolf" })
      p:combatLog("SPELL_CAST_SUCCESS", wolf.guid, "Wolf", nil, nil, 8)
      p:setUnit("nameplate1", CodexGame.npc(300, { name = "Plate" }))
      p:fire("NAME_PLATE_UNIT_ADDED", "nameplate1")
      p:fire("CHAT_MSG_SAY", "look |cff|Hitem:16866::|h[Helm]|h|r and |Hquest:55:1|h[Q]|h")
      local codex = p:codex() or {}
      assert.are.equal(c.learns, (codex.npcs or {})["299"] ~= nil)
      assert.are.equal(c.learns, (codex.npcs or {})["300"] ~= nil)
      assert.are.equal(c.learns, p:module().queues.quest.queued[55] == true)
      if c.learns then
        assert.are.same({ ["8"] = 1 }, codex.npcs["299"].casts)
        assert.are.equal("Bite", codex.spells["8"].name)
      end
    end)
  end

  it("reads no unit in combat or in a group instance on a restricted client", function()
    local p = play({ modern = true, toc = 120001 })
    p:setUnit("target", CodexGame.npc(299, { name = "Wolf" }))
    p.state.combat = true
    p:fire("PLAYER_TARGET_CHANGED")
    p.state.combat, p.state.instance = false, "party"
    p:fire("PLAYER_TARGET_CHANGED")
    assert.are.same({}, entries(p, "npcs"))
    p.state.instance = nil
    p:fire("PLAYER_TARGET_CHANGED")
    assert.is_table(p:codex().npcs["299"])
  end)

  it("reads no quest object in combat or in a group instance on a restricted client", function()
    local p = play({ modern = true, toc = 120001 })
    p:setUnit("questnpc", CodexGame.object(3643, { name = "Wanted Poster" }))
    p.state.dialog = { id = 176, title = "Wanted: Hogger" }
    for _, c in ipairs({ { combat = true }, { instance = "raid" } }) do
      p.state.combat, p.state.instance = c.combat, c.instance
      p:fire("QUEST_DETAIL")
      assert.are.same({ "Wanted: Hogger", nil }, { p:codex().quests["176"].name, p:codex().quests["176"].startObjectId })
      assert.are.same({}, p:codex().objects)
    end
    p.state.combat, p.state.instance = false, nil
    p:fire("QUEST_DETAIL")
    assert.are.equal(3643, p:codex().quests["176"].startObjectId)
  end)

  it("creates an NPC first met in the combat log as its id, name and zone", function()
    local p, w = play()
    p.state.zone = "Durotar"
    p.world.spells[8] = { name = "Bite", icon = 1 }
    p:combatLog("SPELL_DAMAGE", CodexGame.npc(3098).guid, "", nil, nil, 8)
    p:combatLog("SPELL_DAMAGE", CodexGame.npc(3099).guid, "Boar", nil, nil, 8)
    assert.are.same({ id = 3098, name = "NPC #3098", zone = "Durotar", casts = { ["8"] = 1 }, ts = w.now },
      p:codex().npcs["3098"])
    assert.are.equal("Boar", p:codex().npcs["3099"].name)
  end)

  it("takes a death once per NPC instance as a pin at the player", function()
    local p = play()
    p.state.zone, p.state.mapId, p.state.pos = "Durotar", 1411, { 0.45, 0.124 }
    local boar = CodexGame.npc(3098, { name = "Boar" })
    p:combatLog("UNIT_DIED", nil, nil, boar.guid, "Mottled Boar")
    p:combatLog("UNIT_DIED", nil, nil, boar.guid, "Mottled Boar")
    local e = p:codex().npcs["3098"]
    assert.are.same({ "Mottled Boar", "Durotar" }, { e.name, e.zone })
    assert.are.same({ ["Durotar:90:25"] = { zone = "Durotar", x = 45, y = 12.4, c = 1 } }, e.spawns)
  end)
end)

describe("the back-scan", function()
  local function scanner(extra, state)
    return play(state or {}, { items = items(extra) })
  end

  it("refuses an id already queued or catalogued, without starting the ticker", function()
    local p, w = scanner()
    local m = p:module()
    p:module().recordItem(16866)
    local timers = #w.timers
    assert.is_false(m.enqueueItem(16866))
    assert.are.equal(timers, #w.timers)
    assert.is_true(m.enqueueItem(5))
    assert.is_false(m.enqueueItem("item:5"))
    assert.is_false(m.enqueueItem(0))
    assert.are.equal(timers + 1, #w.timers)
  end)

  it("refuses ids past 25000 pending", function()
    local p = scanner()
    local m = p:module()
    for i = 1, 25000 do assert.is_true(m.enqueueItem(100000 + i)) end
    assert.is_false(m.enqueueItem(7))
    assert.is_true(m.enqueueQuest(7))
  end)

  it("works 20 items and 10 quests per tick, and pauses in combat", function()
    local extra, quests = {}, {}
    for i = 1, 500 do extra[1000 + i] = { name = "Item " .. i, icon = 1, lines = { "x" } } end
    for i = 1, 30 do quests[i] = { title = "Quest " .. i, objectives = { "Do " .. i } } end
    local p, w = scanner(extra, { modern = true })
    w.quests = quests
    local m = p:module()
    for i = 1, 500 do m.enqueueItem(1000 + i) end
    for i = 1, 30 do m.enqueueQuest(i) end
    p.state.combat = true
    w:advance(2)
    assert.are.equal(0, count(p:codex().items))
    p.state.combat = false
    w:advance(0.5)
    assert.are.equal(20, count(p:codex().items))
    assert.are.equal(10, count(p:codex().quests))
    w:advance(0.5)
    assert.are.same({ 40, 20 }, { count(p:codex().items), count(p:codex().quests) })
    w:advance(12)
    assert.are.same({ 500, 30 }, { count(p:codex().items), count(p:codex().quests) })
    assert.are.equal("Do 7", p:codex().quests["7"].obj)
    w:advance(1)
    assert.are.equal(0, #w.timers)
  end)

  it("gives an item that never loads three attempts with two load requests, 2.5 s apart", function()
    local p, w = scanner({ [42] = { name = "Ghost", unloaded = true } }, { modern = true })
    local m = p:module()
    assert.is_true(m.enqueueItem(42))
    w:advance(0.5)
    assert.are.same({ 1, 1 }, { m.queues.item.attempts[42], p.itemLoads[42] })
    w:advance(2.0)
    assert.are.equal(1, m.queues.item.attempts[42])
    w:advance(1.0)
    assert.are.same({ 2, 2 }, { m.queues.item.attempts[42], p.itemLoads[42] })
    w:advance(20)
    assert.are.same({ 3, 2 }, { m.queues.item.attempts[42], p.itemLoads[42] })
    assert.is_false(m.enqueueItem(42))
    assert.are.equal(0, #w.timers)
    assert.is_nil(p:codex().items["42"])
  end)

  it("records an item on its load result, and a quest loaded on the second try", function()
    local p, w = scanner({ [43] = { name = "Late", icon = 1, lines = { "x" }, unloaded = true } }, { modern = true })
    w.quests[9] = { title = "Nine", objectives = { "Go" }, unloaded = true, loadsAfter = 1 }
    local m = p:module()
    m.enqueueQuest(9)
    w:advance(0.5)
    assert.are.equal(1, m.queues.quest.attempts[9])
    w:advance(3.0)
    assert.is_true(m.isQuestCatalogued(9))
    w.items[43].unloaded = nil
    p:fire("ITEM_DATA_LOAD_RESULT", 43, true)
    assert.is_true(m.isItemCatalogued(43))
  end)

  it("scans quest tooltips through the hidden scan tooltip on the older clients", function()
    local p, w = scanner({}, { modern = false })
    w.quests[77] = { title = "Tooltip Quest", lines = { "Retrieving data", "Kill 10 boars." } }
    p:module().enqueueQuest(77)
    w:advance(0.5)
    assert.are.same({ "Tooltip Quest", "Kill 10 boars." }, { p:codex().quests["77"].name, p:codex().quests["77"].obj })
  end)
end)

-- The queue file exactly as the desktop writes it.
local function queueFile(flavor, ids)
  return "CorvantheCodexQueue = { flavor = \"" .. flavor .. "\", count = " .. #ids .. ", itemIds = {"
    .. table.concat(ids, ",") .. "} }\n"
end

describe("the harvests", function()
  local function withQueue(fileText, toc, modern)
    local w = Game.world({ items = items() })
    local p = CodexGame.player(w, { toc = toc, modern = modern })
    local chunk = assert(loadstring(fileText))
    setfenv(chunk, p.env)
    chunk()
    p:load("core", "codex")
    p:fire("PLAYER_LOGIN")
    return p, w
  end

  local cases = {
    { what = "another flavour's queue", flavor = "classic", toc = 110200, modern = true, queued = 0 },
    { what = "its own flavour's queue", flavor = "retail", toc = 110200, modern = true, queued = 3 },
    { what = "a queue of no flavour", flavor = "", toc = 11507, modern = false, queued = 3 },
    { what = "a classic era queue", flavor = "classic_era", toc = 11507, modern = false, queued = 3 },
  }
  for _, c in ipairs(cases) do
    it("takes " .. c.queued .. " ids from " .. c.what, function()
      local p = withQueue(queueFile(c.flavor, { 10, 20, 16866, 40 }), c.toc, c.modern)
      p:module().recordItem(16866)
      assert.are.equal(c.queued, p:module().harvestAuctionDatabases())
    end)
  end

  it("reads the placeholder queue file", function()
    local p = withQueue("CorvantheCodexQueue = CorvantheCodexQueue or nil\n", 11507, false)
    assert.are.equal(0, p:module().harvestAuctionDatabases())
  end)

  it("takes the auction add-ons' keys, and lists in auction order", function()
    local p = play({}, { items = items() })
    p.env.Auctionator = { Database = { db = { ["11"] = {}, ["g:12"] = {} } } }
    p.env.AUCTIONATOR_PRICE_DATABASE = { ["__dbversion"] = { ["99"] = 1 }, ["Stormrage Horde"] = { ["13"] = {},
      serialized = "x", version = 1 }, Other = 5 }
    p.env.aux_items = { ["14:0"] = true, ["name"] = true }
    assert.are.equal(4, p:module().harvestAuctionDatabases())
    local queued = p:module().queues.item.queued
    assert.are.same({ true, true, true, true }, { queued[11], queued[12], queued[13], queued[14] })
    assert.is_nil(queued[99])
    p.state.auctions = { 16866, 15 }
    p:fire("AUCTION_ITEM_LIST_UPDATE")
    assert.is_table(p:codex().items["16866"])
    assert.is_true(queued[15])
  end)

  it("queues the newer auction house's browse and replicate items", function()
    local p = play({ modern = true })
    p.state.browse, p.state.replicate = { 21, 22 }, { 23 }
    p:fire("AUCTION_HOUSE_BROWSE_RESULTS_UPDATED")
    local queued = p:module().queues.item.queued
    assert.are.same({ true, true, true }, { queued[21], queued[22], queued[23] })
  end)

  it("merges the game's completed quests with the character's into a sorted list", function()
    for _, profile in ipairs(PROFILES) do
      local p, w = play({ modern = profile.modern })
      local rec = p:db().characters["Stormrage - Tester"]
      rec.quests.completedCsv = "30,7,x12"
      p.completed[7], p.completed[100], p.completed[3] = true, true, true
      local total, queued = p:module().harvestCompletedQuests()
      assert.are.same({ 5, 5 }, { total, queued })
      assert.are.same({ "3,7,12,30,100", 5, w.now },
        { rec.quests.completedCsv, rec.quests.completedCount, rec.quests.updatedAt }, profile.name)
    end
  end)
end)

describe("the passive sweep and the manual scan", function()
  it("sweeps equipment, bags, the quest log and the spellbook, and harvests once", function()
    local extra = {}
    for i = 1, 60 do extra[2000 + i] = { name = "Bag item " .. i, icon = 1, lines = { "x" } } end
    local p, w = play({ className = "Mage", equipment = { [1] = { link = "|Hitem:16866::|h[Helm]|h" } },
      spellbook = { { name = "General", spells = { { id = 6603, sub = "" }, { id = 133, sub = "Rank 1" } } } } },
      { items = items(extra) })
    w.spells[6603], w.spells[133] = { name = "Attack", icon = 1 }, { name = "Fireball", icon = 2 }
    p.state.bags = { [0] = {}, [1] = {} }
    for i = 1, 60 do p.state.bags[i <= 30 and 0 or 1][((i - 1) % 30) + 1] = 2000 + i end
    p.log[1] = { header = true, title = "Elwynn Forest" }
    p.log[2] = { id = 33, title = "Wolves", lines = { { text = "Meat: 0/8" }, { text = "|cffffffffPelts|r" } } }
    p.completed[5] = true
    w:advance(3.5)
    local codex = p:codex()
    assert.are.equal(48, count(codex.items))
    assert.is_true(p:module().queues.item.queued[2060])
    assert.are.same({ "Wolves", "Elwynn Forest", "Meat: 0/8 • Pelts" }, { codex.quests["33"].name,
      codex.quests["33"].zone, codex.quests["33"].obj })
    assert.are.same({ "Mage", "Rank 1" }, { codex.spells["133"].cls, codex.spells["133"].rank })
    assert.are.equal("5", p:db().characters["Stormrage - Tester"].quests.completedCsv)
    -- Throttled for 12 s; a scheduled sweep ignores further requests while it waits.
    codex.items["2001"] = nil
    p:fire("BAG_UPDATE_DELAYED")
    p:fire("BAG_UPDATE_DELAYED")
    w:advance(3.0)
    assert.is_nil(codex.items["2001"])
    w:advance(10)
    p:fire("BAG_UPDATE_DELAYED")
    w:advance(3.0)
    assert.is_table(codex.items["2001"])
  end)

  for _, profile in ipairs(PROFILES) do
    it("records at most 36 new spellbook spells per sweep (" .. profile.name .. ")", function()
      local spells, book = {}, { { name = "General", spells = {} }, { name = "Fire", spells = {} } }
      for i = 1, 40 do
        spells[1000 + i] = { name = "Spell " .. i, icon = i }
        local tab = book[i <= 10 and 1 or 2].spells
        tab[#tab + 1] = { id = 1000 + i, sub = "Rank " .. i }
      end
      local w = Game.world()
      w.spells = spells
      local p = CodexGame.player(w, { modern = profile.modern, className = "Mage", spellbook = book })
      p:load("core", "codex")
      p:fire("PLAYER_LOGIN")
      w:advance(3.5)
      assert.are.equal(36, count(p:codex().spells))
      assert.is_nil(p:codex().spells["1037"])
      assert.are.same({ "Spell 36", "Mage" }, { p:codex().spells["1036"].name, p:codex().spells["1001"].cls })
      w:advance(12)
      p:fire("BAG_UPDATE_DELAYED")
      w:advance(3)
      assert.are.equal(40, count(p:codex().spells))
      assert.are.equal("Rank 40", p:codex().spells["1040"].rank)
    end)
  end

  for _, profile in ipairs(PROFILES) do
    it("takes no flyout of the spellbook for a spell (" .. profile.name .. ")", function()
      local w = Game.world()
      w.spells = { [133] = { name = "Fireball", icon = 1 }, [9] = { name = "Not A Flyout", icon = 2 } }
      local p = CodexGame.player(w, { modern = profile.modern, className = "Mage",
        spellbook = { { name = "General", spells = { { id = 9, flyout = true }, { id = 133, sub = "" } } } } })
      p:load("core", "codex")
      p:fire("PLAYER_LOGIN")
      w:advance(3.5)
      assert.is_table(p:codex().spells["133"])
      assert.is_nil(p:codex().spells["9"])
    end)
  end

  it("prints only the first line with nothing left to load, both with ids pending", function()
    local p, w = play({ modern = true }, { items = items({ [50] = { name = "Pending", unloaded = true } }) })
    p.completed[9] = true
    w.quests[9] = { title = "Done", objectives = { "x" } }
    w:advance(20)
    p.messages = {}
    p:slash("CORVANTHECOMPANION", "codex")
    assert.are.same({ "|cFFD4A853Corvanthe Codex (retail):|r 0 items, 1 quests (1 completed on char), 0 NPCs, 0 objects, "
      .. "0 spells, 0 recipes saved locally." }, p.messages)
    p:module().enqueueItem(50)
    p.messages = {}
    p:slash("CORVANTHECOMPANION", "scan")
    assert.are.equal(2, #p.messages)
    assert.are.equal("|cFFD4A853Corvanthe Codex:|r Back-scanning 1 AH/market items & 0 completed quests in background "
      .. "out of combat (/reload when done to flush to disk).", p.messages[2])
  end)

  it("does nothing while switched off, and sweeps a second after switching on", function()
    local p, w = play({ equipment = { [1] = { link = "|Hitem:16866::|h[Helm]|h" } } }, { items = items() })
    p:slash("CORVANTHECOMPANION", "disable codex")
    w:advance(5)
    p:setUnit("target", CodexGame.npc(299, { name = "Wolf" }))
    p:fire("PLAYER_TARGET_CHANGED")
    p.messages = {}
    p:slash("CORVANTHECOMPANION", "codex")
    assert.are.equal("|cFFD4A853Corvanthe Companion:|r Codex Collector module is disabled. Type |cFFD4A853/cvc enable codex|r.",
      p.messages[1])
    assert.are.same({}, entries(p, "items"))
    p:slash("CORVANTHECOMPANION", "enable codex")
    w:advance(0.9)
    assert.are.same({}, entries(p, "items"))
    w:advance(0.2)
    assert.is_table(p:codex().items["16866"])
  end)
end)
