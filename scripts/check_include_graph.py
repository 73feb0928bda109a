#!/usr/bin/env python3
"""Checks the include graph of the desktop core, folder by folder.

Every `#include "a/b.hpp"` of a file under apps/desktop/src that names a file of that tree
is an arrow from the including file's folder to the included file's folder. Two rules:
  - the folder graph has no cycle (no folder includes a folder that includes it back,
    directly or through others), neither between the folders themselves nor between the
    top folders of the tree, each taken with its sub-folders (addons/ -> providers/curseforge/
    and providers/open_sources/ -> addons/ is a cycle of addons and providers);
  - no file outside app/ and shell/ includes app/app_state.hpp.

Usage: check_include_graph.py [--report] [SRC]
  --report  prints what breaks the rules and exits 0 (the default fails on any break).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
STATE_HEADER = "app/app_state.hpp"
STATE_USERS = ("app", "shell")


def folder_of(path):
    return os.path.dirname(path) or "."


def top_folder(folder):
    return folder.split("/")[0]


def read_graph(src):
    files = {}
    for root, _, names in os.walk(src):
        for name in names:
            if name.endswith((".hpp", ".cpp", ".h")):
                full = os.path.join(root, name)
                files[os.path.relpath(full, src)] = full
    edges = {}  # (from folder, to folder) -> [(file, included)]
    state_includes = []
    for rel, full in sorted(files.items()):
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if target not in files:
                continue
            a, b = folder_of(rel), folder_of(target)
            if target == STATE_HEADER and a.split("/")[0] not in STATE_USERS:
                state_includes.append(rel)
            if a != b:
                edges.setdefault((a, b), []).append((rel, target))
    return edges, state_includes


def strongly_connected(nodes, succ):
    """Tarjan's algorithm, iterative; answers the components of more than one folder."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(succ.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(succ.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def main(argv):
    report_only = "--report" in argv
    rest = [a for a in argv if a != "--report"]
    here = os.path.dirname(os.path.abspath(__file__))
    src = rest[0] if rest else os.path.join(here, "..", "apps", "desktop", "src")
    edges, state_includes = read_graph(src)
    top_edges = {}
    for (a, b), hits in edges.items():
        if top_folder(a) != top_folder(b):
            top_edges.setdefault((top_folder(a), top_folder(b)), []).extend(hits)
    nodes = set(n for arrow in edges for n in arrow)
    broken = False
    for graph in (edges, top_edges):
        succ = {}
        for a, b in graph:
            succ.setdefault(a, set()).add(b)
        for component in strongly_connected(set(n for arrow in graph for n in arrow), succ):
            members = set(component)
            broken = True
            print("include cycle among folders: " + ", ".join(component))
            for (a, b), hits in sorted(graph.items()):
                if a in members and b in members:
                    first = hits[0]
                    more = f" (+{len(hits) - 1} more)" if len(hits) > 1 else ""
                    print(f"  {a} -> {b}: {first[0]} includes {first[1]}{more}")
    for rel in state_includes:
        broken = True
        print(f"{rel} includes {STATE_HEADER} (only app/ and shell/ may)")
    if not broken:
        print(f"include graph: {len(nodes)} folders, {len(edges)} arrows, no cycle")
        return 0
    return 0 if report_only else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
