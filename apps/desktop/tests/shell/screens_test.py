#!/usr/bin/env python3
"""End-to-end test of the add-on screens as a user meets them, on the real program driven
through WebKitWebDriver, with the realistic state of screens_fixture.py (three clients, 44
installed add-ons, 56 search results, downloads held half way), at 1060 x 680, 800 x 600 and
1600 x 1000. Checks by geometry what used to go wrong:

- the Browse list's Install buttons share one x;
- no add-on name in My Addons, SavedVariables or Packs is narrower than 80 px at 800 x 600;
- the header stays in view after the list is scrolled to its end;
- the clean-install switch of the Clone dialog is inside the viewport when it opens;
- footer buttons of the dialogs and cards are one line high;
- the search box's clear button is hidden while the box is empty;
- a Browse card keeps its height when its progress row appears;
- opening details from My Addons and closing them leaves My Addons with its filter and scroll.
- every text field of these screens typed across a shell redraw keeps its value, focus and caret,
  and what it sends is what was typed; presses on a tab and a row's Update across one land;
- a row's Update that fails after an Update All ends with "{name}: {reason}".

    screens_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), every screen is saved there at the
three sizes as {screen}-{width}x{height}.png.
"""
import json
import os
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from screens_fixture import ScreensFixture  # noqa: E402

SIZES = harness.SCREEN_SIZES
SHELL = "window.__CORVANTHE_SHELL__"


def click(driver, css, tries=5):
    """Clicks the element matching `css`; a redraw between the look-up and the click
    replaces the element, so a stale reference is looked up again."""
    for attempt in range(tries):
        try:
            driver.call("POST", driver.s(f"/element/{driver.find(css)}/click"), {})
            return
        except RuntimeError as error:
            if "stale element" not in str(error) or attempt == tries - 1:
                raise
            time.sleep(0.1)


def rects(driver, css):
    """[left, top, width, height, right, bottom] of every element matching `css` that is shown."""
    return driver.run("return [...document.querySelectorAll(arguments[0])].filter(e => e.offsetParent !== null)"
                      ".map(e => { const r = e.getBoundingClientRect();"
                      " return [r.left, r.top, r.width, r.height, r.right, r.bottom]; });", css)


def viewport(driver):
    return driver.run("return [window.innerWidth, window.innerHeight];")


def open_view(driver, view, options=None):
    driver.run(f"{SHELL}.openView(arguments[0], arguments[1] || {{}});", view, options)
    harness.wait_until(lambda: driver.run("return !!document.querySelector(`section[data-view='${arguments[0]}']`);", view), 20)


def show_rows(driver, rows):
    """The realistic rows in the list, two of them with a download held half way."""
    driver.run(f"const s = {SHELL}; s.setInstalled(arguments[0]); const c = s.selectedClient().id + '\\n';"
               "s.state.progress = {[c + arguments[0][0].id]: {stage: 'downloading', percent: 48},"
               " [c + arguments[0][5].id]: {stage: 'browser_download'}}; s.emit();", rows)


def shoot(driver, shots, name, size):
    if not shots:
        return
    driver.run(f"{SHELL}.clearToast();")
    harness.settle_for_screenshot(driver, 5, 5)
    driver.screenshot(os.path.join(shots, f"{name}-{size[0]}x{size[1]}.png"))


def one_line(driver, css, checks, what):
    """Every shown element of `css` is one text line high."""
    found = driver.run("return [...document.querySelectorAll(arguments[0])].filter(e => e.offsetParent !== null)"
                       ".map(e => { const s = getComputedStyle(e); const line = parseFloat(s.lineHeight) ||"
                       " parseFloat(s.fontSize) * 1.25; const pad = parseFloat(s.paddingTop) + parseFloat(s.paddingBottom)"
                       " + parseFloat(s.borderTopWidth) + parseFloat(s.borderBottomWidth);"
                       " return [e.innerText, Math.round((e.getBoundingClientRect().height - pad) / line)]; });", css)
    tall = [f for f in found if f[1] > 1]
    checks.check(found and not tall, f"{what}: buttons one line high ({tall or found})")


def matching(rows, text):
    """The ids of `rows` that My Addons' filter shows for `text` (name, author or folder)."""
    needle = text.strip().lower()
    return [r["id"] for r in rows
            if needle in " ".join([r.get("name") or "", r.get("author") or ""] + (r.get("folders") or [])).lower()]


