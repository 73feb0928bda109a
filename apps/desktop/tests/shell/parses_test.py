#!/usr/bin/env python3
"""End-to-end test of the parses view on the real program driven through WebKitWebDriver,
signed in (a stored session) against a fake logs service of our own on loopback:

- the client's Logs folder holds a generated raid log; "Preview Locally" opens the local
  report, the Deaths tab lists the deaths of the open fight and Raw Events pages to its
  second page (events 151-300);
- "Archive Locally (.txt.gz)" rotates the log into the archive drawer, whose row says
  "Local only";
- the row's "Upload to Cloud" sends the archive to the service with the session's bearer;
  the report opens with its code, its fight read through the logs pass-through;
- the report list shows the service's reports, each column whole (a table wider than its card
  scrolls sideways inside it).

    parses_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

The log comes from the combat-log generator named by CORVANTHE_LOG_GENERATOR. With a
screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the list, the local report, the drawer
and the uploaded report are saved at 1060x680, 800x600 and 1600x1000.
"""
import json
import os
import re
import subprocess
import sys
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 42, "bnetSub": "sub-42", "battletag": "Ana#1234", "createdAt": 1700000000}
SESSION = {"token": "tok-logs", "user": USER, "loggedInAt": 1700000000}
CODE = "CV0A1B2C3D4E5F"
GUILDS = [{"id": 7, "name": "Knights of the Ember Throne", "realm": "Stormrage", "role": "officer"},
          {"id": 9, "name": "Order of the Silver Dawn Reclaimers", "realm": "Mankrik", "role": "member"}]
SIZES = harness.SCREEN_SIZES
SHELL = "window.__CORVANTHE_SHELL__"
ZONES = ["Molten Core", "Blackwing Lair", "Temple of Ahn'Qiraj", "Naxxramas", "Zul'Gurub", "Onyxia's Lair"]


def listed_reports():
    reports = []
    for i in range(36):
        zone = ZONES[i % len(ZONES)]
        reports.append({
            "code": f"CV{0xA0000000 + i * 7919:010X}", "title": f"<Knights of the Ember Throne> {zone} Full Clear — Week {i + 1} (alt run, pugs welcome)",
            "zoneName": zone, "flavor": "retail", "realm": "Stormrage", "authorName": "Ana", "authorUserId": 7 + i,
            "startedAt": 1700000000 + i * 86400, "durationMs": 3_600_000 + i * 61_000, "bossKills": 4 + i % 6,
            "wipes": i % 3, "hasRawLog": i % 2 == 0, "rawGzBytes": 1_200_000, "createdAt": 1700000000 + i * 86400,
            "visibility": ["public", "guild", "private"][i % 3], "guildName": "Knights of the Ember Throne",
            "participants": [], "fights": [], "playerCount": 20 + i % 20,
        })
    return reports


