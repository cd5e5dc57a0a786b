#!/usr/bin/python3
"""Plays the Windows build of the game under Wine on a virtual X display, as a
Windows player would: the mouse and the keys from outside, Windows' own word
for each window's caption, place and client area (tests/windowinfo.cpp,
beside the game), the boxes' text from the clipboard where Ctrl+C puts it,
and the board read from the screen.

  - US: the welcome window, ENTER GAME, the game window, F1 and Return on "To
    the Game", F2 and the cover sliding down, a game given up, one lost and
    one won (each box "QuorvexPro" with its words), the credits closed with
    Return and with Esc, EXIT ending the program with status 0.  Each window
    is compared with the Linux build's, run on a display of its own first.
  - French: Tab and Return through the welcome window and the instructions,
    the unshifted top-row keys (& é " ') setting the pegs, Ctrl+Q.
  - Russian, with Latin letters on a second group as a Russian desktop has
    them, and alone: Ctrl+N (the key marked N) starting a game, the digits,
    Ctrl+Q (the key marked Q) ending the program.

The counts are read from the screen by their shapes, learnt from the game
given up and the one lost, whose codes their end shows; the won game is then
played by a solver that keeps only the codes agreeing with every count.

Usage: wine_game.py [--install CMAKE BUILD] FOLDER WINDOWINFO PREFIX PICTURES [LINUX_PROGRAM]
FOLDER holds QuorvexPro.exe with the DLLs it needs, as a player unpacks it;
with --install, it is made afresh as the Windows build in BUILD installs it
(`CMAKE --install BUILD --prefix FOLDER`).  PREFIX is the Wine prefix, made
there once; PICTURES is where the pictures of a failure are written.
Without LINUX_PROGRAM, the comparisons are skipped.  QUORVEX_X_DISPLAYS=
FIRST-LAST keeps its virtual displays to those numbers.  Exits 77 (skipped)
without Wine, Xvfb or its other tools.
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import BOX, CREDITS, GAME, RULES, WELCOME, score, wait_until  # noqa: E402

COVER = (64, 0, 0)                       # the cover's fill
COVER_EDGE = (255, 192, 128)             # and its lit edge
CODES = list(itertools.product(range(1, 7), repeat=4))
# The counts' labels: left edges of the red and the white one, each row's top.
COUNT_LEFT = {"red": 264, "white": 320}
COUNT_TOPS = [80, 104, 136, 168, 200, 232, 272, 304, 336, 368]
# The six pegs along the bottom of the game window, each colour's left edge;
# every peg on the board is one of these pictures.
HINT_LEFT = {1: 16, 2: 56, 3: 136, 4: 96, 5: 176, 6: 216}
HINT_TOP = 400
# Where a click lands on the game window's buttons, in its client area.
ENTER_GAME, GIVE_UP, CREDITS_BUTTON, EXIT = (184, 148), (416, 228), (416, 260), (416, 412)
# The top-row keys of the digits 1 to 4, unshifted, by layout.
DIGIT_KEYS = {"us": ["1", "2", "3", "4"], "fr": ["ampersand", "eacute", "quotedbl", "apostrophe"],
              "ru": ["1", "2", "3", "4"]}
# The keys marked N and Q on a Russian keyboard, by what they type, with the
# X key codes of those places (evdev, as Xvfb has them) and the virtual keys
# Windows' Russian layout gives them: the Latin letters'.
MARKED = {"N": ("Cyrillic_te", 57, 0x4E), "Q": ("Cyrillic_shorti", 24, 0x51)}
BOX_TEXTS = {"give up": "Why are you giving up already?", "lose": "sorry, better luck next game",
             "win": "you've solved the game in {} guesse(s)"}


def say(line):
    print(line, flush=True)


class Pictures:
    """A client area's pixels, (width, RGB bytes), and what the game shows in them."""

    @staticmethod
    def block(picture, x, y, width=25, height=25):
        w, data = picture
        return b"".join(data[((y + row) * w + x) * 3:((y + row) * w + x + width) * 3] for row in range(height))

    @staticmethod
    def pixel(picture, x, y):
        w, data = picture
        return tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3])

    @classmethod
    def colour(cls, picture, x, y):
        """The colour (1 to 6) of the peg picture drawn at (x, y), by the middle
        of the six along the bottom; None for none of them (empty, covered)."""
        shown = cls.block(picture, x + 4, y + 4)
        for colour, left in HINT_LEFT.items():
            if cls.block(picture, left + 4, HINT_TOP + 4) == shown:
                return colour
        return None

    @classmethod
    def row(cls, picture, row):
        return tuple(cls.colour(picture, 8 + 48 + 32 * p, 56 + 16 + 32 * row) for p in range(4))

    @classmethod
    def code(cls, picture):
        return tuple(cls.colour(picture, 64 + 32 * p, 24) for p in range(4))

    @classmethod
    def cover_height(cls, picture):
        """Rows of the cover drawn below its top edge, down column 100."""
        drawn = [y for y in range(60) if cls.pixel(picture, 100, 8 + y) in (COVER, COVER_EDGE)]
        return (drawn[-1] if drawn else 0) + 1

    @staticmethod
    def count_shape(picture, board, row, which):
        """The shape of a count's digit: the pixels of its label that differ
        from the board before any count was shown, from its top left."""
        w, data = picture
        _, before = board
        left, top = COUNT_LEFT[which], COUNT_TOPS[row]
        lit = [(x, y) for y in range(top, top + 17) for x in range(left, left + 33)
               if max(abs(data[(y * w + x) * 3 + k] - before[(y * w + x) * 3 + k]) for k in range(3)) > 96]
        if not lit:
            return None
        x0, y0 = min(x for x, _ in lit), min(y for _, y in lit)
        return frozenset((x - x0, y - y0) for x, y in lit)