def typed_across_redraws(driver, fixture, rows, checks):
    """Every text field of the add-on screens, typed as real keys with a redraw of the shell
    (a toast and a refresh of the screen's data) half way: the field holds the whole value,
    keeps the focus and the caret, and what the screen sends on is what was typed. Then a
    press on the tab row and on a row's Update straddling a redraw still lands, and the list
    scrolled half way keeps its place."""
    http = fixture.sources.http
    refresh_rows = f"{SHELL}.setInstalled(arguments[0] || {SHELL}.state.installed.map(r => ({{...r}})))"
    refresh = "shell.setInstalled(shell.state.installed.map(r => ({...r})))"

    def searched():
        """The words of the searches that carried some (the program also asks without)."""
        asked = [urllib.parse.parse_qs(q).get("searchFilter", [""])[0] for q, _ in http.requests("/v1/mods/search")]
        return [words for words in asked if words]

    def directory():
        return [urllib.parse.parse_qs(q).get("q", [""])[0] for q, _ in http.requests("/api/v1/packs")]

    def shown_ids():
        return driver.run("return [...document.querySelectorAll('#cv-installed-list .cv-addon-row')].map(r => r.dataset.id);")

    def saved_packs():
        with open(fixture.box.config_file) as f:
            return json.load(f).get("customPacks", [])

    def open_dialog(view, options, css):
        open_view(driver, view, options)
        return harness.wait_until(lambda: driver.run("return !!document.querySelector(arguments[0]);", css), 10)

    code = harness.invoke(driver, "encode_addon_pack", {"pack": {
        "version": 1, "flavor": "retail", "name": "Typed Pack", "tagline": "",
        "addons": [{"provider": "curse_forge", "externalId": "101", "name": "Details! Damage Meter"}]}})
    code = code[1] if code[0] == "ok" else ""
    checks.check(code.startswith("CV1:"), f"a share code to paste ({code[:40]})")
    half = len(code) // 2

    # (case, open the screen, field, first keys, the rest, a refresh of the screen's data,
    #  what the screen sent on, as a check of the whole value)
    cases = [
        ("My Addons filter", lambda: open_view(driver, "installed"), "#cv-filter", "bag", "non", refresh,
         lambda value: harness.wait_until(lambda: shown_ids() == matching(rows, value), 10)),
        ("Browse search", lambda: open_view(driver, "search"), "#cv-browse-search", "Weak", "Auras",
         refresh + "; shell.state.progress = {[shell.selectedClient().id + '\\nCurseForge:103']: {stage: 'downloading', percent: 30}}",
         lambda value: harness.wait_until(lambda: searched()[-1:] == [value], 10) or searched()[-3:]),
        ("Community search", lambda: open_view(driver, "packs", {"tab": "community"}), "#cv-community-query",
         "Mythic Ra", "iding", "await shell.reloadConfig()",
         lambda value: harness.wait_until(lambda: directory()[-1:] == [value], 10)),
        ("Share import code", lambda: open_dialog("installed", {"dialog": "share"}, "#cv-import-text"), "#cv-import-text",
         code[:half], code[half:], refresh,
         lambda value: driver.run("const b = document.getElementById('cv-import'); return !b.disabled && b.innerText;")
         == "Import & Install All"),
        ("Create pack tagline", lambda: open_dialog("packs", {}, "#cv-create-pack") and click(driver, "#cv-create-pack"),
         "#cv-create-tagline", "Raid ", "night", refresh, None),
        ("Create pack name", None, "#cv-create-name", "\ue010 Ra", "id", refresh,
         lambda value: click(driver, "#cv-save-local") or harness.wait_until(
             lambda: [p["name"] for p in saved_packs()][:1] == [value], 10)),
        ("Import pack code", lambda: click(driver, "#cv-import-code"), "#cv-import-pack-text", code[:half], code[half:],
         "await shell.reloadConfig()",
         lambda value: click(driver, "#cv-import-pack-save") or harness.wait_until(
             lambda: [p["name"] for p in saved_packs()][:1] == ["Typed Pack"], 10)),
    ]
    open_view(driver, "installed")
    harness.wait_for_scan(driver, 60)
    driver.run(f"{refresh_rows};", rows)
    for name, opening, css, first, rest, extra, sent in cases:
        if opening:
            opening()
        before = driver.run("const f = document.querySelector(arguments[0]); return f ? f.value : null;", css)
        if not harness.wait_until(lambda: driver.run("return !!document.querySelector(arguments[0]);", css), 10):
            checks.check(False, f"{name}: the field {css} is there")
            continue
        value, focused, caret = harness.type_across_redraw(driver, css, first, rest, extra)
        whole = (before + first.replace("\ue010", "") + rest) if first.startswith("\ue010") else first + rest
        checks.check([value, focused, caret] == [whole, True, len(whole)],
                     f"{name}: typed across a redraw, the field holds it with focus and caret ({[value, focused, caret]})")
        if sent:
            answer = sent(whole)
            checks.check(answer is True, f"{name}: what was typed is what the screen sent on ({answer})")
    driver.run(f"{SHELL}.showStatus('');")

    # The filter typed in My Addons outlived the visits to the other tabs; clear it by keys.
    open_view(driver, "installed")
    harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-filter');"), 10)
    kept_filter = driver.run("return document.getElementById('cv-filter').value;")
    checks.check(kept_filter == "bagnon", f"the My Addons filter is kept across tab switches ({kept_filter!r})")
    driver.type_into("#cv-filter", "\ue009a\ue000\ue003")
    harness.wait_until(lambda: driver.run("return document.getElementById('cv-filter').value;") == "", 10)

    # A press on the tab row whose release comes after a redraw with fresh rows lands.
    open_view(driver, "installed")
    driver.run(f"{refresh_rows};", rows)
    harness.wait_until(lambda: len(shown_ids()) == len(rows), 10)
    harness.press_across_redraw(driver, ".cv-tabs-host .cv-tab[data-tab='search']", refresh)
    landed = harness.wait_until(lambda: harness.shell_state(driver, "view")[0] == "search", 10)
    checks.check(landed, f"a tab press across a redraw opens Browse & Install ({harness.shell_state(driver, 'view')[0]})")
    harness.press_across_redraw(driver, ".cv-tabs-host .cv-tab[data-tab='installed']",
                                "shell.state.progress = {[shell.selectedClient().id + '\\nCurseForge:103']: {stage: 'downloading', percent: 60}}")
    landed = harness.wait_until(lambda: harness.shell_state(driver, "view")[0] == "installed", 10)
    checks.check(landed, "and back to My Addons the same way")

    # The list scrolled half way keeps its place across a redraw with fresh rows.
    harness.wait_until(lambda: len(shown_ids()) == len(rows), 10)
    kept = harness.scroll_across_redraw(driver, "#cv-installed-scroll", refresh)
    checks.check(kept[0] > 100 and kept[0] == kept[1], f"the scrolled list keeps its place across a redraw ({kept})")

    # In the detail modal over the list, a tab and the Close button pressed across a redraw land.
    remote = next(r for r in rows if r["provider"] == "curse_forge" and r["status"] == "update_available")
    driver.run("document.querySelector(`#cv-installed-list .cv-addon-row[data-id='${arguments[0]}']`)"
               ".scrollIntoView({block: 'nearest'});", remote["id"])
    click(driver, f"#cv-installed-list .cv-addon-row[data-id='{remote['id']}'] .cv-addon-version")
    harness.wait_until(lambda: driver.run("return !!document.querySelector('#cv-addon-details .cv-tab[data-tab=files]');"), 10)
    harness.press_across_redraw(driver, "#cv-addon-details .cv-tab[data-tab='files']", refresh)
    files = harness.wait_until(lambda: driver.run(
        "const t = document.querySelector('#cv-addon-details .cv-tab[data-tab=files]'); return t && t.getAttribute('aria-selected') === 'true';"), 10)
    checks.check(files, "the detail modal's Files tab pressed across a redraw opens")
    harness.press_across_redraw(driver, "#cv-addon-details .cv-dialog-footer .cv-button:first-child", refresh)
    closed = harness.wait_until(lambda: driver.run("return !document.getElementById('cv-addon-details');"), 10)
    checks.check(closed, "the detail modal's Close pressed across a redraw closes it")

    # A row's Update pressed across a redraw starts that update.
    updates = fixture.update_rows()
    driver.run(f"{SHELL}.state.progress = {{}}; {refresh_rows};", updates)
    button = f"#cv-installed-list .cv-addon-row[data-id='{updates[0]['id']}'] [data-action='update']"
    harness.wait_until(lambda: driver.run("return !!document.querySelector(arguments[0]);", button), 10)
    asked = len(http.requests("/v1/mods/101"))
    driver.run(f"document.querySelector(arguments[0]).scrollIntoView({{block: 'nearest'}});", button)
    harness.press_across_redraw(driver, button, refresh)
    started = harness.wait_until(lambda: len(http.requests("/v1/mods/101")) > asked, 20)
    checks.check(started, "a row's Update pressed across a redraw starts the update")
    # It ends with its toast and a rescan of the disk.
    ended = harness.wait_until(lambda: (lambda s: s[0].startswith("Installed ") or s[1])(
        harness.shell_state(driver, "status", "error")), 30)
    checks.check(ended, f"and it ends ({harness.shell_state(driver, 'status', 'error')})")
    harness.wait_for_scan(driver, 60)


