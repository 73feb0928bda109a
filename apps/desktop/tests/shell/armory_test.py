#!/usr/bin/env python3
"""End-to-end test of the armory planner on the real program driven through WebKitWebDriver,
signed in against a fake web service of our own on loopback: the planner loads a Warrior
preset, publishes the build through "server_api_request" (the fake checks the body and the
bearer) and shows the public link of the code the service returned.

    armory_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the planner is saved there as
armory-planner.png.
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

USER = {"id": 7, "bnetSub": "sub-7", "battletag": "Bram#2211", "createdAt": 1700000000}
SESSION = {"token": "tok-armory", "user": USER, "loggedInAt": 1700000000}


class FakeArmory(harness.WebService):
    def details(self, headers, body):
        return {"body": body}

    def route(self, method, path, query, headers, body):
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/armory/my-characters":
            return 200, {"characters": [], "hasBnetProfileScope": True}
        if method == "POST" and path == "/api/v1/armory/builds":
            return 200, {"code": "wr4ab", "flavor": "forever"}
        return 200, {"ok": True}

    def posts(self):
        with self.lock:
            return [e for e in self.seen if e["method"] == "POST" and e["path"] == "/api/v1/armory/builds"]


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeArmory()
    box = harness.Sandbox("armory")
    harness.wtf_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, authSession=SESSION)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        driver.run("document.querySelector('.cv-nav-item[data-view=\"armory\"]').click();")
        hub = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-open-planner');"), 15)
        checks.check(hub, "the armory directory shows")
        driver.run("window.__CORVANTHE_SHELL__.setArmoryRoute({ page: 'planner' }, 'forever');")
        shown = harness.wait_until(lambda: driver.run("return !!document.getElementById('cv-armory-publish');"), 10)
        checks.check(shown, "the planner shows")

        # The talents tab, then the Protection preset at the flavour's cap.
        driver.run("document.getElementById('cv-armory-tab-talents').click();")
        picked = harness.wait_until(lambda: driver.run(
            "const s = document.querySelector('.cv-talent-window select'); if (!s) return false;"
            "s.value = '2'; s.dispatchEvent(new Event('change')); return true;"), 10)
        checks.check(picked, "the preset list is offered")
        spent = driver.run("return document.querySelector('.cv-talent-window strong').innerText;")
        checks.check(spent.startswith("Talent Points: 51 / 51"), f"the preset spends every point ({spent})")
        driver.run("const t = document.getElementById('cv-armory-title'); t.value = 'Tank Plan';"
                   "t.dispatchEvent(new Event('input'));")
        driver.run("document.getElementById('cv-armory-publish').click();")

        posted = harness.wait_until(service.posts, 20)
        checks.check(posted and len(posted) == 1, f"one build was posted ({posted})")
        if posted:
            body = json.loads(posted[0]["body"] or b"{}")
            checks.check(posted[0]["auth"] == "Bearer " + SESSION["token"], f"the post carries the bearer ({posted[0]['auth']})")
            checks.check(body.get("title") == "Tank Plan" and body.get("className") == "Warrior"
                         and body.get("flavor") == "forever" and body.get("faction") == "Alliance"
                         and body.get("level") == 60 and body.get("code") is None,
                         f"the build's fields ({str(body)[:300]})")
            trees = body.get("talents", {}).get("trees", [])
            checks.check([t.get("points") for t in trees] == [11, 5, 35], f"the preset's points ({trees})")
            checks.check(len(body.get("talents", {}).get("pointOrder", [])) == 51, "the order of every point")
            checks.check(body.get("stats", {}).get("health", 0) > 0, "the estimated stats are sent")
        link = harness.wait_until(lambda: driver.run(
            "const p = document.getElementById('cv-armory-public-link'); return p ? p.innerText : '';"), 10)
        checks.check(link and "https://corvanthe.app/forever/armory/build/wr4ab" in link, f"the public link shows ({link})")
        label = driver.run("return document.getElementById('cv-armory-publish').innerText;")
        checks.check(label == "🔗 Update & Copy Public Link", f"further saves update the build ({label})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "armory-planner.png"))
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
