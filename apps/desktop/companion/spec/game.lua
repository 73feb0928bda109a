-- A stand-in for the game's add-on interface: one world with a clock and timers, and any
-- number of simulated players, each running the add-ons in an environment of its own
-- (its own CorvantheCompanionDB and CorvantheCompanionCore). Profiles give either the
-- modern interface (C_* namespaces) or the legacy one (the older global functions).

local Game = {}

local ROOT = (debug.getinfo(1, "S").source:match("^@(.*)/spec/game%.lua$")) or "."
Game.ROOT = ROOT

local FILES = {
  core = "CorvantheCompanion/CorvantheCompanion.lua",
  cooldowns = "CorvantheCompanion_Cooldowns/Cooldowns.lua",
  lootcouncil = "CorvantheCompanion_LootCouncil/LootCouncil.lua",
  armory = "CorvantheCompanion_Armory/Armory.lua",
  codex = "CorvantheCompanion_Codex/Codex.lua",
  guide = "CorvantheCompanion_Guide/Guide.lua",
}
Game.FILES = FILES

-- Frames ---------------------------------------------------------------------------------

local Frame = {}
-- Methods the stand-in does not model do nothing; other missing fields are nil.
Frame.__index = function(_, key)
  local method = rawget(Frame, key)
  if method then return method end
  if type(key) == "string" and string.match(key, "^%u") then return function() return nil end end
  return nil
end

