"""Shared pieces of the end-to-end tests of the desktop program.

Each test runs inside its own X server and session bus (it re-executes itself under
`xvfb-run -a dbus-run-session --`), with HOME and the XDG folders in a fresh temporary
folder, a test application id of its own and stub desktop tools first on PATH.
"""
import base64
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
import urllib.error
import urllib.parse
import urllib.request

BOOT_LINE = re.compile(r"^corvanthe: interface booted (\{.*\})\s*$")
# The .build.info of a retail install of the fake homes.
RETAIL_BUILD_INFO = ("Branch!STRING:0|Active!DEC:1|Version!STRING:0|Product!STRING:0\n"
                     "us|1|12.0.1.63534|wow\n")
# WebKit prints the page's console as "CONSOLE <source> <level> <text>".
CONSOLE_ERROR = re.compile(r"CONSOLE\b.*\bERROR\b")
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|: runtime error: ")


def in_session(script, argv, screen="1280x800"):
    """Re-runs the calling script inside a private X server (of `screen` pixels) and session
    bus, once."""
    if os.environ.get("CORVANTHE_TEST_SESSION") == "1":
        return
    env = dict(os.environ, CORVANTHE_TEST_SESSION="1")
    start = 100 + os.getpid() % 800  # spread parallel runs over display numbers
    cmd = ["xvfb-run", "-a", "-n", str(start), "-s", f"-screen 0 {screen}x24",
           "dbus-run-session", "--", sys.executable, script] + argv
    sys.exit(subprocess.call(cmd, env=env))


def e2e_arguments(script, screen="1280x800"):
    """Re-runs `script` in a session of its own (`in_session`), then answers its arguments
    there: the program (an absolute path), the WebKitWebDriver and the screenshot folder (or
    None)."""
    in_session(os.path.abspath(script), sys.argv[1:], screen)
    return os.path.abspath(sys.argv[1]), sys.argv[2], screenshot_folder()


def screenshot_folder():
    """Where the test saves its screenshots: the third argument, else CORVANTHE_E2E_SCREENSHOTS
    (made when missing); None when neither names a folder."""
    folder = sys.argv[3] if len(sys.argv) > 3 else os.environ.get("CORVANTHE_E2E_SCREENSHOTS")
    if not folder:
        return None
    os.makedirs(folder, exist_ok=True)
    return folder


def touch(path, text=""):
    """Writes `text` to `path`, making its folders."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


STUB = """#!/bin/sh
printf '%s\\n' "$0 $*" >> "{log}"
exit 0
"""


# The window sizes every screen is checked and photographed at, the usual one first.
SCREEN_SIZES = ((1060, 680), (800, 600), (1600, 1000))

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


def retail_install(root):
    """A retail install in the Wine prefix below `root`: its Wow.exe, its .build.info and an
    empty AddOns folder; answers the install folder and the AddOns folder."""
    wow = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    touch(os.path.join(wow, "_retail_", "Wow.exe"))
    touch(os.path.join(wow, ".build.info"), RETAIL_BUILD_INFO)
    addons = os.path.join(wow, "_retail_", "Interface", "AddOns")
    os.makedirs(addons)
    return wow, addons


def wtf_home(root):
    """A retail install whose WTF folder holds Config.wtf and SavedVariables files of several
    sizes, one over 5 MB with its .bak; answers the WTF folder."""
    wow = os.path.join(root, ".wine/drive_c/Program Files (x86)/World of Warcraft")
    touch(os.path.join(wow, ".build.info"), RETAIL_BUILD_INFO)
    retail = os.path.join(wow, "_retail_")
    touch(os.path.join(retail, "Wow.exe"))
    os.makedirs(os.path.join(retail, "Interface", "AddOns"))
    wtf = os.path.join(retail, "WTF")
    touch(os.path.join(wtf, "Config.wtf"), 'SET textLocale "enUS"\n')
    saved = os.path.join(wtf, "Account", "ANN", "SavedVariables")
    touch(os.path.join(saved, "Details.lua"), "x" * (6 * 1024 * 1024))
    touch(os.path.join(saved, "Details.lua.bak"), "x" * 1000)
    touch(os.path.join(wtf, "Account", "ANN", "Realm", "Hero", "SavedVariables", "WeakAuras.lua"), "w" * 300000)
    touch(os.path.join(saved, "Bagnon.lua"), "b" * 40000)
    return wtf


def companion_cooldown(key, name, profession, ready_at, recorded_at, duration=None):
    """One cooldown of a character in the companion's saved variables."""
    lasting = f'\t\t\t\t\t["duration"] = {duration},\n' if duration is not None else ""
    return (f'\t\t\t\t["{key}"] = {{\n'
            f'\t\t\t\t\t["name"] = "{name}",\n'
            f'\t\t\t\t\t["profession"] = "{profession}",\n'
            f'\t\t\t\t\t["readyAt"] = {ready_at},\n'
            f'{lasting}'
            f'\t\t\t\t\t["recordedAt"] = {recorded_at},\n'
            f'\t\t\t\t}},\n')


