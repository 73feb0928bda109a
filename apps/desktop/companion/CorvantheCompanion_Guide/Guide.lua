-- Corvanthe Companion: leveling guide. Builds each character's route from the pack the
-- desktop compiled (CorvantheGuideData), keeps its step statuses in the saved variables,
-- takes over the desktop's newer progress (CorvantheDesktopSync), infers progress from the
-- quest log and the world, and shows the heads-up display.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local G = {}
local PREFIX = "|cFFD4A853Corvanthe Guide:|r "
local HISTORY_LIMIT = Core.HISTORY_LIMIT or 60
local floor, lower, format = math.floor, string.lower, string.format

local RACES = {
  tauren = { classes = { "druid", "hunter", "shaman", "warrior" } },
  orc = { classes = { "hunter", "mage", "rogue", "shaman", "warlock", "warrior" } },
  troll = { classes = { "hunter", "mage", "priest", "rogue", "shaman", "warlock", "warrior" } },
  undead = { classes = { "mage", "paladin", "priest", "rogue", "warlock", "warrior" } },
  skyborne = { classes = { "druid", "hunter", "mage", "rogue", "shaman", "warrior" } },
  human = { classes = { "hunter", "mage", "paladin", "priest", "rogue", "warlock", "warrior" }, start = "elwynn" },
  dwarf = { classes = { "hunter", "mage", "paladin", "priest", "rogue", "shaman", "warlock", "warrior" },
    start = "dunmorogh" },
  nightelf = { classes = { "druid", "hunter", "mage", "priest", "rogue", "warrior" }, start = "teldrassil" },
  gnome = { classes = { "hunter", "mage", "priest", "rogue", "warlock", "warrior" }, start = "dunmorogh" },
}
local DEFAULT_SPEC = { druid = "feral", hunter = "bm", mage = "frost", paladin = "ret", priest = "shadow",
  rogue = "combat", shaman = "enhancement", warlock = "affliction", warrior = "arms" }
local STOP_WORDS = {}
for w in string.gmatch("kill loot collect gather find from near around inside outside north south east west "
  .. "northern southern eastern western during first loop with then into their your", "%S+") do
  STOP_WORDS[w] = true
end
G.RACES, G.DEFAULT_SPEC = RACES, DEFAULT_SPEC

local function now() return type(time) == "function" and time() or 0 end
local function isnum(v) return type(v) == "number" and v == v end
local function str(v) return type(v) == "string" and v or "" end
local function trim(s) return (string.gsub(s, "^%s+", ""):gsub("%s+$", "")) end
local function contains(list, value)
  if type(list) ~= "table" then return false end
  for _, v in ipairs(list) do if v == value then return true end end
  return false
end
local function guarded(fn, ...)
  if type(fn) ~= "function" then return nil end
  local ok, a, b, c, d, e, f = pcall(fn, ...)
  if ok then return a, b, c, d, e, f end
  return nil
end
-- The one-argument, one-result form, for the per-quest calls of a scan.
local function guarded1(fn, a)
  if type(fn) ~= "function" then return nil end
  local ok, v = pcall(fn, a)
  if ok then return v end
  return nil
end
local function plural(n) return n == 1 and "" or "s" end
local function say(text) if Core.print then Core.print(text) elseif print then print(text) end end

-- ---- shared rules ----------------------------------------------------------------------

function G.hasGuideDataset()
  local d = CorvantheGuideData
  return type(d) == "table" and type(d.steps) == "table" and d.steps[1] ~= nil
end

function G.normalizeSpecForClass(class, spec)
  class, spec = lower(str(class)), lower(str(spec))
  if class == "warrior" then return spec == "prot" and "prot" or "arms" end
  if class == "paladin" then return spec == "prot" and "prot" or "ret" end
  return DEFAULT_SPEC[class] or ""
end

function G.isAllianceRace(race) return RACES[race] ~= nil and RACES[race].start ~= nil end

function G.isRouteReady(s)
  if type(s) ~= "table" then return false end
  local race = RACES[s.race]
  if not race or not contains(race.classes, s.class) then return false end
  if race.start then return type(s.start) == "string" and s.start ~= "" end
  return s.start == "tauren" or s.start == "durotar"
end

function G.matchesAudience(aud, s)
  if type(aud) ~= "table" then return true end
  if type(s) ~= "table" then return false end
  if type(aud.anyOf) == "table" then
    for _, sub in ipairs(aud.anyOf) do if G.matchesAudience(sub, s) then return true end end
    return false
  end
  local start = str(s.start)
  local leg = start == "tauren" and "mulgore" or (start ~= "" and start or "durotar")
  if type(aud.starts) == "table" and not contains(aud.starts, s.start) then return false end
  if type(aud.legs) == "table" and not contains(aud.legs, leg) then return false end
  if type(aud.races) == "table" and not contains(aud.races, s.race) then return false end
  if type(aud.classes) == "table" and not contains(aud.classes, s.class) then return false end
  if type(aud.specs) == "table" and not contains(aud.specs, G.normalizeSpecForClass(s.class, s.spec)) then return false end
  if type(aud.exClasses) == "table" and contains(aud.exClasses, s.class) then return false end
  return true
end

local routeCache = { key = nil, route = nil }
function G.resetRouteCache() routeCache.key, routeCache.route = nil, nil end

local function indexOf(list, item)
  for i, v in ipairs(list) do if v == item then return i end end
  return nil
end

