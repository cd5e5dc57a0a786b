#!/usr/bin/python3
"""The game's keys on the keyboard layouts of its players, in a real window on
a virtual X display: each layout switched with setxkbmap, each key pressed
with xdotool as a player of that layout presses it.

  - the top-row key of each digit, with and without Shift where the layout
    types its digits with Shift (French, Belgian, Czech), sets its peg, and
    the key of 5 next to them sets none;
  - the keypad's digits set them with NumLock on, and nothing with it off;
  - Return on each button of each window does what its click does;
  - on a Russian and on a Greek layout the key marked Q alone does nothing,
    and Ctrl with it ends the program (xdotool's own ctrl+q would borrow a
    spare key code for "q" and hide a fault).

With "wayland", the program is a native Wayland client of weston, which
takes the display's layout over when it starts: the layouts that type their
digits with Shift, and the two without Latin letters, one weston each.

Usage: keyboard_layouts.py PROGRAM [wayland]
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
# The key marked Q on layouts without Latin letters, by what it types: on the
# Greek layout a semicolon.
KEY_MARKED_Q = {"ru": "Cyrillic_shorti", "gr": "semicolon"}


class Player:
    def __init__(self, session, checks, program):
        self.session, self.checks = session, checks
        self.process = session.spawn([program], "program.log")

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.session.env, capture_output=True, text=True)

    def key(self, *names):
        self.run("xdotool", "key", *names)

    def window(self, title):
        return self.session.x_window(title)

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
        return self.session.grab(window)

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

    def press_and_see(self, game, keys, position, what, control=None):
        """Presses `keys`; the peg at `position` (1 to 4) must change, and no
        other.  With no position, `keys` must change nothing.  That is told
        only once they have been taken: `control`, the key of peg 1, follows
        them, and its change seen proves it; it then turns peg 1 on round all
        six colours, and back there every peg must be as it was before `keys`."""
        before = self.pegs(game)
        self.key(*keys)
        if position is not None:
            changed = harness.wait_until(lambda: (lambda now: now and now[position - 1] != before[position - 1]
                                                  and now)(self.pegs(game)), 5, interval=0.05)
            ok = bool(changed) and all(changed[p] == before[p] for p in range(4) if p != position - 1)
        else:
            self.key(control)
            taken = harness.wait_until(lambda: (lambda now: now and now[0] != before[0])(self.pegs(game)), 5,
                                       interval=0.05)
            self.key(*[control] * (len(harness.COLOURS) - 1))
            back = harness.wait_until(lambda: self.pegs(game) == before, 5, interval=0.05)
            if not (taken and back):
                print(f"# {control} after them: {'seen' if taken else 'never seen'} to turn peg 1; "
                      f"{'every peg as before' if back else 'not every peg back as before'} after six", flush=True)
            ok = bool(taken) and bool(back)
        self.checks.check(what, ok)

    def image(self, title):
        """The pixels of the window of that title, or None while it is not shown."""
        window = self.process.poll() is None and self.window(title)
        return window and self.shot(window)


class WaylandPlayer(Player):
    """The program as a client of weston; weston's scene graph tells where
    each window is, and its pixels are read off the display."""

    def __init__(self, session, checks, program):
        self.session, self.checks = session, checks
        self.process = session.start_weston_client(program)

    def window(self, title):
        return self.session.weston_window(title)

    def shot(self, window):
        """The game window's own pixels, inside the title bar and frame that Qt draws."""
        return self.crop(*harness.TitleBar.client_origin(*window[:2]), *harness.SIZES["game"])

    def crop(self, x, y, width, height):
        return self.session.grab("root", (x, y, width, height))

    def image(self, title):
        """Where weston shows the window of that title, its frame included."""
        window = self.process.poll() is None and self.window(title)
        return window and self.crop(*window)


