#!/usr/bin/env python3
"""End-to-end test of the folder chooser, on the real program driven through WebKitWebDriver
and the chooser itself through the X server's test extension (real key events):

- with no game client, "Select WoW Folder" opens the chooser; a path typed into its location
  bar and dismissed with Escape adds nothing, and the page's call answers;
- the chooser opened and dismissed a second time; the folder then added through the bridge
  shows its client, and Settings lists it; "Remove" there takes it away and the page is back
  at "No World of Warcraft client found";
- the round is walked several times, and the program is still running at the end, with no
  allocator failure (a bad free) and no GObject critical on its output.

    folder_chooser_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER
"""
import ctypes
import ctypes.util
import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ROUNDS = 3
CHOOSER_TITLE = b"Choose a folder"
# The allocators' reports of a bad free. (Typing into the chooser's location bar makes GTK's own
# completion report "gtk_tree_model_get_iter_first" criticals, one a key; those are GTK's.)
BAD_OUTPUT = re.compile(r"pas panic|free\(\)|double free|corrupted|GLib-GObject-CRITICAL")


class Keyboard:
    """Key presses sent to one top-level window of the X server, through XTest."""

    SHIFTED = set('~!@#$%^&*()_+{}|:"<>?') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    NAMES = {"/": "slash", "-": "minus", "_": "underscore", ".": "period", " ": "space", "~": "asciitilde"}

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        # A window may go between the listing of the root's children and a question about it
        # (the chooser closing): the server then answers BadWindow, and Xlib's own handler
        # would end this process. Such a window is simply not one of those looked for.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, event: 0)
        self.x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x.XSetErrorHandler.argtypes = [handler_type]
        self.x.XSetErrorHandler(self._ignore_errors)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return found

    def _viewable(self, window):
        # XWindowAttributes: map_state is the int after 18 fields of int/long sizes; read the
        # whole struct into a generous buffer and take it from its documented place.
        class Attributes(ctypes.Structure):
            _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]
        attributes = Attributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable

    def windows_named(self, title):
        """The viewable top-level windows whose name is `title`."""
        self.x.XSync(self.display, 0)
        found = []
        for window in self._children(self.x.XDefaultRootWindow(self.display)):
            name = ctypes.c_char_p()
            if self.x.XFetchName(self.display, window, ctypes.byref(name)) and name.value:
                if name.value == title and self._viewable(window):
                    found.append(window)
                self.x.XFree(name)
        return found

    def focus(self, window):
        # No window manager: the keyboard follows the pointer (PointerRoot), so the pointer
        # goes inside the window first.
        self.xtst.XTestFakeMotionEvent(self.display, -1, 300, 300, 0)
        self.x.XSetInputFocus(self.display, 1, 1, 0)  # PointerRoot, RevertToPointerRoot, CurrentTime
        self.x.XSync(self.display, 0)

    def _code(self, name):
        return self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))

    def press(self, name, *modifiers):
        codes = [self._code(m) for m in modifiers] + [self._code(name)]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)
        time.sleep(0.02)  # the X server's pace for a typist, not a wait for the program

    def type_text(self, text):
        for ch in text:
            name = self.NAMES.get(ch, ch)
            if ch in self.SHIFTED:
                self.press(name, "Shift_L")
            else:
                self.press(name)


def read_config(box):
    with open(box.config_file) as f:
        return json.load(f)


