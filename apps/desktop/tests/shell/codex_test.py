#!/usr/bin/env python3
"""End-to-end test of the Codex screen on the real program driven through WebKitWebDriver,
signed in against a fake web service of our own on loopback: a search (through
"codex_fetch_json", the fake checks path, query and bearer), an item page with its
relationships and comments, and a comment posted through "server_api_request" (the fake
checks the body).

    codex_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the search and the item page are
saved there at 1060 x 680, 800 x 600 and 1600 x 1000.
"""
import json
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 7, "bnetSub": "sub-7", "battletag": "Bram#2211", "createdAt": 1700000000}
SESSION = {"token": "tok-codex", "user": USER, "loggedInAt": 1700000000}
BEARER = "Bearer " + SESSION["token"]
ITEM = 19019
NAME = "Thunderfury, Blessed Blade of the Windseeker"
NOW = 1767225600  # 2026-01-01

RESULTS = [{"kind": "item", "id": ITEM, "name": NAME, "icon": "inv_sword_39", "quality": 5, "level": 80,
            "subtitle": "One-Hand Sword", "matchedLine": "Chance on hit: Blasts your enemy with lightning",
            "marketCopper": 125000000}]
RESULTS += [{"kind": ["item", "npc", "quest", "spell", "object"][i % 5], "id": 20000 + i,
             "name": f"Thunderous {'Very Long Crowd-Sourced Entry Name ' * (1 + i % 3)}{i}",
             "quality": i % 6, "level": 10 + i, "subtitle": f"Subtitle {i}", "zone": "Silithus" if i % 2 else "Un'Goro Crater",
             "crowdsourced": i % 7 != 0, "marketCopper": (i * 1234) if i % 3 == 0 else 0} for i in range(47)]

DETAIL = {"item": {"id": ITEM, "name": NAME, "quality": 5, "itemLevel": 80, "requiredLevel": 60, "icon": "inv_sword_39",
                   "itemType": "Sword", "slot": "One-Hand", "sellPrice": 255355, "patchTag": "1.60",
                   "tooltipLines": ["Binds when picked up", "Unique", "One-Hand    Sword", "44 - 115 Damage   Speed 1.90",
                                    "+5 Agility", "+8 Stamina", "Chance on hit: Blasts your enemy with lightning."],
                   "market": {"latestCopper": 125000000, "realm": "Nightfall", "day": "2025-12-30", "qty": 1,
                              "candles": [{"day": f"2025-12-{d:02d}", "low": 110000000 + d * 500000, "high": 130000000 + d * 400000,
                                           "close": 120000000 + (d % 5) * 1500000, "qty": 1} for d in range(1, 31)],
                              "realms": [{"realm": r, "copper": 120000000 + i * 3000000} for i, r in enumerate(
                                  ["Nightfall", "Doomhowl", "Soulseeker", "Defias Pillager", "Skull Rock", "Lone Wolf", "Crusader Strike"])]}}}
EDGES = {"edges": [{"direction": "in", "rel": "drops", "entityType": "npc", "entityId": 12056 + i,
                    "name": f"Baron Geddon the Long-Named Elemental Lord {i}", "zoneName": "Molten Core",
                    "count": 3 + i, "samples": 400, "meta": {"minLevel": 60 + i % 3, "maxLevel": 63, "faction": "Hostile"}} for i in range(11)]
         + [{"direction": "in", "rel": "creates", "entityType": "spell", "entityId": 23015, "name": "Thunderfury",
             "meta": {"profession": "Blacksmithing", "reagents": [{"count": 1, "name": "Bindings of the Windseeker"},
                                                                  {"count": 10, "name": "Elementium Bar"}, {"count": 1, "name": "Essence of Air"}]}},
            {"direction": "in", "rel": "summoned_by", "entityType": "npc", "entityId": 14435, "name": "Prince Thunderaan"}]}
SPAWNS = {"zones": [{"zoneName": "Firelands Caverns", "pins": [
    {"kind": "npc", "id": 12056 + i, "name": f"Elemental Lord {i}", "category": ["boss", "npc", "rare", "object"][i % 4],
     "x": [0, 12.5, 99.5, 30, 44.4, 52, 61, 70, 18][i], "y": 10 + i * 9} for i in range(9)]},
    {"zoneName": "Sandy Wastes", "pins": [{"kind": "npc", "id": 15305, "name": "Lord Skwol", "category": "boss", "x": 35.1, "y": 22.4}]}]}
COMMENTS = {"comments": [{"id": 100 + i, "parentId": (100 if i in (3, 4) else None), "createdAt": NOW - 3600 * (i + 1) * 7,
                          "updatedAt": 0, "score": 10 - i, "viewerVote": 0, "isDeleted": i == 5, "authorUserId": 50 + i,
                          "authorName": f"Raider{i}#11{i}", "body": [
                              "Drops from [npc=12056:Baron Geddon] and [npc=12057:Garr] — bring **fire resistance** for [item=19019].",
                              "> quoting the wiki\nFound the bindings at 45.5, 52.0 in `Molten Core`.",
                              "<img src=x onerror=alert(1)> should stay text",
                          ][i % 3], "patchTag": "1.60"} for i in range(9)]}


# The item page's own lists, patch history and the quest it starts.
DETAIL["item"].update({
    "equipLocation": "INVTYPE_WEAPON",
    "droppedBy": [{"id": 12056, "name": "Baron Geddon the Long-Named Elemental Lord 0", "zoneName": "Molten Core", "x": 40, "y": 52,
                   "dropCount": 3, "killSamples": 400, "minLevel": 62, "maxLevel": 63, "rank": 3}],
    "startsQuest": {"id": 7786, "name": "Thunderaan the Windseeker"},
    "revisions": [{"version": 3 - i, "patchTag": ["1.60", "1.15", "1.12"][i], "changedAt": NOW - 86400 * 90 * (i + 1),
                   "itemLevel": 80 - i * 2, "changedFields": [["itemLevel", "tooltipLines"], ["sellPrice"],
                                                           ["name", "quality", "requiredLevel", "tooltipLines", "icon"]][i]}
                  for i in range(3)],
})
MY_CHARACTERS = {"characters": [{"name": n, "realm": "Nightfall", "realmSlug": "nightfall", "flavor": f}
                                for n, f in [("Brambleworth", "retail"), ("Kazzakhanwithaverylongname", "retail"),
                                             ("Altie", "retail"), ("Classicone", "classic_era")]]}
