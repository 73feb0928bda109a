-- Corvanthe Companion: loot council. Rare or better loot opened by the loot master becomes
-- a voting session; members vote over hidden add-on messages; the loot master awards with
-- one click, and the award is saved for the desktop to upload.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local PREFIX = "CVLC1"
local MAX_SAVED_AWARDS = 500
local MIN_AUTO_QUALITY = 3

local RESPONSES = {
  { id = "BIS", label = "BiS", priority = 1, color = { 0.29, 0.87, 0.50 } },
  { id = "MAJOR", label = "Major", priority = 2, color = { 0.38, 0.65, 0.98 } },
  { id = "MINOR", label = "Minor", priority = 3, color = { 0.18, 0.83, 0.75 } },
  { id = "OS", label = "OS", priority = 4, color = { 0.98, 0.75, 0.14 } },
  { id = "PASS", label = "Pass", priority = 5, color = { 0.61, 0.64, 0.69 } },
}
local BY_ID = {}
for _, r in ipairs(RESPONSES) do BY_ID[r.id] = r end

local function response(id) return BY_ID[id] or BY_ID.PASS end

local M = { PREFIX = PREFIX, MAX_SAVED_AWARDS = MAX_SAVED_AWARDS, RESPONSES = RESPONSES }
M.activeSession = nil
M.pendingQueue = {}

local function say(text) Core.print(text) end
local function active() return Core.isModuleActive("lootcouncil") end

local function inRaid() return type(IsInRaid) == "function" and IsInRaid() and true or false end
local function inGroup()
  if inRaid() then return true end
  return type(IsInGroup) == "function" and IsInGroup() and true or false
end

local function playerName()
  local name = type(UnitName) == "function" and UnitName("player") or nil
  if type(name) ~= "string" or name == "" then return "Unknown" end
  return name
end

local function isLeaderOrAssistant(unit)
  if type(UnitIsGroupLeader) == "function" and UnitIsGroupLeader(unit) then return true end
  if type(UnitIsGroupAssistant) == "function" and UnitIsGroupAssistant(unit) then return true end
  return false
end

function M.canManageLoot()
  if not inGroup() then return true end
  return isLeaderOrAssistant("player")
end

local function shortName(sender)
  if type(sender) ~= "string" or sender == "" then return "Unknown" end
  return (string.match(sender, "^([^%-]+)")) or sender
end

-- Session starts and awards count only from someone who may run the council: the group's
-- leader or an assistant (the player's own messages by the player's own right).
local function senderMayManage(sender)
  if sender == playerName() then return M.canManageLoot() end
  return isLeaderOrAssistant(sender)
end

function M.ensureLootStore()
  if type(CorvantheCompanionDB) ~= "table" then CorvantheCompanionDB = { schemaVersion = 3, characters = {} } end
  local db = CorvantheCompanionDB
  if type(db.lootCouncil) ~= "table" then db.lootCouncil = { awards = {} } end
  if type(db.lootCouncil.awards) ~= "table" then db.lootCouncil.awards = {} end
  return db.lootCouncil
end

local function send(text)
  if not inGroup() then return end
  local channel = inRaid() and "RAID" or "PARTY"
  local fn = (C_ChatInfo and C_ChatInfo.SendAddonMessage) or SendAddonMessage
  if type(fn) == "function" then pcall(fn, PREFIX, text, channel) end
end

local function itemIdFromLink(link)
  if type(link) ~= "string" then return 0 end
  return tonumber(string.match(link, "item:(%d+)")) or 0
end

local function itemInfo(idOrLink)
  local fn = GetItemInfo or (C_Item and C_Item.GetItemInfo)
  if type(fn) ~= "function" then return nil end
  local ok, name, link, quality, _, _, _, _, _, _, icon = pcall(fn, idOrLink)
  if not ok then return nil end
  return name, link, quality, icon
end

local function targetName()
  local name = type(UnitName) == "function" and UnitName("target") or nil
  return type(name) == "string" and name or ""
end

-- The window -----------------------------------------------------------------------------

local frame
local ROWS = 8