class FakeLogsService(harness.WebService):
    """The account endpoints the shell reads, the guilds, and the logs reads, upload and
    visibility of one uploaded report."""

    def __init__(self):
        self.preview = None  # the local preview the uploaded report is made of
        self.failing = set()  # paths answered with an HTML error page of HTTP 500
        super().__init__()

    def details(self, headers, body):
        # JSON bodies are kept; an uploaded log only by its size.
        if headers.get("Content-Type") == "application/json":
            return {"body": body.decode("utf-8", "replace")}
        return {"size": len(body)}

    def route(self, method, path, query, headers, body):
        authorized = headers.get("Authorization") == "Bearer " + SESSION["token"]
        if path in self.failing:
            return 500, b"<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html"
        account = harness.account_reply(self, path, authorized, USER)
        if account:
            return account
        if path == "/api/v1/guilds":
            return (200, {"guilds": GUILDS}) if authorized else (401, {"error": "Sign in first"})
        if path == "/api/v1/logs/upload-raw" and method == "POST":
            if not authorized:
                return 401, {"error": "Sign in first"}
            return 200, {"code": CODE, "merged": False, "deduplicated": False, "overview": self.overview()}
        if path == "/api/v1/logs/reports":
            return 200, {"reports": listed_reports()}
        if path == "/api/v1/logs/rankings":
            return 200, {"rankings": [
                {"name": f"{name}-{'Stormrage' if i % 2 else 'Mankrik'}", "className": cls, "specName": spec,
                 "encounterName": ["Ragnaros", "Nefarian", "Kel'Thuzad", "C'Thun the Ancient Whisperer"][i % 4],
                 "amount": 2400 - i * 37, "reportCode": f"CV{0xB0000000 + i:010X}", "fightId": 3}
                for i, (name, cls, spec) in enumerate([("Jaina", "Mage", "Fire"), ("Thrall", "Shaman", "Elemental"),
                                                       ("Guldan", "Warlock", "Destruction"), ("Rexxar", "Hunter", "Marksmanship")] * 8)]}
        if path == "/api/v1/logs/character":
            name = dict(urllib.parse.parse_qsl(query)).get("name", "")
            return 200, {"name": name, "realm": "Stormrage", "parses": [
                {"encounterName": boss, "className": "Mage", "specName": "Fire", "dps": 1800 + i * 91,
                 "parsePct": 99 - i * 7, "reportCode": f"CV{0xC0000000 + i:010X}", "fightId": i + 1}
                for i, boss in enumerate(["Lucifron", "Magmadar", "Gehennas", "Garr", "Baron Geddon", "Shazzrah",
                                          "Sulfuron Harbinger", "Golemagg the Incinerator", "Majordomo Executus", "Ragnaros"])]}
        prefix = f"/api/v1/logs/reports/{CODE}"
        if path == prefix + "/visibility" and method == "POST":
            return 200, {"ok": True}
        if path == prefix and self.preview:
            return 200, self.overview()
        match = re.fullmatch(re.escape(prefix) + r"/fights/(\d+)", path)
        if match and self.preview:
            fights = [f for f in self.preview["fights"] if f["summary"]["fightId"] == int(match.group(1))]
            return (200, fights[0]) if fights else (404, {"error": "Fight not found"})
        if path == prefix + "/events":
            return 200, {"hasRawLog": True, "totalMatched": 0, "offset": 0, "limit": 150, "events": []}
        return 404, {"error": "Not found"}

    def overview(self):
        overview = dict(self.preview["overview"], code=CODE, authorUserId=USER["id"], authorName="Ana",
                        visibility="public", hasRawLog=True, rawGzBytes=812_345)
        return overview


def click(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); if (!n || n.disabled) return false;"
                      " n.click(); return true;", css)


def click_text(driver, css, text):
    return driver.run("const n = [...document.querySelectorAll(arguments[0])].find(b => b.innerText.trim() === arguments[1]);"
                      " if (!n || n.disabled) return false; n.click(); return true;", css, text)


def text_of(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); return n ? n.innerText.trim() : '';", css) or ""


def overflowing(driver):
    """Elements of the view that reach past the window's right edge."""
    return driver.run(
        "const w = document.documentElement.clientWidth; const out = [];"
        "for (const n of document.querySelectorAll('section[data-view=parses] *')) {"
        "  const r = n.getBoundingClientRect(); if (r.width === 0) continue;"
        "  if (r.right > w + 1 && !n.closest('.cv-table-wrap')) out.push(n.tagName + '.' + n.className + ' ' + Math.round(r.right));"
        "} return out.slice(0, 5);")