CHARACTERS = {
    "brambleworth": {"name": "Brambleworth", "level": 80, "className": "Warrior", "specName": "Fury",
                     "equipment": [{"slot": 16, "itemId": 17075, "itemLevel": 66, "name": "Vis'kag the Bloodletter", "quality": 4,
                                    "tooltipLines": ["+4 Agility"]},
                                   {"slot": 17, "itemId": 18832, "itemLevel": 70, "name": "Brutality Blade", "quality": 4,
                                    "tooltipLines": ["+9 Strength", "+9 Agility"]}]},
    "kazzakhanwithaverylongname": {"name": "Kazzakhanwithaverylongname", "level": 78, "className": "Rogue", "specName": "Combat",
                                   "equipment": [{"slot": 16, "itemId": ITEM, "itemLevel": 80, "name": NAME, "quality": 5}]},
    "altie": {"name": "Altie", "level": 12, "className": "Mage", "equipment": []},
}
SPELL = {"spell": {"id": 116, "name": "Frostbolt", "rank": "Rank 4", "school": "Frost", "className": "Mage", "requiredLevel": 14,
                   "cost": "65 Mana", "range": "30 yd", "castTime": "2.5 sec", "cooldown": "", "icon": "spell_frost_frostbolt02",
                   "tooltipLines": ["Launches a bolt of frost at the enemy, causing 78 to 87 Frost damage and slowing movement speed by 40% for 7 sec."],
                   "ranks": [{"id": 10000 + r, "rank": f"Rank {r + 1}", "requiredLevel": 4 + r * 6, "cost": f"{25 + r * 15} Mana",
                              "effect": f"{18 + r * 20} to {20 + r * 22} Frost damage"} for r in range(11)],
                   "metadata": {"category": "Damage", "mechanic": "Snared", "gcd": "1.5 sec"}}}
SPELL["spell"]["ranks"][3]["id"] = 116
QUEST = {"quest": {"id": 7786, "name": "Thunderaan the Windseeker", "level": 60, "requiredLevel": 60, "zoneName": "Silithus",
                   "className": "", "rewardXp": 9950, "rewardMoney": 66000,
                   "objectives": "Bring the Bindings of the Windseeker to Highlord Demitrian so that he may free Prince Thunderaan.",
                   "description": "The power of the Firelord holds the Windseeker in chains. " * 4,
                   "rewards": [{"itemId": 19019, "name": NAME, "quality": 5, "icon": "inv_sword_39"}],
                   "choiceRewards": [{"itemId": 30000 + i, "name": f"Windseeker Reward With A Long Name {i}", "quality": 3, "count": 1 + i % 2}
                                     for i in range(4)],
                   "startsAt": [{"kind": "npc", "id": 14347, "name": "Highlord Demitrian", "zoneName": "Silithus", "x": 21.8, "y": 8.6}],
                   "endsAt": [{"kind": "npc", "id": 14347, "name": "Highlord Demitrian", "zoneName": "Silithus", "x": 21.8, "y": 8.6}],
                   "prerequisites": [{"id": 7785, "name": "Examine the Vessel", "level": 60, "rewardXp": 4000}],
                   "followUps": [{"id": 7787, "name": "Rise, Thunderfury!", "level": 60, "rewardXp": 11000, "rewardMoney": 120000}]}}
NPC = {"npc": {"id": 12056, "name": "Baron Rivendare", "rank": 3, "faction": "Hostile", "minLevel": 62, "maxLevel": 63,
               "classification": "worldboss", "creatureType": "Undead", "health": 1066000, "zoneName": "Stratholme",
               "x": 40, "y": 52, "estValueCopper": 1543210, "killSamples": 412,
               "spawns": [{"zoneName": "Stratholme", "x": 12 + i * 9.5, "y": 20 + (i * 31) % 70} for i in range(9)],
               "loot": [{"itemId": 18000 + i, "name": f"Molten Core Drop With A Very Long Name Number {i}", "quality": 2 + i % 4,
                         "dropCount": (i * 7) % 40 if i % 5 else 0, "killSamples": 412 if i % 5 else 0,
                         "marketCopper": (i * 123456) % 900000, "sellPrice": i * 999} for i in range(24)]}}
OBJECT = {"object": {"id": 176584, "name": "Dreamfoil", "type": "Herb", "zoneName": "Un'Goro Crater",
                     "loot": [{"itemId": 13463, "name": "Dreamfoil", "quality": 1, "dropCount": 410, "killSamples": 400},
                              {"itemId": 13466, "name": "Plaguebloom", "quality": 1, "dropCount": 12, "killSamples": 400}],
                     "startsQuests": [{"id": 4000 + i, "name": f"Gather the Dreamfoil for the Cenarion Circle {i}"} for i in range(3)],
                     "endsQuests": [{"id": 4100, "name": "Return to Nessa"}]}}
AREA_PINS = [{"kind": ["npc", "object", "quest", "npc"][i % 4], "id": 500 + i, "name": f"Un'Goro Pin {i}",
              "category": ["npc", "object", "quest", "rare", "vendor", "boss"][i % 6], "x": 5 + (i * 37) % 90, "y": 5 + (i * i * 13 + i * 7) % 90,
              "minLevel": 48, "maxLevel": 52} for i in range(30)]
