#!/usr/bin/python3
"""The program as a native Wayland client of a compositor with no seat, no
pointer and no keyboard (weston's headless back end), as in a kiosk or a
remote session: it asks nothing of a seat that is not there, shows its
welcome window and plays on.

Usage: wayland_seatless.py PROGRAM
Exits 77 (skipped) when its tools or Qt's Wayland plugin are missing.
"""
import os
import sys

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import WELCOME, wait_until  # noqa: E402


def main():
    program = sys.argv[1]
    # The display only carries the compositor's start; the program never sees it.
    harness.need({"Xvfb": "xvfb", "weston": "weston", "weston-debug": "weston", "wayland-info": "wayland-utils"})
    checks = harness.Checks()
    with harness.Session() as session:
        with checks.until_stopped():
            session.start_compositor("weston_headless")
            checks.check("the compositor offers no seat (control)", not session.compositor_offers("wl_seat"))
            process = session.start_weston_client(program)
            shown = wait_until(lambda: session.weston_window(WELCOME), 20, alive=process)
            if not shown and process.poll() is not None and 'platform plugin "wayland"' in session.read("program.log"):
                print("skipped: Qt's Wayland plugin is missing (package qt6-wayland)", flush=True)
                sys.exit(77)
            checks.check("the welcome window opens", shown is not None)
            # The program looks for the seat once its first window has drawn
            # its first frame: it must run on well after that, at every look
            # over two seconds.
            checks.check("the program still runs", wait_until(lambda: process.poll() is not None, 2) is None
                         and process.poll() is None)
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
