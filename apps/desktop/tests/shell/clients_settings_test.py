#!/usr/bin/env python3
"""End-to-end test of the client picker and the settings screen, on the real program driven
through WebKitWebDriver with a fake home of game installs:

- the picker lists the home's clients (Wine prefix, Steam compatdata) in discovery order,
  with the selected one on its button;
- a folder added with "add_custom_wow_path" through the bridge appears after "Rescan WoW
  Installs";
- a drag of the first row onto the third (real pointer events) reorders the list and writes
  `clientOrder`, which the picker keeps after a restart;
- typing into the Server URL field saves the trimmed text after the pause, with
  `backgroundCheckMinutes` 0;
- every text field typed across a redraw of the shell keeps the whole value, its focus and
  caret, and the record saved holds what was typed; the last address is shown again after a
  restart.

    clients_settings_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the open picker and the settings
screen are saved there as picker.png and settings.png.
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def fake_home(root):
    """Three installs under the home, and one elsewhere to add by hand."""
    wine = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    harness.touch(os.path.join(wine, "_retail_", "Wow.exe"))
    os.makedirs(os.path.join(wine, "_classic_era_", "WTF"))
    harness.touch(os.path.join(wine, ".build.info"), harness.RETAIL_BUILD_INFO)
    steam = os.path.join(root, ".local/share/Steam/steamapps/compatdata/2340210/pfx/drive_c/Program Files/"
                               "World of Warcraft")
    os.makedirs(os.path.join(steam, "_classic_", "Interface"))
    harness.touch(os.path.join(steam, ".build.info"), "Product!STRING:0|Version!STRING:0\nwow_classic|5.5.0.1\n")
    extra = os.path.join(root, "Games", "Forever")
    os.makedirs(os.path.join(extra, "__forever__", "WTF"))
    return extra


ROW_NAMES = ("const d = document.getElementById('cv-picker-dropdown');"
             "return d.hidden ? null : [...d.querySelectorAll('.cv-picker-row-name')].map(n => n.textContent);")


def open_picker(driver):
    driver.run("const d = document.getElementById('cv-picker-dropdown');"
               "if (d.hidden) document.getElementById('cv-picker-button').click();")
    return harness.wait_until(lambda: driver.run(ROW_NAMES) or None, 10)


def element_center(driver, css, index):
    return driver.run(
        "const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", css, index)


def drag(driver, start, end, steps=6):
    """Presses at `start`, moves in steps and releases at `end`: real pointer events."""
    moves = [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": start[0], "y": start[1]},
             {"type": "pointerDown", "button": 0}]
    for i in range(1, steps + 1):
        y = start[1] + (end[1] - start[1]) * i // steps
        moves.append({"type": "pointerMove", "duration": 30, "origin": "viewport", "x": end[0], "y": y})
    moves += [{"type": "pause", "duration": 60}, {"type": "pointerUp", "button": 0}]
    driver.call("POST", driver.s("/actions"), {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
    driver.call("DELETE", driver.s("/actions"))


# (field, record key, first half, second half)
SETTINGS_FIELDS = [
    ("#cv-set-cf-key", "curseforgeApiKey", "cf-key-0123", "456789abcdef"),
    ("#cv-set-wcl-id", "wclClientId", "9a1f-4c2e-", "8b7d-0a6f3e21"),
    ("#cv-set-wcl-secret", "wclClientSecret", "Zq8xV2mK", "p4Lw9sT7rY3n"),
    ("#cv-set-server", "marketServerUrl", "https://mirror.", "example.test/market"),
]


def read_config(box):
    with open(box.config_file) as f:
        return json.load(f)


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("clients")
    extra = fake_home(box.root)
    box.write_config(closeToTray=False, backgroundCheckMinutes=15)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "first run")

        # The home's clients, by name; the first is selected and named on the button.
        names = open_picker(driver)
        checks.check(names == ["Classic Era", "Classic: Mists of Pandaria", "Retail: Midnight"],
                     f"the picker lists the home's clients in discovery order ({names})")
        button = driver.run("return document.querySelector('#cv-picker-button .cv-picker-name').innerText;")
        checks.check(button == "Classic Era", f"the first client is selected ({button})")
        head = driver.run("const d = document.getElementById('cv-picker-dropdown');"
                          "return [d.querySelector('.cv-picker-title').textContent, d.querySelector('.cv-picker-hint').textContent,"
                          " [...d.querySelectorAll('.cv-picker-action')].map(n => n.textContent)];")
        checks.check(head == ["WoW Clients", "drag to reorder",
                              ["Clone Setup From...", "Add WoW Folder...", "Rescan WoW Installs"]],
                     f"the dropdown's header and actions ({head})")

        # A folder added through the bridge (the folder dialog cannot be answered under Xvfb),
        # the settings read again as "Add WoW Folder..." does, then a rescan from the dropdown.
        added = harness.invoke(driver, "add_custom_wow_path", {"path": extra})
        checks.check(added[0] == "ok" and len(added[1]) == 4, f"add_custom_wow_path answers four clients ({added[0]})")
        driver.run_async("const done = arguments[arguments.length - 1];"
                         "window.__CORVANTHE_SHELL__.reloadConfig().then(() => done(true), () => done(false));")
        driver.run("document.querySelector('#cv-picker-dropdown .cv-picker-action[data-action=\"rescan\"]').click();")
        harness.wait_until(lambda: driver.run("return document.querySelector('.cv-toast-text').innerText;")
                           == "Found 4 WoW installations", 10)
        names = open_picker(driver)
        checks.check(names == ["Classic Era", "Classic: Mists of Pandaria", "Retail: Midnight", "WoW Forever"],
                     f"the added folder's client appears after a rescan ({names})")
        checks.check(read_config(box)["customPaths"] == [extra], "the folder is kept in customPaths")

        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.wait_until(lambda: driver.run(ROW_NAMES), 5)
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "picker.png"))

        # Drag the first row onto the third.
        rows = "#cv-picker-dropdown .cv-picker-row"
        drag(driver, element_center(driver, rows, 0), element_center(driver, rows, 2))
        reordered = harness.wait_until(
            lambda: driver.run(ROW_NAMES)[2] == "Classic Era" and driver.run(ROW_NAMES), 10)
        expected = ["Classic: Mists of Pandaria", "Retail: Midnight", "Classic Era", "WoW Forever"]
        checks.check(reordered == expected, f"dragging the first row onto the third puts it third ({reordered})")
        order = harness.wait_until(lambda: len(read_config(box).get("clientOrder", [])) == 4
                                   and read_config(box)["clientOrder"], 10)
        clients = added[1] if added[0] == "ok" else []
        by_name = {c["name"]: c["id"] for c in clients}
        checks.check(order == [by_name.get(n) for n in expected], f"clientOrder is written in the new order ({order})")
        still = driver.run("return document.querySelector('#cv-picker-button .cv-picker-name').innerText;")
        checks.check(still == "Classic Era", f"the drop did not change the selection ({still})")

        # Settings: type into the Server URL field; saved after the pause, trimmed. A press
        # outside the picker closes it first.
        driver.run("document.body.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));")
        checks.check(harness.wait_until(lambda: driver.run(ROW_NAMES) is None, 5), "a press outside closes the picker")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-set-server');"), 10)
        texts = driver.run("return [document.querySelector('.cv-settings h1').innerText,"
                           " document.getElementById('cv-save-status').innerText,"
                           " [...document.querySelectorAll('.cv-settings-card h2')].map(n => n.innerText),"
                           " [...document.querySelectorAll('#cv-custom-folders .cv-folder-path')].map(n => n.innerText)];")
        checks.check(texts[0] == "Settings" and texts[1] == "Changes save automatically", f"the header ({texts[:2]})")
        checks.check(texts[2] == ["Preferred Addon Provider", "CurseForge Connection", "Warcraft Logs Connection",
                                  "Background Mode & Safety", "Custom WoW Folders", "Community Market Server",
                                  "Corvanthe Companion Suite", "Corvanthe Application"], f"the cards ({texts[2]})")
        checks.check(texts[3] == [extra], f"the custom folder is listed ({texts[3]})")
        driver.run("const f = document.getElementById('cv-set-server'); f.focus(); f.select();")
        driver.type_into("#cv-set-server", "  https://mirror.example.test  ")
        saved = harness.wait_until(
            lambda: read_config(box).get("marketServerUrl") == "https://mirror.example.test", 10)
        checks.check(saved, f"the typed address is saved trimmed ({read_config(box).get('marketServerUrl')})")
        checks.check(read_config(box).get("backgroundCheckMinutes") == 0, "the save writes backgroundCheckMinutes 0")
        status = harness.wait_until(
            lambda: driver.run("return document.getElementById('cv-save-status').innerText;") == "Saved", 5)
        checks.check(status, "the header says Saved")
        # Every text field of the screen, typed across a redraw of the shell (a toast and the
        # settings read again): the field keeps the whole value, its focus and its caret, and
        # the record saved holds what was typed.
        for css, key, first, rest in SETTINGS_FIELDS:
            driver.run("const f = document.querySelector(arguments[0]); f.value = ''; f.dispatchEvent(new Event('input'));", css)
            value, focused, caret = harness.type_across_redraw(
                driver, css, first, rest, "await window.__CORVANTHE_SHELL__.reloadConfig()")
            whole = first + rest
            checks.check([value, focused, caret] == [whole, True, len(whole)],
                         f"{css} keeps what is typed across a redraw ({[value, focused, caret]})")
            saved = harness.wait_until(lambda: read_config(box).get(key) == whole, 10)
            checks.check(saved, f"{key} is saved as typed ({read_config(box).get(key)!r})")

        if shots:
            driver.run("document.activeElement && document.activeElement.blur();"
                       "window.__CORVANTHE_SHELL__.showStatus('');"
                       "for (let n = document.getElementById('cv-set-server'); n; n = n.parentElement) n.scrollTop = 0;")
            scrolled = driver.run("return [...document.querySelectorAll('*')].filter(n => n.scrollTop > 0).map(n => n.className);")
            checks.check(scrolled == [], f"nothing stays scrolled for the screenshot ({scrolled})")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "settings.png"))

        program.stop()
        checks.check(not harness.process_alive(program.pid), "closing the window ends the program")

        # After a restart: the order and the address are still there.
        program.start(checks, "second run")
        names = open_picker(driver)
        checks.check(names == expected, f"the order survives a restart ({names})")
        driver.run("document.body.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
        shown = harness.wait_until(
            lambda: driver.run("const f = document.getElementById('cv-set-server'); return f && f.value;"), 10)
        address = SETTINGS_FIELDS[-1][2] + SETTINGS_FIELDS[-1][3]
        checks.check(shown == address, f"the saved address is shown after a restart ({shown})")
    finally:
        program.stop()
        web.close()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
