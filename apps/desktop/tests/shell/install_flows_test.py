#!/usr/bin/env python3
"""End-to-end test of the installs that do not start from a Browse card, on the real program
driven through WebKitWebDriver, with CurseForge as a loopback server of the test's own:

- install links: the program started with a link installs it; the same link handed over
  again by a second launch right after (the shell's event) is installed once; another link
  with a file id from a second launch is installed with that file;
- Update All over five outdated add-ons: the "pre-update" WTF snapshot is taken, the five
  downloads run at the same time (each held half way by the server) and every row shows its
  progress bar, then all five end at the new version on disk and up to date in My Addons;
- the roll-back of one of them puts its old files back (a file that only the new version
  has is gone) and pins the row;
- a pack imported from a share code on My Addons re-installs two of them at a newer version,
  and their rows show the downloads' progress bars (the pack's progress keys are the row ids).

    install_flows_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the rows during the update and My
Addons after the roll-back (1060 x 680) are saved there as update-progress.png,
update-all.png and pack-progress.png.
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fake_sources import FakeSources, toc_version  # noqa: E402

OUTDATED = [(301, "Details"), (302, "Plater"), (303, "Bartender4"), (304, "Auctionator"), (305, "Questie")]
ROLLED_BACK = "Bartender4"
PACK = [(301, "Details"), (302, "Plater")]
LINK_A = (401, "BigWigs", 4011)
LINK_B = (402, "Hekili", 4021)
LINK_A_URL = "curseforge://install?addonId=401"
LINK_B_URL = "curseforge://install/402/4021"
PERCENT = re.compile(r"^[1-9]\d?%$")


def toast(driver):
    return driver.run("const n = document.querySelector('.cv-toast-text'); return n ? n.textContent : null;")


def rows(driver):
    """My Addons rows as (name, pill, progress label or None, action buttons)."""
    return driver.run(
        "return [...document.querySelectorAll('#cv-installed-list .cv-addon-row')].map(r => ["
        " r.querySelector('.cv-addon-name').textContent,"
        " r.querySelector('.cv-pill') ? r.querySelector('.cv-pill').textContent : null,"
        " r.querySelector('.cv-progress-label') ? r.querySelector('.cv-progress-label').textContent : null,"
        " [...r.querySelectorAll('button[data-action]')].map(b => b.dataset.action)]);")


def second_launch(binary, box, link):
    done = subprocess.run([binary, link], env=box.env, timeout=60, capture_output=True)
    return done.returncode


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("flows")
    box.write_config(closeToTray=False, autoBackupWtf=True)
    wow, addons = harness.retail_install(box.root)
    harness.touch(os.path.join(wow, "_retail_", "WTF", "Config.wtf"), 'SET locale "enUS"\n')

    checks = harness.Failures()
    sources = FakeSources()
    link_a_archive = sources.publish(*LINK_A[:2], "1.0", LINK_A[2])
    sources.publish(*LINK_B[:2], "1.0", LINK_B[2])
    for mod_id, name in OUTDATED:
        sources.publish(mod_id, name, "1.0", mod_id * 10 + 1)

    web = harness.WebDriver(webdriver, dict(box.env, **sources.env()))
    driver = web.driver
    gate = harness.Gate()
    gates = [gate]
    try:
        # The desktop starts the program with an install link as its one argument.
        driver.start(binary, [LINK_A_URL])
        driver.call("POST", driver.s("/window/rect"), {"width": 1060, "height": 680})
        ready = harness.wait_until(lambda: driver.run("return document.getElementById('app').dataset.booted;"), 90)
        checks.check(ready == "ready", f"the shell is ready ({ready})")
        client = harness.wait_until(lambda: driver.run("return window.__CORVANTHE_SHELL__.selectedClient();"), 30)
        checks.check(bool(client) and client["addonsPath"] == addons, "the retail client is selected")

        # The same link again from a second launch (the shell's own road), then another link.
        checks.check(second_launch(binary, box, LINK_A_URL) == 0, "the second launch with the same link hands over")
        checks.check(second_launch(binary, box, LINK_B_URL) == 0, "the second launch with another link hands over")
        landed = harness.wait_until(lambda: toc_version(addons, "BigWigs") and toc_version(addons, "Hekili"), 30)
        checks.check(bool(landed), "both linked add-ons are on disk")
        b_text = f"Installed Hekili (Hekili 1.0) in {client['name']}"
        a_text = f"Installed BigWigs (BigWigs 1.0) in {client['name']}"
        shown = harness.wait_until(lambda: toast(driver) in (a_text, b_text) and toast(driver), 30)
        checks.check(bool(shown), f"a link install ends with its toast ({toast(driver)!r})")
        files = [q for q, _ in sources.http.requests(f"/v1/mods/{LINK_B[0]}/files/{LINK_B[2]}")]
        checks.check(len(files) == 1, f"the second link's file id is the one installed ({len(files)} requests)")

        # Five tracked add-ons at 1.0; then every one gets a 2.0 whose download the server holds.
        for mod_id, _ in OUTDATED:
            answer = harness.invoke(driver, "install_addon", {"client": client, "provider": "curse_forge",
                                                              "externalId": str(mod_id), "fileId": None})
            checks.check(answer[0] == "ok", f"add-on {mod_id} installed at 1.0 ({str(answer)[:120]})")
        for mod_id, name in OUTDATED:
            sources.publish(mod_id, name, "2.0", mod_id * 10 + 2, extra=["Changes.lua"], gate=gate)
        driver.run("window.__CORVANTHE_SHELL__.openView('installed'); window.__CORVANTHE_SHELL__.fullRescan();")
        label = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-main-action'); return b && !b.disabled && b.textContent;")
            == "Update All (5)", 30)
        checks.check(label, f"My Addons offers Update All (5) ({rows(driver)})")

        driver.run("document.getElementById('cv-main-action').click();")
        checks.check(gate.wait_for(len(OUTDATED), 30), f"the five downloads run at once ({gate.waiting} held)")
        bars = harness.wait_until(lambda: (lambda r: len(r) >= 7 and all(
            PERCENT.match(p or "") for n, _, p, _ in r if n in dict(OUTDATED).values()) and r)(rows(driver)), 30)
        checks.check(bool(bars), f"every updating row shows its download's progress bar ({rows(driver)})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "update-progress.png"))
        backups = harness.invoke(driver, "list_wtf_backups", {"client": client})
        labels = [b.get("label") for b in backups[1]] if backups[0] == "ok" else backups
        checks.check(labels == ["pre-update"], f"the pre-update snapshot was taken first ({labels})")
        gate.open()

        updated = harness.wait_until(lambda: toast(driver) == "Updated 5 addons", 30)
        checks.check(updated, f"Update All ends with its toast ({toast(driver)!r})")
        versions = {name: toc_version(addons, name) for _, name in OUTDATED}
        checks.check(set(versions.values()) == {"2.0"}, f"all five are at 2.0 on disk ({versions})")
        harness.wait_for_scan(driver)
        after = harness.wait_until(lambda: (lambda r: all(
            pill == "Up to date" and p is None and "rollback" in actions
            for n, pill, p, actions in r if n in dict(OUTDATED).values()) and r)(rows(driver)), 30)
        checks.check(bool(after), f"the five rows are up to date, each with a roll-back ({rows(driver)})")

        # Roll one back: its 1.0 files return and the row is pinned.
        driver.run("const r = [...document.querySelectorAll('#cv-installed-list .cv-addon-row')]"
                   ".find(e => e.querySelector('.cv-addon-name').textContent === arguments[0]);"
                   "r.querySelector('button[data-action=\"rollback\"]').click();", ROLLED_BACK)
        restored = harness.wait_until(
            lambda: toast(driver) == f"Restored previous version of {ROLLED_BACK} and pinned it", 30)
        checks.check(restored, f"the roll-back ends with its toast ({toast(driver)!r})")
        checks.check(toc_version(addons, ROLLED_BACK) == "1.0"
                     and not os.path.exists(os.path.join(addons, ROLLED_BACK, "Changes.lua")),
                     f"{ROLLED_BACK}'s 1.0 files are back ({toc_version(addons, ROLLED_BACK)})")
        pinned = harness.wait_until(lambda: next(
            (pill for n, pill, _, _ in rows(driver) if n == ROLLED_BACK), None) == "Pinned", 30)
        checks.check(pinned, f"the rolled-back row is pinned ({rows(driver)})")
        harness.wait_for_scan(driver)
        main_label = driver.run("return document.getElementById('cv-main-action').textContent;")
        checks.check(main_label == "Scan for Updates", f"a pinned add-on is no pending update ({main_label})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "update-all.png"))

        # A pack of two of them, imported from a share code while a newer version is out:
        # each row shows its own download's bar.
        pack_gate = harness.Gate()
        gates.append(pack_gate)
        for mod_id, name in PACK:
            sources.publish(mod_id, name, "3.0", mod_id * 10 + 3, gate=pack_gate)
        code = harness.invoke(driver, "encode_addon_pack", {"pack": {
            "version": 1, "flavor": "retail", "name": "Raid night",
            "addons": [{"provider": "curse_forge", "externalId": str(i), "name": n} for i, n in PACK]}})
        checks.check(code[0] == "ok", f"the pack's share code ({str(code)[:120]})")
        driver.run("window.__CORVANTHE_SHELL__.openView('installed', { dialog: 'share' });")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-import-text');"), 10)
        driver.run("const t = document.getElementById('cv-import-text'); t.value = arguments[0];"
                   "t.dispatchEvent(new Event('input')); document.getElementById('cv-import').click();", code[1])
        checks.check(pack_gate.wait_for(len(PACK), 30), f"the pack's two downloads run ({pack_gate.waiting} held)")
        names = [name for _, name in PACK]
        pack_bars = harness.wait_until(lambda: (lambda r: sorted(n for n, _, p, _ in r if PERCENT.match(p or ""))
                                                == sorted(names) and r)(rows(driver)), 30)
        checks.check(bool(pack_bars), f"the pack's rows on My Addons show their progress bars ({rows(driver)})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "pack-progress.png"))
        pack_gate.open()
        imported = harness.wait_until(lambda: toast(driver) == "Imported 2 addons", 30)
        checks.check(imported, f"the import ends with its toast ({toast(driver)!r})")
        pack_versions = {name: toc_version(addons, name) for name in names}
        checks.check(set(pack_versions.values()) == {"3.0"}, f"the pack's add-ons are at 3.0 ({pack_versions})")
        harness.wait_for_scan(driver)
        ids = driver.run("return window.__CORVANTHE_SHELL__.state.installed.map(r => r.id);")
        checks.check(all(f"CurseForge:{i}" in ids for i, _ in PACK) and not any(i.startswith("curse_forge:") for i in ids),
                     f"the rows keep the scan's ids after the import ({ids})")

        # Everything that happened since leaves the first link installed once.
        checks.check(sources.downloads(link_a_archive) == 1,
                     f"the link that came by both roads was downloaded once ({sources.downloads(link_a_archive)})")
    finally:
        for held in gates:
            held.open()
        web.close()
        sources.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
