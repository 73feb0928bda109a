#!/usr/bin/env python3
"""End-to-end test of the leveling-guide screen and its packs dialog on the real program
driven through WebKitWebDriver, with a fake home holding one game install with the
companion's guide module and a Downloads folder named in user-dirs.dirs:

- the guide screen opens on the carried guide;
- the packs dialog: "JSON Template" and "Export JSON" leave their files in Downloads, a pack
  pasted and imported with "Import & Activate" becomes the active pack and the chip shows it,
  "Share Code" puts a "CVG1:" code on the clipboard;
- with the guide engine's commands in the program: "Mark Complete" on the hero records the
  step in guide_progress.json and CorvantheGuideSync.lua, "Undo" takes it back, and the
  guide's "Export JSON" leaves the day's backup in Downloads;
- with nine tracked characters (one with a long name): the current step's card is on the
  first screen at each window size; the step search, the character-name form and the packs
  paste box keep what is typed, the focus and the caret across a redraw of the shell; a click
  on the packs dialog's tab pressed before a redraw and released after it lands; a bad paste
  shows its error inside the dialog's box;
- "Update Guide" failing (its host does not listen) is told in the toast, and "Sync
  Companion" after it is told there in its place;
- signed out, the packs dialog's "Battle.net Sign In" opens the sign-in dialog above the
  packs dialog (it is what the pointer meets at the packs dialog's centre), and the first
  Escape closes the sign-in dialog, the second the packs dialog.

    guide_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS) the screen and the dialog are saved
there at 1060x680, 800x600 and 1600x1000.
"""
import datetime
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PACK = {
    "format": "corvanthe-leveling-pack",
    "formatVersion": 1,
    "pack": {"id": "e2e-barrens-run", "name": "Barrens Express — a very long community route name for the card",
             "tagline": "Three steps through the Crossroads", "flavor": "retail", "faction": "horde",
             "version": "2.1.0", "tags": ["e2e", "barrens"], "author": ""},
    "dataset": {
        "id": "e2e-barrens-run", "title": "Barrens Express", "paths": [],
        "chapters": [{"id": "ch-1", "title": "Crossroads"}], "classGuides": [],
        "steps": [
            {"id": "b-1", "text": "Accept Disrupt the Attacks", "section": "Crossroads", "category": "accept",
             "secondaryCategories": [], "chapter": "ch-1", "noteLabel": "", "conditions": [], "questId": 871},
            {"id": "b-2", "text": "Kill 8 Plainstriders", "section": "Crossroads", "category": "objectives",
             "secondaryCategories": [], "chapter": "ch-1", "noteLabel": "", "conditions": [], "questId": 844},
            {"id": "b-3", "text": "Turn in Disrupt the Attacks", "section": "Crossroads", "category": "turn-in",
             "secondaryCategories": [], "chapter": "ch-1", "noteLabel": "", "conditions": [], "questId": 871},
        ],
    },
}

SAVED_VARIABLES = """
CorvantheCompanionDB = {{
	["characters"] = {{
		["Nekrosh - Gromthar"] = {{
			["name"] = "Gromthar",
			["realm"] = "Nekrosh",
			["class"] = "WARRIOR",
			["classFile"] = "WARRIOR",
			["race"] = "Orc",
			["raceFile"] = "Orc",
			["level"] = 4,
			["lastSeen"] = {now},
		}},
	}},
	["schemaVersion"] = 3,
}}
"""


def click(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); if (!n) return false; n.click(); return true;", css)


def real_click(driver, css):
    """A click through the driver (pointer events and user activation, which the clipboard needs)."""
    driver.call("POST", driver.s(f"/element/{driver.find(css)}/click"), {})


def text(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); return n ? n.innerText : '';", css)


MANY = [("Gromthar", "WARRIOR"), ("Thalindrastrasza-of-the-Ember-Throne-Who-Walks-Between-Worlds", "MAGE"),
        ("Ka", "PRIEST"), ("Zul'jinrah", "HUNTER"), ("Mistweaver", "MONK"), ("Bloodfang", "ROGUE"),
        ("Aelindra", "DRUID"), ("Tobbe", "WARLOCK"), ("Vexxamira", "PALADIN")]


