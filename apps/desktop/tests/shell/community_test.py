#!/usr/bin/env python3
"""End-to-end test of the account dialog and the Community Directory, on the real program
driven through WebKitWebDriver against a fake web service of our own on loopback:

- opening the account dialog starts a Battle.net sign-in; the test plays the browser: it
  reads the authorize address from the opener stub's log and requests the loopback callback
  with a code that the fake service exchanges; the dialog ends signed in with the BattleTag;
- a local pack's "Upload" opens the upload dialog and publishes it (the body the service
  receives is checked);
- the pack is found in the Community Directory with its owner mark, and "Pull Pack" updates
  the local pack that carries its server id;
- "Pull & Install" installs its add-ons (a GitHub release and a CurseForge file, served by the
  fake sources of the install tests) and My Addons lists them.

    community_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the account dialog while waiting,
the account dialog signed in, the directory and My Addons after the pack install are saved
as account-waiting.png, account.png, directory.png and pack-installed.png.
"""
import json
import os
import sys
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fake_sources import FakeSources, toc_version  # noqa: E402

USER = {"id": 42, "bnetSub": "sub-42", "battletag": "Ana#1234", "createdAt": 1700000000}


class FakeWebService(harness.WebService):
    """The sign-in endpoints and the pack directory, keeping what was published."""

    def __init__(self):
        self.packs = {}
        self.next_id = 0
        super().__init__()

    def details(self, headers, body):
        return {"body": body.decode() if body else ""}

    def route(self, method, path, query, headers, body):
        if path == "/api/v1/auth/config":
            return 200, {"bnetConfigured": True, "loginUrl": self.base + "/auth/login", "callbackUrl": ""}
        if path == "/api/v1/auth/exchange":
            code = json.loads(body or "{}").get("code")
            if code != "code-e2e":
                return 400, {"error": "Unknown code"}
            return 200, {"token": "tok-e2e", "user": USER}
        if path == "/api/v1/auth/me":
            return 200, USER
        if path == "/api/v1/armory/my-characters":
            return 200, {"characters": [], "hasBnetProfileScope": True}
        if path == "/api/v1/packs" and method == "POST":
            sent = json.loads(body)
            with self.lock:
                self.next_id += 1
                pack_id = sent["id"] or f"srv-{self.next_id}"
                summary = {"id": pack_id, "kind": sent["kind"], "slug": "s", "authorUserId": 42,
                           "authorName": USER["battletag"], "name": sent["name"], "tagline": sent["tagline"],
                           "description": sent["description"], "flavor": sent["flavor"], "faction": sent["faction"],
                           "version": sent["version"], "tags": sent["tags"],
                           "itemCount": len(sent["payload"]["addons"]), "downloads": 3,
                           "createdAt": 1700000000, "updatedAt": 1700000000, "isOwner": True}
                self.packs[pack_id] = {"pack": summary, "payload": sent["payload"]}
            return 200, summary
        if path == "/api/v1/packs":
            with self.lock:
                packs = [p["pack"] for p in self.packs.values()]
            return 200, {"total": len(packs), "packs": packs}
        if path.startswith("/api/v1/packs/"):
            pack_id = urllib.parse.unquote(path[len("/api/v1/packs/"):])
            with self.lock:
                found = self.packs.get(pack_id)
                if method == "DELETE":
                    self.packs.pop(pack_id, None)
                    return 204, None
            return (200, found) if found else (404, {"error": "Pack not found"})
        return 200, {"ok": True}


def fake_home(root):
    wow = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    addons = os.path.join(wow, "_retail_", "Interface", "AddOns")
    os.makedirs(addons)
    with open(os.path.join(wow, "_retail_", "Wow.exe"), "w"):
        pass
    return addons


LOCAL_PACK = {"id": "custom-1", "name": "Raid Kit", "tagline": "Boss timers and bags", "flavor": "retail",
              "addons": [{"provider": "git_hub", "externalId": "owner/raidkit", "name": "RaidKit"},
                         {"provider": "curse_forge", "externalId": "501", "name": "BigWigs"}]}


def text_of(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); return n ? n.innerText : null;", css)


def click(driver, css):
    return driver.run("const n = document.querySelector(arguments[0]); if (!n) return false; n.click(); return true;", css)


