#!/usr/bin/env python3
"""End-to-end test of "the latest message is the one shown", on the real program driven
through WebKitWebDriver, with one retail install, an update
host that answers 500 and a release host that answers 403:

- after an error put into the toast, each action of a table (the clone's two-clients
  notice, the client picker's star and "Rescan WoW Installs", "Copy Share Code", "Check for
  App Updates", the Codex's "Create & Open", the armory planner's "Save & Publish") shows its
  own message, and the earlier error is gone;
- the update check with the update host failing and the release host rate-limited tells the
  rate-limit sentence;
- the trade-skill screen's cooldown names are whole in their rows at 1060 x 680, 800 x 600
  and 1600 x 1000.

    latest_message_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the trade-skill screen is saved
there at each size as tradeskills-WIDTHxHEIGHT.png.
"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SHELL = "window.__CORVANTHE_SHELL__"
EARLIER = "Install failed: the disk is full (an earlier action)"
RATE_LIMIT = "GitHub rate limit reached. Please wait a minute and try again."


def saved_variables(now):
    """An alchemist with the arcanite transmute (cooling down) and a ready cooldown of a long
    name, and a tailor whose Mooncloth is ready."""
    return harness.companion_saved_variables(
        harness.companion_character("Stormrage", "Alchemist", now, [
            harness.arcanite_transmute(now),
            harness.companion_cooldown("cd:transmute: earthstorm diamond", "Transmute: Earthstorm Diamond", "Alchemy",
                                       now - 60, now - 2 * 86400),
        ]),
        harness.companion_character("Stormrage", "Tailor", now, [
            harness.companion_cooldown("cd:mooncloth", "Mooncloth", "Tailoring", now - 60, now - 4 * 86400),
        ], class_name="PRIEST"))


def click(driver, css):
    driver.run("const n = document.querySelector(arguments[0]); if (!n) throw new Error('no ' + arguments[0]); n.click();", css)


def open_view(driver, view, options=None):
    driver.run(f"{SHELL}.openView(arguments[0], arguments[1] || {{}});", view, options)


def text_of(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); return n && !n.hidden ? n.innerText.trim() : '';", css) or ""


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1700x1100")

    box = harness.Sandbox("latest")
    wtf = harness.wtf_home(box.root)
    harness.touch(os.path.join(wtf, "Account", "ANN", "SavedVariables", "CorvantheCompanion.lua"),
                  saved_variables(int(time.time())))
    box.write_config(closeToTray=False)
    hosts = harness.FakeService()
    hosts.route("/latest/download/ui-manifest.json", status=500, body={"error": "upstream down"})
    hosts.route("/repos/merrow/corvanthe/releases/latest", status=403, body={"message": "API rate limit exceeded"})
    env = dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps({"downloadHost": hosts.base, "githubApi": hosts.base}))
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.resize(1060, 680)
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)
        harness.wait_for_scan(driver)
        client = driver.run(f"return {SHELL}.selectedClient().name;")

        def picker(action):
            def run():
                if not driver.run("const d = document.getElementById('cv-picker-dropdown'); return d && !d.hidden;"):
                    click(driver, "#cv-picker-button")
                    harness.wait_until(lambda: driver.run("return !document.getElementById('cv-picker-dropdown').hidden;"), 5)
                click(driver, action)
            return run

        def copy_share_code():
            open_view(driver, "installed", {"dialog": "share"})
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-copy-code');"), 10)
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-share-code').value;"), 10)
            click(driver, "#cv-copy-code")

        def check_updates():
            driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
            harness.wait_until(lambda: driver.run(
                "return [...document.querySelectorAll('#cv-app-actions button')].some(b => b.innerText === 'Check for App Updates');"), 10)
            driver.run("[...document.querySelectorAll('#cv-app-actions button')].find(b => b.innerText === 'Check for App Updates').click();")

        def codex_list():
            driver.run("document.querySelector('.cv-nav-item[data-view=\"codex\"]').click();")
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-codex-new-list');"), 15)
            driver.run("const f = document.getElementById('cv-codex-new-list'); f.value = 'Raid Consumables';"
                       "f.dispatchEvent(new Event('input', { bubbles: true }));")
            click(driver, "#cv-codex-create-list")

        def publish_planner():
            driver.run("document.querySelector('.cv-nav-item[data-view=\"armory\"]').click();")
            driver.run(f"{SHELL}.setArmoryRoute({{ page: 'planner' }}, 'forever');")
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-publish');"), 15)
            click(driver, "#cv-armory-publish")

        toast = lambda: harness.toast(driver)  # noqa: E731
        # Each action after an earlier error: (name, action, where its message shows, the check of that text).
        actions = [
            ("the clone's two-clients notice", lambda: driver.run(f"{SHELL}.runPaletteEntry({{ run: {{ kind: 'clone' }} }});"),
             toast, lambda t: t == "Need at least two detected WoW clients to clone between."),
            ("the client picker's star", picker(".cv-picker-star"),
             toast, lambda t: t == f"Set {client} as default favorite"),
            ("Rescan WoW Installs", picker("#cv-picker-dropdown [data-action=rescan]"),
             toast, lambda t: t == "Found 1 WoW installation"),
            # A clipboard the test session refuses is told in plain words: the action's own message too.
            ("Copy Share Code", copy_share_code, toast, lambda t: t not in ("", EARLIER)),
            ("Check for App Updates", check_updates, toast, lambda t: t == f"Could not check for Corvanthe updates: {RATE_LIMIT}"),
            ("the Codex's Create & Open", codex_list,
             lambda: text_of(driver, ".cv-codex .cv-notice"), lambda t: t == 'Created list "Raid Consumables"'),
            # No web service listens: the publish is told inside the planner.
            ("the armory planner's Save & Publish", publish_planner,
             lambda: text_of(driver, "#cv-armory-publish-error"),
             lambda t: t == "The Corvanthe Armory could not be reached. Check your internet connection and try again."),
        ]
        for name, action, shown, expected in actions:
            driver.run(f"{SHELL}.clearToast(); {SHELL}.showStatus(arguments[0], true);", EARLIER)
            harness.wait_until(lambda: toast() == EARLIER, 5)
            action()
            told = harness.wait_until(lambda: expected(shown()) and toast() != EARLIER, 20)
            checks.check(told, f"{name}: after an earlier error its own message shows ({shown()!r}; toast {toast()!r})")

        # ---- trade skills: every cooldown name whole in its row, at each size ----
        driver.run(f"{SHELL}.clearToast();")
        harness.touch(os.path.join(os.path.dirname(wtf), "Interface", "AddOns", "CorvantheCompanion", "CorvantheCompanion.toc"),
                      "## Title: Corvanthe\n")
        driver.run(f"{SHELL}.openSidebarItem('tradeskills');")
        listed = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-cooldown-name').length;") == 3, 20)
        checks.check(listed, "the trade-skill screen lists the three cooldowns")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            cut = driver.run("return [...document.querySelectorAll('.cv-cooldown-name')]"
                             ".filter(n => n.scrollWidth > n.clientWidth + 1).map(n => n.innerText);")
            checks.check(cut == [], f"{width}x{height}: no cooldown name is cut ({cut})")
            aligned = driver.run(
                "return [...document.querySelectorAll('.cv-cooldown-list')].every(list => {"
                "  const rights = [...list.querySelectorAll('.cv-cooldown-row > .cv-pill:last-child')].map(p => Math.round(p.getBoundingClientRect().right));"
                "  return rights.every(r => r === rights[0]); });")
            checks.check(aligned, f"{width}x{height}: the time-left pills of a character line up")
            if shots:
                harness.settle_for_screenshot(driver, 5, 5)
                driver.screenshot(os.path.join(shots, f"tradeskills-{width}x{height}.png"))
        driver.resize(1060, 680)
    finally:
        program.stop()
        web.close()
        hosts.close()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
