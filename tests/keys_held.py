#!/usr/bin/python3
"""A key held down on a busy machine acts once: Return held for 1.5 s on
"I give up!" opens the give-up message, and its repeats neither close the
message nor start a new game behind it.  The keys come from the X server's
own auto-repeat at its default delay and rate (xdotool keydown, a pause,
keyup), while one CPU-bound process per core keeps the machine busy.  Twenty
runs, each a new game: one row guessed, then the held Return.

Usage: keys_held.py x11|wayland PROGRAM
x11: the program on a virtual X display with openbox.  wayland: the program
as a native Wayland client of weston, which runs on its X11 backend in the
virtual display; there Qt makes the repeats itself.
Prints one "ok -"/"not ok -" line per check and the load during the runs;
exits 1 on a failure, 77 when its tools are missing.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
try:
    import harness
except ImportError:
    print("skipped: the shared test harness (tests/lib/harness.py) is missing", flush=True)
    sys.exit(77)

RUNS = 20
HOLD = 1.5
COVER = (64, 0, 0)            # the cover's fill, over the code pegs while a game is on
COVER_AT = (100, 40)          # a point of the game window under the cover
# Where the second row's GUESS button shows once the first row is guessed;
# a new game hides it again.
SECOND_GUESS = (192, 104, 49, 25)


class X11:
    """The program on the virtual display; windows found by their titles."""

    def __init__(self, session, program):
        self.session = session
        session.start_wm("openbox")
        self.process = session.spawn([program], "program.log")

    def shown(self, title):
        return self.session.x_window(title)

    def pixels(self, title, x, y, width=1, height=1):
        window = self.shown(title)
        return window and self.session.grab(window, (x, y, width, height))


class Wayland:
    """The program as a client of weston in the virtual display; weston's
    scene graph tells which windows are shown and where."""

    def __init__(self, session, program):
        self.session = session
        session.start_compositor("weston")
        self.process = session.start_weston_client(program)

    def geometry(self, title):
        return self.session.weston_window(title)

    def shown(self, title):
        return self.geometry(title)

    def pixels(self, title, x, y, width=1, height=1):
        shown = self.geometry(title)
        if not shown:
            return None
        # Qt draws the title bar and a frame around the window's content.
        left, top = harness.TitleBar.client_origin(*shown[:2])
        return self.session.grab("root", (left + x, top + y, width, height))


def cover(desktop):
    """The colour under the cover's place."""
    found = desktop.pixels(harness.GAME, *COVER_AT)
    return tuple(found[1][:3]) if found else None


def held(condition, seconds):
    """Whether `condition` holds at every look over `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not condition():
            return False
        time.sleep(0.1)
    return bool(condition())


def key(session, *names):
    subprocess.run(["xdotool", "key", *names], env=session.env)


def main():
    mode, program = sys.argv[1], sys.argv[2]
    tools = {"Xvfb": "xvfb", "xdotool": "xdotool", "import": "imagemagick"}
    if mode == "x11":
        tools.update({"openbox": "openbox", "xprop": "x11-utils"})
    else:
        tools.update({"weston": "weston", "weston-debug": "weston"})
    harness.need(tools)
    checks = harness.Checks()
    loads = []
    with harness.Session() as session:
        with checks.until_stopped():
            # The X server's own auto-repeat, at its default delay and rate.
            if mode == "x11":
                session.start_display()
            desktop = (X11 if mode == "x11" else Wayland)(session, program)
            if not harness.wait_until(lambda: desktop.shown(harness.WELCOME), 40, alive=desktop.process):
                raise harness.Stop("the welcome window never appeared")
            key(session, "Return")                                  # ENTER GAME
            if not harness.wait_until(lambda: desktop.shown(harness.GAME), 40, alive=desktop.process):
                raise harness.Stop("the game window never appeared")
            for _ in range(os.cpu_count() or 1):
                session.spawn([sys.executable, "-c", "while True: pass"], "busy.log")
            for run in range(1, RUNS + 1):
                # A new game (the focus is on START GAME): seen begun once
                # the cover is down.
                key(session, "Return")
                if not harness.wait_until(lambda: cover(desktop) == COVER, 10, alive=desktop.process):
                    raise harness.Stop(f"run {run}: Return on START GAME began no game (the cover never closed)")
                # The first row set and guessed: then either the second row
                # opens, its GUESS button shown, or the code was 1 2 3 4 and
                # the game is won, with its message.
                hidden = desktop.pixels(harness.GAME, *SECOND_GUESS)
                key(session, "1", "2", "3", "4", "Return")
                if not harness.wait_until(lambda: desktop.shown(harness.BOX) or
                                          desktop.pixels(harness.GAME, *SECOND_GUESS) != hidden, 10,
                                          alive=desktop.process):
                    raise harness.Stop(f"run {run}: the first row's guess was never answered")
                if desktop.shown(harness.BOX):                     # the code was 1 2 3 4
                    key(session, "Return")
                    harness.wait_until(lambda: not desktop.shown(harness.BOX), 10)
                    continue
                key(session, "shift+Tab")                            # back from row 2's guess: I give up!
                time.sleep(0.3)
                subprocess.run(["xdotool", "keydown", "Return"], env=session.env)
                time.sleep(HOLD)
                during = desktop.shown(harness.BOX) is not None
                subprocess.run(["xdotool", "keyup", "Return"], env=session.env)
                loads.append(os.getloadavg()[0])
                # Repeats still on their way would close it within moments.
                after = held(lambda: desktop.shown(harness.BOX) is not None, 0.5)
                checks.check(f"run {run}: the give-up message opened and stayed open through "
                             f"{HOLD} s of repeats", during and after)
                key(session, "Return")                              # a fresh press closes it
                closed = harness.wait_until(lambda: not desktop.shown(harness.BOX), 10)
                # Given up, the cover opens over the code; a new game begun
                # by a stray repeat would close it again, or keep it shut.
                opened = harness.wait_until(lambda: cover(desktop) not in (COVER, None), 5)
                stays = opened and held(lambda: cover(desktop) not in (COVER, None), 2.0)
                checks.check(f"run {run}: no new game began (pixel under the cover {cover(desktop)}, "
                             f"{'opened and stayed open' if stays else 'opened, then closed' if opened else 'never opened'})",
                             bool(closed) and bool(stays))
                if checks.failed:
                    break
        if loads:
            print(f"# load average (1 min) during the held keys: from {min(loads):.1f} to {max(loads):.1f}, "
                  f"{len(loads)} runs, {os.cpu_count()} cores", flush=True)
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
