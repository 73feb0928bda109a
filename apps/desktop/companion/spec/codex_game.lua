-- The parts of the simulated game that the Codex collector reads: units with GUIDs, item,
-- spell and quest data with tooltips and load requests, loot sources, merchants, trainers,
-- trade-skill and craft windows, zone maps, the combat log, auctions, mail, the guild bank,
-- bags, the spellbook, quest dialogs and gossip. Built on the quest log of guide_game.lua.
--
-- World data (Game.world options, or set on the world afterwards):
--   items[id]  = { name, quality, ilvl, rlvl, type, subType, equipLoc, icon, sell, cls, sub,
--                  lines = { "text" or { left, right } }, unloaded = true, loadsAfter = n }
--   spells[id] = { name, rank, icon, lines }
--   quests[id] = { title, level, objectives = { "text" }, lines = { "text" }, unloaded = true }
--   maps[id]   = { name, layer = { layerWidth, ... }, textures = { fileId } }
-- Player state (CodexGame.player): units[unit] (see CodexGame.npc), lootWindow = { { item,
-- sources = { guid } } }, merchant, trainer, tradeSkill, craft, auctions, replicate, browse,
-- mail, guildBank, rolls, targetEquipment, bags, spellbook, dialog, gossip, instance.
local here = (debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) or "."
local QuestGame = dofile(here .. "/guide_game.lua")
local Game = QuestGame.Game

local CodexGame = { Game = Game, QuestGame = QuestGame }

local guidSerial = 0
-- A unit of a creature (kind "Creature"), a vehicle or a game object ("GameObject"); each
-- call gives a new instance GUID unless `guid` is given.
function CodexGame.npc(id, fields, kind)
  guidSerial = guidSerial + 1
  local u = { guid = string.format("%s-0-1-2-3-%d-%010X", kind or "Creature", id, guidSerial), level = 10,
    classification = "normal", creatureType = "Beast", healthMax = 500, reaction = 2 }
  for k, v in pairs(fields or {}) do u[k] = v end
  return u
end
function CodexGame.object(id, fields) return CodexGame.npc(id, fields, "GameObject") end

local function itemLink(world, id)
  local it = world.items[id]
  return "|cffffffff|Hitem:" .. id .. "::::::::60:::::|h[" .. (it and it.name or "") .. "]|h|r"
end
CodexGame.itemLink = itemLink