class Counts:
    """The digits of the counts, known by their shapes once a game's code
    has been seen at its end."""

    def __init__(self):
        self.known = []   # (shape, digit)

    def read(self, shape):
        best = min(self.known, key=lambda known: len(known[0] ^ shape), default=None)
        if best and len(best[0] ^ shape) <= max(2, len(shape) // 10):
            return best[1]
        return None

    def possible(self, shape):
        """The digits the shape can be: itself if known, else any digit whose shape is not."""
        digit = self.read(shape)
        if digit is not None:
            return {digit}
        return set(range(5)) - {d for _, d in self.known}

    def learn(self, shape, digit):
        if self.read(shape) is None:
            self.known.append((shape, digit))


def candidates(counts, rows):
    """The codes that agree with every row (guess, red shape, white shape) so far."""
    found = []
    # A row that shows its counts was not won: its red count is not 4.
    allowed = [(tuple(guess), set(itertools.product(counts.possible(red) - {4}, counts.possible(white))))
               for guess, red, white in rows]
    for code in CODES:
        for guess, counted in allowed:
            if score(code, guess) not in counted:
                break
        else:
            found.append(code)
    return found


class Player:
    def __init__(self, session, wine, checks, folder, pictures):
        self.session, self.wine, self.checks = session, wine, checks
        self.folder, self.pictures = folder, pictures
        self.program = None
        self.shots = 0

    def start(self, layout, debug=None, log="program.log"):
        """Wine and the program started afresh, after the display's layout is set."""
        self.wine.stop()
        subprocess.run(["setxkbmap", "-layout", layout], env=self.session.env, check=True)
        # The pointer on the desktop, clear of the windows' places.
        self.run("xdotool", "mousemove", "1000", "750")
        self.program = self.wine.spawn(["QuorvexPro.exe"], log, cwd=self.folder, debug=debug)

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.session.env, capture_output=True, text=True)

    def key(self, *names):
        self.run("xdotool", "key", "--delay", "40", *names)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", str(window.client[0] + x), str(window.client[1] + y), "click", "1")

    def check(self, what, ok):
        """A check; on failure the screen's picture is kept and its path printed."""
        self.checks.check(what, ok)
        if not ok:
            screen = self.session.grab("root")
            if screen:
                self.shots += 1
                path = harness.write_picture(screen, os.path.join(self.pictures, f"failure-{self.shots}.png"))
                say(f"# the screen then: {path}")
        return ok

    def stop(self, why):
        """Ends the part being played, as a failed check with the screen's picture."""
        self.check(f"went on: {why}", False)
        raise harness.Stop(why)

    def expect(self, caption, what, timeout=10):
        """The window of that caption, shown and in front, with its client area's size."""
        found = wait_until(lambda: (lambda w: w if w and w.front else None)(self.wine.window(caption)), timeout,
                           interval=0.2, alive=self.program)
        if not self.check(what, found is not None):
            say(f"# Windows shows: {self.wine.windows()}")
            raise harness.Stop(f"never seen in front: {caption!r}")
        name = harness.NAMES[caption]
        if name in harness.SIZES:
            size = harness.SIZES[name]
            self.check(f"{name}: Windows gives its client area as {size[0]}x{size[1]} "
                       f"(it is {found.client[2]}x{found.client[3]})", found.client[2:] == size)
        return found

    def gone(self, caption, timeout=10):
        return wait_until(lambda: self.wine.window(caption) is None, timeout, interval=0.2) is not None

    def shot(self, window):
        return self.wine.grab(window)

    def ended(self, timeout=15):
        try:
            return self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def compare(self, name, window, linux):
        """This window's client area against the Linux build's picture of it."""
        if linux is None:
            self.checks.skip(f"{name}: the client area against the Linux build's (no picture of it)")
            return
        shown = harness.steady(lambda: self.shot(window), name)
        faults = harness.compare_client_areas(name, linux[name], shown) if shown else ["no picture"]
        for fault in faults:
            say(f"# {name}: {fault}")
        if faults:
            for what, picture in (("linux", linux[name]), ("windows", shown)):
                if picture:
                    say(f"# {name} on {what}: "
                        + harness.write_picture(picture, os.path.join(self.pictures, f"{name}-{what}.png")))
        self.check(f"{name}: the client area is the Linux build's, text and buttons where its are", not faults)

    def slide(self, game, what):
        """Watches the cover from the press that starts a game to its end."""
        heights = []

        def fully_down():
            shown = self.shot(game)
            heights.append(Pictures.cover_height(shown) if shown else 0)
            return heights[-1] >= 48
        down = wait_until(fully_down, 10, 0.02)
        part_way = sorted({h for h in heights if 8 < h < 48})
        self.check(f"{what}: the cover is seen part of the way down ({part_way[:6]} in {len(heights)} looks),"
                   f" then fully down", bool(part_way) and bool(down))

    def type_guess(self, game, layout, row, guess):
        """Each peg's key pressed as often as its colour's place in the cycle;
        the row must then show the guess."""
        keys = DIGIT_KEYS[layout.split(",")[0]]
        presses = [keys[p] for p, colour in enumerate(guess) for _ in range(colour)]
        self.key(*presses)
        shown = wait_until(lambda: (lambda s: s and Pictures.row(s, row) == tuple(guess))(self.shot(game)), 10,
                           interval=0.1)
        return shown is not None

    def box(self, expected):
        """The box in front, captioned QuorvexPro, its text read with Ctrl+C
        from the clipboard, as Qt's boxes copy it."""
        box = self.expect(BOX, f"a box captioned {BOX!r} opens in front")
        self.key("ctrl+c")
        copied = wait_until(lambda: (lambda text: text if text and expected in text else None)(self.wine.clipboard()),
                            5, interval=0.2) or self.wine.clipboard()
        parts = [p.strip() for p in re.split(r"-{5,}", copied or "") if p.strip()]
        self.check(f"the box copies its caption and text: {parts[:2]}", parts[:2] == [BOX, expected])
        return box