def shoot_sizes(driver, checks, shots, name):
    for width, height in SIZES:
        driver.resize(width, height)
        out = overflowing(driver)
        checks.check(not out, f"{name} at {width}x{height}: nothing reaches past the window ({out})")
        if shots:
            driver.run(f"{SHELL}.clearToast && {SHELL}.clearToast();")
            driver.run("document.activeElement && document.activeElement.blur();")
            harness.settle_for_screenshot(driver, 5, 5)
            driver.screenshot(os.path.join(shots, f"parses-{name}-{width}x{height}.png"))
    driver.resize(1060, 680)


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1700x1100")
    generator = os.environ.get("CORVANTHE_LOG_GENERATOR")
    if not generator:
        print("CORVANTHE_LOG_GENERATOR names no combat-log generator", file=sys.stderr)
        return 1

    service = FakeLogsService()
    box = harness.Sandbox("parses")
    wtf = harness.wtf_home(box.root)
    logs = os.path.join(os.path.dirname(wtf), "Logs")
    os.makedirs(logs)
    log_path = os.path.join(logs, "WoWCombatLog-040126_200000.txt")
    with open(log_path, "wb") as f:
        subprocess.run([generator, "--seed", "3", "--bytes", "12000000", "--advanced"], stdout=f, check=True)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.resize(1060, 680)
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)
        driver.run("document.querySelector('.cv-nav-item[data-view=\"parses\"]').click();")
        listed = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-report-list tr[data-code]').length;") == 36, 30)
        checks.check(listed, "the report list shows the service's 36 reports")
        checks.check(not driver.run("return !!document.querySelector('.cv-view-host > .cv-loading');"),
                     "the shell's loading line is gone once the view is drawn")
        reads = [r for r in service.seen if r["path"] == "/api/v1/logs/reports"]
        checks.check(bool(reads) and reads[-1]["query"] == "flavor=retail&limit=40" and reads[-1]["auth"] == "Bearer tok-logs",
                     f"the list is read through the pass-through with the session ({reads[-1:]})")
        chosen = harness.wait_until(lambda: driver.run(
            "const s = document.getElementById('cv-log-file'); return s && s.value;"), 20)
        checks.check(chosen == log_path, f"the fixture log is selected ({chosen})")
        shoot_sizes(driver, checks, shots, "list")
        for width, height in SIZES:
            driver.resize(width, height)
            driver.run("document.querySelector('.cv-view-host').scrollTop = 0;")
            top, inner, tallest = driver.run(
                "const rows = [...document.querySelectorAll('.cv-report-list tr[data-code]')].map(r => r.getBoundingClientRect());"
                "return [rows.length ? Math.round(rows[0].top) : -1, window.innerHeight, Math.round(Math.max(...rows.map(r => r.height)))];")
            checks.check(0 < top < inner / 2, f"at {width}x{height} the first report row starts in the upper half ({top} of {inner})")
            checks.check(tallest <= 56, f"at {width}x{height} the report rows are compact (tallest {tallest}px)")
            # Every column whole: no title, zone or tag cut; a table wider than its card scrolls
            # sideways inside it, to its last column.
            cut = driver.run(
                "return [...document.querySelectorAll('.cv-report-list th, .cv-report-list td, .cv-report-list td *')]"
                ".filter(n => n.scrollWidth > n.clientWidth + 1).map(n => n.innerText.slice(0, 30)).slice(0, 5);")
            checks.check(cut == [], f"at {width}x{height} no report cell is cut ({cut})")
            reach = driver.run(
                "const w = document.querySelector('.cv-report-list .cv-table-wrap'); w.scrollLeft = w.scrollWidth;"
                "const last = document.querySelector('.cv-report-list th:last-child').getBoundingClientRect();"
                "const box = w.getBoundingClientRect(); const inside = last.right <= box.right + 1 && last.left >= box.left - 1;"
                "w.scrollLeft = 0; return inside;")
            checks.check(reach, f"at {width}x{height} the report table's last column is reached inside its card")
        driver.resize(1060, 680)

        # ---- the list's read failing: told in the list's place, with a Retry ----
        service.failing.add("/api/v1/logs/reports")
        click_text(driver, ".cv-report-list .cv-log-card-actions button", "Refresh")
        failed = harness.wait_until(lambda: text_of(driver, "#cv-reports-failed"), 20)
        checks.check(failed.startswith("Could not load the combat reports from Corvanthe Logs.") and "Retry" in failed
                     and not driver.run("return !!document.getElementById('cv-reports-empty');")
                     and not driver.run("return document.querySelectorAll('.cv-report-list tr[data-code]').length;"),
                     f"a list read answered with HTTP 500 shows the failure with a Retry, not the empty text ({failed})")
        shoot_sizes(driver, checks, shots, "list-failed")
        service.failing.clear()
        click(driver, "#cv-reports-failed [data-action=retry]")
        again = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-report-list tr[data-code]').length;") == 36, 20)
        checks.check(again and not driver.run("return !!document.getElementById('cv-reports-failed');"),
                     "Retry against the recovered service shows the reports")

        # The service not listening at all (the settings name a closed port), then back.
        def serve_from(url):
            return driver.run_async(
                "const done = arguments[arguments.length - 1]; const s = window.__CORVANTHE_SHELL__;"
                "s.saveSettings({ ...s.state.settings, marketServerUrl: arguments[0] }).then(() => done(true), e => done(String(e)));", url)
        serve_from(f"http://127.0.0.1:{harness.free_port()}")
        click_text(driver, ".cv-report-list .cv-log-card-actions button", "Refresh")
        failed = harness.wait_until(lambda: text_of(driver, "#cv-reports-failed"), 30)
        checks.check(failed.startswith("Could not load the combat reports from Corvanthe Logs.") and "Retry" in failed
                     and not driver.run("return !!document.getElementById('cv-reports-empty');"),
                     f"a list read from a closed port shows the failure with a Retry, not the empty text ({failed})")
        serve_from(service.base)
        click(driver, "#cv-reports-failed [data-action=retry]")
        again = harness.wait_until(lambda: driver.run(
            "return document.querySelectorAll('.cv-report-list tr[data-code]').length;") == 36, 20)
        checks.check(again, "Retry once the service listens again shows the reports")

        # ---- the page drawn again under the user's hands ----
        # A shell redraw with a toast and a new read of the report list (its Refresh).
        relist = ("const r = [...document.querySelectorAll('.cv-report-list .cv-log-card-actions button')]"
                  ".find(b => b.innerText.trim() === 'Refresh'); r && r.click()")
        driver.resize(800, 600)
        harness.wait_until(lambda: driver.run("return window.innerWidth;") < 840, 10)
        before, after = harness.scroll_across_redraw(driver, ".cv-view-host", relist)
        checks.check(before > 0 and after == before, f"the list scrolled half way keeps its place across a refresh ({before} -> {after})")
        driver.resize(1060, 680)
        driver.run("document.querySelector('.cv-view-host').scrollTop = 0;")
        for css, first, rest in [("#cv-report-search", "hyjal ", "summit")]:
            typed = first + rest
            got = harness.type_across_redraw(driver, css, first, rest, relist)
            checks.check(list(got) == [typed, True, len(typed)], f"{css} keeps what is typed, its focus and caret across a redraw ({got})")
            sent = harness.wait_until(lambda: [r for r in service.seen if r["path"] == "/api/v1/logs/reports"
                                               and dict(urllib.parse.parse_qsl(r["query"])).get("q") == typed], 20)
            last = [r["query"] for r in service.seen if r["path"] == "/api/v1/logs/reports"][-1:]
            checks.check(bool(sent) and last and dict(urllib.parse.parse_qsl(last[0])).get("q") == typed,
                         f"{css}: the list is read for what was typed ({last})")
            driver.run("const f = document.querySelector(arguments[0]); f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true }));", css)
            driver.run("document.activeElement && document.activeElement.blur();")

        # ---- local preview ----
        driver.type_into("#cv-log-title", "Knights of the Ember Throne — Molten Core Full Clear (Tuesday Alt Run)")
        click(driver, "#cv-preview")
        told = harness.wait_until(lambda: re.fullmatch(r"Opened instant local preview \((\d+) pulls parsed offline\)\.",
                                                       harness.toast(driver)), 60)
        checks.check(bool(told), f"the preview's toast ({harness.toast(driver)}; {harness.shell_state(driver, 'error')})")
        preview = harness.invoke(driver, "preview_local_combat_log", {
            "client": harness.shell_state(driver, "clients")[0][0], "logPath": log_path,
            "title": "Knights of the Ember Throne — Molten Core Full Clear (Tuesday Alt Run)"})
        checks.check(preview[0] == "ok", f"the preview command answers ({str(preview)[:200]})")
        # The page receives the very text the invoke tool prints, in the bridge's envelope:
        # the answer is written once on the worker and handed over as it is.
        invoke_bin = os.environ.get("CORVANTHE_INVOKE_BIN")
        if invoke_bin:
            preview_args = {"client": harness.shell_state(driver, "clients")[0][0], "logPath": log_path,
                            "title": "Knights of the Ember Throne — Molten Core Full Clear (Tuesday Alt Run)"}
            envelope = driver.run_async(
                "const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.corvanthe.postMessage(JSON.stringify("
                "{cmd: 'preview_local_combat_log', args: arguments[0]})).then(done, e => done('error: ' + e));",
                preview_args)
            printed = subprocess.run([invoke_bin, "preview_local_combat_log", json.dumps(preview_args)],
                                     env=box.env, capture_output=True, check=False)
            same_second = re.compile(r'"createdAt":\d+')
            want = same_second.sub('"createdAt":0', '{"ok":true,"value":' + printed.stdout.decode().rstrip("\n") + "}")
            got = same_second.sub('"createdAt":0', envelope if isinstance(envelope, str) else "")
            checks.check(printed.returncode == 0 and got == want,
                         f"the bridge hands the page the invoke tool's text ({len(got)} vs {len(want)} characters,"
                         f" {printed.stderr.decode()[:200]})")
        service.preview = preview[1] if preview[0] == "ok" else None
        with_deaths = next((f["summary"]["fightId"] for f in (service.preview or {}).get("fights", [])
                            if f["deaths"] and f["summary"]["isBoss"]), None)
        checks.check(with_deaths is not None, "a boss fight of the fixture has deaths")
        click(driver, f".cv-fight[data-fight='{with_deaths}']")
        click(driver, "[data-tab=deaths]")
        deaths = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-death').length;"), 20)
        tab = text_of(driver, "[data-tab=deaths]")
        checks.check(deaths and tab == f"Deaths ({deaths})", f"the Deaths tab lists the deaths ({tab}, {deaths})")
        shoot_sizes(driver, checks, shots, "deaths")
        click(driver, "[data-tab=replay]")
        frames = next(f for f in service.preview["fights"] if f["summary"]["fightId"] == with_deaths).get("replayFrames", [])
        fullest = max(range(len(frames)), key=lambda i: len(frames[i]["samples"])) if frames else 0
        driver.run("const s = document.querySelector('.cv-replay-slider'); if (s) { s.value = arguments[0];"
                   " s.dispatchEvent(new Event('input')); }", fullest)
        dots = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-replay-map circle').length;"), 10)
        checks.check(frames and dots == len(frames[fullest]["samples"]) and dots > 1,
                     f"the replay places the frame's actors on the map ({dots} of {frames and len(frames[fullest]['samples'])})")
        shoot_sizes(driver, checks, shots, "replay")
        click(driver, "[data-tab=summary]")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-chart polyline');"), 10)
        shoot_sizes(driver, checks, shots, "local-report")

        click(driver, "[data-tab=raw]")
        first = harness.wait_until(lambda: re.fullmatch(r"1–150 of [\d,]+", text_of(driver, "#cv-raw-range")), 20)
        checks.check(bool(first), f"the first raw page ({text_of(driver, '#cv-raw-range')})")
        click(driver, "#cv-raw-next")
        second = harness.wait_until(lambda: re.fullmatch(r"151–300 of [\d,]+", text_of(driver, "#cv-raw-range"))
                                    and driver.run("return document.querySelectorAll('#cv-raw-table tbody tr').length;") == 150, 20)
        checks.check(bool(second), f"the second raw page ({text_of(driver, '#cv-raw-range')})")
        shoot_sizes(driver, checks, shots, "raw-events")

        # ---- archive ----
        click(driver, "#cv-back")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-archive');"), 10)
        click(driver, "#cv-archive")
        archived = harness.wait_until(lambda: harness.toast(driver).startswith("Archived & rotated to CorvantheArchive/"), 60)
        checks.check(archived, f"the archive's toast ({harness.toast(driver)})")
        row = harness.wait_until(lambda: driver.run(
            "const r = document.querySelector('#cv-archive-drawer tbody tr'); return r ? r.innerText : '';"), 20) or ""
        checks.check("Local only" in row and "Upload to Cloud" in row, f"the drawer lists the archive as local only ({row})")
        checks.check(not os.path.exists(log_path), "the active log was rotated away")
        shoot_sizes(driver, checks, shots, "drawer")

        # ---- upload ----
        click_text(driver, "#cv-archive-drawer button", "Upload to Cloud")
        opened = harness.wait_until(lambda: text_of(driver, "#cv-report-code") == f"Code: {CODE}", 60)
        checks.check(opened, f"the uploaded report opens ({text_of(driver, '#cv-report-code')}; {harness.toast(driver)})")
        checks.check(harness.toast(driver).startswith(f"Cloud Report {CODE} ("), f"the upload's toast ({harness.toast(driver)})")
        uploads = service.requests("POST", "/api/v1/logs/upload-raw")
        query = dict(urllib.parse.parse_qsl(uploads[0]["query"])) if uploads else {}
        checks.check(len(uploads) == 1 and uploads[0]["auth"] == "Bearer tok-logs" and query.get("flavor") == "retail"
                     and uploads[0]["size"] > 0,
                     f"one upload with the session ({uploads})")
        fight = harness.wait_until(lambda: [r for r in service.seen if r["path"].startswith(f"/api/v1/logs/reports/{CODE}/fights/")], 20)
        checks.check(bool(fight) and fight[0]["auth"] == "Bearer tok-logs", f"the fight is read through the pass-through ({fight})")
        click(driver, "[data-tab=summary]")
        charted = harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-chart polyline');"), 20)
        checks.check(charted, "the web report's summary draws its timeline")
        checks.check(text_of(driver, "#cv-delete-report") == "Delete Report", "the author may delete the report")
        shoot_sizes(driver, checks, shots, "web-report")
        for width, height in SIZES:
            driver.resize(width, height)
            cut, pulls, tabs = driver.run(
                "const t = document.querySelector('.cv-report-title h2');"
                "const rows = (css) => new Set([...document.querySelectorAll(css)].map(n => Math.round(n.getBoundingClientRect().top))).size;"
                "const across = getComputedStyle(document.querySelector('.cv-fight-list')).flexDirection === 'row';"
                "return [t.scrollWidth > t.clientWidth + 1, across ? rows('.cv-fight') : 0, rows('.cv-fight-tabs .cv-tab')];")
            checks.check(not cut and pulls <= 2 and tabs <= 2,
                         f"at {width}x{height} the report title is whole and the pulls and tabs take two rows at most (cut {cut}, {pulls}, {tabs})")
        driver.resize(1060, 680)

        # ---- boss rankings and character parses ----
        # The mode row's tab pressed before and released after a redraw still lands.
        harness.press_across_redraw(driver, "[data-mode=rankings]", f"await {SHELL}.reloadConfig()")
        ranked = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-parses tbody tr').length;") == 32, 20)
        rankings = service.requests("GET", "/api/v1/logs/rankings")
        checks.check(ranked and rankings and rankings[-1]["query"] == "flavor=retail&metric=dps",
                     f"the boss rankings are read and listed ({rankings[-1:]})")
        shoot_sizes(driver, checks, shots, "rankings")
        click(driver, "[data-mode=character]")
        driver.type_into("#cv-char-name", " Jaina ")
        driver.type_into("#cv-char-realm", "Stormrage")
        click_text(driver, ".cv-parses button", "Lookup Character")
        looked = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-parses tbody tr').length;") == 10, 20)
        lookups = service.requests("GET", "/api/v1/logs/character")
        checks.check(looked and lookups and lookups[-1]["query"] == "flavor=retail&realm=Stormrage&name=Jaina",
                     f"the character's parses are read and listed ({lookups[-1:]})")
        shoot_sizes(driver, checks, shots, "character")
        click(driver, "[data-mode=reports]")
        harness.wait_until(lambda: text_of(driver, "#cv-report-code") == f"Code: {CODE}", 20)

        # The author shares the report with a guild.
        driver.run("const m = document.querySelector('select[aria-label=Sharing]'); m.value = 'guild:7';"
                   " m.dispatchEvent(new Event('change'));")
        shared = harness.wait_until(lambda: harness.toast(driver) == "Updated report visibility to guild. (<Knights of the Ember Throne>)", 20)
        posts = service.requests("POST", f"/api/v1/logs/reports/{CODE}/visibility")
        checks.check(shared and len(posts) == 1 and json.loads(posts[0]["body"]) == {"visibility": "guild", "guildId": 7}
                     and posts[0]["auth"] == "Bearer tok-logs", f"the visibility is posted ({harness.toast(driver)}; {posts})")

        # A failed change of the visibility is told in the toast; the change that follows is
        # told there in its place.
        harness.watch_toasts(driver)
        service.failing.add(f"/api/v1/logs/reports/{CODE}/visibility")
        sharing = ("const m = document.querySelector('select[aria-label=Sharing]'); m.value = arguments[0];"
                   " m.dispatchEvent(new Event('change'));")
        driver.run(sharing, "public")
        shown = lambda: (lambda error: error if error and harness.toast(driver) == error else None)(  # noqa: E731
            harness.shell_state(driver, "error")[0])
        failure = harness.wait_until(shown, 20)
        checks.check(bool(failure), f"the failed change is told in the toast ({harness.shell_state(driver, 'error')})")
        service.failing.clear()
        driver.run(sharing, "public")
        public = "Updated report visibility to public."
        told = harness.wait_until(lambda: harness.toasts_seen(driver)[-1:] == [public], 20)
        checks.check(told and not harness.shell_state(driver, "error")[0],
                     f"the change that follows is told after the failure ({harness.toasts_seen(driver)})")
    finally:
        web.close()
        service.close()
        box.cleanup()
    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