def digits_of(player, checks, layout):
    """Opens the game and sets pegs with the layout's digit keys."""
    plain, shifted, five = LAYOUTS[layout]
    player.expect(f"{layout}: the welcome window opens", harness.WELCOME)
    player.key("Return")                                  # ENTER GAME has the focus
    player.expect(f"{layout}: Return on ENTER GAME opens the game window", harness.GAME)
    player.key("F2")
    time.sleep(1.5)                                       # the cover slides down
    for position in range(1, 5):
        player.press_and_see(player.window(harness.GAME), [plain[position - 1]], position,
                             f"{layout}: the key of {position} sets peg {position}")
        if shifted:
            player.press_and_see(player.window(harness.GAME), [shifted[position - 1]], position,
                                 f"{layout}: Shift and the key of {position} set peg {position}")
    player.press_and_see(player.window(harness.GAME), [five], None, f"{layout}: the key of 5 sets no peg", plain[0])


def ctrl_q_without_latin_letters(player, checks, layout, title):
    """Over the window of that title."""
    before = player.image(title)
    player.key(KEY_MARKED_Q[layout])
    # Tab after it moves the focus, whose dotted outline shows: once that is
    # seen the key marked Q has been taken too, and whatever it did is done.
    player.key("Tab")
    moved = harness.wait_until(lambda: (lambda now: now and now != before)(player.image(title)), 5,
                               interval=0.05, alive=player.process)
    checks.check(f"{layout}: the key marked Q alone leaves the program running (Tab after it "
                 f"{'seen' if moved else 'never seen'})", bool(moved) and player.process.poll() is None)
    player.key("ctrl+" + KEY_MARKED_Q[layout])
    checks.check(f"{layout}: Ctrl and the key marked Q end the program", player.ended())


def wayland_layouts(checks, program):
    for layout in ("fr", "cz", "ru", "gr"):
        with harness.Session() as session:
            with checks.until_stopped():
                session.start_compositor("weston", layout=layout)
                player = WaylandPlayer(session, checks, program)
                if layout in LAYOUTS:
                    digits_of(player, checks, layout)
                else:
                    player.expect(f"{layout}: the welcome window opens", harness.WELCOME)
                    ctrl_q_without_latin_letters(player, checks, layout, harness.WELCOME)
            session.show_on_failure(checks, what=f"the program's output ({layout})")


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
        player.press_and_see(game, [five], None, f"{layout}: the key of 5 sets no peg", plain[0])
    for layout in ("us", "fr"):
        player.run("setxkbmap", layout)
        player.key("Num_Lock")
        for position in range(1, 5):
            player.press_and_see(game, [KEYPAD[position - 1]], position,
                                 f"{layout}: keypad {position} with NumLock sets peg {position}")
        player.key("Num_Lock")
        player.press_and_see(game, KEYPAD, None, f"{layout}: the keypad without NumLock sets no peg",
                             LAYOUTS[layout][0][0])

    # Over the game window, then over the welcome window of a fresh start.
    title = harness.GAME
    for layout in KEY_MARKED_Q:
        player.run("setxkbmap", layout)
        if player.process.poll() is not None:
            player = Player(session, checks, program)
            title = harness.WELCOME
            player.expect(f"{layout}: the welcome window opens", title)
        ctrl_q_without_latin_letters(player, checks, layout, title)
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
    wayland = sys.argv[2:] == ["wayland"]
    tools = {"Xvfb": "xvfb", "xdotool": "xdotool", "setxkbmap": "x11-xkb-utils", "import": "imagemagick"}
    if wayland:
        tools.update({"weston": "weston", "weston-debug": "weston"})
    else:
        tools.update({"openbox": "openbox", "xprop": "x11-utils"})
    harness.need(tools)
    checks = harness.Checks()
    if wayland:
        wayland_layouts(checks, program)
        return checks.finish()
    with harness.Session() as session:
        session.start_display()
        session.start_wm("openbox")
        with checks.until_stopped():
            layouts(session, checks, program)
            return_on_buttons(session, checks, program)
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
