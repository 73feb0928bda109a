-- Corvanthe Companion: armory and crafters. Adds reputations, PvP rank and honour, and the
-- recipes of opened profession windows to the character's armory snapshot.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local floor = math.floor
local M = {}

local function isnum(v) return type(v) == "number" and v == v end
local function active() return Core.isModuleActive("armory") end
local function now() return type(time) == "function" and time() or 0 end

local function armoryOf(rec)
  if type(rec.armory) ~= "table" then rec.armory = {} end
  return rec.armory
end

local function addFaction(list, seen, name, standing, barMin, barMax, value, factionId)
  if not Core.isSafeString(name) or name == "" then return end
  local key = string.lower(name)
  if seen[key] then return end
  seen[key] = true
  list[#list + 1] = {
    name = name,
    factionId = isnum(factionId) and floor(factionId) or nil,
    standingId = floor(isnum(standing) and standing or 4),
    barMin = floor(isnum(barMin) and barMin or 0),
    barMax = floor(isnum(barMax) and barMax or 0),
    barValue = floor(isnum(value) and value or 0),
  }
end

local function gatherReputations()
  local list, seen = {}, {}
  if C_Reputation and type(C_Reputation.GetNumFactions) == "function"
    and type(C_Reputation.GetFactionDataByIndex) == "function" then
    local ok, count = pcall(C_Reputation.GetNumFactions)
    if ok and isnum(count) then
      for i = 1, math.min(count, 250) do
        local okF, d = pcall(C_Reputation.GetFactionDataByIndex, i)
        if okF and type(d) == "table" and (not d.isHeader or d.isHeaderWithRep) then
          addFaction(list, seen, d.name, d.reaction, d.currentReactionThreshold, d.nextReactionThreshold,
            d.currentStanding, d.factionID)
        end
      end
    end
  end
  if type(GetNumFactions) == "function" and type(GetFactionInfo) == "function" then
    local ok, count = pcall(GetNumFactions)
    if ok and isnum(count) then
      for i = 1, math.min(count, 250) do
        local okF, name, _, standing, barMin, barMax, value, _, _, isHeader, _, hasRep, _, _, factionId =
          pcall(GetFactionInfo, i)
        if okF and (not isHeader or hasRep) then
          addFaction(list, seen, name, standing, barMin, barMax, value, factionId)
        end
      end
    end
  end
  local byId = C_Reputation and C_Reputation.GetFactionDataByID
  if type(byId) == "function" then
    for id = 1, 2600 do
      local ok, d = pcall(byId, id)
      if ok and type(d) == "table" and (not d.isHeader or d.isHeaderWithRep) and isnum(d.reaction) and d.reaction > 0
        and ((isnum(d.currentStanding) and d.currentStanding ~= 0)
          or (isnum(d.nextReactionThreshold) and d.nextReactionThreshold > 0)) then
        addFaction(list, seen, d.name, d.reaction, d.currentReactionThreshold, d.nextReactionThreshold,
          d.currentStanding, d.factionID or id)
      end
    end
  elseif type(GetFactionInfoByID) == "function" then
    for id = 1, 2600 do
      local ok, name, _, standing, barMin, barMax, value, _, _, isHeader, _, hasRep = pcall(GetFactionInfoByID, id)
      if ok and name and (not isHeader or hasRep) and isnum(standing) and standing > 0
        and ((isnum(value) and value ~= 0) or (isnum(barMax) and barMax > 0)) then
        addFaction(list, seen, name, standing, barMin, barMax, value, id)
      end
    end
  end
  return list
end

local function gatherPvp()
  local pvp = { rank = 0, rankName = "", rankProgress = 0, lifetimeKills = 0, lifetimeHighestRank = 0,
    yesterdayKills = 0, yesterdayHonor = 0 }
  if type(UnitPVPRank) == "function" then
    local ok, raw = pcall(UnitPVPRank, "player")
    if ok and isnum(raw) and raw > 0 then
      pvp.rank = math.max(0, floor(raw) - 4)
      if type(GetPVPRankInfo) == "function" then
        local okI, rankName, rankNumber = pcall(GetPVPRankInfo, raw, "player")
        if okI then
          if type(rankName) == "string" then pvp.rankName = rankName end
          if isnum(rankNumber) and floor(rankNumber) > 0 then pvp.rank = floor(rankNumber) end
        end
      end
    end
  end
  if type(GetPVPRankProgress) == "function" then
    local ok, progress = pcall(GetPVPRankProgress)
    if ok and isnum(progress) then pvp.rankProgress = progress end
  end
  local function whole(v) return isnum(v) and floor(v) or 0 end
  if type(GetPVPLifetimeStats) == "function" then
    local ok, kills, _, highest = pcall(GetPVPLifetimeStats)
    if ok then pvp.lifetimeKills, pvp.lifetimeHighestRank = whole(kills), whole(highest) end
  end
  if type(GetPVPYesterdayStats) == "function" then
    local ok, kills, _, honor = pcall(GetPVPYesterdayStats)
    if ok then pvp.yesterdayKills, pvp.yesterdayHonor = whole(kills), whole(honor) end
  end
  return pvp
