-- Corvanthe Companion: the core hub. Owns CorvantheCompanionDB and the per-character record,
-- the helpers the child add-ons call through CorvantheCompanionCore, the module manager,
-- the minimap button, the slash commands and the armory capture.

local Core = {}
CorvantheCompanionCore = Core

Core.MIN_COOLDOWN_SECONDS = 3600
Core.MAX_COOLDOWN_SECONDS = 14 * 86400
Core.UINT32_WRAP_SECONDS = 4294967.296
Core.UINT32_WRAP_INT = 4294967
Core.HISTORY_LIMIT = 60
Core.modules = {}

Core.CHILD_DEFS = {
  { key = "cooldowns", addon = "CorvantheCompanion_Cooldowns", title = "Tradeskill Cooldowns", color = "FF5EEAD4",
    desc = "Tracks 1h+ profession cooldowns (Arcanite, Mooncloth, Salt Shaker, etc.) across alts." },
  { key = "guide", addon = "CorvantheCompanion_Guide", title = "Leveling Guide & HUD", color = "FFF5D78E",
    desc = "In-game 1-60 WoW Forever class/spec leveling HUD, quest sync & skill trainer guide." },
  { key = "codex", addon = "CorvantheCompanion_Codex", title = "Passive Codex Collector", color = "FFC084FC",
    desc = "Out-of-combat passive item tooltips, spells, quests, NPC spawns & loot drop collector." },
}

local PREFIX = "|cFFD4A853Corvanthe Companion:|r "
local MAX = Core.MAX_COOLDOWN_SECONDS
local floor = math.floor

local function say(text)
  if DEFAULT_CHAT_FRAME and DEFAULT_CHAT_FRAME.AddMessage then
    DEFAULT_CHAT_FRAME:AddMessage(text)
  elseif print then
    print(text)
  end
end
Core.print = say

local function isnum(v) return type(v) == "number" and v == v end

function Core.atan2(y, x)
  if math.atan2 then return math.atan2(y, x) end
  if x > 0 then return math.atan(y / x) end
  if x < 0 and y >= 0 then return math.atan(y / x) + math.pi end
  if x < 0 and y < 0 then return math.atan(y / x) - math.pi end
  if y > 0 then return math.pi / 2 end
  if y < 0 then return -math.pi / 2 end
  return 0
end

-- Game editions and secret values ------------------------------------------------------

function Core.getClientTocVersion()
  if type(GetBuildInfo) ~= "function" then return 0 end
  local ok, _, _, _, toc = pcall(GetBuildInfo)
  if ok and isnum(toc) then return toc end
  return 0
end

function Core.isForeverClient()
  local toc = Core.getClientTocVersion()
  if toc >= 16000 and toc < 20000 then return true end
  local realm = type(GetRealmName) == "function" and GetRealmName() or nil
  return type(realm) == "string" and string.find(string.lower(realm), "forever", 1, true) ~= nil
end

function Core.isRestrictedApiClient()
  if Core.isForeverClient() then return true end
  if Core.getClientTocVersion() >= 120000 then return true end
  return type(issecretvalue) == "function" or C_Secrets ~= nil
end

function Core.isInRestrictedInstance()
  if type(IsInInstance) ~= "function" then return false end
  local inside, kind = IsInInstance()
  if not inside then return false end
  return kind == "party" or kind == "raid" or kind == "arena" or kind == "pvp" or kind == "scenario"
end

function Core.isSecretValue(v)
  if type(issecretvalue) == "function" and issecretvalue(v) then return true end
  if type(canaccessvalue) == "function" and canaccessvalue(v) == false then return true end
  if type(v) == "table" and type(issecrettable) == "function" and issecrettable(v) then return true end
  return false
end

function Core.isSafeString(v) return type(v) == "string" and not Core.isSecretValue(v) end
function Core.isSafeNumber(v) return isnum(v) and not Core.isSecretValue(v) end

local RACE_KEYS = {
  tauren = "tauren", orc = "orc", troll = "troll", human = "human", dwarf = "dwarf", nightelf = "nightelf",
  gnome = "gnome", skyborne = "skyborne", scourge = "undead", undead = "undead", forsaken = "undead",
}

function Core.normalizeRaceKey(raceFile, raceName)
  for _, raw in ipairs({ raceFile, raceName }) do
    if Core.isSafeString(raw) then
      local key = RACE_KEYS[string.lower((string.gsub(raw, "%s", "")))]
      if key then return key end
    end
  end
  return nil
end

-- Character identity and position ------------------------------------------------------

function Core.getCharKey()
  local name = type(UnitName) == "function" and UnitName("player") or nil
  if not Core.isSafeString(name) or name == "" or name == "Unknown" or name == UNKNOWNOBJECT then return nil end
  local realm = type(GetRealmName) == "function" and GetRealmName() or nil
  if not Core.isSafeString(realm) or realm == "" then realm = "Unknown" end
  return realm .. " - " .. name, name, realm
end

function Core.getPlayerMapCoords()
  local zone = type(GetRealZoneText) == "function" and GetRealZoneText() or nil
  if not Core.isSafeString(zone) or zone == "" then zone = type(GetZoneText) == "function" and GetZoneText() or nil end
  local sub = type(GetSubZoneText) == "function" and GetSubZoneText() or nil
  if not Core.isSafeString(zone) then zone = nil end
  if not Core.isSafeString(sub) then sub = nil end
  if Core.isRestrictedApiClient() and Core.isInRestrictedInstance() then return zone, sub, nil, nil end
  if not (C_Map and C_Map.GetBestMapForUnit and C_Map.GetPlayerMapPosition) then return zone, sub, nil, nil end
  local okMap, mapId = pcall(C_Map.GetBestMapForUnit, "player")
  if not okMap or not Core.isSafeNumber(mapId) then return zone, sub, nil, nil end
  local okPos, pos = pcall(C_Map.GetPlayerMapPosition, mapId, "player")
  if not okPos or type(pos) ~= "table" or not pos.GetXY then return zone, sub, nil, nil, mapId end
  local x, y = pos:GetXY()
  if not Core.isSafeNumber(x) or not Core.isSafeNumber(y) or (x == 0 and y == 0) then return zone, sub, nil, nil, mapId end
  return zone, sub, floor(x * 1000 + 0.5) / 10, floor(y * 1000 + 0.5) / 10, mapId
