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

SIZES = [(1060, 680), (800, 600), (1600, 1000)]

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
                    {"name": "Timbermaw Hold", "standingId": 4, "barMin": 0, "barMax": 3000, "barValue": 1200}],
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

TARGET = {
    "code": "holybis", "flavor": "forever", "title": "Holy Paladin Raid BiS", "notes": "", "className": "Paladin",
    "race": "Human", "faction": "Alliance", "level": 60, "specName": "Holy", "talentSummary": "31 / 20 / 0",
    "avgItemLevel": 77, "authorName": "Lumen#1100", "views": 12, "isOwner": False, "stats": {},
    "talents": CHARACTER["talents"],
    "equipment": [CHARACTER["equipment"][0], dict(CHARACTER["equipment"][2], enchantText="+100 Mana"),
                  item(15, 17102, "Cloak of the Shrouded Mists", 4, 74, "inv_misc_cape_20", ["+12 Stamina"])],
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
            return 200, {"characters": ENTRIES}
        if path == "/api/v1/armory/character/ashfall/Brambleton":
            return 200, CHARACTER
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


def shoot(driver, shots, name):
    """Saves the screen as NAME-WxH.png at each size, then goes back to the first size."""
    if not shots:
        return
    for width, height in SIZES:
        driver.call("POST", driver.s("/window/rect"), {"x": 0, "y": 0, "width": width, "height": height})
        harness.settle_for_screenshot(driver, x=width - 30)
        driver.screenshot(os.path.join(shots, f"{name}-{width}x{height}.png"))
    driver.call("POST", driver.s("/window/rect"), {"x": 0, "y": 0, "width": SIZES[0][0], "height": SIZES[0][1]})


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
        checks.check(label == "🔗 Update & Copy Public Link", f"further saves update the build ({label})")
        shoot(driver, shots, "armory-planner")

        # The planner's own order: the preview slider shows the allocation at a level.
        driver.run("const r = document.querySelector('.cv-preview input[type=range]'); r.value = '10';"
                   "r.dispatchEvent(new Event('input'));")
        preview = driver.run("return document.querySelector('.cv-talent-window').innerText;")
        checks.check("Previewing Level 19" in preview and "Talent Points: 10 / 51" in preview,
                     f"the preview shows the first ten points ({preview[:200]})")

        # The directory's list layout.
        driver.run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'hub' }, 'forever');")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-search');"), 10)
        driver.type_into("#cv-armory-search", "bra")
        listed = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-armory-card').length;") == 3, 10)
        checks.check(listed, "the search lists three characters")
        driver.run("document.getElementById('cv-armory-layout-list').click();")
        heads = driver.run("return [...document.querySelectorAll('.cv-armory-list th')].map((th) => th.textContent);")
        checks.check(heads == ["Character", "Class / Spec", "Guild & Realm", "Level / iLvl", "Share"], f"the list's columns ({heads})")
        shoot(driver, shots, "armory-directory-list")

        # A synced character: gear with the live estimate, then the read-only talents.
        driver.run("document.querySelector('.cv-armory-row').click();")
        banner = harness.wait_until(lambda: driver.run(
            "const b = document.querySelector('.cv-armory-banner'); return b ? b.innerText : '';"), 15)
        checks.check(banner and "Brambleton" in banner, f"the character shows ({banner})")
        estimate = driver.run("return document.querySelector('.cv-doll-centre').innerText;")
        checks.check("Live Gear Estimate" in estimate, "stats of 0 show the gear estimate")
        shoot(driver, shots, "armory-character-gear")
        driver.run("document.getElementById('cv-armory-tab-talents').click();")
        driver.run("const s = document.querySelector('.cv-talent-window select[aria-label=\"Compare with preset\"]');"
                   "s.value = '0'; s.dispatchEvent(new Event('change'));")
        window = driver.run("return document.querySelector('.cv-talent-window').innerText;")
        checks.check("Comparing vs. Holy Healer (31 / 20 / 0)" in window and "51 matched" in window,
                     f"the preset comparison strip ({window[:300]})")
        checks.check("Points spent in Holy: 31" in window, "the character's window opens on its main tree")
        checks.check("Leveling Talent Order" in window and "Lv 10 → Lv 60 (51 pts recorded)" in window,
                     "the recorded order shows")
        checks.check("Lv 10–14: Divine Intellect (1→5/5) [Holy]" in window, "the milestones group their steps")
        shoot(driver, shots, "armory-character-talents")

        # The upgrade checklist against the class's first shared build.
        driver.run("document.getElementById('cv-armory-tab-checklist').click();")
        rows = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-checklist-rows tr')].map((tr) => tr.dataset.status);"), 15)
        checks.check(rows == ["matched", "upgrade", "enchant"], f"the checklist rows in paper-doll order ({rows})")
        summary = driver.run("return document.querySelector('.cv-checklist').innerText;")
        checks.check("✓ 1 Matched" in summary and "⬆ 1 Gear Upgrades" in summary and "✦ 1 Missing Enchants" in summary
                     and "Item matched — needs enchant: +100 Mana" in summary, f"the checklist summary ({summary[:300]})")
        shoot(driver, shots, "armory-character-checklist")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
