#!/usr/bin/env python3
"""End-to-end test of the parses view's Warcraft Logs kind on the real program driven through
WebKitWebDriver, against a fake Warcraft Logs of our own on loopback (client-credentials token
endpoint with the Basic header and body checked; GraphQL POSTs answered by their aliases):

- the setup card takes a client id and secret; "Verify & Connect" fetches a token and reads
  the rate limit with its bearer, and the pill turns connected;
- "Analyze Raid" coaches a report of two dozen boss pulls and twenty-five raiders with long
  names; the findings and the pulls are listed, a pull opens its ability table;
- a finding's market button opens the market screen searching for its consumable;
- every link of the tab (the API clients page, the help dialog's links, the report and the
  pull on the site, the character's claim page, profile and recent reports) hands its page to
  the desktop's opener; Escape closes the help dialog; a blank secret's error in the toast
  gives way to the connect's success.

    wcl_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the setup card and the coach are
saved at 1060x680, 800x600 and 1600x1000.
"""
import base64
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from parses_test import click, click_text, text_of  # noqa: E402

CLIENT_ID, SECRET, TOKEN = "9a1f-client-id", "s3cret-value", "wcl-token-1"
CODE = "ABCDEFGH12345678"
SITES = ["www", "fresh", "classic", "vanilla", "sod", "forever"]
SIZES = harness.SCREEN_SIZES
SHELL = "window.__CORVANTHE_SHELL__"
REFRESH = "await shell.reloadConfig()"
BOSSES = ["Anub'Rekhan", "Grand Widow Faerlina", "Maexxna", "Noth the Plaguebringer", "Heigan the Unclean",
          "Loatheb", "Instructor Razuvious", "Gothik the Harvester", "The Four Horsemen", "Patchwerk",
          "Grobbulus", "Gluth", "Thaddius", "Sapphiron", "Kel'Thuzad", "Stalagg and Feugen the Twin Guardians"]
RECENT = "RECENTabcd123456"
CLASSES = ["Mage", "Warlock", "Priest", "Warrior", "Rogue", "Hunter", "Druid", "Paladin", "Shaman"]
PULLS = 24
PLAYERS = 25
FIREBALL = 133


def raider(i):
    return ["Aria", "Bartholomewthegreat", "Cassandrielle", "Dornakthebold", "Evangelinestar"][i % 5] + "abcdefghijklmnopqrstuvwxy"[i]


def fight(i):
    kill = i % 4 != 3
    start = 1_000_000 * (i + 1)
    return {"id": i + 1, "encounterID": 1100 + i % len(BOSSES), "name": BOSSES[i % len(BOSSES)], "kill": kill,
            "startTime": start, "endTime": start + 240_000 + i * 3000, "bossPercentage": 0 if kill else 31.5,
            "friendlyPlayers": list(range(1, PLAYERS + 1))}


def report():
    fights = [{"id": 90, "encounterID": 0, "name": "Trash", "startTime": 0, "endTime": 60000,
               "friendlyPlayers": list(range(1, PLAYERS + 1))}] + [fight(i) for i in range(PULLS)]
    actors = [{"id": i + 1, "name": raider(i), "subType": "Mage" if i == 0 else CLASSES[i % len(CLASSES)]}
              for i in range(PLAYERS)]
    rankings = [{"fightID": i + 1, "roles": {"dps": {"characters": [
        {"name": raider(0), "id": 555, "rankPercent": 40 + i * 2.3, "spec": "Fire", "totalParses": 30,
         "class": "Mage", "server": {"name": "Argent Dawn", "region": "EU"}}]}}} for i in range(PULLS) if fight(i)["kill"]]
    return {"reportData": {"report": {
        "title": "<Knights of the Ember Throne> Naxxramas Full Clear — Tuesday Alt Run (pugs welcome)",
        "startTime": 1767000000000, "zone": {"id": 1006, "name": "Naxxramas"},
        "masterData": {"actors": actors, "abilities": [{"gameID": FIREBALL, "name": "Fireball"},
                                                         {"gameID": 28531, "name": "Frost Aura of Sapphiron"}]},
        "fights": fights, "rankings": {"data": rankings}}}}


