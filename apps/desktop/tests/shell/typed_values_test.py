#!/usr/bin/env python3
"""End-to-end test of typed values and failed listings, on the real program driven through
WebKitWebDriver with real key events and pointer clicks, signed in against a fake web service
of our own on loopback:

- Settings' "Server URL" refuses "not a url", "ftp://files.example", "http://" and
  "javascript:alert(1)" beside the field: config.json stays byte for byte, the calls keep
  their address, and the core's "save_config" refuses the same address from any caller;
- a folder without a game client in it is refused ("No World of Warcraft install found in
  {path}."), and so are an empty and a relative path, through the bridge as after the folder
  chooser and through the shell, which tells it; nothing is stored;
- the backups screen against a cloud listing that fails at start (no count of the cloud is
  claimed), then refused, dropped, answered with 500 and answered with a body that does not
  read: each failure is told with Retry beside the rows listed before, and Retry brings the
  list back; a local listing that cannot read its folder is told the same way, never as
  "No WTF backups yet".

    typed_values_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the screen is saved there as
typed-server-url.png, typed-cloud-failed.png and typed-local-failed.png.
"""
import hashlib
import http.server
import os
import sys
import threading

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 42, "bnetSub": "sub-42", "battletag": "Ana#1234", "createdAt": 1700000000}
SESSION = {"token": "tok-typed", "user": USER, "loggedInAt": 1700000000}
ADDRESS_RULE = ("Server URL must be an https:// address with a host, or http:// to this computer "
                "(localhost, 127.0.0.1 or [::1]).")
BAD_ADDRESSES = ("not a url", "ftp://files.example", "http://", "javascript:alert(1)")
EMPTY_ZIP = b"PK\x05\x06" + b"\0" * 18
SELECT_ALL = "a"


class Dropped(Exception):
    """Raised by a route to end the connection without an answer."""


class FlakyCloud(harness.WebService):
    """The account reads and a cloud listing of one copy, whose listing fails as `mode` says:
    "ok", "dropped" (the connection closed unanswered), "500" or "unreadable"; `refuse()` stops
    listening on the port altogether, `listen_again()` takes it back."""

    def __init__(self):
        self.mode = "ok"
        data = EMPTY_ZIP
        self.copy = {"id": "cloud-1", "flavor": "retail", "flavorDir": "_retail_", "clientName": "Retail",
                     "label": "from-laptop", "sha256": hashlib.sha256(data).hexdigest(), "sizeBytes": len(data),
                     "machineName": "Laptop", "machineOs": "Windows", "machineArch": "x86_64",
                     "machineId": "bbbbbbbbbbbb", "appVersion": "0.107.5", "originalTs": 1690000000,
                     "uploadedAt": 1690000500}
        super().__init__()
        self.server.handle_error = lambda *args: None  # a dropped connection is no error here
        self.port = self.server.server_address[1]

    def route(self, method, path, query, headers, body):
        authorized = headers.get("Authorization") == "Bearer " + SESSION["token"]
        account = harness.account_reply(self, path, authorized, USER)
        if account:
            return account
        if path == "/api/v1/wtf-backups" and method == "GET":
            if self.mode == "dropped":
                raise Dropped()
            if self.mode == "500":
                return 500, b"Internal Server Error", "text/plain"
            if self.mode == "unreadable":
                return 200, b"<html>maintenance</html>", "text/html"
            return 200, {"backups": [self.copy], "totalBytes": self.copy["sizeBytes"]}
        return 200, {"ok": True}

    def refuse(self):
        self.server.shutdown()
        self.server.server_close()

    def listen_again(self):
        handler = self.server.RequestHandlerClass
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), handler)
        self.server.daemon_threads = True
        self.server.handle_error = lambda *args: None
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()


def config_bytes(box):
    with open(box.config_file, "rb") as f:
        return f.read()


def error_text(answer):
    """The sentence of a refused call ("error", text), without the "Error: " an Error adds."""
    text = answer[1] if answer[0] == "error" else ""
    return text[len("Error: "):] if text.startswith("Error: ") else text


def text_of(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); return n ? n.innerText.trim() : '';", css)


def row_labels(driver):
    return driver.run("return [...document.querySelectorAll('.cv-snapshot-row .cv-addon-name')].map(n => n.innerText);")


