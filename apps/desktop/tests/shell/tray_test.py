#!/usr/bin/env python3
"""End-to-end test of the tray on the real program driven through WebKitWebDriver, on a
session bus of the test's own (`dbus-daemon --session`) with a StatusNotifierWatcher of our
own (CORVANTHE_SNI_WATCHER, tests/shell/sni_watcher.cpp):

- the program registers its StatusNotifierItem with the watcher;
- the item's tooltip reads "Corvanthe — WoW Addon Manager", it carries the icon and names
  its exported menu, whose items are "Open Corvanthe", "Check Addon Updates" and
  "Quit Corvanthe";
- a window closed to the tray stays hidden on `SecondaryActivate` (a middle click) and comes
  back on `Activate` (a left click);
- "Check Addon Updates" shows the hidden window and sends "tray-check-updates";
- "Quit Corvanthe" ends the program; the watcher saw one item only;
- started while no watcher answers, the program registers its own item (and only it) with a
  watcher that comes later.

    tray_test.py PATH_TO_CORVANTHE PATH_TO_WEBKITWEBDRIVER
"""
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REGISTERED = re.compile(r"^registered (\S+) (\S+)$")
ITEM = "org.kde.StatusNotifierItem"
TOOLTIP = "Corvanthe \u2014 WoW Addon Manager"
MENU_ITEM = re.compile(r"\((\d+), \{[^}]*'label': <'([^']*)'>")


class Bus:
    """`gdbus call` on the test's own bus."""

    def __init__(self, address):
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)

    def call(self, dest, path, method, *args):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                               "--method", method, *args], env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else f"error: {done.stderr.strip()}"

    def item_property(self, dest, name):
        return self.call(dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", ITEM, name)


def main():
    binary, webdriver, _shots = harness.e2e_arguments(__file__)
    watcher_bin = os.environ["CORVANTHE_SNI_WATCHER"]

    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = daemon.stdout.readline().decode().strip()
    bus = Bus(address)
    watcher = subprocess.Popen([watcher_bin], env=bus.env, stdout=subprocess.PIPE)
    events = harness.Lines(watcher.stdout)
    box = harness.Sandbox("tray")
    box.env["DBUS_SESSION_BUS_ADDRESS"] = address
    box.write_config(closeToTray=True)
    checks = harness.Failures()
    web = None
    try:
        checks.check(address.startswith("unix:") and events.wait_for(re.compile("^ready$"), 30),
                     f"a bus and a watcher of our own ({address})")
        web = harness.WebDriver(webdriver, box.env)
        driver = web.driver
        program = harness.Program(binary, web)
        program.start(checks, "run")

        registered = events.wait_for(REGISTERED, 30)
        checks.check(registered is not None, "the program registers its item with the watcher")
        if registered is None:
            return harness.finish(checks, web.out)
        service = registered.group(2)
        checks.check(service.startswith("org.kde.StatusNotifierItem-"), f"under a name of its own ({service})")

        tooltip = bus.item_property(service, "ToolTip")
        checks.check(f"'{TOOLTIP}', '')" in tooltip, f"the tooltip ({tooltip[-80:]})")
        pixmap = bus.item_property(service, "IconPixmap")
        checks.check(pixmap.startswith("(<[(64, 64, [byte 0x"), f"the icon's pixels ({pixmap[:40]})")
        shown = {name: bus.item_property(service, name) for name in ("Status", "Category", "ItemIsMenu", "Menu")}
        checks.check(shown == {"Status": "(<'Active'>,)", "Category": "(<'ApplicationStatus'>,)",
                               "ItemIsMenu": "(<false>,)", "Menu": "(<objectpath '/MenuBar'>,)"},
                     f"the item's status and menu ({shown})")

        layout = bus.call(service, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
        items = {label: item_id for item_id, label in MENU_ITEM.findall(layout)}
        checks.check(list(items) == ["Open Corvanthe", "Check Addon Updates", "Quit Corvanthe"],
                     f"the menu's items, in order ({layout[:300]})")

        visibility = "return document.visibilityState;"
        driver.run("window.close();")
        hidden = harness.wait_until(lambda: driver.run(visibility) == "hidden", 30)
        checks.check(hidden and harness.process_alive(program.pid), "the window closes to the tray")
        bus.call(service, "/StatusNotifierItem", f"{ITEM}.SecondaryActivate", "0", "0")
        time.sleep(1)
        checks.check(driver.run(visibility) == "hidden", "a middle click leaves it hidden")
        answer = bus.call(service, "/StatusNotifierItem", f"{ITEM}.Activate", "0", "0")
        back = harness.wait_until(lambda: driver.run(visibility) == "visible", 30)
        checks.check(answer == "()" and back, f"a left click (Activate) shows the window ({answer})")

        driver.run_async("const done = arguments[arguments.length - 1]; window.__cvTrayChecks = 0;"
                         "window.__CORVANTHE__.listen('tray-check-updates', () => { window.__cvTrayChecks += 1; })"
                         ".then(() => done(true));")
        driver.run("window.close();")
        harness.wait_until(lambda: driver.run(visibility) == "hidden", 30)
        bus.call(service, "/MenuBar", "com.canonical.dbusmenu.Event", items.get("Check Addon Updates", "0"),
                 "clicked", "<0>", "0")
        checked = harness.wait_until(lambda: driver.run(visibility) == "visible"
                                     and driver.run("return window.__cvTrayChecks;") == 1, 30)
        checks.check(checked, "Check Addon Updates shows the window and asks for the check")

        bus.call(service, "/MenuBar", "com.canonical.dbusmenu.Event", items.get("Quit Corvanthe", "0"),
                 "clicked", "<0>", "0")
        ended = harness.wait_until(lambda: not harness.process_alive(program.pid), 30)
        checks.check(ended, "Quit Corvanthe ends the program")
        count = len([line for line in events.lines if REGISTERED.search(line)])
        checks.check(count == 1, f"one item only: no AppIndicator beside it while the watcher answers ({count})")

        # A watcher that comes after the program (a panel started later): the stand-in
        # AppIndicator gives way and the program's own item registers.
        harness.stop(watcher)
        driver.end()  # the session of the program that quit
        program.start(checks, "second run, without a watcher")
        time.sleep(1)
        watcher = subprocess.Popen([watcher_bin], env=bus.env, stdout=subprocess.PIPE)
        events = harness.Lines(watcher.stdout)
        late = events.wait_for(REGISTERED, 30)
        time.sleep(1)
        services = [REGISTERED.search(line).group(2) for line in events.lines if REGISTERED.search(line)]
        checks.check(late is not None and len(services) == 1 and services[0].startswith("org.kde.StatusNotifierItem-")
                     and bus.item_property(services[0], "Status") == "(<'Active'>,)",
                     f"a later watcher gets the program's own item, once ({services})")
    finally:
        if web:
            web.close()
        harness.stop(watcher)
        harness.stop(daemon)
        box.cleanup()

    return harness.finish(checks, web.out)


if __name__ == "__main__":
    sys.exit(main())
