#!/usr/bin/env python3
"""End-to-end test of the interface's own road to the web service (the bridge's server API)
on the real program driven through WebKitWebDriver, signed in against a fake web service of
our own on loopback:

- the shell's profile-scope check reads "/api/v1/armory/my-characters" from the service set
  as the server URL through the program's "codex_fetch_json" (with the session's bearer),
  and a "false" answer shows the WoW Profile banner;
- the Codex sync of a window focus calls the server API's member with the selected client,
  and the program runs the sync signed in and answers its status, which the shell keeps;
- with the account dialog open, a toast is drawn above it at the three window sizes; its
  "Done" pressed and released across a redraw closes it.

    web_service_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the account dialog with a toast is
saved there at each window size as account-toast-WIDTHxHEIGHT.png.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 7, "bnetSub": "sub-7", "battletag": "Bram#2211", "createdAt": 1700000000}
SESSION = {"token": "tok-web", "user": USER, "loggedInAt": 1700000000}


class FakeWebService(harness.WebService):
    def details(self, headers, body):
        return {"origin": headers.get("Origin")}

    def route(self, method, path, query, headers, body):
        if path == "/api/v1/auth/me":
            ok = headers.get("Authorization") == "Bearer " + SESSION["token"]
            return (200, USER) if ok else (401, {"error": "Signed out"})
        if path == "/api/v1/armory/my-characters":
            return 200, {"characters": [], "hasBnetProfileScope": False}
        return 200, {"ok": True}

    def requests(self, method, path):
        with self.lock:
            return [e for e in self.seen if e["method"] == method and e["path"] == path]


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeWebService()
    box = harness.Sandbox("webservice")
    harness.wtf_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base + "/", authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)

        # The profile-scope check, once the status says signed in.
        asked = harness.wait_until(lambda: service.requests("GET", "/api/v1/armory/my-characters"), 20)
        checks.check(len(asked or []) == 1, f"the page asked the web service for the characters once ({asked})")
        if asked:
            # Armory reads go through "codex_fetch_json": the program's request, with the session.
            checks.check(asked[0]["auth"] == "Bearer " + SESSION["token"] and not asked[0]["origin"],
                         f"the program's request with the session, not the page's ({asked[0]})")
        scope = harness.wait_until(lambda: harness.shell_state(driver, "hasBnetProfileScope")[0] is False, 20)
        checks.check(scope, "the answer reaches the shell")
        banner = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-profile-banner'); return b && !b.hidden;"), 10)
        checks.check(banner, "the WoW Profile banner shows")

        # The Codex sync of a focus: through the very object the shell holds (the bridge module
        # the page loaded), with the selected client.
        driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "import('/assets/bridge.js').then(m => {"
            "  const member = m.serverApi.syncPassiveCodexFromClient;"
            "  window.__cvCodexCalls = [];"
            "  m.serverApi.syncPassiveCodexFromClient = (client) => {"
            "    const call = { client, answer: null };"
            "    window.__cvCodexCalls.push(call);"
            "    return member(client).then(v => { call.answer = ['ok', v]; return v; },"
            "                               e => { call.answer = ['error', String(e)]; throw e; });"
            "  };"
            "  done(true);"
            "});")
        # A focus counts once 3 s have passed since the last one.
        harness.wait_until(lambda: driver.run(
            "window.dispatchEvent(new Event('focus')); return window.__cvCodexCalls.length > 0;"), 15, step=0.5)
        calls = driver.run("return window.__cvCodexCalls;")
        selected = driver.run("return window.__CORVANTHE_SHELL__.selectedClient();")
        checks.check(bool(calls) and calls[0]["client"] == selected,
                     f"the sync called the member with the selected client ({str(calls)[:200]})")
        answered = harness.wait_until(lambda: driver.run("return window.__cvCodexCalls[0].answer;"), 10)
        status = answered[1] if answered and answered[0] == "ok" else {}
        checks.check(status.get("clientId") == (selected or {}).get("id") and status.get("requiresAuth") is False,
                     f"the program runs the sync signed in for the selected client ({answered})")
        kept = harness.wait_until(lambda: harness.shell_state(driver, "codex")[0], 10)
        checks.check(bool(kept) and kept.get("clientId") == status.get("clientId"),
                     f"the shell keeps the sync's status ({kept})")

        # The account dialog open, a toast raised (a long one): the toast is drawn above the
        # dialog and its backdrop at every window size.
        driver.run("document.getElementById('cv-account').click();")
        opened = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-account-battletag');"), 10)
        checks.check(opened, "the account dialog opens signed in")
        for width, height in harness.SCREEN_SIZES:
            driver.resize(width, height)
            on_top = harness.toast_on_top(driver, "Could not reach the Corvanthe server right now. " * 3)
            checks.check(on_top[0] and on_top[3], f"at {width} x {height} the toast is above the account dialog ({on_top})")
            if shots:
                driver.screenshot(os.path.join(shots, f"account-toast-{width}x{height}.png"))
        driver.resize(*harness.SCREEN_SIZES[0])

        # "Done" pressed and released across a redraw (a toast and the account status read
        # again) still closes the dialog.
        driver.run("window.__CORVANTHE_SHELL__.clearToast();")
        harness.press_across_redraw(driver, "#cv-account-box .cv-account-footer .cv-primary",
                                    "await window.__CORVANTHE_SHELL__.reloadConfig()")
        closed = harness.wait_until(lambda: harness.shell_state(driver, "accountOpen")[0] is False
                                    and driver.run("return document.getElementById('cv-account-dialog').hidden;"), 10)
        checks.check(closed, "Done, pressed across a redraw, closes the account dialog")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
