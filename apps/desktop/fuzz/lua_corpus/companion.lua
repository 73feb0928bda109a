CorvantheCompanionDB = {
	["characters"] = {
		["Realm - Name"] = {
			["name"] = "Name",
			["level"] = 60,
			["cooldowns"] = {
				["cd:mooncloth"] = {
					["readyAt"] = 1700000000,
					["name"] = "Mooncloth",
				},
			},
		},
	},
	["schemaVersion"] = 3,
}
