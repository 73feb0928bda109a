#!/usr/bin/env python3
"""End-to-end test of failures told as they happened, on the real program driven through
WebKitWebDriver against a fake web service of our own on loopback that can answer its reads
with HTTP 500, and against a port where nothing listens (the settings name it):

- the market of a client without a local scan: the community read's failure in the empty
  state's place with Retry (the status, or the service not reached), and Retry once the
  service answers again shows the prices; the watchlist's "+ Add Item" has its own dialog
  and adds to the watchlist only;
- the Codex search and the armory's character page: the failure named with Retry, never the
  web view's "Load failed"; Publish in the planner names the failure too;
- the parses view at 800 x 600 without local logs: the first report row in the upper half.

    failures_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), each failure and the dialog are
saved there at 1060 x 680, 800 x 600 and 1600 x 1000.
"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WOW = ".wine/drive_c/Program Files (x86)/World of Warcraft"
USER = {"id": 11, "bnetSub": "sub-11", "battletag": "Ashgrove#4410", "createdAt": 1700000000}
SESSION = {"token": "tok-failures", "user": USER, "loggedInAt": 1700000000}
BEARER = "Bearer " + SESSION["token"]
HTML_500 = harness.HTML_500
REACH = harness.REACH
# Arcanite Bar, and its reagents Arcane Crystal and Thorium Bar at 6g more than the bar.
STAPLES = {13468: 600000, 13463: 9000, 12360: 450000, 13510: 1800000, 12363: 501000, 12359: 9000}
CHARACTER = {"name": "Brambleton", "realm": "Ashfall", "realmSlug": "ashfall", "flavor": "forever", "className": "Paladin",
             "race": "Human", "level": 60, "equipment": [], "talents": {}, "stats": {}, "syncedAt": 1700000000}

BUILD = {"code": "fl4ky", "flavor": "forever", "title": "Phase 3 Pre-Raid BiS Fury Warrior of the Long Title", "notes": "",
         "className": "Warrior", "race": "Human", "level": 60, "equipment": [{"slot": 1, "itemId": 12640, "name": "Lionheart Helm",
                                                                              "quality": 4, "itemLevel": 63}],
         "talents": {}, "stats": {}, "authorName": "Ashgrove#4410", "views": 3}


def day_text(back):
    return time.strftime("%Y-%m-%d", time.gmtime(time.time() - back * 86400))


def reports():
    return [{"code": f"CV{0xC0000000 + i * 7919:010X}", "title": f"<Lanterns of Dawn> Molten Core Full Clear — Week {i + 1}",
             "zoneName": "Molten Core", "flavor": "forever", "realm": "Nightfall", "durationMs": 3_600_000 + i * 61_000,
             "bossKills": 10, "wipes": i % 3, "hasRawLog": i % 2 == 0, "createdAt": 1700000000 + i * 86400,
             "visibility": "public", "participants": [], "fights": [], "playerCount": 40} for i in range(12)]


class FakeService(harness.WebService):
    """The product's web service: the account reads, community prices, the Codex search, the
    armory's character and builds, the logs list and the item tooltips. With `failing` the
    screens' reads and the build save answer with an HTML error page of HTTP 500."""

    def __init__(self):
        self.failing = False
        super().__init__()

    def route(self, method, path, query, headers, body):
        account = harness.account_reply(self, path, headers.get("Authorization") == BEARER, USER)
        if account:
            return account
        screens = ("/api/v1/realms", "/api/v1/market", "/api/v1/candles", "/api/v1/db/", "/api/v1/armory/character/",
                   "/api/v1/armory/builds")
        if self.failing and path.startswith(screens):
            return HTML_500
        if path == "/api/v1/realms":
            return 200, [{"region": "us", "ruleset": "default", "realm": "Nightfall", "itemCount": len(STAPLES),
                          "lastUpdated": int(time.time()) - 3600}]
        if path == "/api/v1/market":
            return 200, {"lastUpdated": int(time.time()) - 3600, "items": [
                {"id": item_id, "c": price, "q": 5, "candles": [[day_text(20 - d), int(price * 0.9), int(price * 1.1), price]
                                                             for d in range(20)]}
                for item_id, price in STAPLES.items()]}
        if path == "/api/v1/db/search":
            return 200, {"results": [{"kind": "item", "id": 19019, "name": "Thunderfury, Blessed Blade of the Windseeker",
                                      "quality": 5, "level": 80}]}
        if path == "/api/v1/armory/character/ashfall/Brambleton":
            return 200, CHARACTER
        if method == "POST" and path == "/api/v1/armory/builds":
            return 200, {"code": "fl4ky", "flavor": "forever"}
        if path == "/api/v1/armory/builds/fl4ky":
            return 200, BUILD
        if path == "/api/v1/logs/reports":
            return 200, {"reports": reports()}
        if path.startswith("/tooltip/item/"):
            return 200, {"name": "Black Lotus", "quality": 2}
        if path.startswith(("/api/v1/db/", "/api/v1/armory/", "/api/v1/strings")):
            return 200, {}
        return 404, {"error": "Not in this fake"}


