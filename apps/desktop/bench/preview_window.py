#!/usr/bin/env python3
"""The local combat-log preview in the window: the program under Xvfb, driven through
WebKitWebDriver, previews a generated log (1 GB by default) from its page; printed are the
call's wall time as the page sees it, and the CPU time the program's main thread (the one
that runs GTK and answers the page) spent while it ran, read from /proc before and after.
The median of the rounds is printed; the goal is a main thread busy under 0.3 s.

  CORVANTHE_LOG_GENERATOR=combat_log_generate preview_window.py PROGRAM WEBKITWEBDRIVER

$CORVANTHE_PREVIEW_BENCH_BYTES sets the log's size, $CORVANTHE_PREVIEW_ROUNDS the rounds (3).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
import harness  # noqa: E402


def main_thread_seconds(pid):
    """User plus system CPU time of the process's main thread, in seconds."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    binary, webdriver, _ = harness.e2e_arguments(__file__)
    generator = os.environ["CORVANTHE_LOG_GENERATOR"]
    size = os.environ.get("CORVANTHE_PREVIEW_BENCH_BYTES", "1000000000")
    rounds = int(os.environ.get("CORVANTHE_PREVIEW_ROUNDS", "3"))
    box = harness.Sandbox("previewbench")
    wtf = harness.wtf_home(box.root)
    logs = os.path.join(os.path.dirname(wtf), "Logs")
    os.makedirs(logs)
    log_path = os.path.join(logs, "WoWCombatLog.txt")
    with open(log_path, "wb") as f:
        subprocess.run([generator, "--seed", "7", "--bytes", size], stdout=f, check=True)
    box.write_config(closeToTray=False)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    walls, busy, sizes = [], [], []
    try:
        program.start(checks, "run")
        harness.wait_until(lambda: harness.shell_state(driver, "selectedClientId")[0], 20)
        client = harness.shell_state(driver, "clients")[0][0]
        for _ in range(rounds):
            before = main_thread_seconds(program.pid)
            start = time.monotonic()
            # The answer's length only comes back to the driver: the page keeps the value.
            length = driver.run_async(
                "const done = arguments[arguments.length - 1];"
                "window.__CORVANTHE__.invoke('preview_local_combat_log', arguments[0])"
                ".then(v => done(JSON.stringify(v).length), e => done(-1));",
                {"client": client, "logPath": log_path})
            walls.append(time.monotonic() - start)
            busy.append(main_thread_seconds(program.pid) - before)
            sizes.append(length)
    finally:
        program.stop()
        web.close()
        box.cleanup()
    walls.sort()
    busy.sort()
    print(f"log of {size} bytes, answer of {sizes[-1]} characters")
    print(f"preview in the window: {walls[len(walls) // 2]:.3f} s; main thread busy {busy[len(busy) // 2]:.3f} s"
          f" (median of {rounds}; goal under 0.3 s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
