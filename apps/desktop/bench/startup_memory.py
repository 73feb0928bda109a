#!/usr/bin/env python3
"""Start-up time to first paint, memory and idle cost of the program, beside a bare
WebKitWebView page measured the same way in the same run (same X server, same session bus).

    startup_memory.py PATH_TO_CORVANTHE PATH_TO_BARE_WEBVIEW [--runs N] [--settle SECONDS]
                      [--idle SECONDS] [--idle-after SECONDS]

Both programs report on stderr once their page has painted a frame after loading (two
animation frames after the content is in place); the time is taken from the spawn to
that line. Memory is read after a short settle from /proc/PID/smaps_rollup of the main
process and of every process below it (the WebKit web and network processes), as RSS and
PSS (PSS shares pages that several processes map among them, so its sum is the honest
total). Runs alternate between the two programs, the program first; medians are printed,
with the median of the ratios of each round's pair.

The bare view gets the same rasteriser as the program chose in that round (the program
names it in its start-up report): with "cpu" the bare view runs with
WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 too.

Idle: both programs are started side by side and left alone; from --idle-after seconds
after their first paint, for --idle seconds, the CPU time (user + system, /proc/PID/stat)
and the context switches (voluntary and involuntary, of every thread in
/proc/PID/task/*/status) of each whole process tree are counted: CPU in per cent of one
core, wake-ups per second. The machine's load average is printed beside the figures.
"""
import argparse
import json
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
CPU_VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
TICKS = os.sysconf("SC_CLK_TCK")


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


def activity(root):
    """CPU seconds of `root` and every process below it so far, and the context switches of
    each of their threads by (process name, process id, thread id, thread name)."""
    cpu, switches = 0.0, {}
    for pid in [root] + descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / TICKS
            with open(f"/proc/{pid}/comm") as f:
                process = f.read().strip()
            for task in os.listdir(f"/proc/{pid}/task"):
                count, name = 0, "?"
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith("Name:"):
                            name = line.split(None, 1)[1].strip()
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            count += int(line.split()[1])
                switches[(process, pid, int(task), name)] = count
        except (OSError, IndexError, ValueError):
            pass
    return cpu, switches


def switch_deltas(first, last):
    """The context switches between two samples, by thread; a thread born in between counts
    from 0 (one that ended in between is missed)."""
    return {key: count - first.get(key, 0) for key, count in last.items()}


class Running:
    """One program started in a sandbox of its own, with its stderr read."""

    def __init__(self, binary, extra_env=None):
        self.box = harness.Sandbox("bench")
        env = dict(self.box.env, **(extra_env or {}))
        self.start = time.monotonic()
        self.start_epoch_ms = time.time() * 1000
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.out = harness.Lines(self.proc.stderr, echo=False)

    def painted(self):
        """Milliseconds from the spawn to the painted page, and the page's report."""
        found = self.out.wait_for(PAINTED, timeout=90)
        if found is None:
            raise RuntimeError(f"{self.proc.args[0]} never reported a painted page")
        return (time.monotonic() - self.start) * 1000, json.loads(found.group(1))

    def close(self):
        harness.stop(self.proc)
        self.out.thread.join(5)
        self.box.cleanup()


def bare_env(rasterizer):
    return {CPU_VARIABLE: "1"} if rasterizer == "cpu" else {}


def one_run(binary, settle, extra_env=None):
    run = Running(binary, extra_env)
    try:
        painted_ms, report = run.painted()
        # The page's own clock: from its navigation start to the painted frame.
        in_page_ms = report.get("paintedAtMs", 0)
        to_page_ms = report["timeOrigin"] - run.start_epoch_ms if "timeOrigin" in report else 0
        time.sleep(settle)
        main = memory(run.proc.pid)
        others = [m for m in (memory(p) for p in descendants(run.proc.pid)) if m]
        return {
            "painted_ms": painted_ms, "to_page_ms": to_page_ms, "in_page_ms": in_page_ms,
            "rasterizer": report.get("rasterizer"),
            "main_rss": main[1], "main_pss": main[2],
            "web_rss": sum(m[1] for m in others), "web_pss": sum(m[2] for m in others),
            "total_pss": main[2] + sum(m[2] for m in others),
            "processes": [main[0]] + sorted(m[0] for m in others),
        }
    finally:
        run.close()


