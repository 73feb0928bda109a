#!/usr/bin/env python3
"""The include-graph check on small trees: which folder graphs it fails."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_include_graph  # noqa: E402


def run_on(files):
    """Writes {path: [included paths]} under a fresh folder; answers (exit code, output)."""
    with tempfile.TemporaryDirectory() as src:
        for path, includes in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_include_graph.main([src])
        return code, out.getvalue()


class IncludeGraph(unittest.TestCase):
    def test_cycles_fail_whether_between_folders_or_between_top_folders(self):
        cases = [
            # name, files, fails, the folders named in the report
            ("layered", {"common/a.hpp": [], "store/b.hpp": ["common/a.hpp"],
                         "addons/c.cpp": ["store/b.hpp", "common/a.hpp"]}, False, None),
            ("two folders", {"addons/a.hpp": ["store/b.hpp"], "store/b.hpp": ["addons/a.hpp"]},
             True, "addons, store"),
            ("through a third", {"a/x.hpp": ["b/y.hpp"], "b/y.hpp": ["c/z.hpp"], "c/z.hpp": ["a/x.hpp"]},
             True, "a, b, c"),
            # Each sub-folder alone is free of cycles; the top folders include each other.
            ("through sub-folders", {"addons/scan.cpp": ["providers/curseforge/api.hpp"],
                                     "providers/curseforge/api.hpp": [],
                                     "providers/open_sources/open.hpp": ["addons/remote.hpp"],
                                     "addons/remote.hpp": []}, True, "addons, providers"),
            # Arrows inside one top folder are no arrow between top folders.
            ("within one top folder", {"providers/details.hpp": ["providers/curseforge/d.hpp"],
                                       "providers/curseforge/d.hpp": ["providers/github/g.hpp"],
                                       "providers/github/g.hpp": ["addons/r.hpp"], "addons/r.hpp": []},
             False, None),
            ("a top folder and its sub-folder", {"providers/details.hpp": ["providers/curseforge/d.hpp"],
                                                 "providers/curseforge/d.hpp": ["providers/x.hpp"],
                                                 "providers/x.hpp": []}, True,
             "providers, providers/curseforge"),
        ]
        for name, files, fails, named in cases:
            with self.subTest(name):
                code, out = run_on(files)
                self.assertEqual(code, 1 if fails else 0, out)
                if named:
                    self.assertIn("include cycle among folders: " + named, out)

    def test_application_state_reached_only_from_app_and_shell(self):
        state = "app/app_state.hpp"
        code, out = run_on({state: [], "shell/w.cpp": [state], "app/c.cpp": [state]})
        self.assertEqual(code, 0, out)
        code, out = run_on({state: [], "market/m.cpp": [state]})
        self.assertEqual(code, 1, out)
        self.assertIn("market/m.cpp includes app/app_state.hpp", out)


if __name__ == "__main__":
    unittest.main()
