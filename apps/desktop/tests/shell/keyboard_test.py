#!/usr/bin/env python3
"""End-to-end test of the keyboard in the real program, driven through WebKitWebDriver with
real key events, over the realistic state of screens_fixture.py (three clients, 44 installed
add-ons, 56 search results on a loopback server):

- a table over the dialogs (the detail dialog opened from a My Addons row and from a Browse
  card, Share / Import List, Folder Doctor, Clone Setup From..., Create Pack, the backup
  restore and delete confirmations, the palette, the account dialog, the armory planner's
  item picker): each opened from the keyboard takes the
  focus (its first field, else its primary button), Tab and Shift+Tab go round its controls
  and never leave it, the page behind is inert (the toast aside), and Escape, and Cancel
  or Close, give the focus back to the control that opened it (the menu's button when the
  control was a menu entry that closed with its menu);
- Tab reaches a My Addons row and a Browse card, and Enter on it opens the details;
- in the armory planner, Enter on a talent's "−" unlearns a rank (2/3 -> 1/3).

    keyboard_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the Share dialog with the focus ring
on its Close button is saved there as keyboard-share-800x600.png.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from screens_fixture import ScreensFixture  # noqa: E402

SHELL = "window.__CORVANTHE_SHELL__"
TAB, SHIFT, ENTER = "\ue004", "\ue008", "\ue007"

# The Tab stops of the element `root` as the browser counts them (its own tabIndex).
STOPS = """
const stopsOf = (root) => root ? [...root.querySelectorAll('button, input, select, textarea, a[href], [tabindex]')]
  .filter(e => !e.disabled && e.tabIndex >= 0 && e.type !== 'hidden' && e.getClientRects().length && !e.closest('[inert]')) : [];
"""
# What holds the focus, seen from the open dialog `arguments[0]` (a CSS selector): whether it
# is inside, its place among the dialog's Tab stops, its id and text, and the number of stops.
FOCUS = STOPS + """
const root = document.querySelector(arguments[0]);
const a = document.activeElement;
const stops = stopsOf(root);
return {inside: !!(root && a && root.contains(a)), at: stops.indexOf(a), count: stops.length,
        id: a ? a.id : '', text: a ? (a.innerText || a.value || '').trim().slice(0, 40) : '', tag: a ? a.tagName : ''};