def arcanite_transmute(now):
    """An alchemist's arcanite transmute recorded at `now`, ready 20 hours later."""
    return companion_cooldown("cd:transmute: arcanite", "Transmute: Arcanite", "Alchemy", now + 20 * 3600, now,
                              duration=72000)


def companion_character(realm, name, now, cooldowns, class_name="MAGE", level=60):
    """One character of the companion's saved variables, last seen at `now`, with its
    `cooldowns` (from companion_cooldown)."""
    return (f'\t\t["{realm} - {name}"] = {{\n'
            f'\t\t\t["name"] = "{name}",\n'
            f'\t\t\t["realm"] = "{realm}",\n'
            f'\t\t\t["class"] = "{class_name}",\n'
            f'\t\t\t["level"] = {level},\n'
            f'\t\t\t["lastSeen"] = {now},\n'
            f'\t\t\t["cooldowns"] = {{\n'
            + "".join(cooldowns) +
            '\t\t\t},\n'
            '\t\t},\n')


def companion_saved_variables(*characters):
    """CorvantheCompanion.lua as the companion writes it, holding `characters` (from
    companion_character)."""
    return ('\nCorvantheCompanionDB = {\n'
            '\t["characters"] = {\n'
            + "".join(characters) +
            '\t},\n'
            '\t["schemaVersion"] = 3,\n'
            '}\n')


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

    def sanitizer_reports(self):
        """The first line of every AddressSanitizer, UndefinedBehaviorSanitizer or
        ThreadSanitizer report (a program built with them prints these on standard error)."""
        with self.cond:
            return [line for line in self.lines if SANITIZER_REPORT.search(line)]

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
    except (OSError, IndexError):
        # Gone between the open and the read (ESRCH) counts as gone too.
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
        except (OSError, IndexError, ValueError):
            continue
    return found


def finish(checks, *outputs):
    """The last check, that the page's console (in the `Lines` of `outputs`) showed no error,
    then the summary of `checks`."""
    errors = [line for out in outputs for line in out.console_errors()]
    checks.check(not errors, f"no console error in the page ({errors})")
    reports = [line for out in outputs for line in out.sanitizer_reports()]
    checks.check(not reports, f"no sanitizer report from the program ({reports})")
    return checks.finish()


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