local function buildWindow()
  if frame then return frame end
  local f = CreateFrame("Frame", "CorvantheLootCouncilFrame", UIParent)
  f:SetSize(430, 320)
  f:SetPoint("CENTER", UIParent, "CENTER", 0, 40)
  f:SetMovable(true)
  f:EnableMouse(true)
  f:RegisterForDrag("LeftButton")
  f:SetScript("OnDragStart", f.StartMoving)
  f:SetScript("OnDragStop", f.StopMovingOrSizing)
  f:SetFrameStrata("DIALOG")
  local bg = f:CreateTexture(nil, "BACKGROUND")
  bg:SetAllPoints(f)
  bg:SetTexture("Interface\\Buttons\\WHITE8X8")
  bg:SetVertexColor(0.045, 0.055, 0.085, 0.96)
  for _, edge in ipairs({ { "TOPLEFT", "TOPRIGHT" }, { "BOTTOMLEFT", "BOTTOMRIGHT" }, { "TOPLEFT", "BOTTOMLEFT" },
    { "TOPRIGHT", "BOTTOMRIGHT" } }) do
    local t = f:CreateTexture(nil, "BORDER")
    t:SetTexture("Interface\\Buttons\\WHITE8X8")
    t:SetVertexColor(0.83, 0.66, 0.33, 0.65)
    t:SetPoint(edge[1], f, edge[1])
    t:SetPoint(edge[2], f, edge[2])
    if edge[1] == "TOPLEFT" and edge[2] == "TOPRIGHT" or edge[1] == "BOTTOMLEFT" then t:SetHeight(1) else t:SetWidth(1) end
  end
  local close = CreateFrame("Button", nil, f, "UIPanelCloseButton")
  close:SetPoint("TOPRIGHT", f, "TOPRIGHT", 0, 0)
  f.icon = f:CreateTexture(nil, "ARTWORK")
  f.icon:SetSize(34, 34)
  f.icon:SetPoint("TOPLEFT", f, "TOPLEFT", 12, -10)
  f.title = f:CreateFontString(nil, "OVERLAY", "GameFontNormalLarge")
  f.title:SetPoint("TOPLEFT", f.icon, "TOPRIGHT", 8, -2)
  f.title:SetTextColor(0.96, 0.77, 0.26)
  f.line = f:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  f.line:SetPoint("TOPLEFT", f.title, "BOTTOMLEFT", 0, -4)
  f.line:SetTextColor(0.65, 0.68, 0.74)
  f.rows = {}
  for i = 1, ROWS do
    local row = CreateFrame("Frame", nil, f)
    row:SetSize(406, 26)
    row:SetPoint("TOPLEFT", f, "TOPLEFT", 12, -56 - (i - 1) * 28)
    local stripe = row:CreateTexture(nil, "BACKGROUND")
    stripe:SetAllPoints(row)
    stripe:SetTexture("Interface\\Buttons\\WHITE8X8")
    stripe:SetVertexColor(1, 1, 1, (i % 2 == 0) and 0.04 or 0.02)
    row.name = row:CreateFontString(nil, "OVERLAY", "GameFontHighlight")
    row.name:SetWidth(120)
    row.name:SetPoint("LEFT", row, "LEFT", 6, 0)
    row.response = row:CreateFontString(nil, "OVERLAY", "GameFontHighlight")
    row.response:SetWidth(60)
    row.response:SetPoint("LEFT", row.name, "RIGHT", 4, 0)
    row.note = row:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
    row.note:SetWidth(138)
    row.note:SetPoint("LEFT", row.response, "RIGHT", 4, 0)
    row.note:SetTextColor(0.7, 0.73, 0.78)
    row.award = CreateFrame("Button", nil, row, "UIPanelButtonTemplate")
    row.award:SetSize(62, 20)
    row.award:SetPoint("RIGHT", row, "RIGHT", -4, 0)
    row.award:SetText("Award")
    row.award:SetScript("OnClick", function() if row.candidate then M.award(row.candidate) end end)
    row:Hide()
    f.rows[i] = row
  end
  f.voteButtons = {}
  for i, r in ipairs(RESPONSES) do
    local b = CreateFrame("Button", nil, f, "UIPanelButtonTemplate")
    b:SetSize(76, 24)
    b:SetPoint("BOTTOMLEFT", f, "BOTTOMLEFT", 12 + (i - 1) * 82, 10)
    b:SetText(r.label)
    b:SetScript("OnClick", function() M.vote(r.id) end)
    f.voteButtons[i] = b
  end
  f:Hide()
  frame = f
  return f
