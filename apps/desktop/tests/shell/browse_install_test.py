#!/usr/bin/env python3
"""End-to-end test of Browse & Install on the real program driven through WebKitWebDriver,
with CurseForge (API, key service, archive host) as a loopback server of the test's own:
a search shows the add-on card, the detail modal renders a hostile description inert and a
web link in it opens its page through the desktop's opener, Install shows progress and the
add-on lands on disk and in My Addons.

    browse_install_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the browse, detail and installed
views (1060 x 680) are saved there as browse.png, detail.png and browse-installed.png.
"""
import io
import json
import os
import sys
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HOSTILE = ('<script>window.__hostile = 1</script><p onclick="window.__hostile = 2" '
           'style="background:url(https://evil.example/x.png)">Bags in one window.</p>'
           '<a href="javascript:window.__hostile=3">click</a><img src="x" onerror="window.__hostile=4">'
           '<p>Second <b>paragraph</b>.</p>'
           '<p>See <a href="https://bagnon.example/wiki/Setup">the setup guide</a>.</p>')
GUIDE_LINK = "https://bagnon.example/wiki/Setup"


def addon_zip(folder, version):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(f"{folder}/{folder}.toc", f"## Title: {folder}\n## Version: {version}\n")
        z.writestr(f"{folder}/{folder}.lua", "-- code\n")
    return out.getvalue()


