-- Plays a session of the Codex collector in the simulated game (items, a quest, NPCs with
-- loot, a vendor and a trainer, a gathered herb and a looted chest, spells, a trade-skill
-- and a craft recipe, a zone map), then saves CorvantheCompanionDB as the game does, for
-- the desktop's Codex readers.
--   lua5.1 spec/codex_contract.lua OUTPUT_FOLDER [legacy|modern]
-- writes OUTPUT_FOLDER/CorvantheCompanion.lua: a classic era client with the older interface
-- (hidden scan tooltip, numbered trade-skill lines), or a retail one with the newer
-- (structured tooltips, recipe schematics with an optional reagent slot).
local out = assert(arg[1], "an output folder")
local modern = arg[2] == "modern"
local here = (debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) or "."
local CodexGame = dofile(here .. "/codex_game.lua")

local w = CodexGame.Game.world({ now = 1700000000, items = {
  [16866] = { name = "Helm of Might", quality = 4, ilvl = 66, rlvl = 60, type = "Armor", subType = "Plate",
    equipLoc = "INVTYPE_HEAD", icon = 133071, sell = 5000, cls = 4, sub = 4,
    lines = { "Binds when picked up", { "Head", "Plate" }, "|cffffffff+20 Strength|r" } },
  [750] = { name = "Tough Wolf Meat", quality = 1, icon = 133970, cls = 12, lines = { "Quest Item" } },
  [2589] = { name = "Linen Cloth", quality = 1, ilvl = 5, type = "Trade Goods", subType = "Cloth", icon = 132889,
    sell = 13, cls = 7, sub = 5, lines = { "Crafting Reagent" } },
  [8] = { name = "Not Loaded", unloaded = true },
  [159] = { name = "Refreshing Spring Water", icon = 132794, cls = 0, sell = 1, lines = { "Use: Drink." } },
  [2320] = { name = "Coarse Thread", icon = 132911, cls = 7, lines = { "Crafting Reagent" } },
  [11083] = { name = "Soul Dust", icon = 132858, cls = 7, lines = { "Crafting Reagent" } },
  [2996] = { name = "Bolt of Linen Cloth", icon = 132887, cls = 7, lines = { "Crafting Reagent" } },
} })
w.spells = {
  [133] = { name = "Fireball", rank = "Rank 1", icon = 135812, lines = { { "30 Mana", "35 yd range" }, "1.5 sec cast",
    "Hurls a fiery ball." } },
  [7418] = { name = "Enchant Bracer - Minor Health", icon = 135913, lines = { "Enchants a bracer." } },
}
w.maps = { [1429] = { name = "Elwynn Forest", layer = { layerWidth = 1024, layerHeight = 768, tileWidth = 256,
  tileHeight = 256 }, textures = { 751, 752, 753 } } }

local p = CodexGame.player(w, { name = "Collector", toc = modern and 110200 or 11507, modern = modern,
  className = "Mage", zone = "Elwynn Forest",
  mapId = 1429, pos = { 0.4125, 0.6525 } })
p:load("core", "codex")
p:fire("PLAYER_LOGIN")
p.log[1] = { id = 33, title = "Wolves Across the Border", lines = { { text = "Tough Wolf Meat: 0/8" } } }

-- An item from a tooltip; the zone map.
p:hoverItem(16866)
p:fire("ZONE_CHANGED_NEW_AREA")

-- A quest offered by an NPC, with a reward.
p:setUnit("questnpc", CodexGame.npc(197, { name = "Marshal McBride", level = 25, classification = "elite",
  creatureType = "Humanoid", healthMax = 1500, faction = "Alliance" }))
p.state.dialog = { id = 783, title = "A Threat Within", objective = "Speak with Marshal Dughan.",
  text = "We are under attack.", xp = 80, rewards = { 2589 } }
p:fire("QUEST_DETAIL")
p:setUnit("questnpc", nil)

-- A wolf killed and looted twice (one corpse), with a quest item and an unloaded item.
local wolf = CodexGame.npc(299, { name = "Young Wolf", level = 2, creatureType = "Beast", healthMax = 120, dead = true })
p:setUnit("target", wolf)
p.state.lootWindow = { { item = 750, sources = { wolf.guid } }, { item = 8, sources = { wolf.guid } } }
p:fire("LOOT_READY")
p:fire("LOOT_OPENED")
p:setUnit("target", nil)

-- A vendor, a trainer.
w:advance(1)
p:setUnit("npc", CodexGame.npc(1247, { name = "Innkeeper Farley", level = 30, faction = "Alliance" }))
p.state.merchant = { { id = 159, price = 125, qty = 5 }, { id = 2320, price = 10 },
  { id = 16866, price = 0, costs = { { id = 2589, qty = 3 } } } }
p:fire("MERCHANT_SHOW")
p:setUnit("npc", CodexGame.npc(198, { name = "Khelden Bremen", level = 30, faction = "Alliance" }))
p.state.trainer = { { name = "Fireball", spellId = 133, rank = "Rank 1", cost = 100 } }
p:fire("TRAINER_SHOW")
p:setUnit("npc", nil)

-- A herb gathered twice in one spot; a chest looted.
p:fire("UNIT_SPELLCAST_SENT", "player", "Peacebloom", "cast-1", 2366)
w:advance(30)
p:fire("UNIT_SPELLCAST_SENT", "player", "Peacebloom", "cast-2", 2366)
p.state.pos = { 0.5, 0.5 }
w:advance(15)
p.env.GameTooltipTextLeft1 = p.env.CreateFrame("FontString")
p.env.GameTooltipTextLeft1:SetText("Battered Chest")
if p.hooks.OnShow then p.hooks.OnShow() end
local chest = CodexGame.object(2843)
p.state.lootWindow = { { item = 2589, sources = { chest.guid } } }
p:fire("LOOT_READY")

-- A trade-skill recipe and a craft-window recipe.
p.state.tradeSkill = { line = "Tailoring", recipes = { { name = "Bolt of Linen Cloth", spellId = 2963, itemId = 2996,
  minMade = 1, maxMade = 1, reagents = { { 2589, 2 } }, optional = { 4000 } } } }
p:fire("TRADE_SKILL_SHOW")
p.state.craft = { line = "Enchanting", recipes = { { name = "Enchant Bracer - Minor Health", spellId = 7418,
  reagents = { { 11083, 1 } } } } }
p:fire("CRAFT_SHOW")

w:advance(5)
p:fire("QUEST_LOG_UPDATE")
p:fire("PLAYER_LOGOUT")

local f = assert(io.open(out .. "/CorvantheCompanion.lua", "w"))
f:write(CodexGame.Game.serialize("CorvantheCompanionDB", p:db()))
f:close()
