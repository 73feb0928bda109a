#!/usr/bin/env python3
"""End-to-end test of the armory planner on the real program driven through WebKitWebDriver,
signed in against a fake web service of our own on loopback: the planner loads a Warrior
preset, publishes the build through "server_api_request" (the fake checks the body and the
bearer) and shows the public link of the code the service returned.

    armory_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

Then the directory's list layout, a synced character's gear and its read-only talent window
(leveling order, preset comparison, preview slider) are read from the same fake. With a
screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the planner, the directory list, the
character's gear and its talents are saved there at 1060x680, 800x600 and 1600x1000.
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SIZES = harness.SCREEN_SIZES

HOLY = {"0:2": 5, "1:1": 5, "2:0": 3, "2:1": 1, "2:2": 2, "3:1": 5, "4:1": 1, "4:2": 3, "5:2": 5, "6:1": 1}
PROT = {"0:1": 5, "0:2": 5, "1:0": 3, "1:3": 2, "2:0": 1, "2:3": 4}


def steps(tree_idx, ranks):
    keys = sorted(ranks, key=lambda k: tuple(int(x) for x in k.split(":")))
    return [{"treeIdx": tree_idx, "key": k} for k in keys for _ in range(ranks[k])]


def item(slot, item_id, name, quality, level, icon, lines, enchant=""):
    return {"slot": slot, "itemId": item_id, "name": name, "quality": quality, "itemLevel": level, "reqLevel": 60,
            "icon": icon, "equipLoc": "", "typeLabel": "", "subtypeLabel": "", "enchantId": 0,
            "enchantText": enchant, "tooltipLines": lines}


CHARACTER = {
    "name": "Brambleton", "realm": "Ashfall", "realmSlug": "ashfall", "flavor": "forever", "level": 60,
    "race": "Human", "className": "Paladin", "faction": "Alliance", "guildName": "Lanterns of Dawn",
    "title": "Knight-Lieutenant", "specName": "Holy", "talentSummary": "31 / 20 / 0", "avgItemLevel": 0,
    "avatarUrl": "", "renderUrl": "", "syncedAt": 0, "source": "companion",
    "equipment": [
        item(1, 16955, "Judgement Crown", 4, 76, "inv_helmet_74", ["785 Armor", "+23 Stamina", "+27 Intellect",
             "Increases healing done by spells and effects by up to 48."], "+8 Stamina"),
        item(3, 16953, "Judgement Spaulders", 4, 76, "inv_shoulder_37", ["651 Armor", "+20 Stamina", "+14 Intellect"]),
        item(5, 16958, "Judgement Breastplate", 4, 76, "inv_chest_plate03", ["1011 Armor", "+25 Stamina", "+21 Intellect",
             "Restores 6 mana per 5 sec."], "+4 All Stats"),
        item(10, 16956, "Judgement Gauntlets", 4, 76, "inv_gauntlets_29", ["528 Armor", "+15 Stamina", "+15 Intellect"]),
        item(7, 16954, "Judgement Legplates", 4, 76, "inv_pants_04", ["858 Armor", "+26 Stamina", "+20 Intellect"]),
        item(16, 17103, "Azuresong Mageblade", 4, 71, "inv_sword_39", ["+12 Intellect",
             "Increases damage and healing done by magical spells and effects by up to 40."], "+55 Healing"),
        item(17, 18523, "Brightly Glowing Stone", 3, 62, "inv_misc_gem_pearl_04", ["+7 Intellect"]),
    ],
    "talents": {"specName": "Holy", "summary": "31 / 20 / 0",
                "trees": [{"name": "Holy", "points": 31, "ranks": HOLY}, {"name": "Protection", "points": 20, "ranks": PROT},
                          {"name": "Retribution", "points": 0, "ranks": {}}],
                "pointOrder": steps(0, HOLY) + steps(1, PROT), "legacyTrees": [], "legacyOrder": []},
    "stats": {"health": 0, "stamina": 0, "armor": 0},
    "professions": [{"name": "Herbalism", "rank": 300, "maxRank": 300}, {"name": "Alchemy", "rank": 287, "maxRank": 300}],
    "reputations": [{"name": "Argent Dawn", "standingId": 7, "barMin": 9000, "barMax": 21000, "barValue": 15400},
                    {"name": "Stormwind", "standingId": 8, "barMin": 42000, "barMax": 43000, "barValue": 42999},
                    {"name": "Timbermaw Hold", "standingId": 4, "barMin": 0, "barMax": 3000, "barValue": 1200}]
                   + [{"name": f"Brotherhood of the Long-Forgotten Faction Number {i}", "standingId": 1 + i % 8, "barMin": 0,
                       "barMax": 3000 + 100 * i, "barValue": 50 * i} for i in range(18)],
    "pvp": {"rank": 6, "rankName": "Knight-Lieutenant", "lifetimeKills": 4112, "lifetimeHighestRank": 7,
            "yesterdayKills": 23, "yesterdayHonor": 1840},
}
ENTRIES = [
    {"flavor": "forever", "realmSlug": "ashfall", "name": "Brambleton", "className": "Paladin", "race": "Human", "level": 60,
     "specName": "Holy", "guildName": "Lanterns of Dawn", "realm": "Ashfall", "avgItemLevel": 75, "avatarUrl": ""},
    {"flavor": "forever", "realmSlug": "ashfall", "name": "Brakka", "className": "Warrior", "race": "Orc", "level": 60,
     "specName": "Fury", "guildName": "Iron Tusk", "realm": "Ashfall", "avgItemLevel": 71, "avatarUrl": ""},
    {"flavor": "forever", "realmSlug": "old-ironwood", "name": "Bramwen", "className": "Druid", "race": "Night Elf", "level": 52,
     "specName": "Feral Combat", "guildName": "", "realm": "Old Ironwood", "avgItemLevel": 0, "avatarUrl": ""},
]

CLASSES = ["Warrior", "Paladin", "Hunter", "Rogue", "Priest", "Shaman", "Mage", "Warlock", "Druid"]
# A full page of the directory: long names, guilds and realms beside the three above.
ENTRIES += [{"flavor": "forever", "realmSlug": f"realm-{i}", "name": f"Brassknuckle{'xandrienne' * (i % 3)}{i}",
             "className": CLASSES[i % 9], "race": "Night Elf" if i % 2 else "Undead", "level": 40 + i % 21,
             "specName": "Feral Combat" if i % 9 == 8 else "", "guildName": "The Exceptionally Long Guild Name Of Azeroth" if i % 4 else "",
             "realm": f"Whisperwind Hollow of the Ancients {i}", "avgItemLevel": 50 + i, "avatarUrl": ""} for i in range(33)]

BOSSES = ["Lucifron", "Magmadar", "Gehennas", "Garr", "Shazzrah", "Baron Geddon", "Golemagg the Incinerator",
          "Sulfuron Harbinger", "Majordomo Executus", "Ragnaros", "Onyxia", "Razorgore the Untamed",
          "Vaelastrasz the Corrupt", "Broodlord Lashlayer", "Firemaw", "Ebonroc", "Flamegor", "Chromaggus",
          "Nefarian", "High Priestess Jeklik", "High Priest Venoxis", "High Priestess Mar'li", "Bloodlord Mandokir",
          "Gri'lek of the Iron Blood", "High Priest Thekal", "High Priestess Arlokk", "Jin'do the Hexxer", "Hakkar"]
ZONES = ["Molten Core", "Onyxia's Lair", "Blackwing Lair", "Zul'Gurub"]
PARSES = [{"bossName": b, "zoneName": ZONES[min(3, i // 10 if i < 20 else 3)], "bestParse": (i * 37) % 101 + 0.4,
           "specName": "Holy" if i % 3 else "", "role": "healer", "kills": 1 + i % 9, "fastestKillMs": 61000 + i * 7919,
           "bestDps": 210.4 + i, "bestHps": 900.5 + 13 * i if i % 4 else 100, "reportCode": f"r{i:03d}", "fightId": i + 1}
          for i, b in enumerate(BOSSES)]
KILLS = [{"bossName": b, "zoneName": ZONES[min(3, i // 10 if i < 20 else 3)], "kills": 2 + i % 7, "bestDurationMs": 0 if i == 3 else 90000 + 4111 * i}
         for i, b in enumerate(BOSSES)]
AWARDS = [{"itemId": 16800 + i, "itemName": f"Robes of the Exalted Prophet of the Silver Hand {i}", "quality": 4,
           "bossName": BOSSES[i % len(BOSSES)], "note": "main spec, +1 priority over off spec" if i % 2 else "",
           "awardedAt": 1700000000 + 86400 * i} for i in range(24)]
RESERVES = [{"srItem": "Choker of Enlightenment", "srItemId": 17109, "eventTitle": "Molten Core — Thursday Raid Night (Lanterns of Dawn)", "status": "open"},
            {"srItem": "Eye of Divinity", "srItemId": 18646, "eventTitle": "Onyxia's Lair", "status": "locked"}]
STRINGS = [{"id": f"s{i}", "title": f"Paladin Mouseover Blessing of Protection Macro {i}", "kind": ["macro", "weakaura", "elvui"][i % 3],
            "authorName": "Lumen#1100", "version": 1 + i % 4, "downloads": 10 * i, "bodyText": f"/cast [@mouseover] Blessing of Protection {i}"}
           for i in range(14)]
SEARCH = [{"kind": "item", "id": 30000 + i, "name": f"Helm of the Radiant Lightforged Crusader {i}", "icon": "inv_helmet_74",
           "quality": 3 + i % 2, "itemLevel": 60 + i % 17, "reqLevel": 55 + i % 6, "equipLoc": "INVTYPE_HEAD", "subtitle": "Plate Head",
           "matchedLine": f"+{10 + i} Intellect",
           "tooltipLines": ([f"+{10 + i} Intellect", f"+{5 + (i * 7) % 20} Stamina"] if i % 5 else [])} for i in range(40)]
DETAIL = {"id": 30000, "name": "Helm of the Radiant Lightforged Crusader 0", "equipLoc": "INVTYPE_HEAD",
          "tooltipLines": ["+30 Intellect", "+12 Stamina", "Increases healing done by spells and effects by up to 40."]}
CLOAK = {"id": 17102, "name": "Cloak of the Shrouded Mists",
         "droppedBy": [{"name": "Ragnaros", "zoneName": "Molten Core", "count": 3, "samples": 16, "x": 50, "y": 50}],
         "soldBy": [{"name": "Quartermaster Miranda Breechlock", "zoneName": "Eastern Plaguelands"}]}

TARGET = {
    "code": "holybis", "flavor": "forever", "title": "Holy Paladin Raid BiS", "notes": "", "className": "Paladin",
    "race": "Human", "faction": "Alliance", "level": 60, "specName": "Holy", "talentSummary": "31 / 20 / 0",
    "avgItemLevel": 77, "authorName": "Lumen#1100", "views": 12, "isOwner": False, "stats": {},
    "talents": CHARACTER["talents"],
    "equipment": [CHARACTER["equipment"][0], dict(CHARACTER["equipment"][2], enchantText="+100 Mana"),
                  item(15, 17102, "Cloak of the Shrouded Mists", 4, 74, "inv_misc_cape_20", ["+12 Stamina"])]
                 + [item(slot, 19000 + slot, f"Band of the Everlasting Lightforged Vindicator of Stormwind {slot}", 4, 70 + slot,
                         "inv_jewelry_ring_40", ["+9 Intellect"], "+7 Intellect" if slot == 9 else "")
                    for slot in (2, 6, 8, 9, 11, 12, 13, 14, 16, 18)],
}

USER = {"id": 7, "bnetSub": "sub-7", "battletag": "Bram#2211", "createdAt": 1700000000}
SESSION = {"token": "tok-armory", "user": USER, "loggedInAt": 1700000000}


class FakeArmory(harness.WebService):
    def details(self, headers, body):
        return {"body": body}

    def route(self, method, path, query, headers, body):
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/armory/my-characters":
            return 200, {"characters": [], "hasBnetProfileScope": True}
        if path == "/api/v1/armory/characters":
            if getattr(self, "failing", False):
                return 500, b"<html><body>Internal Server Error</body></html>", "text/html"
            return 200, {"characters": ENTRIES}
        if path == "/api/v1/armory/character/ashfall/Brambleton":
            return 200, CHARACTER
        if path == "/api/v1/armory/character/ashfall/Brambleton/parses":
            return 200, {"parses": PARSES}
        if path == "/api/v1/armory/character/Ashfall/Brambleton/kills":
            return 200, {"bosses": KILLS}
        if path == "/api/v1/armory/character/ashfall/Brambleton/loot":
            return 200, {"awards": AWARDS, "activeReserves": RESERVES}
        if path == "/api/v1/strings" and method == "GET":
            return 200, {"strings": STRINGS}
        if path == "/api/v1/db/search":
            return 200, {"results": SEARCH}
        if path == "/api/v1/db/item/30000":
            return 200, DETAIL
        if path == "/api/v1/db/item/17102":
            return 200, CLOAK
        if path.startswith("/api/v1/db/item/190"):
            slot = int(path.rsplit("/", 1)[1]) - 19000
            if slot % 2:
                return 200, {"id": 19000 + slot, "soldBy": [{"name": "Quartermaster Lightspire of the Argent Crusade", "zoneName": "Eastern Plaguelands"}]}
            return 200, {"id": 19000 + slot, "droppedBy": [{"name": "Nefarian", "zoneName": "Blackwing Lair", "count": slot, "samples": 0}]}
        if method == "GET" and path == "/api/v1/armory/builds":
            return 200, {"builds": [TARGET]}
        if path == "/api/v1/armory/builds/holybis":
            return 200, TARGET
        if method == "POST" and path == "/api/v1/armory/builds":
            return 200, {"code": "wr4ab", "flavor": "forever"}
        return 200, {"ok": True}

    def posts(self):
        with self.lock:
            return [e for e in self.seen if e["method"] == "POST" and e["path"] == "/api/v1/armory/builds"]


def shoot(driver, shots, name, scroll_to=None):
    """Saves the screen as NAME-WxH.png at each size (with the element SCROLL_TO at the top),
    then goes back to the first size."""
    if not shots:
        return
    for width, height in SIZES:
        driver.resize(width, height)
        if scroll_to:
            driver.run(f"document.querySelector('{scroll_to}').scrollIntoView();")
        harness.settle_for_screenshot(driver, x=width - 30)
        driver.screenshot(os.path.join(shots, f"{name}-{width}x{height}.png"))
    driver.resize(SIZES[0][0], SIZES[0][1])


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, "1600x1000")

    service = FakeArmory()
    box = harness.Sandbox("armory")
    harness.wtf_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"armory\"]').click();")
        hub = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-open-planner');"), 15)
        checks.check(hub, "the armory directory shows")
        kicker = driver.run("return document.querySelector('.cv-armory .cv-kicker').textContent;")
        checks.check(kicker == "CHARACTER ARMORY · RETAIL", f"the directory takes the selected client's flavour ({kicker})")
        mine = driver.run("const b = document.getElementById('cv-armory-my-characters'); return b ? b.innerText : '';")
        checks.check(mine == "My Characters", f"a signed-in user is offered My Characters ({mine})")
        driver.run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'planner' }, 'forever');")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-publish');"), 10)
        checks.check(shown, "the planner shows")

        # The talents tab, then the Protection preset at the flavour's cap.
        driver.run("document.getElementById('cv-armory-tab-talents').click();")
        picked = harness.wait_until(lambda: driver.run(
            "const s = document.querySelector('.cv-talent-window select'); if (!s) return false;"
            "s.value = '2'; s.dispatchEvent(new Event('change')); return true;"), 10)
        checks.check(picked, "the preset list is offered")
        spent = driver.run("return document.querySelector('.cv-talent-window .cv-talent-points').innerText;")
        checks.check(spent.startswith("Talent Points: 51 / 51"), f"the preset spends every point ({spent})")
        driver.run("const t = document.getElementById('cv-armory-title'); t.value = 'Tank Plan';"
                   "t.dispatchEvent(new Event('input'));")
        driver.run("document.getElementById('cv-armory-publish').click();")

        posted = harness.wait_until(service.posts, 20)
        checks.check(posted and len(posted) == 1, f"one build was posted ({posted})")
        if posted:
            body = json.loads(posted[0]["body"] or b"{}")
            checks.check(posted[0]["auth"] == "Bearer " + SESSION["token"], f"the post carries the bearer ({posted[0]['auth']})")
            checks.check(body.get("title") == "Tank Plan" and body.get("className") == "Warrior"
                         and body.get("flavor") == "forever" and body.get("faction") == "Alliance"
                         and body.get("level") == 60 and body.get("code") is None,
                         f"the build's fields ({str(body)[:300]})")
            trees = body.get("talents", {}).get("trees", [])
            checks.check([t.get("points") for t in trees] == [11, 5, 35], f"the preset's points ({trees})")
            checks.check(len(body.get("talents", {}).get("pointOrder", [])) == 51, "the order of every point")
            checks.check(body.get("stats", {}).get("health", 0) > 0, "the estimated stats are sent")
        link = harness.wait_until(lambda: driver.run(
            "const p = document.getElementById('cv-armory-public-link'); return p ? p.innerText : '';"), 10)
        checks.check(link and "https://corvanthe.app/forever/armory/build/wr4ab" in link, f"the public link shows ({link})")
        label = driver.run("return document.getElementById('cv-armory-publish').innerText;")
        checks.check(label.strip() == "Update & Copy Public Link", f"further saves update the build ({label})")
        marked = driver.run("return !!document.querySelector('#cv-armory-publish svg');")
        checks.check(marked, "the publish button's link mark is drawn, not an emoji")
        shoot(driver, shots, "armory-planner")
        shoot(driver, shots, "armory-planner-link", "#cv-armory-publish")

        # The planner's own order: dragging the preview slider names the level; letting go
        # shows the allocation at that level.
        driver.run("const r = document.querySelector('.cv-preview input[type=range]'); r.value = '10';"
                   "r.dispatchEvent(new Event('input'));")
        mark = driver.run("return document.querySelector('.cv-preview-mark').innerText;")
        checks.check(mark == "Previewing Level 19", f"dragging names the previewed level ({mark})")
        driver.run("document.querySelector('.cv-preview input[type=range]').dispatchEvent(new Event('change'));")
        preview = driver.run("return document.querySelector('.cv-talent-window').innerText;")
        checks.check("Previewing Level 19" in preview and "Talent Points: 10 / 51" in preview,
                     f"the preview shows the first ten points ({preview[:200]})")

        # The item picker: Codex results with upgrade scores, a suggested enchant, equipping a
        # result without lines (its Codex item is loaded first), then stat weights kept per preset.
        driver.run("document.getElementById('cv-armory-tab-gear').click();")
        driver.run("document.querySelector('.cv-slot[data-slot=\"1\"]').click();")
        results = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('#cv-armory-picker .cv-armory-result').length;"), 10)
        checks.check(results == 40, f"the picker lists the Codex results ({results})")
        searched = service.requests("GET", "/api/v1/db/search")
        checks.check(searched and "slot=1" in searched[-1]["query"] and "kind=item" in searched[-1]["query"]
                     and "limit=40" in searched[-1]["query"], f"the search is for the slot ({searched[-1:]})")
        chips = driver.run("return [...document.querySelectorAll('#cv-armory-picker .cv-armory-result')].slice(0, 3)"
                           ".map((li) => (li.querySelector('.cv-armory-score') || {}).textContent || '');")
        checks.check(chips and all(c.startswith("Score ") for c in chips), f"an empty slot shows plain scores ({chips})")
        driver.type_into("#cv-armory-picker-search", "radiant")
        typed = harness.wait_until(lambda: any("q=radiant" in r["query"] for r in service.requests("GET", "/api/v1/db/search")), 10)
        harness.wait_until(lambda: driver.run("return !document.querySelector('#cv-armory-picker .cv-loading');"), 10)
        focus = driver.run("const a = document.activeElement; return a && (a.id || a.tagName + '.' + a.className);")
        checks.check(typed and focus == "cv-armory-picker-search", f"typing searches and keeps the focus ({focus})")
        driver.run("[...document.querySelectorAll('.cv-armory-suggestion')].find((b) => b.textContent === '+8 Strength').click();")
        enchant = driver.run("return document.getElementById('cv-armory-enchant').value;")
        checks.check(enchant == "+8 Strength", f"a suggestion fills the enchant field ({enchant})")
        shoot(driver, shots, "armory-picker")
        driver.run("document.getElementById('cv-armory-sort-score').click();")
        driver.run("document.querySelector('#cv-armory-picker .cv-armory-result[data-id=\"30000\"] button').click();")
        equipped = harness.wait_until(lambda: driver.run(
            "return !document.getElementById('cv-armory-picker') && document.querySelector('.cv-slot[data-slot=\"1\"]').innerText;"), 10)
        checks.check(equipped and "Helm of the Radiant Lightforged Crusader 0" in equipped and "✦ +8 Strength" in equipped,
                     f"the result takes the slot with the enchant ({equipped})")
        checks.check(service.requests("GET", "/api/v1/db/item/30000"), "an item without lines is loaded from the Codex first")
        driver.run("document.querySelector('.cv-slot[data-slot=\"1\"]').click();")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-edit-weights');"), 10)
        current = driver.run("return document.querySelector('.cv-armory-current').innerText;")
        checks.check("Currently Equipped" in current and "Radiant" in current, f"the equipped item shows ({current})")
        driver.run("document.getElementById('cv-armory-edit-weights').click();")
        driver.run("const f = document.getElementById('cv-armory-weight-intellect'); f.value = '3.5'; f.dispatchEvent(new Event('input'));")
        stored = driver.run("return localStorage.getItem('cv_armory_stat_weights_v1');")
        checks.check(stored and json.loads(stored).get("warrior_fury", {}).get("intellect") == 3.5,
                     f"the weights are kept under the preset's id ({stored})")
        diff = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('#cv-armory-picker .cv-armory-score')].map((c) => c.textContent);"), 10)
        checks.check(diff and any(c.startswith("+") or c.startswith("-") for c in diff), f"scores show the difference to the slot ({diff[:4]})")
        shoot(driver, shots, "armory-picker-weights")
        driver.run("document.getElementById('cv-armory-picker-close').click();")

        # The directory's list layout.
        driver.run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'hub' }, 'forever');")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-search');"), 10)
        driver.type_into("#cv-armory-search", "bra")
        listed = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-armory-card').length;") == len(ENTRIES), 10)
        checks.check(listed, "the search lists every character")
        shoot(driver, shots, "armory-directory-cards")
        driver.run("document.getElementById('cv-armory-layout-list').click();")
        heads = driver.run("return [...document.querySelectorAll('.cv-armory-list th')].map((th) => th.textContent);")
        checks.check(heads == ["Character", "Class / Spec", "Guild & Realm", "Level / iLvl", "Share"], f"the list's columns ({heads})")
        shoot(driver, shots, "armory-directory-list")
        # One look per kind of control: the class filter is a row of chips, the layout a
        # segmented toggle, the planner the one gold action.
        looks = driver.run("const cls = (b) => b ? b.className : '';"
                           "const pillOf = (t) => cls([...document.querySelectorAll('.cv-armory button')].find((b) => b.textContent === t));"
                           "return [pillOf('Mage'), pillOf('All Classes'), cls(document.getElementById('cv-armory-layout-list')),"
                           " cls(document.getElementById('cv-armory-open-planner'))];")
        checks.check(all("cv-armory-pill" in c and "cv-primary" not in c for c in looks[:2]) and "cv-active" in looks[1]
                     and "cv-segment" in looks[2] and "cv-active" in looks[2] and "cv-primary" not in looks[2]
                     and "cv-armory-pill" not in looks[3] and "cv-primary" in looks[3],
                     f"the filter is chips, the layout a segmented toggle, only the planner gold ({looks})")
        golds = driver.run("return [...document.querySelectorAll('.cv-armory .cv-primary')].map((b) => b.id || b.textContent);")
        checks.check(golds == ["cv-armory-open-planner"], f"the planner is the one gold control of the directory ({golds})")
        for width, height in SIZES:
            driver.resize(width, height)
            lines = driver.run("return Math.max(...[...document.querySelectorAll('.cv-armory-row .cv-armory-clamp')].map((c) =>"
                               " Math.round(c.getBoundingClientRect().height / parseFloat(getComputedStyle(c).lineHeight))));")
            checks.check(lines <= 2, f"at {width}x{height} the list's cells take at most two lines ({lines})")
        driver.resize(SIZES[0][0], SIZES[0][1])

        # A synced character: gear with the live estimate, then the read-only talents.
        driver.run("document.querySelector('.cv-armory-row').click();")
        banner = harness.wait_until(lambda: driver.run(
            "const b = document.querySelector('.cv-armory-banner'); return b ? b.innerText : '';"), 15)
        checks.check(banner and "Brambleton" in banner, f"the character shows ({banner})")
        estimate = driver.run("return document.querySelector('.cv-doll-centre').innerText;")
        checks.check("Live Gear Estimate" in estimate, "stats of 0 show the gear estimate")
        shoot(driver, shots, "armory-character-gear")
        # Before the gear: the back button with the page's actions, the banner, and the tabs.
        for width, height in SIZES:
            driver.resize(width, height)
            rows = driver.run("const doll = document.querySelector('.cv-paper-doll').getBoundingClientRect().top;"
                              "const tops = [...document.querySelectorAll('.cv-armory button')].map((b) => b.getBoundingClientRect())"
                              ".filter((r) => r.height > 0 && r.bottom <= doll).map((r) => Math.round(r.top / 8));"
                              "return new Set(tops).size;")
            checks.check(rows <= 2, f"at {width}x{height} two rows of buttons come before the gear ({rows})")
        driver.resize(SIZES[0][0], SIZES[0][1])
        glyphs = driver.run("return document.querySelector('.cv-armory').textContent.includes(String.fromCodePoint(0x1F517));")
        checks.check(not glyphs, "no emoji the program's fonts may lack")
        # The item hover card beside an equipped slot.
        spot = driver.run("const r = document.querySelector('.cv-slot[data-slot=\"1\"]').getBoundingClientRect();"
                         "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        driver.call("POST", driver.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": spot[0], "y": spot[1]}]}]})
        driver.call("DELETE", driver.s("/actions"))
        card = harness.wait_until(lambda: driver.run(
            "const c = document.querySelector('.cv-hover-card'); return c ? c.innerText : '';"), 5)
        checks.check(card and "Judgement Crown" in card and "+23 Stamina" in card and "✦ +8 Stamina" in card,
                     f"hovering a slot shows the item's card ({card})")
        if shots:
            driver.screenshot(os.path.join(shots, "armory-hover-card-1060x680.png"))
        driver.type_into("#cv-armory-rep-filter", "forgotten")
        kept = harness.wait_until(lambda: driver.run(
            "const bars = [...document.querySelectorAll('.cv-card .cv-bar-row')].filter((r) => r.textContent.includes('Faction Number'));"
            "return document.activeElement.id === 'cv-armory-rep-filter' && bars.length === document.querySelectorAll('.cv-card .cv-bar-row').length"
            " ? bars.length : 0;"), 10)
        checks.check(kept == 18, f"the faction filter narrows the list and keeps its focus ({kept})")

        # The parses, loot and strings panel and the boss-kill card, read without the account header.
        parses = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('#cv-armory-panel .cv-armory-parses tbody tr').length;"), 10)
        checks.check(parses == len(PARSES), f"the parses table ({parses})")
        first = driver.run("return document.querySelector('#cv-armory-panel tbody tr').innerText;")
        checks.check("Lucifron" in first and "View PB →" in first and "1:01" in first, f"a parse row ({first})")
        kills = harness.wait_until(lambda: driver.run(
            "const k = document.getElementById('cv-armory-kills'); return k ? k.querySelector('h3').textContent : '';"), 10)
        checks.check(kills == f"Boss Kills & Fastest Times ({sum(k['kills'] for k in KILLS)} logged)", f"the kill card ({kills})")
        direct = [r for r in service.seen if "/parses" in r["path"] or "/kills" in r["path"]]
        checks.check(direct and all(r["auth"] is None for r in direct), "the panel's reads carry no account header")
        shoot(driver, shots, "armory-character-parses", "#cv-armory-panel")
        shoot(driver, shots, "armory-character-kills", "#cv-armory-kills")
        driver.run("document.getElementById('cv-armory-panel-loot').click();")
        loot = harness.wait_until(lambda: driver.run(
            "const p = document.getElementById('cv-armory-panel'); return p.dataset.tab === 'loot' && !p.querySelector('.cv-loading') && p.innerText;"), 10)
        checks.check(loot and "Active Soft Reserves (2)" in loot and f"Awarded Loot History ({len(AWARDS)})" in loot
                     and "Export CSV" in loot, f"the loot tab ({str(loot)[:200]})")
        shoot(driver, shots, "armory-character-loot", "#cv-armory-panel")
        driver.run("document.getElementById('cv-armory-panel-strings').click();")
        strings = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('#cv-armory-panel .cv-armory-string').length;"), 10)
        checks.check(strings == len(STRINGS), f"the shared strings ({strings})")
        driver.run("document.querySelector('#cv-armory-panel .cv-armory-string:nth-child(2) button').click();")
        copied = harness.wait_until(lambda: driver.run(
            "const li = document.querySelector('#cv-armory-panel .cv-armory-string:nth-child(2)'); return li.innerText.includes('Copied!') && li.innerText;"), 10)
        checks.check(copied and "11 copies" in copied, f"copying a string counts it ({copied})")
        counted = harness.wait_until(lambda: service.requests("POST", "/api/v1/strings/s1/copy"), 10)
        checks.check(counted and counted[0]["auth"] is None, "the copy is counted on the service")
        driver.run("document.getElementById('cv-armory-share-string').click();")
        driver.run("document.getElementById('cv-armory-publish-string').click();")
        refusal = driver.run("return document.querySelector('.cv-armory-string-form .cv-error').textContent;")
        checks.check(refusal == "Sign in with Battle.net to publish strings.", f"the panel has no token to publish with ({refusal})")
        shoot(driver, shots, "armory-character-strings", "#cv-armory-panel")
        driver.run("document.querySelector('.cv-view-host').scrollTop = 0;")
        driver.run("document.getElementById('cv-armory-tab-talents').click();")
        driver.run("const s = document.querySelector('.cv-talent-window select[aria-label=\"Compare with preset\"]');"
                   "s.value = '0'; s.dispatchEvent(new Event('change'));")
        window = driver.run("return document.querySelector('.cv-talent-window').innerText;")
        checks.check("Comparing vs. Holy Healer (31 / 20 / 0)" in window and "51 matched" in window,
                     f"the preset comparison strip ({window[:300]})")
        checks.check("Points spent in Holy: 31" in window, "the character's window opens on its main tree")
        checks.check("51 talent points allocated at Level 60" in window, "the character's window is subtitled with its points")
        checks.check("Leveling Talent Order" in window and "Lv 10 → Lv 60 (51 pts recorded)" in window,
                     "the recorded order shows")
        checks.check("Lv 10–14: Divine Intellect (1→5/5) [Holy]" in window, "the milestones group their steps")
        shoot(driver, shots, "armory-character-talents")

        # The upgrade checklist against the class's first shared build.
        driver.run("document.getElementById('cv-armory-tab-checklist').click();")
        rows = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-checklist-rows tr')].map((tr) => tr.dataset.status);"), 15)
        checks.check(rows == ["matched", "upgrade", "upgrade", "enchant"] + ["upgrade"] * 9, f"the checklist rows in paper-doll order ({rows})")
        summary = driver.run("return document.querySelector('.cv-checklist').innerText;")
        checks.check("✓ 1 Matched" in summary and "⬆ 11 Gear Upgrades" in summary and "✦ 1 Missing Enchants" in summary
                     and "Item matched — needs enchant: +100 Mana" in summary, f"the checklist summary ({summary[:300]})")
        source = harness.wait_until(lambda: driver.run(
            "const s = document.querySelector('.cv-checklist-rows tr[data-slot=\"15\"] .cv-checklist-source'); return s ? s.textContent : '';"), 10)
        checks.check(source == "Drops: Ragnaros (Molten Core) · 18.8%", f"an upgrade names its Codex drop source ({source})")
        others = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-checklist-source')].map((s) => s.textContent);") if driver.run(
            "return document.querySelectorAll('.cv-checklist-source').length;") == 11 else None, 10)
        checks.check(others and "Vendor: Quartermaster Lightspire of the Argent Crusade (Eastern Plaguelands)" in others
                     and "Drops: Nefarian (Blackwing Lair)" in others, f"vendors, and drops without a chance ({others})")
        shoot(driver, shots, "armory-character-checklist")

        # The target build itself: its banner and its gear with the estimate.
        driver.run("[...document.querySelectorAll('.cv-checklist button')].find((b) => b.textContent === 'Open Target Build →').click();")
        build = harness.wait_until(lambda: driver.run(
            "const b = document.querySelector('.cv-armory-banner'); return b && b.innerText.includes('Raid BiS') ? b.innerText : '';"), 10)
        checks.check(build and "Holy Paladin Raid BiS" in build and "Shared by Lumen" in build and "12 views" in build,
                     f"the shared build's banner ({build})")
        shoot(driver, shots, "armory-build")
        shoot(driver, shots, "armory-build-weapons", ".cv-doll-weapons")

        # Forking the build, then moving the fork to another game release: the planner keeps
        # the work and takes the release's kicker, races and cap.
        driver.run("[...document.querySelectorAll('.cv-armory button')].find((b) => b.textContent === '⚒ Fork / Customize in Planner').click();")
        forked = harness.wait_until(lambda: driver.run(
            "const t = document.getElementById('cv-armory-title'); return t ? t.value : '';"), 10)
        checks.check(forked == "Holy Paladin Raid BiS (Fork)", f"the fork is titled as one ({forked})")
        driver.run("const s = document.getElementById('cv-armory-release'); s.value = 'classic'; s.dispatchEvent(new Event('change'));")
        moved = harness.wait_until(lambda: driver.run(
            "const k = document.querySelector('.cv-armory .cv-kicker'); return k && k.textContent.endsWith('MISTS OF PANDARIA') ? k.textContent : '';"), 10)
        title = driver.run("const t = document.getElementById('cv-armory-title'); return t ? t.value : '';")
        checks.check(moved and title == "Holy Paladin Raid BiS (Fork)", f"the release field moves the planner with its work ({moved}, {title})")

        # Typing, presses and a scroll across a redraw of the shell with a new route and
        # session object (the screen draws again from them).
        refresh = ("shell.state.armoryRoute = Object.assign({}, shell.state.armoryRoute);"
                   "shell.state.auth = Object.assign({}, shell.state.auth)")

        def clear(css):
            driver.run("const f = document.querySelector(arguments[0]); f.value = ''; f.dispatchEvent(new Event('input'));", css)

        def queried(path, text):
            return any(f"q={text}" in r["query"] for r in service.requests("GET", path))

        def open_picker():
            driver.run("document.querySelector('.cv-slot[data-slot=\"1\"]').click();")
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-enchant');"), 10)

        def to_directory():
            driver.run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'hub' }, 'forever');")
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-search');"), 10)

        # [field, how to reach it, first half, the rest, whether what was typed was sent]
        typing = [
            ("#cv-armory-title", lambda: None, "Holy ", "Raid Plan", None),
            ("label.cv-field textarea", lambda: None, "Hit cap ", "first, then spell power.", None),
            ("#cv-armory-picker-search", open_picker, "crusa", "der", lambda: queried("/api/v1/db/search", "crusader")),
            ("#cv-armory-enchant", lambda: None, "+30 Spell ", "Power", None),
        ]
        for css, reach, first, rest, sent in typing:
            reach()
            clear(css)
            whole = first + rest
            value, focused, caret = harness.type_across_redraw(driver, css, first, rest, refresh)
            checks.check((value, focused, caret) == (whole, True, len(whole)),
                         f"{css} keeps what is typed across a redraw ({value!r}, focus {focused}, caret {caret})")
            if sent:
                checks.check(harness.wait_until(sent, 10), f"{css}: what is searched is what was typed")
        driver.run("document.getElementById('cv-armory-save-enchant').click();")
        harness.press_across_redraw(driver, "#cv-armory-picker-close", refresh)
        closed = harness.wait_until(lambda: driver.run("return !document.getElementById('cv-armory-picker');"), 5)
        checks.check(closed, "the picker's Close pressed across a redraw closes it")
        before = len(service.posts())
        driver.run("document.getElementById('cv-armory-publish').click();")
        harness.wait_until(lambda: len(service.posts()) > before, 20)
        sent = json.loads(service.posts()[-1]["body"] or b"{}") if len(service.posts()) > before else {}
        helm = [e for e in sent.get("equipment", []) if e.get("slot") == 1]
        checks.check(sent.get("title") == "Holy Raid Plan" and helm and helm[0].get("enchantText") == "+30 Spell Power"
                     and sent.get("notes") == "Hit cap first, then spell power.",
                     f"the build sent has the typed title, notes and enchant ({sent.get('title')}, {sent.get('notes')}, {helm[:1]})")

        to_directory()
        clear("#cv-armory-search")
        value, focused, caret = harness.type_across_redraw(driver, "#cv-armory-search", "bra", "mble", refresh)
        checks.check((value, focused, caret) == ("bramble", True, 7),
                     f"#cv-armory-search keeps what is typed across a redraw ({value!r}, focus {focused}, caret {caret})")
        checks.check(harness.wait_until(lambda: queried("/api/v1/armory/characters", "bramble"), 10),
                     "#cv-armory-search: what is searched is what was typed")
        # A search the service answers with HTTP 500: the failure with Retry in the results'
        # place, never "No characters found"; Retry once it answers shows the characters.
        service.failing = True
        driver.type_into("#cv-armory-search", "x")
        failed = harness.wait_until(lambda: driver.run(
            "const f = document.getElementById('cv-armory-failed'); return f ? f.innerText : '';"), 10)
        empty = driver.run("return document.querySelector('.cv-armory').innerText.includes('No characters found');")
        checks.check(failed and failed.startswith("Could not load characters from the Corvanthe Armory.") and not empty,
                     f"a failed search is told with Retry ({failed!r}, empty text {empty})")
        shoot(driver, shots, "armory-directory-failed")
        service.failing = False
        driver.run("document.querySelector('#cv-armory-failed [data-action=retry]').click();")
        back = harness.wait_until(lambda: driver.run("return !document.getElementById('cv-armory-failed') && document.querySelectorAll('.cv-armory-card, .cv-armory-row').length;"), 10)
        checks.check(back == len(ENTRIES), f"Retry shows the characters ({back})")
        driver.run("document.getElementById('cv-armory-layout-list').click();")
        harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-armory-row').length;") == len(ENTRIES), 10)
        driver.resize(1060, 680)
        scrolled = harness.scroll_across_redraw(driver, ".cv-view-host", refresh)
        checks.check(scrolled[0] > 0 and scrolled[0] == scrolled[1], f"the list keeps its scroll position across a redraw ({scrolled})")
        driver.run("document.querySelector('.cv-view-host').scrollTop = 0;")
        harness.press_across_redraw(driver, ".cv-armory-row", refresh)
        opened = harness.wait_until(lambda: driver.run(
            "const b = document.querySelector('.cv-armory-banner'); return b ? b.innerText : '';"), 10)
        checks.check(opened and "Brambleton" in opened, f"a list row pressed across a redraw opens its character ({opened[:60] if opened else opened})")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