end

-- Cooldown repair ----------------------------------------------------------------------

function Core.sanitizeReadyAt(readyAt, refTime)
  if not isnum(readyAt) or readyAt <= 0 then return 0 end
  if isnum(refTime) and refTime > 0 and readyAt > refTime + MAX then
    local unwrapped = floor(readyAt - Core.UINT32_WRAP_INT)
    if unwrapped >= refTime - 90 * 86400 and unwrapped <= refTime + MAX then return unwrapped end
    return floor(refTime)
  end
  return floor(readyAt)
end

local function endsWith(text, suffix)
  return #text >= #suffix and string.sub(text, -#suffix) == suffix
end

function Core.sanitizeAllSavedCooldowns(now)
  local db = CorvantheCompanionDB
  if type(db) ~= "table" or type(db.characters) ~= "table" then return end
  for key, rec in pairs(db.characters) do
    if type(key) == "string" and (key == "Unknown - Unknown" or endsWith(key, " - Unknown")) then
      db.characters[key] = nil
    elseif type(rec) == "table" and type(rec.cooldowns) == "table" then
      local charRef = (isnum(rec.lastSeen) and rec.lastSeen > 0) and rec.lastSeen or now
      local out = {}
      for _, cd in pairs(rec.cooldowns) do
        if type(cd) == "table" and type(cd.name) == "string" and cd.name ~= "" then
          local ref = (isnum(cd.recordedAt) and cd.recordedAt > 0) and cd.recordedAt or charRef
          local readyAt = Core.sanitizeReadyAt(cd.readyAt, ref)
          if readyAt > now + MAX then readyAt = Core.sanitizeReadyAt(readyAt, now) end
          if readyAt > 0 then
            local k = "cd:" .. string.lower(cd.name)
            local prev = out[k]
            if not prev or readyAt > prev.readyAt then
              local duration = isnum(cd.duration) and floor(cd.duration) or 0
              out[k] = {
                name = cd.name,
                profession = type(cd.profession) == "string" and cd.profession or "Trade Skill",
                readyAt = readyAt,
                duration = (duration > 0 and duration <= MAX) and duration or nil,
                recordedAt = (isnum(cd.recordedAt) and cd.recordedAt > 0) and floor(cd.recordedAt) or nil,
              }
            end
          end
        end
      end
      rec.cooldowns = out
    end
  end
end

-- Saved variables and the character record ---------------------------------------------

function Core.ensureDB()
  if type(CorvantheCompanionDB) ~= "table" then CorvantheCompanionDB = {} end
  local db = CorvantheCompanionDB
  if type(db.characters) ~= "table" then db.characters = {} end
  if type(db.disabledModules) ~= "table" then db.disabledModules = {} end
  db.schemaVersion = 3
  return db
end

