#!/usr/bin/env python3
"""Start-up time to first paint and memory of the program, beside a bare WebKitWebView page
measured the same way in the same run (same X server, same session bus).

    startup_memory.py PATH_TO_CORVANTHE PATH_TO_BARE_WEBVIEW [--runs N] [--settle SECONDS]

Both programs report on stderr once their page has painted a frame after loading (two
animation frames after the content is in place); the time is taken from the spawn to
that line. Memory is read after a short settle from /proc/PID/smaps_rollup of the main
process and of every process below it (the WebKit web and network processes), as RSS and
PSS (PSS shares pages that several processes map among them, so its sum is the honest
total). Runs alternate between the two programs; medians are printed.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
import harness  # noqa: E402

PAINTED = re.compile(r"^(?:corvanthe: interface booted|bare: painted) (\{.*\})\s*$")


def descendants(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [root]
    while frontier:
        pid = frontier.pop()
        kids = [p for p, pp in parents.items() if pp == pid]
        found += kids
        frontier += kids
    return found


def memory(pid):
    values = {"Rss": 0, "Pss": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in values:
                    values[key] = int(rest.split()[0])
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return None
    return name, values["Rss"], values["Pss"]


def one_run(binary, settle):
    box = harness.Sandbox("bench")
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=box.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = harness.Lines(proc.stderr, echo=False)
    try:
        line = out.wait_for(PAINTED, timeout=90)
        painted_ms = (time.monotonic() - start) * 1000
        if line is None:
            raise RuntimeError(f"{binary} never reported a painted page")
        time.sleep(settle)
        main = memory(proc.pid)
        others = [m for m in (memory(p) for p in descendants(proc.pid)) if m]
        return {
            "painted_ms": painted_ms,
            "main_rss": main[1], "main_pss": main[2],
            "web_rss": sum(m[1] for m in others), "web_pss": sum(m[2] for m in others),
            "processes": [main[0]] + sorted(m[0] for m in others),
        }
    finally:
        harness.stop(proc)
        out.thread.join(5)
        box.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corvanthe")
    parser.add_argument("bare")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()
    harness.in_session(os.path.abspath(__file__), sys.argv[1:])

    programs = {"corvanthe": os.path.abspath(args.corvanthe), "bare WebKitWebView": os.path.abspath(args.bare)}
    results = {name: [] for name in programs}
    for _ in range(args.runs):
        for name, binary in programs.items():
            results[name].append(one_run(binary, args.settle))

    print(f"{args.runs} runs each, settle {args.settle:.1f} s, medians (MiB = 1024 KiB):")
    header = f"{'program':<20} {'first paint ms':>14} {'main RSS':>9} {'main PSS':>9} {'web RSS':>9} {'web PSS':>9} {'total PSS':>10}"
    print(header)
    for name, runs in results.items():
        med = lambda key: statistics.median(r[key] for r in runs)  # noqa: E731
        mib = lambda kib: f"{kib / 1024:.1f}"  # noqa: E731
        print(f"{name:<20} {med('painted_ms'):>14.0f} {mib(med('main_rss')):>9} {mib(med('main_pss')):>9} "
              f"{mib(med('web_rss')):>9} {mib(med('web_pss')):>9} {mib(med('main_pss') + med('web_pss')):>10}")
        print(f"{'':<20} processes: {', '.join(runs[0]['processes'])}")


if __name__ == "__main__":
    main()
