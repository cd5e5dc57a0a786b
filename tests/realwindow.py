#!/usr/bin/python3
"""Plays through the program in real windows on a virtual X display with a
window manager: real mouse clicks and key presses from outside the process.
Each section starts the program afresh; when anything fails, the program's
own output is printed.

Usage: realwindow.py PROGRAM
Exits 77 (skipped) when its tools are missing, for a section too.
"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True   # the checkout may be read-only
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import harness  # noqa: E402
from harness import BOX, CREDITS, GAME, RULES, WELCOME, wait_until  # noqa: E402

COVER = (64, 0, 0)                       # the cover's fill
COVER_EDGE = (255, 192, 128)             # and its lit edge


class Run:
    def __init__(self, session, checks):
        self.session, self.checks = session, checks
        self.check = checks.check
        self.program = None

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.session.env, capture_output=True, text=True)

    def window(self, title):
        return self.session.x_window(title)

    def expect(self, title, what, timeout=5):
        found = wait_until(lambda: self.window(title), timeout, alive=self.program)
        self.check(what, found is not None)
        if not found:
            raise harness.Stop(f"never seen: {what}")
        return found

    def gone(self, title):
        return wait_until(lambda: self.window(title) is None, 5) is not None

    def click(self, window, x, y):
        """A click at (x, y) of the window's client area."""
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def pixels(self, window, x, y, width=1, height=1):
        """[(r, g, b)] of that rectangle of the window, row by row."""
        _, data = self.session.grab(window, (x, y, width, height)) or (0, b"")
        return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]

    def pixel(self, window, x, y):
        found = self.pixels(window, x, y)
        return found[0] if found else None

    def cover_height(self, window):
        """Rows of the cover drawn below its top edge, down column 100."""
        column = self.pixels(window, 100, 8, 1, 60)
        drawn = [row for row, colour in enumerate(column) if colour in (COVER, COVER_EDGE)]
        return (drawn[-1] if drawn else 0) + 1

    def ends(self, timeout=3):
        try:
            return self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def windows(self, program):
        """Through every window by mouse, and the cover's slide, to Exit."""
        self.program = self.session.spawn([program], "program.log")
        # A start on a busy machine takes its time; a window asked for later, less.
        welcome = self.expect(WELCOME, "the welcome window opens at start", timeout=20)
        self.check("no other window at start", self.window(RULES) is None and self.window(GAME) is None)

        self.click(welcome, 184, 148)                                   # ENTER GAME
        game = self.expect(GAME, "Enter opens the game window")
        self.check("Enter hides the welcome window", self.gone(WELCOME))

        self.click(game, 32, 32)                                        # START GAME: the cover slides down
        # Watched from the click to its end, not looked at once at a guessed
        # moment: a slide drawn step by step is seen part of the way down.
        heights = []

        def fully_down():
            heights.append(self.cover_height(game))
            return heights[-1] >= 48
        wait_until(fully_down, 5, 0.02)
        part_way = [height for height in heights if 8 < height < 48]
        self.check(f"the slide is drawn step by step (part of the way down {part_way[:6]},"
                   f" in {len(heights)} looks)", bool(part_way))
        # 49 px high; the board's frame lies over its last row.
        self.check("the slide ends with the cover fully down", self.cover_height(game) == 48)
        self.check("the cover closes over the code pegs", self.pixel(game, 100, 40) == COVER)

        self.click(game, 216, 84)                                       # GUESS with no colour chosen
        box = self.expect(BOX, "an incomplete guess is refused with a message box")
        self.run("xdotool", "windowactivate", "--sync", box, "key", "Return")
        self.check("Enter closes the message box", self.gone(BOX))

        self.click(game, 304, 412)                                      # INSTRUCTIONS
        rules = self.expect(RULES, "the instructions open from the game")
        self.click(rules, 144, 412)                                     # To the Game
        self.check("To the Game puts the instructions away", self.gone(RULES))
        self.check("the game window stays open", self.window(GAME) is not None)
        self.check("the cover is still closed", self.pixel(game, 100, 40) == COVER)

        self.click(game, 416, 260)                                      # CREDITS
        about = self.expect(CREDITS, "the credits open from the game")
        self.run("xdotool", "windowactivate", "--sync", about, "key", "Escape")
        self.check("Esc closes the credits", self.gone(CREDITS))
        self.click(game, 416, 260)
        about = self.expect(CREDITS, "the credits open again")
        self.run("xdotool", "windowactivate", "--sync", about, "key", "Return")
        self.check("Enter closes the credits", self.gone(CREDITS))

        self.click(game, 416, 412)                                      # EXIT
        status = self.ends()
        self.check("Exit ends the program", status is not None)
        self.check("the program ends cleanly", status == 0)

    def keyboard(self, program):
        """A whole game by the keyboard alone, from the welcome window to the
        win message and Ctrl+Q, read through the accessibility tree as a
        screen reader reads it (keyboard_game.py); the program must end cleanly."""
        pyatspi = subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], capture_output=True).returncode == 0
        if not shutil.which("dbus-daemon") or not pyatspi:
            self.checks.skip("the keyboard game: it needs dbus-daemon and python3-pyatspi")
            return
        self.session.start_session_bus()
        with open(self.session.path("program.log"), "ab") as log:
            self.checks.relay("the keyboard game",
                              ["timeout", "120", "/usr/bin/python3", "-B", os.path.join(HERE, "keyboard_game.py"),
                               program, self.session.path("program.log")], env=self.session.env, stderr=log)


def main():
    program = sys.argv[1]
    harness.need({"Xvfb": "xvfb", "openbox": "openbox", "xprop": "x11-utils", "xdotool": "xdotool",
                  "import": "imagemagick"})
    checks = harness.Checks()
    with harness.Session() as session:
        run = Run(session, checks)
        with checks.until_stopped():
            session.start_display()
            session.start_wm("openbox")
            run.windows(program)
            run.keyboard(program)
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
