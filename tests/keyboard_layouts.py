#!/usr/bin/python3
"""The game's keys on the keyboard layouts of its players, in a real window on
a virtual X display: each layout switched with setxkbmap, each key pressed
with xdotool as a player of that layout presses it.

  - the top-row key of each digit, with and without Shift where the layout
    types its digits with Shift (French, Belgian, Czech), sets its peg, and
    the key of 5 next to them sets none;
  - the keypad's digits set them with NumLock on, and nothing with it off;
  - Return on each button of each window does what its click does;
  - on a Russian layout the key marked Q alone does nothing, and Ctrl with it
    ends the program (xdotool's own ctrl+q would borrow a spare key code for
    "q" and hide a fault).

Usage: keyboard_layouts.py PROGRAM
Prints one "ok -"/"not ok -" line per check; exits 1 on a failure, 77 when its
tools are missing.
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

# Each layout: the keys that type 1 to 4 unshifted, then with Shift where
# the digits need it, and the key of 5 unshifted (a key outside the table).
DIGITS = ["1", "2", "3", "4"]
LAYOUTS = {
    "us": (DIGITS, None, "5"),
    "gb": (DIGITS, None, "5"),
    "de": (DIGITS, None, "5"),
    "fr": (["ampersand", "eacute", "quotedbl", "apostrophe"], DIGITS, "parenleft"),
    "be": (["ampersand", "eacute", "quotedbl", "apostrophe"], DIGITS, "parenleft"),
    "cz": (["plus", "ecaron", "scaron", "ccaron"], DIGITS, "rcaron"),
    "es": (DIGITS, None, "5"),
    "se": (DIGITS, None, "5"),
    "no": (DIGITS, None, "5"),
    "dk": (DIGITS, None, "5"),
}
KEYPAD = ["KP_End", "KP_Down", "KP_Next", "KP_Left"]   # 1 to 4 with NumLock on


class Player:
    def __init__(self, session, checks, program):
        self.session, self.checks = session, checks
        self.process = session.spawn([program], "program.log")

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.session.env, capture_output=True, text=True)

    def key(self, *names):
        self.run("xdotool", "key", *names)

    def window(self, title):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").stdout.split()
        return found[0] if found else None

    def expect(self, what, title, timeout=30):
        found = harness.wait_until(lambda: self.window(title), timeout, alive=self.process)
        self.checks.check(what, found is not None)
        if not found:
            raise harness.Stop(f'the window "{title}" never appeared')
        return found

    def gone(self, title, timeout=20):
        return harness.wait_until(lambda: self.window(title) is None, timeout) is not None

    def ended(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout) == 0
        except subprocess.TimeoutExpired:
            return False

    def shot(self, window):
        """The window's pixels: (width, rows of bytes)."""
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.session.env,
                              capture_output=True).stdout
        parts = data.split(b"\n", 3)
        if len(parts) < 4 or parts[0] != b"P6":
            return None
        width, _ = (int(v) for v in parts[1].split())
        return width, parts[3]

    def pegs(self, window, row=0):
        """The four pegs of a row, each as the bytes of its 25 x 25 middle."""
        shot = self.shot(window)
        if not shot:
            return None
        width, pixels = shot
        pegs = []
        for position in range(4):
            left, top = 8 + 48 + 32 * position + 4, 56 + 16 + 32 * row + 4
            pegs.append(b"".join(pixels[((top + y) * width + left) * 3:((top + y) * width + left + 25) * 3]
                                 for y in range(25)))
        return pegs

    def press_and_see(self, game, keys, position, what):
        """Presses `keys`; the peg at `position` (1 to 4, or None) must change, and no other."""
        before = self.pegs(game)
        self.key(*keys)
        if position is not None:
            changed = harness.wait_until(lambda: (lambda now: now and now[position - 1] != before[position - 1]
                                                  and now)(self.pegs(game)), 5, interval=0.05)
        else:
            time.sleep(0.4)
            changed = self.pegs(game)
        others = [p for p in range(4) if p != (position or 0) - 1]
        ok = bool(changed) and all(changed[p] == before[p] for p in others)
        if position is None:
            ok = bool(changed) and changed == before
        self.checks.check(what, ok)


