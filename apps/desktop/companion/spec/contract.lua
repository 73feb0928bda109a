-- Plays a session of two characters through the add-ons in the simulated game, then saves
-- CorvantheCompanionDB as the game does, for the desktop's reader to read back.
--   lua5.1 spec/contract.lua OUTPUT_FOLDER
-- writes OUTPUT_FOLDER/CorvantheCompanion.lua and OUTPUT_FOLDER/expected.txt (one line per
-- cooldown: key|id|name|profession|readyAt|duration|recordedAt, sorted).
local out = assert(arg[1], "an output folder")
local here = (debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) or "."
local Game = dofile(here .. "/game.lua")

local HOUR = 3600
local w = Game.world({ now = 1700000000 })
local db

local function session(state, play)
  local p = w:player(state)
  p.env.CorvantheCompanionDB = db
  p:load("core", "cooldowns", "guide", "codex", "armory", "lootcouncil")
  p:fire("PLAYER_LOGIN")
  play(p)
  p:fire("PLAYER_LOGOUT")
  db = p:db()
end

session({ name = "Alchemist", className = "Mage", classFile = "MAGE", level = 60,
  tradeSkill = { line = "Alchemy", recipes = { { name = "Transmute: Arcanite", cooldown = 20 * HOUR },
    { name = "Elixir", cooldown = 50 * 60 } } } }, function(p)
  p:fire("TRADE_SKILL_SHOW")
  w:advance(2)
end)
session({ name = "Tailor", realm = "Other Realm", level = 58,
  tradeSkill = { line = "Tailoring", recipes = { { name = "Mooncloth", cooldown = 3 * 86400 } } } }, function(p)
  p:fire("TRADE_SKILL_SHOW")
  -- A cooldown saved one 32-bit wrap too far and a duplicate in another case.
  local rec = p:db().characters["Other Realm - Tailor"]
  rec.cooldowns["cd:old"] = { name = "Glacial Bag", readyAt = w.now + 4294967 + 600, recordedAt = w.now }
  rec.cooldowns["cd:MOON"] = { name = "MOONCLOTH", readyAt = w.now + 60, recordedAt = w.now }
end)

local f = assert(io.open(out .. "/CorvantheCompanion.lua", "w"))
f:write(Game.serialize("CorvantheCompanionDB", db))
f:close()

-- What the desktop must read: the saved records after the desktop's own repair, one per
-- name (the later ready time), for the characters that have any.
local lines = {}
for key, rec in pairs(db.characters) do
  local merged = {}
  for id, cd in pairs(rec.cooldowns or {}) do
    local ref = (cd.recordedAt or 0) > 0 and cd.recordedAt or rec.lastSeen
    local readyAt = cd.readyAt
    if readyAt > ref + 1209600 then
      local candidate = readyAt - 4294967
      readyAt = (candidate >= ref - 7776000 and candidate <= ref + 1209600) and candidate or ref
    end
    local name = string.lower(cd.name)
    if not merged[name] or readyAt > merged[name].readyAt then
      merged[name] = { id = id, name = cd.name, profession = cd.profession or "Trade Skill", readyAt = readyAt,
        duration = cd.duration or 0, recordedAt = cd.recordedAt or 0 }
    end
  end
  for _, cd in pairs(merged) do
    lines[#lines + 1] = table.concat({ key, cd.id, cd.name, cd.profession, string.format("%d", cd.readyAt),
      string.format("%d", cd.duration), string.format("%d", cd.recordedAt) }, "|")
  end
end
table.sort(lines)
local e = assert(io.open(out .. "/expected.txt", "w"))
e:write(table.concat(lines, "\n"), "\n")
e:close()
