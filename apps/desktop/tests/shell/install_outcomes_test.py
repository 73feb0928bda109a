#!/usr/bin/env python3
"""End-to-end test of how the flows of many installs end, and of Browse's paging, on the real
program driven through WebKitWebDriver, with CurseForge as a loopback server of the test's
own (its real wire format, pages included):

- a clone from Retail into Classic Era of two retail-only add-ons: both installs fail, and
  the error names each with its reason ("Cloned 0 of 2 addons into Classic Era");
- a clone of those two and one add-on with a Classic Era release: "Cloned 1 of 3 addons into
  Classic Era" with the two failures, and the third on disk;
- a share code of a later format made for Retail, imported into Classic Era: the Share dialog
  tells both first; Cancel keeps it open with nothing installed, Import Anyway imports and
  names the failure ("Imported 0 of 1 addon");
- a pack whose second download the server refuses (403): "Installed 1 of 2 addons from Bag
  Pack" naming the refused add-on;
- Browse over 120 results that CurseForge serves in pages of 50: "Load More Addons" until the
  last page, the cards then Paged 001 to Paged 120, each once, and no "Load More" after.

    install_outcomes_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the clone's outcome and the Share
dialog's note are saved there as clone-outcome.png and share-note.png (1060 x 680).
"""
import json
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fake_sources import RETAIL_VERSION_TYPE, FakeSources, addon_zip, toc_version  # noqa: E402

RETAIL_ONLY = [(601, "BigWigs"), (602, "Plater")]
BOTH = (603, "Questie")
ERA_VERSION_TYPE = 67408
PACK_OK = (611, "Bagnon")
PACK_REFUSED = (612, "ArkInventory")
PAGED = 120
PAGE_CAP = 50  # CurseForge's largest page


def no_era_release(name):
    return f"{name}: {name} does not have a compatible release for Classic Era yet."


def add_era_release(sources, mod_id, name, file_id):
    """A Classic Era file beside the mod's retail one."""
    mod = sources.mods[mod_id]
    mod["latestFilesIndexes"].append({"gameVersion": "1.15.7", "fileId": file_id, "filename": f"{name}-era.zip",
                                      "releaseType": 1, "gameVersionTypeId": ERA_VERSION_TYPE})
    archive = f"/files/{name}-era.zip"
    sources.http.route(f"/v1/mods/{mod_id}", body={"data": mod})
    sources.http.route(f"/v1/mods/{mod_id}/files/{file_id}", body={"data": {
        "id": file_id, "modId": mod_id, "displayName": f"{name} era", "fileName": f"{name}-era.zip",
        "releaseType": 1, "fileDate": "2025-01-01T00:00:00Z", "downloadUrl": sources.base + archive,
        "gameVersions": ["1.15.7"], "dependencies": []}})
    sources.http.route(archive, body=addon_zip(name, "era"), content_type="application/zip")


def paged_mods():
    return [{"id": 7000 + i, "name": f"Paged {i:03d}", "slug": f"paged-{i:03d}", "summary": f"Paged add-on {i}",
             "downloadCount": 500000 - i, "authors": [{"name": "Pager"}], "categories": [{"name": "Combat"}],
             "links": {"websiteUrl": f"https://cf.example/paged-{i:03d}"}, "dateModified": "2025-01-01T00:00:00Z",
             "latestFilesIndexes": [{"gameVersion": "12.0.1", "fileId": 70000 + i, "filename": f"Paged-{i}.zip",
                                     "releaseType": 1, "gameVersionTypeId": RETAIL_VERSION_TYPE}]}
            for i in range(1, PAGED + 1)]


