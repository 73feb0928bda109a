#!/usr/bin/env python3
"""End-to-end test of the backups screen on the real program driven through WebKitWebDriver,
with a fake home holding one game install:

- "Create Snapshot" with a typed label adds a row with that label;
- restoring it through the confirmation brings a changed file back;
- deleting it through the confirmation empties the list;
- on the SavedVariables tab, "Backup & Reset" then "Confirm Backup & Reset" on a bloated file
  removes it after a "pre-sv-reset" snapshot.

    backups_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the two tabs are saved there as
backups-snapshots.png and backups-savedvariables.png.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from clients_settings_test import Program, settle_for_screenshot, touch  # noqa: E402

RETAIL_BUILD_INFO = ("Branch!STRING:0|Active!DEC:1|Version!STRING:0|Product!STRING:0\n"
                     "us|1|12.0.1.63534|wow\n")
GAME_RUNNING = "Close World of Warcraft before restoring a WTF backup."


def fake_home(root):
    wow = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    touch(os.path.join(wow, ".build.info"), RETAIL_BUILD_INFO)
    retail = os.path.join(wow, "_retail_")
    touch(os.path.join(retail, "Wow.exe"))
    os.makedirs(os.path.join(retail, "Interface", "AddOns"))
    wtf = os.path.join(retail, "WTF")
    touch(os.path.join(wtf, "Config.wtf"), 'SET textLocale "enUS"\n')
    saved = os.path.join(wtf, "Account", "ANN", "SavedVariables")
    touch(os.path.join(saved, "Details.lua"), "x" * (6 * 1024 * 1024))
    touch(os.path.join(saved, "Details.lua.bak"), "x" * 1000)
    touch(os.path.join(wtf, "Account", "ANN", "Realm", "Hero", "SavedVariables", "WeakAuras.lua"), "w" * 300000)
    touch(os.path.join(saved, "Bagnon.lua"), "b" * 40000)
    return wtf


def toast(driver):
    return driver.run("const t = document.querySelector('.cv-toast-text'); return t ? t.innerText : '';")


def error_line(driver):
    state = harness.shell_state(driver, "error")
    return state[0] if state else ""


def confirm_dialog(driver):
    harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-backup-confirm [data-action=confirm]');"), 10)
    driver.run("document.querySelector('#cv-backup-confirm [data-action=confirm]').click();")


def main():
    binary = os.path.abspath(sys.argv[1])
    webdriver = sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else os.environ.get("CORVANTHE_E2E_SCREENSHOTS")
    harness.in_session(os.path.abspath(__file__), sys.argv[1:])

    box = harness.Sandbox("backups")
    wtf = fake_home(box.root)
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    checks = harness.Failures()
    port = harness.free_port()
    driver_proc = subprocess.Popen([webdriver, f"--port={port}"], env=dict(box.env, CORVANTHE_AUTOMATION="1"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = harness.Lines(driver_proc.stderr)
    driver = harness.Driver(port)
    program = Program(binary, driver, driver_proc)
    rows = "return [...document.querySelectorAll('.cv-snapshot-row .cv-addon-name')].map(n => n.innerText);"
    try:
        harness.wait_until(driver.up, timeout=30)
        program.start(out, checks, "run")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"backups\"]').click();")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-backups-empty');"), 15)
        checks.check(shown, "the empty card shows before the first snapshot")
        title = driver.run("return document.querySelector('.cv-backups h1').innerText;")
        checks.check(title == "WTF Backups & SavedVariables", f"the stage's title ({title})")

        # Create with a label.
        driver.run("const f = document.getElementById('cv-snapshot-label'); f.focus();")
        driver.type_into("#cv-snapshot-label", "before-raid")
        driver.run("document.getElementById('cv-create-snapshot').click();")
        listed = harness.wait_until(lambda: driver.run(rows) or None, 20)
        checks.check(listed == ["before-raid"], f"the new snapshot's row shows its label ({listed})")
        saved = harness.wait_until(lambda: toast(driver).startswith("Saved WTF snapshot ("), 10)
        checks.check(saved, f"the toast names the size ({toast(driver)})")
        pills = driver.run("return [...document.querySelectorAll('.cv-snapshot-row .cv-pill')].map(n => n.innerText);")
        checks.check("Local Only" in pills and any(p.endswith("· This Computer") for p in pills),
                     f"the row's pills ({pills})")

        if shots:
            os.makedirs(shots, exist_ok=True)
            driver.run("document.activeElement && document.activeElement.blur(); window.__CORVANTHE_SHELL__.showStatus('');")
            settle_for_screenshot(driver)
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
            done = harness.wait_until(lambda: toast(driver).startswith('Restored WTF snapshot "before-raid"')
                                      or error_line(driver) == GAME_RUNNING, 20)
            if toast(driver).startswith('Restored WTF snapshot "before-raid"'):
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

        # Delete.
        driver.run("document.querySelector('.cv-snapshot-row [data-action=delete]').click();")
        confirm_dialog(driver)
        emptied = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-backups-empty');")
                                     and toast(driver) == "Deleted local WTF snapshot from disk", 15)
        checks.check(emptied and toast(driver) == "Deleted local WTF snapshot from disk", f"delete empties the list ({toast(driver)})")

        # SavedVariables: reset the bloated file after its snapshot.
        driver.run("document.querySelector('.cv-tab[data-tab=\"savedvars\"]').click();")
        names = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-sv-row .cv-addon-name')].map(n => n.innerText);") or None, 15)
        checks.check(names == ["Details", "WeakAuras", "Bagnon", "Details"], f"the files, largest first ({names})")
        summary = driver.run("return document.querySelector('.cv-sv-summary').innerText;")
        checks.check("Found 4 SavedVariables files totaling" in summary and "1 file ≥ 5 MB" in summary,
                     f"the summary ({summary})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "backups-savedvariables.png"))
        driver.run("document.querySelector('.cv-sv-row [data-action=reset]').click();")
        harness.wait_until(lambda: driver.run("return !!document.querySelector('[data-action=confirm-reset]');"), 5)
        driver.run("document.querySelector('[data-action=confirm-reset]').click();")
        details = os.path.join(wtf, "Account", "ANN", "SavedVariables", "Details.lua")
        reset = harness.wait_until(lambda: not os.path.exists(details), 20)
        checks.check(reset and not os.path.exists(details + ".bak"), "the bloated file and its .bak are gone")
        labels = harness.wait_until(lambda: [b["label"] for b in harness.shell_state(driver, "backups")[0]] or None, 10)
        checks.check(labels == ["pre-sv-reset"], f"a pre-sv-reset snapshot was taken first ({labels})")
        told = harness.wait_until(lambda: toast(driver).startswith("Backed up settings and reset Details (6.0 MB freed)"), 10)
        checks.check(told, f"the toast ({toast(driver)})")
    finally:
        program.stop()
        harness.stop(driver_proc)
        out.thread.join(5)
        box.cleanup()

    errors = out.console_errors()
    checks.check(not errors, f"no console error in the page ({errors})")
    checks.finish()


if __name__ == "__main__":
    main()
