#!/usr/bin/env python3
"""End-to-end test of the companion and trade-skill screens on the real program driven
through WebKitWebDriver, with a fake home holding one game install whose account already
holds the companion's saved variables, and a download host that answers 404:

- the companion screen shows the suite as not installed, and "Install Companion Suite"
  installs the carried suite (the download host was asked first) and says that the carried
  copy was used;
- the companion screen then shows it installed, its header's pill and buttons apart at
  each window size;
- the trade-skill screen lists the fixture's characters and cooldowns, soonest ready first,
  a cooldown of a long name on one line with its columns, and its header with Refresh stays
  in view when the list is scrolled to its end.

    companion_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the two screens are saved there as
companion.png and tradeskills.png.
"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

INSTALLED = "Installed the Corvanthe Companion suite carried inside Corvanthe (v0.107.5) in "
LONG = "Transmute: Living Elements Into Something Considerably More Valuable"


def saved_variables(now, more=""):
    return harness.companion_saved_variables(
        harness.companion_character("Stormrage", "Alchemist", now, [
            harness.arcanite_transmute(now),
            harness.companion_cooldown("cd:mooncloth", "Mooncloth", "Tailoring", now - 60, now - 4 * 86400),
        ]),
        harness.companion_character("Stormrage", "Tailor", now, [
            harness.companion_cooldown("cd:salt shaker", "Salt Shaker", "Leatherworking", now + 4294967 + 3 * 3600, now),
        ], class_name="PRIEST", level=42),
        more + "\n")


def more_characters(now):
    """Eight more characters, each with three cooldowns that are ready later than the
    fixture's (one with a long name), so the list scrolls."""
    rows = []
    for i in range(8):
        cooldowns = "".join(
            f'\t\t\t\t["cd:{i}-{j}"] = {{ ["name"] = "{LONG if (i, j) == (0, 0) else f"Cooldown {i}-{j}"}", '
            f'["profession"] = "Alchemy", ["readyAt"] = {now + (30 + i) * 3600 + j * 600}, ["recordedAt"] = {now} }},\n'
            for j in range(3))
        rows.append(f'\t\t["Stormrage - Extra{i}"] = {{ ["name"] = "Extra{i}", ["realm"] = "Stormrage", ["class"] = "MAGE", '
                    f'["level"] = 60, ["lastSeen"] = {now}, ["cooldowns"] = {{\n{cooldowns}\t\t\t}}, }},')
    return "\n".join(rows)