AREA = {"area": {"areaId": 490, "name": "Un'Goro Crater", "explorationLevel": 48, "parentId": 1, "parentName": "Kalimdor",
                 "npcCount": 30, "objectCount": 12, "questCount": 9, "pins": AREA_PINS,
                 "npcs": [{"id": 6500 + i, "name": f"Devilsaur Stalker of the Crater {i}", "minLevel": 48, "maxLevel": 50,
                           "subtitle": "Beast", "x": 10 + i, "y": 20 + i} for i in range(30)],
                 "objects": [{"id": 176500 + i, "name": ["Dreamfoil", "Mithril Deposit", "Power Crystal"][i % 3], "type": "Node",
                              "x": 0 if i == 2 else 30 + i, "y": 40} for i in range(12)],
                 "quests": [{"id": 4200 + i, "name": f"Un'Goro Quest {i}", "level": 50} for i in range(9)],
                 "subZones": [{"areaId": 4900 + i, "name": f"Fire Plume Ridge {i}", "explorationLevel": 52} for i in range(3)]}}
ZONES = {"zones": [{"zoneName": z, "minLevel": lo, "maxLevel": hi} for z, lo, hi in [
    ("Elwynn Forest", 1, 10), ("Westfall", 10, 20), ("Stranglethorn Vale", 30, 45), ("Un'Goro Crater", 48, 55), ("Silithus", 55, 60),
    ("Molten Core", 60, 60), ("Eastern Plaguelands", 53, 60), ("Winterspring", 53, 60), ("Tanaris", 40, 50), ("Feralas", 40, 50),
    ("The Hinterlands", 40, 50), ("Searing Gorge", 43, 50), ("Burning Steppes", 50, 58), ("Felwood", 48, 55), ("Azshara", 45, 55),
    ("Blasted Lands", 45, 55)]]}
OVERVIEW = {"zoneName": "Un'Goro Crater", "pins": AREA_PINS,
            "notableDrops": [{"itemId": 11000 + i, "name": f"Notable Un'Goro Drop With Long Name {i}", "quality": 2 + i % 3,
                              "dropCount": 3 + i, "killSamples": 200} for i in range(15)]}
CONFIG = {"quickSearches": [{"kind": k, "q": qq, "label": lbl} for k, qq, lbl in [
    ("item", "+hit", "Hit gear"), ("item", "spell power", "Spell power"), ("npc", "Hogger", "Hogger"), ("spell", "Frostbolt", ""),
    ("quest", "Thunderaan", "Thunderfury quests"), ("object", "Dreamfoil", "Dreamfoil nodes")]]}
REALMS = {"realms": [{"flavor": "retail", "region": "us", "realm": r, "ruleset": "default"} for r in ["Area 52", "Stormrage", "Illidan"]]
          + [{"flavor": "retail", "region": "eu", "realm": "Silvermoon", "ruleset": "default"}]}
LIST_ITEMS = [ITEM] + [20000 + i for i in range(0, 47, 5) if i != 10] + [90000 + i for i in range(36)]

AREAS = {"areas": [{"areaId": 490 + i, "name": f"{z} Outskirts and the Long Valley {i}" if i % 4 == 0 else z,
                    "explorationLevel": 10 + i, "parentName": "Kalimdor" if i % 3 else ""}
                   for i, z in enumerate(["Un'Goro Crater", "Silithus", "Tanaris", "Feralas", "Azshara", "Winterspring", "Felwood",
                                          "Desolace", "Thousand Needles", "Dustwallow Marsh", "Stonetalon Mountains", "Ashenvale",
                                          "The Barrens", "Durotar", "Mulgore", "Teldrassil", "Darkshore", "Moonglade"] * 2)]}
FACTIONS = {"factions": [{"slug": f"f{i}", "name": n, "sampleCount": 1234 * (i + 1)} for i, n in enumerate(
    ["Argent Dawn", "Cenarion Circle", "Thorium Brotherhood", "Timbermaw Hold", "Zandalar Tribe", "Brood of Nozdormu",
     "Hydraxian Waterlords", "Bloodsail Buccaneers", "Steamwheedle Cartel", "Ravenholdt", "Shen'dralar", "Wintersaber Trainers",
     "Frostwolf Clan", "Stormpike Guard", "Silverwing Sentinels", "Warsong Outriders", "The League of Arathor", "The Defilers"])]}
FIXED = {"/api/v1/db/areas": AREAS, "/api/v1/db/factions": FACTIONS, "/api/v1/db/spell/116": SPELL, "/api/v1/db/quest/7786": QUEST, "/api/v1/db/npc/12056": NPC,
         "/api/v1/db/object/176584": OBJECT, "/api/v1/db/area/490": AREA, "/api/v1/db/zones": ZONES,
         "/api/v1/config/codex": CONFIG, "/api/v1/armory/my-characters": MY_CHARACTERS, "/api/v1/realms": REALMS}


def item_record(item_id):
    return {"item": {"id": item_id, "name": f"Listed Item With An Unusually Long Name {item_id}", "quality": item_id % 6,
                     "itemLevel": item_id % 90, "itemType": "Trade Goods", "icon": "inv_misc_herb_01",
                     "tooltipLines": ["Trade Goods", f"Item {item_id}"]}}


