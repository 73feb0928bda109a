#!/usr/bin/env python3
"""End-to-end test of the backups screen's cloud half on the real program driven through
WebKitWebDriver, signed in against a fake web service of our own on loopback that keeps
cloud copies:

- the banner shows the account, "Auto-Sync On", the cloud count and the scope switch (a
  copy of another edition waits in the cloud);
- "Create Snapshot" uploads the new snapshot by itself (the upload's query and bearer are
  checked): its row shows "Local" and "Cloud Saved";
- "Remove Local Copy" leaves the copy in the cloud as a "Cloud" row;
- "Restore" on that row downloads it and brings a changed file back; the row is local and
  cloud saved again;
- the scope "All Cloud" shows the other edition's copy with its gold pill;
- with the automatic upload switched off a new snapshot is "Local Only", counted by
  "Upload Unsynced", until "Save to Cloud" uploads it.

    backups_cloud_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the screen is saved there as
cloud-synced.png, cloud-delete-dialog.png, cloud-only.png, cloud-all.png and cloud-unsynced.png.
"""
import hashlib
import json
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 42, "bnetSub": "sub-42", "battletag": "Ana#1234", "createdAt": 1700000000}
SESSION = {"token": "tok-cloud", "user": USER, "loggedInAt": 1700000000}
# An empty archive: the end-of-central-directory record alone.
EMPTY_ZIP = b"PK\x05\x06" + b"\0" * 18


class FakeCloudService(harness.WebService):
    """The account endpoints the shell reads and the cloud store of WTF snapshots."""

    def __init__(self):
        self.copies = []  # (summary, bytes) in upload order
        self.next_id = 0
        super().__init__()

    def details(self, headers, body):
        return {"type": headers.get("Content-Type"), "size": len(body)}

    def add(self, data, **fields):
        with self.lock:
            self.next_id += 1
            summary = {"id": f"cloud-{self.next_id}", "flavor": "retail", "flavorDir": "_retail_",
                       "clientName": "Retail", "label": "snapshot", "sha256": hashlib.sha256(data).hexdigest(),
                       "sizeBytes": len(data), "machineName": "Laptop", "machineOs": "Windows",
                       "machineArch": "x86_64", "machineId": "bbbbbbbbbbbb", "appVersion": "0.107.5",
                       "originalTs": 0, "uploadedAt": 1700000500}
            summary.update(fields)
            self.copies.append((summary, data))
            return summary

    def route(self, method, path, query, headers, body):
        authorized = headers.get("Authorization") == "Bearer " + SESSION["token"]
        account = harness.account_reply(self, path, authorized, USER)
        if account:
            return account
        if path.startswith("/api/v1/wtf-backups") and not authorized:
            return 401, {"error": "Sign in first"}
        if path == "/api/v1/wtf-backups" and method == "GET":
            with self.lock:
                backups = [s for s, _ in self.copies]
                total = sum(len(d) for _, d in self.copies)
            return 200, {"backups": backups, "totalBytes": total, "maxBackupsPerFlavor": 10,
                         "maxBytesPerBackup": 50 << 20}
        if path == "/api/v1/wtf-backups/upload" and method == "POST":
            query = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
            fields = {k: query.get(k, "") for k in ("flavor", "flavorDir", "clientName", "label", "machineName",
                                                     "machineOs", "machineArch", "machineId", "appVersion")}
            fields["originalTs"] = int(query.get("originalTs", "0"))
            return 200, self.add(body, **fields)
        if path.startswith("/api/v1/wtf-backups/"):
            rest = urllib.parse.unquote_plus(path[len("/api/v1/wtf-backups/"):])
            wanted = rest[:-len("/download")] if rest.endswith("/download") else rest
            with self.lock:
                found = [c for c in self.copies if c[0]["id"] == wanted]
                if method == "DELETE":
                    self.copies = [c for c in self.copies if c[0]["id"] != wanted]
                    return 204, None
            if not found:
                return 404, {"error": "Backup not found"}
            return 200, found[0][1], "application/zip"
        return 200, {"ok": True}

    def ids(self):
        with self.lock:
            return [s["id"] for s, _ in self.copies]


def texts(driver, css):
    return driver.run("return [...document.querySelectorAll(arguments[0])].map(n => n.innerText.trim());", css)


def row_pills(driver):
    return driver.run("return [...document.querySelectorAll('.cv-snapshot-row')].map(r =>"
                      " [r.querySelector('.cv-addon-name').innerText,"
                      "  [...r.querySelectorAll('.cv-addon-title .cv-pill')].map(p => p.innerText.trim())]);")


