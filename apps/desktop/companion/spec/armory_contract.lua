-- Plays one character through the core and the armory add-on in the simulated game, then
-- saves CorvantheCompanionDB as the game does, for the desktop's snapshot reader.
--   lua5.1 spec/armory_contract.lua OUTPUT_FOLDER
-- writes OUTPUT_FOLDER/CorvantheCompanion.lua.
local out = assert(arg[1], "an output folder")
local here = (debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) or "."
local Game = dofile(here .. "/game.lua")

local w = Game.world({ now = 1700000000, items = { [16866] = { name = "Helm of Might", quality = 4, ilvl = 66,
  rlvl = 60, icon = "Interface\\Icons\\INV_Helmet_09.blp", equipLoc = "INVTYPE_HEAD" } } })
local p = w:player({ name = "Crafter", level = 60, className = "Mage", classFile = "MAGE", raceName = "Blood Elf",
  raceFile = "BloodElf", crit = 12.34, equipment = {
    [1] = { link = "|Hitem:16866:1509:|h[Helm]|h", tooltip = { { left = "Helm of Might" },
      { left = "Durability", right = "100 / 100" } } } },
  talentTabs = { { name = "Arcane", icon = 135932, points = 5, talents = { { tier = 1, column = 2, rank = 5 } } },
    { name = "Fire", points = 31, talents = {} } },
  tradeSkill = { line = "Tailoring", rank = 300, recipes = { { name = "Mooncloth", itemId = 14342 },
    { name = "Bolt of Runecloth", itemId = 14048 }, { name = "Runecloth Bag", itemId = 14046 } } } })
p:load("core", "armory")
p:fire("PLAYER_LOGIN")
p:core().captureArmorySnapshot(true)
p:fire("TRADE_SKILL_SHOW")
p:fire("PLAYER_LOGOUT")

local f = assert(io.open(out .. "/CorvantheCompanion.lua", "w"))
f:write(Game.serialize("CorvantheCompanionDB", p:db()))
f:close()
