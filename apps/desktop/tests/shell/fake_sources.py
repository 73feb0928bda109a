"""Add-on sources of the end-to-end tests on one loopback server: CurseForge (its key
service, API and archive host) and GitHub releases, speaking their real wire formats, with
add-ons the test publishes and re-publishes at new versions.
"""
import io
import json
import urllib.parse
import zipfile

import harness

RETAIL_VERSION_TYPE = 517


def addon_zip(folder, version, extra=()):
    """An add-on archive: the folder with its .toc naming `version`, a code file and the
    files named in `extra`."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(f"{folder}/{folder}.toc", f"## Title: {folder}\n## Version: {version}\n")
        z.writestr(f"{folder}/{folder}.lua", f"-- {folder} {version}\n")
        for name in extra:
            z.writestr(f"{folder}/{name}", f"-- {name}\n")
    return out.getvalue()


def toc_version(addons, folder):
    """The version the .toc of an installed folder names, or None."""
    try:
        with open(f"{addons}/{folder}/{folder}.toc") as f:
            for line in f:
                if line.startswith("## Version:"):
                    return line.split(":", 1)[1].strip()
    except FileNotFoundError:
        return None
    return None


class FakeSources:
    def __init__(self):
        self.http = harness.FakeService()
        self.mods = {}
        self.http.route("/api", body={"token": "service-key"})
        self.http.route("/v1/games/1/version-types",
                        body={"data": [{"id": RETAIL_VERSION_TYPE, "slug": "wow_retail", "name": "Retail"}]})
        self.http.route("/v1/mods", body=self._mods_batch)
        self.http.route("/v1/mods/search", body=self._search)

    @property
    def base(self):
        return self.http.base

    def endpoints(self):
        base = self.base
        return {"curseforgeApi": base + "/v1", "curseforgeKeyService": base + "/api",
                "curseforgeSite": "https://cf.example", "wowinterfaceApi": base, "tukuiApi": base,
                "githubApi": base, "githubSite": "https://gh.example", "downloadHost": base}

    def env(self):
        """What the program (and the driver that starts it) needs in its environment."""
        return {"CORVANTHE_TEST_ENDPOINTS": json.dumps(self.endpoints()),
                "CORVANTHE_CF_MIRROR_URL": self.base + "/mirror"}

    def archive_path(self, name, version):
        return f"/files/{name}-{version}.zip"

    def publish(self, mod_id, name, version, file_id, extra=(), gate=None):
        """Makes `version` (file `file_id`) the latest release of CurseForge mod `mod_id`."""
        mod = {"id": mod_id, "name": name, "slug": name.lower(), "summary": f"{name} for your raids",
               "downloadCount": 1200000 + mod_id, "authors": [{"name": "Author"}],
               "categories": [{"name": "Combat"}], "links": {"websiteUrl": f"https://cf.example/{name.lower()}"},
               "dateModified": "2025-01-01T00:00:00Z",
               "latestFilesIndexes": [{"gameVersion": "12.0.1", "fileId": file_id, "filename": f"{name}-{version}.zip",
                                       "releaseType": 1, "gameVersionTypeId": RETAIL_VERSION_TYPE}]}
        self.mods[mod_id] = mod
        archive = self.archive_path(name, version)
        self.http.route(f"/v1/mods/{mod_id}", body={"data": mod})
        self.http.route(f"/v1/mods/{mod_id}/files/{file_id}", body={"data": {
            "id": file_id, "modId": mod_id, "displayName": f"{name} {version}", "fileName": f"{name}-{version}.zip",
            "releaseType": 1, "fileDate": "2025-01-01T00:00:00Z", "downloadUrl": self.base + archive,
            "gameVersions": ["12.0.1"], "dependencies": []}})
        self.http.route(archive, body=addon_zip(name, version, extra), content_type="application/zip", gate=gate)
        return archive

    def publish_github(self, repo, folder, version):
        """A GitHub repository whose latest release carries one add-on archive."""
        archive = f"/gh/{repo.replace('/', '-')}-{version}.zip"
        self.http.route(f"/repos/{repo}/releases/latest", body={
            "tag_name": version, "html_url": f"https://gh.example/{repo}/releases/tag/{version}",
            "body": "Release notes", "assets": [{"name": f"{folder}-{version}.zip",
                                                  "browser_download_url": self.base + archive}]})
        self.http.route(archive, body=addon_zip(folder, version), content_type="application/zip")
        return archive

    def downloads(self, path):
        return len(self.http.requests(path))

    def _mods_batch(self, _query, body):
        try:
            ids = json.loads(body or b"{}").get("modIds", [])
        except ValueError:
            return 400, "application/json", b"{}"
        found = [self.mods[i] for i in ids if i in self.mods]
        return 200, "application/json", json.dumps({"data": found}).encode()

    def _search(self, query, _body):
        words = urllib.parse.parse_qs(query).get("searchFilter", [""])[0].lower()
        found = [m for m in self.mods.values() if words in m["name"].lower()]
        return 200, "application/json", json.dumps({"data": found}).encode()

    def close(self):
        self.http.close()