def authorize_url(box):
    for line in reversed(box.tool_calls()):
        for word in line.split():
            if "/auth/login?" in word:
                return word
    return None


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeWebService()
    sources = FakeSources()
    sources.publish_github("owner/raidkit", "RaidKit", "1.2.0")
    sources.publish(501, "BigWigs", "3.1", 5011)
    box = harness.Sandbox("community")
    addons = fake_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base, customPacks=[LOCAL_PACK])
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, dict(box.env, **sources.env()))
    driver = web.driver
    program = harness.Program(binary, web)
    try:
        program.start(checks, "run")
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)

        # Sign in: the dialog starts at once and the browser (the opener stub) gets the link.
        click(driver, "#cv-account")
        waiting = harness.wait_until(lambda: text_of(driver, "#cv-account-waiting"), 20)
        checks.check(waiting == "Waiting for Battle.net sign-in in your browser...", f"the dialog waits ({waiting})")
        link = harness.wait_until(lambda: authorize_url(box), 10)
        checks.check(bool(link) and link.startswith(service.base + "/auth/login?"), f"the authorize link opened ({link})")
        if shots:
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "account-waiting.png"))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(link or "").query)
        callback = query.get("app_callback", [""])[0]
        state = query.get("state", [""])[0]
        checks.check(callback.startswith("http://127.0.0.1:") and callback.endswith("/auth/callback"),
                     f"the callback is the loopback listener ({callback})")
        with urllib.request.urlopen(f"{callback}?code=code-e2e&state={urllib.parse.quote(state)}", timeout=20) as reply:
            checks.check(reply.status == 200, "the loopback callback answers the browser")
        signed = harness.wait_until(lambda: (harness.shell_state(driver, "auth")[0] or {}).get("loggedIn"), 20)
        checks.check(signed, "the interface is signed in")
        checks.check(harness.wait_until(lambda: text_of(driver, "#cv-account .cv-nav-label") == "Ana#1234", 10),
                     "the sidebar shows the BattleTag")
        exchange = service.requests("POST", "/api/v1/auth/exchange")
        checks.check(len(exchange) == 1 and json.loads(exchange[0]["body"]) == {"code": "code-e2e"},
                     f"the service exchanged the code once ({exchange})")
        click(driver, "#cv-account")
        tag = harness.wait_until(lambda: text_of(driver, "#cv-account-battletag"), 10)
        checks.check(tag == "Ana#1234", f"the dialog shows the BattleTag ({tag})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "account.png"))
        click(driver, "#cv-account-close")

        # Publish the local pack from its card.
        driver.run("window.__CORVANTHE_SHELL__.openView('packs');")
        upload = harness.wait_until(
            lambda: click(driver, "[data-pack='custom-1'] [data-action='upload']"), 20)
        checks.check(upload, "the local pack's card has Upload")
        title = harness.wait_until(lambda: text_of(driver, "#cv-upload-pack h2"), 10)
        checks.check(title == "Upload Addon Pack to Server", f"the upload dialog opens ({title})")
        # The dialog's text fields typed as real keys with a redraw half way (a toast and a
        # reload of the settings the cards come from) hold what was typed, with focus and caret.
        typed = {}
        for css, first, rest in (("#cv-upload-description", "Bags and ", "raids"), ("#cv-upload-tags", "raiding, ", ", bags"),
                                 ("#cv-upload-version", "1.0", ".0")):
            driver.run("document.querySelector(arguments[0]).value = '';", css)
            held = harness.type_across_redraw(driver, css, first, rest, "await shell.reloadConfig()")
            typed[css] = first + rest
            checks.check(held == [first + rest, True, len(first + rest)],
                         f"{css}: typed across a redraw, the field holds it with focus and caret ({held})")
        click(driver, "#cv-upload-submit")
        posted = harness.wait_until(lambda: service.requests("POST", "/api/v1/packs"), 20)
        body = json.loads(posted[0]["body"]) if posted else {}
        checks.check(posted and posted[0]["body"] == json.dumps(body, sort_keys=True, separators=(",", ":"),
                                                                ensure_ascii=False),
                     f"the upload body is compact with its keys in order ({posted and posted[0]['body']})")
        checks.check(body.get("description") == typed["#cv-upload-description"] and body.get("version") == "1.0.0",
                     f"the upload sends what was typed ({body.get('description')!r}, {body.get('version')!r})")
        checks.check(body.get("id") is None and body.get("tags") == ["raiding", "bags"]
                     and body.get("payload", {}).get("addons") == LOCAL_PACK["addons"]
                     and posted[0]["auth"] == "Bearer tok-e2e", f"the upload's content ({body})")
        published = 'Published "Raid Kit" (v1.0.0)'
        toast = harness.wait_until(lambda: text_of(driver, ".cv-toast-text") == published, 10)
        checks.check(toast, f"the upload's toast ({text_of(driver, '.cv-toast-text')})")

        # Find it in the directory.
        click(driver, "#cv-packs-community")
        names = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('[data-community-pack] h2')].map(n => n.innerText);") or None, 20)
        checks.check(names == ["Raid Kit"], f"the directory lists the published pack ({names})")
        summary = text_of(driver, "#cv-community-summary")
        checks.check(bool(summary) and summary.startswith("Showing 1 of 1 community addon pack"), f"summary ({summary})")
        searches = service.requests("GET", "/api/v1/packs")
        checks.check(bool(searches) and searches[-1]["query"] == "kind=addon&flavor=retail&sort=popular&limit=60",
                     f"the directory's search ({searches and searches[-1]['query']})")
        owner = text_of(driver, "[data-community-pack] .cv-pack-badge")
        checks.check(owner == "Your Pack", f"the owner's mark ({owner})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "directory.png"))

        # Pull it back: the local pack that carries its server id is the one updated.
        click(driver, "[data-community-pack] [data-action='pull']")
        pulled = harness.wait_until(lambda: text_of(driver, ".cv-toast-text") == 'Pulled "Raid Kit" to My Packs', 20)
        checks.check(pulled, "Pull Pack ends with its toast")
        with open(box.config_file) as f:
            packs = json.load(f)["customPacks"]
        checks.check([p["id"] for p in packs] == ["custom-1"] and packs[0].get("serverId") == "srv-1"
                     and packs[0].get("author") == "Ana#1234", f"the pull replaced the linked pack ({packs})")

        # Pull & Install: the pack's add-ons come from their sources and join My Addons.
        click(driver, "[data-community-pack] [data-action='pull-install']")
        installed = harness.wait_until(lambda: text_of(driver, ".cv-toast-text") == "Installed 2 addons from Raid Kit", 30)
        checks.check(installed, f"Pull & Install ends with its toast ({text_of(driver, '.cv-toast-text')})")
        checks.check(len(service.requests("GET", "/api/v1/packs/srv-1")) == 2, "Pull & Install pulled the pack again")
        on_disk = {folder: toc_version(addons, folder) for folder in ("RaidKit", "BigWigs")}
        checks.check(on_disk == {"RaidKit": "1.2.0", "BigWigs": "3.1"}, f"both add-ons are on disk ({on_disk})")
        driver.run("window.__CORVANTHE_SHELL__.openView('installed');")
        harness.wait_for_scan(driver)
        rows = harness.wait_until(lambda: driver.run(
            "return [...document.querySelectorAll('#cv-installed-list .cv-addon-row')].map(r => ["
            " r.querySelector('.cv-addon-name').textContent, r.querySelector('.cv-provider').textContent]);")
            or None, 20)
        checks.check(sorted(rows or []) == [["BigWigs", "CurseForge"], ["raidkit", "GitHub"]],
                     f"My Addons lists the pack's add-ons ({rows})")
        if shots:
            driver.run("window.__CORVANTHE_SHELL__.showStatus('');")
            harness.settle_for_screenshot(driver)
            driver.screenshot(os.path.join(shots, "pack-installed.png"))

        # Texts from the directory are shown as text: markup in a pack's name, tagline, tags
        # and author stays literal and runs nothing.
        hostile = '<img src=x onerror="window.__pwned=1"><b>Loot</b>'
        with service.lock:
            service.packs["srv-evil"] = {"pack": {
                "id": "srv-evil", "kind": "addon", "slug": "e", "authorUserId": 7, "authorName": hostile,
                "name": hostile, "tagline": "<script>window.__pwned=2</script>", "description": "",
                "flavor": "retail", "faction": "all", "version": "1.0.0", "tags": ["<i>x</i>"], "itemCount": 1,
                "downloads": 1, "createdAt": 1700000000, "updatedAt": 1700000000, "isOwner": False},
                "payload": {"addons": []}}
        driver.run("window.__CORVANTHE_SHELL__.openView('packs');")
        harness.wait_until(lambda: click(driver, "#cv-packs-community"), 20)
        harness.wait_until(lambda: click(driver, "#cv-community-refresh"), 20)
        card = "[data-community-pack='srv-evil']"
        shown = harness.wait_until(lambda: driver.run(
            f"const c = document.querySelector(\"{card}\"); return c && c.querySelector('h2').textContent;"), 20)
        checks.check(shown == hostile, f"a pack's name with markup is shown as text ({shown!r})")
        inert = driver.run(
            f"const c = document.querySelector(\"{card}\");"
            "return [c.querySelectorAll('img, script, b, i').length, c.innerText.includes('<script>'),"
            " c.innerText.includes('<i>x</i>'), window.__pwned ?? null];")
        checks.check(inert == [0, True, True, None], f"its tagline and tags stay text and nothing ran ({inert})")
    finally:
        program.stop()
        web.close()
        box.cleanup()
        service.close()
        sources.close()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