class FakeCodex(harness.WebService):
    def __init__(self):
        super().__init__()
        self.posted = []
        self.failing = False

    # The service stops listening (its port closed) and starts again on the same port.
    def down(self):
        self.port = self.server.server_address[1]
        self.handler = self.server.RequestHandlerClass
        self.close()

    def up(self):
        import http.server
        import threading
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def details(self, headers, body):
        return {"body": body}

    def route(self, method, path, query, headers, body):
        q = urllib.parse.parse_qs(query)
        if self.failing and path in ("/api/v1/db/search", "/api/v1/db/areas", "/api/v1/db/factions"):
            return 500, b"<html><body>Internal Server Error</body></html>", "text/html"
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/db/search":
            if q.get("zone") == ["Un'Goro Crater"]:
                return 200, {"results": [r for r in RESULTS if r["id"] != ITEM][:20]}
            if q.get("limit") == ["8"]:
                return 200, {"results": [r for r in RESULTS if r["kind"] == "item"][:8]}
            return 200, {"results": RESULTS}
        if path == f"/api/v1/db/item/{ITEM}":
            return 200, DETAIL
        if path.startswith("/api/v1/db/item/"):
            return 200, item_record(int(path.rsplit("/", 1)[1]))
        if path in FIXED:
            return 200, FIXED[path]
        if path == "/api/v1/db/zone":
            return 200, OVERVIEW if q.get("name") == ["Un'Goro Crater"] else {"zoneName": "", "pins": []}
        if path == "/api/v1/db/zone-map/floors":
            return 200, {"floors": [{"uiMapId": 232, "floor": 0, "label": "Service Entrance"}, {"uiMapId": 233, "floor": 1, "label": "Scourge District"}]} \
                if q.get("zone") == ["Stratholme"] else {"floors": []}
        if path.startswith("/api/v1/armory/character/nightfall/"):
            found = CHARACTERS.get(urllib.parse.unquote(path.rsplit("/", 1)[1]).lower())
            return (200, found) if found else (404, {"error": "No such character"})
        if path == "/api/v1/market":
            wanted = int((q.get("q") or ["#0"])[0].lstrip("#") or 0)
            if wanted % 3 == 0:
                return 200, {"items": []}
            return 200, {"items": [{"id": wanted, "c": 1000 + wanted % 977 * 37, "q": wanted % 50,
                                    "candles": [{"day": f"2025-12-{d:02d}", "close": 900 + (wanted * d) % 300} for d in range(1, 8)]}]}
        if method == "POST" and path.endswith("/vote"):
            sent = json.loads(body or b"{}")
            return 200, {"score": 42 + sent.get("vote", 0), "viewerVote": sent.get("vote", 0)}
        if method == "POST" and path.endswith("/edit"):
            sent = json.loads(body or b"{}")
            return 200, {"comment": {"body": sent.get("body"), "updatedAt": NOW + 2 * 10 ** 6}}
        if method == "DELETE" and path.startswith("/api/v1/db/comments/"):
            return 200, {"softDeleted": path.endswith("/999")}
        if path == f"/api/v1/db/edges/item/{ITEM}":
            return 200, EDGES
        if path == f"/api/v1/db/spawns/item/{ITEM}":
            return 200, SPAWNS
        if method == "GET" and path == "/api/v1/db/comments":
            return 200, COMMENTS
        if method == "POST" and path == "/api/v1/db/comments":
            sent = json.loads(body or b"{}")
            self.posted.append(sent)
            comment = {"id": 998 + len(self.posted), "parentId": sent.get("parentId"), "createdAt": NOW + 10 ** 6, "updatedAt": 0, "score": 0, "viewerVote": 0,
                       "isDeleted": False, "authorUserId": 7, "authorName": "Bram#2211", "body": sent.get("body"),
                       "patchTag": sent.get("patchTag")}
            return 201, {"comment": comment}
        if path.startswith("/api/v1/db/") or path.startswith("/api/v1/armory/"):
            return 404, {"error": "Not in this fake"}
        return 200, {"ok": True}


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeCodex()
    box = harness.Sandbox("codex")
    harness.wtf_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)

    def size(width, height):
        driver.resize(width, height)

    def shoot(name, scroll_to=None):
        if not shots:
            return
        for width, height in harness.SCREEN_SIZES:
            size(width, height)
            if scroll_to:
                driver.run(f"document.querySelector({json.dumps(scroll_to)})?.scrollIntoView();")
            harness.settle_for_screenshot(driver, x=width - 40, y=10)
            driver.screenshot(os.path.join(shots, f"codex-{name}-{width}x{height}.png"))
        size(1060, 680)

    try:
        program.start(checks, "run")
        size(1060, 680)
        driver.run("document.querySelector('.cv-nav-item[data-view=\"codex\"]').click();")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-search');"), 15)
        checks.check(shown, "the Codex screen shows")
        heading = driver.run("return document.querySelector('.cv-codex-header h1').innerText;")
        checks.check(heading.endswith(" Codex"), f"the heading names the edition ({heading})")

        driver.run("const s = document.getElementById('cv-codex-search'); s.value = 'Thunder';"
                   "s.dispatchEvent(new Event('input'));")
        rows = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-result').length;") == 48, 15)
        checks.check(rows, "the 48 results show")
        searches = service.requests("GET", "/api/v1/db/search")
        checks.check(len(searches) == 1, f"one search for the whole word ({len(searches)})")
        if searches:
            q = urllib.parse.parse_qs(searches[0]["query"])
            checks.check(q.get("q") == ["Thunder"] and q.get("limit") == ["60"] and q.get("includeUnverified") == ["true"]
                         and q.get("flavor", [""])[0] in ("retail", "forever"), f"the search query ({searches[0]['query']})")
            checks.check(searches[0]["auth"] == BEARER, f"the read carries the session ({searches[0]['auth']})")
        shoot("search")

        driver.run(f"document.querySelector('.cv-codex-result[data-id=\"{ITEM}\"] .cv-codex-link').click();")
        page = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-codex-comment').length;") >= 9, 15)
        checks.check(page, "the item page shows its comments")
        title = driver.run("return document.querySelector('.cv-codex-title h2').innerText;")
        checks.check(title == NAME, f"the item's name ({title})")
        tabs = driver.run("return [...document.querySelectorAll('.cv-codex-relations summary')].map((s) => s.innerText);")
        checks.check(tabs == ["Dropped By (11)", "Created By (1)", "Summoned By (From) (1)"], f"the relationship tabs ({tabs})")
        heads = driver.run("return [...document.querySelectorAll('.cv-codex-relations details')[0].querySelectorAll('th')].map((t) => t.innerText);")
        checks.check(heads == ["Name", "Zone", "Level", "Faction", "Info"], f"the columns the drops have ({heads})")
        driver.run("const f = document.querySelector('.cv-codex-relations .cv-codex-filter'); f.value = 'lord 10';"
                   "f.dispatchEvent(new Event('input'));")
        kept = driver.run("return document.querySelectorAll('.cv-codex-relations details')[0].querySelectorAll('tbody tr').length;")
        checks.check(kept == 1, f"the tab's filter ({kept})")
        driver.run("const f = document.querySelector('.cv-codex-relations .cv-codex-filter'); f.value = '';"
                   "f.dispatchEvent(new Event('input'));")
        pins = driver.run("return [...document.querySelectorAll('.cv-codex-map .cv-codex-pin')].map((p) => p.style.left);")
        checks.check(len(pins) == 8 and "98%" in pins, f"the pins of the busiest zone, clamped, none at x 0 ({pins})")
        injected = driver.run("return document.querySelectorAll('.cv-codex-comment-body img:not(.cv-codex-icon-sm)').length;")
        checks.check(injected == 0, "a comment's markup stays text")
        links = driver.run("return document.querySelectorAll('.cv-codex-comment-body .cv-codex-link').length;")
        checks.check(links >= 4, f"entry tags become links ({links})")
        named = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-codex-comment-body .cv-codex-rich .cv-codex-link')].some((a) => a.innerText === arguments[0]);", NAME), 10)
        checks.check(named, "an item tag without a name takes the item's name")
        driver.run("document.querySelector('.cv-codex-comment-body .cv-codex-rich .cv-codex-link').dispatchEvent(new MouseEvent('mouseenter'));")
        card = harness.wait_until(lambda: driver.run("const c = document.querySelector('.cv-hover-card'); return c ? c.innerText : '';"), 10)
        checks.check(card and NAME in card and "+8 Stamina" in card, f"the item link's hover card ({card!r})")
        driver.run("document.querySelector('.cv-codex-comment-body .cv-codex-rich .cv-codex-link').dispatchEvent(new MouseEvent('mouseleave'));")
        detail = service.requests("GET", f"/api/v1/db/item/{ITEM}")
        checks.check(detail and detail[0]["auth"] == BEARER, "the item read goes through the program with the session")
        shoot("item")
        pin = driver.run("const p = [...document.querySelectorAll('.cv-codex-map .cv-codex-pin')].find((b) => b.style.left === '98%');"
                         "p.scrollIntoView({ block: 'center' }); p.dispatchEvent(new MouseEvent('mouseenter'));"
                         "const c = document.querySelector('.cv-codex-callout'); return [c.hidden, c.className, c.innerText];")
        checks.check(not pin[0] and "cv-codex-callout-left" in pin[1] and "99.5" in pin[2], f"the callout of a pin on the right opens left ({pin})")
        if shots:
            harness.settle_for_screenshot(driver, x=1020, y=10)
            driver.screenshot(os.path.join(shots, "codex-map-1060x680.png"))

        driver.run("const t = document.getElementById('cv-codex-comment-input');"
                   "t.value = '  Dropped for me at 45.5, 52.0 — [npc=12056:Baron Geddon]  ';"
                   "t.dispatchEvent(new Event('input'));")
        driver.run("document.getElementById('cv-codex-post').click();")
        posted = harness.wait_until(lambda: service.requests("POST", "/api/v1/db/comments"), 15)
        checks.check(posted and len(posted) == 1, f"one comment was posted ({posted})")
        if posted:
            body = json.loads(posted[0]["body"] or b"{}")
            checks.check(posted[0]["auth"] == BEARER, "the post carries the session")
            checks.check(body.get("kind") == "item" and body.get("id") == ITEM
                         and body.get("body") == "Dropped for me at 45.5, 52.0 — [npc=12056:Baron Geddon]"
                         and body.get("parentId") is None and body.get("patchTag") in ("12.0", "1.60"),
                         f"the comment's fields ({body})")
        appended = harness.wait_until(lambda: driver.run(
            "return !!document.querySelector('.cv-codex-comment[data-comment-id=\"999\"]');"), 10)
        checks.check(appended, "the new comment shows")
        if shots:
            driver.run("document.querySelector('.cv-codex-comment[data-comment-id=\"999\"]').scrollIntoView();")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "codex-posted-1060x680.png"))

        def click(selector):
            driver.run(f"document.querySelector({json.dumps(selector)}).click();")

        def type_into(selector, text):
            driver.run(f"const t = document.querySelector({json.dumps(selector)}); t.value = {json.dumps(text)};"
                       "t.dispatchEvent(new Event('input'));")

        # A reply under the first comment, then an edit and a delete of the user's own comment.
        click('.cv-codex-comment[data-comment-id="100"] .cv-codex-reply')
        type_into("#cv-codex-reply-100", "  Confirmed, thanks!  ")
        click("#cv-codex-reply-100-submit")
        replied = harness.wait_until(lambda: len(service.requests("POST", "/api/v1/db/comments")) == 2, 10)
        sent = service.posted[-1] if service.posted else {}
        checks.check(replied and sent.get("parentId") == 100 and sent.get("body") == "Confirmed, thanks!", f"the reply names its parent ({sent})")
        nested = harness.wait_until(lambda: driver.run(
            "return !!document.querySelector('.cv-codex-comment[data-comment-id=\"100\"] .cv-codex-replies [data-comment-id=\"1000\"]');"), 10)
        checks.check(nested, "the reply shows under its parent")
        click('.cv-codex-comment[data-comment-id="999"] .cv-codex-edit')
        type_into("#cv-codex-edit-999", "Edited: drops at 45.5, 52.0")
        click("#cv-codex-edit-999-submit")
        edited = harness.wait_until(lambda: service.requests("POST", "/api/v1/db/comments/999/edit"), 10)
        checks.check(edited and json.loads(edited[0]["body"]) == {"body": "Edited: drops at 45.5, 52.0"}, "the edit sends the new body")
        shown = harness.wait_until(lambda: "(edited)" in driver.run(
            "return document.querySelector('.cv-codex-comment[data-comment-id=\"999\"] .cv-codex-comment-head').innerText;"), 10)
        checks.check(shown, "the edited comment says so")
        click('.cv-codex-comment[data-comment-id="101"] .cv-codex-vote-up')
        click('.cv-codex-comment[data-comment-id="101"] .cv-codex-vote-up')
        votes = harness.wait_until(lambda: len(service.requests("POST", "/api/v1/db/comments/101/vote")) == 2, 10)
        sent_votes = [json.loads(r["body"])["vote"] for r in service.requests("POST", "/api/v1/db/comments/101/vote")]
        checks.check(votes and sent_votes[0] == 1, f"voting up sends 1 ({sent_votes})")
        click('.cv-codex-comment[data-comment-id="999"] .cv-codex-delete')
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-confirm [data-action=confirm]');"), 5)
        click("#cv-confirm [data-action=confirm]")
        deleted = harness.wait_until(lambda: driver.run(
            "const c = document.querySelector('.cv-codex-comment[data-comment-id=\"999\"]');"
            "return c ? c.innerText.includes('[Comment deleted by author]') : false;"), 10)
        checks.check(deleted, "a soft-deleted comment stays as deleted")
        collapse = driver.run("const b = document.querySelector('.cv-codex-comment[data-comment-id=\"100\"] .cv-codex-collapse');"
                              "b.click(); return document.querySelector('.cv-codex-comment[data-comment-id=\"100\"] .cv-codex-collapse').innerText;")
        checks.check(collapse.startswith("[+] 3 replies"), f"a collapsed thread counts what is below it ({collapse})")

        # Upgrades, patch history and the compare drawer on the item page.
        ups = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-upgrade').length;") == 3, 10)
        labels = driver.run("return [...document.querySelectorAll('.cv-codex-upgrade .cv-badge')].map((b) => b.innerText);")
        checks.check(ups and labels == ["+14 ilvl", "Empty Slot", "Empty Slot"], f"the user's three retail characters ({labels})")
        history = driver.run("return document.querySelectorAll('.cv-codex-history tbody tr').length;")
        checks.check(history == 3, f"the patch history rows ({history})")
        click("#cv-codex-compare-pin")
        drawer = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-compare');"), 5)
        checks.check(drawer, "the compare drawer opens")
        shoot("item-compare", "#cv-codex-compare")
        click(".cv-codex-compare-head .cv-codex-pill")
        shoot("item-facts", ".cv-codex-side .cv-card")
        shoot("item-upgrades", ".cv-codex-upgrades")
        shoot("item-history", ".cv-codex-history")
        shoot("item-relations", ".cv-codex-relations")

        def open_entry(kind, entry_id, ready, name, sections=()):
            click("#cv-codex-back")
            harness.wait_until(lambda: driver.run("return !document.getElementById('cv-codex-back');"), 5)
            type_into("#cv-codex-search", "Thunder")
            row = f'.cv-codex-result[data-kind="{kind}"][data-id="{entry_id}"] .cv-codex-link'
            harness.wait_until(lambda: driver.run(f"return !!document.querySelector({json.dumps(row)});"), 10)
            driver.run(f"const r = document.querySelector({json.dumps(row)}); if (r) r.click();")
            done = harness.wait_until(lambda: driver.run(f"return {ready};"), 10)
            checks.check(done, f"the {kind} page shows")
            if not done:
                print(driver.run("return document.querySelector('.cv-codex-body').innerText.slice(0, 1500);"))
            if name:
                shoot(name)
            for i, section in enumerate(sections):
                shoot(f"{name}-{i + 1}", section)

        # Every other kind is reached through a result row that links to it.
        RESULTS.extend([{"kind": "spell", "id": 116, "name": "Frostbolt", "icon": "spell_frost_frostbolt02", "level": 14},
                        {"kind": "quest", "id": 7786, "name": "Thunderaan the Windseeker", "level": 60},
                        {"kind": "npc", "id": 12056, "name": "Baron Rivendare", "level": 62, "faction": "Hostile"},
                        {"kind": "object", "id": 176584, "name": "Dreamfoil", "zone": "Un'Goro Crater"},
                        {"kind": "area", "id": 490, "name": "Un'Goro Crater"}])
        open_entry("spell", 116, "document.querySelectorAll('.cv-codex-main tbody tr').length >= 11", "spell", [".cv-codex-main .cv-card"])
        open_entry("quest", 7786, "!!document.querySelector('.cv-codex-chain') && !!document.querySelector('.cv-codex-map')", "quest",
                   [".cv-codex-chain", ".cv-codex-map"])
        open_entry("npc", 12056, "document.querySelectorAll('.cv-codex-loot tbody tr').length === 24", "npc",
                   [".cv-codex-spawns", ".cv-codex-loot", ".cv-codex-guide"])
        order = driver.run("return [...document.querySelectorAll('.cv-codex-loot tbody tr')].slice(-4).map((r) => r.lastChild.innerText);")
        checks.check(order == ["Observed"] * 4, f"loot rows without a rate go last ({order})")
        driver.run("document.getElementById('cv-codex-copy-way').click();")
        if shots:
            driver.run("document.querySelector('.cv-codex-guide summary')?.click();")
            shoot("npc-guide", ".cv-codex-guide")
        open_entry("object", 176584, "document.querySelectorAll('.cv-codex-side .cv-codex-side-row').length === 4", "object")
        open_entry("area", 490, "!!document.querySelector('.cv-codex-area-tabs')", "area", [".cv-codex-map", ".cv-codex-area-tabs"])
        tabs = driver.run("return [...document.querySelectorAll('.cv-codex-area-tabs .cv-pill-row .cv-button')].map((b) => b.innerText);")
        checks.check(tabs == ["NPCs & Bosses (30)", "Herbs & Objects (12)", "Quests (9)", "Sub-Zones (3)"], f"the zone tabs ({tabs})")
        type_into("#cv-codex-area-filter", "stalker of the crater 29")
        filtered = driver.run("return document.querySelectorAll('.cv-codex-area-rows tr').length;")
        checks.check(filtered == 1, f"the zone filter ({filtered})")
        zone_comments = [urllib.parse.parse_qs(r["query"]) for r in service.requests("GET", "/api/v1/db/comments")]
        checks.check(any(z.get("kind") == ["zone"] for z in zone_comments), "the zone's comments are read as kind zone")

        # Four items pinned to compare: the oldest goes.
        for pinned in (20000, 20005, 20010, 20015):
            open_entry("item", pinned, "!!document.getElementById('cv-codex-compare-pin')", f"item-{pinned}" if pinned == 20015 else None)
            click("#cv-codex-compare-pin")
        heads = driver.run("return [...document.querySelectorAll('.cv-codex-compare-table thead .cv-codex-link')].map((a) => a.innerText);")
        checks.check(heads == [f"Listed Item With An Unusually Long Name {i}" for i in (20005, 20010, 20015)], f"three pinned, the oldest dropped ({heads})")
        shoot("compare", "#cv-codex-compare")
        click(".cv-codex-compare-head .cv-codex-pill")

        click("#cv-codex-back")
        type_into("#cv-codex-search", "")
        click("#cv-codex-kind-zones")
        areas = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-area').length;") == 36, 10)
        checks.check(areas, "the zones page lists the areas")
        shoot("zones")
        click("#cv-codex-kind-factions")
        factions = harness.wait_until(lambda: driver.run("return document.body.innerText.includes('22,212 seen');"), 10)
        checks.check(factions, "the factions page lists the factions with their samples")
        shoot("factions")
        click("#cv-codex-kind-npc")
        zoned = harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-codex-zones');"), 10)
        checks.check(zoned, "the zone buttons show for NPCs")
        zone_buttons = driver.run("return document.querySelectorAll('.cv-codex-zones .cv-button').length;")
        checks.check(zone_buttons == 15, f"All Zones and the first 14 zones ({zone_buttons})")
        driver.run("[...document.querySelectorAll('.cv-codex-zones .cv-button')].find((b) => b.innerText.startsWith(\"Un'Goro\")).click();")
        overview = harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-codex-overview .cv-codex-map') && document.querySelectorAll('.cv-codex-drop').length === 12;"), 10)
        checks.check(overview, "the zone overview shows its map and 12 notable drops")
        zone_q = [urllib.parse.parse_qs(r["query"]) for r in service.requests("GET", "/api/v1/db/search")]
        checks.check(any(z.get("zone") == ["Un'Goro Crater"] and "q" not in z for z in zone_q), "a zone alone searches without q")
        shoot("zone-overview")
        click("#cv-codex-mode-cards")
        cards = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-result-card').length;") == 20, 5)
        checks.check(cards, "the card view shows the results")
        # Cards/List is the shell's segmented control, as the armory's layout toggle: the chosen
        # segment marked, no gold primary button.
        looks = driver.run("return ['cv-codex-mode-cards', 'cv-codex-mode-list'].map(id => {"
                           " const b = document.getElementById(id); return [b.closest('.cv-segmented') !== null,"
                           " b.classList.contains('cv-active'), b.classList.contains('cv-primary')]; });")
        checks.check(looks == [[True, True, False], [True, False, False]], f"Cards/List is one segmented control ({looks})")
        shoot("cards", ".cv-codex-caption-row")
        click("#cv-codex-mode-list")
        driver.run("[...document.querySelectorAll('.cv-codex-zones .cv-button')][0].click();")

        # The open list: 48 items, 40 priced, rows under a long list name.
        type_into("#cv-codex-search", "")
        click("#cv-codex-kind-all")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-new-list');"), 10)
        driver.run("localStorage.setItem('cv_market_lists_v1:retail', JSON.stringify([{id: 'list-e2e-aaaa', name: "
                   "'Pre-Raid BiS for the Whole Guild and Alts Too', itemIds: " + json.dumps(LIST_ITEMS) + "}]));"
                   "window.dispatchEvent(new CustomEvent('cv-codex-lists-changed', { detail: 'retail' }));")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-codex-list-card');"), 5)
        click(".cv-codex-list-card")
        priced = harness.wait_until(lambda: len(service.requests("GET", "/api/v1/market")) >= 40
                                    and driver.run("return !document.body.innerText.includes('Loading...');"), 40)
        markets = service.requests("GET", "/api/v1/market")
        if not priced:
            print(driver.run("return [...document.querySelectorAll('.cv-codex-list-price')].map((c) => c.innerText).join('|');"))
        checks.check(priced and len(markets) == 40, f"only the first 40 of {len(LIST_ITEMS)} items are priced ({len(markets)})")
        if markets:
            mq = urllib.parse.parse_qs(markets[0]["query"])
            checks.check(mq.get("realm") == ["Area 52"] and mq.get("limit") == ["1"] and mq.get("days") == ["7"]
                         and mq.get("q", [""])[0].startswith("#"), f"a price read ({markets[0]['query']})")
        shoot("list")
        timeframe = driver.run("return [...document.querySelectorAll('.cv-codex-timeframe .cv-segment')].map(b => [b.innerText, b.classList.contains('cv-active')]);")
        checks.check(timeframe == [["7d", True], ["14d", False], ["30d", False]],
                     f"the list's timeframe is one segmented control, 7 days chosen ({timeframe})")
        click("#cv-codex-mode-cards")
        shoot("list-cards")
        click("#cv-codex-mode-list")
        type_into("#cv-codex-picker", "Th")
        picked = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-picker-option').length;") > 0, 5)
        checks.check(picked, "the item picker offers items")
        if shots:
            shoot("picker")
        click('.cv-codex-picker-option[data-item-id="20010"]')
        added = harness.wait_until(lambda: driver.run(
            "return JSON.parse(localStorage.getItem('cv_market_lists_v1:retail'))[0].itemIds.length;") == len(LIST_ITEMS) + 1, 5)
        checks.check(added, "the picked item joins the list")

        # Typing, a press and a scroll across a redraw of the shell with a refresh of the
        # screen's data (a new sync status and a change of the stored lists).
        refresh = ("shell.state.codex = Object.assign({}, shell.state.codex, {uploadedItems: 1, localItemsTracked: 3});"
                   "window.dispatchEvent(new CustomEvent('cv-codex-lists-changed', { detail: 'retail' }))")

        def searched(limit):
            return [urllib.parse.parse_qs(r["query"]).get("q", [""])[0] for r in service.requests("GET", "/api/v1/db/search")
                    if urllib.parse.parse_qs(r["query"]).get("limit") == [limit]]

        def stored_names():
            return driver.run("return JSON.parse(localStorage.getItem('cv_market_lists_v1:retail') || '[]').map((l) => l.name);")

        def to_lists():
            if driver.run("return !!document.getElementById('cv-codex-back');"):
                click("#cv-codex-back")
            type_into("#cv-codex-search", "")
            click("#cv-codex-kind-all")
            if driver.run("return !!document.getElementById('cv-codex-all-lists');"):
                click("#cv-codex-all-lists")
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-new-list');"), 10)

        def open_item():
            type_into("#cv-codex-search", "Thunder")
            harness.wait_until(lambda: driver.run(f"return !!document.querySelector('.cv-codex-result[data-id=\"{ITEM}\"] .cv-codex-link');"), 10)
            click(f'.cv-codex-result[data-id="{ITEM}"] .cv-codex-link')
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-comment-input');"), 10)

        def open_area():
            if driver.run("return !!document.getElementById('cv-codex-back');"):
                click("#cv-codex-back")
            type_into("#cv-codex-search", "Thunder")
            harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-codex-result[data-kind=\"area\"] .cv-codex-link');"), 10)
            click('.cv-codex-result[data-kind="area"] .cv-codex-link')
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-area-filter');"), 10)

        def area_rows():
            return driver.run("return document.querySelectorAll('.cv-codex-area-rows tr').length;")

        def relation_rows():
            return driver.run("return document.querySelectorAll('.cv-codex-relations details')[0].querySelectorAll('tbody tr').length;")

        # [field, how to reach it, first half, the rest, how the value is sent, what was sent]
        typing = [
            ("#cv-codex-picker", lambda: None, "Thunde", "rous",
             lambda: None, lambda: searched("8")[-1:] == ["Thunderous"]),
            ("#cv-codex-new-list", to_lists, "Raid ", "Consumables",
             lambda: click("#cv-codex-create-list"), lambda: "Raid Consumables" in stored_names()),
            ("#cv-codex-search", to_lists, "Thun", "derfury",
             lambda: None, lambda: searched("60")[-1:] == ["Thunderfury"]),
            ("#cv-codex-comment-input", open_item, "Drops at ", "45.5, 52.0",
             lambda: click("#cv-codex-post"), lambda: service.posted and service.posted[-1].get("body") == "Drops at 45.5, 52.0"),
            (".cv-codex-relations .cv-codex-filter", lambda: None, "lord ", "10", lambda: None, lambda: relation_rows() == 1),
            ("#cv-codex-area-filter", open_area, "stalker of the ", "crater 29", lambda: None, lambda: area_rows() == 1),
        ]
        for css, reach, first, rest, send, sent in typing:
            reach()
            whole = first + rest
            value, focused, caret = harness.type_across_redraw(driver, css, first, rest, refresh)
            checks.check((value, focused, caret) == (whole, True, len(whole)),
                         f"{css} keeps what is typed across a redraw ({value!r}, focus {focused}, caret {caret})")
            send()
            checks.check(harness.wait_until(sent, 10), f"{css}: what is sent is what was typed")

        # A list card pressed while the lists are drawn again opens its list; the dialog's
        # button does the same for its delete.
        to_lists()
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-codex-list-card');"), 5)
        harness.press_across_redraw(driver, ".cv-codex-list-card", refresh)
        opened = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-delete-list');"), 5)
        checks.check(opened, "a list card pressed across a redraw opens its list")
        before = stored_names()
        click("#cv-codex-delete-list")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-confirm [data-action=confirm]');"), 5)
        asked = driver.run("return document.querySelector('#cv-confirm .cv-dialog-body').innerText;")
        checks.check(asked.strip() == "Delete the list “Raid Consumables”?", f"the dialog asks about the list ({asked})")
        harness.press_across_redraw(driver, "#cv-confirm [data-action=confirm]", refresh)
        gone = harness.wait_until(lambda: len(stored_names()) == len(before) - 1, 5)
        checks.check(gone, f"the dialog's button pressed across a redraw deletes the list ({before} → {stored_names()})")

        # The 48 results scrolled half way stay there across a redraw.
        type_into("#cv-codex-search", "Thunder")
        harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-codex-result').length;") == 48, 10)
        scrolled = harness.scroll_across_redraw(driver, ".cv-view-host", refresh)
        checks.check(scrolled[0] > 0 and scrolled[0] == scrolled[1], f"the results keep their scroll position across a redraw ({scrolled})")

        # A read that fails is told in the results' place with a Retry, never as an empty
        # result; Retry against the service once it is back shows the data.
        # [kind, how the service fails, what the failure names, the rows of the data]
        failures = [
            ("all", "HTTP 500", "search results", ".cv-codex-result"),
            ("zones", "HTTP 500", "zones & dungeons", ".cv-codex-area"),
            ("all", "closed port", "search results", ".cv-codex-result"),
            ("factions", "closed port", "factions", ".cv-codex-body .cv-card"),
        ]
        for kind, how, what, rows in failures:
            type_into("#cv-codex-search", "")
            click(f"#cv-codex-kind-{kind}")
            harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-codex-loading');"), 10)
            if how == "HTTP 500":
                service.failing = True
            else:
                service.down()
            try:
                type_into("#cv-codex-search", "Thunder")
                failed = harness.wait_until(lambda: driver.run(
                    "const f = document.getElementById('cv-codex-failed'); return f ? f.innerText : '';"), 15)
                empty = driver.run("return !!document.querySelector('.cv-codex-body .cv-empty') || /No (matching|zones|factions)/.test(document.querySelector('.cv-codex-body').innerText);")
                checks.check(failed and failed.startswith(f"Could not load {what} from Corvanthe Codex.") and "Retry" in failed and not empty,
                             f"{kind}, {how}: the failure with Retry in the results' place ({failed!r}, empty text {empty})")
                if shots and kind == "all":
                    shoot(f"failed-{how.replace(' ', '-')}")
            finally:
                service.failing = False
                if how == "closed port":
                    service.up()
            click("#cv-codex-failed [data-action=retry]")
            back = harness.wait_until(lambda: driver.run(
                "return !document.getElementById('cv-codex-failed') && document.querySelectorAll(arguments[0]).length;", rows), 15)
            checks.check(back, f"{kind}, {how}: Retry against the service once back shows the data ({back})")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