def linux_pictures(program, checks):
    """The Linux build's client areas, on a display of its own with openbox,
    by the same steps as under Wine: {window name: (width, RGB bytes)}."""
    pictures = {}
    with harness.Session(prefix="quorvex-wine-linux-") as session:
        with checks.until_stopped():
            harness.start_display_in(session)
            session.start_wm("openbox")
            process = session.spawn([program], "linux.log")

            def shown(title, name, ready=None):
                window = wait_until(lambda: session.x_window(title), 20, alive=process)
                if not window:
                    raise harness.Stop(f"the Linux build's {name} window never showed")
                grab = harness.steady(lambda: (lambda g: g if g and (ready is None or ready(g)) else None)(
                    session.grab(window)), name.split(",")[0])
                pictures[name] = grab
                return window

            def key(*names):
                subprocess.run(["xdotool", "key", "--delay", "40", *names], env=session.env, check=False)
            welcome = shown(WELCOME, "welcome")
            subprocess.run(["xdotool", "mousemove", "--window", welcome, *map(str, ENTER_GAME), "click", "1"],
                           env=session.env, check=False)
            game = shown(GAME, "game")
            key("F1")
            shown(RULES, "rules")
            key("Return")
            wait_until(lambda: session.x_window(RULES) is None, 10)
            key("F2")
            shown(GAME, "game, cover down", ready=lambda g: Pictures.cover_height(g) >= 48)
            subprocess.run(["xdotool", "mousemove", "--window", game, *map(str, CREDITS_BUTTON), "click", "1"],
                           env=session.env, check=False)
            shown(CREDITS, "credits")
            key("Escape")
            wait_until(lambda: session.x_window(CREDITS) is None, 10)
            key("ctrl+q")
            process.wait(timeout=15)
        session.show_on_failure(checks, "linux.log", "the Linux build's output")
    # The picture of the game with the cover down is compared as the game's.
    return {name: picture for name, picture in pictures.items()} if len(pictures) == 5 else None