end

function M.captureReputationsAndPvp()
  if not active() or Core.inCombat() then return false end
  local rec = Core.ensureCharacterRecord()
  if not rec then return false end
  local armory = armoryOf(rec)
  local reputations = gatherReputations()
  if #reputations > 0 then armory.reputations = reputations end
  armory.pvp = gatherPvp()
  return true
end

local function storeBook(profession, rank, items)
  if #items == 0 then return false end
  local rec = Core.ensureCharacterRecord()
  if not rec then return false end
  local armory = armoryOf(rec)
  if type(armory.recipes) ~= "table" then armory.recipes = {} end
  armory.recipes[profession] = { skill = isnum(rank) and floor(rank) or 0, updatedAt = now(), items = items }
  return true
end

function M.captureKnownTradeSkillRecipes()
  if not active() then return false end
  if type(GetTradeSkillLine) ~= "function" or type(GetNumTradeSkills) ~= "function"
    or type(GetTradeSkillInfo) ~= "function" then return false end
  local profession, rank = GetTradeSkillLine()
  if not Core.isSafeString(profession) or profession == "" or profession == "UNKNOWN" then return false end
  local items, seen = {}, {}
  local count = tonumber(GetNumTradeSkills()) or 0
  for i = 1, math.min(count, 600) do
    local ok, name, kind = pcall(GetTradeSkillInfo, i)
    if ok and kind ~= "header" and kind ~= "subheader" and Core.isSafeString(name) and name ~= "" then
      local key = string.lower(name)
      if not seen[key] then
        seen[key] = true
        local link = type(GetTradeSkillItemLink) == "function" and GetTradeSkillItemLink(i) or nil
        local itemId = type(link) == "string" and tonumber(string.match(link, "item:(%d+)")) or 0
        items[#items + 1] = { name = name, itemId = itemId or 0 }
      end
    end
  end
  return storeBook(profession, rank, items)
end

function M.captureKnownCraftRecipes()
  if not active() then return false end
  if type(GetCraftDisplaySkillLine) ~= "function" or type(GetNumCrafts) ~= "function"
    or type(GetCraftInfo) ~= "function" then return false end
  local profession, rank = GetCraftDisplaySkillLine()
  if not Core.isSafeString(profession) or profession == "" then return false end
  local items, seen = {}, {}
  local count = tonumber(GetNumCrafts()) or 0
  for i = 1, math.min(count, 600) do
    local ok, name, _, kind = pcall(GetCraftInfo, i)
    if ok and kind ~= "header" and Core.isSafeString(name) and name ~= "" then
      local key = string.lower(name)
      if not seen[key] then
        seen[key] = true
        items[#items + 1] = { name = name, itemId = 0 }
      end
    end
  end
  return storeBook(profession, rank, items)
end

M.sweep = M.captureReputationsAndPvp
M.onEnable = function() pcall(M.captureReputationsAndPvp) end
Core.registerModule("armory", M)

if type(CreateFrame) == "function" then
  local frame = CreateFrame("Frame", "CorvantheCompanionArmoryFrame")
  for _, e in ipairs({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "UPDATE_FACTION", "PLAYER_PVP_KILLS_CHANGED",
    "PLAYER_PVP_RANK_CHANGED", "PLAYER_LOGOUT", "TRADE_SKILL_SHOW", "CRAFT_SHOW" }) do
    pcall(frame.RegisterEvent, frame, e)
  end
  frame:SetScript("OnEvent", function(_, event)
    if not active() then return end
    if event == "PLAYER_LOGIN" or event == "PLAYER_ENTERING_WORLD" then
      pcall(M.captureReputationsAndPvp)
      if C_Timer and type(C_Timer.After) == "function" then
        C_Timer.After(4.5, function() pcall(M.captureReputationsAndPvp) end)
      end
    elseif event == "TRADE_SKILL_SHOW" then
      pcall(M.captureKnownTradeSkillRecipes)
    elseif event == "CRAFT_SHOW" then
      pcall(M.captureKnownCraftRecipes)
    else
      pcall(M.captureReputationsAndPvp)
    end
  end)
end