class Driver:
    """A WebKitWebDriver session spoken to over plain HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode("utf-8", "replace")
            raise RuntimeError(f"{method} {path}: HTTP {error.code}: {detail}") from None

    def start(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "Corvanthe",
            "webkitgtk:browserOptions": {"binary": binary, "args": args},
        }}}
        value = self.call("POST", "/session", caps, timeout=90)
        self.session = value["sessionId"]
        return value

    def up(self):
        try:
            return self.call("GET", "/status", timeout=2) is not None
        except Exception:
            return False

    def end(self):
        try:
            if self.session:
                self.call("DELETE", f"/session/{self.session}", timeout=20)
        except Exception:
            pass
        self.session = None

    def s(self, path):
        return f"/session/{self.session}{path}"

    def run(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.call("POST", self.s("/execute/async"), {"script": script, "args": list(args)})

    def find(self, css):
        """The WebDriver reference of the first element matching `css`."""
        found = self.call("POST", self.s("/element"), {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def type_into(self, css, text):
        self.call("POST", self.s(f"/element/{self.find(css)}/value"), {"text": text})

    def chord(self, modifier, key):
        """Presses `key` with `modifier` held, through the actions endpoint (real key events)."""
        keys = [{"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": key},
                {"type": "keyUp", "value": key}, {"type": "keyUp", "value": modifier}]
        self.call("POST", self.s("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
        self.call("DELETE", self.s("/actions"))

    def resize(self, width, height):
        """Moves the window to the screen's corner at WIDTH x HEIGHT and waits until the page
        has taken the new width."""
        self.call("POST", self.s("/window/rect"), {"x": 0, "y": 0, "width": width, "height": height})
        wait_until(lambda: abs(self.run("return window.innerWidth;") - width) < 40, 10)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", self.s("/screenshot"))))


class WebDriver:
    """A WebKitWebDriver of the test's own on a free port, up and answering. `env` (with
    CORVANTHE_AUTOMATION) is the environment of the driver and of the program it starts;
    `out` collects the driver's output, where the page's console shows too."""

    def __init__(self, path, env):
        port = free_port()
        self.proc = subprocess.Popen([path, f"--port={port}"], env=dict(env, CORVANTHE_AUTOMATION="1"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.out = Lines(self.proc.stderr)
        self.driver = Driver(port)
        wait_until(self.driver.up, timeout=30)

    def programs(self, binary):
        """The ids of the driver's child processes that run `binary`."""
        return [p for p in children_of(self.proc.pid) if exe_of(p) == binary]

    def close(self):
        """Ends the session, then the driver, and reads its output to the end."""
        self.driver.end()
        stop(self.proc)
        self.out.thread.join(5)


class Program:
    """One run of the program under a session of `webdriver`."""

    def __init__(self, binary, webdriver):
        self.binary = binary
        self.webdriver = webdriver
        self.driver = webdriver.driver
        self.pid = None

    def start(self, checks, label):
        out = self.webdriver.out
        start_line = len(out.lines)
        self.driver.start(self.binary, [])
        pids = wait_until(lambda: self.webdriver.programs(self.binary), 30)
        self.pid = pids[0] if pids else None
        booted = out.wait_for(BOOT_LINE, timeout=90, start=start_line) is not None
        ready = wait_until(
            lambda: self.driver.run("return document.getElementById('app').dataset.booted;") == "ready", 60)
        checks.check(booted and ready, f"{label}: the interface booted")

    def stop(self):
        self.driver.end()
        if self.pid and not wait_until(lambda: not process_alive(self.pid), 30):
            os.kill(self.pid, 15)
            wait_until(lambda: not process_alive(self.pid), 10)


def settle_for_screenshot(driver, x=1000, y=20):
    """Moves the pointer off the page's items (to `x`, `y`) and waits for two painted frames."""
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse", "actions": [
        {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}]}]})
    driver.call("DELETE", driver.s("/actions"))
    driver.run_async("const done = arguments[arguments.length - 1];"
                     "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def toast(driver):
    """The toast's text, '' when there is none."""
    return driver.run("const t = document.querySelector('.cv-toast-text'); return t ? t.innerText : '';")


def watch_toasts(driver):
    """Starts a record of every text the toast shows from now on (a status clears itself after
    4.5 s, so a check that polls could miss it on a loaded machine); `toasts_seen` reads it."""
    driver.run(
        "window.__cvToastsSeen = []; if (window.__cvToastWatch) window.__cvToastWatch.disconnect();"
        "const note = () => { const t = document.getElementById('cv-toast');"
        "  const text = t && !t.hidden ? t.querySelector('.cv-toast-text').textContent : '';"
        "  const seen = window.__cvToastsSeen; if (text && seen[seen.length - 1] !== text) seen.push(text); };"
        "window.__cvToastWatch = new MutationObserver(note);"
        "window.__cvToastWatch.observe(document.getElementById('cv-toast'), {subtree: true, childList: true, characterData: true, attributes: true});"
        "note();")


def toasts_seen(driver):
    """The texts the toast showed since `watch_toasts`, in order."""
    return driver.run("return window.__cvToastsSeen || [];")


ESCAPE = "\ue00c"


def press_escape(driver):
    """Presses and releases Escape as real key events."""
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}]}]})
    driver.call("DELETE", driver.s("/actions"))