def apart(driver):
    """Whether the companion header's pill and its buttons share no pixel."""
    return driver.run(
        "const p = document.querySelector('.cv-companion h1 .cv-pill').getBoundingClientRect();"
        "return [...document.querySelectorAll('.cv-companion .cv-header-actions .cv-button')].every(b => {"
        "  const r = b.getBoundingClientRect();"
        "  return r.right <= p.left || r.left >= p.right || r.bottom <= p.top || r.top >= p.bottom; });")


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("companion")
    wtf = harness.wtf_home(box.root)
    harness.touch(os.path.join(wtf, "Account", "ANN", "SavedVariables", "CorvantheCompanion.lua"),
                  saved_variables(int(time.time()), more_characters(int(time.time()))))
    addons = os.path.join(os.path.dirname(wtf), "Interface", "AddOns")
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    host = harness.FakeService()  # every path answers 404
    key = harness.MinisignKey(box.root)
    env = dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps({"downloadHost": host.base}),
               CORVANTHE_TEST_UPDATER_KEY=key.public_base64())
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"companion\"]').click();")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-companion-install');"), 15)
        checks.check(shown, "the companion screen offers the install")
        pill = driver.run("return document.querySelector('.cv-companion h1 .cv-pill').innerText;")
        checks.check(pill == "Not Installed", f"the header pill before the install ({pill})")

        driver.run("document.getElementById('cv-companion-install').click();")
        told = harness.wait_until(lambda: harness.toast(driver).startswith(INSTALLED), 30)
        checks.check(told, f"the install is announced ({harness.toast(driver)})")
        asked = host.requests("/latest/download/CorvantheCompanion.zip")
        checks.check(len(asked) == 1 and asked[0][1].get("user-agent") == "Corvanthe/0.107.5",
                     f"the download host was asked for the archive ({asked})")
        toc = os.path.join(addons, "CorvantheCompanion", "CorvantheCompanion.toc")
        checks.check(os.path.isfile(toc) and "## Version: 0.107.5\n" in open(toc).read(),
                     "the carried suite is on disk with the active version")
        for folder in ("CorvantheCompanion_Cooldowns", "CorvantheCompanion_Guide", "CorvantheCompanion_Codex",
                       "CorvantheCompanion_Armory", "CorvantheCompanion_LootCouncil"):
            checks.check(os.path.isdir(os.path.join(addons, folder)), f"{folder} is installed")
        installed = harness.wait_until(lambda: driver.run(
            "const p = document.querySelector('.cv-companion h1 .cv-pill'); return p && p.innerText.startsWith('Installed');"), 15)
        checks.check(installed, "the header pill says Installed")
        sync = driver.run("const b = document.getElementById('cv-companion-sync'); return b ? b.innerText : '';")
        checks.check(sync == "Sync Now", f"the header offers Sync Now ({sync})")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            time.sleep(0.2)
            checks.check(apart(driver), f"{width}x{height}: the header's pill and buttons do not overlap")
        driver.resize(1060, 680)
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "companion.png"))

        driver.run("document.getElementById('cv-open-tradeskills').click();")
        owners = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-cooldown-owner')].map(n => n.innerText);") or None, 15)
        extras = [f"Extra{i}" for i in range(8)]
        checks.check(owners == ["Alchemist", "Tailor", *extras], f"one card per character, soonest ready first ({owners})")
        names = driver.run("return [...document.querySelectorAll('.cv-cooldown-name')].map(n => n.innerText);")
        checks.check(names[:3] == ["Mooncloth", "Transmute: Arcanite", "Salt Shaker"] and len(names) == 27,
                     f"the cooldowns in ready order ({names[:4]}, {len(names)})")
        relative = driver.run("return [...document.querySelectorAll('.cv-cooldown-row > .cv-pill:last-child')].map(n => n.innerText);")
        checks.check(len(relative) == 27 and relative[0] == "Ready!" and relative[2].startswith(("2h", "3h")),
                     f"relative times, the wrapped one repaired ({relative[:3]})")
        summary = driver.run("return document.querySelector('.cv-tradeskills-summary strong').innerText;")
        checks.check(summary == "1 ready now • 26 cooling down across 10 characters", f"the summary ({summary})")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            time.sleep(0.2)
            # The long name's row is one line, its columns where the other rows have them.
            rows = driver.run(
                "const rows = [...document.querySelectorAll('.cv-cooldown-row')];"
                "const long = rows.find(r => r.querySelector('.cv-cooldown-name').title === arguments[0]);"
                "const short = rows.find(r => r !== long && (r.querySelector('.cv-cooldown-when') || {}).innerText);"
                "const x = (r, css) => Math.round(r.querySelector(css).getBoundingClientRect().right);"
                "return [Math.round(long.getBoundingClientRect().height), Math.round(short.getBoundingClientRect().height),"
                "  x(long, '.cv-cooldown-when'), x(short, '.cv-cooldown-when')];", LONG)
            checks.check(rows[0] <= rows[1] + 2 and rows[2] == rows[3],
                         f"{width}x{height}: the long cooldown name keeps its row to one line, columns aligned ({rows})")
            driver.run("const l = document.querySelector('.cv-tradeskills-list'); l.scrollTop = l.scrollHeight;"
                       "document.querySelector('.cv-view-host').scrollTop = 1e6;")
            time.sleep(0.1)
            refresh = driver.run("const r = document.getElementById('cv-tradeskills-refresh').getBoundingClientRect();"
                                 "return r.top >= 0 && r.bottom <= innerHeight;")
            checks.check(refresh, f"{width}x{height}: Refresh stays in view with the list scrolled to its end")
        driver.resize(1060, 680)
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "tradeskills.png"))
    finally:
        program.stop()
        web.close()
        host.close()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