def many_characters(now):
    rows = "".join(
        f'\t\t["Nekrosh - {name}"] = {{ ["name"] = "{name}", ["realm"] = "Nekrosh", ["class"] = "{cls}", '
        f'["classFile"] = "{cls}", ["race"] = "Orc", ["raceFile"] = "Orc", ["level"] = {4 + i}, '
        f'["lastSeen"] = {now - 100 * i}, }},\n'
        for i, (name, cls) in enumerate(MANY))
    return f'CorvantheCompanionDB = {{\n\t["characters"] = {{\n{rows}\t}},\n\t["schemaVersion"] = 3,\n}}\n'


def in_viewport(driver, css):
    return driver.run(
        "const n = document.querySelector(arguments[0]); if (!n) return null;"
        "const r = n.getBoundingClientRect(); return [Math.round(r.top), Math.round(r.bottom), innerHeight];", css)


def crowded_run(binary, webdriver, checks):
    """The screen with nine characters: the step in view at each size, typing and clicks that
    span a redraw, and a bad paste's error inside the packs dialog."""
    box = harness.Sandbox("guidemany")
    wtf = harness.wtf_home(box.root)
    harness.touch(os.path.join(wtf, "Account", "ANN", "SavedVariables", "CorvantheCompanion.lua"),
                  many_characters(int(time.time())))
    addons = os.path.join(os.path.dirname(wtf), "Interface", "AddOns")
    harness.touch(os.path.join(addons, "CorvantheCompanion_Guide", "CorvantheCompanion_Guide.toc"),
                  "## Interface: 110200\n## Title: Corvanthe Companion Guide\n")
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "nine characters")
        if harness.invoke(driver, "get_guide_state", {"client": None, "catchUpCharacterId": None})[0] != "ok":
            print("guide engine commands are not in this build: the crowded screen is not driven")
            return
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            driver.run("window.__CORVANTHE_SHELL__.openView('installed');")
            harness.wait_until(lambda: not driver.run("return !!document.querySelector('.cv-guide');"), 10)
            driver.run("document.querySelector('.cv-nav-item[data-view=\"guide\"]').click();")
            harness.wait_until(lambda: in_viewport(driver, ".cv-guide-hero"), 20)
            box_ = in_viewport(driver, ".cv-guide-hero")
            checks.check(box_ and 0 <= box_[0] and box_[1] <= box_[2],
                         f"{width}x{height}: the current step's card is on the first screen ({box_})")
        driver.resize(1060, 680)

        typed = [
            ("step search", "[data-field='step-search']", None, "Kaltunk", " Valley"),
            ("character name", "[data-field='character-name']", "[data-action='add']", "Blackh", "earts"),
        ]
        for label, css, opener, first, rest in typed:
            if opener:
                click(driver, opener)
                harness.wait_until(lambda: driver.run("return !!document.querySelector(arguments[0]);", css), 10)
            value, focused, caret = harness.type_across_redraw(driver, css, first, rest)
            checks.check(value == first + rest and focused and caret == len(first + rest),
                         f"the {label} keeps typing across a redraw ({value!r}, focused {focused}, caret {caret})")
        # The typed name is what is added.
        driver.run("document.querySelector(\"[data-action='name-submit']\").click();")
        added = harness.wait_until(lambda: "Blackhearts" in driver.run(
            "return [...document.querySelectorAll(\"[data-field='character'] option\")].map(o => o.textContent).join('|');"), 15)
        checks.check(added, "and the character added is the one typed")

        click(driver, "[data-action='open-packs']")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-leveling-packs');"), 10)
        harness.press_across_redraw(driver, "#cv-leveling-packs .cv-tab[data-tab='community']")
        landed = harness.wait_until(lambda: driver.run(
            "return document.querySelector(\"#cv-leveling-packs .cv-tab[data-tab='community']\")?.getAttribute('aria-selected') === 'true';"), 10)
        checks.check(landed, "a click on the packs dialog's tab spanning a redraw lands")
        click(driver, "#cv-leveling-packs .cv-tab[data-tab='local']")
        click(driver, "#cv-leveling-packs [data-action='paste']")
        paste = "#cv-leveling-packs [data-field='paste']"
        value, focused, _ = harness.type_across_redraw(driver, paste, "{\"format\": ", "\"x\"")
        checks.check(value == '{"format": "x"' and focused, f"the paste box keeps typing across a redraw ({value!r})")
        click(driver, "#cv-leveling-packs [data-action='import-activate']")
        shown = harness.wait_until(lambda: driver.run(
            "return document.querySelector('#cv-leveling-packs .cv-guide-paste-error')?.innerText ?? '';"), 10)
        checks.check(bool(shown), f"a bad paste says why inside the dialog ({shown})")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            time.sleep(0.2)
            inside = driver.run(
                "const e = document.querySelector('#cv-leveling-packs .cv-guide-paste-error');"
                "const d = document.querySelector('#cv-leveling-packs .cv-dialog');"
                "if (!e || !d) return false; e.scrollIntoView({ block: 'nearest' });"
                "const r = e.getBoundingClientRect(), b = d.getBoundingClientRect();"
                "const top = document.elementFromPoint(r.left + 4, r.top + r.height / 2);"
                "return r.top >= b.top && r.bottom <= b.bottom && !!top && e.contains(top);")
            checks.check(inside, f"{width}x{height}: the paste error is drawn inside the dialog's box, on top")
    finally:
        program.stop()
        web.close()
        box.cleanup()


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1700x1100")

    box = harness.Sandbox("guide")
    wtf = harness.wtf_home(box.root)
    harness.touch(os.path.join(wtf, "Account", "ANN", "SavedVariables", "CorvantheCompanion.lua"),
                  SAVED_VARIABLES.format(now=int(time.time())))
    addons = os.path.join(os.path.dirname(wtf), "Interface", "AddOns")
    guide_folder = os.path.join(addons, "CorvantheCompanion_Guide")
    harness.touch(os.path.join(guide_folder, "CorvantheCompanion_Guide.toc"),
                  "## Interface: 110200\n## Title: Corvanthe Companion Guide\nCorvantheGuideData.lua\nCorvantheGuideSync.lua\n")
    downloads = os.path.join(box.root, "Fetched")
    os.makedirs(downloads)
    harness.touch(os.path.join(box.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    data_dir = os.path.join(box.env["XDG_CONFIG_HOME"], "corvanthe")

    checks = harness.Failures()
    # The guide's host does not listen: "Update Guide" fails at once.
    web = harness.WebDriver(webdriver, dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps({"guide": "http://127.0.0.1:9"})))
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.resize(1060, 680)
        listed = harness.invoke(driver, "get_guide_state", {"client": None, "catchUpCharacterId": None})
        engine = listed[0] == "ok"
        if not engine:
            # The guide engine is not in this build: the screen opens on an empty guide state so
            # that the packs dialog, which needs only the pack commands, can be driven for real.
            driver.run_async(
                "const done = arguments[arguments.length - 1];"
                "import('/assets/bridge.js').then(({ desktopApi }) => {"
                "  const empty = { companionInstalled: true, companionGuideReady: true, characters: [], lastCharacterId: null };"
                "  desktopApi.getGuideState = async () => empty;"
                "  done(true);"
                "});")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"guide\"]').click();")
        opened = harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-guide-header');"), 20)
        checks.check(opened, "the guide screen opens")
        chip = harness.wait_until(lambda: text(driver, ".cv-guide-chip") or None, 10)
        checks.check(bool(chip) and " v" in chip, f"the active pack's chip ({chip})")

        # An error, then a success: the toast tells the later one.
        harness.watch_toasts(driver)
        click(driver, "[data-action='update-guide']")
        shown = lambda: (lambda error: error if error and harness.toast(driver) == error else None)(  # noqa: E731
            harness.shell_state(driver, "error")[0])
        failure = harness.wait_until(shown, 30)
        checks.check(bool(failure), f"Update Guide's failure is told in the toast ({harness.shell_state(driver, 'error')})")
        harness.wait_until(lambda: driver.run(
            "const b = document.querySelector(\"[data-action='sync']\"); return !!b && !b.disabled;"), 10)
        click(driver, "[data-action='sync']")
        told = harness.wait_until(lambda: (lambda seen: len(seen) >= 2 and seen[-2] == failure and seen[-1] != failure)(
            harness.toasts_seen(driver)), 30)
        checks.check(told and not harness.shell_state(driver, "error")[0],
                     f"Sync Companion's success is told after it ({harness.toasts_seen(driver)})")

        if engine:
            character = harness.wait_until(lambda: text(driver, ".cv-guide-pill-name") or None, 20)
            checks.check(character == "Gromthar", f"the companion's character appears ({character})")
            route = text(driver, "[data-action='route-setup']")
            checks.check(route.startswith("Orc") and "Durotar" in route, f"with its inferred route ({route})")
            step = driver.run("return document.querySelector('.cv-guide-hero').dataset.step;")
            click(driver, "[data-action='hero-done']")
            progress_file = os.path.join(data_dir, "guide_progress.json")
            recorded = harness.wait_until(
                lambda: os.path.exists(progress_file) and f'"{step}": "done"' in open(progress_file).read(), 15)
            checks.check(recorded, f"Mark Complete records {step} in guide_progress.json")
            sync_file = os.path.join(guide_folder, "CorvantheGuideSync.lua")
            synced = harness.wait_until(lambda: os.path.exists(sync_file) and step in open(sync_file).read(), 15)
            checks.check(synced, "and in CorvantheGuideSync.lua")
            if shots:
                shoot(driver, shots, "guide")
            enabled = harness.wait_until(
                lambda: driver.run("const b = document.querySelector(\"[data-action='undo']\"); return !!b && !b.disabled;"), 15)
            checks.check(enabled, "Undo is offered once the step is recorded")
            click(driver, "[data-action='undo']")
            # The undone mark moves to the redo history; the character's progress loses it.
            def progress_of_step():
                with open(progress_file) as f:
                    saved = json.load(f)
                return [c.get("progress", {}).get(step) for c in saved.get("characters", [])]
            undone = harness.wait_until(lambda: "done" not in progress_of_step(), 15)
            checks.check(undone, "Undo takes the step back")
            # A note that is not stored says so, and its text stays in the field for another try.
            click(driver, "[data-action='hero-later']")
            listed = harness.wait_until(lambda: click(driver, "[data-action='deferred']") and driver.run(
                "return !!document.querySelector('.cv-guide-deferred input');"), 15)
            checks.check(listed, "Do Later parks the step in the drawer, with its note field")
            long_note = "Need a group for the elite. " * 20  # over the 500 characters a note may hold
            driver.run("const f = document.querySelector('.cv-guide-deferred input'); f.value = arguments[0];"
                       "f.dispatchEvent(new Event('input', { bubbles: true }));", long_note)
            driver.run("[...document.querySelectorAll('.cv-guide-deferred button')].find(b => b.innerText === 'Save Note').click();")
            refused = harness.wait_until(
                lambda: harness.toast(driver) == "Could not save the note: Notes must be 500 characters or fewer.", 15)
            kept = driver.run("return document.querySelector('.cv-guide-deferred input').value;")
            checks.check(refused and kept == long_note,
                         f"a note that was not saved is told and keeps its text ({harness.toast(driver)!r}, {len(kept)} characters kept)")
            click(driver, "[data-action='export-backup']")
            day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
            backup = os.path.join(downloads, f"wow-forever-progress-{day}.json")
            checks.check(harness.wait_until(lambda: os.path.exists(backup), 15), f"Export JSON leaves {backup}")
        else:
            print("guide engine commands are not in this build: only the packs dialog is driven")

        # The packs dialog.
        click(driver, "[data-action='open-packs']")
        checks.check(harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-leveling-packs');"), 10),
                     "the packs dialog opens")
        click(driver, "#cv-leveling-packs [data-action='template']")
        template = os.path.join(downloads, "corvanthe-leveling-pack-template.json")
        checks.check(harness.wait_until(lambda: os.path.exists(template) and os.path.getsize(template) > 0, 15),
                     "JSON Template leaves the template in Downloads")
        click(driver, "#cv-leveling-packs [data-action='paste']")
        driver.run("const a = document.querySelector('#cv-leveling-packs [data-field=\"paste\"]');"
                   "a.value = arguments[0]; a.dispatchEvent(new Event('input'));", json.dumps(PACK))
        click(driver, "#cv-leveling-packs [data-action='import-activate']")
        imported = harness.wait_until(lambda: harness.toast(driver).startswith("Imported & activated"), 15)
        checks.check(imported, f"Import & Activate is announced ({harness.toast(driver)})")
        active = harness.wait_until(lambda: text(driver, ".cv-guide-chip").startswith("Barrens Express"), 10)
        checks.check(active, f"the pasted pack becomes the route ({text(driver, '.cv-guide-chip')})")
        packs = harness.invoke(driver, "list_leveling_packs", {})
        checks.check(packs[0] == "ok" and packs[1].get("activePackId") == "e2e-barrens-run", f"and the active pack ({packs})")

        card = "#cv-leveling-packs [data-pack='e2e-barrens-run']"
        real_click(driver, f"{card} [data-action='share']")
        shared = harness.wait_until(lambda: harness.toast(driver).startswith("Copied CVG1 share code"), 10)
        checks.check(shared, f"Share Code is announced ({harness.toast(driver)})")
        # Pasted with the keyboard into the (empty) paste box.
        click(driver, "#cv-leveling-packs [data-action='paste']")
        real_click(driver, "#cv-leveling-packs [data-field='paste']")
        driver.chord(harness.CONTROL, "v")
        clip = driver.run("return document.querySelector('#cv-leveling-packs [data-field=\"paste\"]').value;")
        checks.check(str(clip).startswith("CVG1:"), f"the clipboard holds a CVG1 code ({str(clip)[:40]})")
        click(driver, f"{card} [data-action='export']")
        exported = os.path.join(downloads, "barrens-express-a-very-long-community-route-name-for-the-card-v2.1.0.json")
        checks.check(harness.wait_until(lambda: os.path.exists(exported), 15), "Export JSON leaves the pack file in Downloads")
        if os.path.exists(exported):
            checks.check(json.load(open(exported)).get("format") == "corvanthe-leveling-pack", "the exported file is a pack")
        click(driver, f"{card} [data-action='export']")
        again = exported.replace(".json", " (1).json")
        checks.check(harness.wait_until(lambda: os.path.exists(again), 15), "a second export takes a free name")
        if shots:
            shoot(driver, shots, "guide-packs")

        # Signed out, the sign-in opened from the packs dialog is drawn above it and closes first.
        signed_in = harness.shell_state(driver, "auth")[0] or {}
        checks.check(not signed_in.get("loggedIn"), "the run is signed out")
        driver.run("[...document.querySelectorAll('#cv-leveling-packs button')]"
                   ".find(b => b.innerText.trim() === 'Battle.net Sign In').click();")
        shown = harness.wait_until(lambda: driver.run(
            "const d = document.getElementById('cv-account-dialog'); return !!d && !d.hidden && !!d.querySelector('h2');"), 15)
        checks.check(shown, "Battle.net Sign In opens the sign-in dialog")
        on_top = "".join([
            "const box = document.querySelector('#cv-leveling-packs .cv-dialog').getBoundingClientRect();",
            "const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);",
            "return [!!hit && !!hit.closest('#cv-account-dialog'), hit ? (hit.id || hit.className || hit.tagName) : null];"])
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            hit = driver.run(on_top)
            checks.check(hit[0], f"at {width}x{height} the sign-in dialog is on top at the packs dialog's centre ({hit[1]})")
            if shots:
                harness.settle_for_screenshot(driver, x=width - 10, y=10)
                driver.screenshot(os.path.join(shots, f"guide-packs-signin-{width}x{height}.png"))
        driver.resize(1060, 680)
        harness.press_escape(driver)
        first = harness.wait_until(lambda: not harness.shell_state(driver, "accountOpen")[0], 10)
        checks.check(first and driver.run("return !!document.getElementById('cv-leveling-packs');"),
                     "the first Escape closes the sign-in dialog and leaves the packs dialog")
        harness.press_escape(driver)
        second = harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-leveling-packs');"), 10)
        checks.check(second, "the second Escape closes the packs dialog")
    finally:
        program.stop()
        web.close()
        box.cleanup()

    crowded_run(binary, webdriver, checks)
    harness.finish(checks, web.out)


def shoot(driver, shots, name):
    for width, height in harness.SCREEN_SIZES:
        driver.resize(width, height)
        time.sleep(0.3)
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
        harness.settle_for_screenshot(driver, x=width - 10, y=10)
        driver.screenshot(os.path.join(shots, f"{name}-{width}x{height}.png"))
    driver.resize(1060, 680)


if __name__ == "__main__":
    main()