def opened_urls(box):
    """The addresses handed to the desktop's opener (the sandbox's xdg-open), in order."""
    urls = []
    for line in box.tool_calls():
        words = line.split(" ")
        if len(words) >= 2 and os.path.basename(words[0]) == "xdg-open":
            urls.append(" ".join(words[1:]))
    return urls


def wait_for_opened(box, url, timeout=15):
    """Waits until the opener was handed `url`."""
    return wait_until(lambda: url in opened_urls(box), timeout)


def wait_for_scan(driver, timeout=30):
    """Waits until the shell runs no scan of the installed add-ons."""
    return wait_until(lambda: not driver.run("return !!window.__CORVANTHE_SHELL__.state.busy.scan;"), timeout)


CONTROL = "\ue009"


def invoke(driver, command, args):
    """Calls a command through the page's bridge; answers ("ok", value) or ("error", text)."""
    return driver.run_async(
        "const done = arguments[arguments.length - 1];"
        "window.__CORVANTHE__.invoke(arguments[0], arguments[1])"
        ".then(v => done(['ok', v]), e => done(['error', String(e)]));",
        command, args)


def shell_state(driver, *keys):
    """Fields of the interface shell's state, as JSON values."""
    return driver.run("const s = window.__CORVANTHE_SHELL__ && window.__CORVANTHE_SHELL__.state;"
                      "return s ? arguments[0].map(k => JSON.parse(JSON.stringify(s[k] ?? null))) : null;",
                      list(keys))


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def allow_page_origin(handler):
    """Lets the window's page read the answer, as the web service does: the interface
    fetches some of its reads itself."""
    if handler.headers.get("Origin"):
        handler.send_header("Access-Control-Allow-Origin", handler.headers["Origin"])
        handler.send_header("Vary", "Origin")


class Gate:
    """Holds the second half of an answer until `open()`: a download that stays in flight
    while the test looks at it. `waiting` counts the answers held right now."""

    def __init__(self):
        self.event = threading.Event()
        self.cond = threading.Condition()
        self.waiting = 0

    def hold(self, timeout=30):
        with self.cond:
            self.waiting += 1
            self.cond.notify_all()
        try:
            self.event.wait(timeout)
        finally:
            with self.cond:
                self.waiting -= 1

    def wait_for(self, count, timeout):
        """True once `count` answers are held at the same time."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.waiting < count:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self.cond.wait(remaining)
            return True

    def open(self):
        self.event.set()


class FakeService:
    """A loopback HTTP server of the test's own: answers each path from `routes` (path to
    (status, content type, body bytes), or to a function of (query, request body) giving
    that triple), 404 otherwise, for GET and POST alike, and records every request it saw
    as (path, query, headers, body). A route with a `Gate` sends the first half of its body
    and the rest once the gate opens."""

    def __init__(self):
        import http.server

        service = self
        self.routes = {}
        self.seen = []
        self.lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the server's own name)
                path, _, query = self.path.partition("?")
                length = int(self.headers.get("Content-Length") or 0)
                sent = self.rfile.read(length) if length else b""
                with service.lock:
                    service.seen.append((path, query, {k.lower(): v for k, v in self.headers.items()}, sent))
                    route = service.routes.get(path, (404, "text/plain", b"not found", None))
                status, content_type, body, gate = route
                if callable(body):
                    status, content_type, body = body(query, sent)
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                allow_page_origin(self)
                self.end_headers()
                if gate is None:
                    self.wfile.write(body)
                    return
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                gate.hold()
                self.wfile.write(body[half:])

            do_POST = do_GET  # noqa: N815

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def route(self, path, status=200, body=b"", content_type="application/json", gate=None):
        """`body`: bytes, text, a JSON value, or a function of (query, request body) that
        answers (status, content type, bytes)."""
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        with self.lock:
            self.routes[path] = (status, content_type, body, gate)

    def drop(self, path):
        with self.lock:
            self.routes.pop(path, None)

    def requests(self, path):
        with self.lock:
            return [(q, h) for p, q, h, _ in self.seen if p == path]

    def bodies(self, path):
        with self.lock:
            return [b for p, _, _, b in self.seen if p == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)


# What a failing web service answers, and the words of the program's sentence for a service
# that could not be reached.
HTML_500 = (500, b"<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html")
REACH = "could not be reached. Check your internet connection and try again."


def text_of(driver, css):
    """The text of the first element at `css`, or the empty text when none is there."""
    return driver.run("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", css)


def serve_from(driver, checks, url):
    """Points the settings' web service at `url` (the fake, or a port nobody listens on)."""
    done = driver.run_async(
        "const done = arguments[arguments.length - 1]; const s = window.__CORVANTHE_SHELL__;"
        "s.saveSettings({ ...s.state.settings, marketServerUrl: arguments[0] }).then(() => done(true), e => done(String(e)));", url)
    checks.check(done is True, f"the settings name {url} ({done})")