def events():
    damage, deaths = [], []
    for i in range(PULLS):
        start = fight(i)["startTime"]
        damage += [{"timestamp": start + 1000 + k, "abilityGameID": FIREBALL, "hitType": 0} for k in range(i % 3)]
        if i % 5 == 2:
            deaths.append({"timestamp": start + 100_000, "killingAbilityGameID": 28531})
    ci = [{"fight": i + 1, "sourceID": 1, "auras": [], "gear": []} for i in range(PULLS)]
    return {"reportData": {"report": {"ci": {"data": ci}, "deaths": {"data": deaths}, "casts": {"data": []},
                                      "dmg": {"data": damage}, "buffs": {"data": []}}}}


def tables(query):
    out = {}
    for n in re.findall(r"f(\d+)_raid", query):
        i = int(n) - 1
        duration = fight(i)["endTime"] - fight(i)["startTime"]
        out[f"f{n}_raid"] = {"data": {"entries": [
            {"id": p + 1, "total": 1_400_000 - p * 31_000 + i * 900, "activeTime": duration * (0.9 if p == 0 and i % 6 == 1 else 0.99)}
            for p in range(PLAYERS)]}}
        out[f"f{n}_pdmg"] = {"data": {"entries": [
            {"guid": FIREBALL, "name": "Fireball", "total": 1_200_000, "hitCount": 110, "critHitCount": 31,
             "targets": [{"name": BOSSES[i % len(BOSSES)], "total": 1_080_000}, {"name": "Plagued Construct of the Necropolis", "total": 120_000}]},
            {"guid": 2136, "name": "Fire Blast", "total": 200_000, "hitCount": 30, "critHitCount": 9,
             "targets": [{"name": BOSSES[i % len(BOSSES)], "total": 200_000}]}]}}
        out[f"f{n}_pcasts"] = {"data": {"entries": [{"guid": FIREBALL, "total": 110}, {"guid": 2136, "total": 30}]}}
        out[f"f{n}_pbuffs"] = {"data": {"auras": [{"guid": 17539, "name": "Greater Arcane Elixir", "totalUptime": duration, "totalUses": 1}]}}
    return {"reportData": {"report": out}}