def shot(driver, shots, name):
    if not shots:
        return
    harness.settle_for_screenshot(driver)
    driver.screenshot(os.path.join(shots, name))


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FlakyCloud()
    service.mode = "500"  # the first cloud listing, at start, fails
    box = harness.Sandbox("typed")
    harness.wtf_home(box.root)
    # No automatic upload: the local snapshot stays on this computer.
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION,
                     cloudSyncWtfBackups=False)
    no_client = os.path.join(box.root, "games", "not-a-game")
    os.makedirs(os.path.join(no_client, "Games"))
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        client = harness.wait_until(lambda: driver.run(
            "const s = window.__CORVANTHE_SHELL__; const c = s && s.selectedClient(); return c ? c : null;"), 20)
        checks.check(bool(client), "the retail client is selected")
        made = harness.invoke(driver, "create_wtf_backup", {"client": client, "label": "before-patch"})
        checks.check(made[0] == "ok", f"a local snapshot is made ({made})")

        # ---- the web service's address ------------------------------------------------------
        driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
        shown = harness.wait_until(lambda: driver.run(
            "const f = document.getElementById('cv-set-server'); return f ? f.value : null;"), 20)
        checks.check(shown == service.base, f"the field shows the stored address ({shown})")
        before = config_bytes(box)
        for typed in BAD_ADDRESSES:
            harness.click_at(driver, "#cv-set-server")
            driver.chord(harness.CONTROL, SELECT_ALL)
            harness.type_keys(driver, typed)
            told = harness.wait_until(lambda: text_of(driver, "#cv-set-server-problem") == ADDRESS_RULE, 10)
            field = driver.run("const f = document.getElementById('cv-set-server');"
                               "return [f.value, f.getAttribute('aria-invalid')];")
            checks.check(told and field == [typed, "true"],
                         f"{typed!r} is refused beside the field ({text_of(driver, '#cv-set-server-problem')}, {field})")
            # Leaving the field saves nothing either.
            driver.run("document.getElementById('cv-set-server').blur();")
            harness.redraw_shell(driver)
            kept = harness.shell_state(driver, "settings")[0].get("marketServerUrl")
            checks.check(config_bytes(box) == before and kept == service.base,
                         f"{typed!r}: config.json and the shown record keep the old address ({kept})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');"
                   "document.getElementById('cv-set-server').scrollIntoView({block: 'center'});")
        shot(driver, shots, "typed-server-url.png")
        # No caller can store such an address: the core refuses it too.
        record = harness.shell_state(driver, "settings")[0]
        for typed in BAD_ADDRESSES:
            refused = harness.invoke(driver, "save_config", {"config": dict(record, marketServerUrl=typed)})
            checks.check(error_text(refused) == ADDRESS_RULE, f"save_config refuses {typed!r} ({refused})")
        checks.check(config_bytes(box) == before, "config.json is unchanged after the refused saves")
        # The old address typed back: the sentence goes, and nothing needs saving.
        harness.click_at(driver, "#cv-set-server")
        driver.chord(harness.CONTROL, SELECT_ALL)
        harness.type_keys(driver, service.base)
        gone = harness.wait_until(lambda: not driver.run("return !!document.getElementById('cv-set-server-problem');"), 10)
        checks.check(gone, "a usable address clears the sentence "
                     f"({driver.run('return document.getElementById(`cv-set-server`).value;')!r}, "
                     f"{text_of(driver, '#cv-set-server-problem')!r})")

        # ---- a folder without a game client -------------------------------------------------
        relative = "games/not-a-game"
        for path, sentence in ((no_client, f"No World of Warcraft install found in {no_client}."),
                               (relative, f"\"{relative}\" is not a full folder path: it must start with /."),
                               ("", "No folder was chosen.")):
            added = harness.invoke(driver, "add_custom_wow_path", {"path": path})
            checks.check(error_text(added) == sentence, f"add_custom_wow_path refuses {path!r} ({added})")
        harness.watch_toasts(driver)
        driver.run_async("const done = arguments[arguments.length - 1];"
                         "window.__CORVANTHE_SHELL__.addFolderPath(arguments[0]).then(() => done(true), () => done(false));",
                         no_client)
        sentence = f"No World of Warcraft install found in {no_client}."
        harness.wait_until(lambda: sentence in harness.toasts_seen(driver), 10)
        seen = harness.toasts_seen(driver)
        checks.check(sentence in seen and not [t for t in seen if t.startswith("Added WoW folder")],
                     f"the shell tells the refusal, and no \"Added WoW folder\" ({seen})")
        checks.check(config_bytes(box) == before, "no folder is stored")
        listed = driver.run("return [...document.querySelectorAll('#cv-custom-folders .cv-folder-path')].length;")
        checks.check(listed == 0, f"Settings lists no folder ({listed})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('', true);")

        # ---- the backups screen against failing listings -------------------------------------
        driver.run("document.querySelector('.cv-nav-item[data-view=\"backups\"]').click();")
        failed = harness.wait_until(lambda: text_of(driver, "#cv-cloud-failed"), 20)
        line = text_of(driver, "#cv-cloud-line")
        checks.check(bool(failed) and "HTTP 500" in failed and "Retry" in failed,
                     f"the failed cloud listing at start is told with Retry ({failed})")
        checks.check(line.startswith("Private to Ana#1234") and "cloud snapshot" not in line and "0 B" not in line,
                     f"no count of the cloud is claimed before a listing answered ({line})")
        checks.check(row_labels(driver) == ["before-patch"] and not text_of(driver, "#cv-backups-empty"),
                     f"the local snapshot is listed ({row_labels(driver)})")
        service.mode = "ok"
        harness.click_at(driver, "#cv-cloud-failed [data-action=retry]")
        back = harness.wait_until(lambda: not text_of(driver, "#cv-cloud-failed")
                                  and row_labels(driver) == ["before-patch", "from-laptop"]
                                  and not harness.shell_state(driver, "cloudSyncing")[0], 20)
        line = text_of(driver, "#cv-cloud-line")
        checks.check(back and "1 cloud snapshot for Retail: Midnight" in line,
                     f"Retry lists the cloud ({row_labels(driver)}, {line})")

        cases = (
            ("refused", "Corvanthe Cloud Backups could not be reached."),
            ("dropped", "Corvanthe Cloud Backups could not be reached."),
            ("500", "Corvanthe Cloud Backups answered with an error (HTTP 500)"),
            ("unreadable", "Corvanthe Cloud Backups sent an answer that could not be read."),
        )
        for mode, reason in cases:
            if mode == "refused":
                service.refuse()
            else:
                service.mode = mode
            harness.click_at(driver, "#cv-cloud-refresh")
            failed = harness.wait_until(lambda: text_of(driver, "#cv-cloud-failed"), 30)
            line = text_of(driver, "#cv-cloud-line")
            checks.check(bool(failed) and reason in failed and "Retry" in failed,
                         f"{mode}: the refresh tells the failure with Retry ({failed})")
            checks.check(row_labels(driver) == ["before-patch", "from-laptop"]
                         and "1 cloud snapshot for Retail: Midnight" in line,
                         f"{mode}: what was listed before stays ({row_labels(driver)}, {line})")
            if mode == "500":
                shot(driver, shots, "typed-cloud-failed.png")
            if mode == "refused":
                service.listen_again()
            service.mode = "ok"
            harness.click_at(driver, "#cv-cloud-failed [data-action=retry]")
            back = harness.wait_until(lambda: not text_of(driver, "#cv-cloud-failed")
                                      and not harness.shell_state(driver, "cloudSyncing")[0], 30)
            checks.check(back and row_labels(driver) == ["before-patch", "from-laptop"],
                         f"{mode}: Retry brings the list back ({row_labels(driver)})")

        # The local listing: the backups folder is a file for a moment.
        backups = os.path.join(box.env["XDG_CONFIG_HOME"], "corvanthe", "backups")
        aside = backups + ".aside"
        os.rename(backups, aside)
        harness.touch(backups, "not a folder")
        harness.click_at(driver, "#cv-cloud-refresh")
        failed = harness.wait_until(lambda: text_of(driver, "#cv-backups-failed"), 20)
        checks.check(bool(failed) and "Failed creating backups dir" in failed and "Retry" in failed,
                     f"the failed local listing is told with Retry ({failed})")
        checks.check(row_labels(driver) == ["before-patch", "from-laptop"] and not text_of(driver, "#cv-backups-empty"),
                     f"it never reads as no backups ({row_labels(driver)})")
        shot(driver, shots, "typed-local-failed.png")
        os.remove(backups)
        os.rename(aside, backups)
        harness.click_at(driver, "#cv-backups-failed [data-action=retry]")
        back = harness.wait_until(lambda: not text_of(driver, "#cv-backups-failed")
                                  and not harness.shell_state(driver, "cloudSyncing")[0], 20)
        checks.check(back and row_labels(driver) == ["before-patch", "from-laptop"],
                     f"Retry lists the snapshots again ({row_labels(driver)})")
    finally:
        program.stop()
        web.close()
        box.cleanup()
        service.close()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
