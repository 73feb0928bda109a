#!/usr/bin/env python3
"""End-to-end test of the market screen on the real program driven through WebKitWebDriver:
a WoW Forever client whose Auctionator saved variables hold two realms (the big one with
most staples, cooldown reagents and thirty items the catalogue does not know), a fake web
service of our own on loopback as `marketServerUrl` (realm list, community prices, item
candles) and a fake tooltip service for item names.

Checked: the staples with their signals, the realm select saved per client, the all-items
search (debounced, with the unknown names resolved through the tooltip fake), a price chart
from the service's candles and one built from the local scan, "+ Add Item" with its error
text, a custom list, the cooldown profits and the raid shopping list, the search opened by
another screen, and, signed in after a restart, the upload with its toast and a starred
item still starred.

    market_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the screens are saved there at
1060 x 680, 800 x 600 and 1600 x 1000.
"""
import gzip
import json
import math
import os
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WOW = ".wine/drive_c/Program Files (x86)/World of Warcraft"
BIG = "Nightfall Alliance"
SMALL = "Doomhowl Horde"
DAY0 = 1577836800  # 2020-01-01, day 0 of Auctionator's day numbers

# The staples the scan holds (all but the frost protection potion and the two jujus), with a
# price in copper around which their history moves.
STAPLES = {
    12360: 450000, 12363: 380000, 12359: 9000, 14342: 120000, 14256: 90000, 15407: 260000, 8171: 4000,
    15409: 30000, 8150: 2500, 7076: 22000, 7078: 14000, 7080: 15000, 7082: 16000, 12808: 11000,
    12803: 9000, 7068: 3000, 7077: 8000, 12811: 95000, 14344: 45000, 16203: 110000, 13468: 600000,
    13463: 9000, 13465: 11000, 13466: 12000, 13467: 13000, 13464: 4500, 8846: 3200, 13510: 1800000,
    13511: 1500000, 13512: 1400000, 13452: 32000, 9206: 28000, 13454: 45000, 20007: 21000, 13444: 12000,
    13446: 9000, 20520: 14000, 13457: 26000, 13458: 18000, 13459: 19000, 3387: 42000, 5634: 33000,
    12820: 7000, 18254: 6000, 20452: 4500, 13931: 2100,
}
# Items outside the catalogue: their names come from the tooltip fake (long ones among them).
UNKNOWN = {21000 + i: (f"Scroll of the Unusually Long-Named Forgotten Battlemaster's Reserve {i}" if i % 4 == 0
                       else f"Runecloth Bandage Bundle {i}") for i in range(30)}
# Dips and spikes: the current price against the history's level.
DIPS = {13468: 0.62, 13454: 0.7, 13452: 0.78, 7077: 0.8, 21003: 0.55, 21010: 0.75}
SPIKES = {13510: 1.4, 12360: 1.25, 21007: 1.6}
USER = {"id": 9, "bnetSub": "sub-9", "battletag": "Bramble#1187", "createdAt": 1700000000}
SESSION = {"token": "tok-market", "user": USER, "loggedInAt": 1700000000}
BEARER = "Bearer " + SESSION["token"]
# The item whose candles the fake web service has.
SERVICE_CANDLES_ITEM = 13468


