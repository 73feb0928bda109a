AucAdvancedStatSimpleData = {
 RealmData = { ["R"] = { Alliance = { means = { ["5"] = "0:3;700" }, daily = { created = 1600000000, ["6:0"] = "0:1000;4;230" } } } }
}
