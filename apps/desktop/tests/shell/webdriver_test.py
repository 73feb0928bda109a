#!/usr/bin/env python3
"""End-to-end test of the real program driven through WebKitWebDriver (plain HTTP):

- the interface shell boots through the bridge and keeps the answers of "get_config" and
  "get_market_catalog" (the frame itself is interface_test.py's); commands answer and refuse
  through the bridge, synchronous and asynchronous;
- a page message nested 100,000 deep is refused and the program keeps answering;
- a second launch with corvanthe://install?addonId=12 makes the running instance emit
  "deep-link-install" {"addonId": "12", "fileId": null} exactly once, and exits itself; a
  broadcast link becomes the current link, handed out once; with no client selected the
  shell queues each install link once;
- closing the window with closeToTray true leaves the process running; with false it ends.

    webdriver_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    binary, webdriver, _ = harness.e2e_arguments(__file__)

    box = harness.Sandbox("e2e")
    box.write_config(closeToTray=True, curseforgeApiKey="cf-secret-123")
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver, out = web.driver, web.out
    program = None
    try:
        # Started from an install link, as the desktop does when the user opens one.
        driver.start(binary, ["curseforge://install/7"])
        pids = harness.wait_until(lambda: web.programs(binary), timeout=30)
        checks.check(len(pids) == 1, f"the driver started one program ({pids})")
        program = pids[0]

        # The shell boots and keeps the answers of the two commands it reports on.
        checks.check(out.wait_for(harness.BOOT_LINE, timeout=90) is not None, "the page reports that it booted")
        ready = harness.wait_until(lambda: driver.run("return document.getElementById('app').dataset.booted;"),
                                   timeout=60)
        checks.check(ready == "ready", f"the interface reports ready ({ready})")
        settings, catalog = harness.shell_state(driver, "settings", "catalog")
        checks.check(settings.get("closeToTray") is True and settings.get("defaultChannel") == "release",
                     f"the shell keeps the settings of get_config ({str(settings)[:80]}...)")
        checks.check("cf-secret-123" not in driver.run("return document.documentElement.outerHTML;"),
                     "the page keeps the API key off the screen")
        checks.check(len(catalog) == 120 and catalog[0]["name"] == "Arcanite Bar",
                     f"the shell keeps the catalog of 120 items, Arcanite Bar first ({len(catalog)})")

        # The bridge: answers, refusals and the asynchronous path.
        checks.check(harness.invoke(driver, "parse_deeplink_url", {"url": "curseforge://install/5/6"})
                     == ["ok", {"addonId": "5", "fileId": "6"}], "a synchronous command answers")
        checks.check(harness.invoke(driver, "handle_auth_deeplink_url", {"url": "corvanthe://install?addonId=1"})
                     == ["ok", None], "an asynchronous command answers from its task")
        checks.check(harness.invoke(driver, "no_such_command", {}) == ["error", "Command no_such_command not found"],
                     "an unknown command is refused by name")
        refused = harness.invoke(driver, "parse_deeplink_url", {})
        checks.check(refused[0] == "error" and refused[1].startswith(
            "invalid args `url` for command `parse_deeplink_url`"), f"a missing argument is refused ({refused})")

        # A hostile page message nested 100,000 deep is refused with a sentence; the program
        # survives and keeps answering.
        for shape in ('{"cmd":"parse_deeplink_url","args":%s}', '{"plugin":"opener","op":"open_url","args":%s}'):
            deep = driver.run_async(
                "const done = arguments[arguments.length - 1];"
                "const nested = '['.repeat(100000) + ']'.repeat(100000);"
                "const text = arguments[0].replace('%s', nested);"
                "window.webkit.messageHandlers.corvanthe.postMessage(text)"
                ".then(v => done(['ok', JSON.parse(v)]), e => done(['error', String(e)]));",
                shape)
            checks.check(deep[0] == "ok" and deep[1].get("ok") is False
                         and "recursion limit" in deep[1].get("error", ""),
                         f"a message nested 100,000 deep is refused ({str(deep)[:160]})")
            checks.check(harness.process_alive(program), "the program survives a deeply nested message")
            checks.check(harness.invoke(driver, "parse_deeplink_url", {"url": "curseforge://install/8"})
                         == ["ok", {"addonId": "8", "fileId": None}], "the bridge keeps answering afterwards")

        # A notification is shown off the main thread and answered on it: shown (null), or
        # refused in a sentence when no notification server runs.
        noted = driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__CORVANTHE__.plugin('notification', 'notify', {title: 'Corvanthe', body: 'test'})"
            ".then(v => done(['ok', v]), e => done(['error', String(e)]));")
        checks.check(noted == ["ok", None] or (noted[0] == "error" and noted[1].startswith(
            "Could not show the notification: ")), f"a notification call answers ({noted})")

        # A second launch hands its link over; it reaches the page once, by one road.
        driver.run("window.__cvSeen = [];"
                   "window.__CORVANTHE__.listen('deep-link-install', p => window.__cvSeen.push(p));"
                   "window.__CORVANTHE__.listen('deep-link://new-url', p => window.__cvSeen.push({links: p}));")
        second = subprocess.run([binary, "corvanthe://install?addonId=12"], env=box.env, timeout=60,
                                capture_output=True)
        checks.check(second.returncode == 0, f"the second launch hands over and exits ({second.returncode})")
        # A lone link that no install or sign-in handling takes is broadcast to the page.
        subprocess.run([binary, "corvanthe://guide?id=starter"], env=box.env, timeout=60, capture_output=True)
        # A later launch as a marker: events arrive in order, so a duplicate of the first
        # link would be there before the marker's.
        subprocess.run([binary, "curseforge://install/99/5"], env=box.env, timeout=60, capture_output=True)
        harness.wait_until(lambda: len(driver.run("return window.__cvSeen;")) >= 3, timeout=30)
        seen = driver.run("return window.__cvSeen;")
        checks.check(seen == [{"addonId": "12", "fileId": None}, {"links": ["corvanthe://guide?id=starter"]},
                              {"addonId": "99", "fileId": "5"}],
                     f"deep-link-install arrived exactly once per link, by one road ({seen})")
        # The broadcast link is the current link now, handed out once like the start-up link.
        current = [driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__CORVANTHE__.plugin('deep-link', 'get_current', {}).then(done, e => done(['error', String(e)]));")
            for _ in range(2)]
        checks.check(current == [["corvanthe://guide?id=starter"], None],
                     f"the broadcast link is the current link, handed out once ({current})")
        queued = harness.wait_until(lambda: len(harness.shell_state(driver, "queuedLinks")[0]) >= 3, timeout=30)
        queued = harness.shell_state(driver, "queuedLinks")[0]
        checks.check(queued == [{"addonId": "7", "fileId": None}, {"addonId": "12", "fileId": None},
                                {"addonId": "99", "fileId": "5"}],
                     f"with no client the shell queues the start-up link and each later install link once ({queued})")

        # Close with closeToTray true: the window hides and the program keeps running. The
        # page asks for the close itself (window.close() reaches the window's close request),
        # so the driver's session stays on the hidden page. A later launch is handed over to
        # the running program and ends.
        visibility = "return document.visibilityState;"
        driver.run("window.close();")
        hidden = harness.wait_until(lambda: driver.run(visibility) == "hidden", timeout=30)
        checks.check(hidden and harness.process_alive(program),
                     "closing with closeToTray true hides the window and keeps the program running")
        handed = subprocess.run([binary], env=box.env, timeout=60, capture_output=True)
        shown = harness.wait_until(lambda: driver.run(visibility) == "visible", timeout=30)
        checks.check(handed.returncode == 0 and shown, "a later launch is handed over and shows the window again")
        checks.check(driver.run("return document.getElementById('app').dataset.booted;") == "ready",
                     "the hidden window kept its page")
        boots = [line for line in out.lines if harness.BOOT_LINE.search(line)]
        checks.check(len(boots) == 1, f"the page was not loaded again ({len(boots)} boots)")

        # The setting is read at each close: false now ends the program.
        box.write_config(closeToTray=False)
        try:
            driver.run("window.close();")
        except Exception:  # the driver may see the program go before it answers
            pass
        ended = harness.wait_until(lambda: not harness.process_alive(program), timeout=30)
        checks.check(ended, "closing with closeToTray false ends the program")
    finally:
        web.close()
        box.cleanup()

    harness.finish(checks, out)


if __name__ == "__main__":
    main()