def idle(programs, rasterizer, after, seconds, by_thread=False):
    """Both programs side by side: CPU per cent and wake-ups per second over `seconds`."""
    runs = {}
    try:
        for name, binary in programs.items():
            runs[name] = Running(binary, bare_env(rasterizer) if name != "corvanthe" else None)
        for run in runs.values():
            run.painted()
        time.sleep(after)
        first = {name: activity(run.proc.pid) for name, run in runs.items()}
        time.sleep(seconds)
        last = {name: activity(run.proc.pid) for name, run in runs.items()}
    finally:
        for run in runs.values():
            run.close()
    figures = {}
    for name in runs:
        deltas = switch_deltas(first[name][1], last[name][1])
        figures[name] = ((last[name][0] - first[name][0]) / seconds * 100, sum(deltas.values()) / seconds)
        if by_thread:
            for key, count in sorted(deltas.items(), key=lambda kv: -kv[1]):
                if count:
                    print(f"  {name}: {key[0]} {key[2]} {key[3]}: {count}")
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corvanthe")
    parser.add_argument("bare")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--idle", type=float, default=60.0, help="seconds of idle measurement; 0 skips it")
    parser.add_argument("--idle-after", type=float, default=15.0)
    parser.add_argument("--by-thread", action="store_true", help="list the idle wake-ups of each thread")
    args = parser.parse_args()
    harness.in_session(os.path.abspath(__file__), sys.argv[1:])

    programs = {"corvanthe": os.path.abspath(args.corvanthe), "bare WebKitWebView": os.path.abspath(args.bare)}
    results = {name: [] for name in programs}
    load_before = os.getloadavg()
    for _ in range(args.runs):
        ours = one_run(programs["corvanthe"], args.settle)
        results["corvanthe"].append(ours)
        results["bare WebKitWebView"].append(one_run(programs["bare WebKitWebView"], args.settle,
                                                     bare_env(ours["rasterizer"])))
    rasterizers = sorted({r["rasterizer"] for r in results["corvanthe"]})

    print(f"{args.runs} runs each, settle {args.settle:.1f} s, rasteriser {', '.join(map(str, rasterizers))}"
          f" (the bare view's the same), medians (MiB = 1024 KiB):")
    print(f"{'program':<20} {'first paint ms':>14} {'main RSS':>9} {'main PSS':>9} {'web RSS':>9} {'web PSS':>9}"
          f" {'total PSS':>10}")
    mib = lambda kib: f"{kib / 1024:.1f}"  # noqa: E731
    for name, runs in results.items():
        med = lambda key: statistics.median(r[key] for r in runs)  # noqa: E731, B023
        print(f"{name:<20} {med('painted_ms'):>14.0f} {mib(med('main_rss')):>9} {mib(med('main_pss')):>9} "
              f"{mib(med('web_rss')):>9} {mib(med('web_pss')):>9} {mib(med('total_pss')):>10}")
        print(f"{'':<20} processes: {', '.join(runs[0]['processes'])}; spawn to navigation"
              f" {med('to_page_ms'):.0f} ms, navigation to paint {med('in_page_ms'):.0f} ms")
    pairs = list(zip(results["corvanthe"], results["bare WebKitWebView"]))
    paint_ratio = statistics.median(a["painted_ms"] / b["painted_ms"] for a, b in pairs)
    memory_ratio = statistics.median(a["total_pss"] / b["total_pss"] for a, b in pairs)
    print("rounds (first paint ms, ours / bare): " + ", ".join(f"{a['painted_ms']:.0f}/{b['painted_ms']:.0f}" for a, b in pairs))
    # RSS does not depend on what other processes of the machine share with these.
    rss = lambda r: r["main_rss"] + r["web_rss"]  # noqa: E731
    rss_ratio = statistics.median(rss(a) / rss(b) for a, b in pairs)
    print(f"paired ratios (median of {len(pairs)}): first paint {paint_ratio:.2f}x, total PSS {memory_ratio:.2f}x,"
          f" total RSS {rss_ratio:.2f}x")
    print(f"load average before / after: {' '.join(f'{v:.1f}' for v in load_before)} /"
          f" {' '.join(f'{v:.1f}' for v in os.getloadavg())} ({os.cpu_count()} cores)")

    if args.idle > 0:
        figures = idle(programs, rasterizers[0] if rasterizers else None, args.idle_after, args.idle, args.by_thread)
        print(f"idle over {args.idle:.0f} s from {args.idle_after:.0f} s after the first paint, side by side:")
        for name, (cpu, wakeups) in figures.items():
            print(f"{name:<20} CPU {cpu:6.2f} %   wake-ups {wakeups:6.1f} /s")
        ours, bare = figures["corvanthe"], figures["bare WebKitWebView"]
        ratio = lambda a, b: f"{a / b:.2f}x" if b > 0 else "n/a"  # noqa: E731
        print(f"idle ratios: CPU {ratio(ours[0], bare[0])}, wake-ups {ratio(ours[1], bare[1])};"
              f" load average now {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
