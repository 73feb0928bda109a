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
another screen, and a starred item still starred after a restart.

    market_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER [SCREENSHOT_DIR]

With a screenshot folder (or CORVANTHE_E2E_SCREENSHOTS), the screens are saved there at
1060 x 680, 800 x 600 and 1600 x 1000.
"""
import json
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
DIPS = {13468: 0.62, 13454: 0.7, 7077: 0.8, 21003: 0.55, 21010: 0.75}
SPIKES = {13510: 1.4, 12360: 1.25, 21007: 1.6}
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
        wave = 1 + 0.06 * ((day * 7 + item_id) % 9 - 4) / 4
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