class FakeWarcraftLogs(harness.WebService):
    """The token endpoint and the GraphQL API of every site word; with `token_down` (a reply)
    the token endpoint answers it in place of a token."""

    token_down = None

    def details(self, headers, body):
        return {"body": body.decode("utf-8", "replace")}

    def route(self, method, path, query, headers, body):
        match = re.fullmatch(r"/([a-z]+)/oauth/token", path)
        if match and method == "POST" and self.token_down:
            return self.token_down
        if match and method == "POST":
            basic = "Basic " + base64.b64encode(f"{CLIENT_ID}:{SECRET}".encode()).decode()
            if (headers.get("Authorization") != basic or body != b"grant_type=client_credentials"
                    or headers.get("Content-Type") != "application/x-www-form-urlencoded"):
                return 401, {"error": "invalid_client", "error_description": "Client authentication failed"}
            return 200, {"access_token": TOKEN, "token_type": "Bearer", "expires_in": 3600}
        if not re.fullmatch(r"/([a-z]+)/api/v2/client", path) or method != "POST":
            return 404, {"error": "Not found"}
        if headers.get("Authorization") != "Bearer " + TOKEN:
            return 401, {"error": "Unauthenticated."}
        q = json.loads(body).get("query", "")
        if "rateLimitData" in q:
            return 200, {"data": {"rateLimitData": {"limitPerHour": 3600, "pointsSpentThisHour": 12.5, "pointsResetIn": 1800}}}
        if "zoneRankings(" in q:
            return 200, {"data": {"characterData": {"character": {"zoneRankings": {
                "bestPerformanceAverage": 71.5, "medianPerformanceAverage": 55.2, "allStars": [],
                "rankings": [{"encounter": {"id": 1100, "name": BOSSES[0]}, "rankPercent": 71.5, "medianPercent": 55.2,
                              "bestAmount": 1450.5, "totalKills": 3, "fastestKill": 201000}]}}}}}
        if "characterData { character(" in q:
            return 200, {"data": {"characterData": {"character": {
                "id": 555, "name": raider(0), "classID": 4, "level": 60,
                "server": {"name": "Argent Dawn", "slug": "argent-dawn", "region": {"slug": "eu", "compactName": "EU"}},
                "recentReports": {"data": [{"code": RECENT, "title": "Tuesday Naxx", "startTime": 1767000000000,
                                            "endTime": 1767010000000, "zone": {"id": 1006, "name": "Naxxramas"}}]}}}}}
        if "worldData { expansions" in q:
            return 200, {"data": {"worldData": {"expansions": [{"id": 1, "zones": [
                {"id": 1006, "name": "Naxxramas", "encounters": [{"id": 1100}]}]}]}}}
        if "report(code: $code) { title" in q:
            return 200, {"data": report()}
        if "ci: events(fightIDs: [" in q and "$pid" in q:
            return 200, {"data": events()}
        if "_raid: table" in q:
            return 200, {"data": tables(q)}
        encounters = re.findall(r"e(\d+): encounter", q)
        if "p1: characterRankings" in q:
            page = {"rankings": [{"amount": 9000 - i * 40} for i in range(100)]}
            return 200, {"data": {"worldData": {f"e{e}": {"p1": page, "p2": page} for e in encounters}}}
        if "{ characterRankings(" in q:
            return 200, {"data": {"worldData": {f"e{e}": {"characterRankings": {"rankings": [
                {"name": "Topperofthenecropolis", "amount": 9100, "duration": 200000,
                 "report": {"code": "BENCHabcd1234567", "fightID": 3}}]}} for e in encounters}}}
        benches = re.findall(r"r(\d+): report\(code:", q)
        if benches:
            return 200, {"data": {"reportData": {f"r{n}": {
                "masterData": {"actors": [{"id": 7, "name": "Topperofthenecropolis"}]},
                "fights": [{"id": 3, "startTime": 0, "endTime": 200000}],
                "ci": {"data": [{"sourceID": 7, "gear": [], "auras": [
                    {"ability": 17628, "name": "Flask of Supreme Power"},
                    {"ability": 17539, "name": "Greater Arcane Elixir"}]}]}} for n in benches}}}
        tabled = re.findall(r"d(\d+): report\(code:", q)
        if tabled:
            return 200, {"data": {"reportData": {f"d{n}": {
                "pdmg": {"data": {"entries": [{"guid": FIREBALL, "name": "Fireball", "total": 900,
                                               "targets": [{"name": "Boss", "total": 900}]}]}},
                "pcasts": {"data": {"entries": [{"guid": FIREBALL, "total": 100}]}},
                "pbuffs": {"data": {"auras": []}}} for n in tabled}}}
        print("unexpected query:", q[:300], file=sys.stderr)
        return 200, {"errors": [{"message": "unexpected query"}]}

    def graphql(self):
        with self.lock:
            return [json.loads(r["body"]) | {"auth": r["auth"], "path": r["path"]}
                    for r in self.seen if r["path"].endswith("/api/v2/client")]


def opens(box, action, want):
    """Runs `action` (a click) and waits until the desktop's opener is handed one page that
    `want` (the address, or a test of it) accepts; answers (whether it was, what was opened)."""
    before = len(harness.opened_urls(box))
    action()
    accept = want if callable(want) else (lambda url: url == want)
    fresh = lambda: harness.opened_urls(box)[before:]  # noqa: E731
    harness.wait_until(lambda: len(fresh()) >= 1, 15)
    return len(fresh()) == 1 and accept(fresh()[0]), fresh()


def clashes(driver):
    """Elements of the tab that reach past the window's right edge, or sibling cards that overlap."""
    return driver.run(
        "const w = document.documentElement.clientWidth; const out = [];"
        "for (const n of document.querySelectorAll('.wcl-tab *')) {"
        "  const r = n.getBoundingClientRect(); if (r.width === 0) continue;"
        "  if (r.right > w + 1 && !n.closest('.wcl-pull-body')) out.push(n.tagName + '.' + n.className + ' ' + Math.round(r.right));"
        "}"
        "for (const list of document.querySelectorAll('.wcl-findings, .wcl-pulls, .wcl-figures, .wcl-head')) {"
        "  const kids = [...list.children].map(k => [k, k.getBoundingClientRect()]).filter(([, r]) => r.width > 0);"
        "  for (let i = 0; i < kids.length; ++i) for (let j = i + 1; j < kids.length; ++j) {"
        "    const [a, ra] = kids[i], [b, rb] = kids[j];"
        "    if (ra.left < rb.right - 1 && rb.left < ra.right - 1 && ra.top < rb.bottom - 1 && rb.top < ra.bottom - 1)"
        "      out.push('overlap ' + a.className + ' / ' + b.className);"
        "  }"
        "} return out.slice(0, 5);")