local function newFrame(player, kind, name)
  local f = setmetatable({ kind = kind, name = name, player = player, shown = true, scripts = {}, events = {},
    text = nil, width = 0, height = 0 }, Frame)
  player.frames[#player.frames + 1] = f
  if name then player.env[name] = f end
  return f
end

function Frame:RegisterEvent(e) self.events[e] = true end
function Frame:UnregisterEvent(e) self.events[e] = nil end
function Frame:SetScript(kind, fn) self.scripts[kind] = fn end
function Frame:GetScript(kind) return self.scripts[kind] end
function Frame:Show() self.shown = true end
function Frame:Hide() self.shown = false end
function Frame:IsShown() return self.shown end
function Frame:SetText(t) self.text = t end
function Frame:GetText() return self.text end
function Frame:SetSize(w, h) self.width, self.height = w, h end
function Frame:SetWidth(w) self.width = w end
function Frame:SetHeight(h) self.height = h end
function Frame:GetWidth() return self.width end
function Frame:GetHeight() return self.height end
function Frame:SetAlpha(a) self.alpha = a end
-- Only the first anchor is kept, as GetPoint(1) reads it back.
function Frame:SetPoint(...) if not self.anchor then self.anchor = { ... } end end
function Frame:ClearAllPoints() self.anchor = nil end
function Frame:GetPoint() if self.anchor then return unpack(self.anchor) end end
function Frame:GetCenter() return 500, 500 end
function Frame:GetEffectiveScale() return 1 end
function Frame:CreateTexture() return newFrame(self.player, "Texture") end
function Frame:CreateFontString() return newFrame(self.player, "FontString") end
function Frame:SetTextColor(r, g, b) self.color = { r, g, b } end
function Frame:GetTextColor() if self.color then return self.color[1], self.color[2], self.color[3] end end
function Frame:SetTexture(t) self.texture = t end
function Frame:SetInventoryItem(unit, slot)
  -- The scan tooltip: fills the numbered font strings from the slot's tooltip lines.
  local p = self.player
  local item = p.state.equipment[slot]
  for i = 1, 30 do
    p.env[self.name .. "TextLeft" .. i] = nil
    p.env[self.name .. "TextRight" .. i] = nil
  end
  if not item then return false end
  for i, line in ipairs(item.tooltip or {}) do
    local left = newFrame(p, "FontString", self.name .. "TextLeft" .. i)
    left.text = line.left
    left.color = line.color
    local right = newFrame(p, "FontString", self.name .. "TextRight" .. i)
    right.text = line.right
    right.shown = line.right ~= nil
  end
  return true
end

-- Worlds and players ---------------------------------------------------------------------

local World = {}
World.__index = World

function Game.world(opts)
  opts = opts or {}
  return setmetatable({ now = opts.now or 1700000000, uptime = opts.uptime or 5000, timers = {}, players = {},
    items = opts.items or {}, group = nil }, World)
end

function World:advance(seconds, step)
  step = step or 0.05
  local elapsed = 0
  while elapsed < seconds - 1e-9 do
    local dt = math.min(step, seconds - elapsed)
    elapsed = elapsed + dt
    self.uptime = self.uptime + dt
    self.now = self.now + dt
    local due = {}
    local keep = {}
    for _, t in ipairs(self.timers) do
      if t.at <= self.uptime + 1e-9 then due[#due + 1] = t else keep[#keep + 1] = t end
    end
    self.timers = keep
    table.sort(due, function(a, b) return a.at < b.at end)
    for _, t in ipairs(due) do t.fn() end
    for _, p in ipairs(self.players) do
      for _, f in ipairs(p.frames) do
        local onUpdate = f.scripts.OnUpdate
        if onUpdate then onUpdate(f, dt) end
      end
    end
  end
  self.now = math.floor(self.now + 0.5)
end

-- A group of players: { kind = "raid" or "party", leader = name, assistants = { name = true } }.
function World:setGroup(group) self.group = group end

local function roleOf(world, name)
  local g = world.group
  if not g then return nil end
  if g.leader == name then return "leader" end
  if g.assistants and g.assistants[name] then return "assistant" end
  for _, member in ipairs(g.members or {}) do
    if member == name then return "member" end
  end
  return nil
end

local function deliver(world, fromPlayer, prefix, text, channel)
  world.sent = world.sent or {}
  world.sent[#world.sent + 1] = { from = fromPlayer.state.name, text = text, channel = channel }
  for _, p in ipairs(world.players) do
    if roleOf(world, p.state.name) then
      p:fire("CHAT_MSG_ADDON", prefix, text, channel, fromPlayer.state.name .. "-" .. fromPlayer.state.realm)
    end
  end
end

local Player = {}
Player.__index = Player

local function copy(t)
  local out = {}
  for k, v in pairs(t or {}) do out[k] = v end
  return out
end

local function buildEnv(world, p)
  local st = p.state
  local env = {}
  setmetatable(env, { __index = _G })
  env._G = env
  p.env = env
  env.print = function(msg) p.messages[#p.messages + 1] = msg end
  env.DEFAULT_CHAT_FRAME = { AddMessage = function(_, msg) p.messages[#p.messages + 1] = msg end }
  env.SlashCmdList = {}
  env.UNKNOWNOBJECT = "Unknown"
  env.time = function() return math.floor(world.now) end
  env.GetTime = function() return world.uptime end
  env.GetBuildInfo = function() return "1.0", "1", "Jan 1 2025", st.toc end
  env.CreateFrame = function(kind, name) return newFrame(p, kind, name) end
  env.C_Timer = { After = function(delay, fn) world.timers[#world.timers + 1] = { at = world.uptime + delay, fn = fn } end }
  env.UIParent = newFrame(p, "Frame", "UIParent")
  env.WorldFrame = newFrame(p, "Frame", "WorldFrame")
  env.Minimap = newFrame(p, "Frame", "Minimap")
  env.Minimap.width = 140
  env.GameTooltip = newFrame(p, "GameTooltip", "GameTooltip")
  env.GetCursorPosition = function() return 600, 500 end
  env.IsShiftKeyDown = function() return st.shift and true or false end
  env.ReloadUI = function() st.reloads = (st.reloads or 0) + 1 end

  -- Units.
  env.UnitName = function(unit)
    if unit == "player" then return st.name end
    if unit == "target" then return st.target end
    return nil
  end
  env.GetRealmName = function() return st.realm end
  env.UnitClass = function() return st.className, st.classFile end
  env.UnitRace = function() return st.raceName, st.raceFile end
  env.UnitLevel = function() return st.level end
  env.UnitXP = function() return st.xp or 0 end
  env.UnitXPMax = function() return st.xpMax or 0 end
  env.UnitFactionGroup = function() return st.faction end
  env.GetGuildInfo = function() return st.guild end
  env.GetRealZoneText = function() return st.zone or "" end
  env.GetZoneText = function() return st.zone or "" end
  env.GetSubZoneText = function() return st.subZone or "" end
  env.GetBindLocation = function() return st.bind or "" end
  env.InCombatLockdown = function() return st.combat and true or false end
  env.UnitAffectingCombat = function() return st.combat and true or false end
  env.UnitHealthMax = function() return st.health or 0 end
  env.UnitPowerType = function() return st.powerType or 0, st.powerToken end
  env.UnitStat = function(_, i) local s = (st.stats or {})[i] or 0; return s, s end
  env.UnitArmor = function() return st.armor or 0, st.armor or 0 end
  env.UnitAttackPower = function() return st.attackPower or 0, 0, 0 end
  env.GetCritChance = function() return st.crit or 0 end
  env.GetCurrentTitle = function() return st.titleId or 0 end
  env.GetTitleName = function(id) return (st.titles or {})[id] end
  env.UnitPVPRank = function() return st.pvpRank or 0 end
  env.GetPVPRankInfo = function(rank) return (st.pvpRankNames or {})[rank], st.pvpRankNumber end
  env.GetPVPLifetimeStats = function() return st.lifetimeKills or 0, 0, st.lifetimeHighestRank or 0 end
  env.GetPVPYesterdayStats = function() return st.yesterdayKills or 0, 0, st.yesterdayHonor or 0 end
  env.GetPVPRankProgress = function() return st.rankProgress or 0 end

  -- Groups and add-on messages.
  env.IsInRaid = function() return world.group ~= nil and world.group.kind == "raid" and roleOf(world, st.name) ~= nil end
  env.IsInGroup = function() return world.group ~= nil and roleOf(world, st.name) ~= nil end
  local function unitRole(unit)
    if unit == "player" then return roleOf(world, st.name) end
    return roleOf(world, unit)
  end
  env.UnitIsGroupLeader = function(unit) return unitRole(unit) == "leader" end
  env.UnitIsGroupAssistant = function(unit) return unitRole(unit) == "assistant" end
  local send = function(prefix, text, channel) deliver(world, p, prefix, text, channel) end
  if st.modern then
    env.C_ChatInfo = { SendAddonMessage = send, RegisterAddonMessagePrefix = function() return true end }
  else
    env.SendAddonMessage = send
  end

  -- Items and loot.
  local function item(idOrLink)
    local id = type(idOrLink) == "number" and idOrLink or tonumber(string.match(tostring(idOrLink), "item:(%d+)"))
    return id and world.items[id], id
  end
  env.GetItemInfo = function(idOrLink)
    local it, id = item(idOrLink)
    if not it or it.unloaded then return nil end
    return it.name, "|Hitem:" .. id .. "|h[" .. it.name .. "]|h", it.quality, it.ilvl or 0, it.rlvl or 0,
      it.type or "Armor", it.subType or "Plate", 1, it.equipLoc or "INVTYPE_HEAD", it.icon or "", 0
  end
  env.GetItemInfoInstant = function(id)
    local it = world.items[id]
    if not it then return nil end
    return id, it.type or "Armor", it.subType or "Plate", it.equipLoc or "INVTYPE_HEAD", it.icon or 134400
  end
  env.GetNumLootItems = function() return #(st.loot or {}) end
  env.GetLootSlotLink = function(slot)
    local id = (st.loot or {})[slot]
    return id and ("|cffa335ee|Hitem:" .. id .. "::::::::60:::::|h[x]|h|r") or nil
  end
  env.GetItemCount = function(id) return (st.bags or {})[id] or 0 end
  env.GetItemCooldown = function(id)
    local cd = (st.itemCooldowns or {})[id]
    if not cd then return 0, 0, 1 end
    return cd[1], cd[2], cd[3] == nil and 1 or cd[3]
  end
  env.GetInventoryItemLink = function(_, slot)
    local e = (st.equipment or {})[slot]
    return e and e.link or nil
  end
  env.GetInventoryItemID = function(_, slot)
    local e = (st.equipment or {})[slot]
    return e and e.id or nil
  end
  env.GetInventoryItemTexture = function(_, slot)
    local e = (st.equipment or {})[slot]
    return e and e.texture or nil
  end

  -- Spells.
  env.IsSpellKnown = function(id) return (st.spells or {})[id] and true or false end
  env.IsPlayerSpell = env.IsSpellKnown
  env.GetSpellCooldown = function(id)
    local cd = (st.spellCooldowns or {})[id]
    if not cd then return 0, 0, 1 end
    return cd[1], cd[2], cd[3] == nil and 1 or cd[3]
  end

  -- Professions: the legacy trade-skill window and skill lines.
  env.GetTradeSkillLine = function()
    local w = st.tradeSkill
    if not w then return "UNKNOWN", 0, 0 end
    return w.line, w.rank or 0, 300
  end
  env.GetNumTradeSkills = function() return #((st.tradeSkill or {}).recipes or {}) end
  env.GetTradeSkillInfo = function(i)
    local r = ((st.tradeSkill or {}).recipes or {})[i]
    if not r then return nil end
    return r.name, r.kind or "optimal", 1
  end
  env.GetTradeSkillCooldown = function(i)
    local r = ((st.tradeSkill or {}).recipes or {})[i]
    return r and r.cooldown or nil
  end
  env.GetTradeSkillItemLink = function(i)
    local r = ((st.tradeSkill or {}).recipes or {})[i]
    return r and r.itemId and ("|Hitem:" .. r.itemId .. "|h[x]|h") or nil
  end
  if st.craft then
    env.GetCraftDisplaySkillLine = function() return st.craft.line, st.craft.rank end
    env.GetNumCrafts = function() return #st.craft.recipes end
    env.GetCraftInfo = function(i) local r = st.craft.recipes[i]; return r.name, nil, r.kind or "optimal" end
  end

  if st.modern then
    env.C_TradeSkillUI = {
      IsTradeSkillReady = function() return st.modernRecipes ~= nil end,
      IsDataSourceChanging = function() return false end,
      GetAllRecipeIDs = function()
        local ids = {}
        for i = 1, #(st.modernRecipes or {}) do ids[i] = i end
        return ids
      end,
      GetRecipeInfo = function(id) local r = st.modernRecipes[id]; return { name = r.name, learned = r.learned ~= false } end,
      GetRecipeCooldown = function(id)
        local r = st.modernRecipes[id]
        return r.cooldown, r.isDay, r.charges, r.maxCharges
      end,
      GetBaseProfessionInfo = function() return { professionName = st.modernProfession } end,
    }
    env.GetProfessions = function() return unpack(st.professionIndices or {}) end
    env.GetProfessionInfo = function(i) local pr = (st.professions or {})[i]; return pr.name, 0, pr.rank, pr.maxRank end
    env.C_TooltipInfo = {
      GetInventoryItem = function(_, slot)
        local e = (st.equipment or {})[slot]
        if not e then return nil end
        local lines = {}
        for i, line in ipairs(e.tooltip or {}) do
          lines[i] = { leftText = line.left, rightText = line.right,
            leftColor = line.color and { r = line.color[1], g = line.color[2], b = line.color[3] } or nil }
        end
        return { lines = lines }
      end,
    }
    env.C_Reputation = {
      GetNumFactions = function() return #(st.factions or {}) end,
      GetFactionDataByIndex = function(i) return (st.factions or {})[i] end,
      GetFactionDataByID = function(id) return (st.factionsById or {})[id] end,
    }
    if st.traits then
      env.C_ClassTalents = { GetActiveConfigID = function() return 7 end }
      env.C_Traits = {
        GetConfigInfo = function() return { treeIDs = { 1 } } end,
        GetTreeNodes = function() local ids = {}; for id in pairs(st.traits) do ids[#ids + 1] = id end; table.sort(ids); return ids end,
        GetNodeInfo = function(_, id) return st.traits[id] end,
      }
      env.GetSpecialization = function() return 1 end
      env.GetSpecializationInfo = function() return 62, st.specName or "Arcane", "", 135932 end
    end
    env.C_Map = {
      GetBestMapForUnit = function() return st.mapId end,
      GetPlayerMapPosition = function()
        if not st.pos then return nil end
        return { GetXY = function() return st.pos[1], st.pos[2] end }
      end,
    }
  else
    env.GetNumSkillLines = function() return #(st.skillLines or {}) end
    env.GetSkillLineInfo = function(i)
      local s = st.skillLines[i]
      return s.name, s.header or false, nil, s.rank or 0, 0, s.modifier or 0, s.maxRank or 0
    end
    env.GetNumTalentTabs = function() return #(st.talentTabs or {}) end
    env.GetTalentTabInfo = function(t)
      local tab = st.talentTabs[t]
      return tab.name, tab.icon, tab.points or 0
    end
    env.GetNumTalents = function(t) return #(st.talentTabs[t].talents or {}) end
    env.GetTalentInfo = function(t, i)
      local talent = st.talentTabs[t].talents[i]
      return "Talent", "", talent.tier, talent.column, talent.rank, 5
    end
    env.GetNumFactions = function() return #(st.factions or {}) end
    env.GetFactionInfo = function(i)
      local f = st.factions[i]
      return f.name, "", f.standing, f.barMin, f.barMax, f.value, false, false, f.isHeader or false, false,
        f.hasRep or false, false, false, f.id
    end
    env.GetFactionInfoByID = function(id)
      local f = (st.factionsById or {})[id]
      if not f then return nil end
      return f.name, "", f.standing, f.barMin, f.barMax, f.value, false, false, false, false, false, false, false, id
    end
  end
  return env
end

function World:player(state)
  state = copy(state)
  state.name = state.name or "Tester"
  if state.realm == nil then state.realm = "Stormrage" end
  state.toc = state.toc or (state.modern and 110200 or 11507)
  state.equipment = state.equipment or {}
  local p = setmetatable({ world = self, state = state, frames = {}, messages = {} }, Player)
  p.env = buildEnv(self, p)
  self.players[#self.players + 1] = p
  return p
end

-- Loads add-on files into the player's environment, by short name ("core", "cooldowns"...).
function Player:load(...)
  for _, short in ipairs({ ... }) do
    local path = ROOT .. "/" .. (FILES[short] or short)
    local chunk = assert(loadfile(path))
    setfenv(chunk, self.env)
    chunk(short, {})
  end
  return self
end

function Player:fire(event, ...)
  for _, f in ipairs(self.frames) do
    if f.events[event] and f.scripts.OnEvent then f.scripts.OnEvent(f, event, ...) end
  end
end

function Player:slash(key, text) return self.env.SlashCmdList[key](text) end
function Player:db() return self.env.CorvantheCompanionDB end
function Player:core() return self.env.CorvantheCompanionCore end
function Player:lastMessage() return self.messages[#self.messages] end

-- The game's writer of saved variables --------------------------------------------------

local function sortedKeys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == "number"
  end)
  return keys
end

local function quote(s)
  return '"' .. string.gsub(s, '[\\"\n\r]', { ["\\"] = "\\\\", ['"'] = '\\"', ["\n"] = "\\n", ["\r"] = "\\r" }) .. '"'
end

local function writeValue(out, v, indent)
  local t = type(v)
  if t == "string" then
    out[#out + 1] = quote(v)
  elseif t == "number" then
    out[#out + 1] = (v == math.floor(v) and math.abs(v) < 2 ^ 53) and string.format("%d", v) or string.format("%.14g", v)
  elseif t == "boolean" then
    out[#out + 1] = tostring(v)
  elseif t == "table" then
    out[#out + 1] = "{\n"
    local n = #v
    for i = 1, n do
      out[#out + 1] = indent .. "\t"
      writeValue(out, v[i], indent .. "\t")
      out[#out + 1] = ", -- [" .. i .. "]\n"
    end
    for _, k in ipairs(sortedKeys(v)) do
      if not (type(k) == "number" and k >= 1 and k <= n and k == math.floor(k)) then
        out[#out + 1] = indent .. "\t[" .. (type(k) == "number" and tostring(k) or quote(k)) .. "] = "
        writeValue(out, v[k], indent .. "\t")
        out[#out + 1] = ",\n"
      end
    end
    out[#out + 1] = indent .. "}"
  else
    out[#out + 1] = "nil"
  end
end

-- The text the game writes for one saved global.
function Game.serialize(name, value)
  local out = { "\n", name, " = " }
  writeValue(out, value, "")
  out[#out + 1] = "\n"
  return table.concat(out)
end

return Game
