-- Corvanthe Companion: the passive Codex collector. Out of combat it records what the game
-- shows about items, quests, NPCs, world objects, spells, recipes and zone maps into
-- CorvantheCompanionDB.codex, which the desktop reads after a logout or reload. A background
-- back-scan works through item and quest ids whose details are still missing.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local M = {}
local floor = math.floor

local MAX_CODEX_ITEMS = 30000
local MAX_CODEX_NPCS = 12000
local MAX_CODEX_QUESTS = 12000
local MAX_CODEX_OBJECTS = 6000
local MAX_CODEX_SPELLS = 8000
local MAX_CODEX_RECIPES = 1500
local TRIM_EVICT_BATCH = 250
local NPC_GUID_COOLDOWN_SEC = 15

local MAX_BACKSCAN_QUEUE = 25000
local BACKSCAN_TICK_SEC = 0.5
local BACKSCAN_ITEM_BUDGET = 20
local BACKSCAN_QUEST_BUDGET = 10

local MAX_ATTEMPTS = 3
local MAX_SPAWN_CELLS = 64
local MAX_ID = 4999999
local SWEEP_EVERY_SEC = 12.0

M.MAX_CODEX_ITEMS, M.MAX_CODEX_NPCS, M.MAX_CODEX_QUESTS = MAX_CODEX_ITEMS, MAX_CODEX_NPCS, MAX_CODEX_QUESTS
M.MAX_CODEX_OBJECTS, M.MAX_CODEX_SPELLS, M.MAX_CODEX_RECIPES = MAX_CODEX_OBJECTS, MAX_CODEX_SPELLS, MAX_CODEX_RECIPES
M.TRIM_EVICT_BATCH, M.NPC_GUID_COOLDOWN_SEC = TRIM_EVICT_BATCH, NPC_GUID_COOLDOWN_SEC
M.MAX_BACKSCAN_QUEUE, M.BACKSCAN_TICK_SEC = MAX_BACKSCAN_QUEUE, BACKSCAN_TICK_SEC
M.BACKSCAN_ITEM_BUDGET, M.BACKSCAN_QUEST_BUDGET = BACKSCAN_ITEM_BUDGET, BACKSCAN_QUEST_BUDGET

local LIMITS = { items = MAX_CODEX_ITEMS, quests = MAX_CODEX_QUESTS, npcs = MAX_CODEX_NPCS,
  objects = MAX_CODEX_OBJECTS, spells = MAX_CODEX_SPELLS, recipes = MAX_CODEX_RECIPES }
local TABLES = { "items", "quests", "npcs", "objects", "spells", "recipes", "zoneMaps" }

-- The core's helpers, with plain stand-ins where an older core lacks one.
local function coreFn(name, fallback)
  local fn = Core[name]
  if type(fn) == "function" then return fn end
  return fallback
end
local isForeverClient = coreFn("isForeverClient", function() return false end)
local isRestricted = coreFn("isRestrictedApiClient", isForeverClient)
local inRestrictedInstance = coreFn("isInRestrictedInstance", function() return false end)
local isSecret = coreFn("isSecretValue", function() return false end)
local isSafeString = coreFn("isSafeString", function(v) return type(v) == "string" end)
local isSafeNumber = coreFn("isSafeNumber", function(v) return type(v) == "number" end)
local getTocVersion = coreFn("getClientTocVersion", function() return 0 end)
local getPlayerMapCoords = coreFn("getPlayerMapCoords", function() return nil end)
local isModuleActive = coreFn("isModuleActive", function() return true end)
local say = coreFn("print", function(text)
  local chat = DEFAULT_CHAT_FRAME
  if type(chat) == "table" and type(chat.AddMessage) == "function" then
    chat:AddMessage(text)
  elseif type(print) == "function" then
    print(text)
  end
end)

local function active() return isModuleActive("codex") and true or false end

local function str(v)
  if isSafeString(v) and not isSecret(v) then return v end
  return nil
end
local function num(v)
  if isSafeNumber(v) and not isSecret(v) then return v end
  return nil
end

-- Calls a game function by name (or a function value) under protection; nothing when the
-- game lacks it or it fails.
local function call(fn, ...)
  if type(fn) ~= "function" then return nil end
  local results = { pcall(fn, ...) }
  if not results[1] then return nil end
  return unpack(results, 2, table.maxn(results))
end
local function api(name) return _G and _G[name] or nil end
local function ns(space, name)
  local t = _G and _G[space]
  if type(t) == "table" then return t[name] end
  return nil
end

local function now() return call(api("time")) or 0 end
local function gameTime() return num(call(api("GetTime"))) or 0 end

local function inCombat()
  return (call(api("InCombatLockdown")) and true or false) or (call(api("UnitAffectingCombat"), "player") and true or false)
end

-- Unit reads that the restricted clients refuse in combat and in group instances.
local function unitReadsBlocked()
  return isRestricted() and (inCombat() or inRestrictedInstance())
end

local function after(delay, fn)
  local timer = ns("C_Timer", "After")
  if type(timer) == "function" then
    timer(delay, function() pcall(fn) end)
  else
    pcall(fn)
  end
end

-- Texts ------------------------------------------------------------------------------------

local function cleanText(text)
  if not str(text) then return "" end
  text = string.gsub(text, "|c%x%x%x%x%x%x%x%x", "")
  text = string.gsub(text, "|r", "")
  return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end
M.cleanText = cleanText

local function cut(text, n)
  if string.len(text) > n then return string.sub(text, 1, n) end
  return text
end

local function isItemPlaceholder(text)
  if text == "Retrieving item information" then return true end
  for _, name in ipairs({ "RETRIEVING_ITEM_INFO", "RETRIEVING_DATA" }) do
    local g = api(name)
    if type(g) == "string" and g ~= "" and text == g then return true end
  end
  return false
end
local function isQuestPlaceholder(text) return string.find(string.lower(text), "^retrieving") ~= nil end

-- Tooltip rows of a hyperlink: { left, right } from the second row on, up to `last`.
local SCAN_TIP = "CorvantheCodexScanTip"
local scanTip
local function getScanTip()
  if scanTip then return scanTip end
  if isRestricted() or type(api("CreateFrame")) ~= "function" then return nil end
  scanTip = call(api("CreateFrame"), "GameTooltip", SCAN_TIP, nil, "GameTooltipTemplate")
  return scanTip
end