class WebService:
    """A loopback HTTP server of the test's own for a web service that keeps state. Every
    request, whatever its method, is recorded in `seen` (method, path, query, the
    Authorization header, and what `details` adds) and answered by the subclass's
    `route(method, path, query, headers, body bytes)`: (status, JSON value or None for no
    body) or (status, bytes, content type)."""

    def __init__(self):
        import http.server

        self.lock = threading.Lock()
        self.seen = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                url = urllib.parse.urlsplit(self.path)
                entry = {"method": self.command, "path": url.path, "query": url.query,
                         "auth": self.headers.get("Authorization")}
                entry.update(service.details(self.headers, body))
                with service.lock:
                    service.seen.append(entry)
                reply = service.route(self.command, url.path, url.query, self.headers, body)
                if len(reply) == 3:
                    status, data, content_type = reply
                else:
                    status, value = reply
                    data, content_type = b"" if value is None else json.dumps(value).encode(), "application/json"
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                allow_page_origin(self)
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_DELETE = do_PUT = handle_any  # noqa: N815

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def details(self, headers, body):
        """More of a request to keep in `seen`."""
        return {}

    def requests(self, method, path):
        with self.lock:
            return [r for r in self.seen if r["method"] == method and r["path"] == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def account_reply(service, path, authorized, user):
    """The reply of a fake web service to the account reads the shell makes when it holds a
    session of `user` (`authorized` when the request carried its bearer), or None for other
    paths."""
    if path == "/api/v1/auth/config":
        return 200, {"bnetConfigured": True, "loginUrl": service.base + "/auth/login", "callbackUrl": ""}
    if path == "/api/v1/auth/me":
        return (200, user) if authorized else (401, {"error": "Signed out"})
    if path == "/api/v1/armory/my-characters":
        return 200, {"characters": [], "hasBnetProfileScope": True}
    return None


def plugin(driver, name, op, args=None):
    """Calls a desktop operation through the page; answers ("ok", value) or ("error", text)."""
    return driver.run_async(
        "const done = arguments[arguments.length - 1];"
        "window.__CORVANTHE__.plugin(arguments[0], arguments[1], arguments[2])"
        ".then(v => done(['ok', v]), e => done(['error', String(e)]));",
        name, op, args or {})


class MinisignKey:
    """A fresh Ed25519 key pair in minisign's formats; the signing itself is done by the
    openssl command line tool."""

    def __init__(self, folder, key_id=b"\x11\x22\x33\x44\x55\x66\x77\x88"):
        self.folder = folder
        self.key_id = key_id
        self.pem = os.path.join(folder, "update-key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.pem], check=True,
                       capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", self.pem, "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
        line = base64.b64encode(b"Ed" + key_id + der[-32:]).decode()
        self.public_file = f"untrusted comment: minisign public key\n{line}\n"

    def public_base64(self):
        return base64.b64encode(self.public_file.encode()).decode()

    def _sign(self, data):
        path = os.path.join(self.folder, "to-sign.bin")
        with open(path, "wb") as f:
            f.write(data)
        return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.pem, "-in", path],
                              check=True, capture_output=True).stdout

    def signature_base64(self, package, trusted="timestamp:1767225600\tfile:Corvanthe.AppImage"):
        import hashlib
        signature = self._sign(hashlib.blake2b(package, digest_size=64).digest())
        global_signature = self._sign(signature + trusted.encode())
        text = ("untrusted comment: signature from minisign secret key\n"
                + base64.b64encode(b"ED" + self.key_id + signature).decode() + "\n"
                + f"trusted comment: {trusted}\n" + base64.b64encode(global_signature).decode() + "\n")
        return base64.b64encode(text.encode()).decode()


