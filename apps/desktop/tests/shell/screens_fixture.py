"""A realistic state for looking at the add-on screens as a user meets them: three clients
(retail with a WTF folder of several SavedVariables, Classic Era with 30 adopted CurseForge
add-ons to clone from, Classic), 44 installed add-ons of every provider and status (12
updates, pinned, local, part-of folders, two whose source no longer answers, names up to 72
characters), and 56 CurseForge search results on a loopback server, some of whose pictures
fail to load.
"""
import base64
import struct
import zlib

import harness
from fake_sources import RETAIL_VERSION_TYPE, FakeSources

WOW = ".wine/drive_c/Program Files (x86)/World of Warcraft"
LONG_NAME = "Ultimate Raid Frames, Party Tools and Cooldown Trackers for Mythic Plus!"  # 72 characters
assert len(LONG_NAME) == 72

WORDS = ["Bagnon", "Details! Damage Meter", "Deadly Boss Mods", "WeakAuras", "Plater Nameplates", "OmniCC",
         "BigWigs Bossmods", "Bartender4", "ElvUI", "Shadowed Unit Frames", "HandyNotes", "TomTom",
         "Auctionator", "TradeSkillMaster", "Questie", "Leatrix Plus", "Raider.IO Mythic Plus and Raid Progress",
         "Method Raid Tools", "Simulationcraft", "GTFO", "Mythic Dungeon Tools", "Pawn", "AllTheThings",
         "Rarity", "Postal", "Dominos", "Masque", "Grid2", "Hekili Priority Helper", "Angry Keystones",
         "Recount", "Skada Damage Meter", "Prat 3.0", "Chattynator", "Baganator", "Syndicator",
         "Narcissus", "BtWQuests", "WorldQuestTracker", "Immersion", "SavedInstances", "Kui Nameplates",
         "Quartz", "Recruitment Helper for Guild Officers and Community Managers Everywhere"]
PROVIDERS = ["curse_forge", "wow_interface", "tuk_ui", "git_hub"]


def png(width=64, height=64, rgb=(70, 110, 160)):
    """A plain PNG picture, for the thumbnails that do load."""
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def installed_rows(picture, missing):
    """44 rows as the scan gives them: 12 updates (one with a long name), 3 pinned, 6 local,
    2 whose source no longer answers, some with several folders."""
    names = [LONG_NAME] + WORDS[:43]
    rows = []
    for i, name in enumerate(names):
        provider = PROVIDERS[i % 4]
        if i >= 38:
            provider = "local"
        # Every row of a source has the id of the search result of the same name.
        mod_id = 100 + (WORDS + [LONG_NAME]).index(name)
        external = None if provider == "local" else (str(mod_id) if provider != "git_hub" else f"author{i}/{name.split()[0].lower()}")
        if i < 12:
            status = "update_available"
        elif i < 15:
            status = "pinned"
        elif i < 17:
            status = "unknown"  # the source no longer answers
        elif provider == "local":
            status = "unknown"
        else:
            status = "up_to_date"
        folders = [name.split()[0].replace("!", "").replace(".", "")]
        if i % 5 == 0:
            folders += [f"{folders[0]}_Options", f"{folders[0]}_Config"]
        row_id = f"local:{folders[0]}" if provider == "local" else f"{provider}:{external}"
        rows.append({
            "id": row_id, "provider": provider, "externalId": external, "name": name,
            "author": f"Author {i}", "summary": f"{name} for your interface", "installedVersion": f"{name.split()[0]}-11.2.{i}.zip",
            "latestVersion": f"{name.split()[0]}-11.2.{i + 1}.zip" if status == "update_available" else f"{name.split()[0]}-11.2.{i}.zip",
            "latestFileId": str(50000 + i) if status == "update_available" else None,
            "folders": folders, "websiteUrl": None,
            "thumbnailUrl": (picture if i % 3 == 0 else (missing if i % 3 == 1 else None)),
            "gameVersion": "11.2.0", "pinned": status == "pinned", "hasRollback": i in (3, 13),
            "status": status,
        })
    # the scan's order: updates, then the rest by status rank and name
    rank = {"update_available": 0, "up_to_date": 2, "pinned": 3, "unknown": 4}
    rows.sort(key=lambda r: (rank[r["status"]], r["name"].lower()))
    return rows


