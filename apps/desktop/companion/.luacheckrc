-- The add-ons run in the game's global environment: their own globals and the game's API
-- are not declared here.
std = "lua51"
allow_defined_top = true
allow_defined = true
globals = {}
max_line_length = 140
unused_args = false
files["spec/"] = { std = "+busted" }