def today():
    return int((time.time() - DAY0) // 86400)


def item_lua(item_id, base, days, quantity):
    """One item of the price database: current price, 30 days of highs, lows and quantities."""
    last = today()
    highs, lows, posted = [], [], []
    for back in range(days):
        day = last - days + 1 + back
        wave = 1 + 0.05 * math.sin((day + item_id % 17) / 4)
        price = int(base * wave)
        highs.append(f"[{day}]={int(price * 1.08)}")
        lows.append(f"[{day}]={int(price * 0.95)}")
        posted.append(f"[{day}]={quantity + (day % 5)}")
    current = int(base * DIPS.get(item_id, SPIKES.get(item_id, 1.0)))
    return (f'  ["{item_id}"] = {{m={current}, a={{{", ".join(posted)}}}, h={{{", ".join(highs)}}}, '
            f'l={{{", ".join(lows)}}}}},\n')


def auctionator_lua():
    text = 'AUCTIONATOR_PRICE_DATABASE = {\n ["__dbversion"] = 6,\n'
    text += f' ["{BIG}"] = {{\n'
    for i, (item_id, base) in enumerate(STAPLES.items()):
        text += item_lua(item_id, base, 30, 3 + i % 40)
    for i, item_id in enumerate(UNKNOWN):
        text += item_lua(item_id, 1500 + i * 730, 30 if i % 3 else 8, 1 + i % 12)
    text += " },\n"
    text += f' ["{SMALL}"] = {{\n'
    for item_id in list(STAPLES)[:12]:
        text += item_lua(item_id, STAPLES[item_id] * 1.1, 12, 2)
    text += " },\n}\n"
    return text


def build_home(root):
    """A WoW Forever install with the Auctionator scan; answers the install folder."""
    forever = os.path.join(root, WOW, "_forever_")
    harness.touch(os.path.join(forever, "Wow.exe"))
    os.makedirs(os.path.join(forever, "Interface", "AddOns"), exist_ok=True)
    saved = os.path.join(forever, "WTF", "Account", "BRAM", "SavedVariables")
    harness.touch(os.path.join(saved, "Auctionator.lua"), auctionator_lua())
    harness.touch(os.path.join(forever, "WTF", "Account", "BRAM", BIG.split()[0], "Bramblewood", "SavedVariables",
                               "x.lua"))
    return forever


# The community side: two realms of the fake web service, one of them only there.
COMMUNITY = [("Nightfall", "pvp", 5200), ("Skull Rock", "hardcore", 1300)]


def day_text(day):
    return time.strftime("%Y-%m-%d", time.gmtime(DAY0 + day * 86400))


def community_items(scale):
    items = []
    for i, (item_id, base) in enumerate(STAPLES.items()):
        price = int(base * scale)
        candles = [[day_text(today() - 20 + d), int(price * 0.9), int(price * 1.1),
                    int(price * (1 + 0.04 * math.sin((d + item_id % 11) / 3)))] for d in range(20)]
        items.append({"id": item_id, "c": int(price * DIPS.get(item_id, 1.0)), "q": 5 + i, "candles": candles})
    return items


def service_candles(days):
    """Daily candles of the item the service has: a slow rise with a dip near the end."""
    out = []
    for d in range(days):
        mid = 560000 + d * 4000 - (60000 if d > days - 5 else 0)
        open_ = mid - 9000 if d % 3 else mid + 12000
        close = mid + 7000 if d % 3 else mid - 15000
        out.append({"day": day_text(today() - days + 1 + d), "open": open_, "high": max(open_, close) + 20000,
                    "low": min(open_, close) - 18000, "close": close, "qty": 10 + d, "samples": 3})
    return out


class FakeMarket(harness.WebService):
    """The product's web service (realms, community prices, item candles) and the item
    tooltip service on one loopback server; counts the tooltip requests."""

    def details(self, headers, body):
        return {"body": body, "encoding": headers.get("Content-Encoding")}

    def route(self, method, path, query, headers, body):
        q = urllib.parse.parse_qs(query)
        account = harness.account_reply(self, path, headers.get("Authorization") == BEARER, USER)
        if account:
            return account
        if method == "POST" and path == "/api/v1/upload":
            sent = json.loads(gzip.decompress(body))
            return 200, {"ok": True, "accepted": len(sent.get("items", [])), "day": day_text(today())}
        if path == "/api/v1/realms":
            return 200, [{"region": "us", "ruleset": rules, "realm": name, "itemCount": count,
                          "lastUpdated": int(time.time()) - 3600} for name, rules, count in COMMUNITY]
        if path == "/api/v1/market":
            realm = q.get("realm", [""])[0]
            return 200, {"lastUpdated": int(time.time()) - 3600, "items": community_items(1.0 if realm == "Nightfall" else 1.3)}
        if path == f"/api/v1/item/{SERVICE_CANDLES_ITEM}/candles":
            return 200, {"itemId": SERVICE_CANDLES_ITEM, "candles": service_candles(int(q.get("days", ["30"])[0]))}
        if path.startswith("/tooltip/item/"):
            item_id = int(path.rsplit("/", 1)[1])
            if item_id in UNKNOWN:
                return 200, {"name": UNKNOWN[item_id], "quality": 2}
            return 404, {"error": "not found"}
        return 404, {"error": "Not in this fake"}


def main():
    binary, webdriver, shots = harness.e2e_arguments(__file__)

    service = FakeMarket()
    box = harness.Sandbox("market")
    build_home(box.root)
    box.write_config(closeToTray=False, marketServerUrl=service.base)
    checks = harness.Failures()
    env = dict(box.env, CORVANTHE_TEST_ENDPOINTS=json.dumps({"itemTooltip": service.base}))
    web = harness.WebDriver(webdriver, env)
    driver = web.driver
    program = harness.Program(binary, web)

    def run(script, *args):
        return driver.run(script, *args)

    def size(width, height):
        driver.resize(width, height)

    def overflow():
        """Elements of the market screen (or its dialog) that reach past the window or past
        their own box: text cut without an ellipsis, or a box wider than the page."""
        return run(r"""
          const out = [];
          const width = document.documentElement.clientWidth;
          const roots = [...document.querySelectorAll('.cv-market, .cv-view-dialog')];
          for (const root of roots) for (const el of root.querySelectorAll('*')) {
            const r = el.getBoundingClientRect();
            if (!r.width || !r.height) continue;
            if (r.right > width + 1) out.push(`past the window: ${el.className || el.tagName} (${Math.round(r.right)})`);
            const style = getComputedStyle(el);
            if (el.children.length === 0 && el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== 'ellipsis'
                && style.overflowX !== 'visible' && el.tagName !== 'INPUT' && el.tagName !== 'SELECT')
              out.push(`cut: ${el.className || el.tagName}`);
          }
          return out.slice(0, 8);""")

    def overlaps():
        """Pairs of cells of one market row whose boxes overlap, and what reaches out of its cell."""
        return run(r"""
          const out = [];
          for (const row of [...document.querySelectorAll('.cv-market-row, .cv-market-cooldown, .cv-market-raid-line')].slice(0, 12)) {
            const cells = [...row.children].map((c) => [c, c.getBoundingClientRect()]).filter(([, r]) => r.width && r.height);
            for (let i = 0; i < cells.length; i++) for (let j = i + 1; j < cells.length; j++) {
              const [a, ra] = cells[i], [b, rb] = cells[j];
              if (ra.left < rb.right - 1 && rb.left < ra.right - 1 && ra.top < rb.bottom - 1 && rb.top < ra.bottom - 1)
                out.push(`${a.className} / ${b.className}`);
            }
            // Nothing inside a cell reaches out of it.
            for (const [cell, rc] of cells) for (const inner of cell.querySelectorAll('*')) {
              const r = inner.getBoundingClientRect();
              if (r.width && (r.right > rc.right + 1 || r.left < rc.left - 1))
                out.push(`${inner.className.baseVal ?? inner.className} out of ${cell.className}`);
            }
          }
          return out.slice(0, 6);""")

    def shoot(name):
        for width, height in harness.SCREEN_SIZES:
            size(width, height)
            harness.settle_for_screenshot(driver, x=width - 30, y=height - 30)
            cut, crossed = overflow(), overlaps()
            checks.check(not cut and not crossed, f"{name} at {width}x{height}: nothing past the window or overlapping ({cut} {crossed})")
            if shots:
                driver.screenshot(os.path.join(shots, f"market-{name}-{width}x{height}.png"))
        size(1060, 680)

    def rows():
        return run("return [...document.querySelectorAll('.cv-market-row')].map((r) => ["
                   "Number(r.dataset.itemId), r.querySelector('.cv-market-item-name').innerText,"
                   "(r.querySelector('.cv-market-signal') || {}).innerText || '']);")

    def open_market():
        run("document.querySelector('.cv-nav-item[data-view=\"market\"]').click();")
        return harness.wait_until(lambda: run("return document.querySelectorAll('.cv-market-row').length;") > 0, 20)

    def click(css):
        run("document.querySelector(arguments[0]).click();", css)

    def type_text(css, text):
        run("const i = document.querySelector(arguments[0]); i.value = arguments[1];"
            "i.dispatchEvent(new Event('input'));", css, text)

    def config():
        with open(box.config_file) as f:
            return json.load(f)

    try:
        program.start(checks, "first run")
        size(1060, 680)
        checks.check(open_market(), "the market screen shows rows")
        checks.check(not run("return !!document.querySelector('.cv-view-host > .cv-loading');"),
                     "the shell's loading line is gone once the view is drawn")
        staples = rows()
        checks.check(len(staples) == len(STAPLES), f"every scanned staple shows ({len(staples)} of {len(STAPLES)})")
        by_id = {r[0]: r for r in staples}
        checks.check(by_id.get(13468, [0, "", ""])[1:] == ["Black Lotus", "Buy Dip"], f"Black Lotus is a buy dip ({by_id.get(13468)})")
        checks.check(by_id.get(13510, [0, "", ""])[2] == "Sell Spike", f"Flask of the Titans is a sell spike ({by_id.get(13510)})")
        subtitle = run("return document.querySelector('.cv-market-subtitle').innerText;")
        checks.check(subtitle.startswith("Local + community Auction House prices, cooldown profits & raid shopping for WoW Forever • Updated ")
                     or subtitle.startswith("Auction House price trends, cooldown profits & raid shopping for WoW Forever • Updated "),
                     f"the subtitle ({subtitle})")
        pill = run("const p = document.getElementById('cv-market-upload'); return p ? p.innerText : '';")
        checks.check(pill.startswith("Local scan queued • ") and len(pill.rsplit(" ", 1)[1]) == 10, f"the upload pill ({pill})")
        checks.check(run("return !!document.getElementById('cv-market-signin');"), "signed out: the sign-in button shows")
        realms = run("return [...document.querySelectorAll('#cv-market-realm option')].map((o) => o.value);")
        checks.check(realms[:2] == ["Nightfall-Alliance", "Doomhowl-Horde"] and "Skull Rock" in realms,
                     f"local realms first, then the community's ({realms})")
        label = run("return document.querySelector('.cv-market-realm-label').innerText;")
        checks.check(label == "Ruleset:", f"a WoW Forever client picks a ruleset ({label})")
        shoot("staples")

        # At every size the first row starts in the upper half of the window.
        for width, height in harness.SCREEN_SIZES:
            size(width, height)
            run("document.querySelector('.cv-view-host').scrollTop = 0;")
            top, inner = run("const r = document.querySelector('.cv-market-row');"
                             "return [r ? Math.round(r.getBoundingClientRect().top) : -1, window.innerHeight];")
            checks.check(0 < top < inner / 2, f"at {width}x{height} the first market row starts in the upper half ({top} of {inner})")
        size(1060, 680)

        # ---- the page drawn again under the user's hands: a toast and a new read of the prices ----
        refresh = "await shell.refreshMarket()"
        size(800, 600)
        harness.wait_until(lambda: run("return window.innerWidth;") < 840, 10)
        before, after = harness.scroll_across_redraw(driver, ".cv-view-host", refresh)
        checks.check(before > 0 and after == before, f"the staples scrolled half way keep their place across a refresh ({before} -> {after})")
        run("document.querySelector('.cv-view-host').scrollTop = 0;")
        size(1060, 680)
        got = harness.type_across_redraw(driver, "#cv-market-filter", "arca", "nite", refresh)
        checks.check(list(got) == ["arcanite", True, 8], f"the filter keeps what is typed, its focus and caret across a redraw ({got})")
        names = [r[1] for r in rows()]
        checks.check(names and all("arcanite" in n.lower() for n in names), f"the rows are filtered by what was typed ({names})")
        type_text("#cv-market-filter", "")
        run("document.activeElement && document.activeElement.blur();")

        # Star two staples; the watchlist counts them.
        for item_id in (12360, 13468):
            run("document.querySelector(`.cv-market-row[data-item-id=\"${arguments[0]}\"] .cv-market-star`).click();", item_id)
        watched = harness.wait_until(lambda: run("return localStorage.getItem('cv:marketWatchlist');") == "[12360,13468]", 5)
        checks.check(watched, "the stars are kept in local storage")

        # Cooldowns and the raid list.
        run("document.querySelector('.cv-tab[data-tab=\"cooldowns\"]').click();")
        cooldowns = run("return [...document.querySelectorAll('.cv-market-cooldown')].map((r) => r.innerText);")
        checks.check(len(cooldowns) >= 6 and "Best Profit" in cooldowns[0], f"cooldown rows, the best first ({cooldowns[:2]})")
        shoot("cooldowns")
        run("document.querySelector('.cv-tab[data-tab=\"raid\"]').click();")
        total = run("return document.getElementById('cv-market-raid-label').innerText;")
        checks.check(total == "Estimated Weekly Raid Cost (Melee DPS • Nightfall-Alliance)", f"the raid total ({total})")
        dips = run("const p = document.getElementById('cv-market-dips'); return p ? p.innerText : '';")
        checks.check(dips == "1 item on dip — stock up now", f"the dip pill ({dips})")
        shoot("raid")

        # The all-items search, with the unknown names looked up through the tooltip fake.
        run("document.querySelector('.cv-tab[data-tab=\"trends\"]').click();")
        click('.cv-market-list[data-list="all_ah"]')
        got = harness.type_across_redraw(driver, "#cv-market-search", "2", "10", "await shell.refreshMarket()")
        checks.check(list(got) == ["210", True, 3], f"the item search keeps what is typed, its focus and caret across a redraw ({got})")
        named = harness.wait_until(lambda: (lambda found: any(r[1] == UNKNOWN[21000] for r in found)
                                            and all("210" in str(r[0]) for r in found))(rows()), 20)
        found = rows()
        checks.check(named, f"unknown items get their names from the tooltip service ({found[:3]})")
        checks.check(all(str(r[0]).find("210") >= 0 for r in found) and len(found) == 30, f"the search finds the 30 items ({len(found)})")
        checks.check(found and found[0][0] == 21003, f"the deepest dip first ({found[:1]})")
        checks.check(len(service.requests("GET", "/tooltip/item/21000")) == 1, "each name is asked for once")
        summary = run("return document.getElementById('cv-market-summary').innerText;")
        checks.check(summary.startswith("Showing 30 of 30 matched ("), f"the search summary ({summary})")
        shoot("search")

        # A price chart from the service, another from the local scan.
        type_text("#cv-market-search", "Lotus")
        harness.wait_until(lambda: [r[0] for r in rows()] == [13468], 10)
        click(f'.cv-market-row[data-item-id="{SERVICE_CANDLES_ITEM}"] .cv-market-trend')
        drawn = harness.wait_until(lambda: run("return document.querySelectorAll('.cv-price-chart .cv-candle').length;") == 30, 15)
        checks.check(drawn, "the chart draws 30 daily candles")
        source = run("return document.querySelector('.cv-market-chart-meta .cv-pill').innerText;")
        checks.check(source == "Community History", f"the service's candles ({source})")
        colours = run("return [...document.querySelectorAll('.cv-price-chart .cv-candle')].map((g) => g.classList.contains('cv-candle-up'));")
        checks.check(True in colours and False in colours, "rising and falling days both show")
        shoot("chart")
        click('.cv-market-days [data-days="14"]')
        fourteen = harness.wait_until(lambda: run("return document.querySelectorAll('.cv-price-chart .cv-candle').length;") == 14, 10)
        asked = [urllib.parse.parse_qs(r["query"]).get("days") for r in service.requests("GET", f"/api/v1/item/{SERVICE_CANDLES_ITEM}/candles")]
        checks.check(fourteen and ["14"] in asked, f"14 days asked for and drawn ({asked})")
        run("document.querySelector('#cv-market-chart .cv-dialog-x').click();")
        type_text("#cv-market-search", "Arcanite")
        harness.wait_until(lambda: 12360 in [r[0] for r in rows()], 10)
        click('.cv-market-row[data-item-id="12360"] .cv-market-trend')
        local = harness.wait_until(lambda: run("const p = document.querySelector('.cv-market-chart-meta .cv-pill'); return p ? p.innerText : '';") == "Local Scan", 15)
        checks.check(local, "an item the service lacks is charted from the local scan")
        run("document.querySelector('#cv-market-chart .cv-dialog-x').click();")

        # A list of the user's own, and "+ Add Item" with its error text.
        click("#cv-market-new-list")
        list_name = "Raid Night Consumables for the Whole Guild and Friends"
        run("document.getElementById('cv-market-new-list-input').value = arguments[0];", list_name)
        click("#cv-market-new-list-go")
        created = harness.wait_until(lambda: [l["name"] for l in config().get("customMarketLists", [])] == [list_name], 10)
        checks.check(created, "the new list is saved in the settings")
        checks.check(harness.wait_until(lambda: harness.toast(driver) == f'Created market list "{list_name}"', 5), "the list's toast")
        click("#cv-market-add-item")
        run("document.getElementById('cv-market-add-input').value = 'no such thing';")
        click("#cv-market-add-go")
        error = harness.wait_until(lambda: run("const e = document.getElementById('cv-market-add-error'); return e && !e.hidden ? e.innerText : '';"), 10)
        checks.check(error.startswith('"no such thing" wasn\'t in the quick catalog'), f"the item error shows in the dialog ({error})")
        shoot("add-item")
        run("document.getElementById('cv-market-add-input').value = '21003';")
        click("#cv-market-add-go")
        added = harness.wait_until(lambda: [i["itemId"] for l in config().get("customMarketLists", []) for i in l["items"]] == [21003], 10)
        checks.check(added, "the item is added to the list")
        listed = harness.wait_until(lambda: [r[1] for r in rows()] == [UNKNOWN[21003]], 10)
        checks.check(listed, f"the list shows the item with its name ({rows()})")
        shoot("custom-list")

        # Another screen opens the search (the parses and Warcraft Logs views do).
        run("window.__CORVANTHE_SHELL__.openView('installed');")
        run("window.__CORVANTHE_SHELL__.openView('market', { search: 'Flask of' });")
        opened = harness.wait_until(lambda: sorted(r[0] for r in rows()) == [13510, 13511, 13512], 15)
        value = run("const i = document.getElementById('cv-market-search'); return i ? i.value : null;")
        checks.check(opened and value == "Flask of", f"the jump lands on the search with its text ({value}, {rows()})")

        # The community realm.
        run("const s = document.getElementById('cv-market-realm'); s.value = 'Skull Rock'; s.dispatchEvent(new Event('change'));")
        community = harness.wait_until(lambda: run("return document.querySelector('.cv-market-subtitle').innerText;").startswith(
            "Community historic Auction House prices"), 15)
        checks.check(community, "the community realm shows community prices")
        saved = harness.wait_until(lambda: config().get("marketSelectedRealms"), 5) or {}
        checks.check(list(saved.values()) == ["Skull Rock"], f"the realm is saved per client ({saved})")
        program.stop()

        # Signed in for the second run: the scan goes up, the screen says so.
        signed = config()
        signed["authSession"] = SESSION
        with open(box.config_file, "w") as f:
            json.dump(signed, f, indent=2)
        program.start(checks, "second run")
        size(1060, 680)
        checks.check(open_market(), "the market screen shows again")
        harness.wait_until(lambda: not run("return !!document.getElementById('cv-market-signin');"), 10)
        checks.check(not run("return !!document.getElementById('cv-market-signin');"), "signed in: no sign-in button")
        toasts = []
        def uploaded_toast():
            text = harness.toast(driver)
            if text.startswith("Auto-uploaded"):
                toasts.append(text)
            return toasts
        click("#cv-market-refresh")
        harness.wait_until(uploaded_toast, 20, step=0.05)
        total = len(STAPLES) + len(UNKNOWN) + 12  # both realms, every item
        checks.check(toasts and toasts[0] == f"Auto-uploaded market scan for Nightfall-Alliance, Doomhowl-Horde ({total} items)",
                     f"the upload's toast ({toasts[:1]})")
        uploads = service.requests("POST", "/api/v1/upload")
        checks.check(len(uploads) == 2 and all(u["auth"] == BEARER and u["encoding"] == "gzip" for u in uploads),
                     f"each realm went up once, gzipped, with the session ({len(uploads)})")
        pill = harness.wait_until(lambda: run("const p = document.getElementById('cv-market-upload'); return p && p.innerText.startsWith('Uploaded ') ? p.innerText : '';"), 10)
        checks.check(pill, f"the upload pill says when ({pill})")
        click('.cv-market-list[data-list="watchlist"]')
        starred = harness.wait_until(lambda: sorted(r[0] for r in rows()) == [12360, 13468], 10)
        checks.check(starred, f"the starred items are still starred after a restart ({rows()})")
        stars = run("return [...document.querySelectorAll('.cv-market-star.cv-active')].length;")
        checks.check(stars == 2, f"their stars are lit ({stars})")
        still = run("return document.getElementById('cv-market-realm').value;")
        checks.check(still == "Skull Rock", f"the realm is still chosen ({still})")
        shoot("watchlist")
    finally:
        web.close()
        service.close()
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