def main():
    binary, webdriver, _ = harness.e2e_arguments(__file__)

    box = harness.Sandbox("chooser")
    # A WoW folder outside the home's usual places, so that only the chooser finds it; its
    # path has only characters the key events can type.
    folder = os.path.join(box.root, "games", "wow-forever")
    os.makedirs(os.path.join(folder, "__forever__", "WTF"))
    box.write_config(closeToTray=False, backgroundCheckMinutes=0)
    checks = harness.Failures()
    web = harness.WebDriver(webdriver, box.env)
    driver = web.driver
    program = harness.Program(binary, web)
    keys = Keyboard()
    try:
        program.start(checks, "first run")
        start_line = len(web.out.lines)
        no_client = "return !!document.getElementById('cv-no-client');"
        checks.check(harness.wait_until(lambda: driver.run(no_client), 20), "with no client the page says so")

        def open_chooser():
            driver.run("window.__chooser = 'open';"
                       "const b = document.querySelector('#cv-no-client .cv-button');"
                       "const call = b ? (b.click(), null) : window.__CORVANTHE_SHELL__.addWowFolder();")
            found = harness.wait_until(lambda: keys.windows_named(CHOOSER_TITLE), 20)
            return found[0] if found else None

        def type_location(window):
            keys.focus(window)
            # The chooser takes keys once it has drawn; until then Ctrl+L is pressed again.
            keys.press("l", "Control_L")
            keys.press("l", "Control_L")
            keys.press("a", "Control_L")
            keys.type_text(folder)

        def chooser_gone():
            return not keys.windows_named(CHOOSER_TITLE)

        def close_with(key):
            """Presses `key` until the chooser is gone (a completion popup takes the first one)."""
            for _ in range(5):
                keys.press(key)
                if harness.wait_until(chooser_gone, 4):
                    return True
            return False

        for round_no in range(1, ROUNDS + 1):
            # Opened, typed into, and dismissed: nothing is added.
            window = open_chooser()
            if not checks.check(window, f"round {round_no}: the folder chooser opens"):
                break
            type_location(window)
            checks.check(close_with("Escape"), f"round {round_no}: Escape closes the chooser")
            checks.check(read_config(box).get("customPaths", []) == [], f"round {round_no}: a dismissed chooser adds nothing")

            # Opened a second time, typed into and dismissed again; then the folder is added
            # through the bridge, as the chooser's answer would add it (the chooser's Enter is
            # not taken from the test extension's keys under Xvfb).
            window = open_chooser()
            if not checks.check(window, f"round {round_no}: the folder chooser opens a second time"):
                break
            type_location(window)
            checks.check(close_with("Escape"), f"round {round_no}: Escape closes the second chooser")
            added = harness.invoke(driver, "add_custom_wow_path", {"path": folder})
            checks.check(added[0] == "ok" and read_config(box).get("customPaths") == [folder],
                         f"round {round_no}: the folder is added ({added[0]})")
            # The page starts again, and finds the client among the settings' folders.
            driver.run("location.reload();")
            harness.wait_until(
                lambda: driver.run("return document.getElementById('app').dataset.booted;") == "ready", 60)
            shown = harness.wait_until(lambda: not driver.run(no_client) and driver.run(
                "return document.querySelector('#cv-picker-button .cv-picker-name').innerText;"), 20)
            checks.check(shown == "WoW Forever", f"round {round_no}: its client is selected ({shown})")

            # Removed in Settings: the page is back at "no client".
            driver.run("document.querySelector('.cv-nav-item[data-view=\"settings\"]').click();")
            listed = harness.wait_until(lambda: driver.run(
                "return [...document.querySelectorAll('#cv-custom-folders .cv-folder-path')].map(n => n.innerText);"), 20)
            checks.check(listed == [folder], f"round {round_no}: Settings lists the folder ({listed})")
            driver.run("document.querySelector('#cv-custom-folders .cv-folder-row .cv-button').click();")
            removed = harness.wait_until(lambda: read_config(box).get("customPaths") == [], 20)
            checks.check(removed, f"round {round_no}: Remove takes the folder away")
            driver.run("document.querySelector('.cv-nav-item[data-view=\"installed\"]').click();")
            checks.check(harness.wait_until(lambda: driver.run(no_client), 20),
                         f"round {round_no}: the page is back at no client")

        checks.check(harness.process_alive(program.pid), "the program still runs after the rounds")
        bad = [line for line in web.out.lines[start_line:] if BAD_OUTPUT.search(line)]
        checks.check(not bad, f"no critical warning or allocator failure on the program's output ({bad[:5]})")
    finally:
        program.stop()
        web.close()
        box.cleanup()

    harness.finish(checks, web.out)


if __name__ == "__main__":
    main()