def serve_pages(mods):
    """CurseForge's search as it pages: `index` and `pageSize` (at most 50) pick the slice, the
    `pagination` block tells where it lies; a slug lookup finds only its own slug."""
    def search(query, _body):
        q = urllib.parse.parse_qs(query)
        found = mods
        if "slug" in q:
            found = [m for m in mods if m["slug"] == q["slug"][0]]
        else:
            words = q.get("searchFilter", [""])[0].lower()
            found = [m for m in mods if words in m["name"].lower()]
        index = int(q.get("index", ["0"])[0])
        size = min(int(q.get("pageSize", ["50"])[0]), PAGE_CAP)
        page = found[index:index + size]
        return 200, "application/json", json.dumps({"data": page, "pagination": {
            "index": index, "pageSize": size, "resultCount": len(page), "totalCount": len(found)}}).encode()
    return search


def run(driver, script, *args):
    return driver.run(script, *args)


def real_click(driver, css):
    driver.call("POST", driver.s(f"/element/{driver.find(css)}/click"), {})


def error_line(driver):
    """The toast's text while it tells an error, else None."""
    return run(driver, "const t = document.getElementById('cv-toast');"
                       "return t && !t.hidden && t.classList.contains('cv-toast-error')"
                       " ? t.querySelector('.cv-toast-text').textContent : null;")


def wait_for_error(driver, start, timeout=60):
    """The first error the toast tells that begins with `start`."""
    return harness.wait_until(lambda: (lambda e: e if e and e.startswith(start) else None)(error_line(driver)), timeout)


def select_client(driver, client_id):
    run(driver, "window.__CORVANTHE_SHELL__.selectClient(arguments[0]);", client_id)
    harness.wait_until(lambda: run(driver, "return window.__CORVANTHE_SHELL__.selectedClient().id;") == client_id, 10)
    harness.wait_for_scan(driver)


def clone(driver, untick=()):
    """Opens "Clone Addons into …" from the selected client's palette road, unticks `untick`
    and clones; answers the names offered."""
    run(driver, "window.__CORVANTHE_SHELL__.clearToast(); window.__CORVANTHE_SHELL__.openView('installed', { dialog: 'clone' });")
    offered = harness.wait_until(lambda: run(
        driver, "return [...document.querySelectorAll('#cv-clone .cv-pick')].map(p => p.textContent);") or None, 30)
    for name in untick:
        run(driver, "const p = [...document.querySelectorAll('#cv-clone .cv-pick')]"
                    ".find(e => e.textContent.includes(arguments[0])); p.querySelector('input').click();", name)
    real_click(driver, "#cv-clone-go")
    return offered or []


def browse_cards(driver):
    return run(driver, "return [...document.querySelectorAll('.cv-addon-card h3')].map(e => e.textContent);")


