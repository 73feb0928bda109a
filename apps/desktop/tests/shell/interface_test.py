#!/usr/bin/env python3
"""End-to-end test of the interface shell and its over-the-air bundles, on the real program
driven through WebKitWebDriver, with the download host and the GitHub API as loopback
servers of the test's own:

- an empty configuration shows the frame (sidebar, version chip) and the "No World of
  Warcraft client found" card; the settings view stays reachable; a newer GitHub release
  shows in the update banner; Ctrl+K opens the palette and a query, typed across a
  redraw of the shell, filters it;
- a bundle installed by "install_ota_ui_update" mounts after a reload; a bundle whose mount
  throws is cleared, the built-in shell mounts in its place and does not install that
  bundle again by itself;
- the signed self-update: a package signed by the test's own minisign key replaces the
  stand-in AppImage the program runs from, with its progress reported; a tampered package
  leaves it as it was.

    interface_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the frame of the empty configuration
with its update banner is saved there as no-client.png.
"""
import hashlib
import io
import json
import os
import re
import sys
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

MANIFEST = "/latest/download/ui-manifest.json"
RELEASE = "/repos/merrow/corvanthe/releases/latest"
LATEST = "/latest/download/latest.json"
ROLLBACK = "OTA UI mount failed, rolling back to bundled UI:"

GOOD_BUNDLE = """
window.__CORVANTHE_MOUNT__ = (root) => {
  const p = document.createElement('p');
  p.id = 'ota-mounted';
  p.textContent = 'Bundle 0.108.0';
  root.replaceChildren(p);
};
"""
THROWING_BUNDLE = "window.__CORVANTHE_MOUNT__ = () => { throw new Error('bundle mount broke'); };"