local function rows(first, lines)
  local out = { { leftText = first } }
  for _, l in ipairs(lines or {}) do
    if type(l) == "table" then
      out[#out + 1] = { leftText = l[1], rightText = l[2] }
    else
      out[#out + 1] = { leftText = l }
    end
  end
  return out
end

local function questRows(world, id)
  local q = world.quests[id]
  if not q or q.unloaded then return { { leftText = "Retrieving data" } } end
  return rows(q.title, q.lines)
end

local function tooltipFor(world, link)
  local kind, id = string.match((string.gsub(link, "|H", "|")), "(%a+):(%d+)")
  id = tonumber(id)
  if kind == "item" then
    local it = world.items[id]
    if not it then return nil end
    if it.unloaded then return rows("Retrieving item information") end
    return rows(it.name, it.lines)
  elseif kind == "spell" or kind == "enchant" then
    local s = world.spells[id]
    return s and rows(s.name, s.lines) or nil
  elseif kind == "quest" then
    return questRows(world, id)
  end
  return nil
end

function CodexGame.player(world, state)
  world.items = world.items or {}
  world.spells = world.spells or {}
  world.quests = world.quests or {}
  world.maps = world.maps or {}
  local p = QuestGame.player(world, state)
  local st, env = p.state, p.env
  st.units = st.units or {}
  p.itemLoads, p.questLoads = {}, {}
  local hooks, postCalls = {}, {}
  p.hooks, p.postCalls = hooks, postCalls

  -- Units.
  local orig = { UnitName = env.UnitName, UnitLevel = env.UnitLevel, UnitHealthMax = env.UnitHealthMax,
    UnitFactionGroup = env.UnitFactionGroup, GetInventoryItemLink = env.GetInventoryItemLink }
  local function unitOf(unit) return st.units[unit] end
  env.UnitExists = function(unit) return unit == "player" or unitOf(unit) ~= nil end
  env.UnitIsPlayer = function(unit) return unit == "player" or (unitOf(unit) or {}).player == true end
  env.UnitGUID = function(unit)
    if unit == "player" then return "Player-1-00000001" end
    return (unitOf(unit) or {}).guid
  end
  -- The player's own reads stay the base stub's; other units answer from their fields.
  local function unitField(name, field)
    env[name] = function(unit)
      local u = unitOf(unit)
      if unit ~= "player" and u then return u[field] end
      return orig[name](unit)
    end
  end
  unitField("UnitName", "name")
  unitField("UnitLevel", "level")
  unitField("UnitHealthMax", "healthMax")
  unitField("UnitFactionGroup", "faction")
  env.UnitClassification = function(unit) return (unitOf(unit) or {}).classification end
  env.UnitCreatureType = function(unit) return (unitOf(unit) or {}).creatureType end
  env.UnitReaction = function(unit) return (unitOf(unit) or {}).reaction end
  env.UnitIsDead = function(unit) return (unitOf(unit) or {}).dead == true end
  env.IsInInstance = function()
    if st.instance then return true, st.instance end
    return false, "none"
  end

  -- Items, their load requests and tooltips.
  env.GetItemInfo = function(idOrLink)
    local id = type(idOrLink) == "number" and idOrLink or tonumber(string.match(tostring(idOrLink), "item:(%d+)")
      or tostring(idOrLink))
    local it = id and world.items[id]
    if not it or it.unloaded then return nil end
    return it.name, itemLink(world, id), it.quality, it.ilvl, it.rlvl, it.type, it.subType, 1, it.equipLoc, it.icon,
      it.sell, it.cls, it.sub
  end
  env.GetItemInfoInstant = function(idOrLink)
    local id = type(idOrLink) == "number" and idOrLink or tonumber(string.match(tostring(idOrLink), "item:(%d+)") or "")
    local it = id and world.items[id]
    if not it then return nil end
    return id, it.type, it.subType, it.equipLoc, it.icon or 134400, it.cls or 0, it.sub or 0
  end
  env.C_Item = {
    RequestLoadItemDataByID = function(id)
      p.itemLoads[id] = (p.itemLoads[id] or 0) + 1
      local it = world.items[id]
      if it and it.loadsAfter and p.itemLoads[id] >= it.loadsAfter then it.unloaded = nil end
    end,
  }
  env.GetSpellInfo = function(idOrName)
    local id, s = nil, nil
    if type(idOrName) == "number" then
      id, s = idOrName, world.spells[idOrName]
    else
      for sid, spell in pairs(world.spells) do
        if spell.name == idOrName then id, s = sid, spell end
      end
    end
    if not s then return nil end
    return s.name, s.rank, s.icon, 0, 0, 0, id
  end
  env.GetSpellTexture = function(id) return (world.spells[id] or {}).icon end

  if st.modern then
    env.C_TooltipInfo.GetHyperlink = function(link)
      local lines = tooltipFor(world, link)
      return lines and { lines = lines } or nil
    end
    env.C_TooltipInfo.GetItemByID = function(id) return env.C_TooltipInfo.GetHyperlink("item:" .. id) end
    env.C_TooltipInfo.GetSpellByID = function(id) return env.C_TooltipInfo.GetHyperlink("spell:" .. id) end
    env.Enum = { TooltipDataType = { Item = 0 } }
    env.TooltipDataProcessor = {
      AddTooltipPostCall = function(kind, fn) postCalls[#postCalls + 1] = { kind = kind, fn = fn } end,
    }
  end
  -- The hidden scan tooltip of the older clients: SetHyperlink fills its numbered lines.
  local createFrame = env.CreateFrame
  env.CreateFrame = function(kind, name, ...)
    local f = createFrame(kind, name, ...)
    if kind == "GameTooltip" and name then
      f.lineCount = 0
      f.SetHyperlink = function(self, link)
        p.scanned = (p.scanned or 0) + 1
        local lines = tooltipFor(world, link) or {}
        for i = 1, math.max(self.lineCount, #lines) do
          local left, right = self:CreateFontString(), self:CreateFontString()
          left.text = lines[i] and lines[i].leftText or nil
          right.text = lines[i] and lines[i].rightText or nil
          env[name .. "TextLeft" .. i] = left
          env[name .. "TextRight" .. i] = right
        end
        self.lineCount = #lines
      end
      f.NumLines = function(self) return self.lineCount end
    end
    return f
  end
  env.GameTooltip.HookScript = function(_, kind, fn) hooks[kind] = fn end
  env.GameTooltip.GetItem = function()
    if not p.hovered then return nil end
    return world.items[p.hovered] and world.items[p.hovered].name, itemLink(world, p.hovered)
  end

  -- Loot.
  env.GetNumLootItems = function() return #(st.lootWindow or {}) end
  env.GetLootSlotLink = function(slot)
    local s = (st.lootWindow or {})[slot]
    return s and s.item and itemLink(world, s.item) or nil
  end
  if not st.noLootSources then
    env.GetLootSourceInfo = function(slot)
      local s = (st.lootWindow or {})[slot]
      if not s then return nil end
      local out = {}
      for _, guid in ipairs(s.sources or {}) do
        out[#out + 1] = guid
        out[#out + 1] = 1
      end
      return unpack(out)
    end
  end
  env.GetLootRollItemLink = function(id) return (st.rolls or {})[id] and itemLink(world, st.rolls[id]) or nil end

  -- Merchants and trainers.
  env.GetMerchantNumItems = function() return #(st.merchant or {}) end
  env.GetMerchantItemLink = function(i) return itemLink(world, st.merchant[i].id) end
  -- The newer clients describe a merchant item in one table; the older in a list of values.
  if st.modern then
    env.C_MerchantFrame = {
      GetItemInfo = function(i)
        local m = st.merchant[i]
        return { name = (world.items[m.id] or {}).name, price = m.price or 0, stackCount = m.qty or 1,
          numAvailable = -1, isPurchasable = true, isUsable = true, hasExtendedCost = m.costs ~= nil }
      end,
    }
  else
    env.GetMerchantItemInfo = function(i)
      local m = st.merchant[i]
      return (world.items[m.id] or {}).name, 0, m.price or 0, m.qty or 1, -1, true, true, m.costs ~= nil
    end
  end
  env.GetMerchantItemCostInfo = function(i) return #(st.merchant[i].costs or {}) end
  env.GetMerchantItemCostItem = function(i, j)
    local c = st.merchant[i].costs[j]
    return 0, c.qty, itemLink(world, c.id), (world.items[c.id] or {}).name
  end
  env.GetNumTrainerServices = function() return #(st.trainer or {}) end
  env.GetTrainerServiceInfo = function(i)
    local t = st.trainer[i]
    return t.name, t.rank or "", t.header and "header" or "available"
  end
  env.GetTrainerServiceCost = function(i) return st.trainer[i].cost or 0 end
  env.GetTrainerServiceItemLink = function(i)
    local t = st.trainer[i]
    if t.itemId then return itemLink(world, t.itemId) end
    return nil
  end
  env.GetTrainerServiceLink = function(i)
    local t = st.trainer[i]
    if t.spellId then return "|Hspell:" .. t.spellId .. "|h[" .. t.name .. "]|h" end
    return nil
  end

  -- Trade skills: tradeSkill = { line, ready, recipes = { { name, header, spellId, itemId,
  -- minMade, maxMade, reagents = { { id, count } }, optional = { id } } } }. The older
  -- clients list numbered lines with headers; the newer give recipe spell ids and schematics
  -- (headers are categories there, and a recipe's optional reagents sit in slots of their own).
  local function recipe(i) return ((st.tradeSkill or {}).recipes or {})[i] end
  -- The reagent reads of the older windows, over one list of recipes.
  local function reagentReads(recipeAt)
    return function(i) return #(recipeAt(i).reagents or {}) end,
      function(i, j)
        local rg = recipeAt(i).reagents[j]
        return (world.items[rg[1]] or {}).name, 0, rg[2], 0
      end,
      function(i, j) return itemLink(world, recipeAt(i).reagents[j][1]) end
  end
  if st.modern then
    local function bySpell(id)
      for _, r in ipairs((st.tradeSkill or {}).recipes or {}) do
        if not r.header and r.spellId == id then return r end
      end
      return nil
    end
    env.GetTradeSkillLine, env.GetNumTradeSkills, env.GetTradeSkillInfo, env.GetTradeSkillItemLink = nil, nil, nil, nil
    env.C_TradeSkillUI = {
      IsTradeSkillReady = function() return st.tradeSkill ~= nil and st.tradeSkill.ready ~= false end,
      GetBaseProfessionInfo = function()
        return { professionID = 197, professionName = st.tradeSkill and st.tradeSkill.line }
      end,
      GetChildProfessionInfo = function()
        return { professionID = 2540, professionName = "Classic " .. ((st.tradeSkill or {}).line or ""),
          parentProfessionName = st.tradeSkill and st.tradeSkill.line }
      end,
      GetAllRecipeIDs = function()
        local ids = {}
        for _, r in ipairs((st.tradeSkill or {}).recipes or {}) do
          if not r.header and r.spellId then ids[#ids + 1] = r.spellId end
        end
        return ids
      end,
      GetRecipeInfo = function(id)
        local r = bySpell(id)
        return r and { recipeID = id, name = r.name, learned = true } or nil
      end,
      GetRecipeLink = function(id)
        local r = bySpell(id)
        return r and ("|Henchant:" .. id .. "|h[" .. r.name .. "]|h") or nil
      end,
      GetRecipeSchematic = function(id)
        local r = bySpell(id)
        if not r then return nil end
        local slots = {}
        for i, o in ipairs(r.optional or {}) do
          slots[#slots + 1] = { reagents = { { itemID = o } }, reagentType = 0, quantityRequired = 1, slotIndex = i }
        end
        for _, rg in ipairs(r.reagents or {}) do
          -- A reagent of several qualities lists its items lowest first.
          slots[#slots + 1] = { reagents = { { itemID = rg[1] }, { itemID = rg[1] + 1 } }, reagentType = 1,
            quantityRequired = rg[2], required = true, slotIndex = #slots + 1 }
        end
        return { recipeID = id, name = r.name, quantityMin = r.minMade, quantityMax = r.maxMade,
          outputItemID = r.itemId, reagentSlotSchematics = slots, isRecraft = false }
      end,
    }
  else
    env.GetTradeSkillLine = function() return st.tradeSkill and st.tradeSkill.line, 1, 300 end
    env.GetNumTradeSkills = function() return #((st.tradeSkill or {}).recipes or {}) end
    env.GetTradeSkillInfo = function(i)
      local r = recipe(i)
      if not r then return nil end
      return r.name, r.header and "header" or (r.kind or "optimal"), 1
    end
    env.GetTradeSkillRecipeLink = function(i)
      local r = recipe(i)
      return r and r.spellId and ("|Henchant:" .. r.spellId .. "|h[" .. r.name .. "]|h") or nil
    end
    env.GetTradeSkillItemLink = function(i)
      local r = recipe(i)
      return r and r.itemId and itemLink(world, r.itemId) or nil
    end
    env.GetTradeSkillNumMade = function(i) local r = recipe(i); return r.minMade, r.maxMade end
    env.GetTradeSkillNumReagents, env.GetTradeSkillReagentInfo, env.GetTradeSkillReagentItemLink = reagentReads(recipe)
  end
  local function craft(i) return ((st.craft or {}).recipes or {})[i] end
  env.GetCraftDisplaySkillLine = function() return st.craft and st.craft.line, st.craft and st.craft.rank end
  env.GetNumCrafts = function() return #((st.craft or {}).recipes or {}) end
  env.GetCraftInfo = function(i)
    local r = craft(i)
    if not r then return nil end
    return r.name, "", r.header and "header" or (r.kind or "optimal")
  end
  env.GetCraftItemLink = function(i)
    local r = craft(i)
    return r and r.spellId and ("|Henchant:" .. r.spellId .. "|h[" .. r.name .. "]|h") or nil
  end
  env.GetCraftNumReagents, env.GetCraftReagentInfo, env.GetCraftReagentItemLink = reagentReads(craft)

  -- Zone maps (every profile has C_Map here).
  env.C_Map = {
    GetBestMapForUnit = function() return st.mapId end,
    GetPlayerMapPosition = function()
      if not st.pos then return nil end
      return { GetXY = function() return st.pos[1], st.pos[2] end }
    end,
    GetMapInfo = function(id) local m = world.maps[id]; return m and { mapID = id, name = m.name } or nil end,
    GetMapArtLayers = function(id) local m = world.maps[id]; return m and m.layer and { m.layer } or nil end,
    GetMapArtLayerTextures = function(id) return (world.maps[id] or {}).textures end,
  }

  -- The combat log: p:combatLog(subevent, sourceGuid, sourceName, destGuid, destName, spellId).
  env.CombatLogGetCurrentEventInfo = function() return unpack(p.combatEvent or {}) end

  -- Auctions: the older list page, and the newer browse and replicate lists.
  if st.modern then
    env.C_AuctionHouse = {
      GetBrowseResults = function()
        local out = {}
        for i, id in ipairs(st.browse or {}) do out[i] = { itemKey = { itemID = id } } end
        return out
      end,
      GetNumReplicateItems = function() return #(st.replicate or {}) end,
      GetReplicateItemInfo = function(i)
        local id = (st.replicate or {})[i + 1]
        return "x", 0, 1, 1, true, 1, nil, 0, 0, 0, 0, "", false, "", "", false, id
      end,
    }
  else
    env.GetNumAuctionItems = function() return #(st.auctions or {}), #(st.auctions or {}) end
    env.GetAuctionItemLink = function(_, i) return itemLink(world, st.auctions[i]) end
  end

  -- Mail, guild bank, inspection, bags.
  env.GetInboxNumItems = function() return #(st.mail or {}) end
  env.GetInboxItemLink = function(i, j) local id = (st.mail[i] or {})[j]; return id and itemLink(world, id) or nil end
  env.GetCurrentGuildBankTab = function() return st.guildBank and 1 or nil end
  env.GetGuildBankItemLink = function(_, slot)
    local id = ((st.guildBank or {}).slots or {})[slot]
    return id and itemLink(world, id) or nil
  end
  env.GetInventoryItemLink = function(unit, slot)
    if unit == "target" then
      local id = (st.targetEquipment or {})[slot]
      return id and itemLink(world, id) or nil
    end
    return orig.GetInventoryItemLink(unit, slot)
  end
  local function bagSlots(bag) return #((st.bags or {})[bag] or {}) end
  local function bagLink(bag, slot)
    local id = ((st.bags or {})[bag] or {})[slot]
    return id and itemLink(world, id) or nil
  end
  if st.modern then
    env.C_Container = { GetContainerNumSlots = bagSlots, GetContainerItemLink = bagLink }
  else
    env.GetContainerNumSlots, env.GetContainerItemLink = bagSlots, bagLink
  end

  -- The spellbook: spellbook = { { name, spells = { { id, sub, flyout } } } }.
  local function book() return st.spellbook or {} end
  if st.modern then
    env.C_SpellBook = {
      GetNumSpellBookSkillLines = function() return #book() end,
      GetSpellBookSkillLineInfo = function(i)
        local offset = 0
        for t = 1, i - 1 do offset = offset + #book()[t].spells end
        return { name = book()[i].name, itemIndexOffset = offset, numSpellBookItems = #book()[i].spells }
      end,
      GetSpellBookItemInfo = function(index)
        for _, tab in ipairs(book()) do
          if index <= #tab.spells then
            local s = tab.spells[index]
            -- A flyout names the flyout by its action id and has no spell id.
            if s.flyout then return { actionID = s.id, itemType = 4, name = "Flyout" } end
            return { actionID = s.id, spellID = s.id, subName = s.sub, itemType = 1 }
          end
          index = index - #tab.spells
        end
        return nil
      end,
    }
  else
    local function at(index)
      for _, tab in ipairs(book()) do
        if index <= #tab.spells then return tab.spells[index] end
        index = index - #tab.spells
      end
      return nil
    end
    env.GetNumSpellTabs = function() return #book() end
    env.GetSpellTabInfo = function(t)
      local offset = 0
      for i = 1, t - 1 do offset = offset + #book()[i].spells end
      return book()[t].name, 0, offset, #book()[t].spells
    end
    env.GetSpellBookItemName = function(index)
      local s = at(index)
      return s and (world.spells[s.id] or {}).name, s and s.sub
    end
    env.GetSpellBookItemInfo = function(index)
      local s = at(index)
      return s and s.flyout and "FLYOUT" or "SPELL", s and s.id
    end
  end

  -- The quest dialog and gossip: dialog = { id, title, objective, text, money, xp,
  -- rewards = { id }, choices = { id } }; gossip = { available = { id }, active = { id } }.
  local function dialog() return st.dialog or {} end
  env.GetQuestID = function() return dialog().id or 0 end
  env.GetTitleText = function() return dialog().title end
  env.GetObjectiveText = function() return dialog().objective or "" end
  env.GetQuestText = function() return dialog().text or "" end
  env.GetRewardMoney = function() return dialog().money or 0 end
  env.GetRewardXP = function() return dialog().xp or 0 end
  env.GetNumQuestRewards = function() return #(dialog().rewards or {}) end
  env.GetNumQuestChoices = function() return #(dialog().choices or {}) end
  env.GetQuestItemLink = function(kind, i)
    local list = kind == "choice" and dialog().choices or dialog().rewards
    return list and list[i] and itemLink(world, list[i]) or nil
  end
  env.C_GossipInfo = {
    GetAvailableQuests = function()
      local out = {}
      for i, id in ipairs((st.gossip or {}).available or {}) do out[i] = { questID = id } end
      return out
    end,
    GetActiveQuests = function()
      local out = {}
      for i, id in ipairs((st.gossip or {}).active or {}) do out[i] = { questID = id } end
      return out
    end,
  }

  -- Quest data beyond the log, and completed quests in the newer interface.
  if st.modern then
    local log = env.C_QuestLog
    local titleInLog, objectivesInLog = log.GetTitleForQuestID, log.GetQuestObjectives
    log.GetTitleForQuestID = function(id)
      local q = world.quests[id]
      return titleInLog(id) or (q and not q.unloaded and q.title or nil)
    end
    log.GetQuestObjectives = function(id)
      local inLog = objectivesInLog(id)
      if #inLog > 0 then return inLog end
      local q = world.quests[id]
      local out = {}
      for i, text in ipairs(q and not q.unloaded and q.objectives or {}) do out[i] = { text = text } end
      return out
    end
    log.GetAllCompletedQuestIDs = function()
      local ids = {}
      for id in pairs(p.completed) do ids[#ids + 1] = id end
      table.sort(ids)
      return ids
    end
    log.RequestLoadQuestByID = function(id)
      p.questLoads[id] = (p.questLoads[id] or 0) + 1
      local q = world.quests[id]
      if q and q.loadsAfter and p.questLoads[id] >= q.loadsAfter then q.unloaded = nil end
    end
  end
  return p
end

-- Helpers on a Codex player.
local Extra = {}
function Extra.codex(p) return p:db() and p:db().codex end
function Extra.module(p) return p:core().modules.codex end
function Extra.combatLog(p, sub, srcGuid, srcName, dstGuid, dstName, spellId)
  p.combatEvent = { 0, sub, false, srcGuid, srcName, 0, 0, dstGuid, dstName, 0, 0, spellId }
  p:fire("COMBAT_LOG_EVENT_UNFILTERED")
end
-- Hovers an item in the game tooltip: the structured post-call, else the tooltip's script.
function Extra.hoverItem(p, id)
  p.hovered = id
  for _, c in ipairs(p.postCalls) do c.fn(p.env.GameTooltip, { id = id }) end
  if p.hooks.OnTooltipSetItem then p.hooks.OnTooltipSetItem(p.env.GameTooltip) end
end
-- A unit in a slot ("target", "mouseover", "npc", "nameplate3"...), or none.
function Extra.setUnit(p, unit, u) p.state.units[unit] = u end

function CodexGame.decorate(p)
  for k, fn in pairs(Extra) do p[k] = fn end
  return p
end

local player = CodexGame.player
CodexGame.player = function(world, state) return CodexGame.decorate(player(world, state)) end

return CodexGame
