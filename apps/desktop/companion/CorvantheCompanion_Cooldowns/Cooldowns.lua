-- Corvanthe Companion: tradeskill cooldowns. Finds the character's profession cooldowns of
-- an hour or more and records in the character record when each is ready again.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local MIN = Core.MIN_COOLDOWN_SECONDS
local MAX = Core.MAX_COOLDOWN_SECONDS
local WRAP = Core.UINT32_WRAP_SECONDS
local floor = math.floor

local function T(words) return "Transmute: " .. words end

-- id, kind, name, profession, minimum and maximum interface number.
local function entries(min, max, profession, kind, list)
  local out = {}
  for _, e in ipairs(list) do
    out[#out + 1] = { id = e[2], kind = kind, name = e[1], profession = e[3] or profession, min = min, max = max }
  end
  return out
end

local KNOWN_COOLDOWNS = {}
local function add(list)
  for _, e in ipairs(list) do KNOWN_COOLDOWNS[#KNOWN_COOLDOWNS + 1] = e end
end
add(entries(10000, 19999, "Leatherworking", "item", { { "Salt Shaker", 15846 } }))
add(entries(10000, 19999, "Tailoring", "spell", { { "Mooncloth", 18560 } }))
add(entries(10000, 19999, "Alchemy", "spell", {
  { T("Arcanite"), 17187 }, { T("Iron to Gold"), 11479 }, { T("Mithril to Truesilver"), 11480 },
  { T("Air to Fire"), 17559 }, { T("Fire to Earth"), 17560 }, { T("Earth to Water"), 17561 },
  { T("Water to Air"), 17562 }, { T("Undeath to Water"), 17563 }, { T("Water to Undeath"), 17564 },
  { T("Life to Earth"), 17565 }, { T("Earth to Life"), 17566 }, { T("Elemental Fire"), 25146 },
}))
add(entries(20000, 29999, "Tailoring", "spell", {
  { "Primal Mooncloth", 26751 }, { "Spellcloth", 31373 }, { "Shadowcloth", 36686 },
}))
add(entries(20000, 29999, "Alchemy", "spell", {
  { T("Primal Might"), 29688 }, { T("Primal Air to Fire"), 28566 }, { T("Primal Earth to Water"), 28567 },
  { T("Primal Fire to Earth"), 28568 }, { T("Primal Water to Air"), 28569 }, { T("Primal Shadow to Water"), 28580 },
  { T("Primal Water to Shadow"), 28581 }, { T("Primal Mana to Fire"), 28582 }, { T("Primal Fire to Mana"), 28583 },
  { T("Primal Life to Earth"), 28584 }, { T("Primal Earth to Life"), 28585 }, { T("Earthstorm Diamond"), 32765 },
  { T("Skyfire Diamond"), 32766 },
}))
add(entries(30000, 39999, "Tailoring", "spell", {
  { "Glacial Bag", 56005 }, { "Ebonweave", 56002 }, { "Moonshroud", 56001 }, { "Spellweave", 56003 },
}))
add(entries(30000, 39999, "Alchemy", "spell", { { T("Titanium"), 60350 } }))
add(entries(40000, 49999, "Tailoring", "spell", {
  { "Dream of Skywall", 75141 }, { "Dream of Deepholm", 75142 }, { "Dream of Hyjal", 75144 },
  { "Dream of Ragnaros", 75145 }, { "Dream of Azshara", 75146 },
}))
add(entries(40000, 49999, "Alchemy", "spell", { { T("Living Elements"), 78866 }, { T("Truegold"), 80243 } }))
add(entries(50000, 59999, nil, "spell", {
  { "Imperial Silk", 125557, "Tailoring" }, { "Lightning Steel Ingot", 138646, "Blacksmithing" },
  { "Balanced Trillium Ingot", 143255, "Blacksmithing" }, { "Jard's Peculiar Energy Source", 139176, "Engineering" },
  { T("Living Steel"), 114780, "Alchemy" }, { "Scroll of Wisdom", 112996, "Inscription" },
  { "Serpent's Heart", 140050, "Jewelcrafting" }, { "Sha Crystal", 116499, "Enchanting" },
  { "Hardened Magnificent Hide", 142976, "Leatherworking" }, { "Magnificence of Leather", 140040, "Leatherworking" },
  { "Magnificence of Scales", 140041, "Leatherworking" },
}))

local M = { KNOWN_COOLDOWNS = KNOWN_COOLDOWNS }

local function isnum(v) return type(v) == "number" and v == v end

local function toc() return Core.getClientTocVersion() end

local function inRange(min, max)
  local v = toc()
  return v == 0 or (v >= min and v <= max)
end

local NOTABLE = {
  { 0, 19999, exact = { ["mooncloth"] = true }, prefixes = { "transmute:" } },
  { 20000, 29999, exact = { ["primal mooncloth"] = true, ["spellcloth"] = true, ["shadowcloth"] = true,
    ["transmute: primal might"] = true, ["transmute: earthstorm diamond"] = true,
    ["transmute: skyfire diamond"] = true }, prefixes = { "transmute: primal " } },
  { 30000, 39999, exact = { ["glacial bag"] = true, ["ebonweave"] = true, ["moonshroud"] = true,
    ["spellweave"] = true, ["transmute: titanium"] = true }, prefixes = {} },
  { 40000, 49999, exact = { ["transmute: truegold"] = true, ["transmute: living elements"] = true },
    prefixes = { "dream of " } },
  { 50000, 59999, exact = { ["imperial silk"] = true, ["lightning steel ingot"] = true,
    ["balanced trillium ingot"] = true, ["scroll of wisdom"] = true, ["serpent's heart"] = true,
    ["jard's peculiar energy source"] = true, ["hardened magnificent hide"] = true,
    ["magnificence of leather"] = true, ["magnificence of scales"] = true, ["sha crystal"] = true,
    ["transmute: living steel"] = true }, prefixes = {} },
}

function M.isNotableCooldownRecipe(name)
  if type(name) ~= "string" then return false end
  local lower = string.lower(name)
  for _, group in ipairs(NOTABLE) do
    if inRange(group[1], group[2]) then
      if group.exact[lower] then return true end
      for _, prefix in ipairs(group.prefixes) do
        if string.sub(lower, 1, #prefix) == prefix then return true end
      end
    end
  end
  return false
end

function M.computeSpellOrItemRemaining(start, duration, enabled, uptime)
  if enabled == false or enabled == 0 then return 0 end
  if not isnum(start) or not isnum(duration) or not isnum(uptime) then return 0 end
  if start == 0 or duration < MIN or duration > MAX then return 0 end
  if math.abs(start - 4294967.295) <= 0.05 and math.abs(uptime - start) > 5 then return 0 end
  local k = floor((uptime + 5 - start) / WRAP)
  if k > 0 then start = start + k * WRAP end
  local remaining = start + duration - uptime
  if remaining <= 0 or remaining > duration + 5 or remaining > MAX then return 0 end
  return remaining
end

function M.recordCooldown(rec, now, fallbackKey, name, profession, remaining, duration, authoritative)
  remaining = isnum(remaining) and remaining or 0
  if remaining > MAX then return false end
  if remaining < 0 then remaining = 0 end
  local label = (type(name) == "string" and name ~= "") and name or fallbackKey
  if type(label) ~= "string" or label == "" then return false end
  local lower = string.lower(label)
  local key = "cd:" .. lower
  if type(rec.cooldowns) ~= "table" then rec.cooldowns = {} end
  local cooldowns = rec.cooldowns
  local readyAt = floor(now + remaining)
  local saysReady = remaining <= 0

  for k, cd in pairs(cooldowns) do
    if k ~= key and type(cd) == "table" and type(cd.name) == "string" and string.lower(cd.name) == lower then
      if saysReady and not authoritative and isnum(cd.readyAt) then
        local repaired = Core.sanitizeReadyAt(cd.readyAt, now)
        if repaired > readyAt then readyAt = repaired end
      end
      cooldowns[k] = nil
    end
  end

  local old = cooldowns[key]
  if type(old) == "table" and isnum(old.readyAt) then
    local oldReady = Core.sanitizeReadyAt(old.readyAt, now)
    if saysReady and oldReady > 0 and ((not authoritative and oldReady > now) or oldReady <= now) then
      readyAt = oldReady
    end
  end

  local dur
  -- A duration of 0 says nothing about the cooldown's length: the old one stays.
  if isnum(duration) and duration > 0 and duration >= remaining and duration <= MAX then
    dur = floor(duration)
  elseif type(old) == "table" and isnum(old.duration) then
    dur = old.duration
  else
    dur = floor(remaining)
  end
  local prof = (type(profession) == "string" and profession ~= "") and profession
    or (type(old) == "table" and type(old.profession) == "string" and old.profession) or "Trade Skill"
  cooldowns[key] = {
    name = label,
    profession = prof,
    readyAt = readyAt,
    duration = (dur and dur > 0) and dur or nil,
    recordedAt = now,
  }
  return true
end

local castThisSession = {}

local function spellName(entry)
  if C_Spell and type(C_Spell.GetSpellName) == "function" then
    local ok, n = pcall(C_Spell.GetSpellName, entry.id)
    if ok and Core.isSafeString(n) and n ~= "" then return n end
  end
  if type(GetSpellInfo) == "function" then
    local ok, n = pcall(GetSpellInfo, entry.id)
    if ok and Core.isSafeString(n) and n ~= "" then return n end
  end
  return entry.name
end

local function spellKnown(id)
  if castThisSession[id] then return true end
  if C_SpellBook and type(C_SpellBook.IsSpellKnown) == "function" and C_SpellBook.IsSpellKnown(id) then return true end
  if C_SpellBook and type(C_SpellBook.IsSpellInSpellBook) == "function" and C_SpellBook.IsSpellInSpellBook(id) then
    return true
  end
  if type(IsSpellKnown) == "function" and IsSpellKnown(id) then return true end
  if type(IsPlayerSpell) == "function" and IsPlayerSpell(id) then return true end
  return false
end

local function spellCooldown(id)
  if C_Spell and type(C_Spell.GetSpellCooldown) == "function" then
    local ok, info = pcall(C_Spell.GetSpellCooldown, id)
    if ok and type(info) == "table" then return info.startTime, info.duration, info.isEnabled end
  end
  if type(GetSpellCooldown) == "function" then
    local ok, start, duration, enabled = pcall(GetSpellCooldown, id)
    if ok then return start, duration, enabled end
  end
  return nil
end

local function itemCount(id)
  local fn = (C_Item and C_Item.GetItemCount) or GetItemCount
  if type(fn) ~= "function" then return 0 end
  local ok, n = pcall(fn, id, true)
  return (ok and isnum(n)) and n or 0
end

local function itemCooldown(id)
  local fn = (C_Container and C_Container.GetItemCooldown) or (C_Item and C_Item.GetItemCooldown) or GetItemCooldown
  if type(fn) ~= "function" then return nil end
  local ok, start, duration, enabled = pcall(fn, id)
  if ok then return start, duration, enabled end
  return nil
end

local function itemName(entry)
  local fn = GetItemInfo or (C_Item and C_Item.GetItemInfo)
  if type(fn) == "function" then
    local ok, n = pcall(fn, entry.id)
    if ok and Core.isSafeString(n) and n ~= "" then return n end
  end
  return entry.name
end

local function uptime()
  return type(GetTime) == "function" and GetTime() or 0
end

local function scanKnown(rec, now)
  for _, entry in ipairs(KNOWN_COOLDOWNS) do
    if inRange(entry.min, entry.max) then
      if entry.kind == "item" then
        if itemCount(entry.id) >= 1 then
          local start, duration, enabled = itemCooldown(entry.id)
          local remaining = M.computeSpellOrItemRemaining(start, duration, enabled, uptime())
          local authoritative = start == 0 and duration == 0 and (enabled == 1 or enabled == true)
          M.recordCooldown(rec, now, "cd:" .. string.lower(entry.name), itemName(entry), entry.profession, remaining,
            remaining > 0 and duration or 0, authoritative)
        end
      else
        local label = spellName(entry)
        local tracked = type(rec.cooldowns) == "table" and rec.cooldowns["cd:" .. string.lower(label)] ~= nil
        if spellKnown(entry.id) or tracked then
          local start, duration, enabled = spellCooldown(entry.id)
          local remaining = M.computeSpellOrItemRemaining(start, duration, enabled, uptime())
          M.recordCooldown(rec, now, "cd:" .. string.lower(entry.name), label, entry.profession, remaining,
            remaining > 0 and duration or 0, false)
        end
      end
    end
  end
end

local function trackedOrNotable(rec, name)
  local tracked = type(rec.cooldowns) == "table" and rec.cooldowns["cd:" .. string.lower(name)] ~= nil
  return tracked, M.isNotableCooldownRecipe(name)
end

local function scanModernTradeSkill(rec, now)
  local ui = C_TradeSkillUI
  if type(ui) ~= "table" or type(ui.GetAllRecipeIDs) ~= "function" or type(ui.GetRecipeCooldown) ~= "function" then
    return false
  end
  if type(ui.IsTradeSkillReady) == "function" and not ui.IsTradeSkillReady() then return false end
  if type(ui.IsDataSourceChanging) == "function" and ui.IsDataSourceChanging() then return false end
  local ok, ids = pcall(ui.GetAllRecipeIDs)
  if not ok or type(ids) ~= "table" or #ids == 0 then return false end
  local profession
  if type(ui.GetBaseProfessionInfo) == "function" then
    local okB, info = pcall(ui.GetBaseProfessionInfo)
    if okB and type(info) == "table" and Core.isSafeString(info.professionName) and info.professionName ~= "" then
      profession = info.professionName
    end
  end
  if not profession and type(GetTradeSkillLine) == "function" then
    local line = GetTradeSkillLine()
    if Core.isSafeString(line) and line ~= "" and line ~= "UNKNOWN" then profession = line end
  end
  profession = profession or "Trade Skill"
  for _, id in ipairs(ids) do
    local okInfo, info = pcall(ui.GetRecipeInfo, id)
    if okInfo and type(info) == "table" and info.learned and Core.isSafeString(info.name) and info.name ~= "" then
      local name = info.name
      local tracked, notable = trackedOrNotable(rec, name)
      local okCd, cooldown, isDay, charges, maxCharges = pcall(ui.GetRecipeCooldown, id)
      if okCd then
        cooldown = isnum(cooldown) and cooldown or 0
        local worth = cooldown >= MIN or isDay or tracked or notable
        if isnum(maxCharges) and maxCharges > 1 then
          if isnum(charges) and charges <= 0 and cooldown > 10 and cooldown <= MAX and worth then
            M.recordCooldown(rec, now, nil, name, profession, cooldown, isDay and math.max(cooldown, 86400) or cooldown,
              false)
          elseif tracked or notable then
            M.recordCooldown(rec, now, nil, name, profession, 0, nil, true)
          end
        elseif cooldown > 10 and cooldown <= MAX then
          if worth then
            M.recordCooldown(rec, now, nil, name, profession, cooldown, isDay and math.max(cooldown, 86400) or cooldown,
              false)
          end
        elseif cooldown <= 0 and (tracked or notable) then
          M.recordCooldown(rec, now, nil, name, profession, 0, nil, true)
        end
      end
    end
  end
  return true
end

local function scanLegacyTradeSkill(rec, now)
  if type(GetNumTradeSkills) ~= "function" or type(GetTradeSkillInfo) ~= "function" then return false end
  local profession = type(GetTradeSkillLine) == "function" and GetTradeSkillLine() or nil
  if not Core.isSafeString(profession) or profession == "" or profession == "UNKNOWN" then return false end
  local okN, count = pcall(GetNumTradeSkills)
  if not okN or not isnum(count) then return false end
  for i = 1, count do
    local ok, name, kind = pcall(GetTradeSkillInfo, i)
    if ok and Core.isSafeString(name) and name ~= "" and kind ~= "header" and kind ~= "subheader" then
      local tracked, notable = trackedOrNotable(rec, name)
      local cooldown = 0
      if type(GetTradeSkillCooldown) == "function" then
        local okCd, cd = pcall(GetTradeSkillCooldown, i)
        if okCd and isnum(cd) then cooldown = cd end
      end
      if cooldown > 10 and cooldown <= MAX then
        if cooldown >= MIN or tracked or notable then
          M.recordCooldown(rec, now, nil, name, profession, cooldown, cooldown, false)
        end
      elseif cooldown <= 0 and (tracked or notable) then
        M.recordCooldown(rec, now, nil, name, profession, 0, nil, true)
      end
    end
  end
  return true
end

function M.scanKnown()
  local rec, now = Core.ensureCharacterRecord()
  if not rec then return end
  scanKnown(rec, now)
end

function M.scan()
  local rec, now = Core.ensureCharacterRecord()
  if not rec then return end
  scanKnown(rec, now)
  if not scanModernTradeSkill(rec, now) then scanLegacyTradeSkill(rec, now) end
end

M.onEnable = M.scanKnown

Core.registerModule("cooldowns", M)

-- Events and timing ----------------------------------------------------------------------

local function active() return Core.isModuleActive("cooldowns") end

local function after(delay, fn)
  if C_Timer and type(C_Timer.After) == "function" then
    C_Timer.After(delay, fn)
  else
    fn()
  end
end

local function professionWindowShown()
  for _, name in ipairs({ "ProfessionsFrame", "TradeSkillFrame", "CraftFrame", "SkilletFrame", "ATSWFrame" }) do
    local frame = _G and _G[name] or nil
    if type(frame) == "table" and frame.IsShown and frame:IsShown() then return true end
  end
  return false
end

local function backgroundScan()
  if not active() then return end
  if professionWindowShown() then pcall(M.scan) else pcall(M.scanKnown) end
end

local eventScanPending = false
local function scheduleEventScan(delay)
  if Core.inCombat() or eventScanPending then return end
  eventScanPending = true
  after(delay or 0.45, function()
    eventScanPending = false
    if active() and not Core.inCombat() then backgroundScan() end
  end)
end

local burst = 0
local function scanBurst()
  burst = burst + 1
  local mine = burst
  pcall(M.scan)
  after(0.35, function() if mine == burst and active() then pcall(M.scan) end end)
  after(1.2, function() if mine == burst and active() then pcall(M.scan) end end)
end

local knownSpellIds = {}
for _, entry in ipairs(KNOWN_COOLDOWNS) do
  if entry.kind == "spell" then knownSpellIds[entry.id] = true end
end

if type(CreateFrame) == "function" then
  local frame = CreateFrame("Frame", "CorvantheCompanionCooldownsFrame")
  for _, e in ipairs({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "UNIT_SPELLCAST_SUCCEEDED", "SPELL_UPDATE_COOLDOWN",
    "BAG_UPDATE_COOLDOWN", "TRADE_SKILL_SHOW", "TRADE_SKILL_UPDATE", "TRADE_SKILL_LIST_UPDATE", "CRAFT_SHOW",
    "CRAFT_UPDATE" }) do
    pcall(frame.RegisterEvent, frame, e)
  end
  frame:SetScript("OnEvent", function(_, event, unit, _, spellId)
    if not active() then return end
    if event == "PLAYER_LOGIN" or event == "PLAYER_ENTERING_WORLD" then
      pcall(M.scanKnown)
      after(2.0, function() if active() and not Core.inCombat() then pcall(M.scanKnown) end end)
    elseif event == "UNIT_SPELLCAST_SUCCEEDED" then
      if unit ~= "player" then return end
      if knownSpellIds[spellId] then castThisSession[spellId] = true end
      if not Core.inCombat() then
        scheduleEventScan(0.4)
        after(1.5, backgroundScan)
      end
    elseif event == "SPELL_UPDATE_COOLDOWN" or event == "BAG_UPDATE_COOLDOWN" then
      scheduleEventScan(0.5)
    else
      scanBurst()
    end
  end)
end