function G.getApplicableSteps(s)
  if not G.hasGuideDataset() or not G.isRouteReady(s) then return {} end
  local key = table.concat({ s.race, s.class, s.start, G.normalizeSpecForClass(s.class, s.spec) }, ":")
  if routeCache.key == key and routeCache.route then return routeCache.route end
  local list, byId = {}, {}
  for _, step in ipairs(CorvantheGuideData.steps) do
    if G.matchesAudience(step.aud, s) then
      list[#list + 1] = step
      if step.id then byId[step.id] = step end
    end
  end
  local anchors, order = {}, {}
  for _, step in ipairs(list) do
    if type(step.after) == "table" then
      for _, rule in ipairs(step.after) do
        if G.matchesAudience(rule.aud, s) then
          anchors[step] = rule.id
          order[#order + 1] = step
          break
        end
      end
    end
  end
  local placed, chain = {}, {}
  local function place(step)
    if placed[step] or not anchors[step] or chain[step] then return end
    chain[step] = true
    local anchor = byId[anchors[step]]
    if anchor then place(anchor) end
    chain[step] = nil
    placed[step] = true
    if anchor and anchor ~= step then
      local at = indexOf(list, step)
      if at and indexOf(list, anchor) then
        table.remove(list, at)
        table.insert(list, indexOf(list, anchor) + 1, step)
      end
    end
  end
  for _, step in ipairs(order) do place(step) end
  local pairsBefore = {}
  for _, step in ipairs(list) do
    if type(step.before) == "string" and step.before ~= step.id and byId[step.before] then
      pairsBefore[#pairsBefore + 1] = { step, byId[step.before] }
    end
  end
  for _, pair in ipairs(pairsBefore) do
    local at, target = indexOf(list, pair[1]), indexOf(list, pair[2])
    if at and target then
      table.remove(list, at)
      table.insert(list, indexOf(list, pair[2]), pair[1])
    end
  end
  routeCache.key, routeCache.route = key, list
  return list
end

local STATUSES = { done = true, skipped = true, deferred = true }
-- The status of a step of the route in a progress table; the route's own loops call it
-- directly, everyone else through the checked `getStepStatus`.
local function statusOf(progress, step)
  local own = progress[step.id]
  if STATUSES[own] then return own end
  if step.track and type(step.before) == "string" then
    local other = progress[step.before]
    if other == "done" or other == "skipped" then return other end
  end
  local from = step.from
  if from ~= nil and type(from) == "table" and from[1] ~= nil then
    local anyDeferred, allDone = false, true
    for _, id in ipairs(from) do
      local st = progress[id]
      if not STATUSES[st] then return nil end
      if st == "deferred" then anyDeferred = true end
      if st ~= "done" then allDone = false end
    end
    if anyDeferred then return "deferred" end
    return allDone and "done" or "skipped"
  end
  return nil
end

function G.getStepStatus(progress, step)
  if type(progress) ~= "table" or type(step) ~= "table" then return nil end
  return statusOf(progress, step)
end

function G.resolveStepText(step, s)
  if type(step.vars) == "table" and G.isRouteReady(s) then
    for _, v in ipairs(step.vars) do
      if G.matchesAudience(v.aud, s) and type(v.txt) == "string" then return v.txt end
    end
  end
  return type(step.txt) == "string" and step.txt or ""
end

-- Pure functions of a step (and the route settings) are worked out once per step: the
-- scan and the HUD ask them for every route step each time.
local derived = setmetatable({}, { __mode = "k" })
local questIdsCache = { key = nil, map = setmetatable({}, { __mode = "k" }), objs = setmetatable({}, { __mode = "k" }) }
local function cue(step, name, fn)
  local d = derived[step]
  if not d then d = {}; derived[step] = d end
  local v = d[name]
  if v == nil then
    v = fn(step)
    if v == nil then v = false end
    d[name] = v
  end
  return v or nil
end
G.cue = cue

local function settingsKey(s)
  if type(s) ~= "table" then return "" end
  return table.concat({ str(s.race), str(s.class), str(s.start), str(s.spec) }, ":")
end

local computeRequiredQuests
-- The per-step maps of the cache belong to one set of settings; other settings start new ones.
local function questCacheFor(s)
  local c = questIdsCache
  if c.s ~= s or c.s == nil or c.race ~= s.race or c.class ~= s.class or c.start ~= s.start or c.spec ~= s.spec then
    local key = settingsKey(s)
    if c.key ~= key then
      c.key, c.map, c.objs = key, setmetatable({}, { __mode = "k" }), setmetatable({}, { __mode = "k" })
    end
    if type(s) == "table" then
      c.s, c.race, c.class, c.start, c.spec = s, s.race, s.class, s.start, s.spec
    else
      c.s = nil
    end
  end
  return c
end

function G.getStepRequiredQuests(step, s)
  questCacheFor(s)
  local ids = questIdsCache.map[step]
  if not ids then
    ids = computeRequiredQuests(step, s)
    questIdsCache.map[step] = ids
  end
  return ids
end

-- The step's objectives for these settings, leaving out "progress" ones; worked out once
-- per step and settings like the quest ids.
local NO_OBJECTIVES = {}
function G.getStepObjectives(step, s)
  if type(step.objs) ~= "table" then return NO_OBJECTIVES end
  questCacheFor(s)
  local objs = questIdsCache.objs[step]
  if not objs then
    objs = {}
    for _, o in ipairs(step.objs) do
      if o.act ~= "progress" and G.matchesAudience(o.aud, s) then objs[#objs + 1] = o end
    end
    questIdsCache.objs[step] = objs
  end
  return objs
end

-- The quest-id map for these settings, checked once for a whole loop over the route: its
-- entries are the ids of the steps seen so far; `getStepRequiredQuests` fills the rest.
local function requiredQuestsMap(s)
  return questCacheFor(s).map
end

computeRequiredQuests = function(step, s)
  local progressOnly = {}
  if step.cat == "objectives" and type(step.objs) == "table" then
    local others = {}
    for _, o in ipairs(step.objs) do
      if isnum(o.qid) and G.matchesAudience(o.aud, s) then
        if o.act == "progress" then progressOnly[o.qid] = true else others[o.qid] = true end
      end
    end
    for id in pairs(others) do progressOnly[id] = nil end
  end
  local ids, taken = {}, {}
  local function take(id)
    if isnum(id) and id > 0 and not progressOnly[id] and not taken[id] then
      taken[id] = true
      ids[#ids + 1] = id
    end
  end
  if type(step.qids) == "table" then for _, id in ipairs(step.qids) do take(id) end end
  if type(step.objs) == "table" then
    for _, o in ipairs(step.objs) do
      if o.act ~= "progress" and G.matchesAudience(o.aud, s) then take(o.qid) end
    end
  end
  return ids
end

function G.getClassGuide(class)
  local d = CorvantheGuideData
  if type(d) ~= "table" or type(d.classGuides) ~= "table" then return nil end
  return d.classGuides[lower(str(class))]
end

function G.getSpecPlan(class, spec)
  local plan = G.getClassGuide(class)
  if type(plan) ~= "table" or type(plan.specs) ~= "table" then return nil end
  local want = G.normalizeSpecForClass(class, spec)
  for _, sp in ipairs(plan.specs) do if sp.id == want then return sp end end
  return plan.specs[1]
end

function G.getSpecTalentForLevel(class, spec, level)
  if not isnum(level) or level < 10 then return nil end
  if level > 60 then level = 60 end
  local plan = G.getSpecPlan(class, spec)
  if not plan or type(plan.talents) ~= "table" then return nil end
  for _, t in ipairs(plan.talents) do
    if (t.s or 10) <= level and level <= (t.e or 60) then return t end
  end
  return nil
end

function G.getSpecTrainingForLevel(class, spec, level)
  if not isnum(level) or level < 2 then return nil end
  local plan = G.getSpecPlan(class, spec)
  if not plan or type(plan.training) ~= "table" then return nil end
  return plan.training[level]
end

-- ---- records ---------------------------------------------------------------------------

local function repairGuide(rec)
  if type(rec.guide) ~= "table" then rec.guide = {} end
  local g = rec.guide
  for _, k in ipairs({ "progress", "stepNotes", "history", "hud" }) do
    if type(g[k]) ~= "table" then g[k] = {} end
  end
  if type(g.manualSkips) ~= "table" then g.manualSkips = {} end
  return g
end
G.repairGuide = repairGuide

local state = { viewedKey = nil, merged = {}, pending = false, trainerOpen = false, merchantOpen = false }
G.state = state

local function playerRecord()
  local rec, _, key = guarded(Core.ensureCharacterRecord)
  if type(rec) ~= "table" then return nil end
  repairGuide(rec)
  return rec, key
end
G.playerRecord = playerRecord

function G.getViewedCharacterRecord()
  local player, playerKey = playerRecord()
  local db = CorvantheCompanionDB
  if state.viewedKey and state.viewedKey ~= playerKey and type(db) == "table" and type(db.characters) == "table" then
    local other = db.characters[state.viewedKey]
    if type(other) == "table" then
      repairGuide(other)
      return other, false, player, state.viewedKey, playerKey
    end
  end
  return player, true, player, playerKey, playerKey
end

function G.getTrackedCharactersList()
  local db = CorvantheCompanionDB
  local list = {}
  if type(db) ~= "table" or type(db.characters) ~= "table" then return list end
  local _, playerKey = nil, nil
  if Core.getCharKey then playerKey = guarded(Core.getCharKey) end
  for key, rec in pairs(db.characters) do
    if type(rec) == "table" and type(rec.name) == "string" and rec.name ~= "" and rec.name ~= "Unknown" then
      list[#list + 1] = { key = key, rec = rec }
    end
  end
  table.sort(list, function(a, b)
    if (a.key == playerKey) ~= (b.key == playerKey) then return a.key == playerKey end
    local la, lb = tonumber(a.rec.lastSeen) or 0, tonumber(b.rec.lastSeen) or 0
    if la ~= lb then return la > lb end
    return lower(a.rec.name) < lower(b.rec.name)
  end)
  return list
end

-- ---- desktop merge ---------------------------------------------------------------------

local function copyStatuses(t)
  local out = {}
  if type(t) ~= "table" then return out end
  for k, v in pairs(t) do if type(k) == "string" and STATUSES[v] then out[k] = v end end
  return out
end

function G.mergeDesktopSyncIfNewer(key, name, rec)
  if type(key) ~= "string" or state.merged[key] then return end
  state.merged[key] = true
  local sync = CorvantheDesktopSync
  if type(sync) ~= "table" or type(sync.characters) ~= "table" or type(rec) ~= "table" then return end
  local entry = sync.characters[key]
  if type(entry) ~= "table" then
    -- Only entries keyed by a bare name stand for a character the desktop had no key for;
    -- another realm's "Realm - Name" entry is never taken.
    local want = lower(str(name))
    for k, e in pairs(sync.characters) do
      if type(k) == "string" and type(e) == "table" and not string.find(k, " - ", 1, true) and
        (lower(k) == want or lower(str(e.name)) == want) then
        entry = e
        break
      end
    end
  end
  if type(entry) ~= "table" then return end
  local g = repairGuide(rec)
  local D = tonumber(entry.updatedAt) or 0
  local L = tonumber(g.updatedAt) or 0
  local P = tonumber(g.lastDesktopSyncAt) or 0
  if not (D > 0 and D > L and D ~= P) then return end
  if type(entry.settings) == "table" then
    local s = entry.settings
    local class = type(s.class) == "string" and s.class or ""
    g.settings = { race = type(s.race) == "string" and s.race or "", class = class,
      start = type(s.start) == "string" and s.start or "",
      spec = class ~= "" and G.normalizeSpecForClass(class, s.spec) or str(s.spec) }
  end
  if type(entry.progress) == "table" then g.progress = copyStatuses(entry.progress) end
  if type(entry.stepNotes) == "table" then
    local notes = {}
    for k, v in pairs(entry.stepNotes) do if type(k) == "string" and type(v) == "string" and v ~= "" then notes[k] = v end end
    g.stepNotes = notes
  end
  g.updatedAt, g.lastDesktopSyncAt = D, D
end

-- ---- undo and manual status -----------------------------------------------------------

local function snapshot(g)
  local snap = {}
  for k, v in pairs(g.progress) do snap[k] = v end
  return snap
end

local function keepSnapshot(g, snap)
  g.history[#g.history + 1] = snap
  while #g.history > HISTORY_LIMIT do table.remove(g.history, 1) end
end

function G.pushGuideUndo(rec)
  local g = repairGuide(rec)
  keepSnapshot(g, snapshot(g))
end

function G.refreshHUD() if G.refreshGuideHUD then guarded(G.refreshGuideHUD) end end

function G.undoGuideStepManual()
  local rec = G.getViewedCharacterRecord()
  if not rec then return end
  local g = repairGuide(rec)
  if #g.history == 0 then return end
  local snap = table.remove(g.history)
  g.progress = type(snap) == "table" and snap or {}
  g.updatedAt = now()
  G.refreshHUD()
end

local stepById
local function findStep(id)
  if not G.hasGuideDataset() then return nil end
  if not stepById or stepById.data ~= CorvantheGuideData then
    stepById = { data = CorvantheGuideData, map = {} }
    for _, s in ipairs(CorvantheGuideData.steps) do if s.id then stepById.map[s.id] = s end end
  end
  return stepById.map[id]
end

function G.setGuideStepManual(id, status)
  local rec = G.getViewedCharacterRecord()
  if not rec then return end
  local g = repairGuide(rec)
  G.pushGuideUndo(rec)
  if status == nil then
    g.progress[id], g.manualSkips[id] = nil, nil
    local step = findStep(id)
    if step and type(step.from) == "table" then
      for _, other in ipairs(step.from) do g.progress[other], g.manualSkips[other] = nil, nil end
    end
  else
    g.progress[id] = status
    g.manualSkips[id] = status == "skipped" and true or nil
  end
  g.updatedAt = now()
  G.refreshHUD()
end

-- ---- quest texts -----------------------------------------------------------------------

local function straightApostrophes(s) return (string.gsub(string.gsub(s, "\226\128\153", "'"), "\226\128\152", "'")) end

function G.normalizeQuestTitle(t)
  t = straightApostrophes(str(t))
  local cut = string.find(t, " \226\128\148 ", 1, true)
  if cut then t = string.sub(t, 1, cut - 1) end
  t = lower(t)
  t = string.gsub(t, "%.+$", "")
  t = string.gsub(t, "%s+", " ")
  return trim(t)
end

function G.stripQuestPartSuffix(t) return (string.gsub(str(t), "%s*%(%d+/%d+%)$", "")) end

local function cutAtEarliest(text, cuts)
  local lowered, best = lower(text), nil
  for _, c in ipairs(cuts) do
    local at = string.find(lowered, c, 1, true)
    if at and (not best or at < best) then best = at end
  end
  if best then return string.sub(text, 1, best - 1) end
  local dot = string.find(text, ".", 1, true)
  if dot then return string.sub(text, 1, dot - 1) end
  return text
end

local function raw_extractStepQuestTitle(step)
  local text = straightApostrophes(str(step.txt))
  local word, cuts
  if step.cat == "accept" then
    word, cuts = "accept ", { " from ", " by ", " at ", " on the ", " in ", " (" }
  elseif step.cat == "turn-in" then
    word, cuts = "turn in ", { " to ", " at ", " in ", " for ", " (" }
  else
    return nil
  end
  local at = string.find(lower(text), word, 1, true)
  if not at then return nil end
  local title = G.normalizeQuestTitle(cutAtEarliest(string.sub(text, at + #word), cuts))
  return title ~= "" and title or nil
end

local function levelCue(text, pattern, low)
  local n = tonumber(string.match(text, pattern))
  if n and n >= low and n <= 60 then return n end
  return nil
end
local function raw_parseReachLevelRequirement(step)
  local n = tonumber(string.match(lower(str(step.txt)), "reach level (%d+)"))
  if n and n > 1 and n <= 60 then return n end
  return nil
end
local function raw_parseTrainLevelRequirement(step)
  local n = levelCue(lower(str(step.txt)), "train level (%d+)", 1)
  if n then return n end
  if step.cat == "train" then return levelCue(lower(str(step.sec)), "level (%d+)", 1) end
  return nil
end
local function raw_parseHearthstoneBindTarget(step)
  local m = string.match(lower(str(step.txt)), "set your hearthstone to ([^%.,;]*)")
  if m then m = trim(m) end
  return m ~= "" and m or nil
end
local function raw_parseTravelDestination(step)
  local text = lower(straightApostrophes(str(step.txt)))
  for _, lead in ipairs({ "return to ", "back to ", "directly to ", "pass to ", "zeppelin to ", "travel into ",
    "travel to " }) do
    local at = string.find(text, lead, 1, true)
    if at then
      local rest = string.match(string.sub(text, at + #lead), "^([^%.,;%(]*)") or ""
      rest = string.gsub(rest, "^the ", "")
      local andAt = string.find(rest, " and ", 1, true)
      if andAt then rest = string.sub(rest, 1, andAt - 1) end
      rest = trim(rest)
      if #rest >= 3 then return rest end
      return nil
    end
  end
  return nil
end

for _, name in ipairs({ "extractStepQuestTitle", "parseReachLevelRequirement", "parseTrainLevelRequirement",
  "parseHearthstoneBindTarget", "parseTravelDestination" }) do
  local raw = ({ extractStepQuestTitle = raw_extractStepQuestTitle, parseReachLevelRequirement = raw_parseReachLevelRequirement,
    parseTrainLevelRequirement = raw_parseTrainLevelRequirement, parseHearthstoneBindTarget = raw_parseHearthstoneBindTarget,
    parseTravelDestination = raw_parseTravelDestination })[name]
  G[name] = function(step) return cue(step, name, raw) end
end

-- Objective lines come back scan after scan; each text is judged once (the memo is
-- dropped when it grows large).
local fulfilled, fulfilledCount = {}, 0
local judgeLine
function G.isObjectiveLineFulfilled(text)
  text = str(text)
  local v = fulfilled[text]
  if v == nil then
    v = judgeLine(text)
    if fulfilledCount >= 1000 then fulfilled, fulfilledCount = {}, 0 end
    fulfilled[text], fulfilledCount = v, fulfilledCount + 1
  end
  return v
end

judgeLine = function(text)
  for got, need in string.gmatch(str(text), "(%d+)%s*/%s*(%d+)") do
    got, need = tonumber(got), tonumber(need)
    if need > 0 then return got >= need end
  end
  return false
end

-- ---- live quest sets -------------------------------------------------------------------

local live = { completed = {}, active = {}, activeByTitle = {}, turnedIn = {}, turnedInTitles = {}, accepted = {} }
G.live = live

function G.isQuestCompletedOnServer(id)
  if live.turnedIn[id] then return true end
  if type(C_QuestLog) == "table" and guarded1(C_QuestLog.IsQuestFlaggedCompleted, id) == true then return true end
  return guarded1(IsQuestFlaggedCompleted, id) == true
end

function G.isQuestInPlayerLog(id)
  if live.accepted[id] and not live.turnedIn[id] then return true end
  if type(C_QuestLog) == "table" then
    if guarded1(C_QuestLog.IsOnQuest, id) == true then return true end
    local idx = guarded1(C_QuestLog.GetLogIndexForQuestID, id)
    if isnum(idx) and idx > 0 then return true end
  end
  local idx = guarded1(GetQuestLogIndexByID, id)
  return isnum(idx) and idx > 0
end

function G.queryActiveQuestObjectives(id, logIndex, completeFlag)
  local complete = completeFlag == 1 or completeFlag == true
  if type(C_QuestLog) == "table" and type(C_QuestLog.IsComplete) == "function" then
    if guarded(C_QuestLog.IsComplete, id) == true then complete = true end
  elseif guarded(IsQuestComplete, id) then
    complete = true
  end
  local lines = {}
  local objs = type(C_QuestLog) == "table" and guarded(C_QuestLog.GetQuestObjectives, id) or nil
  if type(objs) == "table" and objs[1] ~= nil then
    local all = true
    for _, o in ipairs(objs) do
      local text = str(o.text)
      local done = o.finished == true or G.isObjectiveLineFulfilled(text)
      if not done then all = false end
      if text ~= "" then lines[#lines + 1] = { text = text, done = done } end
    end
    if all then complete = true end
  end
  if lines[1] == nil and type(GetNumQuestLeaderBoards) == "function" then
    local index = logIndex
    if not index then
      local found = guarded(GetQuestLogIndexByID, id)
      if isnum(found) and found > 0 then index = found end
    end
    if index then
      if completeFlag == nil then
        local flag = select(6, guarded(GetQuestLogTitle, index))
        if flag == 1 then complete = true end
      end
      local n = guarded(GetNumQuestLeaderBoards, index) or 0
      local all = n > 0
      for i = 1, n do
        local text, _, finished = guarded(GetQuestLogLeaderBoard, i, index)
        text = str(text)
        local done = finished == true or finished == 1 or G.isObjectiveLineFulfilled(text)
        if not done then all = false end
        if text ~= "" then lines[#lines + 1] = { text = text, done = done } end
      end
      if all then complete = true end
    end
  end
  local texts = {}
  for _, l in ipairs(lines) do texts[#texts + 1] = l.text end
  return { complete = complete, lines = lines, text = table.concat(texts, "; ") }
end

-- Log titles come back scan after scan; each is normalised once.
local normalizedTitles = {}
local function addActive(id, info, title)
  info.title = title
  live.active[id] = info
  local norm = ""
  if type(title) == "string" then
    norm = normalizedTitles[title]
    if not norm then
      norm = G.normalizeQuestTitle(title)
      normalizedTitles[title] = norm
    end
  end
  if norm ~= "" then live.activeByTitle[norm] = info end
end

local function readQuestLog()
  if type(GetNumQuestLogEntries) == "function" and type(GetQuestLogTitle) == "function" then
    local n = guarded(GetNumQuestLogEntries) or 0
    for i = 1, n do
      local title, _, _, isHeader, _, isComplete, _, questId = guarded(GetQuestLogTitle, i)
      if not isHeader and isnum(questId) and questId > 0 and not live.completed[questId] then
        addActive(questId, G.queryActiveQuestObjectives(questId, i, isComplete), title)
      end
    end
  elseif type(C_QuestLog) == "table" and type(C_QuestLog.GetNumQuestLogEntries) == "function" then
    local n = guarded(C_QuestLog.GetNumQuestLogEntries) or 0
    for i = 1, n do
      local info = guarded(C_QuestLog.GetInfo, i)
      if type(info) == "table" and not info.isHeader and isnum(info.questID) and info.questID > 0 and
        not live.completed[info.questID] then
        addActive(info.questID, G.queryActiveQuestObjectives(info.questID), info.title)
      end
    end
  end
end

-- ---- settings inference -----------------------------------------------------------------

function G.inferRouteSettingsIfNeeded(rec)
  if not G.hasGuideDataset() or type(rec) ~= "table" then return end
  local g = repairGuide(rec)
  local s = g.settings
  if G.isRouteReady(s) then
    local spec = G.normalizeSpecForClass(s.class, s.spec)
    if s.spec ~= spec then s.spec = spec end
    return
  end
  s = type(s) == "table" and s or {}
  local class = (type(s.class) == "string" and s.class ~= "") and s.class or lower(str(rec.class))
  local race = RACES[s.race] and s.race or rec.raceKey
  if not RACES[race] and class == "paladin" then race = "undead" end
  if not RACES[race] or not contains(RACES[race].classes, class) then return end
  local start = s.start
  if not (type(start) == "string" and start ~= "" and (G.isAllianceRace(race) or start == "tauren" or start == "durotar")) then
    if G.isAllianceRace(race) then
      start = RACES[race].start
    else
      local mulgore, durotar = 0, 0
      for _, step in ipairs(CorvantheGuideData.steps) do
        if type(step.aud) == "table" and type(step.qids) == "table" then
          for _, id in ipairs(step.qids) do
            if live.completed[id] or live.active[id] then
              if contains(step.aud.legs, "mulgore") then mulgore = mulgore + 1
              elseif contains(step.aud.legs, "durotar") then durotar = durotar + 1 end
              break
            end
          end
        end
      end
      if mulgore > durotar then start = "tauren"
      elseif durotar > mulgore then start = "durotar"
      else start = (race == "tauren" or race == "skyborne") and "tauren" or "durotar" end
    end
  end
  g.settings = { race = race, class = class, start = start, spec = G.normalizeSpecForClass(class, s.spec) }
  g.updatedAt = now()
end

-- ---- inference and catch-up ------------------------------------------------------------

-- A title without its part counter, worked out once per title.
local strippedTitles = {}
local function stripped(title)
  local v = strippedTitles[title]
  if not v then
    v = G.stripQuestPartSuffix(title)
    strippedTitles[title] = v
  end
  return v
end
local function titleActive(title)
  if not title then return false end
  return live.activeByTitle[title] ~= nil or live.activeByTitle[stripped(title)] ~= nil
end
local function titleTurnedIn(title)
  if not title then return false end
  return live.turnedInTitles[title] or live.turnedInTitles[stripped(title)] or false
end

function G.isPartialObjectiveSatisfied(o, info)
  if not info then return false end
  if info.complete then return true end
  if type(info.lines) ~= "table" or info.lines[1] == nil or type(o.reqs) ~= "table" then return false end
  local matched = false
  for _, req in ipairs(o.reqs) do
    local text = string.gsub(string.gsub(lower(str(req)), "\226\128\153", ""), "'", "")
    local start = 1
    while true do
      local at = string.find(text, " and ", start, true)
      local part = string.sub(text, start, at and at - 1 or #text)
      local keys, seen = {}, {}
      for word in string.gmatch(part, "[a-z]+") do
        local stem = string.gsub(word, "es$", "")
        stem = string.gsub(stem, "s$", "")
        if #stem >= 4 and not STOP_WORDS[word] and not STOP_WORDS[stem] and not seen[stem] then
          seen[stem] = true
          keys[#keys + 1] = stem
        end
      end
      if keys[1] then
        local hit, hitDone = false, false
        for _, line in ipairs(info.lines) do
          local lt = lower(str(line.text))
          for _, k in ipairs(keys) do
            if string.find(lt, k, 1, true) then
              hit = true
              if line.done or G.isObjectiveLineFulfilled(line.text) then hitDone = true end
              break
            end
          end
        end
        if hit then
          if not hitDone then return false end
          matched = true
        end
      end
      if not at then break end
      start = at + 5
    end
  end
  return matched
end

local function stepVerified(step, s, ids, level)
  local cat = step.cat
  if ids[1] ~= nil then
    local allCompleted, allKnown = true, true
    for _, id in ipairs(ids) do
      if not live.completed[id] then
        allCompleted = false
        if not live.active[id] then allKnown = false end
      end
    end
    if cat == "accept" then
      if allKnown then return true end
      local t = G.extractStepQuestTitle(step)
      return titleActive(t) or titleTurnedIn(t)
    elseif cat == "turn-in" then
      if allCompleted then return true end
      return titleTurnedIn(G.extractStepQuestTitle(step))
    elseif cat == "objectives" then
      if allCompleted then return true end
      local objs = G.getStepObjectives(step, s)
      if objs[1] == nil then
        for _, id in ipairs(ids) do
          if not (live.completed[id] or (live.active[id] and live.active[id].complete)) then return false end
        end
        return true
      end
      for _, o in ipairs(objs) do
        local ok
        if isnum(o.qid) and o.qid > 0 and live.completed[o.qid] then
          ok = true
        elseif isnum(o.qid) and o.qid > 0 then
          local info = live.active[o.qid]
          if o.act == "partial" then ok = G.isPartialObjectiveSatisfied(o, info)
          elseif o.act == "start" then ok = info ~= nil
          else ok = info ~= nil and info.complete end
        else
          local name = G.normalizeQuestTitle(o.q)
          local info = live.activeByTitle[name] or live.activeByTitle[G.stripQuestPartSuffix(name)]
          ok = (info ~= nil and info.complete) or live.turnedInTitles[name] == true
        end
        if not ok then return false end
      end
      return true
    end
    return allCompleted
  end
  if cat == "accept" then
    local t = G.extractStepQuestTitle(step)
    if titleActive(t) or titleTurnedIn(t) then return true end
  elseif cat == "turn-in" then
    if titleTurnedIn(G.extractStepQuestTitle(step)) then return true end
  end
  return false
end

-- A step's level, or false when it has none; read once per step.
local levels = setmetatable({}, { __mode = "k" })
local function stepLevel(step, missing)
  local v = levels[step]
  if v == nil then
    v = isnum(step.lvl) and step.lvl or false
    levels[step] = v
  end
  return v or missing
end

function G.applyLevelCatchUp(rec, level)
  local L = level or (isnum(rec.level) and rec.level) or 1
  if not G.hasGuideDataset() then return 0 end
  local g = repairGuide(rec)
  local s = g.settings
  if not G.isRouteReady(s) or L < 3 then return 0 end
  local route = G.getApplicableSteps(s)
  if route[1] == nil then return 0 end
  local P
  for i, step in ipairs(route) do if not statusOf(g.progress, step) then P = i break end end
  if not P or L < stepLevel(route[P], 1) + 2 then return 0 end
  local A = #route + 1
  for i, step in ipairs(route) do
    if not step.path and stepLevel(step, 1) >= math.max(1, L - 1) then A = i break end
  end
  if A <= P then return 0 end
  local keep
  for i = 1, A - 1 do
    local step = route[i]
    if step.cat == "train" and not statusOf(g.progress, step) then
      local tl = G.parseTrainLevelRequirement(step)
      local row = tl and tl <= L and G.getSpecTrainingForLevel(s.class, s.spec, tl)
      if row and row.p == "essential" then keep = step end
    end
  end
  local changed = 0
  for i = 1, A - 1 do
    local step = route[i]
    if step ~= keep and not statusOf(g.progress, step) then
      local ids = G.getStepRequiredQuests(step, s)
      local allDone, anyActive = ids[1] ~= nil, false
      for _, id in ipairs(ids) do
        if not live.completed[id] then allDone = false end
        if live.active[id] then anyActive = true end
      end
      if allDone then
        g.progress[step.id] = "done"
        changed = changed + 1
      elseif not anyActive then
        if step.ess then
          if string.find(lower(str(step.txt)), "flight path", 1, true) and stepLevel(step, 1) + 8 < L then
            g.progress[step.id] = "deferred"
            changed = changed + 1
          end
        else
          g.progress[step.id] = "skipped"
          changed = changed + 1
        end
      end
    end
  end
  if changed > 0 then g.updatedAt = now() end
  return changed
end

function G.applyLiveQuestInference(rec, frontierFlag)
  if not G.hasGuideDataset() then return 0 end
  G.inferRouteSettingsIfNeeded(rec)
  local g = repairGuide(rec)
  local s = g.settings
  if not G.isRouteReady(s) then return 0 end
  local route = G.getApplicableSteps(s)
  if route[1] == nil then return 0 end
  local level = isnum(rec.level) and rec.level or 1
  local bind = lower(str(rec.bindLocation))
  local changed, verified = 0, {}
  local quests = requiredQuestsMap(s)
  for i, step in ipairs(route) do
    local st = statusOf(g.progress, step)
    if st ~= "skipped" and st ~= "deferred" then
      local ids = quests[step] or G.getStepRequiredQuests(step, s)
      local makeDone, isVerified = false, false
      if stepVerified(step, s, ids, level) then
        makeDone, isVerified = true, true
      elseif ids[1] == nil then
        if step.cat == "train" then
          local tl = G.parseTrainLevelRequirement(step)
          local row = tl and tl <= level and G.getSpecTrainingForLevel(s.class, s.spec, tl)
          if row and row.p == "skip-visit" and not st then
            g.progress[step.id] = "skipped"
            changed = changed + 1
          end
        elseif step.cat ~= "accept" and step.cat ~= "turn-in" then
          local reach = G.parseReachLevelRequirement(step)
          local target = G.parseHearthstoneBindTarget(step)
          if reach and reach <= level then makeDone = true
          elseif target and bind ~= "" and string.find(bind, target, 1, true) then makeDone = true end
        end
      end
      if isVerified and not step.path then verified[#verified + 1] = i end
      if makeDone and g.progress[step.id] ~= "done" then
        g.progress[step.id] = "done"
        changed = changed + 1
      end
    end
  end
  local F
  for k, pos in ipairs(verified) do
    if stepLevel(route[pos], 0) <= level + 1 then
      local prev, nxt = verified[k - 1], verified[k + 1]
      if pos <= 25 or (prev and pos - prev <= 40) or (nxt and nxt - pos <= 40) then F = pos end
    end
  end
  if F then
    local fsec = route[F].sec
    for i = 1, F - 1 do
      local step = route[i]
      if not step.path and stepLevel(step, 0) < level and not statusOf(g.progress, step) then
        local ids = G.getStepRequiredQuests(step, s)
        local dist = F - i
        if ids[1] == nil then
          local reach = G.parseReachLevelRequirement(step)
          if not (reach and reach > level and step.sec == fsec) then
            g.progress[step.id] = "done"
            changed = changed + 1
          end
        else
          local objs, soft = step.cat == "objectives" and G.getStepObjectives(step, s) or NO_OBJECTIVES, true
          for _, o in ipairs(objs) do
            if o.act ~= "partial" and o.act ~= "follow" and o.act ~= "start" then soft = false end
          end
          if objs[1] ~= nil and soft then
            g.progress[step.id] = "done"
            changed = changed + 1
          else
            local anyActive = false
            for _, id in ipairs(ids) do if live.active[id] then anyActive = true end end
            if (not anyActive and dist > 25) or (frontierFlag and step.sec ~= fsec and dist >= 6) then
              g.progress[step.id] = "skipped"
              changed = changed + 1
            end
          end
        end
      end
    end
  end
  if level >= 6 then
    local active
    for _, step in ipairs(route) do if not statusOf(g.progress, step) then active = step break end end
    if active then
      local alvl = stepLevel(active, 1)
      if level >= alvl + (frontierFlag and 1 or 2) then
        -- The snapshot is kept only when the catch-up changed something, so a scan that
        -- finds nothing to catch up leaves the undo history as it was.
        local snap = next(g.progress) ~= nil and snapshot(g) or nil
        local n = G.applyLevelCatchUp(rec, level)
        if n > 0 then
          if snap then keepSnapshot(g, snap) end
          changed = changed + n
          say(format(PREFIX .. "Auto-synced to Level %d \226\128\148 skipped %d outleveled Lv %d\226\128\147%d step%s "
            .. "(preserved flight paths, class quests & active quests \226\128\148 click Undo to restore).",
            level, n, alvl, math.max(alvl, level - 1), plural(n)))
        end
      end
    end
  end
  if changed > 0 then g.updatedAt = now() end
  return changed
end

-- ---- world auto-progress ----------------------------------------------------------------

function G.getPlayerMapCoords()
  local zone = guarded(GetRealZoneText) or guarded(GetZoneText) or ""
  local sub = guarded(GetSubZoneText) or ""
  local x, y
  if type(C_Map) == "table" then
    local map = guarded(C_Map.GetBestMapForUnit, "player")
    if map then
      local pos = guarded(C_Map.GetPlayerMapPosition, map, "player")
      if type(pos) == "table" and pos.GetXY then
        local px, py = guarded(pos.GetXY, pos)
        if isnum(px) and isnum(py) and not (px == 0 and py == 0) then x, y = px * 100, py * 100 end
      end
    end
  end
  return zone, sub, x, y
end

function G.applyStepQuestTracker(step, s)
  local quests
  for _, v in ipairs(type(step.track) == "table" and step.track or {}) do
    if G.matchesAudience(v.aud, s) then quests = v.q break end
  end
  if type(quests) ~= "table" then return 0 end
  local count = 0
  pcall(function()
    local Q = C_QuestLog
    if type(Q) == "table" and type(Q.GetNumQuestWatches) == "function" and type(Q.AddQuestWatch) == "function" then
      for i = Q.GetNumQuestWatches(), 1, -1 do
        local id = Q.GetQuestIDForQuestWatchIndex(i)
        if id then Q.RemoveQuestWatch(id) end
      end
      for _, q in ipairs(quests) do
        if Q.IsOnQuest(q.id) then Q.AddQuestWatch(q.id); count = count + 1 end
      end
    elseif type(GetNumQuestWatches) == "function" then
      for i = GetNumQuestWatches(), 1, -1 do RemoveQuestWatch(GetQuestIndexForWatch(i)) end
      for _, q in ipairs(quests) do
        local idx = GetQuestLogIndexByID(q.id)
        if isnum(idx) and idx > 0 then AddQuestWatch(idx); count = count + 1 end
      end
    end
  end)
  return count
end

local function nearLocation(step, s, zone, x, y)
  if not x or zone == "" then return false end
  for _, l in ipairs(type(step.locs) == "table" and step.locs or {}) do
    if G.matchesAudience(l.aud, s) and isnum(l.x) and isnum(l.y) and lower(str(l.z)) == lower(zone) then
      local dx, dy = l.x - x, l.y - y
      -- The tiny margin absorbs the game's float noise in positions times 100.
      if math.sqrt(dx * dx + dy * dy) <= 2.4 + 1e-9 then return true end
    end
  end
  return false
end

function G.checkActiveStepWorldAutoProgress(trigger)
  local rec = playerRecord()
  if not rec or not G.hasGuideDataset() then return 0 end
  local g = repairGuide(rec)
  if g.hud.autoSync == false then return 0 end
  G.inferRouteSettingsIfNeeded(rec)
  local s = g.settings
  if not G.isRouteReady(s) then return 0 end
  local route = G.getApplicableSteps(s)
  if route[1] == nil then return 0 end
  local zone, sub, x, y = G.getPlayerMapCoords()
  local bind = guarded(GetBindLocation)
  if type(bind) ~= "string" or bind == "" then bind = str(rec.bindLocation) end
  if bind ~= "" then rec.bindLocation = bind end
  local level = isnum(rec.level) and rec.level or 1
  local advanced = 0
  for _ = 1, 8 do
    local step
    for _, st in ipairs(route) do if not statusOf(g.progress, st) then step = st break end end
    if not step then break end
    local result
    local reach, target = G.parseReachLevelRequirement(step), G.parseHearthstoneBindTarget(step)
    local text, cat = lower(str(step.txt)), step.cat
    local noIds = G.getStepRequiredQuests(step, s)[1] == nil
    if step.track then
      if not guarded(InCombatLockdown) then
        G.applyStepQuestTracker(step, s)
        result = "done"
      end
    elseif reach then
      if level >= reach then result = "done" end
    elseif target then
      if string.find(lower(bind), target, 1, true) or trigger == "HEARTHSTONE_BOUND" then result = "done" end
    elseif (cat == "travel" or cat == "note") and string.find(text, "flight path", 1, true) then
      if trigger == "TAXIMAP_OPENED" then
        local zones, match = 0, false
        for _, l in ipairs(type(step.locs) == "table" and step.locs or {}) do
          if G.matchesAudience(l.aud, s) and str(l.z) ~= "" then
            zones = zones + 1
            if zone ~= "" and lower(l.z) == lower(zone) then match = true end
          end
        end
        if zones == 0 or match or zone == "" then result = "done" end
      end
    elseif cat == "train" then
      local tl = G.parseTrainLevelRequirement(step)
      local row = tl and G.getSpecTrainingForLevel(s.class, s.spec, tl)
      if tl and ((level >= tl and row and row.p == "skip-visit") or (level >= 12 and level >= tl + 2)) then
        result = "skipped"
      elseif (not tl or level >= tl) and (trigger == "TRAINER_CLOSED" or
        (trigger == "LEARNED_SPELL_IN_TAB" and state.trainerOpen)) then
        result = "done"
      end
    elseif cat == "supplies" and noIds then
      if trigger == "MERCHANT_CLOSED" then result = "done" end
    elseif cat == "travel" or (cat == "objectives" and noIds) then
      local dest = G.parseTravelDestination(step)
      if nearLocation(step, s, zone, x, y) or
        (dest and ((sub ~= "" and dest == lower(sub)) or (zone ~= "" and dest == lower(zone)))) then
        result = "done"
      end
    end
    if not result then break end
    g.progress[step.id] = result
    advanced = advanced + 1
    trigger = nil
  end
  if advanced > 0 then
    g.updatedAt = now()
    G.refreshHUD()
  end
  return advanced
end

-- ---- the scan ------------------------------------------------------------------------------

function G.scanQuestsAndSyncGuide(force)
  local rec = playerRecord()
  if not rec or not G.hasGuideDataset() then return 0 end
  live.completed, live.active, live.activeByTitle = {}, {}, {}
  if type(rec.quests) ~= "table" then rec.quests = {} end
  for digits in string.gmatch(str(rec.quests.completedCsv), "%d+") do
    local id = tonumber(digits)
    if id and id > 0 then live.completed[id] = true end
  end
  for id in pairs(live.turnedIn) do live.completed[id] = true end
  local done = guarded(GetQuestsCompleted)
  if type(done) == "table" then
    for id, v in pairs(done) do
      local n = tonumber(id)
      if v == true and n and n > 0 then live.completed[n] = true end
    end
  end
  readQuestLog()
  for _, id in ipairs(type(CorvantheGuideData.allQuests) == "table" and CorvantheGuideData.allQuests or {}) do
    if live.completed[id] or G.isQuestCompletedOnServer(id) then
      live.completed[id] = true
      live.active[id] = nil
    elseif not live.active[id] and G.isQuestInPlayerLog(id) then
      addActive(id, G.queryActiveQuestObjectives(id), nil)
    end
  end
  local ids = {}
  for id in pairs(live.completed) do if id > 0 then ids[#ids + 1] = id end end
  table.sort(ids)
  local active = {}
  for id, info in pairs(live.active) do
    active[tostring(id)] = { complete = info.complete and true or false, text = info.text ~= "" and info.text or nil }
  end
  rec.quests = { completedCsv = table.concat(ids, ","), active = active }
  local g = repairGuide(rec)
  local firstSync = next(g.progress) == nil and ids[1] ~= nil
  local changed = 0
  if force or firstSync or g.hud.autoSync ~= false then
    changed = G.applyLiveQuestInference(rec, force or firstSync) + G.checkActiveStepWorldAutoProgress(nil)
  else
    G.inferRouteSettingsIfNeeded(rec)
  end
  G.refreshHUD()
  return changed
end

function G.triggerManualLevelCatchUp()
  local rec, isPlayer = G.getViewedCharacterRecord()
  if not rec then return end
  G.pushGuideUndo(rec)
  local total = 0
  if isPlayer then total = total + (G.scanQuestsAndSyncGuide(true) or 0) end
  total = total + G.applyLevelCatchUp(rec, isnum(rec.level) and rec.level or nil)
  local level = isnum(rec.level) and rec.level or 1
  local where = (type(rec.zone) == "string" and rec.zone ~= "") and (" in " .. rec.zone) or ""
  local completed = 0
  for _ in pairs(live.completed) do completed = completed + 1 end
  if total > 0 then
    say(format(PREFIX .. "Synced Level %d%s (%d completed quest%s detected) \226\128\148 caught up %d step%s (flight "
      .. "paths, class quests & active log quests preserved; click Undo to restore).", level, where, completed,
      plural(completed), total, plural(total)))
  else
    say(format(PREFIX .. "Synced Level %d%s (%d completed quest%s detected) \226\128\148 your route is already caught up!",
      level, where, completed, plural(completed)))
  end
  if isPlayer then G.checkActiveStepWorldAutoProgress(nil) end
  G.refreshHUD()
end

-- ---- the HUD ---------------------------------------------------------------------------

local CATEGORY = {
  accept = { "ACCEPT", "FFDCA847" }, objectives = { "OBJECTIVES", "FFF07352" }, ["turn-in"] = { "TURN IN", "FF42C77A" },
  travel = { "TRAVEL", "FF5CAEF5" }, train = { "TRAIN", "FFA885F5" }, supplies = { "SUPPLIES", "FF47C2BD" },
  note = { "NOTE", "FF94A3BC" },
}
local CLASS_COLOR = { WARRIOR = "FFC69B6D", PALADIN = "FFF48CBA", HUNTER = "FFAAD372", ROGUE = "FFFFF468",
  PRIEST = "FFFFFFFF", SHAMAN = "FF0070DD", MAGE = "FF3FC7EB", WARLOCK = "FF8788EE", DRUID = "FFFF7C0A" }
G.CATEGORY, G.CLASS_COLOR = CATEGORY, CLASS_COLOR

local hud
local function categoryStyle(cat)
  if cat == "turnin" then cat = "turn-in" end
  return CATEGORY[cat] or CATEGORY.note
end

function G.formatLiveDirection(loc, rec)
  local text = str(loc.n) ~= "" and loc.n or "Location"
  text = text .. " \226\128\148 " .. str(loc.z)
  if isnum(loc.x) and isnum(loc.y) then
    text = text .. format(" (%.1f, %.1f)", loc.x, loc.y)
    local zone, _, x, y = G.getPlayerMapCoords()
    if x and zone ~= "" and lower(zone) == lower(str(loc.z)) then
      local d = math.sqrt((loc.x - x) ^ 2 + (loc.y - y) ^ 2)
      if d < 1.2 then text = "|cFF42C77A\226\151\143 Here|r \194\183 " .. text
      else text = format("|cFFD4A853%.1f|r \194\183 ", d) .. text end
    end
  end
  return text
end

function G.setInGameWaypoint(loc)
  if type(loc) ~= "table" or not isnum(loc.x) or not isnum(loc.y) then return false end
  local title = (str(loc.n) ~= "" and loc.n or "Guide Target") .. " (" .. str(loc.z) .. ")"
  local map = type(C_Map) == "table" and guarded(C_Map.GetBestMapForUnit, "player") or nil
  local pinned = false
  if type(TomTom) == "table" and type(TomTom.AddWaypoint) == "function" and map then
    pinned = guarded(TomTom.AddWaypoint, TomTom, map, loc.x / 100, loc.y / 100, { title = title, from = "Corvanthe" })
      ~= nil or pinned
  end
  if not guarded(Core.isInRestrictedInstance) and map and type(C_Map) == "table" and
    type(C_Map.SetUserWaypoint) == "function" and type(UiMapPoint) == "table" then
    local point = guarded(UiMapPoint.CreateFromCoordinates, map, loc.x / 100, loc.y / 100)
    if point then
      guarded(C_Map.SetUserWaypoint, point)
      if type(C_SuperTrack) == "table" then guarded(C_SuperTrack.SetSuperTrackedUserWaypoint, true) end
      pinned = true
    end
  end
  say(format(PREFIX .. "%s \226\128\148 %s (|cFF5CAEF5%.1f, %.1f|r)%s", str(loc.n) ~= "" and loc.n or "Location",
    str(loc.z), loc.x, loc.y, pinned and " [Map Pin Set]" or ""))
  return pinned
end

local W = 338
local GOLD = { 0.83, 0.66, 0.33 }

local function hexColor(hex)
  return tonumber(string.sub(hex, 3, 4), 16) / 255, tonumber(string.sub(hex, 5, 6), 16) / 255,
    tonumber(string.sub(hex, 7, 8), 16) / 255
end

local function fill(tex, r, g, b, a)
  if tex.SetColorTexture then tex:SetColorTexture(r, g, b, a) else tex:SetTexture(r, g, b, a) end
  tex.rgba = { r, g, b, a }
end

-- One-unit border of four edge textures.
local function border(frame, r, g, b, a)
  frame.edges = frame.edges or {}
  for i, side in ipairs({ "TOP", "BOTTOM", "LEFT", "RIGHT" }) do
    local t = frame.edges[i]
    if not t then
      t = frame:CreateTexture(nil, "BORDER")
      if side == "TOP" or side == "BOTTOM" then
        t:SetPoint(side .. "LEFT", frame, side .. "LEFT", 0, 0); t:SetPoint(side .. "RIGHT", frame, side .. "RIGHT", 0, 0)
        t:SetHeight(1)
      else
        t:SetPoint("TOP" .. side, frame, "TOP" .. side, 0, 0); t:SetPoint("BOTTOM" .. side, frame, "BOTTOM" .. side, 0, 0)
        t:SetWidth(1)
      end
      frame.edges[i] = t
    end
    fill(t, r, g, b, a)
  end
end

local function setTooltip(b, title, text)
  b.tipTitle, b.tipText = title, text
end

local function showTooltip(self)
  local tt = GameTooltip
  if type(tt) ~= "table" or not self.tipTitle then return end
  guarded(tt.SetOwner, tt, self, "ANCHOR_TOP")
  guarded(tt.SetText, tt, self.tipTitle, 1, 1, 1)
  if self.tipText then guarded(tt.AddLine, tt, self.tipText, 0.8, 0.8, 0.8, true) end
  guarded(tt.Show, tt)
end

local function hideTooltip()
  if type(GameTooltip) == "table" then guarded(GameTooltip.Hide, GameTooltip) end
end

local function button(parent, label, w, h, onClick)
  local b = CreateFrame("Button", nil, parent)
  b:SetSize(w, h)
  b.bg = b:CreateTexture(nil, "BACKGROUND")
  b.bg:SetAllPoints(b)
  fill(b.bg, 0.12, 0.14, 0.19, 0.9)
  local fs = b:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  fs:SetPoint("CENTER", b, "CENTER", 0, 0)
  fs:SetText(label)
  b.label = fs
  -- Labels are set only when they change.
  b.SetLabel = function(self, t) if self.labelText ~= t then self.labelText = t; self.label:SetText(t) end end
  b.labelText = label
  b.Highlight = function(self, on)
    if self.lit ~= on then
      self.lit = on
      if on then fill(self.bg, GOLD[1], GOLD[2], GOLD[3], 0.35) else fill(self.bg, 0.12, 0.14, 0.19, 0.9) end
    end
  end
  b:SetScript("OnClick", onClick)
  b:SetScript("OnEnter", showTooltip)
  b:SetScript("OnLeave", hideTooltip)
  return b
end

-- A wide button whose label starts at its left edge (list rows, the location line).
local function leftAligned(b)
  b.label:ClearAllPoints()
  b.label:SetPoint("LEFT", b, "LEFT", 4, 0)
  b.label:SetPoint("RIGHT", b, "RIGHT", -4, 0)
  b.label:SetJustifyH("LEFT")
  return b
end

local function text(parent, width)
  local fs = parent:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  fs:SetJustifyH("LEFT")
  if width then fs:SetWidth(width) end
  fs.Set = function(self, t) if self.value ~= t then self.value = t; self:SetText(t) end end
  return fs
end

-- The height of a wrapped text, from the font when the game can tell, else 12 a line.
local function textHeight(fs, t)
  local h = fs.GetStringHeight and fs:GetStringHeight()
  if isnum(h) and h > 0 then return h end
  local n = 1
  for _ in string.gmatch(t or "", "\n") do n = n + 1 end
  return n * 12
end

local function place(frame, parent, y, x)
  frame:ClearAllPoints()
  frame:SetPoint("TOPLEFT", parent, "TOPLEFT", x or 0, -y)
end

local function stampAndSync(rec, isPlayer)
  rec.guide.updatedAt = now()
  if isPlayer then G.scanQuestsAndSyncGuide(false) else G.refreshHUD() end
end

local SPEC_BUTTONS = { warrior = { { "Arms (2H)", "arms" }, { "Prot (Shield)", "prot" } },
  paladin = { { "Ret (2H)", "ret" }, { "Prot (Shield)", "prot" } } }
local RACE_BUTTONS = { { "Tauren", "tauren" }, { "Orc", "orc" }, { "Troll", "troll" }, { "Undead", "undead" },
  { "Skyborne", "skyborne" } }

local function specClick(i)
  local rec, isPlayer = G.getViewedCharacterRecord()
  if not rec then return end
  local g = rec.guide
  local s = g.settings
  if not G.isRouteReady(s) then
    local class = (type(s) == "table" and str(s.class) ~= "" and s.class) or lower(str(rec.class))
    local race = RACES[rec.raceKey] and rec.raceKey or (class == "paladin" and "undead" or "orc")
    s = { race = race, class = class, start = race == "tauren" and "tauren" or "durotar" }
    g.settings = s
  end
  local list = SPEC_BUTTONS[s.class]
  if not list or not list[i] then return end
  s.spec = list[i][2]
  stampAndSync(rec, isPlayer)
end

function G.createGuideHUD()
  if hud then return hud end
  local f = CreateFrame("Frame", "CorvantheGuideHUD", UIParent)
  f:SetSize(W, 240)
  f:SetFrameStrata("MEDIUM")
  f:SetClampedToScreen(true)
  f:SetMovable(true)
  f:EnableMouse(true)
  f:RegisterForDrag("LeftButton")
  f:SetScript("OnDragStart", function(self)
    local rec = playerRecord()
    if rec and not rec.guide.hud.locked then self:StartMoving() end
  end)
  f:SetScript("OnDragStop", function(self)
    self:StopMovingOrSizing()
    local rec = playerRecord()
    local point, _, relPoint, x, y = self:GetPoint(1)
    if rec and point then
      local h = rec.guide.hud
      h.point, h.relPoint, h.x, h.y = point, relPoint, floor((x or 0) + 0.5), floor((y or 0) + 0.5)
    end
  end)
  f.bg = f:CreateTexture(nil, "BACKGROUND")
  f.bg:SetAllPoints(f)
  fill(f.bg, 0.06, 0.07, 0.10, 0.94)
  border(f, GOLD[1], GOLD[2], GOLD[3], 0.45)
  -- Header.
  f.title = text(f)
  f.title:SetPoint("TOPLEFT", f, "TOPLEFT", 8, -8)
  f.title:SetText("|cFFD4A853CV|r |cFFFFFFFFGuide|r")
  f.progress = text(f)
  f.progress:SetPoint("LEFT", f.title, "RIGHT", 6, 0)
  f.close = button(f, "\195\151", 20, 20, function()
    local rec = playerRecord()
    if rec then rec.guide.hud.shown = false end
    f:Hide()
  end)
  f.close:SetPoint("TOPRIGHT", f, "TOPRIGHT", -4, -4)
  f.minimize = button(f, "\226\128\147", 20, 20, function()
    local rec = playerRecord()
    if rec then rec.guide.hud.collapsed = not rec.guide.hud.collapsed end
    G.refreshHUD()
  end)
  f.minimize:SetPoint("RIGHT", f.close, "LEFT", -2, 0)
  f.sync = button(f, "Sync", 40, 20, function() guarded(G.triggerManualLevelCatchUp) end)
  fill(f.sync.bg, 0.31, 0.27, 0.90, 0.85)
  f.sync:SetPoint("RIGHT", f.minimize, "LEFT", -2, 0)
  setTooltip(f.sync, "Sync & Catch Up to Character", "Scans your completed quests, active quest log, level & zone to "
    .. "jump the guide to where you actually are. Click Undo anytime to revert.")
  local function drawer(name) return function() f.drawer = f.drawer ~= name and name or nil; G.refreshHUD() end end
  f.route = button(f, "Route", 40, 20, drawer("route"))
  f.route:SetPoint("RIGHT", f.sync, "LEFT", -2, 0)
  setTooltip(f.route, "Route, Spec & Auto-Sync", "Switch your starting zone, spec, or toggle automatic quest-log syncing.")
  f.build = button(f, "Build", 38, 20, drawer("build"))
  f.build:SetPoint("RIGHT", f.route, "LEFT", -2, 0)
  -- Progress bar.
  f.barBack = f:CreateTexture(nil, "ARTWORK")
  f.barBack:SetPoint("TOPLEFT", f, "TOPLEFT", 1, -28)
  f.barBack:SetSize(W - 2, 3)
  fill(f.barBack, 1, 1, 1, 0.08)
  f.bar = f:CreateTexture(nil, "OVERLAY")
  f.bar:SetPoint("TOPLEFT", f, "TOPLEFT", 1, -28)
  f.bar:SetSize(1, 3)
  fill(f.bar, GOLD[1], GOLD[2], GOLD[3], 1)
  -- Body.
  local body = CreateFrame("Frame", nil, f)
  body:SetPoint("TOPLEFT", f, "TOPLEFT", 8, -38)
  body:SetWidth(W - 16)
  f.body = body
  local BW = W - 16
  f.charBar = CreateFrame("Frame", nil, body)
  f.charBar:SetSize(BW, 22)
  f.charText = text(f.charBar, BW - 84)
  f.charText:SetPoint("LEFT", f.charBar, "LEFT", 0, 0)
  f.chars = button(f.charBar, "Chars (1) \226\150\190", 78, 18, drawer("chars"))
  f.chars:SetPoint("RIGHT", f.charBar, "RIGHT", 0, 0)
  -- Character drawer.
  f.charDrawer = CreateFrame("Frame", nil, body)
  f.charDrawer:SetWidth(BW)
  f.charRows = {}
  for i = 1, 6 do
    local r = leftAligned(button(f.charDrawer, "", BW - 10, 20, function(self)
      local _, playerKey = playerRecord()
      state.viewedKey = self.key ~= playerKey and self.key or nil
      f.drawer = nil
      G.refreshHUD()
    end))
    r:SetPoint("TOPLEFT", f.charDrawer, "TOPLEFT", 5, -5 - (i - 1) * 22)
    f.charRows[i] = r
  end
  -- Route drawer.
  local rd = CreateFrame("Frame", nil, body)
  rd:SetWidth(BW)
  f.routeDrawer = rd
  rd.head = text(rd, BW)
  rd.head:SetPoint("TOPLEFT", rd, "TOPLEFT", 0, -2)
  rd.head:SetText("|cFFD4A853Route Setup|r (1\226\128\1476 Race; 6\226\128\14760 Route & Leveling Spec)")
  rd.races = {}
  for i, r in ipairs(RACE_BUTTONS) do
    local b = button(rd, r[1], 58, 20, function()
      local rec, isPlayer = G.getViewedCharacterRecord()
      if not rec then return end
      local g = rec.guide
      local old = type(g.settings) == "table" and g.settings or {}
      local race = r[2]
      local class = lower(str(rec.class))
      if not contains(RACES[race].classes, class) then class = RACES[race].classes[1] end
      local start = (old.start == "tauren" or old.start == "durotar") and old.start
        or ((race == "tauren" or race == "skyborne") and "tauren" or "durotar")
      g.settings = { race = race, class = class, start = start, spec = G.normalizeSpecForClass(class, old.spec) }
      stampAndSync(rec, isPlayer)
    end)
    b:SetPoint("TOPLEFT", rd, "TOPLEFT", (i - 1) * 61, -18)
    b.race = r[2]
    rd.races[i] = b
  end
  rd.startLabel = text(rd)
  rd.startLabel:SetPoint("TOPLEFT", rd, "TOPLEFT", 0, -46)
  rd.startLabel:SetText("6+ Route:")
  rd.starts = {}
  for i, st in ipairs({ { "Mulgore", "tauren" }, { "Durotar", "durotar" } }) do
    local b = button(rd, st[1], 74, 20, function()
      local rec, isPlayer = G.getViewedCharacterRecord()
      if not rec then return end
      G.inferRouteSettingsIfNeeded(rec)
      local g = rec.guide
      if G.isRouteReady(g.settings) then
        g.settings.start = st[2]
      else
        local race, class = RACES[rec.raceKey] and rec.raceKey or "orc", lower(str(rec.class))
        if class == "" then class = "warrior" end
        if not contains(RACES[race].classes, class) then race, class = "orc", "warrior" end
        g.settings = { race = race, class = class, start = st[2], spec = G.normalizeSpecForClass(class, nil) }
      end
      f.drawer = nil
      stampAndSync(rec, isPlayer)
    end)
    b:SetPoint("TOPLEFT", rd, "TOPLEFT", 60 + (i - 1) * 77, -42)
    b.start = st[2]
    rd.starts[i] = b
  end
  f.auto = button(rd, "Auto: ON", 80, 20, function()
    local rec = playerRecord()
    if not rec then return end
    rec.guide.hud.autoSync = rec.guide.hud.autoSync == false
    if rec.guide.hud.autoSync then G.scanQuestsAndSyncGuide(false) else G.refreshHUD() end
  end)
  f.auto:SetPoint("TOPRIGHT", rd, "TOPRIGHT", 0, -42)
  setTooltip(f.auto, "Automatic Quest Sync", "When ON, turning in quests, accepting quests, leveling up, or training "
    .. "automatically aligns and advances the guide.")
  rd.specLabel = text(rd)
  rd.specLabel:SetPoint("TOPLEFT", rd, "TOPLEFT", 0, -72)
  rd.specLabel:SetText("Spec:")
  rd.specs = {}
  for i = 1, 2 do
    rd.specs[i] = button(rd, "", 118, 20, function() specClick(i) end)
    rd.specs[i]:SetPoint("TOPLEFT", rd, "TOPLEFT", 40 + (i - 1) * 121, -68)
  end
  -- Build drawer.
  local bd = CreateFrame("Frame", nil, body)
  bd:SetWidth(BW)
  f.buildDrawer = bd
  bd.text = text(bd, BW - 8)
  bd.text:SetPoint("TOPLEFT", bd, "TOPLEFT", 4, -6)
  bd.specs = {}
  for i = 1, 2 do
    bd.specs[i] = button(bd, "", 118, 20, function() specClick(i) end)
  end
  -- The step card.
  local card = CreateFrame("Frame", nil, body)
  card:SetWidth(BW)
  f.cardFrame = card
  card.bg = card:CreateTexture(nil, "BACKGROUND")
  card.bg:SetAllPoints(card)
  fill(card.bg, 1, 1, 1, 0.03)
  border(card, GOLD[1], GOLD[2], GOLD[3], 0.55)
  card.pill = CreateFrame("Frame", nil, card)
  card.pill:SetSize(74, 14)
  card.pill:SetPoint("TOPLEFT", card, "TOPLEFT", 6, -6)
  card.pill.bg = card.pill:CreateTexture(nil, "BACKGROUND")
  card.pill.bg:SetAllPoints(card.pill)
  f.pill = text(card.pill)
  f.pill:SetPoint("CENTER", card.pill, "CENTER", 0, 0)
  f.card = text(card, BW - 12)
  f.track = button(card, "Sync Quest Tracker", 130, 18, function()
    local step = f.cardStep
    local rec = G.getViewedCharacterRecord()
    if not step or not rec then return end
    local n = G.applyStepQuestTracker(step, rec.guide.settings) or 0
    say(format(PREFIX .. "Updated quest tracker (%d active quest%s watched).", n, plural(n)))
    G.setGuideStepManual(step.id, "done")
  end)
  f.locLine = leftAligned(button(card, "", BW - 50, 16, function()
    if f.cardLoc then G.setInGameWaypoint(f.cardLoc) end
  end))
  f.pin = button(card, "Pin", 32, 16, function() if f.cardLoc then G.setInGameWaypoint(f.cardLoc) end end)
  f.undo = button(card, "\226\134\182 Undo", 60, 20, function() G.undoGuideStepManual() end)
  setTooltip(f.undo, "Undo", "Restore your previous step action.")
  f.skip = button(card, "Skip \226\134\146", 72, 20, function()
    if f.cardStep then G.setGuideStepManual(f.cardStep.id, "skipped") end
  end)
  setTooltip(f.skip, "Skip Step", "Skip this step for this character (stays skipped; Undo restores).")
  f.rows = {}
  for i = 1, 4 do
    f.rows[i] = leftAligned(button(body, "", BW, 24, function()
      local rec = G.getViewedCharacterRecord()
      if not rec or not f.rowSteps or not f.rowSteps[i] then return end
      G.pushGuideUndo(rec)
      local g = rec.guide
      local list = { f.cardStep }
      for k = 1, i - 1 do list[#list + 1] = f.rowSteps[k] end
      for _, st in ipairs(list) do
        g.progress[st.id] = "skipped"
        g.manualSkips[st.id] = true
      end
      g.updatedAt = now()
      G.refreshHUD()
    end))
  end
  hud = f
  G.hud = f
  return f
end

local function titleCase(s)
  s = str(s)
  return (string.gsub(s, "^%l", string.upper))
end

local function questLogSize()
  if guarded(Core.isForeverClient) then return 40 end
  local toc = guarded(Core.getClientTocVersion) or 0
  return toc >= 20000 and 25 or 20
end

-- Chains: an accept right after the turn-in of its prerequisite, worked out once per route.
local chains = { route = nil, map = nil }
local function chainsFor(route, s)
  if chains.route == route then return chains.map end
  local prereq = {}
  for i = 1, #route - 1 do
    local a, b = route[i], route[i + 1]
    if a.cat == "turn-in" and b.cat == "accept" and a.sec == b.sec then
      local qa, qb = G.getStepRequiredQuests(a, s), G.getStepRequiredQuests(b, s)
      if #qa == 1 and #qb == 1 and qa[1] ~= qb[1] then prereq[b] = qa[1] end
    end
  end
  chains.route, chains.map = route, prereq
  return prereq
end
G.chainsFor = chainsFor

function G.refreshGuideHUD()
  local rec, isPlayer, player, viewedKey, playerKey = G.getViewedCharacterRecord()
  if not rec or not player then return end
  local prefs = player.guide.hud
  if not hud then
    if not prefs.shown then return end
    G.createGuideHUD()
  end
  local f = hud
  if not f.placed then
    f.placed = true
    f:ClearAllPoints()
    if prefs.point and prefs.relPoint and isnum(prefs.x) and isnum(prefs.y) then
      f:SetPoint(prefs.point, UIParent, prefs.relPoint, prefs.x, prefs.y)
    else
      f:SetPoint("TOPLEFT", UIParent, "TOPLEFT", 22, -135)
    end
  end
  if not prefs.shown then f:Hide() return end
  f:Show()
  f.cardStep, f.cardLoc, f.rowSteps = nil, nil, {}
  local body, BW = f.body, W - 16
  local function hideAll()
    f.charBar:Hide(); f.charDrawer:Hide(); f.routeDrawer:Hide(); f.buildDrawer:Hide()
    f.track:Hide(); f.locLine:Hide(); f.pin:Hide(); f.undo:Hide(); f.skip:Hide(); f.cardFrame.pill:Hide()
    for _, r in ipairs(f.rows) do r:Hide() end
  end
  local function setHeight(bodyHeight) f:SetHeight(38 + bodyHeight + 6); body:SetHeight(bodyHeight) end
  -- The card: its text from `top` down, then what follows it; returns the card's height.
  local function cardText(t, top, minHeight)
    local card = f.cardFrame
    card:Show()
    f.card:Set(t)
    place(f.card, card, top, 6)
    local h = math.max(minHeight or 0, top + textHeight(f.card, t) + 6)
    return h
  end
  if not G.hasGuideDataset() then
    f.progress:Set("Sync in Corvanthe app")
    f.bar:SetWidth(1)
    hideAll()
    body:Show()
    place(f.cardFrame, body, 0)
    border(f.cardFrame, GOLD[1], GOLD[2], GOLD[3], 0.55)
    local h = cardText("Open Corvanthe on your desktop and click 'Install / Upgrade Companion' in the Guide tab to load "
      .. "the WoW Forever Leveling Guide data.", 6, 54)
    f.cardFrame:SetHeight(h)
    setHeight(h)
    return
  end
  G.inferRouteSettingsIfNeeded(rec)
  local g = rec.guide
  local s = g.settings
  local isReady = G.isRouteReady(s)
  local route = G.getApplicableSteps(s)
  local level = isnum(rec.level) and rec.level or nil
  local prereq = chainsFor(route, s)
  if isPlayer and level then
    for _, step in ipairs(route) do
      if g.progress[step.id] == "skipped" and not g.manualSkips[step.id] and stepLevel(step, 0) >= level then
        local tl = step.cat == "train" and G.parseTrainLevelRequirement(step)
        if not (tl and tl < level) then g.progress[step.id] = nil end
      end
    end
  end
  local finished, pending, locked, lockLevel = 0, {}, 0, nil
  for n, step in ipairs(route) do
    local st = statusOf(g.progress, step)
    if st == "done" or st == "skipped" then
      finished = finished + 1
    else
      local tl = step.cat == "train" and G.parseTrainLevelRequirement(step)
      local isLocked = level and ((tl and tl > level) or stepLevel(step, 0) > level + 2)
      if isLocked then
        locked = locked + 1
        local l = tl and tl > level and tl or stepLevel(step, 0)
        if not lockLevel or l < lockLevel then lockLevel = l end
      else
        pending[#pending + 1] = { step = step, n = n }
      end
    end
  end
  local total = #route
  if isReady then
    f.progress:Set(format("%d/%d (%d%%)", finished, total, total > 0 and floor(finished * 100 / total + 0.5) or 0))
  else
    f.progress:Set("Choose Route")
  end
  f.bar:SetWidth(math.max(1, total > 0 and (W - 2) * finished / total or 1))
  f.auto:SetLabel(prefs.autoSync == false and "Auto: OFF" or "Auto: ON")
  if prefs.collapsed then
    f.minimize:SetLabel("+")
    body:Hide()
    f:SetHeight(33)
    return
  end
  body:Show()
  f.minimize:SetLabel("\226\128\147")
  hideAll()
  local y = 0
  -- Character bar.
  local class = lower(str(rec.class))
  local color = CLASS_COLOR[str(rec.class)] or "FFD4A853"
  local plan = isReady and G.getSpecPlan(s.class, s.spec) or nil
  local routeTag = isReady and (titleCase(s.race) .. " " .. str((plan or {}).short) .. " " .. titleCase(s.class))
    or titleCase(class)
  local logCount = 0
  for _ in pairs(type(rec.quests) == "table" and type(rec.quests.active) == "table" and rec.quests.active or {}) do
    logCount = logCount + 1
  end
  local logTag = logCount > 0 and format(" \194\183 %d/%d log", logCount, questLogSize()) or ""
  f.charText:Set(format("|c%s\226\151\143 %s|r%s |cFF94A3BC\194\183 %s%s%s|r", color, str(rec.name) ~= "" and rec.name or "?",
    isPlayer and "" or " |cFFD4A853(Alt)|r", level and ("Lv " .. level .. " ") or "", routeTag, logTag))
  local tracked = G.getTrackedCharactersList()
  f.chars:SetLabel(format("Chars (%d) \226\150\190", math.max(1, #tracked)))
  f.charBar:Show()
  place(f.charBar, body, y)
  y = y + 22
  -- The open drawer.
  local drawer = f.drawer
  if not isReady then drawer = "route" end
  if drawer == "chars" then
    local d = f.charDrawer
    local rows = math.min(6, #tracked)
    for i, r in ipairs(f.charRows) do
      local t = tracked[i]
      if i <= rows then
        local c = t.rec
        local lv = isnum(c.level) and ("Lv " .. c.level) or ""
        r:SetLabel(format("|c%s%s|r |cFF94A3BC%s %s|r%s", CLASS_COLOR[str(c.class)] or "FFD4A853",
          str(c.name) ~= "" and c.name or t.key, lv, titleCase(lower(str(c.class))),
          t.key == playerKey and " |cFF42C77A(Active)|r" or ""))
        r.key = t.key
        r:Highlight(t.key == viewedKey)
        r:Show()
      else
        r:Hide()
      end
    end
    local h = math.max(32, rows * 22 + 10)
    d:SetHeight(h)
    place(d, body, y)
    d:Show()
    y = y + h
  elseif drawer == "route" then
    local d = f.routeDrawer
    for _, b in ipairs(d.races) do b:Highlight(type(s) == "table" and s.race == b.race) end
    for _, b in ipairs(d.starts) do b:Highlight(type(s) == "table" and s.start == b.start) end
    local specClass = type(s) == "table" and str(s.class) ~= "" and s.class or class
    local list = SPEC_BUTTONS[specClass]
    local current = G.normalizeSpecForClass(specClass, type(s) == "table" and s.spec or nil)
    for i, b in ipairs(d.specs) do
      if list then b:SetLabel(list[i][1]); b:Highlight(current == list[i][2]); b:Show() else b:Hide() end
    end
    if list then d.specLabel:Show() else d.specLabel:Hide() end
    local h = list and 100 or 76
    d:SetHeight(h)
    place(d, body, y)
    d:Show()
    y = y + h
  elseif drawer == "build" and plan then
    local d = f.buildDrawer
    local lines = { format("|cFFD4A853%s|r |cFF94A3BC(%s)|r", str(plan.name), str(plan.role)) }
    local tl = math.max(10, level or 10)
    local talent = G.getSpecTalentForLevel(s.class, s.spec, tl)
    if talent then
      local label = (level and level >= 10) and ("Lv " .. math.min(level, 60) .. " Talent") or "Lv 10 First Talent"
      lines[#lines + 1] = format("|cFFA885F5%s:|r %s \226\128\148 |cFFFFFFFF%s (%s)|r", label, str(talent.tree),
        str(talent.t), str(talent.pts))
    end
    local even = (level and level % 2 == 0) and level or ((level or 1) + 1)
    if even >= 2 and even <= 60 then
      local row = G.getSpecTrainingForLevel(s.class, s.spec, even)
      if row and row.p == "skip-visit" then
        lines[#lines + 1] = format("|cFFF59E0BLv %d Skills: \226\138\152 SKIP TRAINER VISIT (Save Mount Gold!)|r", even)
      elseif row then
        if type(row.tr) == "table" and row.tr[1] then
          lines[#lines + 1] = format("|cFF42C77ALv %d Train:|r %s", even, table.concat(row.tr, ", "))
        end
        if type(row.sk) == "table" and row.sk[1] then
          lines[#lines + 1] = format("|cFF94A3BCLv %d Skip:|r %s", even, table.concat(row.sk, ", "))
        end
      end
    end
    local t = table.concat(lines, "\n")
    d.text:Set(t)
    local h = textHeight(d.text, t) + 14
    local list = SPEC_BUTTONS[s.class]
    local current = G.normalizeSpecForClass(s.class, s.spec)
    for i, b in ipairs(d.specs) do
      if list then
        b:SetLabel(list[i][1]); b:Highlight(current == list[i][2]); b:Show()
        place(b, d, h, (i - 1) * 121)
      else
        b:Hide()
      end
    end
    if list then h = h + 25 end
    d:SetHeight(h)
    place(d, body, y)
    d:Show()
    y = y + h
  end
  if not isReady then
    f.cardFrame:Hide()
    setHeight(y)
    return
  end
  if isPlayer and #pending > 1 then
    local zone = lower(str(rec.zone))
    local function inZone(step)
      for _, l in ipairs(type(step.locs) == "table" and step.locs or {}) do
        if G.matchesAudience(l.aud, s) and lower(str(l.z)) == zone and zone ~= "" then return true end
      end
      return false
    end
    local function score(p)
      local step, v = p.step, -0.05 * p.n
      local ids = G.getStepRequiredQuests(step, s)
      if step.cat == "accept" and #ids == 1 and prereq[step] and not live.completed[prereq[step]] and not live.active[ids[1]] then
        return -9999
      end
      local inLog, ready = false, false
      for _, id in ipairs(ids) do
        if live.active[id] then
          inLog = true
          if live.active[id].complete then ready = true end
        end
      end
      local here = inZone(step)
      if step.cat == "turn-in" and ready then v = v + 100
      elseif step.cat == "objectives" and inLog and here then v = v + 65
      elseif here then v = v + 40 end
      local tl = step.cat == "train" and G.parseTrainLevelRequirement(step)
      if tl and level and level >= tl then v = v + 35
      elseif step.cat == "accept" and here then v = v + 25 end
      if level and isnum(step.lvl) then
        local d = math.abs(step.lvl - level)
        if d <= 1 then v = v + 20 elseif d <= 2 then v = v + 10 end
      end
      return v
    end
    local best, bestScore = 1, score(pending[1])
    for i = 2, math.min(#pending, 20) do
      local v = score(pending[i])
      if v > bestScore + 20 then best, bestScore = i, v end
    end
    if best ~= 1 then table.insert(pending, 1, table.remove(pending, best)) end
  end
  local card = f.cardFrame
  place(card, body, y)
  local first = pending[1]
  if not first then
    local t
    if locked > 0 then
      local hint = ""
      if isPlayer then
        local xp, max = guarded(UnitXP, "player"), guarded(UnitXPMax, "player")
        if isnum(xp) and isnum(max) and max > 0 then
          local left = max - xp
          local pct = floor(left * 100 / max + 0.5)
          if level and lockLevel == level + 1 then
            hint = format("\n|cFF94A3BCStay & grind ~%d XP (%d%% left) in your current zone to limit travel time.|r", left, pct)
          else
            hint = format("\n|cFF94A3BC~%d XP (%d%%) remaining to Lv %d.|r", left, pct, (level or 0) + 1)
          end
        end
      end
      t = format("|cFFD4A853Level to %d|r \226\128\148 next %d guide step%s unlock at Lv %d (grind locally, run a dungeon, "
        .. "or check Later queue).%s", lockLevel, locked, plural(locked), lockLevel, hint)
    else
      t = "|cFF42C77ARoute 100% Complete!|r Congratulations on finishing the guide."
    end
    border(card, GOLD[1], GOLD[2], GOLD[3], 0.55)
    local h = cardText(t, 6)
    card:SetHeight(h)
    setHeight(y + h)
    return
  end
  local step = first.step
  f.cardStep = step
  local style = categoryStyle(step.cat)
  local r, gr, b = hexColor(style[2])
  border(card, r, gr, b, 0.55)
  fill(card.pill.bg, r, gr, b, 0.25)
  card.pill:Show()
  f.pill:Set(format("|c%s%s|r", style[2], style[1]))
  local lines = {}
  local pathTitle
  for _, pth in ipairs(type(CorvantheGuideData.paths) == "table" and CorvantheGuideData.paths or {}) do
    if pth.id == step.path then pathTitle = pth.title end
  end
  lines[#lines + 1] = format("#%d \194\183 %s%s", first.n, isnum(step.lvl) and ("Lv " .. step.lvl .. " \194\183 ") or "",
    pathTitle or str(step.sec))
  local stepText = G.resolveStepText(step, s)
  if type(step.conds) == "table" and step.conds[1] then
    stepText = "|cFFD4A853[" .. table.concat(step.conds, " \194\183 ") .. "]|r " .. stepText
  end
  lines[#lines + 1] = stepText
  for _, l in ipairs(G.getCardExtraLines(step, s, rec, isPlayer)) do lines[#lines + 1] = l end
  local t = table.concat(lines, "\n")
  local h = cardText(t, 24)
  if step.track then
    f.track:Show()
    place(f.track, card, h, 6)
    h = h + 22
  end
  local loc, last
  for _, l in ipairs(type(step.locs) == "table" and step.locs or {}) do
    if G.matchesAudience(l.aud, s) then
      last = l
      if not loc and (l.ess or (isnum(l.x) and isnum(l.y))) then loc = l end
    end
  end
  loc = loc or last
  f.cardLoc = loc
  f.locLine:SetLabel(loc and G.formatLiveDirection(loc, rec) or "")
  if loc then
    f.locLine:Show(); f.pin:Show()
    place(f.locLine, card, h, 6); place(f.pin, card, h, BW - 38)
    h = h + 20
  end
  f.undo:SetAlpha(#g.history > 0 and 1 or 0.45)
  f.undo:Show(); f.skip:Show()
  place(f.undo, card, h, 6); place(f.skip, card, h, 70)
  h = h + 26
  card:SetHeight(h)
  y = y + h + 4
  local shown = 0
  for i = 1, 4 do
    local pn = pending[i + 1]
    local row = f.rows[i]
    if pn then
      local st = categoryStyle(pn.step.cat)
      row:SetLabel(format("|c%s%s|r |cFF94A3BC#%d|r %s", st[2], st[1], pn.n, G.resolveStepText(pn.step, s)))
      setTooltip(row, "Jump to Step #" .. pn.n, "Click to skip ahead to this step. Click Undo on the active card to restore.")
      f.rowSteps[i] = pn.step
      place(row, body, y + (i - 1) * 27)
      row:Show()
      shown = i
    end
  end
  if shown > 0 then y = y + (shown - 1) * 27 + 24 end
  setHeight(y)
end

-- The card's lines under the step text: training advice, objectives, the log's lines for the
-- step's quests, details and tips, and the class shortcuts and hearthstone of a train or travel step.
function G.getCardExtraLines(step, s, rec, isPlayer)
  local lines = {}
  local level = isnum(rec.level) and rec.level or nil
  local plan = G.getSpecPlan(s.class, s.spec)
  if step.cat == "train" and plan then
    local L = G.parseTrainLevelRequirement(step)
    local row = L and G.getSpecTrainingForLevel(s.class, s.spec, L)
    if L then
      local short = str(plan.short) ~= "" and plan.short or "Spec"
      if row and row.p == "skip-visit" then
        lines[#lines + 1] = format("|cFFF59E0B\226\138\152 %s Lv %d: SKIP TRAINER VISIT \226\128\148 save mount gold!|r", short, L)
      else
        lines[#lines + 1] = format("%s (%s Lv %d):|r %s", (row and row.p == "essential") and "|cFF42C77A\226\152\133 MUST TRAIN"
          or "|cFF5CAEF5\226\151\143 TRAIN IF IN TOWN", short, L, table.concat(row and type(row.tr) == "table" and row.tr or {}, ", "))
        if row and type(row.sk) == "table" and row.sk[1] then
          lines[#lines + 1] = "|cFF94A3BC\226\138\152 Skip (Save Gold): " .. table.concat(row.sk, ", ") .. "|r"
        end
        if row and str(row.tip) ~= "" then lines[#lines + 1] = "|cFFD4A853Build Tip: " .. row.tip .. "|r" end
        local talent = L >= 10 and G.getSpecTalentForLevel(s.class, s.spec, L)
        if talent then
          lines[#lines + 1] = format("|cFFA885F5Lv %d Talent:|r %s \226\128\148 %s (%s)", L, str(talent.tree), str(talent.t),
            str(talent.pts))
        end
      end
    end
  end
  local shownIds = {}
  for _, o in ipairs(type(step.objs) == "table" and step.objs or {}) do
    if G.matchesAudience(o.aud, s) then
      local q = str(o.q)
      if o.act == "progress" then lines[#lines + 1] = "|cFF94A3BCAlong the way (" .. q .. "):|r"
      elseif o.act == "partial" then lines[#lines + 1] = "|cFFF59E0BPARTIAL \226\128\148 " .. q .. ":|r"
      else
        lines[#lines + 1] = "|cFFD4A853" .. (str(o.act) ~= "" and string.upper(o.act) or "OBJECTIVE") .. " \226\128\148 " .. q .. ":|r"
      end
      local info = isPlayer and isnum(o.qid) and live.active[o.qid]
      if info and info.lines[1] then
        shownIds[o.qid] = true
        for _, l in ipairs(info.lines) do
          lines[#lines + 1] = "  " .. (l.done and "|cFF42C77A\226\156\147 " or "|cFFE2E8F0\226\128\162 ") .. l.text .. "|r"
        end
      else
        for _, req in ipairs(type(o.reqs) == "table" and o.reqs or {}) do
          lines[#lines + 1] = "  |cFFCBD5E1\226\128\162 " .. req .. "|r"
        end
      end
    end
  end
  if isPlayer then
    for _, id in ipairs(G.getStepRequiredQuests(step, s)) do
      if not shownIds[id] then
        local info = live.active[id]
        if info and info.lines[1] then
          for _, l in ipairs(info.lines) do
            lines[#lines + 1] = (l.done and "|cFF42C77A\226\156\147 " or "|cFFE2E8F0\226\128\162 ") .. l.text .. "|r"
          end
        elseif info and info.complete then
          lines[#lines + 1] = "|cFF42C77A\226\156\147 Quest complete in log \226\128\148 ready to turn in|r"
        elseif not info and (step.cat == "turn-in" or step.cat == "objectives") then
          lines[#lines + 1] = "|cFFF59E0B! Quest not currently in your quest log|r"
        end
      end
    end
  end
  for _, d in ipairs(type(step.details) == "table" and step.details or {}) do lines[#lines + 1] = "|cFFCBD5E1\226\128\162 " .. d .. "|r" end
  if type(step.inc) == "string" then lines[#lines + 1] = "|cFF94A3BCAlong the way: " .. step.inc .. "|r" end
  if type(step.pnote) == "string" then lines[#lines + 1] = "|cFFD4A853Tip: " .. step.pnote .. "|r" end
  if isPlayer and (step.cat == "train" or step.cat == "travel") then
    local class, lv = str(rec.class), level or 0
    if class == "DRUID" and lv >= 10 and step.cat == "train" then
      lines[#lines + 1] = "|cFF42C77AShortcut: Cast Teleport: Moonglade for your Druid trainer & flight path.|r"
    elseif class == "MAGE" and lv >= 20 and step.cat == "travel" then
      lines[#lines + 1] = "|cFF42C77AShortcut: Use Teleport to reach your capital trainer faster.|r"
    elseif class == "SHAMAN" and lv >= 30 and step.cat == "travel" then
      lines[#lines + 1] = "|cFF42C77AShortcut: Astral Recall returns you to your Hearth inn.|r"
    end
    if step.cat == "train" then
      local bind = guarded(GetBindLocation)
      if type(bind) ~= "string" or bind == "" then bind = str(rec.bindLocation) end
      if bind ~= "" then lines[#lines + 1] = "|cFF94A3BCHearthstone set to: " .. bind .. "|r" end
    end
  end
  return lines
end

-- ---- module and events -----------------------------------------------------------------

local M = {}
function M.toggleHUD()
  local rec = playerRecord()
  if not rec then return end
  G.createGuideHUD()
  rec.guide.hud.shown = not rec.guide.hud.shown
  if rec.guide.hud.shown then G.scanQuestsAndSyncGuide(false) end
  G.refreshHUD()
end
function M.sync(force) return G.scanQuestsAndSyncGuide(force) or 0 end
function M.catchup() G.triggerManualLevelCatchUp() end
function M.resetPos()
  local rec = playerRecord()
  if not rec then return end
  local h = rec.guide.hud
  h.point, h.x, h.y = nil, nil, nil
  h.shown, h.collapsed = true, false
  G.createGuideHUD()
  hud.placed = nil
  G.refreshHUD()
  say(PREFIX .. "HUD position reset.")
end
function M.onEnable() G.loginInit() end
function M.onDisable() if hud then hud:Hide() end end
G.M = M

function G.loginInit()
  if not guarded(Core.isModuleActive, "guide") then return end
  local rec = playerRecord()
  if not rec then return end
  local h = rec.guide.hud
  if h.shown == nil then
    h.shown = G.hasGuideDataset() and guarded(Core.isForeverClient) == true and RACES[rec.raceKey] ~= nil and
      isnum(rec.level) and rec.level >= 1 and rec.level <= 59
  end
  G.scanQuestsAndSyncGuide(false)
  if h.shown then
    G.createGuideHUD()
    G.refreshHUD()
  end
end

local function active() return guarded(Core.isModuleActive, "guide") == true end
local function scanNow() if active() then guarded(G.scanQuestsAndSyncGuide, false) end end
local function after(delay, fn)
  if type(C_Timer) == "table" and type(C_Timer.After) == "function" then C_Timer.After(delay, fn) else fn() end
end
local function delayedScan(delay)
  if state.pending then return end
  state.pending = true
  after(delay, function()
    state.pending = false
    scanNow()
  end)
end
local function autoProgress(trigger) if active() then guarded(G.checkActiveStepWorldAutoProgress, trigger) end end

local function questTitleFor(id)
  local info = live.active[id]
  if info and info.title then return info.title end
  if type(C_QuestLog) == "table" then
    local t = guarded(C_QuestLog.GetTitleForQuestID, id)
    if type(t) == "string" then return t end
  end
  return nil
end

local handlers = {}
handlers.PLAYER_LOGIN = function()
  guarded(G.loginInit)
  after(2.0, scanNow)
end
handlers.PLAYER_ENTERING_WORLD = handlers.PLAYER_LOGIN
handlers.QUEST_TURNED_IN = function(id)
  if not isnum(id) or id <= 0 then return end
  live.turnedIn[id], live.accepted[id] = true, nil
  local title = questTitleFor(id)
  if title then live.turnedInTitles[G.normalizeQuestTitle(title)] = true end
  scanNow()
  after(0.30, scanNow)
  after(1.00, scanNow)
end
handlers.QUEST_ACCEPTED = function(a, b)
  local id = (isnum(b) and b > 0) and b or ((isnum(a) and a > 0 and b == nil) and a or nil)
  if id then live.accepted[id] = true end
  scanNow()
  after(0.25, scanNow)
  after(1.00, scanNow)
end
handlers.QUEST_REMOVED = function(id)
  if isnum(id) then live.accepted[id] = nil end
  delayedScan(0.15)
end
handlers.PLAYER_LEVEL_UP = function(level)
  local rec = playerRecord()
  if rec and isnum(level) then rec.level = math.max(isnum(rec.level) and rec.level or 0, level) end
  scanNow()
  after(0.50, scanNow)
end
handlers.QUEST_LOG_UPDATE = function() delayedScan(0.25) end
handlers.QUEST_WATCH_UPDATE = handlers.QUEST_LOG_UPDATE
handlers.QUEST_WATCH_LIST_CHANGED = handlers.QUEST_LOG_UPDATE
handlers.UNIT_QUEST_LOG_CHANGED = function(unit) if unit == "player" then delayedScan(0.20) end end
handlers.ZONE_CHANGED_NEW_AREA = function()
  playerRecord()
  autoProgress("ZONE_CHANGED_NEW_AREA")
  if hud and hud:IsShown() then G.refreshHUD() end
end
handlers.ZONE_CHANGED = handlers.ZONE_CHANGED_NEW_AREA
handlers.ZONE_CHANGED_INDOORS = handlers.ZONE_CHANGED_NEW_AREA
handlers.HEARTHSTONE_BOUND = function() playerRecord(); autoProgress("HEARTHSTONE_BOUND") end
handlers.TAXIMAP_OPENED = function() playerRecord(); autoProgress("TAXIMAP_OPENED") end
handlers.TRAINER_SHOW = function() state.trainerOpen = true end
handlers.LEARNED_SPELL_IN_TAB = function() if state.trainerOpen then autoProgress("LEARNED_SPELL_IN_TAB") end end
handlers.TRAINER_CLOSED = function()
  if state.trainerOpen then
    state.trainerOpen = false
    autoProgress("TRAINER_CLOSED")
  end
end
handlers.MERCHANT_SHOW = function() state.merchantOpen = true end
handlers.MERCHANT_CLOSED = function()
  if state.merchantOpen then
    state.merchantOpen = false
    autoProgress("MERCHANT_CLOSED")
  end
end

Core.registerRecordHook(G.mergeDesktopSyncIfNewer)
Core.registerModule("guide", M)
Core.guide = G

local events = CreateFrame("Frame")
for name in pairs(handlers) do pcall(events.RegisterEvent, events, name) end
events:SetScript("OnEvent", function(_, event, ...)
  if not active() then return end
  local fn = handlers[event]
  if fn then pcall(fn, ...) end
end)
