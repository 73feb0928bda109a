-- The quest log of the simulated game for the guide module, in both interface generations
-- (C_QuestLog, or the older global functions), with completed quests, watches and TomTom.
local Game = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/game.lua")

local QuestGame = { Game = Game }

-- A player whose quest log is `p.log`: a list of { id, title, complete, header, lines = {
-- { text, done } } }; `p.completed` holds the server's completed ids.
function QuestGame.player(world, state)
  local p = world:player(state)
  local log, completed, watches = {}, {}, {}
  p.log, p.completed, p.watches = log, completed, watches
  local env = p.env
  -- Lookups by quest id go through an index, as the game's own are constant-time; the index
  -- is rebuilt when a walk of the log starts or the log's length or ends changed.
  local index, shape = {}, {}
  local function reindex()
    index = {}
    for i, e in ipairs(log) do if not e.header and e.id and not index[e.id] then index[e.id] = i end end
    shape.n, shape.first, shape.last = #log, log[1], log[#log]
  end
  local function find(id)
    if shape.n ~= #log or shape.first ~= log[1] or shape.last ~= log[#log] then reindex() end
    local i = index[id]
    local e = i and log[i]
    if e and (e.id ~= id or e.header) then reindex(); i = index[id]; e = i and log[i] end
    if e then return e, i end
    return nil
  end
  if state.modern then
    env.C_QuestLog = {
      GetNumQuestLogEntries = function() reindex(); return #log end,
      GetInfo = function(i)
        local e = log[i]
        return e and { questID = e.id, title = e.title, isHeader = e.header or false }
      end,
      IsComplete = function(id) local e = find(id); return e ~= nil and e.complete == true end,
      GetQuestObjectives = function(id)
        local e = find(id)
        if not e then return {} end
        local out = {}
        for _, l in ipairs(e.lines or {}) do out[#out + 1] = { text = l.text, finished = l.done == true } end
        return out
      end,
      IsQuestFlaggedCompleted = function(id) return completed[id] == true end,
      IsOnQuest = function(id) return find(id) ~= nil end,
      GetLogIndexForQuestID = function(id) local _, i = find(id); return i end,
      GetTitleForQuestID = function(id) local e = find(id); return e and e.title end,
      GetNumQuestWatches = function() return #watches end,
      GetQuestIDForQuestWatchIndex = function(i) return watches[i] end,
      RemoveQuestWatch = function(id)
        for i = #watches, 1, -1 do if watches[i] == id then table.remove(watches, i) end end
      end,
      AddQuestWatch = function(id) watches[#watches + 1] = id end,
    }
  else
    env.GetNumQuestLogEntries = function() reindex(); return #log end
    env.GetQuestLogTitle = function(i)
      local e = log[i]
      if not e then return nil end
      return e.title, 1, nil, e.header or false, false, e.complete and 1 or nil, nil, e.id or 0
    end
    env.GetNumQuestLeaderBoards = function(i) return #((log[i] or {}).lines or {}) end
    env.GetQuestLogLeaderBoard = function(j, i)
      local l = log[i].lines[j]
      return l.text, "monster", l.done and 1 or nil
    end
    env.GetQuestLogIndexByID = function(id) local _, i = find(id); return i or 0 end
    env.IsQuestFlaggedCompleted = function(id) return completed[id] == true end
    env.GetQuestsCompleted = function()
      local t = {}
      for id in pairs(completed) do t[id] = true end
      return t
    end
    env.GetNumQuestWatches = function() return #watches end
    env.GetQuestIndexForWatch = function(i) local _, idx = find(watches[i]); return idx end
    env.RemoveQuestWatch = function(idx)
      local e = log[idx]
      for i = #watches, 1, -1 do if e and watches[i] == e.id then table.remove(watches, i) end end
    end
    env.AddQuestWatch = function(idx) watches[#watches + 1] = log[idx].id end
  end
  if state.tomtom then
    p.pins = {}
    env.TomTom = { AddWaypoint = function(_, map, x, y, opts) p.pins[#p.pins + 1] = { map, x, y, opts }; return {} end }
  end
  return p
end

-- A compiled pack as the desktop writes it: steps, quest ids and class plans.
function QuestGame.pack(steps, extra)
  local all, seen = {}, {}
  for _, s in ipairs(steps) do
    for _, id in ipairs(s.qids or {}) do if not seen[id] then seen[id] = true; all[#all + 1] = id end end
    for _, o in ipairs(s.objs or {}) do
      if o.qid and o.qid > 0 and not seen[o.qid] then seen[o.qid] = true; all[#all + 1] = o.qid end
    end
  end
  table.sort(all)
  local data = { id = "forever-session-1", title = "T", revision = "", paths = {}, allQuests = all, classGuides = {},
    steps = steps }
  for k, v in pairs(extra or {}) do data[k] = v end
  return data
end

function QuestGame.step(id, cat, fields)
  local s = { id = id, cat = cat, sec = "A", txt = "Do " .. id }
  for k, v in pairs(fields or {}) do s[k] = v end
  return s
end

return QuestGame
