-- The loot council: sessions from opened loot, votes and awards between simulated players,
-- and the saved awards.
local Game = dofile((debug.getinfo(1, "S").source:match("^@(.*)/[^/]+$")) .. "/game.lua")

local EPIC1, EPIC2, GREEN = 19019, 17182, 2589

local function raid(opts)
  opts = opts or {}
  local w = Game.world({ items = {
    [EPIC1] = { name = "Thunderfury", quality = 4, icon = "inv_sword_39" },
    [EPIC2] = { name = "Sulfuras", quality = 5 },
    [GREEN] = { name = "Linen Cloth", quality = 2 },
  } })
  local leader = w:player({ name = "Lead", modern = opts.modern, target = "Ragnaros" })
  local member = w:player({ name = "Member", modern = opts.modern })
  local other = w:player({ name = "Other", modern = opts.modern })
  for _, p in ipairs({ leader, member, other }) do p:load("core", "lootcouncil") end
  w:setGroup({ kind = "raid", leader = "Lead", members = { "Lead", "Member", "Other" } })
  return w, leader, member, other
end

local function lc(p) return p:core().modules.lootcouncil end

describe("opening loot", function()
  for _, profile in ipairs({ { name = "modern", modern = true }, { name = "legacy", modern = false } }) do
    it("as raid leader (" .. profile.name .. ") starts a session per epic, one shown and one queued", function()
      local _, leader, member = raid({ modern = profile.modern })
      leader.state.loot = { EPIC1, GREEN, EPIC2 }
      leader:fire("LOOT_OPENED")
      local M = lc(leader)
      assert.are.equal(EPIC1, M.activeSession.itemId)
      assert.are.equal("Ragnaros", M.activeSession.bossName)
      assert.are.equal(1, #M.pendingQueue)
      assert.are.equal(EPIC2, M.pendingQueue[1].itemId)
      -- The members see the session the leader announced.
      assert.are.equal(EPIC2, lc(member).activeSession.itemId)
    end)
  end

  it("as a plain member starts nothing and shows no Award buttons", function()
    local _, leader, member = raid()
    member.state.loot = { EPIC1 }
    member:fire("LOOT_OPENED")
    assert.is_nil(lc(member).activeSession)
    leader.state.loot = { EPIC1 }
    leader:fire("LOOT_OPENED")
    lc(member).vote("BIS")
    local row = member.env.CorvantheLootCouncilFrame.rows[1]
    assert.is_true(row:IsShown())
    assert.is_false(row.award:IsShown())
    assert.is_true(leader.env.CorvantheLootCouncilFrame.rows[1].award:IsShown())
  end)

  it("an item the game has not loaded counts as quality 0", function()
    local w, leader = raid()
    w.items[EPIC1].unloaded = true
    leader.state.loot = { EPIC1 }
    leader:fire("LOOT_OPENED")
    assert.is_nil(lc(leader).activeSession)
    lc(leader).startSessionForLink("|Hitem:" .. EPIC1 .. "|h[x]|h", "")
    assert.are.equal("Item #" .. EPIC1, lc(leader).activeSession.itemName)
  end)
end)

describe("votes and awards", function()
  it("sorts votes by priority, replaces a second vote and ignores votes for other items", function()
    local _, leader, member, other = raid()
    lc(leader).startSessionForLink("|Hitem:" .. EPIC1 .. "|h[x]|h", "Rag")
    lc(member).vote("OS")
    lc(other).vote("MAJOR")
    lc(member).vote("BIS")
    member:fire("CHAT_MSG_ADDON", "CVLC1", "V|" .. EPIC2 .. "|Member|PASS|", "RAID", "Member-Stormrage")
    local list = lc(leader).sortedCandidates(lc(leader).activeSession)
    assert.are.same({ { name = "Member", response = "BIS", note = "" }, { name = "Other", response = "MAJOR", note = "" } },
      list)
  end)

  it("awarding saves the award, tells the raid and brings up the queued session", function()
    local w, leader, member = raid()
    leader.state.loot = { EPIC1, EPIC2 }
    leader:fire("LOOT_OPENED")
    lc(member).vote("BIS")
    lc(leader).award({ name = "Member", response = "WHATEVER", note = "" })
    local award = leader:db().lootCouncil.awards[1]
    assert.are.same({ itemId = EPIC1, itemName = "Thunderfury", bossName = "Ragnaros", awardedTo = "Member",
      response = "PASS", note = "", awardedBy = "Lead", realm = "Stormrage", ts = w.now }, award)
    assert.are.equal("|cFFD4A853Corvanthe LC:|r Awarded |cffa335ee|Hitem:19019::::::::60:::::|h[x]|h|r to "
      .. "|cFFFFFFFFMember|r (Pass).", leader:lastMessage())
    assert.are.equal(EPIC2, lc(leader).activeSession.itemId)
    assert.are.equal(EPIC2, lc(member).activeSession.itemId)
    assert.is_nil((member:db() or {}).lootCouncil)
  end)

  it("keeps at most 500 awards, dropping the oldest", function()
    local _, leader = raid()
    local M = lc(leader)
    for i = 1, 501 do M.recordAward({ itemId = i }) end
    local awards = leader:db().lootCouncil.awards
    assert.are.equal(500, #awards)
    assert.are.equal(2, awards[1].itemId)
    assert.are.equal(501, awards[500].itemId)
  end)
end)

describe("received messages", function()
  local forged = {
    { what = "a session start from a plain member", text = "S|" .. EPIC2 .. "|Sulfuras|Rag", from = "Other-Stormrage" },
    { what = "a vote in another player's name", text = "V|" .. EPIC1 .. "|Member|BIS|", from = "Other-Stormrage" },
    { what = "an award from a plain member", text = "A|" .. EPIC1 .. "|Thunderfury|Other|BIS", from = "Other-Stormrage" },
    { what = "a message of another shape", text = "garbage", from = "Lead-Stormrage" },
    { what = "a message of another kind", text = "X|1|2|3", from = "Lead-Stormrage" },
  }
  for _, c in ipairs(forged) do
    it(c.what .. " changes nothing", function()
      local _, leader, member = raid()
      lc(leader).startSessionForLink("|Hitem:" .. EPIC1 .. "|h[x]|h", "Rag")
      lc(member).vote("OS")
      local before = lc(member).activeSession
      member:fire("CHAT_MSG_ADDON", "CVLC1", c.text, "RAID", c.from)
      assert.are.equal(before, lc(member).activeSession)
      assert.are.same({ Member = { response = "OS", note = "" } }, before.votes)
    end)
  end

  it("a session start from the leader replaces the shown session and drops its votes", function()
    local _, leader, member = raid()
    lc(leader).startSessionForLink("|Hitem:" .. EPIC1 .. "|h[x]|h", "Rag")
    lc(member).vote("OS")
    member:fire("CHAT_MSG_ADDON", "CVLC1", "S|" .. EPIC2 .. "||Boss", "RAID", "Lead-Stormrage")
    local s = lc(member).activeSession
    assert.are.equal(EPIC2, s.itemId)
    assert.are.equal("Item #" .. EPIC2, s.itemName)
    assert.are.same({}, s.votes)
  end)
end)

describe("the /cvlc command", function()
  it("ignores 'add' with a plain name and counts saved awards", function()
    local _, leader = raid()
    leader:slash("CORVANTHELC", "add Thunderfury")
    assert.is_nil(lc(leader).activeSession)
    leader:slash("CORVANTHELC", "history")
    assert.are.equal("|cFFD4A853Corvanthe LC:|r 0 saved award(s) ready for Desktop sync.", leader:lastMessage())
    leader:slash("CORVANTHELC", "ADD |Hitem:" .. EPIC1 .. "|h[x]|h")
    assert.are.equal(EPIC1, lc(leader).activeSession.itemId)
    assert.are.equal("Ragnaros", lc(leader).activeSession.bossName)
  end)

  it("toggles the window with the empty-session text", function()
    local _, leader = raid()
    leader:slash("CORVANTHELC", "")
    local f = leader.env.CorvantheLootCouncilFrame
    assert.is_true(f:IsShown())
    assert.are.equal("No active item — /cvlc add <item> or open boss loot", f.line:GetText())
    leader:slash("CORVANTHELC", "")
    assert.is_false(f:IsShown())
  end)
end)
