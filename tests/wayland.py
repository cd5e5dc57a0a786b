#!/usr/bin/python3
"""Plays through the program's windows as a native Wayland client of weston,
the strict reference compositor, which leaves the title bars to the program:
Qt draws them, with maximize and minimize buttons on every window.  Weston
runs on its X11 backend inside Xvfb, so that xdotool drives its pointer and
keys and `import` sees what it shows; weston's scene graph (weston-debug)
tells where each window is.  Every kind of window must survive maximize,
minimize, a double click on its title and a drag on its edge at its fixed
size, and the message box, which blocks the game, must never be lost.

Usage: wayland.py PROGRAM
Exits 77 (skipped) when its tools or Qt's Wayland plugin are missing.
"""
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import BOX, CREDITS, GAME, RULES, WELCOME, TitleBar, wait_until  # noqa: E402

SCREEN = (1024, 768)


class Run:
    def __init__(self, session, checks, program):
        self.session, self.checks = session, checks
        self.check = checks.check
        # Every surface weston makes, numbered once: a window that the program
        # hid and showed again is on one more (the scene graph's surface IDs
        # are the client's object numbers, which come back).
        self.timeline = harness.LogTail(session.path("surfaces.log"))
        session.spawn(["weston-debug", "timeline"], "surfaces.log")
        self.surface_ids = {}
        self.program = session.start_weston_client(program)

    def run(self, *argv):
        subprocess.run(list(argv), env=self.session.env, check=False)

    def geometry(self, title):
        """(x, y, width, height) of the window in weston's scene, or None while
        it is not shown (a minimized window is not in the scene)."""
        return self.session.weston_window(title)

    def wait_geometry(self, title, timeout=5):
        return wait_until(lambda: self.geometry(title), timeout, alive=self.program)

    def gone(self, title):
        return wait_until(lambda: self.geometry(title) is None, 5) is not None

    def expect(self, title, what):
        found = self.wait_geometry(title)
        self.check(what, found is not None)
        if not found:
            raise harness.Stop(f"never seen: {what}")
        return found

    def alive(self):
        return self.program.poll() is None

    def surfaces(self, title):
        """How many surfaces weston has shown with that title."""
        for line in self.timeline.lines():
            if '"type":"weston_surface"' not in line:
                continue
            found = re.search(r'"id":(\d+),', line)
            desc = re.search(r'"desc":"top-level window \'(.*?)\' ', line)
            if found and desc:
                self.surface_ids.setdefault(desc[1], set()).add(found[1])
        return len(self.surface_ids.get(title, ()))

    def new_surface(self, title, count):
        """Waits until the window has been shown on more than `count`
        surfaces: the program kept it by showing it again, which proves that
        the title bar's request reached it."""
        return wait_until(lambda: self.surfaces(title) > count, 5) is not None

    def point_at(self, x, y):
        """Moves the pointer and waits until weston has it there: a click or a
        drag starts only where the pointer is known to be.  A motion that
        weston never heard of is made once more, and said."""
        self.run("xdotool", "mousemove", str(x), str(y))
        if wait_until(lambda: self.session.weston_pointer_at(x, y), 3):
            return
        print(f"note - weston did not have the pointer at ({x}, {y}) after 3 s; moved again", flush=True)
        self.run("xdotool", "mousemove", str(x - 1 if x > 0 else 1), str(y), "mousemove", str(x), str(y))
        if not wait_until(lambda: self.session.weston_pointer_at(x, y), 5):
            raise harness.Stop(f"weston never had the pointer at ({x}, {y})")

    def click_at(self, x, y):
        self.point_at(x, y)
        self.run("xdotool", "click", "1")

    def click_client(self, window, x, y):
        """A point of the window's client area."""
        left, top = TitleBar.client_origin(*window[:2])
        self.click_at(left + x, top + y)

    def shoot(self):
        """The whole screen, the pointer parked in its corner: (width, RGB bytes)."""
        self.point_at(SCREEN[0] - 1, SCREEN[1] - 1)
        width, pixels = self.session.grab() or (SCREEN[0], b"")
        with open(self.session.path("screen.ppm"), "wb") as shot:
            shot.write(b"P6\n%d %d\n255\n" % (width, len(pixels) // 3 // width) + pixels)
        return width, pixels

    @staticmethod
    def pixel(shot, x, y):
        width, pixels = shot
        at = (y * width + x) * 3
        return tuple(pixels[at:at + 3]) if 0 <= x < width and len(pixels) >= at + 3 else None

    def drawn(self, window):
        """The window's middle and title bar are on the screen."""
        x, y, w, h = window
        shot = self.shoot()
        return all(self.pixel(shot, x + w // 2, at) not in (None, harness.WESTON_BACKGROUND)
                   for at in (y + h // 2, y + TitleBar.MIDDLE))

    def caption_whole(self, window):
        """The caption is drawn whole: its dark pixels in the title bar,
        between the window icon and the buttons, are centred in the bar.  A
        caption cut short at the buttons is not."""
        x, y, w, h = window
        self.shoot()
        start, end = x + TitleBar.ICON, x + w - TitleBar.BUTTONS
        # Offsets stay those of the whole screen through the crop and the trim.
        found = subprocess.run(["convert", self.session.path("screen.ppm"), "-crop",
                                f"{end - start}x{TitleBar.HEIGHT - 8}+{start}+{y + 4}", "-colorspace", "gray",
                                "-threshold", "85%", "-trim", "info:"], capture_output=True, text=True).stdout
        fields = found.split()
        if len(fields) < 4:
            return False
        width = int(fields[2].split("x")[0])
        left = int(fields[3].split("+")[1])
        return width > 10 and abs(left + width / 2 - (x + w / 2)) <= 3

    def title_button(self, title, name, action, from_right, leaves, before, after, then=None):
        """Clicks the title bar's `action` button, `from_right` pixels left of
        the window's right edge, then does `then`: the request reaches the
        program, which keeps the window by showing it again, the program runs
        on and the window stays shown at its size.  Returns where it is after."""
        x, y, w, h = after
        was = self.surfaces(title)
        self.click_at(x + w - from_right, y + TitleBar.MIDDLE)
        self.check(f"the {name}'s {action} button reaches the program (shown again)", self.new_surface(title, was))
        if then:
            then()
        self.check(f"the {name} survives {action}", self.alive())
        if not self.alive():
            raise harness.Stop("the program ended")
        after = self.wait_geometry(title)
        self.check(f"{leaves} ({size(before)} -> {size(after)})", after is not None and after[2:] == before[2:])
        self.check(f"the {name} is drawn after {action}", after is not None and self.drawn(after))
        if after is None:
            raise harness.Stop(f"the {name} is gone after {action}")
        return after

    def window_survives(self, title, name):
        """Each title-bar action on the window leaves the program running and
        the window shown at the size it had."""
        before = self.wait_geometry(title)
        after = self.title_button(title, name, "maximize", TitleBar.MAXIMIZE,
                                  f"maximize leaves the {name} shown at its size", before, before,
                                  then=lambda: self.run("xdotool", "key", "Tab"))   # and draw again
        after = self.title_button(title, name, "minimize", TitleBar.MINIMIZE,
                                  f"minimize does not lose the {name}", before, after)

        x, y, w, h = after
        self.point_at(x + 45, y + TitleBar.MIDDLE)
        self.run("xdotool", "click", "--repeat", "2", "--delay", "60", "1")    # double click on the title
        time.sleep(0.8)
        after = self.wait_geometry(title)
        self.check(f"a double click on the title leaves the {name} at its size ({size(after)})",
                   after is not None and after[2:] == before[2:])
        if after is None:
            raise harness.Stop(f"the {name} is not shown")

        x, y, w, h = after
        self.point_at(x + w - 1, y + h - 1)
        self.run("xdotool", "mousedown", "1")                                 # drag the corner
        # Outward, as far as the screen lets the pointer go.
        self.point_at(min(x + w + 60, SCREEN[0] - 1), min(y + h + 40, SCREEN[1] - 1))
        self.run("xdotool", "mouseup", "1")
        time.sleep(0.5)
        after = self.wait_geometry(title)
        self.check(f"a drag on the {name}'s corner leaves its size ({size(after)})",
                   after is not None and after[2:] == before[2:])
        self.check(f"the {name}'s caption fits its title bar", after is not None and self.caption_whole(after))
        self.check("the program still runs", self.alive())

    def play(self):
        welcome = wait_until(lambda: self.geometry(WELCOME), 20, alive=self.program)
        # Without its Wayland plugin Qt stops at once and says so.
        if not welcome and not self.alive() and 'platform plugin "wayland"' in self.session.read("program.log"):
            print("skipped: Qt's Wayland plugin is missing (package qt6-wayland)", flush=True)
            sys.exit(77)
        self.check("the welcome window opens as a Wayland window", welcome is not None)
        if not welcome:
            raise harness.Stop("the welcome window never appeared")
        self.window_survives(WELCOME, "welcome window")

        self.click_client(self.wait_geometry(WELCOME), 184, 148)            # ENTER GAME
        self.expect(GAME, "Enter opens the game window")
        self.window_survives(GAME, "game window")

        game = self.wait_geometry(GAME)
        self.click_client(game, 32, 32)                                     # START GAME
        # A click while the cover slides down waits for it.
        self.click_client(game, 216, 84)                                    # GUESS with no colour chosen
        self.expect(BOX, "an incomplete guess opens a message box")
        self.window_survives(BOX, "message box")
        x, y, w, h = self.wait_geometry(GAME)
        was = self.surfaces(GAME)
        self.click_at(x + w - TitleBar.MINIMIZE, y + TitleBar.MIDDLE)       # minimize the game under the box
        self.check("the game window comes back from minimize while the box is open", self.new_surface(GAME, was))
        self.check("the box stays in front of it",
                   wait_until(lambda: self.session.weston_front() == BOX, 5) is not None)
        self.run("xdotool", "key", "Return")
        self.check("Enter closes the message box", self.gone(BOX))

        self.click_client(self.wait_geometry(GAME), 304, 412)               # INSTRUCTIONS
        self.expect(RULES, "the instructions open from the game")
        self.window_survives(RULES, "instructions window")
        # F1 over the open instructions brings them forward only where the
        # compositor offers activation, which weston does not (10 nor 14): the
        # desktops tests prove it under mutter and KWin.
        self.click_client(self.wait_geometry(RULES), 144, 412)              # To the Game
        self.check("To the Game puts the instructions away", self.gone(RULES))

        self.click_client(self.wait_geometry(GAME), 416, 260)               # CREDITS
        self.expect(CREDITS, "the credits open from the game")
        self.window_survives(CREDITS, "credits window")
        self.run("xdotool", "key", "Escape")
        self.check("Esc closes the credits", self.gone(CREDITS))

        self.click_client(self.wait_geometry(GAME), 416, 412)               # EXIT
        try:
            status = self.program.wait(timeout=3)
        except subprocess.TimeoutExpired:
            status = None
        self.check("Exit ends the program", status is not None)
        self.check("the program ends cleanly", status == 0)


def size(window):
    return f"{window[2]}x{window[3]}" if window else "none"


def main():
    program = sys.argv[1]
    harness.need({"Xvfb": "xvfb", "weston": "weston", "weston-debug": "weston", "wayland-info": "wayland-utils",
                  "xdotool": "xdotool", "import": "imagemagick", "convert": "imagemagick"})
    checks = harness.Checks()
    with harness.Session() as session:
        with checks.until_stopped():
            session.start_compositor("weston", screen=f"{SCREEN[0]}x{SCREEN[1]}x24")
            Run(session, checks, program).play()
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