def click(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); if (!n || n.disabled) return false;"
                      " n.click(); return true;", css)


def shot(driver, shots, name):
    if not shots:
        return
    driver.run("document.activeElement && document.activeElement.blur();")
    harness.settle_for_screenshot(driver)
    driver.screenshot(os.path.join(shots, name))


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeCloudService()
    service.add(EMPTY_ZIP, flavor="classic_era", flavorDir="_classic_era_", clientName="Classic Era",
                label="hardcore-ui", machineName="Old Desktop", originalTs=1690000000)
    box = harness.Sandbox("cloudbackups")
    wtf = harness.wtf_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)
        driver.run("document.querySelector('.cv-nav-item[data-view=\"backups\"]').click();")
        # The counts show once the cloud listing has answered.
        line = harness.wait_until(lambda: (driver.run(
            "const n = document.getElementById('cv-cloud-line'); return n ? n.innerText : '';") or "")
            .startswith("Private to Ana#1234 • ") and driver.run("return document.getElementById('cv-cloud-line').innerText;"), 20)
        checks.check(bool(line) and "0 cloud snapshots for Retail: Midnight (1 across all WoW editions)" in line,
                     f"the banner names the account and the copies ({line})")
        pills = texts(driver, "#cv-cloud-banner .cv-backups-banner-head .cv-pill")
        checks.check(pills[:1] == ["Auto-Sync On"] and any(p.startswith("This computer: ") for p in pills),
                     f"the banner's pills ({pills})")
        scope = texts(driver, "#cv-cloud-scope button")
        checks.check(scope == ["Retail: Midnight (0)", "All Cloud (1)"], f"the scope switch ({scope})")
        checks.check(driver.run("return !!document.getElementById('cv-backups-empty');"),
                     "the other edition's copy is hidden in the client's scope")

        # A new snapshot goes to the cloud by itself.
        driver.type_into("#cv-snapshot-label", "before-raid")
        click(driver, "#cv-create-snapshot")
        told = harness.wait_until(lambda: harness.toast(driver).startswith("Saved WTF snapshot (")
                                  and harness.toast(driver).endswith(") locally & to Corvanthe Cloud"), 30)
        checks.check(told, f"the toast says it went to the cloud ({harness.toast(driver)})")
        uploads = service.requests("POST", "/api/v1/wtf-backups/upload")
        query = urllib.parse.parse_qsl(uploads[0]["query"], keep_blank_values=True) if uploads else []
        keys = [k for k, _ in query]
        checks.check(len(uploads) == 1 and uploads[0]["auth"] == "Bearer tok-cloud"
                     and uploads[0]["type"] == "application/zip"
                     and keys == ["flavor", "flavorDir", "clientName", "label", "originalTs", "machineName",
                                  "machineOs", "machineArch", "machineId", "appVersion"]
                     and dict(query).get("label") == "before-raid" and dict(query).get("flavor") == "retail",
                     f"one upload with its query in order ({uploads})")
        synced = harness.wait_until(lambda: row_pills(driver) == [["before-raid", [row_pills(driver)[0][1][0], "Local", "Cloud Saved"]]]
                                    if row_pills(driver) else False, 20)
        checks.check(synced, f"the row is local and cloud saved ({row_pills(driver)})")
        line = driver.run("return document.getElementById('cv-cloud-line').innerText;")
        checks.check("1 cloud snapshot for Retail: Midnight (2 across all WoW editions)" in line, f"the count follows ({line})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
        shot(driver, shots, "cloud-synced.png")

        # Remove the local copy only: the cloud keeps it.
        click(driver, ".cv-snapshot-row [data-action=delete]")
        buttons = harness.wait_until(lambda: texts(driver, "#cv-backup-confirm .cv-dialog-footer button") or None, 10)
        checks.check(buttons == ["Cancel", "Remove Local Copy", "Remove from Cloud", "Delete Everywhere"],
                     f"the three delete choices ({buttons})")
        shot(driver, shots, "cloud-delete-dialog.png")
        click(driver, "#cv-backup-confirm [data-mode=local]")
        cloud_only = harness.wait_until(lambda: row_pills(driver) and row_pills(driver)[0][1][1:] == ["Cloud"]
                                        and harness.toast(driver) == "Deleted local WTF snapshot from disk", 20)
        checks.check(cloud_only and harness.toast(driver) == "Deleted local WTF snapshot from disk",
                     f"a cloud-only row remains ({row_pills(driver)}, {harness.toast(driver)})")
        backups = os.path.join(box.env["XDG_CONFIG_HOME"], "corvanthe", "backups")
        checks.check(not [n for n in os.listdir(backups) if n.endswith(".zip")], "the local archive is gone")
        checks.check(len(service.ids()) == 2, f"the cloud still holds both copies ({service.ids()})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
        shot(driver, shots, "cloud-only.png")

        # Restore from the cloud.
        config = os.path.join(wtf, "Config.wtf")
        with open(config, "w") as f:
            f.write("changed")
        click(driver, ".cv-snapshot-row [data-action=restore]")
        title = harness.wait_until(lambda: driver.run(
            "const n = document.querySelector('#cv-backup-confirm h2'); return n ? n.innerText : null;"), 10)
        checks.check(title == "Download & Restore Cloud WTF Snapshot?", f"the restore dialog ({title})")
        click(driver, "#cv-backup-confirm [data-mode=restore]")
        restored = harness.wait_until(lambda: harness.toast(driver).startswith(
            'Downloaded & restored Cloud WTF snapshot "before-raid" (from '), 30)
        error = harness.shell_state(driver, "error")[0]
        checks.check(restored, f"the restore's toast ({harness.toast(driver)}; {error})")
        with open(config) as f:
            content = f.read()
        checks.check(content == 'SET textLocale "enUS"\n', f"the restore brings the file back ({content!r})")
        downloads = [r for r in service.seen if r["path"].endswith("/download")]
        checks.check(len(downloads) == 1 and downloads[0]["auth"] == "Bearer tok-cloud", f"one download ({downloads})")
        again = harness.wait_until(lambda: row_pills(driver) and row_pills(driver)[0][1][1:] == ["Local", "Cloud Saved"], 20)
        checks.check(again, f"the downloaded snapshot is local and cloud saved ({row_pills(driver)})")

        # Every edition's copies.
        click(driver, "#cv-cloud-scope [data-scope=all]")
        shown = harness.wait_until(lambda: len(row_pills(driver)) == 2, 10)
        rows = row_pills(driver)
        checks.check(shown and rows[1][0] == "hardcore-ui" and rows[1][1][1:] == ["Cloud", "Classic Era"],
                     f"the other edition's copy with its pill ({rows})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
        shot(driver, shots, "cloud-all.png")

        # Automatic upload switched off: the next snapshot stays local until "Save to Cloud".
        click(driver, "#cv-cloud-autosync")
        paused = harness.wait_until(lambda: harness.toast(driver).startswith("Paused automatic Cloud WTF backup sync"), 10)
        with open(box.config_file) as f:
            saved = json.load(f).get("cloudSyncWtfBackups")
        checks.check(paused and saved is False, f"the switch saves the setting ({harness.toast(driver)}, {saved})")
        checks.check(harness.wait_until(lambda: texts(driver, "#cv-cloud-banner .cv-pill")[:1] == ["Manual Cloud Sync"], 10),
                     "the pill says the sync is manual")
        with open(config, "w") as f:
            f.write("after the raid")
        driver.type_into("#cv-snapshot-label", "after-raid")
        click(driver, "#cv-create-snapshot")
        local_only = harness.wait_until(lambda: [r for r in row_pills(driver) if r[0] == "after-raid"
                                                 and r[1][1:] == ["Local Only"]], 30)
        checks.check(local_only and len(service.requests("POST", "/api/v1/wtf-backups/upload")) == 1,
                     f"the new snapshot is local only ({row_pills(driver)})")
        unsynced = harness.wait_until(lambda: texts(driver, "#cv-upload-unsynced") == ["Upload Unsynced (1)"], 10)
        checks.check(unsynced, f"Upload Unsynced counts it ({texts(driver, '#cv-upload-unsynced')})")
        driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
        shot(driver, shots, "cloud-unsynced.png")
        click(driver, ".cv-snapshot-row [data-action=save-cloud]")
        saved_one = harness.wait_until(lambda: harness.toast(driver).startswith('Saved "after-raid" (')
                                       and harness.toast(driver).endswith(") to Corvanthe Cloud"), 30)
        checks.check(saved_one, f"Save to Cloud's toast ({harness.toast(driver)})")
        cloud_saved = harness.wait_until(lambda: [r for r in row_pills(driver) if r[0] == "after-raid"
                                                  and r[1][1:] == ["Local", "Cloud Saved"]], 20)
        checks.check(cloud_saved and not texts(driver, "#cv-upload-unsynced"), f"the row is cloud saved ({row_pills(driver)})")
    finally:
        program.stop()
        web.close()
        box.cleanup()
        service.close()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