"""


def key(driver, value):
    """One key pressed and released, as real key events."""
    actions = [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    driver.call("DELETE", driver.s("/actions"))


def focus(driver, dialog):
    return driver.run(FOCUS, dialog)


def shown(driver, css):
    return driver.run("return !!document.querySelector(arguments[0]);", css)


def tab_until(driver, test_js, limit=12):
    """Presses Tab until `test_js` (run with the focused element as `a`) holds; answers
    whether it did."""
    for _ in range(limit):
        key(driver, TAB)
        if driver.run(f"const a = document.activeElement; return !!(a && ({test_js}));"):
            return True
    return False


def focus_on(driver, css):
    return driver.run("const e = document.querySelector(arguments[0]); if (!e) return false; e.focus();"
                      "return document.activeElement === e;", css)


def remember_opener(driver):
    driver.run("window.__kbOpener = document.activeElement;")


# ---- how each dialog is opened from the keyboard --------------------------------------------
def tab_to(start, place, limit):
    """From the field `start`, Tab reaches an element inside `place` (a row, a card); Enter on
    it opens the details."""
    def open_it(driver):
        if not focus_on(driver, start) or not tab_until(driver, f"a.closest({place!r})", limit):
            return False
        remember_opener(driver)
        key(driver, ENTER)
        return True
    return open_it


def menu_entry(toggle, label):
    def open_it(driver):
        if not focus_on(driver, toggle):
            return False
        key(driver, ENTER)  # opens the menu; the focus stays on its button
        if not tab_until(driver, f"(a.innerText || '').startsWith({label!r})", 14):
            return False
        key(driver, ENTER)
        return True
    return open_it


def button_of(css):
    def open_it(driver):
        if not focus_on(driver, css):
            return False
        remember_opener(driver)
        key(driver, ENTER)
        return True
    return open_it


def open_palette(driver):
    if not focus_on(driver, ".cv-nav-item[data-view='backups']"):
        return False
    remember_opener(driver)
    driver.chord(harness.CONTROL, "k")
    return True


OPENER = "window.__kbOpener"
# name, view to show first, open, dialog, where the focus lands first, what it goes back to,
# the button that cancels (None: Escape only)
DIALOGS = [
    ("details from a row", "installed", tab_to("#cv-filter", "#cv-installed-list .cv-addon-row", 4),
     "#cv-addon-details", "#cv-detail-install", OPENER, "#cv-addon-details .cv-dialog-footer .cv-button:not(.cv-primary)"),
    ("Share / Import List", "installed", menu_entry("#cv-tools", "Share / Import List"), "#cv-share", "#cv-import-text",
     "document.getElementById('cv-tools')", "#cv-share .cv-dialog-footer .cv-button:not(.cv-primary)"),
    ("Folder Doctor", "installed", menu_entry("#cv-tools", "Folder Doctor"), "#cv-doctor", None,
     "document.getElementById('cv-tools')", "#cv-doctor .cv-dialog-footer .cv-button:not(.cv-primary)"),
    ("Clone Setup From...", "installed", menu_entry("#cv-picker-button", "Clone Setup From"), "#cv-clone", "#cv-clone-source",
     "document.getElementById('cv-picker-button')", "#cv-clone .cv-dialog-footer .cv-button:not(.cv-primary)"),
    ("details from a card", "search", tab_to(".cv-search-form input", ".cv-addon-card", 12),
     "#cv-addon-details", "#cv-detail-install", OPENER, "#cv-addon-details .cv-dialog-footer .cv-button:not(.cv-primary)"),
    ("Create Pack", "packs", button_of("#cv-create-pack"), "#cv-create", "#cv-create-name", OPENER,
     "#cv-create .cv-dialog-footer .cv-button"),
    ("backup restore", "backups", button_of(".cv-snapshot-row [data-action=restore]"), "#cv-backup-confirm",
     "#cv-backup-confirm [data-action=confirm]", OPENER, "#cv-backup-confirm [data-action=cancel]"),
    ("backup delete", "backups", button_of(".cv-snapshot-row [data-action=delete]"), "#cv-backup-confirm",
     "#cv-backup-confirm [data-action=cancel]", OPENER, "#cv-backup-confirm [data-action=cancel]"),
    ("palette", "backups", open_palette, "#cv-palette:not([hidden])", ".cv-palette-input", OPENER, None),
    ("account", "backups", button_of("#cv-account"), "#cv-account-dialog:not([hidden])", None, OPENER, "#cv-account-close"),
]
# The armory planner's item picker, opened with Enter on a slot: it focuses its search field.
PICKER = ("armory item picker", "armory", button_of(".cv-slot[data-slot='1']"), ".cv-armory-picker-backdrop",
          "#cv-armory-picker .cv-armory-search-row input", OPENER, "#cv-armory-picker-close")


def settled(driver, dialog):
    """The dialog is open and has loaded what it shows (no "Loading..." or "Scanning..." line)."""
    return driver.run("const d = document.querySelector(arguments[0]); if (!d) return false;"
                      "return ![...d.querySelectorAll('.cv-muted')].some(p => /^(Loading|Scanning)/.test(p.textContent));",
                      dialog)


# A log, in the page, of where the focus is after each Tab (looked at once the press has been
# handled), so that a whole round of presses goes in one request.
LOG_TABS = STOPS + """
window.__kbDialog = arguments[0]; window.__kbLog = [];
if (!window.__kbListening) {
  window.__kbListening = true;
  document.addEventListener('keydown', (event) => {
    if (event.code !== 'Tab' || !window.__kbDialog) return;
    setTimeout(() => {
    const root = document.querySelector(window.__kbDialog);
    const a = document.activeElement;
    const stops = stopsOf(root);
    window.__kbLog.push({inside: !!(root && a && root.contains(a)), at: stops.indexOf(a), id: a ? a.id || (a.innerText || '').trim().slice(0, 20) : ''});
    }, 0);
  }, true);
}
"""


def tabs(driver, dialog, count, backward=False):
    """Presses Tab `count` times (with Shift held when `backward`) in one go; answers where the
    focus was after each press."""
    driver.run(LOG_TABS, dialog)
    presses = []
    for _ in range(count):
        presses += [{"type": "keyDown", "value": TAB}, {"type": "keyUp", "value": TAB}]
    if backward:
        presses = [{"type": "keyDown", "value": SHIFT}] + presses + [{"type": "keyUp", "value": SHIFT}]
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": presses}]})
    driver.call("DELETE", driver.s("/actions"))
    harness.wait_until(lambda: len(driver.run("return window.__kbLog;")) >= count, 5)
    return driver.run("const log = window.__kbLog; window.__kbDialog = null; return log;")


def round_trip(driver, checks, name, dialog, first):
    """The open dialog holds the focus: where it landed, Tab and Shift+Tab once round."""
    start = focus(driver, dialog)
    if first:
        landed = driver.run("return document.activeElement === document.querySelector(arguments[0]);", first)
        checks.check(landed, f"{name}: the focus moves to {first} ({start})")
    else:
        checks.check(start["inside"], f"{name}: the focus moves into the dialog ({start})")
    modal = driver.run("const d = document.querySelector(arguments[0]);"
                       "const box = d && (d.matches('[role=dialog]') ? d : d.querySelector('[role=dialog]'));"
                       "return [box ? box.getAttribute('aria-modal') : null,"
                       " !!document.querySelector('.cv-sidebar').closest('[inert]'),"
                       " !!document.getElementById('cv-toast').closest('[inert]'), !!d.closest('[inert]')];", dialog)
    checks.check(modal == ["true", True, False, False],
                 f"{name}: aria-modal, the sidebar inert, the toast and the dialog live ({modal})")
    # A toast raised meanwhile stays live for the pointer, but Tab never reaches its close.
    driver.run(f"{SHELL}.showStatus('Something went wrong over there.', true);")
    count = start["count"]
    for backward in (False, True):
        walked = tabs(driver, dialog, count, backward)
        ats = [w["at"] for w in walked]
        checks.check(count > 0 and len(walked) == count and all(w["inside"] for w in walked)
                     and len(set(ats)) == count and ats[-1] == start["at"],
                     f"{name}: {'Shift+Tab' if backward else 'Tab'} goes round its {count} stops, wrapping, and stays"
                     f" inside ({[(w['at'], w['id']) for w in walked][:12]})")
    driver.run(f"{SHELL}.clearToast();")


def returned(driver, back_to):
    return driver.run(f"const want = {back_to}; return !!want && document.activeElement === want;")


def check_dialog(driver, checks, row, shots):
    name, view, open_it, dialog, first, back_to, cancel = row
    driver.run(f"{SHELL}.clearToast();")
    for how in ("Escape", "Cancel") if cancel else ("Escape",):
        if not open_it(driver):
            checks.check(False, f"{name}: its opener is reached from the keyboard")
            return
        opened = harness.wait_until(lambda: settled(driver, dialog), 20)
        checks.check(opened, f"{name}: Enter opens it")
        if not opened:
            return
        harness.wait_until(lambda: focus(driver, dialog)["inside"], 5)
        if how == "Escape":
            round_trip(driver, checks, name, dialog, first)
            if shots and name == "Share / Import List":
                driver.resize(800, 600)
                tabs(driver, dialog, 2)  # past the clean-install box, onto Close
                harness.settle_for_screenshot(driver, 790, 590)
                driver.screenshot(os.path.join(shots, "keyboard-share-800x600.png"))
                driver.resize(1060, 680)
            harness.press_escape(driver)
        else:
            harness.click_at(driver, cancel)
        gone = harness.wait_until(lambda: not shown(driver, dialog), 10)
        back = harness.wait_until(lambda: returned(driver, back_to), 5)
        where = driver.run("const a = document.activeElement; return a ? [a.tagName, a.id, a.className, (a.innerText || '').slice(0, 30)] : null;")
        checks.check(gone and back, f"{name}: after {how} the focus is back on its opener ({where})")


def planner_unlearns(driver, checks):
    driver.run("document.querySelector('.cv-nav-item[data-view=\"armory\"]').click();")
    harness.wait_until(lambda: shown(driver, "#cv-armory-open-planner"), 20)
    driver.run(f"{SHELL}.setArmoryRoute({{ page: 'planner' }}, 'forever');")
    ready = harness.wait_until(lambda: shown(driver, "#cv-armory-tab-talents"), 15)
    checks.check(ready, "the planner shows")
    if not ready:
        return
    check_dialog(driver, checks, PICKER, None)
    driver.run("document.getElementById('cv-armory-tab-talents').click();")
    node = harness.wait_until(lambda: driver.run(
        "const n = [...document.querySelectorAll('.cv-talent-window .cv-talent[data-key^=\"0:\"]')]"
        ".find(t => t.querySelector('.cv-talent-rank').textContent === '0/3'); return n ? n.dataset.key : null;"), 10)
    checks.check(node, "a three-rank talent of the first tier")
    if not node:
        return
    css = f".cv-talent-window .cv-talent[data-key='{node}']"
    rank = f"return document.querySelector(\"{css}\").querySelector('.cv-talent-rank').textContent;"
    for _ in range(2):
        harness.click_at(driver, css)
    checks.check(harness.wait_until(lambda: driver.run(rank) == "2/3", 5), f"two clicks learn two ranks ({driver.run(rank)})")
    focus_on(driver, css)
    key(driver, TAB)
    on_minus = driver.run(f"return document.activeElement === document.querySelector(\"{css} .cv-talent-minus\");")
    checks.check(on_minus, "Tab from the talent reaches its −")
    key(driver, ENTER)
    checks.check(harness.wait_until(lambda: driver.run(rank) == "1/3", 5), f"Enter on − unlearns a rank ({driver.run(rank)})")
    # Enter on the talent itself still learns.
    focus_on(driver, css)
    key(driver, ENTER)
    checks.check(harness.wait_until(lambda: driver.run(rank) == "2/3", 5), f"Enter on the talent learns a rank ({driver.run(rank)})")


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)
    fixture = ScreensFixture()
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, fixture.env())
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.resize(1060, 680)
        # Retail, whose WTF folder the backups are made of.
        driver.run(f"const s = {SHELL}; s.selectClient(s.state.clients.find(c => c.flavor === 'retail').id);")
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0]
                           == driver.run(f"return {SHELL}.state.clients.find(c => c.flavor === 'retail').id;"), 10)
        harness.wait_for_scan(driver, 60)
        driver.run(f"{SHELL}.setInstalled(arguments[0]);", fixture.rows())
        supported = driver.run("return 'inert' in HTMLElement.prototype;")
        checks.check(supported, "the web view knows the inert attribute")

        # A snapshot for the backup confirmations.
        driver.run(f"{SHELL}.openView('backups');")
        harness.wait_until(lambda: shown(driver, "#cv-create-snapshot"), 15)
        driver.run("document.getElementById('cv-create-snapshot').click();")
        checks.check(harness.wait_until(lambda: shown(driver, ".cv-snapshot-row [data-action=delete]"), 20), "a snapshot is listed")

        for row in DIALOGS:
            view = row[1]
            driver.run(f"{SHELL}.openView(arguments[0]);", view)
            ready = {"installed": "#cv-installed-list .cv-addon-row .cv-addon-open", "search": ".cv-addon-card .cv-addon-open",
                     "packs": "#cv-create-pack", "backups": ".cv-snapshot-row [data-action=delete]"}[view]
            checks.check(harness.wait_until(lambda: shown(driver, ready), 20), f"{row[0]}: the {view} screen is drawn")
            check_dialog(driver, checks, row, shots)

        planner_unlearns(driver, checks)
    finally:
        program.stop()
        web.close()
        fixture.close()
    fixture.finish(checks, web.out)


if __name__ == "__main__":
    main()
