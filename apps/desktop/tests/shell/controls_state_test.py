#!/usr/bin/env python3
"""End-to-end test of what the add-on screens keep and tell, on the real program driven
through WebKitWebDriver, with CurseForge, GitHub and the download host on one loopback server
of the test's own:

- an install from a Browse card whose download the server holds, while the user goes to My
  Addons and back: the card still shows its progress and no enabled Install, and the
  download reaches the server once;
- an uninstall in My Addons leaves the other add-ons' update pills and "Update All";
- "Code" on a pack card and "Save & Copy Code" (real clicks) leave the share code on the
  clipboard (pasted with Ctrl+V into a field of the page);
- "Check for App Updates" with the update services answering 500 says the check failed;
- a Browse search with every catalogue failing is told as a failure with Retry.

    controls_state_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), Browse with the held install, My
Addons after the uninstall and Browse's failure are saved there at 800 x 600, 1060 x 680 and
1600 x 1000 (state-*.png).
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fake_sources import FakeSources  # noqa: E402

HELD = (501, "Bagnon", "1.0", 5011)
TRACKED = [(601, "Details"), (602, "Plater"), (603, "Questie")]
SIZES = [(800, 600), (1060, 680), (1600, 1000)]


def run(driver, script, *args):
    return driver.run(script, *args)


def real_click(driver, css):
    """A click through the driver: pointer events and the user activation the clipboard needs."""
    driver.call("POST", driver.s(f"/element/{driver.find(css)}/click"), {})


def open_view(driver, view):
    run(driver, "window.__CORVANTHE_SHELL__.openView(arguments[0]);", view)


def card_state(driver, key):
    """(progress label or None, install button's text, disabled) of the Browse card `key`."""
    return run(driver,
               "const c = document.querySelector(`.cv-addon-card[data-key=\"${arguments[0]}\"]`);"
               "if (!c) return null; const b = c.querySelector('button.cv-install');"
               "const p = c.querySelector('.cv-progress-label');"
               "return [p ? p.textContent : null, b.textContent, b.disabled];", key)


def rows(driver):
    """My Addons rows as (name, pill)."""
    return run(driver,
               "return [...document.querySelectorAll('#cv-installed-list .cv-addon-row')].map(r => ["
               " r.querySelector('.cv-addon-name').textContent,"
               " r.querySelector('.cv-pill') ? r.querySelector('.cv-pill').textContent : null]);")


def main_action(driver):
    return run(driver, "const b = document.getElementById('cv-main-action'); return b ? b.textContent : null;")


def clipboard(driver):
    """What Ctrl+V pastes into a fresh field of the page: the clipboard's text."""
    run(driver, "document.getElementById('cv-test-paste')?.remove();"
                "const t = document.createElement('textarea'); t.id = 'cv-test-paste';"
                "t.style.cssText = 'position:fixed;left:4px;top:4px;width:60px;height:30px;z-index:99999';"
                "document.body.append(t);")
    real_click(driver, "#cv-test-paste")
    driver.chord(harness.CONTROL, "v")
    text = run(driver, "const t = document.getElementById('cv-test-paste'); const v = t.value; t.remove(); return v;")
    return text


def screenshots(driver, shots, name):
    if not shots:
        return
    for width, height in SIZES:
        driver.resize(width, height)
        harness.settle_for_screenshot(driver, x=width - 20, y=10)
        driver.screenshot(os.path.join(shots, f"state-{name}-{width}x{height}.png"))
    driver.resize(1060, 680)


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1700x1100")

    box = harness.Sandbox("state")
    box.write_config(closeToTray=False)
    _, addons = harness.retail_install(box.root)

    checks = harness.Failures()
    sources = FakeSources()
    gate = harness.Gate()
    held_archive = sources.publish(*HELD, gate=gate)
    for mod_id, name in TRACKED:
        sources.publish(mod_id, name, "1.0", mod_id * 10 + 1)
    # The application's update services answer with an error.
    sources.http.route("/latest/download/ui-manifest.json", status=500, body={"error": "internal"})
    sources.http.route("/repos/merrow/corvanthe/releases/latest", status=500, body={"message": "internal"})

    web = harness.WebDriver(webdriver, dict(box.env, **sources.env()))
    driver = web.driver
    try:
        driver.start(binary, [])
        driver.resize(1060, 680)
        ready = harness.wait_until(lambda: run(driver, "return document.getElementById('app').dataset.booted;"), 90)
        checks.check(ready == "ready", f"the shell is ready ({ready})")
        client = harness.wait_until(lambda: run(driver, "return window.__CORVANTHE_SHELL__.selectedClient();"), 30)
        checks.check(bool(client) and client["addonsPath"] == addons, "the retail client is selected")

        # ---- an install held while the user changes tab ----
        open_view(driver, "search")
        harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-browse-search');"), 30)
        driver.type_into("#cv-browse-search", "bagnon")
        key = f"CurseForge:{HELD[0]}"
        shown = harness.wait_until(lambda: card_state(driver, key), 30)
        checks.check(bool(shown) and shown[1] == "Install", f"Browse shows the card with Install ({shown})")
        real_click(driver, f".cv-addon-card[data-key='{key}'] button.cv-install")
        checks.check(gate.wait_for(1, 30), "the download is held by the server")
        held = harness.wait_until(lambda: (lambda s: s and s[0] and s[0].endswith("%") and s)(card_state(driver, key)), 30)
        checks.check(bool(held) and held[2], f"the card shows its progress and a disabled button ({held})")
        real_click(driver, "[data-view='installed'].cv-nav-item")
        harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-installed-list');"), 30)
        open_view(driver, "search")
        back = harness.wait_until(lambda: (lambda s: s and s[0] and s)(card_state(driver, key)), 30)
        checks.check(bool(back) and back[2] and back[1] == "Installing...",
                     f"after My Addons and back the card still shows progress and no enabled Install ({back})")
        query = run(driver, "return document.getElementById('cv-browse-search').value;")
        checks.check(query == "bagnon", f"and the search text is kept ({query!r})")
        screenshots(driver, shots, "browse-held")
        real_click(driver, f".cv-addon-card[data-key='{key}'] button.cv-install")
        gate.open()
        landed = harness.wait_until(lambda: os.path.exists(os.path.join(addons, HELD[1], f"{HELD[1]}.toc")), 60)
        checks.check(bool(landed), "the held add-on lands on disk")
        done = harness.wait_until(lambda: (lambda s: s and not s[2] and s)(card_state(driver, key)), 30)
        checks.check(bool(done), f"the ended install frees the card's button ({card_state(driver, key)})")
        checks.check(sources.downloads(held_archive) == 1, f"one download reached the server ({sources.downloads(held_archive)})")
        harness.wait_for_scan(driver)

        # ---- an uninstall keeps the other add-ons' update pills ----
        for mod_id, _ in TRACKED:
            answer = harness.invoke(driver, "install_addon", {"client": client, "provider": "curse_forge",
                                                              "externalId": str(mod_id), "fileId": None})
            checks.check(answer[0] == "ok", f"add-on {mod_id} installed at 1.0 ({str(answer)[:120]})")
        for mod_id, name in TRACKED[:2]:
            sources.publish(mod_id, name, "2.0", mod_id * 10 + 2)
        open_view(driver, "installed")
        run(driver, "window.__CORVANTHE_SHELL__.fullRescan();")
        offered = harness.wait_until(lambda: main_action(driver) == "Update All (2)", 30)
        checks.check(offered, f"My Addons offers Update All (2) ({main_action(driver)}, {rows(driver)})")
        questie = run(driver, "const r = [...document.querySelectorAll('#cv-installed-list .cv-addon-row')]"
                              ".find(e => e.querySelector('.cv-addon-name').textContent === 'Questie');"
                              "return r ? r.dataset.id : null;")
        real_click(driver, f"#cv-installed-list .cv-addon-row[data-id='{questie}'] [data-action='uninstall']")
        gone = harness.wait_until(lambda: all(n != "Questie" for n, _ in rows(driver) or [("Questie", None)])
                                  and not os.path.exists(os.path.join(addons, "Questie")), 30)
        checks.check(bool(gone), f"Questie is uninstalled ({rows(driver)})")
        harness.wait_until(lambda: "Removed" in harness.toast(driver), 10)
        after = dict(rows(driver))
        checks.check(after.get("Details") == "Update available" and after.get("Plater") == "Update available",
                     f"the other add-ons keep their update pills ({after})")
        checks.check(main_action(driver) == "Update All (2)", f"and Update All stays ({main_action(driver)})")
        screenshots(driver, shots, "installed-after-uninstall")

        # ---- copies with real clicks ----
        open_view(driver, "packs")
        code_button = "#cv-pack-cards .cv-pack-card [data-action='code']"
        harness.wait_until(lambda: run(driver, "return !!document.querySelector(arguments[0]);", code_button), 30)
        # A status clears itself after 4.5 s: the toasts shown are recorded, not re-read later.
        harness.watch_toasts(driver)
        real_click(driver, code_button)
        copied = harness.wait_until(lambda: next((t for t in harness.toasts_seen(driver)
                                                  if t.startswith("Copied share code for")), None), 15)
        checks.check(bool(copied), f"Code is announced as copied ({harness.toasts_seen(driver)!r})")
        pasted = clipboard(driver)
        decoded = harness.invoke(driver, "parse_addon_pack", {"payload": pasted})
        checks.check(decoded[0] == "ok", f"the clipboard holds the card's code ({pasted[:40]!r}, {str(decoded)[:80]})")

        real_click(driver, "#cv-create-pack")
        harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-save-copy');"), 15)
        run(driver, "const n = document.getElementById('cv-create-name'); n.value = 'Raid Night';"
                    "n.dispatchEvent(new Event('input', { bubbles: true }));")
        harness.watch_toasts(driver)
        real_click(driver, "#cv-save-copy")
        saved = harness.wait_until(lambda: next((t for t in harness.toasts_seen(driver)
                                                 if t.startswith('Saved "Raid Night"')), None), 15)
        checks.check(bool(saved) and "copied share code" in saved,
                     f"Save & Copy Code says it saved and copied ({saved!r}, {harness.toasts_seen(driver)!r})")
        pasted = clipboard(driver)
        decoded = harness.invoke(driver, "parse_addon_pack", {"payload": pasted})
        names = sorted(a.get("name", "") for a in decoded[1].get("addons", [])) if decoded[0] == "ok" else decoded
        checks.check(decoded[0] == "ok" and decoded[1].get("name") == "Raid Night",
                     f"the clipboard holds the new pack's code ({pasted[:40]!r}, {names})")

        # ---- a failed update check ----
        run(driver, "window.__CORVANTHE_SHELL__.clearToast();")
        open_view(driver, "settings")
        harness.wait_until(lambda: run(driver, "return [...document.querySelectorAll('button')]"
                                               ".some(b => b.textContent === 'Check for App Updates');"), 15)
        run(driver, "[...document.querySelectorAll('button')].find(b => b.textContent === 'Check for App Updates').click();")
        told = harness.wait_until(lambda: (lambda t: t if t.startswith("Could not check for Corvanthe updates") else None)(
            harness.toast(driver)), 30)
        checks.check(bool(told), f"a failed update check says it failed ({told!r}, now {harness.toast(driver)!r})")
        checks.check(told is not None and "up to date" not in told, "and never that Corvanthe is up to date")

        # ---- every catalogue failing ----
        for path in ("/v1/mods/search", "/v4/game/WOW/filelist.json", "/search/repositories",
                     "/v1/addon/elvui", "/v1/addon/tukui", "/mirror/v1/mods/search"):
            sources.http.route(path, status=500, body={"error": "internal"})
        run(driver, "window.__CORVANTHE_SHELL__.clearToast();")
        open_view(driver, "search")
        harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-browse-search');"), 30)
        # The box still holds "bagnon" from before: cleared first.
        run(driver, "const i = document.getElementById('cv-browse-search'); i.value = '';"
                    "i.dispatchEvent(new Event('input', { bubbles: true }));")
        driver.type_into("#cv-browse-search", "zz")
        failed = harness.wait_until(lambda: run(driver,
            "const f = document.getElementById('cv-browse-failed'); return f && !document.querySelector("
            "'.cv-addon-card') ? f.innerText : null;"), 30)
        checks.check(bool(failed) and "Could not load addons" in failed, f"the search is told as a failure ({failed!r})")
        retry = run(driver, "return !!document.querySelector('#cv-browse-failed [data-action=\"retry\"]');")
        checks.check(retry, "with Retry")
        empty = run(driver, "return [...document.querySelectorAll('h2')].some(h => h.textContent === 'No matching addons');")
        checks.check(not empty, "never as no matching addons")
        screenshots(driver, shots, "browse-failed")
    finally:
        gate.open()
        web.close()
        sources.close()
        box.cleanup()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