def layouts(session, checks, program):
    player = Player(session, checks, program)
    welcome = player.expect("the welcome window opens", harness.WELCOME)
    player.key("Return")                                  # ENTER GAME has the focus
    game = player.expect("Return on ENTER GAME opens the game window", harness.GAME)
    checks.check("and puts the welcome window away", player.gone(harness.WELCOME))
    del welcome
    player.key("F2")
    time.sleep(1.5)                                       # the cover slides down
    for layout, (plain, shifted, five) in LAYOUTS.items():
        player.run("setxkbmap", layout)
        for position in range(1, 5):
            player.press_and_see(game, [plain[position - 1]], position,
                                 f"{layout}: the key of {position} sets peg {position}")
            if shifted:
                player.press_and_see(game, [shifted[position - 1]], position,
                                     f"{layout}: Shift and the key of {position} set peg {position}")
        player.press_and_see(game, [five], None, f"{layout}: the key of 5 sets no peg")
    for layout in ("us", "fr"):
        player.run("setxkbmap", layout)
        player.key("Num_Lock")
        for position in range(1, 5):
            player.press_and_see(game, [KEYPAD[position - 1]], position,
                                 f"{layout}: keypad {position} with NumLock sets peg {position}")
        player.key("Num_Lock")
        player.press_and_see(game, KEYPAD, None, f"{layout}: the keypad without NumLock sets no peg")

    player.run("setxkbmap", "ru")
    player.key("Cyrillic_shorti")
    time.sleep(0.4)
    checks.check("ru: the key marked Q alone leaves the program running", player.process.poll() is None)
    player.key("ctrl+Cyrillic_shorti")
    checks.check("ru: Ctrl and the key marked Q end the program", player.ended())
    player.run("setxkbmap", "us")


def return_on_buttons(session, checks, program):
    """Return on every button that takes the focus, in each window, through the
    tab order; what each does is what its click does."""
    player = Player(session, checks, program)
    player.expect("the welcome window opens again", harness.WELCOME)
    player.key("Tab", "Return")                           # INSTRUCTIONS
    player.expect("welcome: Return on INSTRUCTIONS opens the rules", harness.RULES)
    checks.check("welcome: and puts the welcome window away", player.gone(harness.WELCOME))
    player.key("Return")                                  # To the Game has the focus
    game = player.expect("rules: Return on To the Game opens the game", harness.GAME)
    checks.check("rules: and puts the rules away", player.gone(harness.RULES))
    player.key("Tab", "Tab", "Return")                    # START GAME, Exit, INSTRUCTIONS
    player.expect("game: Return on INSTRUCTIONS opens the rules", harness.RULES)
    player.key("Return")
    checks.check("rules: Return on To the Game again", player.gone(harness.RULES))
    player.key("Tab", "Return")                           # CREDITS (I give up! is off)
    player.expect("game: Return on Credits opens the credits", harness.CREDITS)
    player.key("Return")
    checks.check("credits: Return on OK closes them", player.gone(harness.CREDITS))
    player.key("Tab", "Return")                           # from Credits on to START GAME
    time.sleep(1.5)
    before = player.pegs(game)
    for digit in "1234":
        player.key(digit)
    harness.wait_until(lambda: player.pegs(game) != before, 5)
    player.key("Return")                                  # the open row's guess
    player.key("shift+Tab", "Return")                     # back from row 2's guess: I give up!
    player.expect("game: Return on I give up! gives up, with its message", harness.BOX)
    player.key("Return")
    checks.check("the message closes with Return", player.gone(harness.BOX))
    player.key("Tab", "Return")                           # START GAME, Exit
    checks.check("game: Return on Exit ends the program", player.ended())

    player = Player(session, checks, program)
    player.expect("the welcome window opens a third time", harness.WELCOME)
    player.key("Tab", "Tab", "Return")                    # EXIT
    checks.check("welcome: Return on EXIT ends the program", player.ended())
    player = Player(session, checks, program)
    player.expect("the welcome window opens a fourth time", harness.WELCOME)
    player.key("Tab", "Return")
    player.expect("the rules open once more", harness.RULES)
    player.key("Tab", "Return")                           # Exit
    checks.check("rules: Return on Exit ends the program", player.ended())


def main():
    program = sys.argv[1]
    harness.need({"Xvfb": "xvfb", "openbox": "openbox", "xdotool": "xdotool", "setxkbmap": "x11-xkb-utils",
                  "import": "imagemagick", "xprop": "x11-utils"})
    checks = harness.Checks()
    try:
        with harness.Session() as session:
            session.start_display()
            session.start_wm("openbox")
            try:
                layouts(session, checks, program)
                return_on_buttons(session, checks, program)
            except harness.Stop as stop:
                checks.check(str(stop), False)
            if checks.failed:
                with open(session.path("program.log"), errors="replace") as log:
                    print("--- the program's output ---\n" + log.read() + "--- end ---", flush=True)
    finally:
        pass
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