def play_game(player, game, counts, goal, layout, first, linux):
    """One game towards `goal` (give up, lose, win), started with F2 when
    `first` (then the cover's slide is watched, and the board with the first
    row open compared with the Linux build's), else with Ctrl+N; returns
    what it became."""
    player.key("F2" if first else "ctrl+n")
    if first:
        player.slide(game, "F2")
        player.compare("game", game, linux and {"game": linux["game, cover down"]})
    # The board as the new game has it, once the last game's rows have gone
    # (the board is cleared after the cover has come down): the counts of
    # each row are told by what they change of it.
    cleared = (None,) * 4

    def fresh():
        shown = player.shot(game)
        return shown if (shown and Pictures.cover_height(shown) >= 48 and Pictures.row(shown, 0) == cleared
                         and Pictures.row(shown, 1) == cleared) else None
    board = wait_until(fresh, 10)
    if not board:
        player.stop("the board was never seen cleared for the new game")
    rows = []   # (guess, red shape, white shape)
    for row in range(10):
        if goal == "give up" and row == 3:
            player.click(game, *GIVE_UP)
            break
        left = candidates(counts, rows)
        if not left:
            player.stop(f"no code agrees with the counts read: {len(counts.known)} shapes known")
        if goal == "give up":
            guess = [(1, 1, 2, 2), (3, 3, 4, 4), (5, 5, 6, 6)][row]
        elif goal == "lose":
            # A code the counts so far rule out cannot win.
            agreeing = set(left)
            guess = next(code for code in CODES if code not in agreeing) if rows else (1, 2, 3, 4)
        else:
            guess = (1, 1, 2, 2) if not rows else left[0]
        if not player.type_guess(game, layout, row, guess):
            player.stop(f"row {row + 1} never showed {guess} after its keys")
        player.key("Return")

        def outcome():
            if player.wine.window(BOX):
                return "box"
            shown = player.shot(game)
            shapes = shown and [Pictures.count_shape(shown, board, row, which) for which in ("red", "white")]
            return shapes if shapes and None not in shapes else None
        seen = wait_until(outcome, 10, interval=0.1, alive=player.program)
        if seen is None:
            player.stop(f"row {row + 1}: neither counts nor a box after Return")
        if seen == "box":
            rows.append((guess, None, None))
            break
        rows.append((guess, *seen))
    ended = wait_until(lambda: player.wine.window(BOX), 10, interval=0.2)
    if not ended:
        player.stop(f"no box at the end of the game played to {goal}")
    code = Pictures.code(player.shot(game))
    played = len(rows)
    if code == tuple(rows[-1][0]) and rows[-1][1] is None:
        became = "win"
    elif played == 10:
        became = "lose"
    else:
        became = "give up"
    expected = BOX_TEXTS[became].format(played)
    player.box(expected)
    player.check(f"{became}: the code is shown at the end {code}", None not in code)
    for guess, red, white in rows:
        if red is not None and None not in code:
            right = score(code, guess)
            counts.learn(red, right[0])
            counts.learn(white, right[1])
    say(f"# {became} in {played} rows: " + ", ".join("".join(map(str, g)) for g, _, _ in rows)
        + f"; code {''.join(map(str, code))}; {len(counts.known)} count shapes known")
    return became