def shoot_sizes(driver, checks, shots, name):
    for width, height in SIZES:
        driver.resize(width, height)
        out = clashes(driver)
        checks.check(not out, f"{name} at {width}x{height}: nothing cut off or overlapping ({out})")
        if shots:
            driver.run(f"{SHELL}.clearToast && {SHELL}.clearToast();")
            driver.run("document.activeElement && document.activeElement.blur();")
            harness.settle_for_screenshot(driver, 5, 5)
            driver.screenshot(os.path.join(shots, f"wcl-{name}-{width}x{height}.png"))
    driver.resize(1060, 680)


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1700x1100")
    service = FakeWarcraftLogs()
    box = harness.Sandbox("wcl")
    harness.wtf_home(box.root)
    box.write_config(closeToTray=False)
    endpoints = {"wclSites": {site: f"{service.base}/{site}" for site in SITES}}
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps(endpoints)))
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.resize(1060, 680)
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)
        driver.run("document.querySelector('.cv-nav-item[data-view=\"parses\"]').click();")
        harness.wait_until(lambda: click(driver, "[data-kind=wcl]"), 20)
        setup = harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-setup input[type=password]');"), 20)
        checks.check(setup, "the kind opens on its setup card while not connected")
        shoot_sizes(driver, checks, shots, "setup")

        # ---- the setup card's and the help dialog's links, on the configured sites; Escape
        # closes the dialog ----
        clients = f"{service.base}/www/api/clients"
        ok, seen = opens(box, lambda: click_text(driver, ".wcl-setup button", "Open WCL API Clients"), clients)
        checks.check(ok, f"Open WCL API Clients hands {clients} to the opener ({seen})")
        click_text(driver, ".wcl-head button", "(?) Setup & Guide")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#wcl-help .cv-dialog');"), 10)
        ok, seen = opens(box, lambda: click_text(driver, "#wcl-help a", "Warcraft Logs API Clients"), clients)
        checks.check(ok, f"the help dialog's API clients link hands {clients} to the opener ({seen})")
        click_text(driver, "#wcl-help .cv-tab", "Claim")
        claim = f"{service.base}/www/profile"
        harness.wait_until(lambda: text_of(driver, "#wcl-help a") == claim, 10)
        ok, seen = opens(box, lambda: click_text(driver, "#wcl-help a", claim), claim)
        checks.check(ok, f"the help dialog's claim link hands {claim} to the opener ({seen})")
        click_text(driver, "#wcl-help .cv-tab", "API Setup")
        if shots:
            for width, height in SIZES:
                driver.resize(width, height)
                harness.settle_for_screenshot(driver, 5, 5)
                driver.screenshot(os.path.join(shots, f"wcl-help-{width}x{height}.png"))
            driver.resize(1060, 680)
        harness.press_escape(driver)
        closed = harness.wait_until(lambda: not driver.run("return !!document.getElementById('wcl-help');"), 10)
        checks.check(closed, "Escape closes the Setup & Guide dialog")

        # ---- connect ----
        # Typed key by key while the shell draws again (a toast and a settings read) half way:
        # each field keeps all of it, its focus and caret; the token request carries exactly it.
        for css, value in [(".wcl-setup input[data-field=client-id]", CLIENT_ID), (".wcl-setup input[type=password]", SECRET)]:
            half = len(value) // 2
            got = harness.type_across_redraw(driver, css, value[:half], value[half:], REFRESH)
            checks.check(list(got) == [value, True, len(value)], f"{css} keeps what is typed, its focus and caret across a redraw ({got})")

        # The token endpoint failing with an HTML page: told once, in the card, as the service
        # failing; the fields keep what was typed for the next try.
        # Each way it fails is told in the program's one sentence, never a parser's words.
        for how, reply, down in [
            ("500 with HTML", (500, b"<html><body><h1>500 Internal Server Error</h1><p>nginx</p></body></html>", "text/html"),
             "Warcraft Logs answered with an error (HTTP 500)."),
            ("504 with its own text", (504, {"error": "upstream request timed out"}),
             "Warcraft Logs answered with an error (HTTP 504): upstream request timed out."),
            ("200 that does not read", (200, b'{"access_token": ', "application/json"),
             "Warcraft Logs sent an answer that could not be read."),
            ("500 with HTML", (500, b"<html><body><h1>500 Internal Server Error</h1><p>nginx</p></body></html>", "text/html"),
             "Warcraft Logs answered with an error (HTTP 500)."),
        ]:
            service.token_down = reply
            click_text(driver, ".wcl-setup button", "Verify & Connect")
            told = harness.wait_until(lambda: driver.run(
                "return [...document.querySelectorAll('.wcl-tab [role=alert]')].map(n => n.innerText.trim());") == [down], 30)
            shown = driver.run("return [...document.querySelectorAll('.wcl-tab [role=alert]')].map(n => n.innerText.trim());")
            checks.check(told and harness.toast(driver) != down, f"a token endpoint answering {how} is told once ({shown}; toast {harness.toast(driver)!r})")
        kept = driver.run("return [...document.querySelectorAll('.wcl-setup input')].map(i => i.value);")
        checks.check(kept == [CLIENT_ID, SECRET], f"the fields keep the client id and the secret after the failed verify ({kept})")
        shoot_sizes(driver, checks, shots, "token-down")

        # The same failure from the help dialog shows inside the dialog's box at every size.
        click_text(driver, ".wcl-head button", "(?) Setup & Guide")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#wcl-help .cv-dialog');"), 10)
        click_text(driver, "#wcl-help button", "Verify & Save Credentials")
        inside = harness.wait_until(lambda: text_of(driver, "#wcl-help .cv-dialog .cv-dialog-error") == down, 30)
        checks.check(inside, f"the help dialog shows the failure in its box ({text_of(driver, '#wcl-help .cv-dialog-error')})")
        for width, height in SIZES:
            driver.resize(width, height)
            seen = driver.run(
                "const box = document.querySelector('#wcl-help .cv-dialog').getBoundingClientRect();"
                "const e = document.querySelector('#wcl-help .cv-dialog-error').getBoundingClientRect();"
                "const top = document.elementFromPoint(e.left + e.width / 2, e.top + e.height / 2);"
                "return e.height > 0 && e.top >= box.top && e.bottom <= box.bottom && e.bottom <= innerHeight"
                " && !!top && !!top.closest('#wcl-help .cv-dialog-error');")
            checks.check(seen, f"at {width}x{height} the dialog's error is in view inside its box")
            if shots:
                harness.settle_for_screenshot(driver, 5, 5)
                driver.screenshot(os.path.join(shots, f"wcl-help-error-{width}x{height}.png"))
        driver.resize(1060, 680)
        driver.run("document.querySelector('#wcl-help .cv-dialog-x').click();")
        harness.wait_until(lambda: not driver.run("return !!document.getElementById('wcl-help');"), 10)
        service.token_down = None
        # A blank secret is told in the toast; the connect that follows is told there too.
        secret_field = ".wcl-setup input[type=password]"
        set_value = ("const f = document.querySelector(arguments[0]); f.value = arguments[1];"
                     " f.dispatchEvent(new Event('input', { bubbles: true }));")
        driver.run(set_value, secret_field, "")
        harness.watch_toasts(driver)
        click_text(driver, ".wcl-setup button", "Verify & Connect")
        blank = "Paste both your Client ID and Client Secret first."
        checks.check(harness.wait_until(lambda: harness.toast(driver) == blank, 10), f"a blank secret is told ({harness.toast(driver)})")
        driver.run(set_value, secret_field, SECRET)
        click_text(driver, ".wcl-setup button", "Verify & Connect")
        connected = harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-head .cv-pill.cv-ok');"), 30)
        checks.check(connected, f"the pill turns connected ({harness.toast(driver)})")
        told = harness.wait_until(lambda: harness.toasts_seen(driver)[-1:] == ["Connected to Warcraft Logs v2 API!"], 10)
        checks.check(told, f"the connect's success replaces the blank secret's error in the toast ({harness.toasts_seen(driver)})")
        tokens = service.requests("POST", "/www/oauth/token")
        checks.check(bool(tokens) and tokens[0]["body"] == "grant_type=client_credentials", f"a token is fetched from www ({tokens})")
        asked = service.graphql()
        checks.check(bool(asked) and all(q["auth"] == f"Bearer {TOKEN}" and q["path"] == "/www/api/v2/client" for q in asked),
                     f"the API is asked with the bearer at the retail site ({asked[:2]})")
        config = json.load(open(box.config_file))
        checks.check(config.get("wclClientId") == CLIENT_ID, "the client id is saved")

        # ---- analyse ----
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-report-input');"), 20)
        got = harness.type_across_redraw(driver, ".wcl-report-input", CODE[:8], CODE[8:], REFRESH)
        checks.check(list(got) == [CODE, True, len(CODE)], f"the report code keeps what is typed, its focus and caret across a redraw ({got})")
        click_text(driver, ".wcl-report-bar button", "Analyze Raid")
        count = "return document.querySelectorAll('.wcl-pull').length;"
        coached = harness.wait_until(lambda: driver.run(count) == PULLS, 60)
        checks.check(coached, f"the coach lists every boss pull ({driver.run(count)}; {harness.toast(driver)})")
        players = driver.run("return document.querySelectorAll('.wcl-players .cv-chip').length;")
        checks.check(players == PLAYERS, f"every raider is offered ({players})")
        titles = driver.run("return [...document.querySelectorAll('.wcl-finding h4')].map(n => n.innerText);")
        checks.check(any("Consumables" in t for t in titles), f"the findings include missed consumables ({titles})")
        variables = [q.get("variables") for q in service.graphql() if "report(code: $code) { title" in q["query"]]
        checks.check(variables == [{"code": CODE}], f"the report code travels in the variables ({variables})")
        driver.run("const p = document.querySelector('.wcl-pull-head'); p && p.click();")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-abilities');"), 10)
        shoot_sizes(driver, checks, shots, "coach")
        driver.run("document.querySelector('.wcl-findings').scrollIntoView();")
        shoot_sizes(driver, checks, shots, "findings")

        # ---- the report's, a pull's and the character's pages ----
        site = f"{service.base}/www"
        ok, seen = opens(box, lambda: click_text(driver, ".wcl-banner button", "Open on WCL"), f"{site}/reports/{CODE}")
        checks.check(ok, f"Open on WCL hands the report's page to the opener ({seen})")
        if not driver.run("return !!document.querySelector('.wcl-pull-body');"):
            driver.run("document.querySelector('.wcl-pull-head').click();")
            harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-pull-body');"), 10)
        ok, seen = opens(box, lambda: click_text(driver, ".wcl-pull-body button", "Inspect Pull on WCL"),
                         lambda url: url.startswith(f"{site}/reports/{CODE}?type=damage-done&fight="))
        checks.check(ok, f"Inspect Pull on WCL hands the pull's page to the opener ({seen})")
        scorecard = click_text(driver, ".wcl-banner button", "Character Scorecard →")
        checks.check(scorecard, "the analysed player offers the character scorecard")
        profiled = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.wcl-tab button')].some(b => b.innerText.trim() === 'Claim on WCL');"), 30)
        checks.check(profiled, f"the character's scorecard loads ({harness.toast(driver)})")
        for label, page in [("Claim on WCL", f"{site}/profile"), ("WCL Profile", f"{site}/character/id/555"),
                            ("Naxxramas — Tuesday Naxx", f"{site}/reports/{RECENT}")]:
            ok, seen = opens(box, lambda: click_text(driver, ".wcl-tab button", label), page)
            checks.check(ok, f"{label} hands {page} to the opener ({seen})")
        click_text(driver, ".wcl-head .cv-tab", "Report Coach")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.wcl-findings');"), 10)

        # ---- follow a finding ----
        followed = click_text(driver, ".wcl-finding .wcl-market-term", "Flask of Supreme Power")
        checks.check(followed, "the consumables finding offers a market search")
        market = harness.wait_until(lambda: harness.shell_state(driver, "view", "viewOptions") == ["market", {"search": "Flask of Supreme Power"}], 20)
        checks.check(market, f"the market opens on the consumable ({harness.shell_state(driver, 'view', 'viewOptions')})")
    finally:
        web.close()
        service.close()
        box.cleanup()
    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