local function tooltipRows(link, structured, last)
  local rows = {}
  local data = structured and structured()
  if type(data) == "table" and type(data.lines) == "table" then
    for i = 2, math.min(#data.lines, last) do
      local line = data.lines[i]
      if type(line) == "table" then rows[#rows + 1] = { line.leftText, line.rightText } end
    end
    return rows
  end
  local tip = getScanTip()
  if not tip then return rows end
  call(tip.SetOwner, tip, api("WorldFrame"), "ANCHOR_NONE")
  call(tip.ClearLines, tip)
  if not call(tip.SetHyperlink, tip, link) and (num(call(tip.NumLines, tip)) or 0) == 0 then return rows end
  local n = num(call(tip.NumLines, tip)) or last
  for i = 2, math.min(n, last) do
    local left = _G[SCAN_TIP .. "TextLeft" .. i]
    local right = _G[SCAN_TIP .. "TextRight" .. i]
    local l = left and call(left.GetText, left)
    local r = right and call(right.GetText, right)
    if l == nil and r == nil then break end
    rows[#rows + 1] = { l, r }
  end
  return rows
end

local function joinRow(row)
  local left = cleanText(row[1])
  local right = cleanText(row[2])
  if right ~= "" then return left .. "   " .. right end
  return left
end

-- Ids --------------------------------------------------------------------------------------

local function itemIdOf(v)
  local id
  if type(v) == "number" then
    if not num(v) or v <= 0 then return nil end
    id = floor(v)
  elseif str(v) then
    local digits = string.match(v, "item:(%d+)") or string.match(v, "^(%d+)$") or string.match(v, "^g:(%d+)")
      or string.match(v, "^(%d+):")
    id = digits and tonumber(digits)
  end
  if id and id >= 1 and id <= MAX_ID then return id end
  return nil
end
M.itemIdOf = itemIdOf

local function questIdOf(v)
  local n = num(v) or (str(v) and tonumber(v)) or nil
  if not n then return nil end
  n = floor(n)
  if n >= 1 and n <= MAX_ID then return n end
  return nil
end

-- A GUID's kind and id: the first and sixth dash-separated fields.
local function guidParts(guid)
  if not str(guid) then return nil end
  local fields = {}
  for part in string.gmatch(guid, "[^%-]+") do fields[#fields + 1] = part end
  return fields[1], tonumber(fields[6] or "")
end
local function npcIdOf(guid)
  local kind, id = guidParts(guid)
  if (kind == "Creature" or kind == "Vehicle") and id and id > 0 then return id end
  return nil
end
local function objectIdOf(guid)
  local kind, id = guidParts(guid)
  if kind == "GameObject" and id and id > 0 then return id end
  return nil
end

-- The codex table ----------------------------------------------------------------------------

local client = {}
local function refreshClient()
  local toc = num(getTocVersion()) or 0
  local flavor
  if isForeverClient() then
    flavor = "forever"
  elseif toc >= 100000 then
    flavor = "retail"
  elseif toc >= 30000 then
    flavor = "classic"
  elseif toc >= 20000 then
    flavor = "classic_anniversary"
  else
    flavor = "classic_era"
  end
  client.flavor, client.toc = flavor, toc
  local realm = str(call(api("GetRealmName")))
  client.realm = (realm and realm ~= "") and realm or nil
end

local function codexTable()
  if not client.flavor then refreshClient() end
  if type(CorvantheCompanionDB) ~= "table" then CorvantheCompanionDB = { schemaVersion = 3, characters = {} } end
  local db = CorvantheCompanionDB
  if type(db.codex) ~= "table" then db.codex = {} end
  local codex = db.codex
  codex.flavor, codex.toc = client.flavor, client.toc
  if client.realm then
    codex.realm = client.realm
  elseif type(codex.realm) ~= "string" then
    codex.realm = ""
  end
  for _, key in ipairs(TABLES) do
    if type(codex[key]) ~= "table" then codex[key] = {} end
  end
  return codex
end
M.codexTable = codexTable

local counts = {}
local function countOf(kind, t)
  if counts[kind] == nil then
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    counts[kind] = n
  end
  return counts[kind]
end

-- Cuts a table back to its limit, oldest `ts` first, once it is 250 past it.
local function evict(kind)
  local limit = LIMITS[kind]
  local t = codexTable()[kind]
  if not limit or countOf(kind, t) <= limit + TRIM_EVICT_BATCH then return end
  local list = {}
  for key, entry in pairs(t) do
    list[#list + 1] = { key = key, ts = type(entry) == "table" and num(entry.ts) or 0 }
  end
  if #list > limit then
    table.sort(list, function(a, b) return a.ts < b.ts end)
    for i = 1, #list - limit do t[list[i].key] = nil end
    counts[kind] = limit
  else
    counts[kind] = #list
  end
end

-- The entry of one table, created by `make` when missing; the second result tells whether it
-- is new.
local function entryOf(kind, key, make)
  local t = codexTable()[kind]
  local e = t[key]
  if type(e) == "table" then return e, false end
  if not make then return nil, false end
  countOf(kind, t)
  e = make()
  t[key] = e
  counts[kind] = counts[kind] + 1
  return e, true
end

local function stamp(e)
  local t = now()
  e.ts = t
  codexTable().updatedAt = t
end

-- Replaces an entry whole, counting a new key.
local function putEntry(kind, key, e)
  local t = codexTable()[kind]
  countOf(kind, t)
  if type(t[key]) ~= "table" then counts[kind] = counts[kind] + 1 end
  t[key] = e
  codexTable().updatedAt = e.ts
  evict(kind)
end

local function isItemCatalogued(id)
  local e = codexTable().items[tostring(id)]
  return type(e) == "table" and type(e.name) == "string" and e.name ~= "" and e.icon ~= nil and e.icon ~= ""
    and type(e.lines) == "table" and #e.lines > 0
end
local function isQuestCatalogued(id)
  local e = codexTable().quests[tostring(id)]
  return type(e) == "table" and type(e.name) == "string" and e.name ~= ""
    and ((type(e.obj) == "string" and e.obj ~= "") or (type(e.desc) == "string" and e.desc ~= ""))
end
M.isItemCatalogued, M.isQuestCatalogued = isItemCatalogued, isQuestCatalogued

-- Items ------------------------------------------------------------------------------------

local function itemTooltipLines(id, link)
  local rows = tooltipRows(link or ("item:" .. id), function()
    local byLink = ns("C_TooltipInfo", "GetHyperlink")
    if link and type(byLink) == "function" then return call(byLink, link) end
    local byId = ns("C_TooltipInfo", "GetItemByID")
    if type(byId) == "function" then return call(byId, id) end
    if type(byLink) == "function" then return call(byLink, "item:" .. id) end
    return nil
  end, 24)
  local lines = {}
  for _, row in ipairs(rows) do
    local text = joinRow(row)
    if text ~= "" and not isItemPlaceholder(text) then lines[#lines + 1] = text end
  end
  return lines
end

local function iconText(v)
  if num(v) then return string.format("%d", v) end
  return str(v)
end

-- Records an item by link or id; answers whether the entry now has tooltip lines.
local function recordItem(v)
  local id = itemIdOf(v)
  if not id then return false end
  if isItemCatalogued(id) then return true end
  local link = (str(v) and string.find(v, "item:", 1, true)) and v or nil
  local getInfo = ns("C_Item", "GetItemInfo") or api("GetItemInfo")
  local name, _, quality, ilvl, rlvl, typeText, subType, _, equipLoc, icon, sell, cls, sub =
    call(getInfo, link or id)
  name = str(name)
  if not name or name == "" then return false end
  local getInstant = ns("C_Item", "GetItemInfoInstant") or api("GetItemInfoInstant")
  local _, iType, iSubType, iEquipLoc, iIcon, iCls, iSub = call(getInstant, id)
  local key = tostring(id)
  local old = codexTable().items[key]
  if type(old) ~= "table" then old = {} end
  local lines
  if not inCombat() then lines = itemTooltipLines(id, link) end
  if not lines or #lines == 0 then lines = type(old.lines) == "table" and old.lines or nil end
  local function text(a, b)
    a = str(a)
    if a and a ~= "" then return a end
    return str(b) or ""
  end
  local e = {
    id = id, name = name,
    quality = num(quality) or num(old.quality) or 1,
    ilvl = num(ilvl) or 0, rlvl = num(rlvl) or 0,
    sell = num(sell) or num(old.sell) or 0,
    type = text(typeText, iType), subType = text(subType, iSubType), equipLoc = text(equipLoc, iEquipLoc),
    icon = text(iconText(icon), iconText(iIcon)),
    cls = num(cls) or num(iCls) or 0, sub = num(sub) or num(iSub) or 0,
    lines = lines, ts = now(),
  }
  if e.icon == "" then e.icon = iconText(old.icon) or "" end
  putEntry("items", key, e)
  return lines ~= nil and #lines > 0
end
M.recordItem = recordItem

local enqueueItem, enqueueQuest -- the back-scan, below

-- Records an item and hands it to the back-scan when its tooltip is still missing.
local function takeItem(v)
  local ok, full = pcall(recordItem, v)
  if not (ok and full) then enqueueItem(v) end
  return ok and full
end

-- Spells -----------------------------------------------------------------------------------

local function spellInfo(idOrName)
  local modern = ns("C_Spell", "GetSpellInfo")
  if type(modern) == "function" then
    local info = call(modern, idOrName)
    if type(info) == "table" then return str(info.name), nil, info.iconID, num(info.spellID) end
  end
  local name, rank, icon, _, _, _, spellId = call(api("GetSpellInfo"), idOrName)
  return str(name), str(rank), icon, num(spellId)
end

local function recordSpell(id, className, rankHint)
  id = questIdOf(id)
  if not id then return end
  local key = tostring(id)
  local old = codexTable().spells[key]
  if type(old) == "table" and type(old.lines) == "table" and #old.lines > 0 and old.icon and old.icon ~= "" then return end
  local name, rank, icon = spellInfo(id)
  if not name or name == "" then return end
  if not icon then icon = call(ns("C_Spell", "GetSpellTexture") or api("GetSpellTexture"), id) end
  if not rank or rank == "" then rank = str(rankHint) end
  local e = { id = id, name = name, rank = rank or "", icon = iconText(icon) or "",
    cls = str(className) or "", cost = "", range = "", cast = "", cd = "" }
  local lines = {}
  if not inCombat() then
    local rows = tooltipRows("spell:" .. id, function()
      local fn = ns("C_TooltipInfo", "GetSpellByID")
      if type(fn) == "function" then return call(fn, id) end
      return nil
    end, 14)
    for i, row in ipairs(rows) do
      local left, right = cleanText(row[1]), cleanText(row[2])
      if i <= 3 then
        if string.find(left, "Mana", 1, true) or string.find(left, "Rage", 1, true) or string.find(left, "Energy", 1, true) then
          e.cost = left
        end
        if string.find(right, "yd", 1, true) or string.find(left, "yd range", 1, true) then
          e.range = right ~= "" and right or left
        end
        if string.find(left, "cast", 1, true) or left == "Instant" or left == "Instant cast" or left == "Channeled" then
          e.cast = left
        end
        if string.find(left, "cooldown", 1, true) or string.find(right, "cooldown", 1, true) then
          e.cd = right ~= "" and right or left
        end
      end
      local text = joinRow(row)
      if text ~= "" then lines[#lines + 1] = text end
    end
  end
  if #lines == 0 and type(old) == "table" and type(old.lines) == "table" then lines = old.lines end
  e.lines = lines
  e.ts = now()
  putEntry("spells", key, e)
end
M.recordSpell = recordSpell

-- Spawn pins -------------------------------------------------------------------------------

local function addPin(e, zone, px, py)
  zone, px, py = str(zone), num(px), num(py)
  if not zone or zone == "" or not px or not py or px <= 0 or py <= 0 then return end
  local rx, ry = floor(px * 10 + 0.5) / 10, floor(py * 10 + 0.5) / 10
  if not num(e.x) or e.x == 0 then e.x, e.y = rx, ry end
  if type(e.spawns) ~= "table" then e.spawns = {} end
  local cell = zone .. ":" .. floor(rx * 2 + 0.5) .. ":" .. floor(ry * 2 + 0.5)
  local existing = e.spawns[cell]
  if type(existing) == "table" then
    existing.c = (num(existing.c) or 0) + 1
    return
  end
  local n = 0
  for _ in pairs(e.spawns) do n = n + 1 end
  if n < MAX_SPAWN_CELLS then e.spawns[cell] = { zone = zone, x = rx, y = ry, c = 1 } end
end

local function placeAtPlayer(e)
  local zone, _, px, py = getPlayerMapCoords()
  zone = str(zone)
  if zone and zone ~= "" then e.zone = zone end
  addPin(e, zone, px, py)
end

local function currentZone()
  local zone = str((getPlayerMapCoords()))
  return zone or ""
end

-- NPCs and world objects -------------------------------------------------------------------

local session = { npcSeen = {}, looted = {}, npcSpells = {}, deaths = {}, links = {}, throttles = {} }
M.session = session

local function throttled(name, seconds)
  local t = gameTime()
  local last = session.throttles[name]
  if last and t - last < seconds then return true end
  session.throttles[name] = t
  return false
end

local function newNpc(id) return function() return { id = id, kills = 0, drops = {}, vendor = {} } end end

local recordNpcUnit
function recordNpcUnit(unit)
  if not call(api("UnitExists"), unit) or call(api("UnitIsPlayer"), unit) then return nil end
  local guid = str(call(api("UnitGUID"), unit))
  local id = npcIdOf(guid)
  if not id then return nil end
  if unitReadsBlocked() then return nil end
  local key = tostring(id)
  local seen = session.npcSeen[guid]
  if seen and gameTime() - seen < NPC_GUID_COOLDOWN_SEC then return (entryOf("npcs", key)) end
  local name = str(call(api("UnitName"), unit))
  if not name or name == "" or name == "Unknown" or name == api("UNKNOWNOBJECT") then return nil end
  session.npcSeen[guid] = gameTime()
  local e = entryOf("npcs", key, newNpc(id))
  e.name = name
  local level = num(call(api("UnitLevel"), unit))
  if level and level > 0 then
    e.minL = num(e.minL) and math.min(e.minL, level) or level
    e.maxL = num(e.maxL) and math.max(e.maxL, level) or level
  elseif level == -1 then
    e.maxL = math.max(num(e.maxL) or 0, 63)
  end
  local class = str(call(api("UnitClassification"), unit))
  if class == "worldboss" or class == "Boss" then
    e.rank = 3
  elseif class == "rareelite" then
    e.rank = 2
  elseif class == "rare" then
    e.rank = 4
  elseif class == "elite" then
    e.rank = math.max(num(e.rank) or 0, 1)
  else
    e.rank = num(e.rank) or 0
  end
  local ctype = str(call(api("UnitCreatureType"), unit))
  if ctype and ctype ~= "" and ctype ~= "Not specified" then e.ctype = ctype end
  if not isRestricted() then
    local hp = num(call(api("UnitHealthMax"), unit))
    if hp and hp > 100 and hp > (num(e.maxHp) or 0) then e.maxHp = hp end
  end
  local faction = str(call(api("UnitFactionGroup"), unit))
  if faction == "Alliance" or faction == "Horde" then
    e.fac = faction
  else
    local reaction = num(call(api("UnitReaction"), unit, "player"))
    if reaction then e.fac = reaction >= 4 and "Neutral" or "Hostile" end
  end
  if unit == "mouseover" and not isRestricted() and (type(e.sub) ~= "string" or e.sub == "") then
    local line = api("GameTooltipTextLeft2")
    local text = line and cleanText(call(line.GetText, line)) or ""
    if string.sub(text, 1, 6) ~= "Level " and string.len(text) >= 2 and string.len(text) <= 48 then e.sub = text end
  end
  placeAtPlayer(e)
  stamp(e)
  evict("npcs")
  return e
end

local function newObject(id) return function() return { id = id, name = "", opens = 0, drops = {} } end end

local recordObjectUnit
function recordObjectUnit(unit)
  if not call(api("UnitExists"), unit) then return nil end
  local id = objectIdOf(str(call(api("UnitGUID"), unit)))
  if not id or unitReadsBlocked() then return nil end
  local e = entryOf("objects", tostring(id), newObject(id))
  local name = str(call(api("UnitName"), unit))
  if name and name ~= "" and name ~= "Unknown" then
    e.name = name
  elseif (type(e.name) ~= "string" or e.name == "") and session.objectName then
    e.name = session.objectName
  end
  placeAtPlayer(e)
  stamp(e)
  evict("objects")
  return e
end

-- The unit recorders run protected wherever they are called from: an error leaves the unit
-- unread and the caller goes on.
do
  local npc, object = recordNpcUnit, recordObjectUnit
  recordNpcUnit = function(unit)
    local ok, e = pcall(npc, unit)
    if ok then return e end
    return nil
  end
  recordObjectUnit = function(unit)
    local ok, e = pcall(object, unit)
    if ok then return e end
    return nil
  end
  M.recordNpcUnit = recordNpcUnit
end

local function nameplates()
  if isRestricted() then return end
  for i = 1, 80 do
    local unit = "nameplate" .. i
    if call(api("UnitExists"), unit) then pcall(recordNpcUnit, unit) end
  end
end

-- Quest-log objectives in lower case, for telling quest loot.
local function questLogEntries(limit, preferOld)
  local out = {}
  local modern = ns("C_QuestLog", "GetInfo")
  local useOld = type(api("GetQuestLogTitle")) == "function" and (preferOld or type(modern) ~= "function")
  if useOld then
    local n = num(call(api("GetNumQuestLogEntries"))) or 0
    local quests = 0
    for i = 1, n do
      if quests >= limit then break end
      local title, level, _, header, _, _, _, questId = call(api("GetQuestLogTitle"), i)
      local entry = { title = str(title), level = num(level), header = header and true or false, id = num(questId),
        objectives = {} }
      if not entry.header then
        quests = quests + 1
        local m = num(call(api("GetNumQuestLeaderBoards"), i)) or 0
        for j = 1, math.min(m, 10) do
          local text = call(api("GetQuestLogLeaderBoard"), j, i)
          if str(text) then entry.objectives[#entry.objectives + 1] = text end
        end
      end
      out[#out + 1] = entry
    end
    return out, true
  end
  if type(modern) ~= "function" then return out, false end
  local n = num(call(ns("C_QuestLog", "GetNumQuestLogEntries"))) or 0
  local quests = 0
  for i = 1, n do
    if quests >= limit then break end
    local info = call(modern, i)
    if type(info) == "table" then
      if not info.isHeader then quests = quests + 1 end
      local entry = { title = str(info.title), level = num(info.level), header = info.isHeader and true or false,
        id = num(info.questID), objectives = {} }
      if not entry.header and entry.id then
        local objectives = call(ns("C_QuestLog", "GetQuestObjectives"), entry.id)
        if type(objectives) == "table" then
          for _, o in ipairs(objectives) do
            if type(o) == "table" and str(o.text) then entry.objectives[#entry.objectives + 1] = o.text end
          end
        end
      end
      out[#out + 1] = entry
    end
  end
  return out, false
end

local function objectiveText()
  local parts = {}
  for _, entry in ipairs((questLogEntries(80))) do
    for j = 1, math.min(#entry.objectives, 6) do
      parts[#parts + 1] = string.lower(cleanText(entry.objectives[j]))
    end
  end
  return table.concat(parts, "\n")
end

local function mentions(haystack, name)
  name = str(name)
  if not name or string.len(name) < 3 then return false end
  return string.find(haystack, string.lower(name), 1, true) ~= nil
end

local function linkName(link)
  return str(link) and string.match(link, "|h%[(.-)%]|h") or nil
end

local function itemClassOf(id)
  local e = codexTable().items[tostring(id)]
  if type(e) == "table" and num(e.cls) and e.cls ~= 0 then return e.cls end
  local getInstant = ns("C_Item", "GetItemInfoInstant") or api("GetItemInfoInstant")
  local _, _, _, _, _, cls = call(getInstant, id)
  return num(cls)
end

local function bump(t, key, by)
  t[key] = (num(t[key]) or 0) + (by or 1)
end

-- The loot window: kills, opens and drops, each corpse or object counted once.
local function onLoot()
  local slots = num(call(api("GetNumLootItems"))) or 0
  if slots <= 0 then return end
  local objectives = objectiveText()
  local fallbackGuid, fallbackNpc
  if call(api("UnitExists"), "target") and call(api("UnitIsDead"), "target")
    and not (isRestricted() and (inCombat() or inRestrictedInstance())) then
    fallbackNpc = recordNpcUnit("target")
    fallbackGuid = str(call(api("UnitGUID"), "target"))
    if not npcIdOf(fallbackGuid) then fallbackGuid, fallbackNpc = nil, nil end
  end
  local objectName
  if session.objectName and gameTime() - (session.objectTime or -1000) <= 12 then objectName = session.objectName end
  local hasSources = type(api("GetLootSourceInfo")) == "function"
  local window = {}
  local function counted(guid, what)
    window[guid] = window[guid] or {}
    if window[guid][what] then return true end
    window[guid][what] = true
    return false
  end
  -- One looted source (a corpse or an object instance) against its entry: the kill or open
  -- once per GUID, the quest kill or open once, and the slot's drop; nothing for a GUID
  -- counted in an earlier window.
  local function countSource(guid, e, countKey, questKey, itemKey, questItem)
    if not session.looted[guid] then
      if not counted(guid, countKey) then bump(e, countKey) end
      if (questItem or mentions(objectives, e.name)) and not counted(guid, questKey) then bump(e, questKey) end
      if itemKey then
        if type(e.drops) ~= "table" then e.drops = {} end
        bump(e.drops, itemKey)
        if questItem then
          if type(e.qDrops) ~= "table" then e.qDrops = {} end
          bump(e.qDrops, itemKey)
        end
      end
    end
    stamp(e)
  end
  for slot = 1, slots do
    local link = str(call(api("GetLootSlotLink"), slot))
    local itemId = itemIdOf(link)
    local itemKey, questItem
    if itemId then
      takeItem(link)
      itemKey = tostring(itemId)
      questItem = itemClassOf(itemId) == 12 or mentions(objectives, linkName(link))
    end
    local sources = {}
    if hasSources then
      local info = { call(api("GetLootSourceInfo"), slot) }
      for i = 1, 3, 2 do
        if str(info[i]) then sources[#sources + 1] = info[i] end
      end
    end
    for _, guid in ipairs(sources) do
      local npcId, objectId = npcIdOf(guid), objectIdOf(guid)
      if npcId then
        local e = entryOf("npcs", tostring(npcId), function()
          return { id = npcId, name = "", kills = 0, drops = {}, vendor = {}, ts = now() }
        end)
        countSource(guid, e, "kills", "qKills", itemKey, questItem)
        evict("npcs")
      elseif objectId then
        local e = entryOf("objects", tostring(objectId), newObject(objectId))
        if (type(e.name) ~= "string" or e.name == "") and objectName then e.name = objectName end
        -- Every object source of a slot is a sighting where the player stands.
        placeAtPlayer(e)
        countSource(guid, e, "opens", "qOpens", itemKey, questItem)
        evict("objects")
      end
    end
    if #sources == 0 and fallbackNpc and fallbackGuid and entryOf("npcs", tostring(fallbackNpc.id)) then
      countSource(fallbackGuid, fallbackNpc, "kills", "qKills", itemKey, questItem)
    end
  end
  for guid in pairs(window) do session.looted[guid] = true end
  if fallbackGuid and not hasSources then session.looted[fallbackGuid] = true end
end

-- Merchants, trainers and gossip -----------------------------------------------------------

local function interactionNpc() return recordNpcUnit("npc") or recordNpcUnit("target") end

-- A price in one of an NPC's maps (vendor prices, training costs): set when it has none, or
-- when a price above 0 differs. Answers whether it changed.
local function setPrice(npc, mapKey, key, price)
  if type(npc[mapKey]) ~= "table" then npc[mapKey] = {} end
  local map = npc[mapKey]
  if map[key] == nil or (price > 0 and price ~= map[key]) then
    map[key] = price
    return true
  end
  return false
end

-- A merchant item's price and stack size: the newer merchant interface's table, else the
-- older list.
local function merchantPrice(i)
  local info = call(ns("C_MerchantFrame", "GetItemInfo"), i)
  if type(info) == "table" then return num(info.price), num(info.stackCount) end
  local _, _, price, quantity = call(api("GetMerchantItemInfo"), i)
  return num(price), num(quantity)
end

local function onMerchant()
  local npc = interactionNpc()
  local changed = false
  local n = num(call(api("GetMerchantNumItems"))) or 0
  for i = 1, math.min(n, 200) do
    local link = str(call(api("GetMerchantItemLink"), i))
    local id = itemIdOf(link)
    if id then
      takeItem(link)
      local key = tostring(id)
      local price, quantity = merchantPrice(i)
      price, quantity = price or 0, quantity or 1
      local unitPrice = quantity > 1 and floor(price / quantity + 0.5) or price
      if npc and setPrice(npc, "vendor", key, unitPrice) then changed = true end
      local costs = num(call(api("GetMerchantItemCostInfo"), i)) or 0
      for j = 1, math.min(costs, 5) do
        local _, value, costLink = call(api("GetMerchantItemCostItem"), i, j)
        local costId = itemIdOf(str(costLink))
        if costId then
          takeItem(costLink)
          if npc then
            if type(npc.currencyCosts) ~= "table" then npc.currencyCosts = {} end
            npc.currencyCosts[key] = type(npc.currencyCosts[key]) == "table" and npc.currencyCosts[key] or {}
            local qty = math.max(1, floor(num(value) or 1))
            if npc.currencyCosts[key][tostring(costId)] ~= qty then
              npc.currencyCosts[key][tostring(costId)] = qty
              changed = true
            end
          end
        end
      end
    end
  end
  if npc and changed then stamp(npc) end
end

local function spellIdOfLink(link)
  if not str(link) then return nil end
  return tonumber(string.match(link, "spell:(%d+)") or string.match(link, "enchant:(%d+)") or "")
end

local function onTrainer()
  local npc = interactionNpc()
  local changed = false
  local n = num(call(api("GetNumTrainerServices"))) or 0
  for i = 1, math.min(n, 300) do
    local name, rank, category = call(api("GetTrainerServiceInfo"), i)
    if category ~= "header" then
      local cost = num((call(api("GetTrainerServiceCost"), i))) or 0
      local link = str(call(api("GetTrainerServiceLink"), i)) or str(call(api("GetTrainerServiceItemLink"), i))
      local spellId = spellIdOfLink(link)
      if link and string.find(link, "item:", 1, true) then takeItem(link) end
      if not spellId and str(name) then spellId = select(4, spellInfo(name)) end
      if spellId then
        pcall(recordSpell, spellId, nil, rank)
        if npc and setPrice(npc, "teaches", tostring(spellId), cost) then changed = true end
      end
    end
  end
  if npc and changed then stamp(npc) end
end

local function questIdsOf(list, fieldOrCount, getter)
  local out = {}
  if type(list) == "table" then
    for _, q in ipairs(list) do
      local id = type(q) == "table" and questIdOf(q.questID) or nil
      if id then out[#out + 1] = id end
    end
  elseif fieldOrCount and getter then
    for i = 1, fieldOrCount do
      local id = questIdOf(getter(i))
      if id then out[#out + 1] = id end
    end
  end
  return out
end

local function onGossip()
  local npc = recordNpcUnit("npc")
  local available = questIdsOf(call(ns("C_GossipInfo", "GetAvailableQuests")))
  local activeQuests = questIdsOf(call(ns("C_GossipInfo", "GetActiveQuests")))
  if #available == 0 then
    available = questIdsOf(nil, num(call(api("GetNumAvailableQuests"))) or 0, function(i)
      return select(5, call(api("GetAvailableQuestInfo"), i))
    end)
  end
  if #activeQuests == 0 then
    activeQuests = questIdsOf(nil, num(call(api("GetNumActiveQuests"))) or 0, function(i)
      return call(api("GetActiveQuestID"), i)
    end)
  end
  for _, pair in ipairs({ { available, "startsQuests" }, { activeQuests, "endsQuests" } }) do
    for _, id in ipairs(pair[1]) do
      enqueueQuest(id)
      if npc then
        if type(npc[pair[2]]) ~= "table" then npc[pair[2]] = {} end
        npc[pair[2]][tostring(id)] = 1
      end
    end
  end
  if npc then stamp(npc) end
end

-- Trade skills, crafts and zone maps -------------------------------------------------------

-- A trade-skill recipe, replaced whole. Made counts: the floor of the mean of the window's
-- minimum and maximum (the minimum alone without a maximum), at least 1; 1 without either.
local function putRecipe(spellId, name, prof, outId, minMade, maxMade, reagents)
  minMade, maxMade = num(minMade), num(maxMade)
  local outCnt = 1
  if minMade then outCnt = math.max(1, maxMade and floor((minMade + maxMade) / 2) or floor(minMade)) end
  putEntry("recipes", tostring(spellId), { id = spellId, name = name, prof = prof, outId = outId, outCnt = outCnt,
    reagents = reagents, ts = now() })
end

local function addReagent(reagents, v, count)
  local rid = itemIdOf(v)
  if not rid then return end
  pcall(recordItem, v)
  reagents[tostring(rid)] = math.max(1, floor(num(count) or 1))
end

-- The older window: numbered lines with headers among them.
local function listedRecipes(prof)
  local n = num(call(api("GetNumTradeSkills"))) or 0
  for i = 1, math.min(n, 400) do
    local name, kind = call(api("GetTradeSkillInfo"), i)
    local spellId = spellIdOfLink(str(call(api("GetTradeSkillRecipeLink"), i)))
    if kind ~= "header" and str(name) and spellId then
      local made = str(call(api("GetTradeSkillItemLink"), i))
      local outId = itemIdOf(made) or 0
      if outId > 0 then pcall(recordItem, made) end
      local minMade, maxMade = call(api("GetTradeSkillNumMade"), i)
      local reagents = {}
      local r = num(call(api("GetTradeSkillNumReagents"), i)) or 0
      for j = 1, math.min(r, 12) do
        local _, _, count = call(api("GetTradeSkillReagentInfo"), i, j)
        addReagent(reagents, str(call(api("GetTradeSkillReagentItemLink"), i, j)), count)
      end
      putRecipe(spellId, name, prof, outId, minMade, maxMade, reagents)
    end
  end
end

-- The newer profession window: recipe spell ids, each with its schematic; the basic reagent
-- slots are the reagents (the first item of a slot whose items differ only in quality).
local function schematicRecipes(prof)
  local ids = call(ns("C_TradeSkillUI", "GetAllRecipeIDs"))
  if type(ids) ~= "table" then return end
  local basic = type(api("Enum")) == "table" and type(Enum.CraftingReagentType) == "table"
    and Enum.CraftingReagentType.Basic or 1
  for i = 1, math.min(#ids, 400) do
    local recipeId = questIdOf(ids[i])
    local info = recipeId and call(ns("C_TradeSkillUI", "GetRecipeInfo"), recipeId)
    local name = type(info) == "table" and str(info.name)
    if name and name ~= "" then
      local spellId = spellIdOfLink(str(call(ns("C_TradeSkillUI", "GetRecipeLink"), recipeId))) or recipeId
      local schematic = call(ns("C_TradeSkillUI", "GetRecipeSchematic"), recipeId, false)
      if type(schematic) ~= "table" then schematic = {} end
      local outId = itemIdOf(num(schematic.outputItemID)) or 0
      if outId > 0 then pcall(recordItem, outId) end
      local reagents, taken = {}, 0
      for _, slot in ipairs(type(schematic.reagentSlotSchematics) == "table" and schematic.reagentSlotSchematics or {}) do
        local first = type(slot) == "table" and slot.reagentType == basic and type(slot.reagents) == "table"
          and slot.reagents[1]
        if type(first) == "table" and itemIdOf(num(first.itemID)) and taken < 12 then
          taken = taken + 1
          addReagent(reagents, num(first.itemID), slot.quantityRequired)
        end
      end
      putRecipe(spellId, name, prof, outId, schematic.quantityMin, schematic.quantityMax, reagents)
    end
  end
end

-- The profession's name in the newer window: the base profession, else the shown one's.
local function professionName()
  local base = call(ns("C_TradeSkillUI", "GetBaseProfessionInfo"))
  local name = type(base) == "table" and str(base.professionName)
  if name and name ~= "" then return name end
  local child = call(ns("C_TradeSkillUI", "GetChildProfessionInfo"))
  if type(child) ~= "table" then return nil end
  name = str(child.parentProfessionName)
  if name and name ~= "" then return name end
  return str(child.professionName)
end

local function onTradeSkill()
  local listed = type(api("GetNumTradeSkills")) == "function"
  -- The newer window fills its list after it opens: a window still loading spends no throttle.
  if not listed and ns("C_TradeSkillUI", "IsTradeSkillReady") and not call(ns("C_TradeSkillUI", "IsTradeSkillReady")) then
    return
  end
  if inCombat() or throttled("tradeskill", 1.5) then return end
  local prof
  if listed then prof = str(call(api("GetTradeSkillLine"))) else prof = professionName() end
  if not prof or prof == "" or prof == "UNKNOWN" then return end
  if listed then listedRecipes(prof) else schematicRecipes(prof) end
end

local function onCraft()
  local prof = str(call(api("GetCraftDisplaySkillLine"))) or str(call(api("GetCraftName")))
  local n = num(call(api("GetNumCrafts"))) or 0
  for i = 1, math.min(n, 400) do
    local name, _, kind = call(api("GetCraftInfo"), i)
    if kind ~= "header" and str(name) then
      local spellId = spellIdOfLink(str(call(api("GetCraftRecipeLink"), i)))
        or spellIdOfLink(str(call(api("GetCraftItemLink"), i)))
      if not spellId then spellId = select(4, spellInfo(name)) end
      if spellId then
        pcall(recordSpell, spellId)
        local reagents = {}
        local r = num(call(api("GetCraftNumReagents"), i)) or 0
        for j = 1, math.min(r, 8) do
          local _, _, count = call(api("GetCraftReagentInfo"), i, j)
          local rLink = str(call(api("GetCraftReagentItemLink"), i, j))
          local rid = itemIdOf(rLink)
          if rid then
            takeItem(rLink)
            reagents[tostring(rid)] = math.max(1, floor(num(count) or 1))
          end
        end
        putEntry("recipes", tostring(spellId), { spellId = spellId, name = name, prof = prof or "", outId = 0,
          outCount = 1, reagents = reagents, ts = now() })
      end
    end
  end
end

local function recordZoneMap()
  local mapId = num(call(ns("C_Map", "GetBestMapForUnit"), "player"))
  if not mapId then return end
  local key = tostring(mapId)
  local old = codexTable().zoneMaps[key]
  if type(old) == "table" and type(old.tiles) == "table" and #old.tiles > 0 then return end
  local info = call(ns("C_Map", "GetMapInfo"), mapId)
  local zone = type(info) == "table" and str(info.name) or nil
  if not zone or zone == "" then zone = currentZone() end
  if zone == "" then return end
  local layers = call(ns("C_Map", "GetMapArtLayers"), mapId)
  local layer = type(layers) == "table" and type(layers[1]) == "table" and layers[1] or {}
  local textures = call(ns("C_Map", "GetMapArtLayerTextures"), mapId, 1)
  local tiles = {}
  if type(textures) == "table" then
    for i = 1, math.min(#textures, 64) do tiles[i] = num(textures[i]) or 0 end
  end
  local t = codexTable()
  t.zoneMaps[key] = { id = mapId, zone = zone, lw = num(layer.layerWidth) or 1002, lh = num(layer.layerHeight) or 668,
    tw = num(layer.tileWidth) or 256, th = num(layer.tileHeight) or 256, tiles = tiles, ts = now() }
  t.updatedAt = now()
end
M.recordZoneMap = recordZoneMap

-- Quests -----------------------------------------------------------------------------------

local function questEntry(id)
  return (entryOf("quests", tostring(id), function() return { id = id } end))
end
local function questWritten(e)
  stamp(e)
  evict("quests")
end

local function questSource(e, finish)
  for _, unit in ipairs({ "questnpc", "npc", "target" }) do
    local npc = recordNpcUnit(unit)
    if npc and str(npc.name) and npc.name ~= "" then
      if finish then e.endNpcId, e.endNpc = npc.id, npc.name else e.startNpcId, e.startNpc = npc.id, npc.name end
      return
    end
    local object = recordObjectUnit(unit)
    if object then
      if finish then e.endObjectId = object.id else e.startObjectId = object.id end
      return
    end
  end
end

local function rewardIds(kind, count)
  local ids = {}
  for i = 1, math.min(count, 8) do
    local link = str(call(api("GetQuestItemLink"), kind, i))
    local id = itemIdOf(link)
    if id then
      takeItem(link)
      ids[#ids + 1] = id
    end
  end
  return ids
end

local function onOpenQuest(finish)
  local id = questIdOf(call(api("GetQuestID")))
  local title = str(call(api("GetTitleText")))
  if not id or not title or title == "" then return end
  local e = questEntry(id)
  e.name = title
  if type(e.zone) ~= "string" or e.zone == "" then e.zone = currentZone() end
  questSource(e, finish)
  if not finish then
    local _, _, px, py = getPlayerMapCoords()
    if num(px) and num(py) then e.x, e.y = floor(px * 10 + 0.5) / 10, floor(py * 10 + 0.5) / 10 end
  end
  local objective = cleanText(call(api("GetObjectiveText")))
  if objective ~= "" then e.obj = cut(objective, 500) end
  local text = cleanText(call(api("GetQuestText")))
  if text ~= "" and (type(e.desc) ~= "string" or e.desc == "") then e.desc = cut(text, 650) end
  local money, xp = num(call(api("GetRewardMoney"))) or 0, num(call(api("GetRewardXP"))) or 0
  if money > 0 then e.money = money end
  if xp > 0 then e.xp = xp end
  local rewards = rewardIds("reward", num(call(api("GetNumQuestRewards"))) or 0)
  local choices = rewardIds("choice", num(call(api("GetNumQuestChoices"))) or 0)
  if #rewards > 0 then e.rewards = rewards end
  if #choices > 0 then e.choices = choices end
  questWritten(e)
end

local function onQuestAccepted(a, b)
  local id = questIdOf(b) or questIdOf(a)
  if not id then return end
  local e = questEntry(id)
  questSource(e, false)
  if type(e.zone) ~= "string" or e.zone == "" then e.zone = currentZone() end
  if not num(e.x) or e.x == 0 then
    local _, _, px, py = getPlayerMapCoords()
    if num(px) and num(py) then e.x, e.y = floor(px * 10 + 0.5) / 10, floor(py * 10 + 0.5) / 10 end
  end
  questWritten(e)
  enqueueQuest(id)
end

local function onQuestTurnedIn(questId, xp, money)
  local id = questIdOf(questId)
  if not id then return end
  local e = questEntry(id)
  questSource(e, true)
  if (num(xp) or 0) > 0 then e.xp = xp end
  if (num(money) or 0) > 0 then e.money = money end
  questWritten(e)
  enqueueQuest(id)
end

local function onQuestLog()
  local entries, old = questLogEntries(60)
  local zone = currentZone()
  for _, q in ipairs(entries) do
    local id = not q.header and questIdOf(q.id)
    if id then
      local e = questEntry(id)
      if (type(e.name) ~= "string" or e.name == "") and q.title then e.name = q.title end
      if not num(e.qlvl) and q.level and q.level > 0 then e.qlvl = q.level end
      if not old and (type(e.zone) ~= "string" or e.zone == "") and zone ~= "" then e.zone = zone end
      if #q.objectives > 0 then
        local parts = {}
        for _, text in ipairs(q.objectives) do parts[#parts + 1] = cleanText(text) end
        e.obj = table.concat(parts, "\n")
      end
      questWritten(e)
    end
  end
end

-- The back-scan of one quest id; answers whether the quest is now catalogued.
local function backScanQuest(id)
  local title = str(call(ns("C_QuestLog", "GetTitleForQuestID"), id))
    or str(call(ns("QuestUtils", "GetQuestName"), id)) or str(call(ns("C_QuestLog", "GetQuestInfo"), id))
  local rows = tooltipRows("quest:" .. id, function()
    local fn = ns("C_TooltipInfo", "GetHyperlink")
    if type(fn) == "function" then return call(fn, "quest:" .. id) end
    return nil
  end, 18)
  if not title or title == "" then
    -- The first row of the tooltip is its title; tooltipRows starts at the second.
    local fn = ns("C_TooltipInfo", "GetHyperlink")
    local data = type(fn) == "function" and call(fn, "quest:" .. id) or nil
    local first
    if type(data) == "table" and type(data.lines) == "table" and type(data.lines[1]) == "table" then
      first = data.lines[1].leftText
    elseif scanTip then
      local line = _G[SCAN_TIP .. "TextLeft1"]
      first = line and call(line.GetText, line)
    end
    first = cleanText(first)
    if first ~= "" and not isQuestPlaceholder(first) then title = first end
  end
  if not title or title == "" then return false end
  local e = questEntry(id)
  e.name = title
  if type(e.obj) ~= "string" or e.obj == "" then
    local objectives = call(ns("C_QuestLog", "GetQuestObjectives"), id)
    local parts = {}
    if type(objectives) == "table" then
      for i = 1, math.min(#objectives, 8) do
        local o = objectives[i]
        local text = type(o) == "table" and cleanText(o.text) or ""
        if text ~= "" then parts[#parts + 1] = text end
      end
    end
    if #parts > 0 then e.obj = cut(table.concat(parts, " • "), 500) end
  end
  local body = {}
  for _, row in ipairs(rows) do
    local text = cleanText(row[1])
    if text ~= "" and not isQuestPlaceholder(text) then body[#body + 1] = text end
  end
  if #body > 0 then
    local text = table.concat(body, "\n")
    if type(e.obj) ~= "string" or e.obj == "" then
      e.obj = cut(text, 500)
    elseif type(e.desc) ~= "string" or e.desc == "" then
      e.desc = cut(text, 650)
    end
  end
  local function fill(key, value)
    value = num(value)
    if value and value > 0 and (not num(e[key]) or e[key] <= 0) then e[key] = value end
  end
  fill("qlvl", call(ns("C_QuestLog", "GetQuestDifficultyLevel"), id))
  fill("xp", call(api("GetQuestLogRewardXP"), id))
  fill("money", call(api("GetQuestLogRewardMoney"), id))
  questWritten(e)
  return isQuestCatalogued(id)
end
M.backScanQuest = backScanQuest

-- Combat log, chat links and gathering -----------------------------------------------------

local CAST_EVENTS = { SPELL_CAST_SUCCESS = true, SPELL_AURA_APPLIED = true, SPELL_DAMAGE = true }

local function combatNpc(id, name)
  return (entryOf("npcs", tostring(id), function()
    name = str(name)
    return { id = id, name = (name and name ~= "") and name or ("NPC #" .. id), zone = currentZone() }
  end))
end

local function onCombatLog()
  if isRestricted() then return end
  local _, sub, _, srcGuid, srcName, _, _, dstGuid, dstName, _, _, spellId = call(api("CombatLogGetCurrentEventInfo"))
  if CAST_EVENTS[sub] then
    local id = npcIdOf(str(srcGuid))
    spellId = questIdOf(spellId)
    if id and spellId and not session.npcSpells[id .. ":" .. spellId] then
      session.npcSpells[id .. ":" .. spellId] = true
      local e = combatNpc(id, srcName)
      if type(e.casts) ~= "table" then e.casts = {} end
      e.casts[tostring(spellId)] = 1
      stamp(e)
      evict("npcs")
      pcall(recordSpell, spellId)
    end
  elseif sub == "UNIT_DIED" then
    local id = npcIdOf(str(dstGuid))
    if id and not session.deaths[id] then
      session.deaths[id] = true
      local e = combatNpc(id, dstName)
      local zone, _, px, py = getPlayerMapCoords()
      addPin(e, zone, px, py)
      stamp(e)
      evict("npcs")
    end
  end
end

local function onChat(message)
  if isRestricted() or not str(message) or not string.find(message, "|H", 1, true) then return end
  for kind, id in string.gmatch(message, "|H(%a+):(%d+)") do
    local key = kind .. ":" .. id
    if not session.links[key] then
      session.links[key] = true
      if kind == "item" then
        enqueueItem(tonumber(id))
      elseif kind == "spell" or kind == "enchant" then
        pcall(recordSpell, tonumber(id))
      elseif kind == "quest" then
        enqueueQuest(tonumber(id))
      end
    end
  end
end

local function onSpellcastSent(unit, target)
  if unit ~= "player" or inCombat() or (isRestricted() and inRestrictedInstance()) then return end
  local name = cleanText(target)
  if string.len(name) < 3 or string.len(name) > 64 or name == str(call(api("UnitName"), "target")) then return end
  session.objectName, session.objectTime = name, gameTime()
  local zone, _, px, py = getPlayerMapCoords()
  zone = str(zone)
  if not zone or zone == "" or not num(px) or not num(py) then return end
  local e = entryOf("objects", "n:" .. string.lower(name), function()
    return { id = 0, name = name, zone = zone, opens = 0 }
  end)
  if type(e.zone) ~= "string" or e.zone == "" then e.zone = zone end
  addPin(e, zone, px, py)
  stamp(e)
  evict("objects")
end

-- Mail, guild bank, rolls, encounters, inspection ------------------------------------------

local function onMail()
  if inCombat() or throttled("mail", 3.0) then return end
  local n = num(call(api("GetInboxNumItems"))) or 0
  for i = 1, math.min(n, 50) do
    for j = 1, 12 do
      local link = str(call(api("GetInboxItemLink"), i, j))
      if link then takeItem(link) end
    end
  end
end

local function onGuildBank()
  if inCombat() or throttled("guildbank", 4.0) then return end
  local tab = num(call(api("GetCurrentGuildBankTab")))
  if not tab then return end
  for slot = 1, 98 do
    local link = str(call(api("GetGuildBankItemLink"), tab, slot))
    if link then takeItem(link) end
  end
end

local function onInspect()
  if inCombat() or (isRestricted() and inRestrictedInstance()) or not call(api("UnitIsPlayer"), "target") then return end
  for slot = 1, 19 do
    local link = str(call(api("GetInventoryItemLink"), "target", slot))
    if link then pcall(recordItem, link) end
  end
end

-- The back-scan ----------------------------------------------------------------------------

local function newQueue() return { list = {}, head = 1, queued = {}, attempts = {}, retries = {}, retryCount = 0 } end
local queues = { item = newQueue(), quest = newQueue() }
M.queues = queues
local ticking = false

local function pendingOf(q) return #q.list - q.head + 1 end
local function hasWork()
  for _, q in pairs(queues) do
    if pendingOf(q) > 0 or q.retryCount > 0 then return true end
  end
  return false
end

local tick
local function startTicker()
  if ticking or not hasWork() then return end
  ticking = true
  after(BACKSCAN_TICK_SEC, tick)
end

local function push(q, id)
  if q.queued[id] or (q.attempts[id] or 0) >= MAX_ATTEMPTS or pendingOf(q) >= MAX_BACKSCAN_QUEUE then return false end
  q.queued[id] = true
  q.list[#q.list + 1] = id
  return true
end

-- Hands an id to the back-scan unless it is invalid, catalogued, queued, out of attempts or
-- the queue is full; answers whether it was added.
local function enqueuer(q, idOf, catalogued)
  return function(v)
    local id = idOf(v)
    if not id or catalogued(id) or not push(q, id) then return false end
    startTicker()
    return true
  end
end
enqueueItem = enqueuer(queues.item, itemIdOf, isItemCatalogued)
enqueueQuest = enqueuer(queues.quest, questIdOf, isQuestCatalogued)
M.enqueueItem, M.enqueueQuest = enqueueItem, enqueueQuest

local function retryLater(q, id, delay)
  if q.retries[id] == nil then q.retryCount = q.retryCount + 1 end
  q.retries[id] = gameTime() + delay
end

local function requestItemLoad(id)
  call(ns("C_Item", "RequestLoadItemDataByID"), id)
  if not isRestricted() and not inCombat() then tooltipRows("item:" .. id, nil, 2) end
end
local function requestQuestLoad(id)
  call(ns("C_QuestLog", "RequestLoadQuestByID"), id)
  if not isRestricted() and not inCombat() then tooltipRows("quest:" .. id, nil, 2) end
end

local function dueRetries(q, catalogued)
  local t = gameTime()
  for id, due in pairs(q.retries) do
    if due <= t + 1e-9 then
      q.retries[id] = nil
      q.retryCount = q.retryCount - 1
      if not catalogued(id) then push(q, id) end
    end
  end
end

local function work(q, budget, process, request, delay)
  local done = 0
  while done < budget and q.head <= #q.list do
    local id = q.list[q.head]
    q.list[q.head] = false
    q.head = q.head + 1
    q.queued[id] = nil
    done = done + 1
    local ok, full = pcall(process, id)
    if not (ok and full) then
      local attempts = (q.attempts[id] or 0) + 1
      q.attempts[id] = attempts
      if attempts < MAX_ATTEMPTS then
        request(id)
        retryLater(q, id, delay)
      end
    end
  end
  if q.head > #q.list then q.list, q.head = {}, 1 end
end

tick = function()
  if active() and not inCombat() then
    dueRetries(queues.item, isItemCatalogued)
    dueRetries(queues.quest, isQuestCatalogued)
    work(queues.item, BACKSCAN_ITEM_BUDGET, recordItem, requestItemLoad, 2.5)
    work(queues.quest, BACKSCAN_QUEST_BUDGET, backScanQuest, requestQuestLoad, 3.0)
  end
  if hasWork() then
    after(BACKSCAN_TICK_SEC, tick)
  else
    ticking = false
  end
end

local function onLoadResult(q, id, success, catalogued, process)
  id = questIdOf(id)
  if not id or not success or inCombat() or catalogued(id) then return end
  local ok, full = pcall(process, id)
  if not (ok and full) and (q.attempts[id] or 0) < MAX_ATTEMPTS then
    retryLater(q, id, 1.5)
    startTicker()
  end
end

-- Harvests ---------------------------------------------------------------------------------

local function harvestAuctionDatabases()
  local added = 0
  local function add(v) if enqueueItem(v) then added = added + 1 end end
  local queue = CorvantheCodexQueue
  if type(queue) == "table" and type(queue.itemIds) == "table" then
    local flavor = queue.flavor
    if flavor == nil or flavor == "" or flavor == codexTable().flavor then
      for i = 1, #queue.itemIds do add(queue.itemIds[i]) end
    end
  end
  local auctionator = api("Auctionator")
  local memory = type(auctionator) == "table" and type(auctionator.Database) == "table" and auctionator.Database.db
  if type(memory) == "table" then
    for key in pairs(memory) do add(key) end
  end
  local prices = api("AUCTIONATOR_PRICE_DATABASE")
  if type(prices) == "table" then
    for realm, items in pairs(prices) do
      if type(realm) == "string" and string.sub(realm, 1, 2) ~= "__" and type(items) == "table" then
        for key in pairs(items) do
          if key ~= "serialized" and key ~= "version" then add(key) end
        end
      end
    end
  end
  local aux = api("aux_items")
  if type(aux) == "table" then
    for key in pairs(aux) do add(key) end
  end
  return added
end
M.harvestAuctionDatabases = harvestAuctionDatabases

local function harvestCompletedQuests()
  local ids, seen = {}, {}
  local function add(v)
    local id = num(v) or tonumber(v)
    if id and id > 0 and not seen[id] then
      seen[id] = true
      ids[#ids + 1] = id
    end
  end
  local list = call(ns("C_QuestLog", "GetAllCompletedQuestIDs"))
  if type(list) == "table" then for _, id in ipairs(list) do add(id) end end
  local map = call(api("GetQuestsCompleted"))
  if type(map) == "table" then for id in pairs(map) do add(id) end end
  local rec = call(Core.ensureCharacterRecord)
  if type(rec) == "table" and type(rec.quests) == "table" and str(rec.quests.completedCsv) then
    for digits in string.gmatch(rec.quests.completedCsv, "%d+") do add(tonumber(digits)) end
  end
  if #ids == 0 then return 0, 0 end
  local queued = 0
  for _, id in ipairs(ids) do
    if enqueueQuest(id) then queued = queued + 1 end
  end
  table.sort(ids)
  if type(rec) == "table" then
    if type(rec.quests) ~= "table" then rec.quests = {} end
    local parts = {}
    for i, id in ipairs(ids) do parts[i] = string.format("%d", id) end
    rec.quests.completedCsv = table.concat(parts, ",")
    rec.quests.completedCount = #ids
    rec.quests.updatedAt = now()
  end
  return #ids, queued
end
M.harvestCompletedQuests = harvestCompletedQuests

local function onAuctionListings()
  local legacyCount = api("GetNumAuctionItems")
  if type(legacyCount) == "function" then
    local batch = math.min(num(call(legacyCount, "list")) or 0, 40000)
    local direct = batch <= 100 and not inCombat()
    for i = 1, batch do
      local link = str(call(api("GetAuctionItemLink"), "list", i))
      if link then
        if direct and i <= 25 then takeItem(link) else enqueueItem(link) end
      end
    end
  end
  local results = call(ns("C_AuctionHouse", "GetBrowseResults"))
  if type(results) == "table" then
    for i = 1, math.min(#results, 2000) do
      local r = results[i]
      local key = type(r) == "table" and r.itemKey
      if type(key) == "table" then enqueueItem(key.itemID) end
    end
  end
  local replicate = num(call(ns("C_AuctionHouse", "GetNumReplicateItems"))) or 0
  for i = 0, math.min(replicate - 1, 45000) do
    local info = { call(ns("C_AuctionHouse", "GetReplicateItemInfo"), i) }
    local id = num(info[17])
    if id then enqueueItem(id) else enqueueItem(str(call(ns("C_AuctionHouse", "GetReplicateItemLink"), i))) end
  end
end

-- The passive sweep and the manual scan ----------------------------------------------------

local sweepState = { harvested = false, last = nil, waiting = false }
M.sweepState = sweepState

local function sweepItems()
  local direct = 0
  local function consider(link)
    local id = itemIdOf(link)
    if not id or isItemCatalogued(id) then return end
    if direct < 48 then
      direct = direct + 1
      takeItem(link)
    else
      enqueueItem(link)
    end
  end
  for slot = 1, 19 do consider(str(call(api("GetInventoryItemLink"), "player", slot))) end
  local slotsFn = ns("C_Container", "GetContainerNumSlots") or api("GetContainerNumSlots")
  local linkFn = ns("C_Container", "GetContainerItemLink") or api("GetContainerItemLink")
  for bag = 0, 11 do
    local n = num(call(slotsFn, bag)) or 0
    for slot = 1, n do consider(str(call(linkFn, bag, slot))) end
  end
end

local function sweepQuestLog()
  local entries, old = questLogEntries(200, true)
  local header
  for _, q in ipairs(entries) do
    if q.header then
      header = q.title
    else
      local id = questIdOf(q.id)
      if id then
        local e = questEntry(id)
        if q.title then e.name = q.title end
        if q.level and q.level > 0 then e.qlvl = q.level end
        if header and (type(e.zone) ~= "string" or e.zone == "") then e.zone = header end
        if old and (type(e.obj) ~= "string" or e.obj == "") and #q.objectives > 0 then
          local parts = {}
          for j = 1, math.min(#q.objectives, 6) do parts[#parts + 1] = cleanText(q.objectives[j]) end
          e.obj = cut(table.concat(parts, " • "), 500)
        end
        questWritten(e)
      end
    end
  end
end

local function sweepSpellbook()
  local className = str((call(api("UnitClass"), "player")))
  local spells = codexTable().spells
  local taken = 0
  local function consider(id, subText)
    id = questIdOf(id)
    if not id or taken >= 36 or spells[tostring(id)] ~= nil then return end
    taken = taken + 1
    pcall(recordSpell, id, className, subText)
  end
  local lines = ns("C_SpellBook", "GetNumSpellBookSkillLines")
  if type(lines) == "function" then
    local bank = (type(api("Enum")) == "table" and type(Enum.SpellBookSpellBank) == "table" and Enum.SpellBookSpellBank.Player)
      or 0
    for i = 1, math.min(num(call(lines)) or 0, 8) do
      local info = call(ns("C_SpellBook", "GetSpellBookSkillLineInfo"), i)
      if type(info) == "table" then
        local offset, count = num(info.itemIndexOffset) or 0, num(info.numSpellBookItems) or 0
        for index = offset + 1, offset + count do
          local item = call(ns("C_SpellBook", "GetSpellBookItemInfo"), index, bank)
          -- A flyout's action id names the flyout, not a spell: only spell ids are taken.
          if type(item) == "table" then consider(item.spellID, item.subName) end
        end
      end
    end
    return
  end
  for tab = 1, math.min(num(call(api("GetNumSpellTabs"))) or 0, 6) do
    local _, _, offset, count = call(api("GetSpellTabInfo"), tab)
    offset, count = num(offset) or 0, num(count) or 0
    for index = offset + 1, offset + count do
      local _, subText = call(api("GetSpellBookItemName"), index, "spell")
      local kind, spellId = call(api("GetSpellBookItemInfo"), index, "spell")
      if kind ~= "FLYOUT" and kind ~= "PETACTION" then consider(spellId, subText) end
    end
  end
end

local function sweep()
  if not active() or inCombat() then return end
  local t = gameTime()
  if sweepState.last and t - sweepState.last < SWEEP_EVERY_SEC then return end
  sweepState.last = t
  pcall(recordZoneMap)
  pcall(nameplates)
  pcall(sweepItems)
  pcall(sweepQuestLog)
  pcall(sweepSpellbook)
  if not sweepState.harvested then
    sweepState.harvested = true
    pcall(harvestCompletedQuests)
    pcall(harvestAuctionDatabases)
    after(12.0, function() if active() then harvestAuctionDatabases() end end)
  end
end
M.sweep = sweep

local function scheduleSweep(delay)
  if sweepState.waiting then return end
  sweepState.waiting = true
  after(delay or 3.5, function()
    sweepState.waiting = false
    sweep()
  end)
end
M.scheduleSweep = scheduleSweep

local function countEntries(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

function M.scanAndReport()
  sweepState.last = nil
  pcall(sweep)
  local okQuests, completed = pcall(harvestCompletedQuests)
  pcall(harvestAuctionDatabases)
  startTicker()
  local codex = codexTable()
  say(string.format(
    "|cFFD4A853Corvanthe Codex (%s):|r %d items, %d quests (%d completed on char), %d NPCs, %d objects, "
      .. "%d spells, %d recipes saved locally.",
    str(codex.flavor) or "forever", countEntries(codex.items), countEntries(codex.quests), okQuests and completed or 0,
    countEntries(codex.npcs), countEntries(codex.objects), countEntries(codex.spells), countEntries(codex.recipes)))
  local items = pendingOf(queues.item) + queues.item.retryCount
  local quests = pendingOf(queues.quest) + queues.quest.retryCount
  if items + quests > 0 then
    say(string.format(
      "|cFFD4A853Corvanthe Codex:|r Back-scanning %d AH/market items & %d completed quests in background "
        .. "out of combat (/reload when done to flush to disk).",
      items, quests))
  end
end

M.onEnable = function() scheduleSweep(1.0) end

-- The core calls sweep, scanAndReport and onEnable; the rest is there for inspection.
Core.registerModule("codex", M)

-- Events and hooks -------------------------------------------------------------------------

local handlers = {}
local function on(events, fn)
  for _, e in ipairs(events) do handlers[e] = fn end
end

on({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD" }, function()
  refreshClient()
  scheduleSweep(3.5)
end)
on({ "ZONE_CHANGED_NEW_AREA" }, function()
  pcall(recordZoneMap)
  nameplates()
end)
on({ "BAG_UPDATE_DELAYED" }, function() scheduleSweep(3.0) end)
on({ "BANKFRAME_OPENED" }, function()
  pcall(recordNpcUnit, "npc")
  scheduleSweep(3.0)
end)
on({ "GOSSIP_SHOW", "QUEST_GREETING" }, onGossip)
on({ "TRAINER_SHOW", "TRAINER_UPDATE" }, onTrainer)
on({ "CRAFT_SHOW", "CRAFT_UPDATE" }, onCraft)
on({ "TAXIMAP_OPENED", "MAIL_SHOW" }, function() recordNpcUnit("npc") end)
on({ "MAIL_INBOX_UPDATE" }, onMail)
on({ "GUILDBANKBAGSLOTS_CHANGED" }, onGuildBank)
on({ "START_LOOT_ROLL" }, function(rollId)
  local link = str(call(api("GetLootRollItemLink"), rollId))
  if link then takeItem(link) end
end)
on({ "ENCOUNTER_LOOT_RECEIVED" }, function(_, itemId, link)
  takeItem(str(link) or itemId)
end)
on({ "COMBAT_LOG_EVENT_UNFILTERED" }, onCombatLog)
on({ "MERCHANT_SHOW", "MERCHANT_UPDATE" }, onMerchant)
on({ "LOOT_READY", "LOOT_OPENED" }, onLoot)
-- The newer profession window announces its filled list with TRADE_SKILL_LIST_UPDATE.
on({ "TRADE_SKILL_SHOW", "TRADE_SKILL_UPDATE", "TRADE_SKILL_LIST_UPDATE" }, onTradeSkill)
on({ "UNIT_SPELLCAST_SENT" }, onSpellcastSent)
on({ "QUEST_LOG_UPDATE" }, function()
  if inCombat() or throttled("questlog", 5.0) then return end
  onQuestLog()
end)
on({ "INSPECT_READY" }, onInspect)
on({ "QUEST_DETAIL" }, function() onOpenQuest(false) end)
on({ "QUEST_PROGRESS", "QUEST_COMPLETE" }, function() onOpenQuest(true) end)
on({ "QUEST_ACCEPTED" }, onQuestAccepted)
on({ "QUEST_TURNED_IN" }, function(...)
  onQuestTurnedIn(...)
  after(2.0, function() if active() then harvestCompletedQuests() end end)
end)
on({ "AUCTION_HOUSE_SHOW", "AUCTION_HOUSE_CLOSED" }, function()
  pcall(recordNpcUnit, "npc")
  harvestAuctionDatabases()
end)
on({ "AUCTION_ITEM_LIST_UPDATE", "REPLICATE_ITEM_LIST_UPDATE", "AUCTION_HOUSE_BROWSE_RESULTS_UPDATED",
  "AUCTION_HOUSE_BROWSE_RESULTS_ADDED" }, onAuctionListings)
on({ "ITEM_DATA_LOAD_RESULT" }, function(id, success)
  onLoadResult(queues.item, id, success, isItemCatalogued, recordItem)
end)
on({ "QUEST_DATA_LOAD_RESULT" }, function(id, success)
  onLoadResult(queues.quest, id, success, isQuestCatalogued, backScanQuest)
end)
on({ "PLAYER_TARGET_CHANGED" }, function() recordNpcUnit("target") end)
on({ "UPDATE_MOUSEOVER_UNIT" }, function()
  if throttled("mouseover", 0.35) then return end
  recordNpcUnit("mouseover")
end)
on({ "NAME_PLATE_UNIT_ADDED" }, function(unit) recordNpcUnit(unit) end)

local CHAT_EVENTS = { "CHAT_MSG_LOOT", "CHAT_MSG_SYSTEM", "CHAT_MSG_PARTY", "CHAT_MSG_PARTY_LEADER", "CHAT_MSG_RAID",
  "CHAT_MSG_RAID_LEADER", "CHAT_MSG_GUILD", "CHAT_MSG_CHANNEL", "CHAT_MSG_SAY", "CHAT_MSG_YELL", "CHAT_MSG_WHISPER" }
on(CHAT_EVENTS, onChat)

-- Events that the restricted clients do not get.
local UNRESTRICTED = { NAME_PLATE_UNIT_ADDED = true, ENCOUNTER_LOOT_RECEIVED = true, COMBAT_LOG_EVENT_UNFILTERED = true }
for _, e in ipairs(CHAT_EVENTS) do UNRESTRICTED[e] = true end

function M.handle(event, ...)
  if not active() then return end
  local fn = handlers[event]
  if fn then pcall(fn, ...) end
end

-- The item-tooltip hooks: the structured tooltip post-call where the game has one, else
-- the game tooltip's scripts (also the source of hovered world-object names).
local function hoveredItem(id, link)
  if not active() or inCombat() then return end
  local key = link or id
  local itemId = itemIdOf(key)
  if not itemId or itemId == session.lastHovered then return end
  session.lastHovered = itemId
  takeItem(key)
end

local function installHooks()
  local processor = api("TooltipDataProcessor")
  local enum = api("Enum")
  if type(processor) == "table" and type(processor.AddTooltipPostCall) == "function" and type(enum) == "table"
    and type(enum.TooltipDataType) == "table" and enum.TooltipDataType.Item ~= nil then
    pcall(processor.AddTooltipPostCall, enum.TooltipDataType.Item, function(tooltip, data)
      local link
      if type(tooltip) == "table" and type(tooltip.GetItem) == "function" then
        local ok, _, l = pcall(tooltip.GetItem, tooltip)
        if ok then link = str(l) end
      end
      pcall(hoveredItem, type(data) == "table" and data.id or nil, link)
    end)
    return
  end
  if isRestricted() then return end
  local tip = api("GameTooltip")
  if type(tip) ~= "table" or type(tip.HookScript) ~= "function" then return end
  pcall(tip.HookScript, tip, "OnTooltipSetItem", function(self)
    local ok, _, link = pcall(self.GetItem, self)
    if ok and str(link) then pcall(hoveredItem, nil, link) end
  end)
  pcall(tip.HookScript, tip, "OnShow", function()
    if not active() or call(api("UnitExists"), "mouseover") then return end
    local line = api("GameTooltipTextLeft1")
    local text = line and cleanText(call(line.GetText, line)) or ""
    if string.len(text) >= 3 and string.len(text) <= 64 then
      session.objectName, session.objectTime = text, gameTime()
    end
  end)
end

if type(api("CreateFrame")) == "function" then
  local frame = CreateFrame("Frame", "CorvantheCodexFrame")
  local restricted = isRestricted()
  for event in pairs(handlers) do
    if not (restricted and UNRESTRICTED[event]) then pcall(frame.RegisterEvent, frame, event) end
  end
  frame:SetScript("OnEvent", function(_, event, ...) M.handle(event, ...) end)
  pcall(installHooks)
end
