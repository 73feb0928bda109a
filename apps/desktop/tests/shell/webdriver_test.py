#!/usr/bin/env python3
"""End-to-end test of the real program driven through WebKitWebDriver (plain HTTP):

- the page calls "get_config" and "get_market_catalog" through the bridge and shows the
  answers; commands answer and refuse through the bridge, synchronous and asynchronous;
- a second launch with corvanthe://install?addonId=12 makes the running instance emit
  "deep-link-install" {"addonId": "12", "fileId": null} exactly once, and exits itself; a
  broadcast link becomes the current link, handed out once;
- closing the window with closeToTray true leaves the process running; with false it ends.

    webdriver_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER
"""
import base64
import json
import os
import subprocess
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode("utf-8", "replace")
            raise RuntimeError(f"{method} {path}: HTTP {error.code}: {detail}") from None

    def start(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "Corvanthe",
            "webkitgtk:browserOptions": {"binary": binary, "args": args},
        }}}
        value = self.call("POST", "/session", caps, timeout=90)
        self.session = value["sessionId"]
        return value

    def s(self, path):
        return f"/session/{self.session}{path}"

    def run(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.call("POST", self.s("/execute/async"), {"script": script, "args": list(args)})


def invoke(driver, command, args):
    """Calls a command through the page's bridge; answers ("ok", value) or ("error", text)."""
    return driver.run_async(
        "const done = arguments[arguments.length - 1];"
        "window.__CORVANTHE__.invoke(arguments[0], arguments[1])"
        ".then(v => done(['ok', v]), e => done(['error', String(e)]));",
        command, args)


def main():
    binary = os.path.abspath(sys.argv[1])
    webdriver = sys.argv[2]
    harness.in_session(os.path.abspath(__file__), sys.argv[1:])

    box = harness.Sandbox("e2e")
    box.write_config(closeToTray=True, curseforgeApiKey="cf-secret-123")
    checks = harness.Failures()
    port = harness.free_port()
    driver_env = dict(box.env, CORVANTHE_AUTOMATION="1")
    driver_proc = subprocess.Popen([webdriver, f"--port={port}"], env=driver_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = harness.Lines(driver_proc.stderr)
    driver = Driver(port)
    program = None
    try:
        harness.wait_until(lambda: _driver_up(driver), timeout=30)
        # Started from an install link, as the desktop does when the user opens one.
        driver.start(binary, ["curseforge://install/7"])
        pids = harness.wait_until(
            lambda: [p for p in harness.children_of(driver_proc.pid) if _exe(p) == binary], timeout=30)
        checks.check(len(pids) == 1, f"the driver started one program ({pids})")
        program = pids[0]

        # The page shows the answers of the two commands it calls at start-up, and reports
        # through the bridge once they are painted.
        checks.check(out.wait_for(harness.BOOT_LINE, timeout=90) is not None, "the page reports that it booted")
        ready = harness.wait_until(
            lambda: driver.run("const s = document.getElementById('cv-status'); return s && s.dataset.state;"),
            timeout=60)
        checks.check(ready == "ready", f"the interface reports ready ({ready})")
        shown = driver.run(
            "return [document.getElementById('cv-config').innerText,"
            " document.getElementById('cv-catalog-count').innerText,"
            " document.querySelector('#cv-catalog td:nth-child(2)').innerText];")
        config = json.loads(shown[0])
        checks.check(config.get("closeToTray") is True and config.get("defaultChannel") == "release",
                     f"the page shows the settings of get_config ({shown[0][:80]}...)")
        checks.check("cf-secret-123" not in shown[0] and config.get("curseforgeApiKey") == "(hidden)",
                     "the page keeps the API key off the screen")
        checks.check(shown[1] == "120 items", f"the page shows the size of the catalog ({shown[1]})")
        checks.check(shown[2] == "Arcanite Bar", f"the catalog starts with Arcanite Bar ({shown[2]})")
        shot = os.environ.get("CORVANTHE_E2E_SCREENSHOT")
        if shot:
            with open(shot, "wb") as f:
                f.write(base64.b64decode(driver.call("GET", driver.s("/screenshot"))))

        # The bridge: answers, refusals and the asynchronous path.
        checks.check(invoke(driver, "parse_deeplink_url", {"url": "curseforge://install/5/6"})
                     == ["ok", {"addonId": "5", "fileId": "6"}], "a synchronous command answers")
        checks.check(invoke(driver, "handle_auth_deeplink_url", {"url": "corvanthe://install?addonId=1"})
                     == ["ok", None], "an asynchronous command answers from its task")
        checks.check(invoke(driver, "no_such_command", {}) == ["error", "Command no_such_command not found"],
                     "an unknown command is refused by name")
        refused = invoke(driver, "parse_deeplink_url", {})
        checks.check(refused[0] == "error" and refused[1].startswith(
            "invalid args `url` for command `parse_deeplink_url`"), f"a missing argument is refused ({refused})")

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
        listed = driver.run("return [...document.querySelectorAll('#cv-install-list li')].map(li => li.innerText);")
        checks.check(listed == ["Add-on 7", "Add-on 12", "Add-on 99, file 5"],
                     f"the page lists the start-up link and each later install link once ({listed})")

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
        checks.check(driver.run("return document.getElementById('cv-status').dataset.state;") == "ready",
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
        try:
            if driver.session:
                driver.call("DELETE", f"/session/{driver.session}", timeout=20)
        except Exception:
            pass
        harness.stop(driver_proc)
        out.thread.join(5)
        box.cleanup()

    errors = out.console_errors()
    checks.check(not errors, f"no console error in the page ({errors})")
    checks.finish()


def _driver_up(driver):
    try:
        return driver.call("GET", "/status", timeout=2) is not None
    except Exception:
        return False


def _exe(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


if __name__ == "__main__":
    main()
