"""Shared pieces of the end-to-end tests of the desktop program.

Each test runs inside its own X server and session bus (it re-executes itself under
`xvfb-run -a dbus-run-session --`), with HOME and the XDG folders in a fresh temporary
folder, a test application id of its own and stub desktop tools first on PATH.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BOOT_LINE = re.compile(r"^corvanthe: interface booted (\{.*\})\s*$")
# WebKit prints the page's console as "CONSOLE <source> <level> <text>".
CONSOLE_ERROR = re.compile(r"CONSOLE\b.*\bERROR\b")


def in_session(script, argv):
    """Re-runs the calling script inside a private X server and session bus, once."""
    if os.environ.get("CORVANTHE_TEST_SESSION") == "1":
        return
    env = dict(os.environ, CORVANTHE_TEST_SESSION="1")
    start = 100 + os.getpid() % 800  # spread parallel runs over display numbers
    cmd = ["xvfb-run", "-a", "-n", str(start), "-s", "-screen 0 1280x800x24",
           "dbus-run-session", "--", sys.executable, script] + argv
    sys.exit(subprocess.call(cmd, env=env))


STUB = """#!/bin/sh
printf '%s\\n' "$0 $*" >> "{log}"
exit 0
"""


class Sandbox:
    """A temporary home with the XDG folders and stub desktop tools."""

    def __init__(self, tag):
        self.root = tempfile.mkdtemp(prefix=f"cv-{tag}-")
        self.bin = os.path.join(self.root, "bin")
        self.tool_log = os.path.join(self.root, "tools.log")
        os.makedirs(self.bin)
        for tool in ("xdg-open", "xdg-mime", "update-desktop-database"):
            path = os.path.join(self.bin, tool)
            with open(path, "w") as f:
                f.write(STUB.format(log=self.tool_log))
            os.chmod(path, 0o755)
        run = os.path.join(self.root, "run")
        os.makedirs(run, mode=0o700)
        self.app_id = f"dev.merrow.corvanthe.Test{tag.capitalize()}{os.getpid()}"
        self.env = dict(
            os.environ,
            HOME=self.root,
            XDG_CONFIG_HOME=os.path.join(self.root, ".config"),
            XDG_DATA_HOME=os.path.join(self.root, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(self.root, ".cache"),
            XDG_RUNTIME_DIR=run,
            PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
            CORVANTHE_TEST_MODE="1",
            CORVANTHE_APP_ID=self.app_id,
            NO_AT_BRIDGE="1",
        )

    @property
    def config_file(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "corvanthe", "config.json")

    def write_config(self, **settings):
        config = {"customPaths": [], "defaultChannel": "release"}
        config.update(settings)
        os.makedirs(os.path.dirname(self.config_file), exist_ok=True)
        with open(self.config_file, "w") as f:
            json.dump(config, f, indent=2)

    def tool_calls(self):
        try:
            with open(self.tool_log) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Lines:
    """Collects a stream's lines on a thread; waits for a matching line."""

    def __init__(self, stream, echo=True):
        self.lines = []
        self.cond = threading.Condition()
        self.closed = False
        self.echo = echo
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if self.echo:
                print(f"  | {line}", file=sys.stderr)
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, pattern, timeout, start=0):
        """The first match at or after line `start`, or None when the time is up or the stream ends."""
        deadline = time.monotonic() + timeout
        with self.cond:
            index = start
            while True:
                while index < len(self.lines):
                    match = pattern.search(self.lines[index])
                    if match:
                        return match
                    index += 1
                remaining = deadline - time.monotonic()
                if self.closed or remaining <= 0:
                    return None
                self.cond.wait(remaining)

    def console_errors(self):
        with self.cond:
            return [line for line in self.lines if CONSOLE_ERROR.search(line)]


def wait_until(check, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc, timeout=10):
    """Ends a process this test started (by its id) and waits for it."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except (FileNotFoundError, IndexError):
        return False


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (FileNotFoundError, IndexError, ValueError):
            continue
    return found


class Failures:
    def __init__(self):
        self.items = []
        self.ok = 0

    def check(self, condition, message):
        status = "ok" if condition else "FAIL"
        print(f"[{status}] {message}", file=sys.stderr)
        if condition:
            self.ok += 1
        else:
            self.items.append(message)
        return condition

    def finish(self):
        if self.items:
            print(f"checks: {self.ok} ok, {len(self.items)} failing", file=sys.stderr)
            for item in self.items:
                print(f"  - {item}", file=sys.stderr)
            sys.exit(1)
        print(f"checks: {self.ok} ok, none failing", file=sys.stderr)