# ---- in-place redraw checks --------------------------------------------------------------
# A redraw of the shell, as the program makes one: a toast, then a state change that every
# view is drawn again for (emit). `extra` is more script to run between them (a data refresh
# of the screen under test, e.g. "await window.__CORVANTHE_SHELL__.refreshMarket()").
REDRAW_SCRIPT = (
    "const done = arguments[arguments.length - 1];"
    "const shell = window.__CORVANTHE_SHELL__;"
    "(async () => {"
    "  shell.showStatus('Redraw check ' + Date.now());"
    "  %s;"
    "  shell.emit();"
    "  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "})().then(() => done(true), e => done(String(e)));")


def redraw_shell(driver, extra=""):
    """Makes the shell draw every view again (a toast, `extra`, a state change) and waits for
    two painted frames."""
    return driver.run_async(REDRAW_SCRIPT % (extra or "0"))


def type_keys(driver, text):
    """Types `text` into whatever holds the focus, as real key events."""
    keys = []
    for ch in text:
        keys += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
    driver.call("DELETE", driver.s("/actions"))


def click_at(driver, css):
    """A real click (pointer press and release) in the middle of the first match of `css`."""
    element = driver.find(css)
    driver.call("POST", driver.s(f"/element/{element}/click"), {})


def type_across_redraw(driver, css, first, rest, extra=""):
    """Clicks the field `css`, types `first`, makes the shell redraw, types `rest`. Answers
    (value, focused, caret): the field's value afterwards, whether it still has the focus,
    and its caret position."""
    click_at(driver, css)
    type_keys(driver, first)
    redraw_shell(driver, extra)
    type_keys(driver, rest)
    return driver.run(
        "const f = document.querySelector(arguments[0]);"
        "return f ? [f.value, document.activeElement === f, f.selectionStart ?? -1] : [null, false, -1];", css)


def press_across_redraw(driver, css, extra=""):
    """Presses the pointer on the first match of `css`, makes the shell redraw (with `extra`),
    then releases it: the click must land on the element that is there at release."""
    box = driver.run(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", css)
    move = {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": box[0], "y": box[1]}
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse", "actions": [
        move, {"type": "pointerDown", "button": 0}]}]})
    redraw_shell(driver, extra)
    driver.call("POST", driver.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse", "actions": [
        move, {"type": "pointerUp", "button": 0}]}]})
    driver.call("DELETE", driver.s("/actions"))


def scroll_across_redraw(driver, css, extra=""):
    """Scrolls the list `css` half way, makes the shell redraw; answers (before, after) of its
    scrollTop."""
    before = driver.run(
        "const l = document.querySelector(arguments[0]);"
        "l.scrollTop = Math.floor((l.scrollHeight - l.clientHeight) / 2); return l.scrollTop;", css)
    redraw_shell(driver, extra)
    after = driver.run("const l = document.querySelector(arguments[0]); return l ? l.scrollTop : -1;", css)
    return before, after


# ---- the toast above dialogs -------------------------------------------------------------
TOAST_ON_TOP_SCRIPT = (
    "const done = arguments[arguments.length - 1];"
    "window.__CORVANTHE_SHELL__.showStatus(arguments[0], true);"
    "requestAnimationFrame(() => requestAnimationFrame(() => {"
    "  const toast = document.getElementById('cv-toast');"
    "  const r = toast.getBoundingClientRect();"
    "  const x = r.left + r.width / 2, y = r.top + r.height / 2;"
    "  const hit = document.elementFromPoint(x, y);"
    "  done([!toast.hidden && r.width > 0 && toast.contains(hit), hit ? hit.className || hit.tagName : null,"
    "        [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)],"
    "        r.bottom <= window.innerHeight && r.top >= 0 && r.left >= 0 && r.right <= window.innerWidth]);"
    "}));")


def toast_on_top(driver, text):
    """Raises `text` as an error toast and answers (on top, what is at its centre, its rect,
    inside the window): whether the toast is the topmost element at its own centre."""
    return driver.run_async(TOAST_ON_TOP_SCRIPT, text)