def companion_saved_variables(now):
    """The companion's saved variables: one alchemist whose arcanite transmute cools down."""
    return harness.companion_saved_variables(
        harness.companion_character("Nightfall", "Ashgrove", now, [harness.arcanite_transmute(now)]))


def build_home(root):
    """A WoW Forever install without any Auctionator scan, one character folder and the
    companion's saved variables (the companion itself not installed yet); answers the
    install folder."""
    forever = os.path.join(root, WOW, "_forever_")
    harness.touch(os.path.join(forever, "Wow.exe"))
    os.makedirs(os.path.join(forever, "Interface", "AddOns"), exist_ok=True)
    harness.touch(os.path.join(forever, "WTF", "Account", "ASH", "Nightfall", "Ashgrove", "SavedVariables", "x.lua"))
    harness.touch(os.path.join(forever, "WTF", "Account", "ASH", "SavedVariables", "CorvantheCompanion.lua"),
                  companion_saved_variables(int(time.time())))
    return forever


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, "1700x1100")

    service = FakeService()
    box = harness.Sandbox("failures")
    forever = build_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    env = dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps({"itemTooltip": service.base}))
    web = harness.WebDriver(webdriver, env)
    driver = web.driver
    program = harness.Program(binary, web)
    closed = f"http://127.0.0.1:{harness.free_port()}"

    def run(script, *args):
        return driver.run(script, *args)

    def click(css):
        run("document.querySelector(arguments[0]).click();", css)

    def text_of(css):
        return harness.text_of(driver, css)

    def serve_from(url):
        harness.serve_from(driver, checks, url)

    def shoot(name):
        if not shots:
            return
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            harness.settle_for_screenshot(driver, x=width - 30, y=height - 30)
            driver.screenshot(os.path.join(shots, f"failures-{name}-{width}x{height}.png"))
        driver.resize(1060, 680)

    def failure_told(css, title, service_name, how, label):
        """Waits for the failure at `css`: its title, the one sentence for `how` and a Retry."""
        want = f"{service_name} answered with an error (HTTP 500)." if how == "HTTP 500" else f"{service_name} {REACH}"
        told = harness.wait_until(lambda: (lambda t: t if want in t else "")(text_of(css)), 30)
        shown = text_of(css) or text_of(".cv-view-host")[:400]
        checks.check(bool(told) and shown.startswith(title) and "Retry" in shown and "Load failed" not in shown
                     and "Could not connect right now" not in shown,
                     f"{label}, {how}: the failure named with Retry ({shown!r})")
        return bool(told)

    def closed_then_back(css, title, service_name, label, shot=None):
        """With the service's address a closed port, Retry at `css` names that failure; then,
        with the service back and answering, Retry once more."""
        serve_from(closed)
        click(f"{css} [data-action=retry]")
        failure_told(css, title, service_name, "closed port", label)
        if shot:
            shoot(shot)
        serve_from(service.base)
        service.failing = False
        click(f"{css} [data-action=retry]")

    try:
        # Failing from the start: the shell reads the market once at start already.
        service.failing = True
        program.start(checks, "run")
        driver.resize(1060, 680)
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)

        # ---- the market without a local scan: the community read fails ----
        run("document.querySelector('.cv-nav-item[data-view=\"market\"]').click();")
        failure_told("#cv-market-failed", "Could not load the community market prices from Corvanthe Market.",
                     "Corvanthe Market", "HTTP 500", "the market")
        checks.check("No Market Prices Available Yet" not in text_of(".cv-market"), "the market's failure is not its empty state")
        shoot("market-500")
        closed_then_back("#cv-market-failed", "Could not load the community market prices from Corvanthe Market.",
                         "Corvanthe Market", "the market", "market-closed")
        rows = harness.wait_until(lambda: run("return document.querySelectorAll('.cv-market-row').length;"), 30)
        checks.check(rows and not run("return !!document.getElementById('cv-market-failed');"),
                     f"Retry once the service answers shows the community prices ({rows} rows)")
        # The service gone again: the prices last read stay, with the failure as a note beside them.
        serve_from(closed)
        click("#cv-market-refresh")
        note = harness.wait_until(lambda: text_of("#cv-market-community-failed"), 30)
        checks.check(note.startswith(f"Community prices could not be refreshed: Corvanthe Market {REACH}") and "Retry" in note
                     and run("return document.querySelectorAll('.cv-market-row').length;") == rows,
                     f"a failure with prices at hand is a note beside them, with Retry ({note!r})")
        shoot("market-note")
        serve_from(service.base)
        click("#cv-market-community-failed [data-action=retry]")
        checks.check(harness.wait_until(lambda: not run("return !!document.getElementById('cv-market-community-failed');"), 30),
                     "Retry once the service answers takes the note away")

        # ---- the watchlist's own add dialog ----
        staples_before = json.load(open(box.config_file)).get("extraStapleItems", [])
        click(".cv-market-list[data-list=watchlist]")
        harness.wait_until(lambda: run("return !!document.getElementById('cv-market-add-item');"), 10)
        click("#cv-market-add-item")
        title = harness.wait_until(lambda: text_of("#cv-market-add h2"), 10)
        checks.check(title == "Add Item to Watchlist", f"the watchlist's dialog has its own title ({title!r})")
        shoot("watchlist-add")
        run("const i = document.getElementById('cv-market-add-input'); i.value = '13468';")
        click("#cv-market-add-go")
        gone = harness.wait_until(lambda: not run("return !!document.getElementById('cv-market-add');"), 20)
        watched = harness.shell_state(driver, "marketWatchlist")[0]
        staples_after = json.load(open(box.config_file)).get("extraStapleItems", [])
        checks.check(gone and watched == [13468], f"the item joins the watchlist ({gone}, {watched})")
        checks.check(staples_after == staples_before, f"the staples are left alone ({staples_before} -> {staples_after})")
        listed = harness.wait_until(lambda: run(
            "return [...document.querySelectorAll('.cv-market-row')].map((r) => Number(r.dataset.itemId));"), 10)
        checks.check(listed == [13468], f"the watchlist shows the item ({listed})")

        # ---- the Codex search ----
        service.failing = True
        run("document.querySelector('.cv-nav-item[data-view=\"codex\"]').click();")
        harness.wait_until(lambda: run("return !!document.getElementById('cv-codex-search');"), 30)
        driver.type_into("#cv-codex-search", "Thunder")
        failure_told("#cv-codex-failed", "Could not load search results from Corvanthe Codex.", "Corvanthe Codex", "HTTP 500", "the Codex search")
        shoot("codex-500")
        closed_then_back("#cv-codex-failed", "Could not load search results from Corvanthe Codex.", "Corvanthe Codex",
                         "the Codex search", "codex-closed")
        found = harness.wait_until(lambda: run("return document.querySelectorAll('.cv-codex-result').length;"), 30)
        checks.check(found and not run("return !!document.getElementById('cv-codex-failed');"),
                     f"Retry once the service answers shows the results ({found})")
        # An item list while no realm of this edition has prices ends in "No recent AH data".
        run("localStorage.setItem('cv_market_lists_v1:forever', JSON.stringify([{ id: 'list-1', name: 'Raid Mats', itemIds: [13468, 13463] }]));")
        click(".cv-codex-clear")
        harness.wait_until(lambda: run("return !!document.querySelector('.cv-codex-list-card');"), 10)
        click(".cv-codex-list-card")
        prices = harness.wait_until(lambda: (lambda p: p if p and "Loading..." not in p else None)(
            run("return [...document.querySelectorAll('.cv-codex-list-price')].map((p) => p.innerText);")), 30)
        checks.check(prices == ["No recent AH data", "No recent AH data"], f"the list's prices end in No recent AH data ({prices})")
        shoot("codex-list-no-realm")

        # ---- the armory's character page, and Publish in the planner ----
        service.failing = True
        run("document.querySelector('.cv-nav-item[data-view=\"armory\"]').click();")
        harness.wait_until(lambda: run("return !!document.getElementById('cv-armory-open-planner');"), 30)
        shoot("armory-directory")
        run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'character', realm: 'ashfall', name: 'Brambleton' }, 'forever');")
        failure_told("#cv-armory-failed", "Could not load this character from the Corvanthe Armory.", "The Corvanthe Armory", "HTTP 500",
                     "the armory's character page")
        checks.check("Character Armory Not Found" not in text_of(".cv-armory"), "a failing service is not a missing character")
        shoot("armory-character-500")
        closed_then_back("#cv-armory-failed", "Could not load this character from the Corvanthe Armory.", "The Corvanthe Armory",
                         "the armory's character page")
        banner = harness.wait_until(lambda: text_of(".cv-armory-banner"), 30)
        checks.check("Brambleton" in banner, f"Retry once the service answers shows the character ({banner[:40]!r})")

        run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'build', code: 'fl4ky' }, 'forever');")
        harness.wait_until(lambda: BUILD["title"] in text_of(".cv-armory-banner"), 20)
        click("#cv-armory-tab-checklist")
        line = harness.wait_until(lambda: run(
            "return [...document.querySelectorAll('.cv-checklist p')].map((p) => p.innerText).find((t) => t.startsWith('Compare')) || '';"), 10)
        checks.check(line.startswith(f"Compare {BUILD['title']} against any Gear Planner"), f"the shared build's checklist names it ({line!r})")
        shoot("armory-build-checklist")

        run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'planner' }, 'forever');")
        harness.wait_until(lambda: run("return !!document.getElementById('cv-armory-publish');"), 10)
        for how, url, want in [("HTTP 500", service.base, "The Corvanthe Armory answered with an error (HTTP 500)."),
                               ("closed port", closed, f"The Corvanthe Armory {REACH}")]:
            service.failing = True
            serve_from(url)
            click("#cv-armory-publish")
            told = harness.wait_until(lambda: text_of("#cv-armory-publish-error"), 30)
            checks.check(told == want, f"Publish, {how}: the failure named ({told!r})")
            if how == "HTTP 500":
                shoot("armory-publish-500")
        serve_from(service.base)
        service.failing = False

        # ---- the guide's help points at the install that is there ----
        run("document.querySelector('.cv-nav-item[data-view=\"guide\"]').click();")
        harness.wait_until(lambda: run("return !!document.querySelector('[data-action=help]');"), 30)
        click("[data-action=help]")
        helped = harness.wait_until(lambda: text_of("#cv-guide-help"), 10)
        banner = text_of(".cv-guide-banner")
        checks.check('"Install Companion Addon" on the banner above the route' in helped and "Install Companion Addon" in banner
                     and "guide header" not in helped, f"the help names the banner's install button ({banner[:60]!r})")
        shoot("guide-help")
        run("document.querySelector('#cv-guide-help .cv-dialog-x').click();")

        # ---- the parses view at 800 x 600, no local logs ----
        run("document.querySelector('.cv-nav-item[data-view=\"parses\"]').click();")
        listed = harness.wait_until(lambda: run("return document.querySelectorAll('.cv-report-list tr[data-code]').length;"), 30)
        checks.check(listed == 12, f"the report list shows the service's reports ({listed})")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            run("document.querySelector('.cv-view-host').scrollTop = 0;")
            top, inner = run("const r = document.querySelector('.cv-report-list tr[data-code]').getBoundingClientRect();"
                             "return [Math.round(r.top), window.innerHeight];")
            checks.check(0 < top < inner / 2, f"parses at {width}x{height}: the first report row starts in the upper half ({top} of {inner})")
        driver.resize(1060, 680)
        shoot("parses-no-logs")

        # ---- the trade skills: a cooldown's profit in the market's money format ----
        harness.touch(os.path.join(forever, "Interface", "AddOns", "CorvantheCompanion", "CorvantheCompanion.toc"), "## Title: Corvanthe\n")
        run("document.querySelector('.cv-nav-item[data-view=\"tradeskills\"]').click();")
        profit = harness.wait_until(lambda: run(
            "return [...document.querySelectorAll('.cv-cooldown-row .cv-pill')].map((p) => p.innerText).find((t) => t.endsWith('profit')) || '';"), 30)
        checks.check(profit == "-6g profit", f"the cooldown's profit is written as the market writes money ({profit!r})")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            crossed = run(r"""
              const out = [];
              for (const row of document.querySelectorAll('.cv-cooldown-row')) {
                const cells = [...row.children].map((c) => [c, c.getBoundingClientRect()]);
                for (let i = 0; i < cells.length; i++) for (let j = i + 1; j < cells.length; j++) {
                  const [a, ra] = cells[i], [b, rb] = cells[j];
                  if (ra.left < rb.right - 1 && rb.left < ra.right - 1) out.push(`${a.className} / ${b.className}`);
                }
                for (const [cell, rc] of cells) if (cell.scrollWidth > cell.clientWidth + 1 && getComputedStyle(cell).textOverflow !== 'ellipsis')
                  out.push(`cut: ${cell.className}`);
              }
              return out;""")
            checks.check(not crossed, f"trade skills at {width}x{height}: the cooldown's cells neither overlap nor are cut ({crossed})")
        driver.resize(1060, 680)
        shoot("tradeskills-profit")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