def mod(cf, mod_id, name, file_id):
    return {"id": mod_id, "name": name, "slug": name.lower(), "summary": f"{name} keeps your bags tidy",
            "downloadCount": 2450000, "authors": [{"name": "Tuller"}], "categories": [{"name": "Bags & Inventory"}],
            "links": {"websiteUrl": f"https://cf.example/{name.lower()}"}, "dateModified": "2025-01-01T00:00:00Z",
            "latestFilesIndexes": [{"gameVersion": "12.0.1", "fileId": file_id, "filename": f"{name}-1.0.zip",
                                    "releaseType": 1, "gameVersionTypeId": 517}]}


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("browse")
    box.write_config(closeToTray=False)
    _, addons = harness.retail_install(box.root)

    checks = harness.Failures()
    cf = harness.FakeService()
    cf.route("/api", body={"token": "service-key"})
    cf.route("/v1/games/1/version-types", body={"data": [{"id": 517, "slug": "wow_retail", "name": "Retail"}]})
    bagnon = mod(cf, 100, "Bagnon", 1001)
    cf.route("/v1/mods/search", body={"data": [bagnon, mod(cf, 200, "Baggins", 2001)]})
    cf.route("/v1/mods/100", body={"data": bagnon})
    cf.route("/v1/mods/100/description", body={"data": HOSTILE})
    cf.route("/v1/mods/100/files/1001", body={"data": {
        "id": 1001, "modId": 100, "displayName": "Bagnon 1.0", "fileName": "Bagnon-1.0.zip", "releaseType": 1,
        "fileDate": "2025-01-01T00:00:00Z", "downloadUrl": cf.base + "/files/bagnon.zip",
        "gameVersions": ["12.0.1"], "dependencies": []}})
    cf.route("/files/bagnon.zip", body=addon_zip("Bagnon", "1.0"), content_type="application/zip")
    endpoints = {"curseforgeApi": cf.base + "/v1", "curseforgeKeyService": cf.base + "/api",
                 "curseforgeSite": "https://cf.example", "wowinterfaceApi": cf.base, "tukuiApi": cf.base,
                 "githubApi": cf.base, "downloadHost": cf.base}
    web = harness.WebDriver(webdriver, dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps(endpoints),
                                            CORVANTHE_CF_MIRROR_URL=cf.base + "/mirror"))
    driver = web.driver
    try:
        driver.start(binary, [])
        driver.call("POST", driver.s("/window/rect"), {"width": 1060, "height": 680})
        ready = harness.wait_until(lambda: driver.run("return document.getElementById('app').dataset.booted;"), 90)
        checks.check(ready == "ready", f"the shell is ready ({ready})")
        client = harness.wait_until(lambda: driver.run(
            "const s = window.__CORVANTHE_SHELL__; const c = s && s.selectedClient(); return c && c.addonsPath;"), 30)
        checks.check(client == addons, f"the retail client is selected ({client})")

        driver.run("window.__CORVANTHE_SHELL__.openView('search');")
        harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-browse-search');"), 30)
        driver.type_into("#cv-browse-search", "bag")
        asked = harness.wait_until(lambda: any("searchFilter=bag" in q for q, _ in cf.requests("/v1/mods/search")), 30)
        checks.check(bool(asked), f"the query reached CurseForge ({cf.requests('/v1/mods/search')[-1:]})")
        # The answer to "bag" replaces the first page shown for the empty box (the built-in
        # GitHub list joins in with its own bag add-ons only).
        names = harness.wait_until(lambda: driver.run(
            "const n = [...document.querySelectorAll('.cv-addon-card h3')].map(e => e.textContent);"
            "return n.length && !n.includes('WeakAuras') && !document.querySelector('.cv-search-status').textContent"
            " ? n : null;"), 30)
        checks.check(bool(names) and {"Bagnon", "Baggins"} <= set(names), f"the search shows the cards ({names})")
        badge = driver.run("return document.querySelector('.cv-addon-card .cv-badge').textContent;")
        checks.check(badge == "CurseForge \u2022 2.5M", f"the card's badge ({badge!r})")
        if shots:
            driver.screenshot(os.path.join(shots, "browse.png"))

        driver.run("document.querySelector('.cv-addon-card[data-key=\"CurseForge:100\"]').click();")
        rendered = harness.wait_until(lambda: driver.run(
            "const d = document.querySelector('#cv-addon-details .cv-rich-text'); return d && d.innerHTML;"), 30)
        checks.check(rendered is not None and "Second <b>paragraph</b>" in rendered,
                     f"the description renders ({rendered!r})")
        inert = driver.run(
            "const d = document.querySelector('#cv-addon-details .cv-rich-text');"
            "return [d.querySelectorAll('script, img').length,"
            " [...d.querySelectorAll('*')].filter(e => [...e.attributes].some(a => a.name.startsWith('on')"
            "   || a.name === 'style')).length,"
            " [...d.querySelectorAll('a')].map(a => a.getAttribute('href')), window.__hostile ?? null];")
        checks.check(inert == [0, 0, [None, GUIDE_LINK], None], f"the hostile description is inert ({inert})")
        # A real click on the description's web link: the page goes to the desktop's opener.
        driver.call("POST", driver.s(f"/element/{driver.find('#cv-addon-details .cv-rich-text a[href]')}/click"), {})
        opened = harness.wait_for_opened(box, GUIDE_LINK)
        checks.check(opened, f"the description's link hands its page to the opener ({harness.opened_urls(box)})")
        if shots:
            driver.screenshot(os.path.join(shots, "detail.png"))

        driver.run("document.getElementById('cv-detail-install').click();")
        toc = os.path.join(addons, "Bagnon", "Bagnon.toc")
        landed = harness.wait_until(lambda: os.path.exists(toc), 60)
        checks.check(bool(landed), "the add-on is on disk")
        label = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-detail-install'); return b && b.textContent !== 'Installing...'"
            " && b.textContent;"), 60)
        checks.check(label == "Reinstall", f"the modal's button reads Reinstall ({label})")
        driver.run("document.querySelector('#cv-addon-details .cv-dialog-close').click();")
        driver.run("window.__CORVANTHE_SHELL__.openView('installed');")
        row = harness.wait_until(lambda: driver.run(
            "const r = [...document.querySelectorAll('.cv-addon-row')].filter(e => e.offsetParent)"
            ".map(e => e.innerText);"
            "return r.find(t => t.includes('Bagnon')) || null;"), 60)
        checks.check(row is not None, f"My Addons lists the add-on ({row!r})")
        # The rescan after the install redraws the list; the picture waits for it to settle.
        harness.wait_for_scan(driver)
        if shots:
            driver.screenshot(os.path.join(shots, "browse-installed.png"))
    finally:
        web.close()
        cf.close()
        box.cleanup()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
