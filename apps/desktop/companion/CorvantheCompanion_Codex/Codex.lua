-- Corvanthe Companion: Codex collector. Registers the "codex" module with the core; it
-- records nothing yet.

local Core = CorvantheCompanionCore
if type(Core) ~= "table" then return end

local M = {}
function M.scanAndReport() end
M.onEnable = function() end
Core.registerModule("codex", M)
