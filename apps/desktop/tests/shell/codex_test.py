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
                    "count": 3 + i, "samples": 400} for i in range(8)]
         + [{"direction": "in", "rel": "creates", "entityType": "spell", "entityId": 23015, "name": "Thunderfury"}]}
SPAWNS = {"zones": [{"zoneName": "Firelands Caverns", "pins": [
    {"kind": "npc", "id": 12056 + i, "name": f"Elemental Lord {i}", "category": ["boss", "npc", "rare", "object"][i % 4],
     "x": [0, 12.5, 99.5, 30, 44.4, 52, 61, 70, 18][i], "y": 10 + i * 9} for i in range(9)]},
    {"zoneName": "Sandy Wastes", "pins": [{"kind": "npc", "id": 15305, "name": "Lord Skwol", "category": "boss", "x": 35.1, "y": 22.4}]}]}
COMMENTS = {"comments": [{"id": 100 + i, "parentId": (100 if i in (3, 4) else None), "createdAt": NOW - 3600 * (i + 1) * 7,
                          "updatedAt": 0, "score": 10 - i, "viewerVote": 0, "isDeleted": i == 5, "authorUserId": 50 + i,
                          "authorName": f"Raider{i}#11{i}", "body": [
                              "Drops from [npc=12056:Baron Geddon] and [npc=12057:Garr] — bring **fire resistance**.",
                              "> quoting the wiki\nFound the bindings at 45.5, 52.0 in `Molten Core`.",
                              "<img src=x onerror=alert(1)> should stay text",
                          ][i % 3], "patchTag": "1.60"} for i in range(9)]}


class FakeCodex(harness.WebService):
    def __init__(self):
        super().__init__()
        self.posted = []

    def details(self, headers, body):
        return {"body": body}

    def route(self, method, path, query, headers, body):
        q = urllib.parse.parse_qs(query)
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/db/search":
            return 200, {"results": RESULTS}
        if path == f"/api/v1/db/item/{ITEM}":
            return 200, DETAIL
        if path == f"/api/v1/db/edges/item/{ITEM}":
            return 200, EDGES
        if path == f"/api/v1/db/spawns/item/{ITEM}":
            return 200, SPAWNS
        if method == "GET" and path == "/api/v1/db/comments":
            return 200, COMMENTS
        if method == "POST" and path == "/api/v1/db/comments":
            sent = json.loads(body or b"{}")
            comment = {"id": 999, "parentId": None, "createdAt": NOW + 10 ** 6, "updatedAt": 0, "score": 0, "viewerVote": 0,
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
        driver.call("POST", driver.s("/window/rect"), {"x": 0, "y": 0, "width": width, "height": height})

    def shoot(name):
        if not shots:
            return
        for width, height in [(1060, 680), (800, 600), (1600, 1000)]:
            size(width, height)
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
        checks.check(tabs == ["Dropped By (8)", "Created By (1)"], f"the relationship tabs ({tabs})")
        pins = driver.run("return [...document.querySelectorAll('.cv-codex-map .cv-codex-pin')].map((p) => p.style.left);")
        checks.check(len(pins) == 8 and "98%" in pins, f"the pins of the busiest zone, clamped, none at x 0 ({pins})")
        injected = driver.run("return document.querySelectorAll('.cv-codex-comment-body img').length;")
        checks.check(injected == 0, "a comment's markup stays text")
        links = driver.run("return document.querySelectorAll('.cv-codex-comment-body .cv-codex-link').length;")
        checks.check(links >= 4, f"entry tags become links ({links})")
        detail = service.requests("GET", f"/api/v1/db/item/{ITEM}")
        checks.check(detail and detail[0]["auth"] == BEARER, "the item read goes through the program with the session")
        shoot("item")
        if shots:
            driver.run("document.querySelector('.cv-codex-spawns').scrollIntoView();")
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
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