local recordHooks = {}
function Core.registerRecordHook(fn)
  if type(fn) == "function" then recordHooks[#recordHooks + 1] = fn end
end

local function safeCall(fn, ...)
  if type(fn) ~= "function" then return false end
  local ok, a, b = pcall(fn, ...)
  if ok then return true, a, b end
  return false
end

local function refreshTelemetry(rec)
  if type(UnitClass) == "function" then
    local _, classFile = UnitClass("player")
    if Core.isSafeString(classFile) and classFile ~= "" then rec.class = classFile end
  end
  if type(rec.class) ~= "string" then rec.class = "UNKNOWN" end
  if type(UnitRace) == "function" then
    local raceName, raceFile = UnitRace("player")
    if Core.isSafeString(raceFile) and raceFile ~= "" then
      rec.race = raceFile
    elseif Core.isSafeString(raceName) and raceName ~= "" then
      rec.race = raceName
    end
    local key = Core.normalizeRaceKey(raceFile, raceName)
    if key then rec.raceKey = key end
  end
  if type(UnitLevel) == "function" then
    local level = UnitLevel("player")
    if Core.isSafeNumber(level) and level > 0 then rec.level = level end
  end
  if type(UnitXP) == "function" then
    local xp = UnitXP("player")
    if Core.isSafeNumber(xp) then rec.xp = xp end
    local xpMax = type(UnitXPMax) == "function" and UnitXPMax("player") or nil
    if Core.isSafeNumber(xpMax) and xpMax > 0 then rec.xpMax = xpMax end
  end
  local zone, sub, x, y, mapId = Core.getPlayerMapCoords()
  if zone and zone ~= "" then rec.zone = zone end
  if sub and sub ~= "" then rec.subZone = sub else rec.subZone = nil end
  if type(GetBindLocation) == "function" then
    local bind = GetBindLocation()
    if Core.isSafeString(bind) and bind ~= "" then rec.bindLocation = bind end
  end
  if x and y then
    rec.x, rec.y = x, y
    if mapId then rec.mapId = mapId end
  end
end

function Core.ensureCharacterRecord()
  local key, name, realm = Core.getCharKey()
  if not key then return nil end
  local db = Core.ensureDB()
  local now = type(time) == "function" and time() or 0
  Core.sanitizeAllSavedCooldowns(now)
  local rec = db.characters[key]
  if type(rec) ~= "table" then
    rec = { cooldowns = {} }
    db.characters[key] = rec
  end
  rec.name, rec.realm, rec.lastSeen = name, realm, now
  if type(rec.cooldowns) ~= "table" then rec.cooldowns = {} end
  if type(rec.quests) ~= "table" then rec.quests = { completedCsv = "", active = {} } end
  if type(rec.guide) ~= "table" then
    rec.guide = { progress = {}, stepNotes = {}, history = {}, hud = { autoSync = true } }
  end
  refreshTelemetry(rec)
  for _, hook in ipairs(recordHooks) do safeCall(hook, key, name, rec) end
  return rec, now, key
end

-- Module manager -----------------------------------------------------------------------

local modulesWindow

function Core.registerModule(key, api)
  if type(key) == "string" and type(api) == "table" then Core.modules[key] = api end
end

function Core.isModuleActive(key)
  local db = CorvantheCompanionDB
  if type(db) == "table" and type(db.disabledModules) == "table" and db.disabledModules[key] then return false end
  return true
end

local function findChild(keyOrAddon)
  if type(keyOrAddon) ~= "string" then return nil end
  local wanted = string.lower(keyOrAddon)
  for _, def in ipairs(Core.CHILD_DEFS) do
    if def.key == wanted or string.lower(def.addon) == wanted then return def end
  end
  return nil
end

local function addonCall(modern, legacy, ...)
  if C_AddOns and type(C_AddOns[modern]) == "function" then return pcall(C_AddOns[modern], ...) end
  local fn = _G and _G[legacy] or nil
  if type(fn) == "function" then return pcall(fn, ...) end
  return false
end

local function addonLoaded(name)
  if C_AddOns and type(C_AddOns.IsAddOnLoaded) == "function" then return C_AddOns.IsAddOnLoaded(name) and true or false end
  if type(IsAddOnLoaded) == "function" then return IsAddOnLoaded(name) and true or false end
  return false
end

local function refreshModulesWindow()
  if modulesWindow and modulesWindow.refresh then modulesWindow.refresh() end
end

function Core.setModuleEnabled(keyOrAddon, enabled)
  local def = findChild(keyOrAddon)
  if not def then return false end
  local db = Core.ensureDB()
  local api = Core.modules[def.key]
  if enabled then
    db.disabledModules[def.key] = nil
    addonCall("EnableAddOn", "EnableAddOn", def.addon, UnitName and UnitName("player") or nil)
    if not addonLoaded(def.addon) then addonCall("LoadAddOn", "LoadAddOn", def.addon) end
    api = Core.modules[def.key]
    if api then safeCall(api.onEnable) end
    say(string.format("|cFFD4A853Corvanthe Companion:|r Enabled child addon |c%s%s|r.", def.color, def.title))
  else
    db.disabledModules[def.key] = true
    addonCall("DisableAddOn", "DisableAddOn", def.addon, UnitName and UnitName("player") or nil)
    if api then safeCall(api.onDisable) end
    say(string.format(
      "|cFFD4A853Corvanthe Companion:|r Disabled child addon |c%s%s|r (active hooks paused immediately; /reload to unload memory).",
      def.color, def.title))
  end
  refreshModulesWindow()
  return true
end

-- Drawing helpers ----------------------------------------------------------------------

function Core.setSolidTex(tex, r, g, b, a)
  if not tex then return end
  if tex.SetColorTexture then
    tex:SetColorTexture(r, g, b, a)
  elseif tex.SetTexture then
    tex:SetTexture(r, g, b, a)
  end
end

function Core.makeBorderedBox(parent, width, height, bg, border)
  local box = CreateFrame("Frame", nil, parent)
  box:SetSize(width, height)
  local back = box:CreateTexture(nil, "BACKGROUND")
  back:SetAllPoints(box)
  Core.setSolidTex(back, bg[1], bg[2], bg[3], bg[4])
  local edges = {
    { "TOPLEFT", "TOPRIGHT", nil, 1 }, { "BOTTOMLEFT", "BOTTOMRIGHT", nil, 1 },
    { "TOPLEFT", "BOTTOMLEFT", 1, nil }, { "TOPRIGHT", "BOTTOMRIGHT", 1, nil },
  }
  for _, e in ipairs(edges) do
    local t = box:CreateTexture(nil, "BORDER")
    t:SetPoint(e[1], box, e[1])
    t:SetPoint(e[2], box, e[2])
    if e[3] then t:SetWidth(e[3]) end
    if e[4] then t:SetHeight(e[4]) end
    Core.setSolidTex(t, border[1], border[2], border[3], border[4])
  end
  return box
end

-- The modules window -------------------------------------------------------------------

local function moduleStatus(def)
  local active = Core.isModuleActive(def.key)
  if active and type(GetAddOnEnableState) == "function" then
    local ok, state = pcall(GetAddOnEnableState, UnitName and UnitName("player") or nil, def.addon)
    if ok and isnum(state) and state <= 0 then active = false end
  end
  local loaded = Core.modules[def.key] ~= nil or addonLoaded(def.addon)
  if active and loaded then return "Active", "|cFF4ADE80" end
  if active then return "Enabled (/reload to load)", "|cFFFACC15" end
  if loaded then return "Paused (/reload to unload)", "|cFFFB923C" end
  return "Disabled", "|cFF9CA3AF"
end
Core.moduleStatus = moduleStatus

local function buildModulesWindow()
  if modulesWindow then return modulesWindow end
  local f = Core.makeBorderedBox(UIParent, 380, 266, { 0.045, 0.055, 0.085, 0.96 }, { 0.83, 0.66, 0.33, 0.65 })
  f:SetPoint("CENTER", UIParent, "CENTER", 0, 40)
  f:SetMovable(true)
  f:EnableMouse(true)
  f:RegisterForDrag("LeftButton")
  f:SetScript("OnDragStart", f.StartMoving)
  f:SetScript("OnDragStop", f.StopMovingOrSizing)
  f:SetFrameStrata("DIALOG")
  local title = f:CreateFontString(nil, "OVERLAY", "GameFontNormal")
  title:SetPoint("TOPLEFT", f, "TOPLEFT", 12, -10)
  title:SetText("|cFFD4A853Corvanthe|r Companion — Child Addons")
  local close = CreateFrame("Button", nil, f, "UIPanelButtonTemplate")
  close:SetSize(20, 20)
  close:SetPoint("TOPRIGHT", f, "TOPRIGHT", -6, -6)
  close:SetText("x")
  close:SetScript("OnClick", function() f:Hide() end)
  f.cards = {}
  for i, def in ipairs(Core.CHILD_DEFS) do
    local card = CreateFrame("Frame", nil, f)
    card:SetSize(356, 56)
    card:SetPoint("TOPLEFT", f, "TOPLEFT", 12, -34 - (i - 1) * 62)
    card.title = card:CreateFontString(nil, "OVERLAY", "GameFontNormal")
    card.title:SetPoint("TOPLEFT", card, "TOPLEFT", 0, 0)
    card.title:SetText("|c" .. def.color .. def.title .. "|r")
    card.desc = card:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
    card.desc:SetPoint("TOPLEFT", card, "TOPLEFT", 0, -16)
    card.desc:SetWidth(270)
    card.desc:SetText(def.desc)
    card.status = card:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
    card.status:SetPoint("BOTTOMLEFT", card, "BOTTOMLEFT", 0, 0)
    card.toggle = CreateFrame("Button", nil, card, "UIPanelButtonTemplate")
    card.toggle:SetSize(76, 22)
    card.toggle:SetPoint("RIGHT", card, "RIGHT", 0, 0)
    card.toggle:SetScript("OnClick", function() Core.setModuleEnabled(def.key, not Core.isModuleActive(def.key)) end)
    f.cards[i] = card
  end
  local reload = CreateFrame("Button", nil, f, "UIPanelButtonTemplate")
  reload:SetSize(90, 22)
  reload:SetPoint("BOTTOMRIGHT", f, "BOTTOMRIGHT", -10, 10)
  reload:SetText("Reload UI")
  reload:SetScript("OnClick", function() if type(ReloadUI) == "function" then ReloadUI() end end)
  local tip = f:CreateFontString(nil, "OVERLAY", "GameFontDisableSmall")
  tip:SetPoint("BOTTOMLEFT", f, "BOTTOMLEFT", 12, 14)
  tip:SetText("Tip: /cvc modules  •  /cvc guide")
  f.refresh = function()
    for i, def in ipairs(Core.CHILD_DEFS) do
      local card = f.cards[i]
      local text, color = moduleStatus(def)
      card.status:SetText(color .. text .. "|r")
      card.toggle:SetText(Core.isModuleActive(def.key) and "Disable" or "Enable")
    end
  end
  f:Hide()
  modulesWindow = f
  return f
end

function Core.toggleModulesWindow()
  local f = buildModulesWindow()
  if f:IsShown() then
    f:Hide()
  else
    f.refresh()
    f:Show()
  end
end

-- Calls into the child modules ---------------------------------------------------------

local function activeModule(key)
  local api = Core.modules[key]
  if api and Core.isModuleActive(key) then return api end
  return nil
end

local function guideSync(force)
  local guide = activeModule("guide")
  if guide and guide.sync then
    local ok, count = safeCall(guide.sync, force)
    if ok then return tonumber(count) or 0 end
  end
  return 0
end

local function toggleGuideHUD()
  local guide = activeModule("guide")
  if guide and guide.toggleHUD then
    safeCall(guide.toggleHUD)
    return true
  end
  return false
end

-- The minimap button -------------------------------------------------------------------

local minimapButton

local function placeMinimapButton()
  if not minimapButton or not Minimap then return end
  local db = Core.ensureDB()
  local angle = isnum(db.minimapAngle) and db.minimapAngle or 215
  local width = Minimap.GetWidth and Minimap:GetWidth() or nil
  local radius = (isnum(width) and width or 140) / 2 + 6
  local rad = math.rad(angle)
  minimapButton:ClearAllPoints()
  minimapButton:SetPoint("CENTER", Minimap, "CENTER", math.cos(rad) * radius, math.sin(rad) * radius)
end

local function pluralS(n) return n == 1 and "" or "s" end

function Core.minimapClick(button)
  if IsShiftKeyDown and IsShiftKeyDown() then
    local cooldowns = activeModule("cooldowns")
    if cooldowns and cooldowns.scan then safeCall(cooldowns.scan) end
    local count = guideSync(true)
    say(string.format("|cFFD4A853Corvanthe Companion:|r Synced active modules (%d guide step%s updated).", count,
      pluralS(count)))
  elseif button == "RightButton" then
    Core.toggleModulesWindow()
  elseif not toggleGuideHUD() then
    Core.toggleModulesWindow()
  end
end

local function buildMinimapButton()
  if minimapButton or not Minimap then return end
  local b = CreateFrame("Button", "CorvantheMinimapButton", Minimap)
  b:SetSize(26, 26)
  b:SetFrameStrata("MEDIUM")
  local label = b:CreateFontString(nil, "OVERLAY", "GameFontNormalSmall")
  label:SetPoint("CENTER", b, "CENTER", 0, 0)
  label:SetText("|cFFD4A853CV|r")
  b:RegisterForClicks("LeftButtonUp", "RightButtonUp")
  b:RegisterForDrag("LeftButton")
  b:SetScript("OnClick", function(_, button) Core.minimapClick(button) end)
  b:SetScript("OnDragStart", function(self)
    self:SetScript("OnUpdate", function()
      local mx, my = Minimap:GetCenter()
      local cx, cy = GetCursorPosition()
      local scale = Minimap:GetEffectiveScale() or 1
      if mx and my and cx and cy then
        Core.ensureDB().minimapAngle = math.deg(Core.atan2(cy / scale - my, cx / scale - mx))
        placeMinimapButton()
      end
    end)
  end)
  b:SetScript("OnDragStop", function(self) self:SetScript("OnUpdate", nil) end)
  b:SetScript("OnEnter", function(self)
    if not GameTooltip then return end
    GameTooltip:SetOwner(self, "ANCHOR_LEFT")
    GameTooltip:AddLine("|cFFD4A853Corvanthe|r Companion")
    GameTooltip:AddLine("Left-Click: Toggle Leveling Guide HUD")
    GameTooltip:AddLine("Right-Click: Manage Child Addons (Modules)")
    GameTooltip:AddLine("Shift-Click: Sync Quests & Cooldowns")
    GameTooltip:AddLine("Drag: Move around minimap")
    GameTooltip:Show()
  end)
  b:SetScript("OnLeave", function() if GameTooltip then GameTooltip:Hide() end end)
  minimapButton = b
  placeMinimapButton()
end

-- Armory capture (the snapshot of the character being played) -----------------------

local KNOWN_PROFESSIONS = {
  alchemy = true, blacksmithing = true, enchanting = true, engineering = true, herbalism = true,
  inscription = true, jewelcrafting = true, leatherworking = true, mining = true, skinning = true,
  tailoring = true, cooking = true, ["first aid"] = true, fishing = true,
}

local function normalizeArmoryIcon(raw)
  if raw == nil then return "" end
  local text = tostring(raw)
  if text == "" or text == "0" then return "" end
  if string.match(text, "^%d+$") then return text end
  text = string.gsub(text, "\\", "/")
  local lower = string.lower(text)
  local s, e = string.find(lower, "^interface/icons/")
  if s then text = string.sub(text, e + 1) end
  lower = string.lower(text)
  if string.match(lower, "%.blp$") or string.match(lower, "%.tga$") then text = string.sub(text, 1, -5) end
  return string.lower(text)
end
Core.normalizeArmoryIcon = normalizeArmoryIcon

local function stripArmoryColors(text)
  if type(text) ~= "string" or text == "" then return "" end
  text = string.gsub(text, "|c%x%x%x%x%x%x%x%x", "")
  text = string.gsub(text, "|r", "")
  return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end
Core.stripArmoryColors = stripArmoryColors

local scanTooltip
local function getArmoryScanTooltip()
  if Core.isRestrictedApiClient() and C_TooltipInfo and C_TooltipInfo.GetInventoryItem then return nil end
  if scanTooltip then return scanTooltip end
  if type(CreateFrame) ~= "function" then return nil end
  local ok, tip = pcall(CreateFrame, "GameTooltip", "CorvantheArmoryScanTip", nil, "GameTooltipTemplate")
  if not ok or not tip then return nil end
  pcall(tip.SetOwner, tip, WorldFrame, "ANCHOR_NONE")
  scanTooltip = tip
  return tip
end

local function pcallValues(fn, ...)
  if type(fn) ~= "function" then return false end
  return pcall(fn, ...)
end

local function num(v, default)
  if Core.isSafeNumber(v) then return v end
  return default
end

local function str(v, default)
  if Core.isSafeString(v) then return v end
  return default
end

local function isEnchantTextCandidate(text)
  local lower = string.lower(text)
  for _, prefix in ipairs({ "equip:", "use:", "chance on hit:", "socket bonus:", "set:", "<" }) do
    if string.sub(lower, 1, #prefix) == prefix then return false end
  end
  if string.match(lower, "^%(%d+%)%s*set:") then return false end
  return true
end

local function readTooltipLines(slot)
  local lines = {}
  if C_TooltipInfo and C_TooltipInfo.GetInventoryItem then
    local ok, data = pcall(C_TooltipInfo.GetInventoryItem, "player", slot)
    if ok and type(data) == "table" and not Core.isSecretValue(data) and type(data.lines) == "table" then
      for i = 1, 28 do
        local line = data.lines[i]
        if type(line) == "table" and not Core.isSecretValue(line) then
          local color = line.leftColor
          lines[i] = {
            left = Core.isSafeString(line.leftText) and line.leftText or "",
            right = Core.isSafeString(line.rightText) and line.rightText or nil,
            r = type(color) == "table" and color.r or nil, g = type(color) == "table" and color.g or nil,
            b = type(color) == "table" and color.b or nil,
          }
        end
      end
    end
    return lines
  end
  local tip = getArmoryScanTooltip()
  if not tip then return lines end
  pcall(tip.ClearLines, tip)
  pcall(tip.SetOwner, tip, WorldFrame, "ANCHOR_NONE")
  if not pcall(tip.SetInventoryItem, tip, "player", slot) then return lines end
  for i = 1, 28 do
    local left = _G["CorvantheArmoryScanTipTextLeft" .. i]
    local right = _G["CorvantheArmoryScanTipTextRight" .. i]
    if left then
      local r, g, b = nil, nil, nil
      if left.GetTextColor then r, g, b = left:GetTextColor() end
      local rightText = nil
      if right and right.IsShown and right:IsShown() then rightText = right:GetText() end
      lines[i] = { left = left:GetText() or "", right = rightText, r = r, g = g, b = b }
    end
  end
  return lines
end

local function captureItem(slot)
  local link = nil
  if type(GetInventoryItemLink) == "function" then link = GetInventoryItemLink("player", slot) end
  local itemId, enchantId = 0, 0
  if Core.isSafeString(link) then
    local id, ench = string.match(link, "item:(%d+):(%d*)")
    itemId = tonumber(id) or 0
    enchantId = (ench and ench ~= "") and (tonumber(ench) or 0) or 0
  else
    link = nil
  end
  if itemId <= 0 and type(GetInventoryItemID) == "function" then
    local id = GetInventoryItemID("player", slot)
    if Core.isSafeNumber(id) and id > 0 then itemId = id end
  end
  if itemId <= 0 then return nil end

  local item = { slot = slot, id = itemId, name = "", q = 1, ilvl = 0, rlvl = 0, icon = "", equipLoc = "",
    type = "", subType = "", enchantId = enchantId, enchantText = "", lines = {} }
  local info = GetItemInfo or (C_Item and C_Item.GetItemInfo)
  local ok, name, _, quality, ilvl, rlvl, itype, subType, _, equipLoc, icon = pcallValues(info, link or itemId)
  if ok and Core.isSafeString(name) and name ~= "" then
    item.name = name
    item.q = num(quality, 1)
    item.ilvl = num(ilvl, 0)
    item.rlvl = num(rlvl, 0)
    item.type = str(itype, "")
    item.subType = str(subType, "")
    item.equipLoc = str(equipLoc, "")
    item.icon = normalizeArmoryIcon(icon)
  end
  if item.icon == "" or item.equipLoc == "" then
    local instant = (C_Item and C_Item.GetItemInfoInstant) or GetItemInfoInstant
    local okI, _, iType, iSub, iLoc, iIcon = pcallValues(instant, itemId)
    if okI then
      if item.type == "" then item.type = str(iType, "") end
      if item.subType == "" then item.subType = str(iSub, "") end
      if item.equipLoc == "" then item.equipLoc = str(iLoc, "") end
      if item.icon == "" then item.icon = normalizeArmoryIcon(iIcon) end
    end
  end
  if item.icon == "" and type(GetInventoryItemTexture) == "function" then
    item.icon = normalizeArmoryIcon(GetInventoryItemTexture("player", slot))
  end

  local lines = readTooltipLines(slot)
  if item.name == "" and lines[1] then
    local first = stripArmoryColors(lines[1].left)
    if first ~= "" and first ~= "Retrieving item information" then item.name = first end
  end
  for i = 2, 28 do
    local line = lines[i]
    if line then
      local left = stripArmoryColors(line.left)
      local right = stripArmoryColors(line.right)
      if left ~= "" and left ~= "Retrieving item information" then
        local enchanted = string.match(left, "^Enchanted:%s*(.+)$")
        if enchanted then
          item.enchantText = enchanted
        elseif enchantId > 0 and item.enchantText == "" and isnum(line.r) and isnum(line.g) and isnum(line.b)
          and line.r < 0.25 and line.g > 0.80 and line.b < 0.25 and isEnchantTextCandidate(left) then
          item.enchantText = left
        end
        item.lines[#item.lines + 1] = right ~= "" and (left .. " " .. right) or left
      end
    end
  end
  if item.name == "" then item.name = "Item #" .. itemId end
  return item
end

local function captureTalents()
  local talents = { specName = "", summary = "", trees = {} }
  local total = 0
  if type(GetNumTalentTabs) == "function" and type(GetTalentTabInfo) == "function" then
    local okTabs, tabs = pcall(GetNumTalentTabs)
    if okTabs and isnum(tabs) and tabs > 0 then
      local group = type(GetActiveTalentGroup) == "function" and (GetActiveTalentGroup() or 1) or 1
      local points = {}
      for t = 1, tabs do
        local res = { pcall(GetTalentTabInfo, t, false, false, group) }
        if not res[1] then res = { pcall(GetTalentTabInfo, t) } end
        local name, icon, tabPoints
        if res[1] then
          if isnum(res[2]) then
            name, icon, tabPoints = res[3], res[5], res[6]
          else
            name, icon, tabPoints = res[2], res[3], res[4]
          end
        end
        local tree = { name = str(name, "Tree " .. t), points = num(tabPoints, 0), icon = normalizeArmoryIcon(icon),
          ranks = {} }
        local counted = 0
        local okN, count = pcallValues(GetNumTalents, t)
        if okN and isnum(count) then
          for i = 1, count do
            local r = { pcall(GetTalentInfo, t, i, false, false, group) }
            if not r[1] then r = { pcall(GetTalentInfo, t, i) } end
            if r[1] then
              local tier, column, rank = r[4], r[5], r[6]
              if isnum(rank) and rank > 0 and isnum(tier) and isnum(column) then
                tree.ranks[math.max(0, tier - 1) .. ":" .. math.max(0, column - 1)] = rank
                counted = counted + rank
              end
            end
          end
        end
        tree.points = math.max(tree.points, counted)
        total = total + tree.points
        talents.trees[#talents.trees + 1] = tree
        points[#points + 1] = tostring(tree.points)
      end
      local best
      for _, tree in ipairs(talents.trees) do
        if tree.points > 0 and (not best or tree.points > best.points) then best = tree end
      end
      if best then talents.specName = best.name end
      talents.summary = table.concat(points, " / ")
    end
  end
  if total == 0 and C_ClassTalents and C_ClassTalents.GetActiveConfigID and C_Traits and C_Traits.GetConfigInfo
    and C_Traits.GetTreeNodes and C_Traits.GetNodeInfo then
    local okC, configId = pcall(C_ClassTalents.GetActiveConfigID)
    if okC and isnum(configId) and configId > 0 then
      local okI, config = pcall(C_Traits.GetConfigInfo, configId)
      local specName = ""
      if type(GetSpecialization) == "function" and type(GetSpecializationInfo) == "function" then
        local spec = GetSpecialization()
        if isnum(spec) then
          local _, sname = GetSpecializationInfo(spec)
          specName = str(sname, "")
        end
      end
      if okI and type(config) == "table" and type(config.treeIDs) == "table" then
        local trees, points = {}, {}
        for index, treeId in ipairs(config.treeIDs) do
          local tree = { name = (index == 1 and specName ~= "") and specName or ("Tree " .. index), points = 0,
            icon = "", ranks = {} }
          local okNodes, nodes = pcall(C_Traits.GetTreeNodes, treeId)
          if okNodes and type(nodes) == "table" then
            for _, nodeId in ipairs(nodes) do
              local okNode, node = pcall(C_Traits.GetNodeInfo, configId, nodeId)
              if okNode and type(node) == "table" then
                local rank = isnum(node.ranksPurchased) and node.ranksPurchased or (isnum(node.activeRank) and node.activeRank or 0)
                if rank > 0 then
                  local key = (isnum(node.posX) and isnum(node.posY)) and (floor(node.posY) .. ":" .. floor(node.posX))
                    or tostring(nodeId)
                  tree.ranks[key] = rank
                  tree.points = tree.points + rank
                end
              end
            end
          end
          if tree.points > 0 or index == 1 then
            trees[#trees + 1] = tree
            points[#points + 1] = tostring(tree.points)
          end
        end
        if #trees > 0 then
          talents.trees = trees
          if specName ~= "" then talents.specName = specName end
          talents.summary = table.concat(points, " / ")
        end
      end
    end
  end
  if #talents.trees == 0 and type(GetSpecialization) == "function" and type(GetSpecializationInfo) == "function" then
    local spec = GetSpecialization()
    if isnum(spec) and spec > 0 then
      local _, name, _, icon = GetSpecializationInfo(spec)
      if Core.isSafeString(name) and name ~= "" then
        talents.specName, talents.summary = name, name
        talents.trees = { { name = name, points = 1, icon = normalizeArmoryIcon(icon), ranks = {} } }
      end
    end
  end
  return talents
end

local POWER_TYPES = { [1] = "Rage", [2] = "Focus", [3] = "Energy", [6] = "Runic Power",
  RAGE = "Rage", FOCUS = "Focus", ENERGY = "Energy", RUNIC_POWER = "Runic Power" }

local function pct(v) return floor(v * 100 + 0.5) / 100 end

local function captureStats()
  local s = { health = 0, power = 0, powerType = "Mana", armor = 0, strength = 0, agility = 0, stamina = 0,
    intellect = 0, spirit = 0, attackPower = 0, spellPower = 0, healingPower = 0, critPct = 0, spellCritPct = 0,
    dodgePct = 0, parryPct = 0, blockPct = 0, defense = 0 }
  local ok, v = pcallValues(UnitHealthMax, "player")
  if ok and Core.isSafeNumber(v) then s.health = v end
  ok, v = pcallValues(UnitPowerMax, "player")
  if ok and Core.isSafeNumber(v) then
    s.power = v
  else
    ok, v = pcallValues(UnitManaMax, "player")
    if ok and Core.isSafeNumber(v) then s.power = v end
  end
  local okP, ptype, token = pcallValues(UnitPowerType, "player")
  if okP then s.powerType = POWER_TYPES[ptype] or POWER_TYPES[token] or "Mana" end
  local names = { "strength", "agility", "stamina", "intellect", "spirit" }
  for i, key in ipairs(names) do
    local okS, base, effective = pcallValues(UnitStat, "player", i)
    if okS then s[key] = floor(num(effective, num(base, 0))) end
  end
  local okA, base, effective = pcallValues(UnitArmor, "player")
  if okA then s.armor = floor(num(effective, num(base, 0))) end
  local okAP, apBase, apPos, apNeg = pcallValues(UnitAttackPower, "player")
  if okAP then s.attackPower = floor(num(apBase, 0) + num(apPos, 0) + num(apNeg, 0)) end
  local okD, dBase, dMod = pcallValues(UnitDefense, "player")
  if okD then s.defense = floor(num(dBase, 0) + num(dMod, 0)) end
  local bestSpell, bestCrit = 0, 0
  for school = 2, 7 do
    local okB, bonus = pcallValues(GetSpellBonusDamage, school)
    if okB and isnum(bonus) and bonus > bestSpell then bestSpell = bonus end
    local okC, crit = pcallValues(GetSpellCritChance, school)
    if okC and isnum(crit) and crit > bestCrit then bestCrit = crit end
  end
  s.spellPower = floor(bestSpell)
  s.spellCritPct = pct(bestCrit)
  local okH, heal = pcallValues(GetSpellBonusHealing)
  if okH and isnum(heal) then s.healingPower = floor(heal) end
  for key, fn in pairs({ critPct = GetCritChance, dodgePct = GetDodgeChance, parryPct = GetParryChance,
    blockPct = GetBlockChance }) do
    local okX, x = pcallValues(fn)
    if okX and isnum(x) then s[key] = pct(x) end
  end
  return s
end

local function captureProfessions(stats)
  local list = {}
  if type(GetNumSkillLines) == "function" and type(GetSkillLineInfo) == "function" then
    local okN, count = pcall(GetNumSkillLines)
    if okN and isnum(count) then
      for i = 1, count do
        local okL, name, isHeader, _, rank, _, modifier, maxRank = pcall(GetSkillLineInfo, i)
        if okL and Core.isSafeString(name) and not isHeader then
          local lower = string.lower(name)
          local total = floor(num(rank, 0) + num(modifier, 0))
          if KNOWN_PROFESSIONS[lower] then
            list[#list + 1] = { name = name, rank = total, maxRank = floor(num(maxRank, 0)) }
          elseif lower == "defense" and stats.defense == 0 then
            stats.defense = total
          end
        end
      end
    end
  elseif type(GetProfessions) == "function" and type(GetProfessionInfo) == "function" then
    local indices = { pcall(GetProfessions) }
    if indices[1] then
      for i = 2, 6 do
        local index = indices[i]
        if isnum(index) then
          local okI, name, _, rank, maxRank = pcall(GetProfessionInfo, index)
          if okI and Core.isSafeString(name) and name ~= "" then
            list[#list + 1] = { name = name, rank = floor(num(rank, 0)), maxRank = floor(num(maxRank, 0)) }
          end
        end
      end
    end
  end
  return list
end

local function captureTitle()
  if type(GetCurrentTitle) == "function" and type(GetTitleName) == "function" then
    local id = GetCurrentTitle()
    if isnum(id) and id > 0 then
      local text = GetTitleName(id)
      if Core.isSafeString(text) then
        text = string.gsub(text, "%%s", "")
        text = string.gsub(text, "^[%s,]+", "")
        text = string.gsub(text, "[%s,]+$", "")
        if text ~= "" then return text end
      end
    end
  end
  if type(UnitPVPRank) == "function" and type(GetPVPRankInfo) == "function" then
    local rank = UnitPVPRank("player")
    if isnum(rank) and rank > 0 then
      local name = GetPVPRankInfo(rank)
      if Core.isSafeString(name) and name ~= "" then return name end
    end
  end
  return ""
end

local lastSnapshotAt

local function inCombat()
  if type(InCombatLockdown) == "function" and InCombatLockdown() then return true end
  if type(UnitAffectingCombat) == "function" and UnitAffectingCombat("player") then return true end
  return false
end
Core.inCombat = inCombat

local function doCapture(force)
  if inCombat() then return false end
  local now = (type(GetTime) == "function" and GetTime()) or (type(time) == "function" and time()) or 0
  if not force and lastSnapshotAt and now - lastSnapshotAt < 2.5 then return false end
  local key, name, realm = Core.getCharKey()
  if not key then return false end
  local db = Core.ensureDB()
  local rec = db.characters[key]
  if type(rec) ~= "table" then rec = Core.ensureCharacterRecord() end
  if type(rec) ~= "table" then return false end
  lastSnapshotAt = now

  local className, classFile = nil, nil
  if type(UnitClass) == "function" then className, classFile = UnitClass("player") end
  local raceName, raceFile = nil, nil
  if type(UnitRace) == "function" then raceName, raceFile = UnitRace("player") end
  local faction = type(UnitFactionGroup) == "function" and UnitFactionGroup("player") or nil
  local guild = type(GetGuildInfo) == "function" and GetGuildInfo("player") or nil
  local level = type(UnitLevel) == "function" and UnitLevel("player") or nil

  local equipment = {}
  for slot = 1, 19 do
    local okItem, item = pcall(captureItem, slot)
    if okItem and item then equipment[#equipment + 1] = item end
  end
  local okT, talents = pcall(captureTalents)
  local okS, stats = pcall(captureStats)
  if not okS then stats = {} end
  local okP, professions = pcall(captureProfessions, stats)

  local old = rec.armory
  local armory = {
    updatedAt = type(time) == "function" and time() or 0,
    name = name,
    realm = realm,
    level = (Core.isSafeNumber(level) and level > 0) and level or (isnum(rec.level) and rec.level or 1),
    className = str(className, str(classFile, str(rec.class, ""))),
    classFile = str(classFile, str(rec.class, "")),
    raceName = str(raceName, str(raceFile, str(rec.race, ""))),
    faction = str(faction, ""),
    guild = str(guild, ""),
    title = captureTitle(),
    equipment = equipment,
    talents = okT and talents or { specName = "", summary = "", trees = {} },
    stats = stats,
    professions = okP and professions or {},
  }
  if type(old) == "table" then
    armory.reputations, armory.pvp, armory.recipes = old.reputations, old.pvp, old.recipes
  end
  rec.armory = armory
  return true
end

function Core.captureArmorySnapshot(force)
  local ok, result = pcall(doCapture, force)
  return ok and result == true
end

-- Slash commands -----------------------------------------------------------------------

local function slashHandler(msg)
  local text = string.lower((string.gsub(msg or "", "^%s*(.-)%s*$", "%1")))
  local cmd, arg = string.match(text, "^(%S*)%s*(.-)$")
  cmd = cmd or ""
  if cmd == "modules" or cmd == "addons" or cmd == "config" or cmd == "options" then
    Core.toggleModulesWindow()
  elseif (cmd == "enable" or cmd == "disable") and arg ~= "" then
    if not Core.setModuleEnabled(arg, cmd == "enable") then
      say(PREFIX .. "Unknown module '" .. arg .. "'. Available: cooldowns, guide, codex")
    end
  elseif cmd == "guide" or cmd == "hud" or cmd == "toggle" then
    if not activeModule("guide") then
      say(PREFIX .. "Leveling Guide module is disabled. Type |cFFD4A853/cvc enable guide|r or |cFFD4A853/cvc modules|r.")
    else
      toggleGuideHUD()
    end
  elseif cmd == "sync" then
    local count = guideSync(true)
    say(string.format("|cFFD4A853Corvanthe Guide:|r Synced quest history (%d step%s updated).", count, pluralS(count)))
  elseif cmd == "catchup" then
    local guide = activeModule("guide")
    if guide then safeCall(guide.catchup) end
  elseif cmd == "reset" or cmd == "resetpos" then
    local guide = activeModule("guide")
    if guide then safeCall(guide.resetPos) end
  elseif cmd == "armory" then
    if Core.captureArmorySnapshot(true) then
      say(PREFIX .. "Captured character Armory snapshot (gear, talents, stats & professions).")
    else
      say(PREFIX .. "Unable to capture Armory snapshot during combat.")
    end
  elseif cmd == "codex" or cmd == "scan" then
    local codex = activeModule("codex")
    if not codex then
      say(PREFIX .. "Codex Collector module is disabled. Type |cFFD4A853/cvc enable codex|r.")
    else
      safeCall(codex.scanAndReport)
    end
  else
    safeCall(Core.captureArmorySnapshot, false)
    local cooldowns = activeModule("cooldowns")
    if cooldowns then safeCall(cooldowns.scan) end
    guideSync(false)
    local rec = Core.ensureCharacterRecord()
    local playerName = (UnitName and UnitName("player")) or "?"
    local names = {}
    if rec and type(rec.cooldowns) == "table" then
      for _, cd in pairs(rec.cooldowns) do
        if type(cd) == "table" then names[#names + 1] = type(cd.name) == "string" and cd.name or "?" end
      end
    end
    table.sort(names)
    if #names > 0 then
      say(PREFIX .. "Tracked " .. #names .. " cooldown(s) for " .. playerName .. ": " .. table.concat(names, ", ")
        .. " (|cFFD4A853/cvc modules|r to manage child addons).")
    else
      say(PREFIX .. "Loaded for " .. playerName
        .. " — type |cFFD4A853/cvc modules|r to manage child addons or |cFFD4A853/cvc guide|r to toggle the Leveling Guide HUD.")
    end
  end
end
Core.slashHandler = slashHandler

if SlashCmdList then
  SLASH_CORVANTHECOMPANION1 = "/cvc"
  SLASH_CORVANTHECOMPANION2 = "/cvcd"
  SLASH_CORVANTHECOMPANION3 = "/corvanthe"
  SLASH_CORVANTHECOMPANION4 = "/cvguide"
  SlashCmdList["CORVANTHECOMPANION"] = slashHandler
end

-- Core events and the delayed armory capture -------------------------------------------

local pendingCaptureIn

local function scheduleCapture(delay)
  pendingCaptureIn = delay
end

if type(CreateFrame) == "function" then
  local events = CreateFrame("Frame", "CorvantheCompanionCoreFrame")
  for _, e in ipairs({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "PLAYER_LOGOUT", "PLAYER_EQUIPMENT_CHANGED",
    "PLAYER_LEVEL_UP", "CHARACTER_POINTS_CHANGED", "PLAYER_TALENT_UPDATE", "TRAIT_CONFIG_UPDATED",
    "ACTIVE_COMBAT_CONFIG_CHANGED", "PLAYER_REGEN_ENABLED" }) do
    pcall(events.RegisterEvent, events, e)
  end
  events:SetScript("OnEvent", function(_, event)
    if event == "PLAYER_LOGIN" or event == "PLAYER_ENTERING_WORLD" then
      safeCall(Core.ensureCharacterRecord)
      safeCall(buildMinimapButton)
      scheduleCapture(4.0)
    elseif event == "PLAYER_LOGOUT" then
      Core.captureArmorySnapshot(true)
    elseif event == "PLAYER_REGEN_ENABLED" then
      if pendingCaptureIn then scheduleCapture(1.0) end
    else
      scheduleCapture(1.5)
    end
  end)
  events:SetScript("OnUpdate", function(_, elapsed)
    if not pendingCaptureIn then return end
    pendingCaptureIn = pendingCaptureIn - ((isnum(elapsed) and elapsed > 0) and elapsed or 0.05)
    if pendingCaptureIn <= 0 then
      pendingCaptureIn = nil
      Core.captureArmorySnapshot(true)
    end
  end)
end