def load_more_shown(driver):
    return run(driver, "const b = document.getElementById('cv-load-more'); return !!b && !b.hidden;")


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("outcomes")
    pack = {"id": "custom-1", "name": "Bag Pack", "tagline": "Bags", "flavor": "retail",
            "addons": [{"provider": "curse_forge", "externalId": str(i), "name": n} for i, n in (PACK_OK, PACK_REFUSED)]}
    box.write_config(closeToTray=False, customPacks=[pack])
    wow, retail_addons = harness.retail_install(box.root)
    harness.touch(os.path.join(wow, "_classic_era_", "WowClassic.exe"))
    era_addons = os.path.join(wow, "_classic_era_", "Interface", "AddOns")
    os.makedirs(era_addons)

    checks = harness.Failures()
    sources = FakeSources()
    for mod_id, name in RETAIL_ONLY + [BOTH, PACK_OK, PACK_REFUSED]:
        sources.publish(mod_id, name, "1.0", mod_id * 10 + 1)
    add_era_release(sources, BOTH[0], BOTH[1], BOTH[0] * 10 + 9)
    sources.http.route(sources.archive_path(PACK_REFUSED[1], "1.0"), status=403, body=b"Forbidden",
                       content_type="text/plain")

    web = harness.WebDriver(webdriver, dict(box.env, **sources.env()))
    driver = web.driver
    try:
        driver.start(binary, [])
        driver.call("POST", driver.s("/window/rect"), {"width": 1060, "height": 680})
        ready = harness.wait_until(lambda: run(driver, "return document.getElementById('app').dataset.booted;"), 90)
        checks.check(ready == "ready", f"the shell is ready ({ready})")
        clients = harness.wait_until(lambda: (lambda c: c if len(c) == 2 else None)(
            run(driver, "return window.__CORVANTHE_SHELL__.state.clients;") or []), 30)
        by_flavor = {c["flavor"]: c for c in clients or []}
        checks.check(set(by_flavor) == {"retail", "classic_era"}, f"Retail and Classic Era are found ({list(by_flavor)})")
        retail, era = by_flavor.get("retail"), by_flavor.get("classic_era")
        if not (retail and era):
            return harness.finish(checks, web.out)

        # Retail tracks the three add-ons that the clones copy.
        for mod_id, _ in RETAIL_ONLY + [BOTH]:
            answer = harness.invoke(driver, "install_addon", {"client": retail, "provider": "curse_forge",
                                                              "externalId": str(mod_id), "fileId": None})
            checks.check(answer[0] == "ok", f"add-on {mod_id} installed in Retail ({str(answer)[:120]})")

        # A clone whose every install fails is told as an error naming each add-on.
        select_client(driver, era["id"])
        offered = clone(driver, untick=[BOTH[1]])
        checks.check(len(offered) == 3, f"the clone offers Retail's three add-ons ({offered})")
        expected = "\n".join(["Cloned 0 of 2 addons into Classic Era"] + [no_era_release(n) for _, n in RETAIL_ONLY])
        told = wait_for_error(driver, "Cloned ")
        checks.check(told == expected, f"the failed clone names both failures ({told!r})")
        checks.check(os.listdir(era_addons) == [], f"nothing landed in Classic Era ({os.listdir(era_addons)})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "clone-outcome.png"))

        # One of three can go: its folder lands, the two failures are named.
        harness.wait_for_scan(driver)
        clone(driver)
        expected = "\n".join(["Cloned 1 of 3 addons into Classic Era"] + [no_era_release(n) for _, n in RETAIL_ONLY])
        told = wait_for_error(driver, "Cloned ")
        checks.check(told == expected, f"the partial clone tells 1 of 3 and the two failures ({told!r})")
        checks.check(toc_version(era_addons, BOTH[1]) == "era", f"{BOTH[1]}'s Classic Era release is on disk")

        # A share code of a later format, made for Retail: told inside the dialog first;
        # Cancel keeps it open with nothing installed, Import Anyway imports and tells the outcome.
        code = harness.invoke(driver, "encode_addon_pack", {"pack": {
            "version": 2, "flavor": "retail", "name": "Raid night",
            "addons": [{"provider": "curse_forge", "externalId": str(RETAIL_ONLY[0][0]), "name": RETAIL_ONLY[0][1]}]}})
        checks.check(code[0] == "ok", f"the share code ({str(code)[:80]})")
        run(driver, "window.__CORVANTHE_SHELL__.clearToast(); window.__CORVANTHE_SHELL__.openView('installed', { dialog: 'share' });")
        harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-import-text');"), 10)
        driver.type_into("#cv-import-text", code[1])
        asked_before = len(sources.http.requests(f"/v1/mods/{RETAIL_ONLY[0][0]}"))
        real_click(driver, "#cv-import")
        note = harness.wait_until(lambda: run(driver, "return [...document.querySelectorAll('#cv-share .cv-share-note p')]"
                                                      ".map(p => p.textContent);") or None, 10)
        checks.check(note == ["This share code was made by a newer version of Corvanthe (format 2); parts of it may not be read as meant.",
                              "This share code was made for Retail, not Classic Era; its addons may not work in Classic Era."],
                     f"the dialog tells the code's format and edition ({note})")
        focused = harness.wait_until(lambda: run(driver, "return document.activeElement"
                                                         " && document.activeElement.dataset.action;") == "note-go", 5)
        checks.check(focused, "the note takes the focus ("
                     f"{run(driver, 'return document.activeElement && document.activeElement.outerHTML.slice(0, 80);')})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "share-note.png"))
        real_click(driver, '#cv-share [data-action="note-cancel"]')
        kept = harness.wait_until(lambda: run(driver, "return !!document.getElementById('cv-share')"
                                                      " && !document.querySelector('#cv-share .cv-share-note')"
                                                      " && !document.getElementById('cv-import').disabled;"), 10)
        checks.check(kept and len(sources.http.requests(f"/v1/mods/{RETAIL_ONLY[0][0]}")) == asked_before,
                     "Cancel keeps the dialog open and installs nothing")
        real_click(driver, "#cv-import")
        harness.wait_until(lambda: run(driver, "return !!document.querySelector('#cv-share [data-action=\"note-go\"]');"), 10)
        real_click(driver, '#cv-share [data-action="note-go"]')
        told = wait_for_error(driver, "Imported ")
        checks.check(told == f"Imported 0 of 1 addon\n{no_era_release(RETAIL_ONLY[0][1])}",
                     f"Import Anyway imports and names the failure ({told!r})")

        # A pack whose second download is refused.
        select_client(driver, retail["id"])
        run(driver, "window.__CORVANTHE_SHELL__.clearToast(); window.__CORVANTHE_SHELL__.openView('packs');")
        harness.wait_until(lambda: run(driver, "return !!document.querySelector("
                                               "'.cv-pack-card[data-pack=\"custom-1\"] button[data-action=\"install\"]:not([disabled])');"), 30)
        real_click(driver, '.cv-pack-card[data-pack="custom-1"] button[data-action="install"]')
        told = wait_for_error(driver, "Installed ")
        checks.check(bool(told) and told.startswith(f"Installed 1 of 2 addons from Bag Pack\n{PACK_REFUSED[1]}: ")
                     and told.count("\n") == 1, f"the pack tells 1 of 2 and names the refused download ({told!r})")
        checks.check(toc_version(retail_addons, PACK_OK[1]) == "1.0" and not os.path.exists(
            os.path.join(retail_addons, PACK_REFUSED[1])), "the pack's first add-on landed, the refused one did not")

        # Browse pages through 120 results to the end.
        sources.http.route("/v1/mods/search", body=serve_pages(paged_mods()))
        run(driver, "window.__CORVANTHE_SHELL__.clearToast(); window.__CORVANTHE_SHELL__.openView('search');")
        box_css = "#cv-browse-search"
        harness.wait_until(lambda: run(driver, "return !!document.querySelector(arguments[0]);", box_css), 20)
        driver.type_into(box_css, "Paged")
        counts = []
        # The page's answer draws its cards and the button together.
        first = harness.wait_until(lambda: (lambda n: n if n and all(c.startswith("Paged") for c in n) else None)(
            browse_cards(driver)), 30)
        counts.append(len(first or []))
        while load_more_shown(driver) and len(counts) < 6:
            before = len(browse_cards(driver))
            real_click(driver, "#cv-load-more")
            harness.wait_until(lambda: len(browse_cards(driver)) != before or not load_more_shown(driver), 30)
            counts.append(len(browse_cards(driver)))
        cards = browse_cards(driver)
        wanted = [f"Paged {i:03d}" for i in range(1, PAGED + 1)]
        checks.check(sorted(cards) == wanted, f"Paged 001..{PAGED} each once after {counts} cards by page "
                                              f"({len(cards)} cards, {len(set(cards))} names)")
        checks.check(counts == [50, 100, 120], f"each page adds its 50 ({counts})")
        checks.check(not load_more_shown(driver), "no Load More after the last page")
    finally:
        web.close()
        sources.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