def us_session(player, linux):
    player.start("us")
    welcome = player.expect(WELCOME, "us: the welcome window opens in front", timeout=60)
    player.compare("welcome", welcome, linux)
    player.click(welcome, *ENTER_GAME)
    game = player.expect(GAME, "us: ENTER GAME opens the game window")
    player.check("us: and puts the welcome window away", player.gone(WELCOME))
    player.compare("game", game, linux)

    player.key("F1")
    rules = player.expect(RULES, "us: F1 opens the instructions")
    player.compare("rules", rules, linux)
    player.key("Return")                                   # To the Game has the focus
    player.check("us: Return on To the Game puts the instructions away", player.gone(RULES))
    game = player.expect(GAME, "us: the game window is in front again")

    counts = Counts()
    done, first = [], True
    for _ in range(6):
        goal = next((g for g in ("give up", "lose", "win") if g not in done), None)
        if goal is None:
            break
        became = play_game(player, game, counts, goal, "us", first, linux)
        first = False
        done.append(became)
        # Each of the keys a box takes, in turn.
        closing = ["Return", "Escape", "space"][len(done) % 3]
        player.key(closing)
        player.check(f"{became}: {closing} closes the box", player.gone(BOX))
        player.expect(GAME, f"{became}: the game window is back in front")
    for goal, what in (("give up", "given up"), ("lose", "lost"), ("win", "won")):
        player.check(f"a game {what}", goal in done)

    for closing in ("Return", "Escape"):
        player.click(game, *CREDITS_BUTTON)
        credits = player.expect(CREDITS, "us: CREDITS opens the credits")
        if closing == "Return":
            player.compare("credits", credits, linux)
        player.key(closing)
        player.check(f"us: {closing} on OK closes the credits", player.gone(CREDITS))
    player.click(game, *EXIT)
    status = player.ended()
    player.check(f"us: EXIT ends the program with status 0 (status {status})", status == 0)


def french_session(player):
    player.start("fr")
    player.expect(WELCOME, "fr: the welcome window opens in front", timeout=60)
    player.key("Tab", "Return")                            # from ENTER GAME to INSTRUCTIONS
    player.expect(RULES, "fr: Tab and Return on INSTRUCTIONS open the instructions")
    player.key("Return")
    game = player.expect(GAME, "fr: Return on To the Game opens the game")
    player.key("F2")
    wait_until(lambda: (lambda s: s and Pictures.cover_height(s) >= 48)(player.shot(game)), 10)
    for position, name in enumerate(DIGIT_KEYS["fr"]):
        expected = tuple(1 if p <= position else None for p in range(4))
        player.key(name)
        seen = wait_until(lambda: (lambda s: s and Pictures.row(s, 0) == expected)(player.shot(game)), 5)
        player.check(f"fr: the unshifted key {name!r} sets peg {position + 1}", seen is not None)
    player.key("ctrl+q")
    status = player.ended()
    player.check(f"fr: Ctrl+Q ends the program with status 0 (status {status})", status == 0)


