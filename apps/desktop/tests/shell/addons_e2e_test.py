#!/usr/bin/env python3
"""End-to-end test of the installed view and the packs screen on the real program, driven
through WebKitWebDriver against a fake retail install whose AddOns folder holds:

- Details (its table of contents names X-Curse-Project-ID, so the local scan adopts it),
- two local add-ons, BugGrabber and MyTweaks,
- an empty folder, EmptyJunk, for the Folder Doctor.

Checks: the view lists the add-ons in the scan's order (status, then name); the adopted
add-on is pinned and unpinned from its row; a local add-on is uninstalled from its row and
its folder is gone; the Folder Doctor finds and cleans the empty folder; the code copied
from the Share dialog is pasted into "Import Code" and saved as a pack card. Every outside
service points at a loopback server that answers 404, so nothing leaves the machine.

    addons_e2e_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the installed view and the packs
screen are saved there as installed.png and packs.png, at the window's 1060 x 680.
"""
import http.server
import json
import os
import sys
import threading

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BUILD_INFO = ("Branch!STRING:0|Active!DEC:1|Version!STRING:0|Product!STRING:0\n"
              "us|1|11.2.0.62493|wow\n")
STATUS_RANK = {"update_available": 0, "manual_download_required": 1, "up_to_date": 2, "pinned": 3, "unknown": 4}


def fake_install(root):
    wow = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    harness.touch(os.path.join(wow, ".build.info"), BUILD_INFO)
    harness.touch(os.path.join(wow, "_retail_", "Wow.exe"))
    addons = os.path.join(wow, "_retail_", "Interface", "AddOns")
    harness.touch(os.path.join(addons, "Details", "Details.toc"),
                  "## Interface: 110200\n## Title: Details\n## Author: Terciob\n## Version: 11.2.0\n"
                  "## X-Curse-Project-ID: 61284\nDetails.lua\n")
    harness.touch(os.path.join(addons, "Details", "Details.lua"), "-- fixture\n")
    harness.touch(os.path.join(addons, "MyTweaks", "MyTweaks.toc"),
                  "## Interface: 110200\n## Title: MyTweaks\n## Version: 2.1\n")
    harness.touch(os.path.join(addons, "BugGrabber", "BugGrabber.toc"), "## Interface: 110200\n## Title: BugGrabber\n")
    os.makedirs(os.path.join(addons, "EmptyJunk"))
    return addons


class NotHere(http.server.BaseHTTPRequestHandler):
    """Every outside service of the test: 404 for everything, and a record of the paths."""
    seen = []

    def answer(self):
        NotHere.seen.append(self.path)
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


def rows(driver):
    return driver.run("return [...document.querySelectorAll('#cv-installed-list .cv-addon-row')].map(r =>"
                      " [r.dataset.id, r.querySelector('.cv-addon-name').textContent,"
                      "  (r.querySelector('.cv-pill') || {}).textContent || ''])")


def record_toasts(driver):
    """Keeps every text the toast shows in window.__cvToasts, so a check never misses a
    short-lived one."""
    driver.run("window.__cvToasts = [];"
               "const t = document.querySelector('#cv-toast .cv-toast-text');"
               "new MutationObserver(() => { const s = t.textContent;"
               "  if (s && s !== window.__cvToasts[window.__cvToasts.length - 1]) window.__cvToasts.push(s); })"
               ".observe(t, {childList: true, characterData: true, subtree: true});")


def toasted(driver, text, prefix=False):
    """Waits until the toast has shown `text` (or a text beginning with it)."""
    def seen():
        shown = driver.run("return window.__cvToasts;") or []
        return any(s.startswith(text) if prefix else s == text for s in shown)
    return harness.wait_until(seen, 30)


