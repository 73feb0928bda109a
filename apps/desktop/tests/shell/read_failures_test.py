#!/usr/bin/env python3
"""End-to-end test of failed reads told as they happened, on the real program driven through
WebKitWebDriver against a fake web service of our own on loopback that fails each way: an
HTML page of HTTP 500, a 504 carrying the service's own error text, a 200 whose body does not
read, a port where nothing listens (the settings name it), and, for the market, an answer
slower than the program waits.

- the market with its realms listed and every price read failing, and with a realm list that
  does not read: the failure with Retry in the empty state's place, the prices once the
  service answers;
- the Codex search, the armory's character page and its "Loot & Reserves" tab, and the
  parses' server reports: the one sentence of each way with Retry, never "Not Found" or an
  empty list, and the data back once the service answers;
- Publish in the planner answered with a body that does not read: told, and the build sent
  once.

    read_failures_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WOW = ".wine/drive_c/Program Files (x86)/World of Warcraft"
USER = {"id": 12, "bnetSub": "sub-12", "battletag": "Thornwick#5520", "createdAt": 1700000000}
SESSION = {"token": "tok-read-failures", "user": USER, "loggedInAt": 1700000000}
BEARER = "Bearer " + SESSION["token"]
CHARACTER = {"name": "Brambleton", "realm": "Ashfall", "realmSlug": "ashfall", "flavor": "forever", "className": "Paladin",
             "race": "Human", "level": 60, "equipment": [], "talents": {}, "stats": {}, "syncedAt": 1700000000}
PRICES = {13468: 600000, 13463: 9000}
REPORTS = [{"code": f"CV{0xD0000000 + i:010X}", "title": f"Molten Core Week {i + 1}", "zoneName": "Molten Core",
            "flavor": "forever", "realm": "Nightfall", "durationMs": 3_600_000, "bossKills": 10, "wipes": 0,
            "hasRawLog": False, "createdAt": 1700000000 + i * 86400, "visibility": "public", "participants": [],
            "fights": [], "playerCount": 40} for i in range(3)]

# Each way a read fails: how the fake answers it (None: the settings name a closed port), and
# the program's sentence after the service's name.
WAYS = [
    ("HTTP 500", harness.HTML_500, "answered with an error (HTTP 500)."),
    ("a 504 with its own text", (504, {"error": "upstream request timed out"}),
     "answered with an error (HTTP 504): upstream request timed out."),
    ("a body that does not read", (200, b'{"results": [{"kind": "item", "id": 1', "application/json"),
     "sent an answer that could not be read."),
    ("a closed port", None, harness.REACH),
]
SLOW = "slow"


class FakeService(harness.WebService):
    """The product's web service. `failing` is (answer, path prefixes): each read under those
    prefixes gets that answer; SLOW answers after longer than the program waits."""

    def __init__(self):
        self.failing = None
        super().__init__()

    def route(self, method, path, query, headers, body):
        account = harness.account_reply(self, path, headers.get("Authorization") == BEARER, USER)
        if account:
            return account
        if self.failing and path.startswith(self.failing[1]):
            answer = self.failing[0]
            if answer != SLOW:
                return answer
            time.sleep(8)
        if path == "/api/v1/realms":
            return 200, [{"region": "us", "ruleset": "default", "realm": "Nightfall", "itemCount": len(PRICES),
                          "lastUpdated": int(time.time()) - 3600}]
        if path == "/api/v1/market":
            return 200, {"lastUpdated": int(time.time()) - 3600,
                         "items": [{"id": item_id, "c": price, "q": 5} for item_id, price in PRICES.items()]}
        if path == "/api/v1/db/search":
            return 200, {"results": [{"kind": "item", "id": 19019, "name": "Thunderfury, Blessed Blade of the Windseeker",
                                      "quality": 5, "level": 80}]}
        if path == "/api/v1/armory/character/ashfall/Brambleton":
            return 200, CHARACTER
        if path == "/api/v1/armory/character/ashfall/Brambleton/loot":
            return 200, {"awards": [{"itemId": 19019, "itemName": "Thunderfury", "quality": 5, "bossName": "Garr",
                                     "awardedAt": 1700000000}]}
        if method == "POST" and path == "/api/v1/armory/builds":
            return 200, {"code": "b0und", "flavor": "forever"}
        if path == "/api/v1/logs/reports":
            return 200, {"reports": REPORTS}
        if path.startswith(("/api/v1/db/", "/api/v1/armory/", "/api/v1/strings", "/api/v1/logs/")):
            return 200, {}
        return 404, {"error": "Not in this fake"}


def build_home(root):
    """A WoW Forever install without any Auctionator scan or local combat log."""
    forever = os.path.join(root, WOW, "_forever_")
    harness.touch(os.path.join(forever, "Wow.exe"))
    os.makedirs(os.path.join(forever, "Interface", "AddOns"), exist_ok=True)
    harness.touch(os.path.join(forever, "WTF", "Account", "THW", "Nightfall", "Thornwick", "SavedVariables", "x.lua"))


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, "1400x900")

    service = FakeService()
    box = harness.Sandbox("read-failures")
    build_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    closed = f"http://127.0.0.1:{harness.free_port()}"

    def run(script, *args):
        return driver.run(script, *args)

    def click(css):
        run("const e = document.querySelector(arguments[0]); if (e) e.click();", css)

    def text_of(css):
        return harness.text_of(driver, css)

    def shoot(name):
        if shots:
            driver.screenshot(os.path.join(shots, f"read-failures-{name}.png"))

    def told(css, title, want, label, seconds=20):
        """Waits for `want` at `css`; checks the title, Retry and that no raw text shows."""
        found = harness.wait_until(lambda: want in text_of(css), seconds)
        shown = text_of(css) or text_of(".cv-view-host")[:300]
        checks.check(bool(found) and shown.startswith(title) and "Retry" in shown
                     and not any(raw in shown for raw in ("Invalid", "JSON", "127.0.0.1", "Load failed", "line 1")),
                     f"{label}: {want!r} with Retry ({shown!r})")

    def each_way(css, title, service_name, prefixes, label, data_back, ways=WAYS):
        """The screen at `css` fails each way in turn (Retry between), then, with the service
        answering, Retry shows the data (`data_back` answers truthy once it shows)."""
        for how, answer, sentence in ways:
            if answer is None:
                harness.serve_from(driver, checks, closed)
            else:
                service.failing = (answer, prefixes)
            click(f"{css} [data-action=retry]")
            told(css, title, f"{service_name} {sentence}", f"{label}, {how}", 25 if answer == SLOW else 20)
            shoot(f"{label.replace(' ', '-')}-{how.replace(' ', '-')}")
            if answer is None:
                harness.serve_from(driver, checks, service.base)
        service.failing = None
        click(f"{css} [data-action=retry]")
        back = harness.wait_until(lambda: not run("return !!document.querySelector(arguments[0]);", css) and data_back(), 20)
        checks.check(bool(back), f"{label}: Retry once the service answers shows the data")

    try:
        # Realms listed, every price read failing: the market is failed, never empty.
        service.failing = (harness.HTML_500, ("/api/v1/market", "/api/v1/candles"))
        program.start(checks, "run")
        driver.resize(1060, 680)
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)

        # ---- the market ----
        click('.cv-nav-item[data-view="market"]')
        market_title = "Could not load the community market prices from Corvanthe Market."
        told("#cv-market-failed", market_title, "Corvanthe Market answered with an error (HTTP 500).",
             "the market, realms listed and every price read failing")
        checks.check("No Market Prices Available Yet" not in text_of(".cv-view-host"), "the market's failure is not its empty state")
        market_rows = lambda: run("return document.querySelectorAll('.cv-market-row').length;")  # noqa: E731
        each_way("#cv-market-failed", market_title, "Corvanthe Market", ("/api/v1/market", "/api/v1/candles"),
                 "the market's prices", market_rows,
                 WAYS + [("a realm list that does not read", (200, b"[{\"realm\": ", "application/json"), WAYS[2][2])])
        # The service slower than the program waits for its realm list, with prices on screen:
        # the prices stay, told beside them. (The same fake under another name, so that the
        # prices just read are not the memo's answer.)
        service.failing = (SLOW, ("/api/v1/realms",))
        harness.serve_from(driver, checks, service.base.replace("127.0.0.1", "localhost"))
        click("#cv-market-refresh")
        note = harness.wait_until(lambda: text_of("#cv-market-community-failed"), 30)
        checks.check("Corvanthe Market did not answer in time. Try again." in (note or "") and market_rows() > 0,
                     f"a slow realm list keeps the prices, told beside them ({note!r})")
        shoot("market-slow")
        service.failing = None
        harness.serve_from(driver, checks, service.base)

        # ---- the Codex search ----
        service.failing = (harness.HTML_500, ("/api/v1/db/",))
        click('.cv-nav-item[data-view="codex"]')
        harness.wait_until(lambda: run("return !!document.getElementById('cv-codex-search');"), 30)
        driver.type_into("#cv-codex-search", "Thunder")
        codex_title = "Could not load search results from Corvanthe Codex."
        told("#cv-codex-failed", codex_title, "Corvanthe Codex answered with an error (HTTP 500).", "the Codex search")
        each_way("#cv-codex-failed", codex_title, "Corvanthe Codex", ("/api/v1/db/",), "the Codex search",
                 lambda: run("return document.querySelectorAll('.cv-codex-result').length;"))

        # ---- the armory's character page ----
        character = ("/api/v1/armory/character/ashfall/Brambleton",)
        service.failing = (harness.HTML_500, character)
        click('.cv-nav-item[data-view="armory"]')
        harness.wait_until(lambda: run("return !!document.getElementById('cv-armory-open-planner');"), 30)
        run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'character', realm: 'ashfall', name: 'Brambleton' }, 'forever');")
        armory_title = "Could not load this character from the Corvanthe Armory."
        told("#cv-armory-failed", armory_title, "The Corvanthe Armory answered with an error (HTTP 500).", "the armory's character")
        each_way("#cv-armory-failed", armory_title, "The Corvanthe Armory", character, "the armory's character",
                 lambda: "Brambleton" in text_of(".cv-armory-banner"))
        checks.check("Character Armory Not Found" not in text_of(".cv-view-host"), "a failing service was never a missing character")

        # ---- its Loot & Reserves tab ----
        loot = ("/api/v1/armory/character/ashfall/Brambleton/loot",)
        service.failing = (harness.HTML_500, loot)
        harness.wait_until(lambda: run("return !!document.getElementById('cv-armory-panel-loot');"), 20)
        click("#cv-armory-panel-loot")
        loot_title = "Could not load the loot awards from the Corvanthe Armory."
        told("#cv-armory-panel-failed", loot_title, "The Corvanthe Armory answered with an error (HTTP 500).", "the loot awards")
        checks.check("No loot awards recorded" not in text_of("#cv-armory-panel"), "a failed loot read is not an empty one")
        each_way("#cv-armory-panel-failed", loot_title, "The Corvanthe Armory", loot, "the loot awards",
                 lambda: "Thunderfury" in text_of("#cv-armory-panel"))

        # ---- Publish answered with a body that does not read: sent once ----
        run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'planner' }, 'forever');")
        harness.wait_until(lambda: run("return !!document.getElementById('cv-armory-publish');"), 10)
        service.failing = ((200, b'{"code": ', "application/json"), ("/api/v1/armory/builds",))
        before = len(service.requests("POST", "/api/v1/armory/builds"))
        click("#cv-armory-publish")
        said = harness.wait_until(lambda: text_of("#cv-armory-publish-error"), 30)
        time.sleep(1)  # room for a second request, were one sent
        sent = len(service.requests("POST", "/api/v1/armory/builds")) - before
        checks.check(said == "The Corvanthe Armory sent an answer that could not be read." and sent == 1,
                     f"Publish answered with a body that does not read: told ({said!r}), sent once ({sent})")
        service.failing = None

        # ---- the parses' server reports ----
        service.failing = (harness.HTML_500, ("/api/v1/logs/",))
        click('.cv-nav-item[data-view="parses"]')
        reports_title = "Could not load the combat reports from Corvanthe Logs."
        told("#cv-reports-failed", reports_title, "Corvanthe Logs answered with an error (HTTP 500).", "the server reports")
        each_way("#cv-reports-failed", reports_title, "Corvanthe Logs", ("/api/v1/logs/",), "the server reports",
                 lambda: run("return document.querySelectorAll('.cv-report-list tr[data-code]').length;") == len(REPORTS))
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
