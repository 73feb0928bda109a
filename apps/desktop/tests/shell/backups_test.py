#!/usr/bin/env python3
"""End-to-end test of the backups screen on the real program driven through WebKitWebDriver,
with a fake home holding one game install:

- "Create Snapshot" with a typed label adds a row with that label;
- restoring it through the confirmation brings a changed file back;
- deleting it through the confirmation empties the list;
- on the SavedVariables tab, "Backup & Reset" then "Confirm Backup & Reset" on a bloated file
  removes it after a "pre-sv-reset" snapshot;
- across a redraw of the shell with a refresh of the list: the label typed keeps its value,
  focus and caret, a press on the dialog's button and on a tab lands, and the scrolled list
  of snapshots keeps its position;
- with the confirmation open, a toast is drawn above it at the three window sizes.

    backups_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the two tabs are saved there as
backups-snapshots.png and backups-savedvariables.png.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# A refresh of the screen's data, for the redraw checks.
REFRESH = "await window.__CORVANTHE_SHELL__.refreshBackups()"
GAME_RUNNING = "Close World of Warcraft before restoring a WTF backup."


def error_line(driver):
    state = harness.shell_state(driver, "error")
    return state[0] if state else ""


def confirm_dialog(driver):
    harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-backup-confirm [data-action=confirm]');"), 10)
    driver.run("document.querySelector('#cv-backup-confirm [data-action=confirm]').click();")


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("backups")
    wtf = harness.wtf_home(box.root)
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    rows = "return [...document.querySelectorAll('.cv-snapshot-row .cv-addon-name')].map(n => n.innerText);"
    try:
        program.start(checks, "run")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"backups\"]').click();")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-backups-empty');"), 15)
        checks.check(shown, "the empty card shows before the first snapshot")
        title = driver.run("return document.querySelector('.cv-backups h1').innerText;")
        checks.check(title == "WTF Backups & SavedVariables", f"the stage's title ({title})")

        # Create with a label, typed across a redraw of the shell and a refresh of the list.
        typed = harness.type_across_redraw(driver, "#cv-snapshot-label", "before", "-raid", REFRESH)
        checks.check(list(typed) == ["before-raid", True, 11], f"the label survives a redraw ({typed})")
        driver.run("document.getElementById('cv-create-snapshot').click();")
        listed = harness.wait_until(lambda: driver.run(rows) or None, 20)
        checks.check(listed == ["before-raid"], f"the new snapshot's row shows its label ({listed})")
        saved = harness.wait_until(lambda: harness.toast(driver).startswith("Saved WTF snapshot ("), 10)
        checks.check(saved, f"the toast names the size ({harness.toast(driver)})")
        pills = driver.run("return [...document.querySelectorAll('.cv-snapshot-row .cv-pill')].map(n => n.innerText);")
        checks.check("Local Only" in pills and any(p.endswith("· This Computer") for p in pills),
                     f"the row's pills ({pills})")

        if shots:
            driver.run("document.activeElement && document.activeElement.blur(); window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "backups-snapshots.png"))

        # Restore brings a changed file back (another test's game process may be running for a
        # moment: the restore is then refused, and tried again).
        config = os.path.join(wtf, "Config.wtf")
        with open(config, "w") as f:
            f.write("changed")
        restored = False
        for _ in range(5):
            driver.run("document.querySelector('.cv-snapshot-row [data-action=restore]').click();")
            confirm_dialog(driver)
            done = harness.wait_until(lambda: harness.toast(driver).startswith('Restored WTF snapshot "before-raid"')
                                      or error_line(driver) == GAME_RUNNING, 20)
            if harness.toast(driver).startswith('Restored WTF snapshot "before-raid"'):
                restored = True
                break
            if not done:
                break
            driver.run("document.querySelector('#cv-backup-confirm .cv-button').click();")
            harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-backup-confirm');"), 5)
        with open(config) as f:
            content = f.read()
        checks.check(restored and content == 'SET textLocale "enUS"\n', f"restore brings the file back ({content!r})")
        gone = harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-backup-confirm');"), 5)
        checks.check(gone, "the dialog closes after the restore")

        # With the dialog open, a toast is drawn above it at every window size.
        driver.run("document.querySelector('.cv-snapshot-row [data-action=delete]').click();")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-backup-confirm');"), 10)
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            on_top = harness.toast_on_top(driver, GAME_RUNNING)
            checks.check(on_top[0] and on_top[3], f"at {width} x {height} the toast is above the dialog ({on_top})")
            if shots:
                driver.screenshot(os.path.join(shots, f"backups-dialog-toast-{width}x{height}.png"))
        driver.resize(*harness.SCREEN_SIZES[0])
        driver.run("window.__CORVANTHE_SHELL__.clearToast();"
                   "document.querySelector('#cv-backup-confirm [data-action=cancel]').click();")
        harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-backup-confirm');"), 5)

        # Delete, the dialog's button pressed and released across a redraw.
        driver.run("document.querySelector('.cv-snapshot-row [data-action=delete]').click();")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-backup-confirm [data-action=confirm]');"), 10)
        harness.press_across_redraw(driver, "#cv-backup-confirm [data-action=confirm]", REFRESH)
        emptied = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-backups-empty');")
                                     and harness.toast(driver) == "Deleted local WTF snapshot from disk", 15)
        checks.check(emptied and harness.toast(driver) == "Deleted local WTF snapshot from disk",
                     f"delete empties the list ({harness.toast(driver)})")

        # SavedVariables (the tab pressed and released across a redraw): reset the bloated file
        # after its snapshot.
        harness.press_across_redraw(driver, '.cv-tab[data-tab="savedvars"]', REFRESH)
        names = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-sv-row .cv-addon-name')].map(n => n.innerText);") or None, 15)
        checks.check(names == ["Details", "WeakAuras", "Bagnon", "Details"], f"the files, largest first ({names})")
        summary = driver.run("return document.querySelector('.cv-sv-summary').innerText;")
        checks.check("Found 4 SavedVariables files totaling" in summary and "1 file ≥ 5 MB" in summary,
                     f"the summary ({summary})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "backups-savedvariables.png"))
        driver.run("document.querySelector('.cv-sv-row [data-action=reset]').click();")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('[data-action=confirm-reset]');"), 5)
        driver.run("document.querySelector('[data-action=confirm-reset]').click();")
        details = os.path.join(wtf, "Account", "ANN", "SavedVariables", "Details.lua")
        reset = harness.wait_until(lambda: not os.path.exists(details), 20)
        checks.check(reset and not os.path.exists(details + ".bak"), "the bloated file and its .bak are gone")
        labels = harness.wait_until(lambda: [b["label"] for b in harness.shell_state(driver, "backups")[0]] or None, 10)
        checks.check(labels == ["pre-sv-reset"], f"a pre-sv-reset snapshot was taken first ({labels})")
        told = harness.wait_until(lambda: harness.toast(driver).startswith("Backed up settings and reset Details (6.0 MB freed)"), 10)
        checks.check(told, f"the toast ({harness.toast(driver)})")

        # A long list scrolled half way keeps its place across a redraw and a refresh.
        made = driver.run_async(
            "const done = arguments[arguments.length - 1]; const shell = window.__CORVANTHE_SHELL__;"
            "(async () => { for (let i = 0; i < 36; i++) await window.__CORVANTHE__.invoke('create_wtf_backup',"
            " {client: shell.selectedClient(), label: `Before the raid on the Ember Throne, heroic difficulty, night ${i}`});"
            " await shell.refreshBackups(); })().then(() => done(true), e => done(String(e)));")
        checks.check(made is True, f"36 snapshots made ({made})")
        driver.run("document.querySelector('.cv-tab[data-tab=\"snapshots\"]').click();")
        count = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-snapshot-row').length;") >= 10, 15)
        sizes = driver.run("const v = document.getElementById('cv-view');"
                           " return [document.querySelectorAll('.cv-snapshot-row').length, v.scrollHeight, v.clientHeight];")
        checks.check(count, f"the list shows the newest snapshots ({sizes})")
        before, after = harness.scroll_across_redraw(driver, "#cv-view", REFRESH)
        checks.check(before >= 100 and after == before, f"the list keeps its scroll position ({before} -> {after})")
    finally:
        program.stop()
        web.close()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