class ScreensFixture:
    def __init__(self):
        self.box = harness.Sandbox("screens")
        root = self.box.root
        self.wtf = harness.wtf_home(root)  # retail, with its SavedVariables
        saved = f"{self.wtf}/Account/ANN/SavedVariables"
        for i, name in enumerate(["WeakAurasOptions", "Plater", "BigWigs", LONG_NAME.replace(" ", "").replace(",", ""),
                                  "AllTheThings", "TradeSkillMaster"]):
            harness.touch(f"{saved}/{name}.lua", "v" * (20000 * (i + 1) if i != 4 else 5_600_000))
        self.retail_addons = f"{root}/{WOW}/_retail_/Interface/AddOns"
        for flavor, exe in (("_classic_era_", "WowClassic.exe"), ("_classic_", "WowClassic.exe")):
            harness.touch(f"{root}/{WOW}/{flavor}/{exe}")
        era = f"{root}/{WOW}/_classic_era_/Interface/AddOns"
        for i in range(30):
            name = (WORDS + [LONG_NAME])[(i * 7) % 45]
            folder = f"Era{i:02d}{name.split()[0].replace('!', '').replace('.', '')}"
            harness.touch(f"{era}/{folder}/{folder}.toc",
                          f"## Interface: 11507\n## Title: {name}\n## Version: 1.{i}\n## X-Curse-Project-ID: {7000 + i}\n")
        harness.touch(f"{root}/{WOW}/_classic_/Interface/AddOns/Questie/Questie.toc", "## Interface: 50500\n## Title: Questie\n")

        self.sources = FakeSources()
        base = self.sources.base
        # The page loads pictures from https: and data: only; one that fails points at a host
        # that does not resolve.
        self.picture = "data:image/png;base64," + base64.b64encode(png()).decode()
        self.missing = "https://media.invalid/missing.png"
        for i in range(56):
            name = (WORDS + [LONG_NAME])[i % 45] + ("" if i < 45 else f" Classic {i}")
            mod_id = 100 + i
            self.sources.publish(mod_id, name.replace(" ", "_")[:40], f"1.{i}", 9000 + i)
            mod = self.sources.mods[mod_id]
            mod["name"] = name
            mod["summary"] = f"{name}: everything you need in one window, set up in a minute."
            mod["logo"] = {"thumbnailUrl": self.picture if i % 2 == 0 else f"https://media.invalid/missing-{i}.png"}
            mod["latestFilesIndexes"][0]["gameVersionTypeId"] = RETAIL_VERSION_TYPE
            self.sources.http.route(f"/v1/mods/{mod_id}/description", body={"data": (
                f"<h2>{name}</h2><p>Everything you need in one window: set it up once, then forget it is there.</p>"
                "<h3>Features</h3><ul><li>Profiles per character</li><li>Works in raids and dungeons</li></ul>")})
        # The Community Directory answers one page of 6 packs out of 46.
        packs = [{"id": f"srv-{n}", "kind": "addon", "slug": f"pack-{n}", "authorUserId": n, "authorName": f"Raider#{1000 + n}",
                  "name": name, "tagline": f"{name}: the addons our guild runs every week", "description": "",
                  "flavor": "retail", "faction": "", "version": f"1.{n}", "tags": ["raid", "mythic+"][: 1 + n % 2],
                  "itemCount": 8 + n, "downloads": 500 - n * 37, "createdAt": 1760000000, "updatedAt": 1766000000 + n,
                  "isOwner": False}
                 for n, name in enumerate(["Mythic Raiding Core", "Healer Essentials for Every Spec and Role",
                                           "Clean UI Starter", "Gold Making Toolkit", "Questing Companion",
                                           "PvP Arena Kit"])]
        self.sources.http.route("/api/v1/packs", body={"total": 46, "packs": packs})
        self.box.write_config(closeToTray=False, marketServerUrl=base, autoBackupWtf=False)

    def update_rows(self):
        """Three updates for Update All: one that installs, one whose project is gone (404)
        and one whose file the source only hands out through the browser."""
        base = self.sources.base
        browser = self.sources.mods[102]
        self.sources.http.route("/v1/mods/102/files/9102", body={"data": {
            "id": 9102, "modId": 102, "displayName": "Deadly Boss Mods 1.2", "fileName": "DBM-1.2.zip", "releaseType": 1,
            "fileDate": "2025-01-01T00:00:00Z", "downloadUrl": None, "gameVersions": ["12.0.1"], "dependencies": []}})
        browser["allowModDistribution"] = False

        def row(external, name, file_id):
            return {"id": f"cf:{external}", "provider": "curse_forge", "externalId": external, "name": name,
                    "author": "Author", "installedVersion": "1.0", "latestVersion": "1.1", "latestFileId": file_id,
                    "folders": [name.split()[0]], "status": "update_available", "pinned": False, "hasRollback": False,
                    "thumbnailUrl": None, "gameVersion": "11.2.0"}
        assert base
        return [row("101", self.sources.mods[101]["name"], "9001"), row("990", "Vanished Raid Helper", "99001"),
                row("102", browser["name"], "9102")]

    def env(self):
        return dict(self.box.env, **self.sources.env())

    def rows(self):
        return installed_rows(self.picture, self.missing)

    def close(self):
        self.sources.close()
        self.box.cleanup()

    @staticmethod
    def finish(checks, out):
        """The last check, that the page's console (`out`) showed no error but the pictures of
        the fixture that point at a host that does not resolve, which fail on purpose; then the
        summary of `checks`."""
        errors = [line for line in out.console_errors() if "media.invalid" not in line]
        checks.check(not errors, f"no console error in the page ({errors})")
        checks.finish()
