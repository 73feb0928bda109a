-- Corvanthe Companion: leveling guide. Registers the "guide" module with the core; the HUD,
-- quest sync and catch-up have no work to do until the guide's data files are filled in.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local M = {}
function M.toggleHUD() end
function M.sync() return 0 end
function M.catchup() end
function M.resetPos() end
Core.registerModule("guide", M)