end

function M.sortedCandidates(session)
  local list = {}
  for name, vote in pairs(session.votes or {}) do
    list[#list + 1] = { name = name, response = response(vote.response).id, note = vote.note or "" }
  end
  table.sort(list, function(a, b)
    local pa, pb = response(a.response).priority, response(b.response).priority
    if pa ~= pb then return pa < pb end
    return a.name < b.name
  end)
  return list
end

function M.refreshSessionUI()
  if not frame or not frame:IsShown() then return end
  local s = M.activeSession
  for _, row in ipairs(frame.rows) do
    row.candidate = nil
    row:Hide()
  end
  if not s then
    frame.title:SetText("Corvanthe Loot Council")
    frame.line:SetText("No active item — /cvlc add <item> or open boss loot")
    frame.icon:SetTexture("Interface\\Icons\\INV_Misc_Coin_02")
    return
  end
  frame.title:SetText(s.itemName or "Unknown Item")
  frame.line:SetText(((s.bossName and s.bossName ~= "") and (s.bossName .. " · ") or "") .. "Click Award to record winner")
  frame.icon:SetTexture(s.icon or "Interface\\Icons\\INV_Misc_QuestionMark")
  local manage = M.canManageLoot()
  for i, candidate in ipairs(M.sortedCandidates(s)) do
    if i > ROWS then break end
    local row = frame.rows[i]
    local r = response(candidate.response)
    row.candidate = candidate
    row.name:SetText(candidate.name)
    row.response:SetText(r.label)
    row.response:SetTextColor(r.color[1], r.color[2], r.color[3])
    row.note:SetText(candidate.note)
    if manage then row.award:Show() else row.award:Hide() end
    row:Show()
  end
end

local function showWindow()
  buildWindow():Show()
  M.refreshSessionUI()
end

-- Sessions, votes and awards -------------------------------------------------------------

function M.startSessionForLink(link, bossName)
  if not active() then return false end
  local itemId = itemIdFromLink(link)
  if itemId <= 0 then return false end
  local name, _, _, icon = itemInfo(link)
  local session = {
    itemId = itemId,
    itemName = (type(name) == "string" and name ~= "") and name or ("Item #" .. itemId),
    itemLink = link,
    icon = icon,
    bossName = bossName or "",
    votes = {},
  }
  if M.activeSession then
    M.pendingQueue[#M.pendingQueue + 1] = session
  else
    M.activeSession = session
  end
  showWindow()
  if M.canManageLoot() then
    send(string.format("S|%d|%s|%s", itemId, session.itemName, session.bossName))
  end
  return true
end

function M.handleLootOpened()
  if not active() or not M.canManageLoot() then return end
  local boss = targetName()
  local count = type(GetNumLootItems) == "function" and GetNumLootItems() or 0
  for slot = 1, count do
    local link = type(GetLootSlotLink) == "function" and GetLootSlotLink(slot) or nil
    if type(link) == "string" then
      local _, _, quality = itemInfo(link)
      if (tonumber(quality) or 0) >= MIN_AUTO_QUALITY then M.startSessionForLink(link, boss) end
    end
  end
end

function M.vote(responseId)
  local s = M.activeSession
  if not s then return end
  local me = playerName()
  s.votes[me] = { response = responseId, note = "" }
  send(string.format("V|%d|%s|%s|", s.itemId, me, responseId))
  M.refreshSessionUI()
end

function M.recordAward(award)
  local store = M.ensureLootStore()
  local awards = store.awards
  awards[#awards + 1] = award
  while #awards > MAX_SAVED_AWARDS do table.remove(awards, 1) end
end

local function nextSession()
  M.activeSession = table.remove(M.pendingQueue, 1)
  M.refreshSessionUI()
end

function M.award(candidate)
  local s = M.activeSession
  if not s then return end
  local r = response(candidate.response)
  local realm = type(GetRealmName) == "function" and GetRealmName() or nil
  local by = type(UnitName) == "function" and UnitName("player") or nil
  M.recordAward({
    itemId = tonumber(s.itemId) or 0,
    itemName = s.itemName or "",
    bossName = s.bossName or "",
    awardedTo = candidate.name,
    response = r.id,
    note = candidate.note or "",
    awardedBy = (type(by) == "string" and by ~= "") and by or "Unknown",
    realm = type(realm) == "string" and realm or "",
    ts = type(time) == "function" and time() or 0,
  })
  send(string.format("A|%d|%s|%s|%s", s.itemId, s.itemName or "", candidate.name, r.id))
  say(string.format("|cFFD4A853Corvanthe LC:|r Awarded %s to |cFFFFFFFF%s|r (%s).", s.itemLink or s.itemName,
    candidate.name, r.label))
  nextSession()
end

function M.handleAddonMessage(prefix, text, _, sender)
  if prefix ~= PREFIX or not active() or type(text) ~= "string" then return end
  local kind, a, b, c, d = string.match(text, "^([^|]+)|([^|]*)|([^|]*)|([^|]*)|?(.*)$")
  if not kind then return end
  local from = shortName(sender)
  local itemId = tonumber(a) or 0
  if kind == "S" then
    -- The game echoes the player's own messages: a session this client started is already
    -- shown or queued here, and its echo must not replace the shown one.
    if itemId <= 0 or from == playerName() or not senderMayManage(from) then return end
    local _, _, _, icon = itemInfo(itemId)
    M.activeSession = {
      itemId = itemId,
      itemName = (b ~= "") and b or ("Item #" .. itemId),
      icon = icon,
      bossName = c or "",
      votes = {},
    }
    showWindow()
  elseif kind == "V" then
    local s = M.activeSession
    if not s or s.itemId ~= itemId then return end
    local voter = (b ~= "") and b or from
    -- A vote counts only for the player who sent it.
    if voter ~= from then return end
    s.votes[voter] = { response = c, note = d or "" }
    M.refreshSessionUI()
  elseif kind == "A" then
    local s = M.activeSession
    -- The echo of this client's own award: it moved on when the award was made.
    if not s or s.itemId ~= itemId or from == playerName() or not senderMayManage(from) then return end
    nextSession()
  end
end

-- Slash command, events and registration -------------------------------------------------

function M.slash(msg)
  local text = string.gsub(msg or "", "^%s*(.-)%s*$", "%1")
  local word, rest = string.match(text, "^(%S*)%s*(.-)$")
  word = string.lower(word or "")
  if word == "add" then
    if string.find(rest or "", "item:%d+") then M.startSessionForLink(rest, targetName()) end
  elseif word == "history" then
    say(string.format("|cFFD4A853Corvanthe LC:|r %d saved award(s) ready for Desktop sync.", #M.ensureLootStore().awards))
  else
    local f = buildWindow()
    if f:IsShown() then
      f:Hide()
    else
      f:Show()
      M.refreshSessionUI()
    end
  end
end

if SlashCmdList then
  SLASH_CORVANTHELC1 = "/cvlc"
  SlashCmdList["CORVANTHELC"] = M.slash
end

if C_ChatInfo and type(C_ChatInfo.RegisterAddonMessagePrefix) == "function" then
  pcall(C_ChatInfo.RegisterAddonMessagePrefix, PREFIX)
end

M.onEnable = function() buildWindow() end
M.buildWindow = buildWindow
Core.registerModule("lootcouncil", M)

if type(CreateFrame) == "function" then
  local events = CreateFrame("Frame", "CorvantheLootCouncilEvents")
  pcall(events.RegisterEvent, events, "LOOT_OPENED")
  pcall(events.RegisterEvent, events, "CHAT_MSG_ADDON")
  events:SetScript("OnEvent", function(_, event, ...)
    if event == "LOOT_OPENED" then
      pcall(M.handleLootOpened)
    elseif event == "CHAT_MSG_ADDON" then
      pcall(M.handleAddonMessage, ...)
    end
  end)
end