def main():
    # A screen larger than the largest window, so that every part of it takes real clicks.
    binary, webdriver, shots = harness.e2e_arguments(__file__, screen="1920x1200")
    fixture = ScreensFixture()
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, fixture.env())
    driver = web.driver
    rows = fixture.rows()
    try:
        driver.start(binary, [])
        ready = harness.wait_until(lambda: driver.run("return document.getElementById('app').dataset.booted;"), 90)
        checks.check(ready == "ready", f"the shell is ready ({ready})")
        clients = harness.wait_until(lambda: (lambda c: len(c) == 3 and c)(harness.shell_state(driver, "clients")[0]), 30)
        checks.check(bool(clients), f"three clients are found ({clients and [c['name'] for c in clients]})")
        retail = next((c for c in clients or [] if c["flavor"] == "retail"), None)
        if retail:
            driver.run(f"return {SHELL}.selectClient(arguments[0]);", retail["id"])
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0] == (retail or {}).get("id"), 20)
        harness.wait_for_scan(driver, 60)
        for label in ("pre-patch", "before raid night"):
            made = harness.invoke(driver, "create_wtf_backup", {"client": retail, "label": label})
            checks.check(made[0] == "ok", f"a snapshot is made ({str(made)[:120]})")
        driver.run(f"return {SHELL}.refreshBackups();")
        # One of the search results is installed for real, so that Browse shows its installed look.
        put = harness.invoke(driver, "install_addon", {"client": retail, "provider": "curse_forge", "externalId": "155",
                                                       "fileId": None, "progressKey": None})
        checks.check(put[0] == "ok", f"a search result is installed ({str(put)[:160]})")

        for size in SIZES:
            driver.resize(size[0], size[1])
            harness.wait_until(lambda: abs(viewport(driver)[0] - size[0]) < 40, 10)
            tag = f"{size[0]}x{size[1]}"
            narrow = size[0] == 800

            # ---- My Addons ----
            open_view(driver, "installed")
            harness.wait_for_scan(driver, 60)
            show_rows(driver, rows)
            harness.wait_until(lambda: len(rects(driver, "#cv-installed-list .cv-addon-row")) == 44, 20)
            shoot(driver, shots, "installed", size)
            # The toast of a running Update All takes its own line: it covers no row of the list.
            driver.run(f"{SHELL}.showStatus('Updating addons… 3/12 done (Bagnon updated)');")
            toast = harness.wait_until(lambda: rects(driver, "#cv-toast"), 10)
            listed = rects(driver, "#cv-installed-scroll")
            checks.check(toast and listed and toast[0][1] >= listed[0][5] - 0.5,
                         f"{tag}: the toast sits below the list, covering none of it ({toast}, {listed})")
            if shots:
                harness.settle_for_screenshot(driver, 5, 5)
                driver.screenshot(os.path.join(shots, f"installed-toast-{tag}.png"))
            if narrow:
                # A name is narrower than 80 px only when it is shorter than that whole.
                names = driver.run("return [...document.querySelectorAll('#cv-installed-list .cv-addon-name')]"
                                   ".map(n => [n.textContent, n.getBoundingClientRect().width, n.scrollWidth > n.clientWidth]);")
                thin = [n for n in names if n[1] < 80 and n[2]]
                checks.check(len(names) == 44 and not thin, f"{tag}: every My Addons name is at least 80 px wide ({thin[:3]})")
            driver.run("const l = document.getElementById('cv-installed-scroll'); l.scrollTop = l.scrollHeight;")
            header = rects(driver, "[data-view='installed'] .cv-view-header")
            action = rects(driver, "#cv-main-action")
            tabs = rects(driver, "[data-view='installed'] .cv-tabs")
            scrolled = driver.run("return document.getElementById('cv-installed-scroll').scrollTop;")
            checks.check(scrolled > 0 and header and header[0][1] >= 0 and action and 0 <= action[0][1] < viewport(driver)[1]
                         and tabs and tabs[0][1] >= 0,
                         f"{tag}: the header, Update All and tabs stay in view with the list at its end ({scrolled}, {header}, {action})")
            names_cut = driver.run("return [...document.querySelectorAll('#cv-installed-list .cv-addon-name')]"
                                   ".filter(n => n.scrollWidth > n.clientWidth).map(n => n.title === n.textContent);")
            checks.check(all(names_cut), f"{tag}: a cut name carries its whole name as a tooltip ({names_cut})")
            update_all = driver.run("return document.getElementById('cv-main-action').innerText;")
            checks.check(update_all == "Update All (12)", f"{tag}: the header offers Update All (12) ({update_all})")
            shoot(driver, shots, "installed-end", size)

            # Share & Import dialog.
            open_view(driver, "installed", {"dialog": "share"})
            harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-share');"), 10)
            one_line(driver, "#cv-share .cv-dialog-footer .cv-button", checks, f"{tag} share")
            shoot(driver, shots, "share", size)
            click(driver, "#cv-share .cv-dialog-x")

            # Details over My Addons: the filter and the scroll stay.
            # An up-to-date row opens on its description: a heading keeps its distance from the pills.
            current = next(r for r in rows if r["provider"] == "curse_forge" and r["status"] == "up_to_date")
            driver.run("document.querySelector(`#cv-installed-list .cv-addon-row[data-id='${arguments[0]}']`)"
                       ".scrollIntoView({block: 'nearest'});", current["id"])
            click(driver, f"#cv-installed-list .cv-addon-row[data-id='{current['id']}'] .cv-addon-version")
            heading = harness.wait_until(lambda: driver.run(
                "const h = document.querySelector('#cv-addon-details .cv-rich-text h2');"
                "const p = document.querySelector('#cv-addon-details .cv-detail-content .cv-pills');"
                "return h && p && h.getBoundingClientRect().top - p.getBoundingClientRect().bottom;"), 10)
            checks.check(heading is not None and heading >= 6, f"{tag}: the description's heading keeps off the pill row ({heading})")
            shoot(driver, shots, "details-description", size)
            click(driver, "#cv-addon-details .cv-dialog-close")
            if size != SIZES[0]:
                remote = next(r for r in rows if r["provider"] == "curse_forge" and r["status"] == "update_available")
                driver.run("document.getElementById('cv-installed-scroll').scrollTop = 0;")
                click(driver, f"#cv-installed-list .cv-addon-row[data-id='{remote['id']}'] .cv-addon-version")
                if harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-addon-details');"), 10):
                    shoot(driver, shots, "details", size)
                    click(driver, "#cv-addon-details .cv-dialog-close")
            else:
                driver.run("const f = document.getElementById('cv-filter'); f.value = 'a';"
                           "f.dispatchEvent(new Event('input'));")
                driver.run("const l = document.getElementById('cv-installed-scroll'); l.scrollTop = 200;")
                before = driver.run("return document.getElementById('cv-installed-scroll').scrollTop;")
                remote = next(r for r in rows if r["provider"] == "curse_forge" and "a" in r["name"].lower())
                driver.run("document.querySelector(`#cv-installed-list .cv-addon-row[data-id='${arguments[0]}']`)"
                           ".scrollIntoView({block: 'nearest'});", remote["id"])
                before = driver.run("return document.getElementById('cv-installed-scroll').scrollTop;")
                click(driver, f"#cv-installed-list .cv-addon-row[data-id='{remote['id']}'] .cv-addon-version")
                opened = harness.wait_until(lambda: driver.run(
                    "const d = document.getElementById('cv-addon-details'); return d && d.innerText;"), 10)
                view = harness.shell_state(driver, "view")[0]
                checks.check(bool(opened) and view == "installed" and remote["name"] in (opened or ""),
                             f"a row click opens the details over My Addons ({view}, {str(opened)[:80]})")
                checks.check("Installed: " in (opened or "") and ".zip" not in (opened or "").split("\n")[1],
                             f"the detail header shows the installed version and no .zip ({str(opened)[:200]})")
                shoot(driver, shots, "details", size)
                click(driver, "#cv-addon-details .cv-dialog-close")
                closed = harness.wait_until(lambda: driver.run("return !document.getElementById('cv-addon-details');"), 10)
                after = driver.run("return [document.getElementById('cv-filter').value,"
                                   " document.getElementById('cv-installed-scroll').scrollTop,"
                                   f" {SHELL}.state.view];")
                checks.check(closed and after == ["a", before, "installed"],
                             f"closing the details leaves My Addons with its filter and scroll ({after}, {before})")
                # The palette's installed entry acts on this screen too.
                driver.run(f"{SHELL}.runPaletteEntry({{run: {{kind: 'details', addon: arguments[0]}}}});", remote)
                palette = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-addon-details');"), 10)
                checks.check(palette and harness.shell_state(driver, "view")[0] == "installed",
                             "the palette's installed entry opens the details over My Addons")
                if palette:
                    click(driver, "#cv-addon-details .cv-dialog-close")
                click(driver, "#cv-filter-clear")

            # ---- Clone dialog ----
            open_view(driver, "installed", {"dialog": "clone"})
            listed = harness.wait_until(lambda: driver.run(
                "return document.querySelectorAll('#cv-clone .cv-pick').length;") >= 30, 30)
            switch = rects(driver, "#cv-clone-clean-switch")
            view_h = viewport(driver)[1]
            checks.check(listed and switch and switch[0][1] >= 0 and switch[0][5] <= view_h,
                         f"{tag}: the clean-install switch is inside the viewport when the Clone dialog opens ({switch}, {view_h})")
            covered = driver.run("const l = document.querySelector('#cv-clone .cv-pick-scroll');"
                                 "const bar = l.offsetWidth - l.clientWidth; const edge = l.getBoundingClientRect().right - bar;"
                                 "return [...l.querySelectorAll('.cv-pick-role')].filter(r => r.getBoundingClientRect().right > edge).length;")
            checks.check(covered == 0, f"{tag}: the scrollbar covers no provider label ({covered})")
            one_line(driver, "#cv-clone .cv-dialog-footer .cv-button", checks, f"{tag} clone")
            shoot(driver, shots, "clone", size)
            click(driver, "#cv-clone .cv-dialog-x")

            # ---- Browse & Install: grid, then list ----
            open_view(driver, "search")
            found = harness.wait_until(lambda: driver.run("return document.querySelectorAll('.cv-addon-card').length;") >= 56, 30)
            checks.check(found, f"{tag}: the grid shows the 56 results"
                         f" ({driver.run('return document.querySelectorAll(`.cv-addon-card`).length;')})")
            clear = driver.run("const c = document.getElementById('cv-browse-clear'); const r = c.getBoundingClientRect();"
                               "return [document.getElementById('cv-browse-search').value, c.offsetParent === null, r.width];")
            checks.check(clear[0] == "" and clear[1] and clear[2] == 0, f"{tag}: the ✕ is hidden with an empty box ({clear})")
            harness.wait_until(lambda: driver.run(
                "return [...document.querySelectorAll('.cv-addon-card img')].every(i => i.complete);"), 10)
            broken = driver.run("return [...document.querySelectorAll('.cv-addon-card img')]"
                                ".filter(i => i.complete && i.naturalWidth === 0).length;")
            initials = driver.run("return document.querySelectorAll('.cv-addon-card .cv-card-cover.cv-initials').length;")
            checks.check(broken == 0 and initials >= 20, f"{tag}: pictures that fail show initials ({broken} broken, {initials} initials)")
            first = driver.run("const c = document.querySelector('.cv-addon-card'); return [c.dataset.key, c.getBoundingClientRect().height];")
            driver.run(f"const s = {SHELL}; s.state.progress = {{[s.selectedClient().id + '\\n' + arguments[0]]: {{stage: 'downloading', percent: 50}}}}; s.emit();", first[0])
            harness.wait_until(lambda: driver.run(
                "return !!document.querySelector(`.cv-addon-card[data-key='${arguments[0]}'] .cv-progress`);", first[0]), 10)
            grown = driver.run("const c = document.querySelector(`.cv-addon-card[data-key='${arguments[0]}']`);"
                               "return [!!c.querySelector('.cv-progress'), c.getBoundingClientRect().height];", first[0])
            checks.check(grown[0] and abs(grown[1] - first[1]) < 1, f"{tag}: a card keeps its height with its progress row ({first[1]}, {grown})")
            marked = driver.run("const b = document.querySelector(\".cv-addon-card[data-key='CurseForge:155'] .cv-install\");"
                                "return b && [b.innerText, b.classList.contains('cv-installed'), b.classList.contains('cv-primary')];")
            checks.check(marked == ["Installed", True, False], f"{tag}: an installed result has its own quiet button ({marked})")
            shoot(driver, shots, "browse-grid", size)
            driver.run(f"const s = {SHELL}; s.state.progress = {{}}; s.emit();")
            driver.run("document.querySelector(\"button[title='Toggle Grid / List view']\").click();")
            harness.wait_until(lambda: len(rects(driver, ".cv-browse-row")) >= 56, 10)
            xs = {round(r[0]) for r in rects(driver, ".cv-browse-row .cv-install")}
            rights = {round(r[4]) for r in rects(driver, ".cv-browse-row .cv-install")}
            checks.check(len(xs) == 1 and len(rights) == 1, f"{tag}: the list's Install buttons share one x ({xs}, {rights})")
            gaps = driver.run("return [...document.querySelectorAll('.cv-browse-row')].map(r => {"
                              " const n = r.querySelector('.cv-addon-name').getBoundingClientRect();"
                              " const p = r.querySelector('.cv-provider').getBoundingClientRect();"
                              " return p.top >= n.bottom - 1 ? 99 : p.left - n.right; }).filter(g => g < 4);")
            checks.check(not gaps, f"{tag}: a gap between each name and its provider pill ({gaps[:3]})")
            shoot(driver, shots, "browse-list", size)
            driver.run("document.querySelector(\"button[title='Toggle Grid / List view']\").click();")

            # ---- Packs ----
            open_view(driver, "packs")
            harness.wait_until(lambda: len(rects(driver, "#cv-pack-cards .cv-pack-card")) >= 3, 20)
            if narrow:
                thin = driver.run("return [...document.querySelectorAll('#cv-pack-cards .cv-pick-name')]"
                                  ".filter(n => n.getBoundingClientRect().width < 80 && n.scrollWidth > n.clientWidth)"
                                  ".map(n => n.textContent);")
                checks.check(not thin, f"{tag}: every pack add-on name is at least 80 px wide ({thin[:3]})")
            one_line(driver, "#cv-pack-cards .cv-pack-footer .cv-button", checks, f"{tag} pack cards")
            shoot(driver, shots, "packs", size)
            click(driver, "#cv-create-pack") if driver.run("return !!document.getElementById('cv-create-pack');") else None
            if harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-create');"), 5):
                one_line(driver, "#cv-create .cv-dialog-footer .cv-button", checks, f"{tag} create pack")
                count = driver.run("const c = document.getElementById('cv-create-count'); return c && c.innerText;")
                checks.check(count and count.startswith("Addons in this pack ("), f"{tag}: the pack list is headed with its count ({count})")
                shoot(driver, shots, "create-pack", size)
                click(driver, "#cv-create .cv-dialog-x")
            else:
                checks.check(False, f"{tag}: the Create Shareable Pack dialog opens")

            # ---- Community Directory ----
            click(driver, "#cv-packs-local")
            click(driver, "#cv-packs-community")
            summary = harness.wait_until(lambda: driver.run(
                "const n = document.getElementById('cv-community-summary'); return n && n.innerText;"), 20)
            checks.check(summary and summary.startswith("Showing 6 of 46 community addon packs (refine the search"),
                         f"{tag}: the directory says what it shows and how to reach the rest ({summary})")
            shoot(driver, shots, "community", size)
            click(driver, "#cv-packs-local")

            # ---- Backups: snapshots and SavedVariables ----
            driver.run(f"{SHELL}.openSidebarItem('backups');")
            harness.wait_until(lambda: driver.run("return !!document.querySelector('.cv-backups h1');"), 20)
            title = rects(driver, "[data-view='backups'] h1")
            checks.check(title and title[0][3] < 40, f"{tag}: the Backups title is one line ({title})")
            shoot(driver, shots, "backups", size)
            click(driver, ".cv-backups .cv-tab[data-tab='savedvars']")
            harness.wait_until(lambda: len(rects(driver, ".cv-sv-row")) >= 8, 20)
            if narrow:
                thin = [r for r in driver.run("return [...document.querySelectorAll('.cv-sv-row .cv-addon-name')]"
                                              ".map(n => [n.textContent, n.getBoundingClientRect().width,"
                                              " n.scrollWidth > n.clientWidth]);") if r[1] < 80 and r[2]]
                checks.check(not thin, f"{tag}: every SavedVariables name is at least 80 px wide ({thin[:3]})")
            reveal = {round(r[0]) for r in rects(driver, ".cv-sv-row .cv-addon-buttons .cv-button:first-child")}
            checks.check(len(reveal) == 1, f"{tag}: the Reveal buttons line up ({reveal})")
            shoot(driver, shots, "savedvariables", size)
            click(driver, ".cv-backups .cv-tab[data-tab='snapshots']")

            # ---- Settings ----
            open_view(driver, "settings")
            shoot(driver, shots, "settings", size)

        driver.resize(1060, 680)
        harness.wait_until(lambda: abs(viewport(driver)[0] - 1060) < 40, 10)
        typed_across_redraws(driver, fixture, rows, checks)

        # ---- Update All with a failing and a browser-bound add-on ----
        open_view(driver, "installed")
        harness.wait_for_scan(driver, 60)
        updates = fixture.update_rows()
        driver.run(f"const s = {SHELL}; s.state.progress = {{}}; s.clearToast(); s.setInstalled(arguments[0]);", updates)
        harness.wait_until(lambda: driver.run("return document.getElementById('cv-main-action').innerText;") == "Update All (3)", 10)
        click(driver, "#cv-main-action")
        running = driver.run("return document.getElementById('cv-main-action').disabled;")
        checks.check(running, "Update All is disabled while its run is in flight")
        ended = harness.wait_until(lambda: (lambda e: e if e and "failed" in e else None)(
            harness.shell_state(driver, "error")[0]), 60)
        checks.check(bool(ended) and ended.startswith("Updated 1 addon; 2 updates failed:\n")
                     and "\nVanished Raid Helper: " in ended and f"\n{updates[2]['name']}: " in ended,
                     f"Update All ends naming the failed and the browser-bound add-on ({ended})")
        if shots:
            harness.settle_for_screenshot(driver, 5, 5)
            driver.screenshot(os.path.join(shots, "update-all-failures-1060x680.png"))

        # That row's own Update then fails the same way: its rescan over, the error line names it.
        harness.wait_for_scan(driver, 60)
        driver.run(f"{SHELL}.setInstalled(arguments[0]);", updates)
        gone = f"#cv-installed-list .cv-addon-row[data-id='{updates[1]['id']}'] [data-action='update']"
        harness.wait_until(lambda: driver.run("return !!document.querySelector(arguments[0]);", gone), 10)
        asked = len(fixture.sources.http.requests("/v1/mods/990"))
        click(driver, gone)
        harness.wait_until(lambda: len(fixture.sources.http.requests("/v1/mods/990")) > asked, 20)
        # Seen only with no scan running: the rescan after the failure is over.
        named = harness.wait_until(lambda: (lambda e, busy: e if e.startswith("Vanished Raid Helper: ") and not busy["scan"]
                                            else None)(*harness.shell_state(driver, "error", "busy")), 15)
        checks.check(bool(named) and "\n" not in named,
                     f"a row's failed Update after Update All ends naming it ({harness.shell_state(driver, 'error')[0]!r})")
        shown = driver.run("const t = document.querySelector('#cv-toast .cv-toast-text'); return t && t.textContent;")
        checks.check(shown == named, f"and the toast shows it ({shown!r})")
        if shots:
            harness.settle_for_screenshot(driver, 5, 5)
            driver.screenshot(os.path.join(shots, "row-update-failure-1060x680.png"))

    finally:
        web.close()
        fixture.close()
    fixture.finish(checks, web.out)


if __name__ == "__main__":
    main()