def bundle_zip(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    return out.getvalue()


def publish(host, version, files, path):
    data = bundle_zip(files)
    host.route(path, body=data, content_type="application/zip")
    host.route(MANIFEST, body={"uiVersion": version, "backendApiVersion": 32,
                               "sha256": hashlib.sha256(data).hexdigest(),
                               "bundleUrl": host.base + path, "notes": "test bundle"})


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    box = harness.Sandbox("ui")
    box.write_config(closeToTray=False)
    checks = harness.Failures()
    host = harness.FakeService()
    github = harness.FakeService()
    github.route(RELEASE, body={
        "tag_name": "v0.109.0", "html_url": "https://github.com/merrow/corvanthe/releases/tag/v0.109.0",
        "body": None, "assets": [{"name": "corvanthe_0.109.0_amd64.deb",
                                  "browser_download_url": "https://example.invalid/c.deb"}]})
    key = harness.MinisignKey(box.root)
    appimage = os.path.join(box.root, "Corvanthe-x86_64.AppImage")
    with open(appimage, "wb") as f:
        f.write(b"stand-in image")
    os.chmod(appimage, 0o700)
    # APPDIR holds the program, as when the AppImage runtime starts it from its mount.
    env = dict(box.env, APPIMAGE=appimage, APPDIR=os.path.dirname(binary),
               CORVANTHE_TEST_UPDATER_KEY=key.public_base64(),
               CORVANTHE_TEST_ENDPOINTS=json.dumps({"downloadHost": host.base, "githubApi": github.base}))
    web = harness.WebDriver(webdriver, env)
    driver, out = web.driver, web.out
    try:
        driver.start(binary, [])
        checks.check(out.wait_for(harness.BOOT_LINE, timeout=90) is not None, "the shell reports that it booted")
        ready = harness.wait_until(lambda: driver.run("return document.getElementById('app').dataset.booted;"), 60)
        checks.check(ready == "ready", f"the shell is ready ({ready})")

        # The frame for an empty configuration.
        banner = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-update-banner'); return b && !b.hidden && b.innerText;"), 30)
        frame = driver.run(
            "const q = s => document.querySelector(s);"
            "return [q('.cv-brand-name').innerText, q('#cv-version').innerText,"
            " [...document.querySelectorAll('.cv-nav .cv-nav-label')].map(n => n.innerText),"
            " [...document.querySelectorAll('.cv-sidebar-footer .cv-nav-label')].map(n => n.innerText),"
            " q('#cv-no-client h1') && q('#cv-no-client h1').innerText,"
            " q('#cv-no-client p') && q('#cv-no-client p').innerText,"
            " [...document.querySelectorAll('#cv-no-client code')].map(n => n.innerText),"
            " q('#cv-no-client button') && q('#cv-no-client button').innerText];")
        checks.check(frame[:4] == ["Corvanthe", "v0.107.5",
                                   ["Addons", "Companion", "Trade Skills", "Market", "Parses", "Guide", "Codex", "Armory"],
                                   ["Battle.net Sign In", "WTF Backups", "Settings"]],
                     f"the sidebar: brand, version chip, Library items and footer ({frame[:4]})")
        checks.check(frame[4:] == ["No World of Warcraft client found",
                                   "Point Corvanthe to your World of Warcraft directory (or any flavor folder"
                                   " like _retail_ or __forever__).", ["_retail_", "__forever__"], "Select WoW Folder"],
                     f"the stage shows the no-client card ({frame[4:]})")

        # The first screen's modules were all announced with the page, so none waited for
        # the module that imports it.
        preloaded = set(driver.run("return [...document.querySelectorAll('link[rel=modulepreload]')]"
                                   ".map(l => new URL(l.href).pathname);"))
        served = re.compile(r"^corvanthe: served (\S+)$")
        loaded = {m.group(1) for m in map(served.match, out.lines) if m} - {"/assets/index.js"}
        checks.check({"/assets/app-entry.js", "/assets/shell/controller.js", "/assets/views/addons/client-picker.js"} <= preloaded
                     and loaded and loaded <= preloaded,
                     f"every module of the first screen is preloaded (loaded {sorted(loaded)}, not preloaded"
                     f" {sorted(loaded - preloaded)})")
        checks.check(bool(banner) and "Corvanthe v0.109.0 is ready (currently v0.107.5)" in banner
                     and "Download Update" in banner, f"a newer GitHub release shows in the banner ({banner!r})")
        manifest_asks = host.requests(MANIFEST)
        checks.check(bool(manifest_asks) and manifest_asks[0][1].get("user-agent") == "Corvanthe"
                     and manifest_asks[0][0].startswith("t="), f"the bundle manifest was asked for ({manifest_asks[:1]})")
        release_asks = github.requests(RELEASE)
        checks.check(bool(release_asks) and release_asks[0][1].get("user-agent") == "Corvanthe/0.107.5"
                     and release_asks[0][1].get("accept") == "application/vnd.github+json",
                     f"the latest release was asked for ({release_asks[:1]})")
        if shots:
            driver.screenshot(os.path.join(shots, "no-client.png"))

        driver.run("document.querySelector('.cv-nav-item[data-view=\"market\"]').click();")
        on_market = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-no-client');"), 10)
        driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
        on_settings = harness.wait_until(lambda: driver.run(
            "const v = document.querySelector('#cv-view .cv-view-slot');"
            "return v && v.dataset.view === 'settings' && !document.getElementById('cv-no-client');"), 10)
        checks.check(on_market and on_settings, "without a client Market shows the card, Settings its view")

        # Ctrl+K: the palette with its input focused; a query filters it; Escape closes it.
        driver.chord(harness.CONTROL, "k")
        opened = harness.wait_until(lambda: driver.run(
            "const p = document.getElementById('cv-palette');"
            "return !p.hidden && document.activeElement === document.querySelector('.cv-palette-input');"), 10)
        checks.check(opened, "Ctrl+K opens the palette and focuses its input")
        everything = driver.run("return [...document.querySelectorAll('.cv-palette-label')].map(n => n.innerText);")
        checks.check(everything == ["Browse Addon Packs & Community Directory", "Sign in with Blizzard Battle.net",
                                    "Open SavedVariables Bloat Inspector", "Open Settings"],
                     f"without a client the palette lists what needs none ({everything})")
        # The query typed across a redraw of the shell (a toast, the settings read again).
        typed = harness.type_across_redraw(driver, ".cv-palette-input", "se", "tt",
                                           "await window.__CORVANTHE_SHELL__.reloadConfig()")
        checks.check(list(typed) == ["sett", True, 4], f"the palette's query survives a redraw ({typed})")
        listed = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('.cv-palette-label')].map(n => n.innerText);"), 10)
        checks.check(listed == ["Open Settings", 'Search Browse & Install for "sett"'],
                     f"the query filters the palette ({listed})")
        driver.type_into(".cv-palette-input", "\ue007")  # Enter runs the selected entry
        ran = harness.wait_until(lambda: driver.run(
            "return document.getElementById('cv-palette').hidden &&"
            " document.querySelector('#cv-view .cv-view-slot').dataset.view;"), 10)
        checks.check(ran == "settings", f"Enter runs the entry and closes the palette ({ran})")

        # A bundle installed through the command mounts after a reload.
        publish(host, "0.108.0", {"dist/ui-bundle.js": GOOD_BUNDLE, "ui-bundle.css": "#ota-mounted { color: gold; }"},
                "/bundles/good.zip")
        installed = harness.invoke(driver, "install_ota_ui_update", {})
        checks.check(installed == ["ok", "0.108.0"], f"install_ota_ui_update answers the version ({installed})")
        bundle_asks = host.requests("/bundles/good.zip")
        checks.check(bool(bundle_asks) and bundle_asks[-1][0].startswith("t=")
                     and bundle_asks[-1][1].get("cache-control") == "no-cache",
                     f"the bundle was fetched with its time stamp ({bundle_asks[-1:]})")
        driver.run("location.reload();")
        mounted = harness.wait_until(lambda: driver.run(
            "const p = document.getElementById('ota-mounted'); return p && p.innerText;"), 30)
        styled = driver.run("const s = document.querySelector('style[data-cv-ota]'); return s && s.dataset.cvOta;")
        checks.check(mounted == "Bundle 0.108.0" and styled == "0.108.0",
                     f"after a reload the bundle mounts with its style ({mounted}, {styled})")
        version = harness.invoke(driver, "get_app_version", {})
        checks.check(version == ["ok", "0.108.0"], f"the active bundle is the application version ({version})")

        # A bundle whose mount throws: cleared, the built-in shell instead, not installed again.
        publish(host, "0.108.1", {"ui-bundle.js": THROWING_BUNDLE}, "/bundles/bad.zip")
        checks.check(harness.invoke(driver, "install_ota_ui_update", {}) == ["ok", "0.108.1"],
                     "the throwing bundle installs")
        boots = len([line for line in out.lines if harness.BOOT_LINE.search(line)])
        driver.run("location.reload();")
        back = harness.wait_until(lambda: driver.run(
            "const b = document.querySelector('.cv-brand-name'); return b && b.innerText;"), 30)
        checks.check(back == "Corvanthe", f"the built-in shell mounts in place of the broken bundle ({back})")
        checks.check(out.wait_for(harness.BOOT_LINE, timeout=30, start=0) is not None and harness.wait_until(
            lambda: len([line for line in out.lines if harness.BOOT_LINE.search(line)]) == boots + 1, 30),
            "the built-in shell booted once more")
        cleared = harness.invoke(driver, "get_active_ota_ui", {})
        checks.check(cleared == ["ok", None], f"the broken bundle was cleared ({cleared})")
        offered = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-update-banner'); return b && !b.hidden && b.innerText;"), 30)
        checks.check(bool(offered) and "v0.108.1" in offered and "Apply Update" in offered,
                     f"the broken bundle is offered in the banner, not installed again ({offered!r})")
        again = harness.invoke(driver, "get_active_ota_ui", {})
        checks.check(again == ["ok", None] and len(host.requests("/bundles/bad.zip")) == 1,
                     "the shell did not install the broken bundle by itself")

        # The signed self-update, through the page's updater operations.
        package = b"#!/bin/sh\necho signed Corvanthe 0.110.0\n" + b"x" * 200_000
        host.route("/pkg/Corvanthe.AppImage", body=package, content_type="application/octet-stream")
        host.route(LATEST, body={"version": "0.110.0", "notes": "Signed", "pub_date": "2026-12-31T12:00:00Z",
                                 "platforms": {"linux-x86_64": {"url": host.base + "/pkg/Corvanthe.AppImage",
                                                                "signature": key.signature_base64(package)}}})
        found = harness.plugin(driver, "updater", "check")
        checks.check(found == ["ok", {"version": "0.110.0", "currentVersion": "0.107.5", "notes": "Signed",
                                      "date": "2026-12-31T12:00:00Z"}], f"the updater finds the signed update ({found})")
        driver.run("window.__cvProgress = [];"
                   "window.__CORVANTHE__.listen('updater://progress', p => window.__cvProgress.push(p));")
        done = harness.plugin(driver, "updater", "download_and_install")
        with open(appimage, "rb") as f:
            replaced = f.read()
        checks.check(done == ["ok", None] and replaced == package and os.stat(appimage).st_mode & 0o777 == 0o755,
                     f"the signed package replaced the AppImage, mode 0755 ({done})")
        progress = harness.wait_until(lambda: (lambda p: p if p and p[-1].get("event") == "Finished" else None)(
            driver.run("return window.__cvProgress;")), 10) or driver.run("return window.__cvProgress;")
        checks.check(bool(progress) and progress[0] == {"event": "Started", "contentLength": len(package)}
                     and sum(p.get("chunkLength", 0) for p in progress) == len(package),
                     f"the download reported its progress ({progress[:2]}... {len(progress)} events)")

        with open(appimage, "wb") as f:
            f.write(b"stand-in image")
        host.route("/pkg/Corvanthe.AppImage", body=package + b"tampered", content_type="application/octet-stream")
        harness.plugin(driver, "updater", "check")
        refused = harness.plugin(driver, "updater", "download_and_install")
        with open(appimage, "rb") as f:
            kept = f.read()
        checks.check(refused == ["error", "The update's signature does not match the package."] and kept == b"stand-in image",
                     f"a tampered package is refused and the AppImage stays ({refused})")
    finally:
        web.close()
        host.close()
        github.close()
        box.cleanup()

    errors = [line for line in out.console_errors() if ROLLBACK not in line]
    checks.check(not errors, f"no console error in the page but the expected roll-back ({errors})")
    checks.finish()


if __name__ == "__main__":
    main()
