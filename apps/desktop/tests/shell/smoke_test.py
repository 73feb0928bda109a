#!/usr/bin/env python3
"""Smoke test of the real program: it starts under Xvfb with a private session bus, the page
boots and answers through the bridge ("get_config", "get_market_catalog"), the deep-link
schemes are registered with the desktop (the .desktop file runs the program, or its AppImage
when it runs from one), and the page's console shows no error.

    smoke_test.py PATH_TO_CORVANTHE
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1])
    harness.in_session(os.path.abspath(__file__), sys.argv[1:])

    box = harness.Sandbox("smoke")
    box.env.pop("APPIMAGE", None)
    checks = harness.Failures()
    proc = subprocess.Popen([binary], env=box.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = harness.Lines(proc.stderr)
    try:
        booted = out.wait_for(harness.BOOT_LINE, timeout=90)
        if checks.check(booted is not None, "the page reports that it booted through the bridge"):
            report = json.loads(booted.group(1))
            checks.check(report.get("config") == "ok", f"get_config answered ({report.get('config')})")
            checks.check(report.get("catalog") == 120, f"get_market_catalog answered 120 items ({report.get('catalog')})")

        desktop_file = os.path.join(box.env["XDG_DATA_HOME"], "applications", box.app_id + ".desktop")
        registered = harness.wait_until(lambda: len(box.tool_calls()) >= 3, timeout=30)
        text = open(desktop_file).read() if os.path.exists(desktop_file) else ""
        checks.check(
            "MimeType=x-scheme-handler/curseforge;x-scheme-handler/corvanthe;" in text,
            "the .desktop file names both schemes",
        )
        checks.check(f'Exec="{binary}" %u' in text, "the .desktop file starts this program with the link")
        calls = box.tool_calls()
        checks.check(
            bool(registered)
            and calls[:2] == [
                f"{box.bin}/xdg-mime default {box.app_id}.desktop x-scheme-handler/curseforge",
                f"{box.bin}/xdg-mime default {box.app_id}.desktop x-scheme-handler/corvanthe",
            ],
            f"xdg-mime made it the handler of both schemes ({calls})",
        )
        checks.check(proc.poll() is None, "the program keeps running after start-up")

        # Without a session bus there is no single-instance guard: a second program runs on
        # its own even while the first one holds the name. It runs as if from an AppImage, so
        # its .desktop file names the image rather than the executable inside the mount.
        appimage = os.path.join(box.root, "Corvanthe x86_64.AppImage")
        with open(appimage, "w") as f:
            f.write("image")
        alone_env = dict(box.env, APPIMAGE=appimage, APPDIR=os.path.dirname(binary),
                         DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(box.root, "no-bus"))
        alone = subprocess.Popen([binary], env=alone_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        alone_out = harness.Lines(alone.stderr)
        try:
            checks.check(alone_out.wait_for(harness.BOOT_LINE, timeout=90) is not None,
                         "without a session bus the program starts as a normal instance")
            # Its registration runs xdg-mime twice more once the file is written.
            harness.wait_until(lambda: len(box.tool_calls()) >= 5, timeout=30)
            text = open(desktop_file).read() if os.path.exists(desktop_file) else ""
            checks.check(f'Exec="{appimage}" %u' in text,
                         f"run from an AppImage, the .desktop file starts the image ({text!r})")
        finally:
            harness.stop(alone)
            alone_out.thread.join(5)
    finally:
        harness.stop(proc)
        out.thread.join(5)
        box.cleanup()

    harness.finish(checks, out, alone_out)


if __name__ == "__main__":
    main()