def click(driver, css):
    """A real click through the driver (pointer events and user activation)."""
    driver.call("POST", driver.s(f"/element/{driver.find(css)}/click"), {})


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotHere)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    local = f"http://127.0.0.1:{server.server_address[1]}"

    box = harness.Sandbox("addons")
    addons = fake_install(box.root)
    box.write_config(closeToTray=False, marketServerUrl=local)
    endpoints = {key: local for key in (
        "downloadHost", "githubApi", "githubSite", "curseforgeApi", "curseforgeKeyService", "curseforgeSite",
        "wowinterfaceApi", "wowinterfaceSite", "tukuiApi", "tukuiSite", "guide", "itemTooltip")}
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps(endpoints)))
    driver = web.driver
    try:
        driver.start(binary, [])
        checks.check(web.out.wait_for(harness.BOOT_LINE, timeout=90) is not None, "the page reports that it booted")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-toast .cv-toast-text');"), 30)
        record_toasts(driver)

        # The list, in the scan's order: status rank, then the lower-cased name.
        listed = harness.wait_until(lambda: len(rows(driver)) == 3 and not harness.shell_state(driver, "busy")[0]["scan"]
                                    and rows(driver), timeout=60)
        scanned = harness.invoke(driver, "scan_installed_addons", {
            "client": harness.shell_state(driver, "clients")[0][0], "checkRemote": False})
        checks.check(scanned[0] == "ok", f"the scan answers ({str(scanned)[:120]})")
        scan_rows = scanned[1] if scanned[0] == "ok" else []
        expected = [r["name"] for r in sorted(scan_rows, key=lambda r: (STATUS_RANK[r["status"]], r["name"].lower()))]
        checks.check([r[1] for r in (listed or [])] == expected == ["BugGrabber", "Details", "MyTweaks"],
                     f"the view lists the add-ons in the scan's order ({listed}, {expected})")
        details = next((r for r in scan_rows if r["name"] == "Details"), {})
        checks.check(details.get("provider") == "curse_forge" and details.get("externalId") == "61284",
                     f"the local scan adopts the folder that names its CurseForge project ({details.get('id')})")
        header = driver.run("return [document.querySelector('.cv-addons h1').innerText,"
                            " document.querySelector('.cv-client-line').innerText,"
                            " document.getElementById('cv-main-action').innerText,"
                            " [...document.querySelectorAll('.cv-tab')].map(t => t.innerText.replace(/\\s+/g, ' ').trim())];")
        checks.check(header[0] == "Addons" and header[1].endswith(" • " + addons) and header[2] == "Scan for Updates"
                     and header[3] == ["My Addons 3", "Browse & Install", "Addon Packs"],
                     f"the header, its client line and the tabs ({header})")

        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver, 1050, 5)
            driver.screenshot(os.path.join(shots, "installed.png"))

        # Pin and unpin the adopted add-on from its row.
        def pin_of(name):
            row_id = next((r[0] for r in rows(driver) if r[1] == name), "")
            return f'#cv-installed-list .cv-addon-row[data-id="{row_id}"] [data-action="pin"]'

        def tracked_pin():
            with open(os.path.join(box.env["XDG_CONFIG_HOME"], "corvanthe", "state.json")) as f:
                clients = json.load(f)["clients"]
            return [a.get("pinned", False) for v in clients.values() for a in v if a["externalId"] == "61284"]

        def settled():
            return not harness.shell_state(driver, "busy")[0]["scan"]

        # Each action ends with a rescan; a check waits for the action's toast and for the
        # scans to settle, since a slower earlier scan may land in between.
        click(driver, pin_of("Details"))
        said = toasted(driver, "Pinned Details (skipped during Update All)")
        pinned = harness.wait_until(lambda: settled() and any(r[1] == "Details" and r[2] == "Pinned" for r in rows(driver)), 30)
        checks.check(said and pinned and tracked_pin() == [True], f"the row's pin button pins it ({said}, {rows(driver)}, {tracked_pin()})")
        click(driver, pin_of("Details"))
        said = toasted(driver, "Unpinned Details")
        unpinned = harness.wait_until(lambda: settled() and any(r[1] == "Details" and r[2] != "Pinned" for r in rows(driver)), 30)
        checks.check(said and unpinned and tracked_pin() == [False], f"and unpins it ({said}, {rows(driver)}, {tracked_pin()}, {driver.run('return window.__cvToasts;')})")

        # Uninstall a local add-on from its row: its folder goes.
        mine = next((r[0] for r in rows(driver) if r[1] == "MyTweaks"), "")
        click(driver, f'#cv-installed-list .cv-addon-row[data-id="{mine}"] [data-action="uninstall"]')
        said = toasted(driver, "Removed MyTweaks")
        gone = harness.wait_until(lambda: settled() and [r[1] for r in rows(driver)] == ["BugGrabber", "Details"], 30)
        checks.check(said and gone and not os.path.exists(os.path.join(addons, "MyTweaks")),
                     f"uninstalling MyTweaks removes its row and its folder ({rows(driver)})")

        # The Folder Doctor from the Tools menu finds the empty folder and cleans it.
        click(driver, "#cv-tools")
        click(driver, '.cv-menu [data-action="doctor"]')
        found = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('#cv-doctor .cv-issue')].map(n => n.dataset.folder);"), 20)
        checks.check(found == ["EmptyJunk"], f"the Folder Doctor lists the empty folder ({found})")
        title = driver.run("return document.querySelector('#cv-doctor h2').innerText;")
        checks.check(title.startswith("AddOn Folder Doctor — "), f"the dialog's title ({title})")
        click(driver, '#cv-doctor [data-action="clean-all"]')
        said_clean = toasted(driver, "Removed 1 unused folder")
        clean = harness.wait_until(lambda: driver.run(
            "const n = document.querySelector('#cv-doctor .cv-all-clean'); return n && n.innerText;"), 20)
        said = said_clean
        checks.check(clean == "All clean! No empty or broken addon folders detected." and said
                     and not os.path.exists(os.path.join(addons, "EmptyJunk")),
                     f"Clean All removes it ({clean})")
        click(driver, "#cv-doctor .cv-dialog-footer .cv-button")

        # Share: the code of the tracked list, copied; then pasted into "Import Code" on the
        # packs screen and saved as a card.
        click(driver, "#cv-tools")
        click(driver, '.cv-menu [data-action="share"]')
        code = harness.wait_until(lambda: driver.run(
            "const c = document.getElementById('cv-share-code'); return c && c.value;"), 20)
        checks.check(bool(code) and code.startswith("CV1:"), f"the Share dialog shows the list's code ({code})")
        click(driver, "#cv-copy-code")
        checks.check(toasted(driver, "Copied share code to clipboard!"), "Copy Share Code copies it")
        click(driver, "#cv-share .cv-dialog-footer .cv-button")
        click(driver, '.cv-tab[data-tab="packs"]')
        starters = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('#cv-pack-cards .cv-pack-card')].map(c => c.dataset.pack);"), 20)
        checks.check(starters == ["mplus-raiding", "minimalist-ui", "combat-qol"],
                     f"a retail client shows the three retail starter packs ({starters})")
        click(driver, "#cv-import-code")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-import-pack-text');"), 10)
        click(driver, "#cv-import-pack-text")
        driver.chord(harness.CONTROL, "v")
        pasted = harness.wait_until(lambda: driver.run("return document.getElementById('cv-import-pack-text').value;"), 10)
        checks.check(pasted == code, f"the copied code pastes into Import Code ({pasted})")
        click(driver, "#cv-import-pack-save")
        cards = harness.wait_until(lambda: (lambda c: len(c) == 4 and c)(driver.run(
            "return [...document.querySelectorAll('#cv-pack-cards .cv-pack-card')].map(c =>"
            " [c.dataset.pack, c.querySelector('h2').innerText, c.querySelector('.cv-pack-badge').innerText,"
            "  [...c.querySelectorAll('.cv-pick-name')].map(n => n.innerText)]);")), 20)
        first = cards[0] if cards else ["", "", "", []]
        checks.check(first[0].startswith("imported-") and first[2] == "Custom" and first[3] == ["Details"],
                     f"the pasted code is saved as the first pack card ({first})")
        checks.check(toasted(driver, f'Saved "{first[1]}" to your Starter Packs'), "and says so")
        with open(box.config_file) as f:
            saved = json.load(f).get("customPacks", [])
        checks.check(len(saved) == 1 and saved[0]["id"] == first[0]
                     and sorted(saved[0]) == ["addons", "flavor", "id", "name", "tagline"],
                     f"config.json keeps the pack with its five keys ({saved})")

        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver, 1050, 5)
            driver.screenshot(os.path.join(shots, "packs.png"))

        print(f"requests to the loopback services: {NotHere.seen}", file=sys.stderr)
    finally:
        web.close()
        server.shutdown()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