def russian_session(player, layout):
    """Ctrl and the keys marked N and Q.  Where Wine gives them virtual keys
    other than Windows' Russian layout gives (VK_N, VK_Q), the steps that
    need them are skipped with what Wine gave: that is Wine's to mend."""
    log = f"keys-{layout.replace(',', '-')}.log"
    player.start(layout, debug="trace+key", log=log)
    player.expect(WELCOME, f"{layout}: the welcome window opens in front", timeout=60)
    player.key("Return")
    game = player.expect(GAME, f"{layout}: Return on ENTER GAME opens the game")

    def virtual_key(letter):
        keycode = MARKED[letter][1]
        found = re.findall(rf"keycode {keycode} converted to vkey 0x([0-9A-Fa-f]+)", player.session.read(log))
        return int(found[-1], 16) if found else None

    def wine_wrong(letter, what):
        vkey = virtual_key(letter)
        if vkey is not None and vkey != MARKED[letter][2]:
            say(f"# Wine gives the key marked {letter} (X key code {MARKED[letter][1]}) on '{layout}' the virtual key "
                f"0x{vkey:02X}, where Windows' Russian layout gives VK_{letter} (0x{MARKED[letter][2]:02X}): Wine "
                f"matches its Russian table by the Latin letters such a keymap lacks")
            player.checks.skip(f"{layout}: {what} (Wine's virtual key, not Windows')")
            return True
        return False

    player.key("ctrl+" + MARKED["N"][0])
    started = wait_until(lambda: (lambda s: s and Pictures.cover_height(s) >= 48)(player.shot(game)), 10)
    if not (started is None and wine_wrong("N", "Ctrl and the key marked N start a game")):
        player.check(f"{layout}: Ctrl and the key marked N start a game", started is not None)
    if started is None:
        player.key("F2")
        wait_until(lambda: (lambda s: s and Pictures.cover_height(s) >= 48)(player.shot(game)), 10)
    for position, name in enumerate(DIGIT_KEYS["ru"]):
        expected = tuple(1 if p <= position else None for p in range(4))
        player.key(name)
        seen = wait_until(lambda: (lambda s: s and Pictures.row(s, 0) == expected)(player.shot(game)), 5)
        player.check(f"{layout}: the key of {name} sets peg {position + 1}", seen is not None)
    player.key("ctrl+" + MARKED["Q"][0])
    status = player.ended()
    if not (status is None and wine_wrong("Q", "Ctrl and the key marked Q end the program")):
        player.check(f"{layout}: Ctrl and the key marked Q end the program with status 0 (status {status})",
                     status == 0)


def main():
    arguments = sys.argv[1:]
    install = None
    if arguments[:1] == ["--install"]:
        install, arguments = arguments[1:3], arguments[3:]
    folder, windowinfo, prefix, pictures = (os.path.abspath(a) for a in arguments[:4])
    linux_program = arguments[4] if len(arguments) > 4 and arguments[4] else None
    harness.need({"wine": "wine64", "wineserver": "wine64", "Xvfb": "xvfb", "xdotool": "xdotool",
                  "setxkbmap": "x11-xkb-utils", "import": "imagemagick", "convert": "imagemagick",
                  **({"openbox": "openbox"} if linux_program else {})})
    shutil.rmtree(pictures, ignore_errors=True)
    os.makedirs(pictures)
    if install:
        shutil.rmtree(folder, ignore_errors=True)
        installed = subprocess.run([install[0], "--install", install[1], "--prefix", folder], capture_output=True,
                                   text=True)
        if installed.returncode != 0:
            print(f"not ok - the build installs the player's folder: {installed.stderr.strip()}", flush=True)
            return 1
    if not os.path.isfile(os.path.join(folder, "QuorvexPro.exe")):
        print(f"not ok - the player's folder {folder} holds QuorvexPro.exe", flush=True)
        return 1
    checks = harness.Checks()
    started = time.monotonic()
    linux = None
    if linux_program and os.access(linux_program, os.X_OK):
        linux = linux_pictures(linux_program, checks)
        say(f"# the Linux build's pictures in {time.monotonic() - started:.0f} s")
    elif linux_program:
        say(f"# no Linux program at {linux_program}")
    else:
        say("# no Linux program given (QUORVEX_LINUX_PROGRAM): the comparisons are skipped")
    with harness.Session(prefix="quorvex-wine-") as session:
        with checks.until_stopped():
            # Kept across clients, so that the layout set stays for Wine.
            harness.start_display_in(session, extra=["-noreset"])
            with harness.Wine(session, prefix, windowinfo) as wine:
                player = Player(session, wine, checks, folder, pictures)
                with checks.until_stopped():
                    us_session(player, linux)
                say(f"# US in {time.monotonic() - started:.0f} s")
                with checks.until_stopped():
                    french_session(player)
                for layout in ("ru,us", "ru"):
                    with checks.until_stopped():
                        russian_session(player, layout)
                say(f"# every layout in {time.monotonic() - started:.0f} s")
        session.show_on_failure(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
