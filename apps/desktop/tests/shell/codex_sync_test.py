#!/usr/bin/env python3
"""End-to-end test of the Codex sync on the real program driven through WebKitWebDriver,
signed in against a fake web service of our own on loopback, with a game install whose
account holds the companion's saved variables and whose AddOns folder holds the suite:

- the shell's own sync after start-up sends the waiting discoveries as one gzip batch;
- new discoveries saved afterwards go up with "Sync Now" on the companion screen, which
  shows the upload notice; the batch carries only what is new;
- the queue file in the Codex add-on folder lists the items the service reports missing.

    codex_sync_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the companion screen after the
sync is saved there as codex-sync.png.
"""
import gzip
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 7, "bnetSub": "sub-7", "battletag": "Bram#2211", "createdAt": 1700000000}
SESSION = {"token": "tok-codex", "user": USER, "loggedInAt": 1700000000}
NOTICE = "Synced Companion: uploaded "


def saved_variables(items, wolf_kills):
    rows = "".join(f'\t\t\t[{i}] = {{ ["name"] = "Item {i}", ["quality"] = 2, ["ts"] = 10 }},\n' for i in items)
    return f"""
CorvantheCompanionDB = {{
	["codex"] = {{
		["flavor"] = "retail",
		["realm"] = "Stormrage",
		["items"] = {{
{rows}		}},
		["npcs"] = {{
			[299] = {{ ["name"] = "Young Wolf", ["kills"] = {wolf_kills}, ["drops"] = {{ [750] = {wolf_kills} }} }},
		}},
	}},
}}
"""


class FakeWebService(harness.WebService):
    def details(self, headers, body):
        if headers.get("Content-Encoding") == "gzip":
            return {"batch": json.loads(gzip.decompress(body)), "type": headers.get("Content-Type")}
        return {}

    def route(self, method, path, query, headers, body):
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/armory/my-characters":
            return 200, {"characters": [], "hasBnetProfileScope": True}
        if path == "/api/v1/db/missing-market-items":
            return 200, {"itemIds": [4, 25, 26]}
        if path == "/api/v1/db/ingest":
            batch = json.loads(gzip.decompress(body))
            return 200, {"itemsUpserted": len(batch["items"]), "questsUpserted": len(batch["quests"]),
                         "npcsUpserted": len(batch["npcs"]), "dropSamplesAdded": sum(
                             sum(n.get("dropDeltas", {}).values()) for n in batch["npcs"])}
        return 200, {"ok": True}

    def batches(self):
        return [r["batch"] for r in self.requests("POST", "/api/v1/db/ingest")]


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeWebService()
    box = harness.Sandbox("codexsync")
    wtf = harness.wtf_home(box.root)
    saved = os.path.join(wtf, "Account", "ANN", "SavedVariables", "CorvantheCompanion.lua")
    harness.touch(saved, saved_variables([4, 5], 3))
    addons = os.path.join(os.path.dirname(wtf), "Interface", "AddOns")
    harness.touch(os.path.join(addons, "CorvantheCompanion", "CorvantheCompanion.toc"), "## Title: Corvanthe\n")
    harness.touch(os.path.join(addons, "CorvantheCompanion_Codex", "Codex.lua"), "-- placeholder\n")
    box.write_config(closeToTray=False, marketServerUrl=service.base + "/", authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        # The shell syncs the selected client on its own soon after start-up.
        first = harness.wait_until(lambda: service.batches(), 30)
        checks.check(bool(first) and len(first) == 1, f"the start-up sync sent one batch ({first})")
        if first:
            batch = first[0]
            checks.check([i["id"] for i in batch["items"]] == [4, 5] and batch["npcs"][0]["killDelta"] == 3,
                         f"the batch holds the saved discoveries ({batch})")
            checks.check(batch["flavor"] == "retail" and batch["realm"] == "Stormrage"
                         and batch["contributor"] == "Bram#2211", "flavour, realm and contributor")
            asked = service.requests("POST", "/api/v1/db/ingest")[0]
            checks.check(asked["auth"] == "Bearer " + SESSION["token"] and asked["type"] == "application/json",
                         f"sent with the session's bearer ({asked['auth']})")
        queue = os.path.join(addons, "CorvantheCompanion_Codex", "CorvantheCodexQueue.lua")
        harness.wait_until(lambda: os.path.isfile(queue), 10)
        text = open(queue).read() if os.path.isfile(queue) else ""
        checks.check(text == 'CorvantheCodexQueue = { flavor = "retail", count = 2, itemIds = {25,26} }\n',
                     f"the queue lists the missing items the Codex does not hold yet ({text!r})")

        # The companion screen (which syncs once more as it opens, finding nothing new).
        driver.run("document.querySelector('.cv-nav-item[data-view=\"companion\"]').click();")
        offered = harness.wait_until(lambda: driver.run(
            "const b = document.getElementById('cv-companion-sync'); return b && !b.disabled;"), 20)
        checks.check(offered, "the companion screen offers Sync Now")
        harness.wait_until(lambda: harness.shell_state(driver, "codex")[0], 10)
        # The game saves new discoveries; "Sync Now" sends them.
        harness.touch(saved, saved_variables([4, 5, 6], 7))
        driver.run("document.getElementById('cv-companion-sync').click();")
        told = harness.wait_until(lambda: harness.toast(driver).startswith(NOTICE), 20)
        batches = service.batches()
        checks.check(len(batches) == 2, f"the new discoveries went up in one more batch ({len(batches)})")
        if len(batches) == 2:
            second = batches[1]
            checks.check([i["id"] for i in second["items"]] == [6] and second["npcs"][0]["killDelta"] == 4
                         and second["npcs"][0]["dropDeltas"] == {"750": 4},
                         f"only what is new: one item and the counters' growth ({second})")
        checks.check(told, f"the upload is announced ({harness.toast(driver)})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "codex-sync.png"))
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
