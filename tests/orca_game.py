#!/usr/bin/python3
"""Plays QuorvexPro by ear with the Orca screen reader, keys only.

On a virtual X display of its own, with openbox, a private D-Bus session and
accessibility bus, speech-dispatcher with espeak-ng (its sound goes to a file)
and Orca with default settings (desktop layout), it starts the program with
accessibility on and plays with xdotool keys.  It reads nothing of the program
but what Orca says: the "SPEECH OUTPUT" lines of Orca's debug log.  It wins a
game from the spoken counts alone, loses one, gives one up, and checks what a
blind player must hear on the way.

Usage: orca_game.py PROGRAM
Prints one "ok -"/"not ok -" line per check and Orca's transcript when a check
fails.  Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a
tool is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import COLOURS, GAME, Solver, Stop  # noqa: E402

TOOLS = {
    "Xvfb": "xvfb", "openbox": "openbox", "xprop": "x11-utils", "xdotool": "xdotool", "dbus-daemon": "dbus-daemon",
    "/usr/libexec/at-spi-bus-launcher": "at-spi2-core", "speech-dispatcher": "speech-dispatcher",
    "/usr/lib/speech-dispatcher-modules/sd_espeak-ng": "speech-dispatcher-espeak-ng", "orca": "orca",
}

checks = harness.Checks()
check = checks.check


class Transcript:
    """What Orca has said, read from its debug log as it grows."""
    ENTRY = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ", re.M)
    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?\[?\{.*\}\]?\s*$", re.S)

    def __init__(self, path):
        self.path = path
        self.spoken = []

    def refresh(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                text = log.read()
        except FileNotFoundError:
            return self.spoken
        spoken = []
        for entry in self.ENTRY.split(text):
            found = self.SPEECH.search(entry)
            if found:
                spoken.append(found.group(1).strip())
        self.spoken = spoken
        return spoken

    def mark(self):
        return len(self.refresh())

    def since(self, mark):
        return self.refresh()[mark:]

    def wait_for(self, what, pattern, mark, timeout=8.0):
        """The first utterance after `mark` that matches; stops the run if none comes."""
        regex = re.compile(pattern)
        end = time.time() + timeout
        while True:
            for said in self.since(mark):
                found = regex.search(said)
                if found:
                    return found
            if time.time() > end:
                check(f"Orca says {what}", False)
                raise Stop(f"Orca never said {what} ({pattern!r})")
            time.sleep(0.1)

    def quiet_for(self, seconds):
        """What Orca says in `seconds` from the end of what it is saying now."""
        mark = self.mark()
        for _ in range(50):
            time.sleep(0.2)
            if self.mark() == mark:
                break
            mark = self.mark()
        time.sleep(seconds)
        return self.since(mark)


KEYBOARD_ENV = {}


def key(*names, pause=0.3):
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True, env=KEYBOARD_ENV)
        time.sleep(pause)


def key_that_closes(name, pause=0.8):
    """A key whose press closes a window (a message box, the credits), let go
    once the window has gone.  Qt's bridge holds each key event until the
    screen reader has seen it, and never frees one whose window went in the
    meantime: the sanitized build reports that leak of the toolkit's."""
    subprocess.run(["xdotool", "keydown", name], check=True, env=KEYBOARD_ENV)
    time.sleep(pause)
    subprocess.run(["xdotool", "keyup", name], check=True, env=KEYBOARD_ENV)


class Session(harness.Session):
    """The desktop a blind player has, private to this run: a speech
    synthesizer that speaks to a file and Orca, besides the display, a window
    manager and the buses."""

    def __init__(self):
        super().__init__(prefix="quorvex-orca-")
        work = self.work
        os.makedirs(self.path("orca"), mode=0o700)
        self.env["LANG"] = "C.UTF-8"
        # With no sound device speech-dispatcher stops answering and Orca
        # waits on it: the sound goes to a file through ALSA instead.
        with open(os.path.join(self.env["HOME"], ".asoundrc"), "w") as asound:
            asound.write('pcm.!default {\n  type file\n  slave.pcm "null"\n'
                         f'  file "{work}/speech.raw"\n  format "raw"\n}}\n')
        self.speechd_config = self.path("speechd")
        shutil.copytree("/etc/speech-dispatcher", self.speechd_config)
        with open(os.path.join(self.speechd_config, "speechd.conf"), "a") as conf:
            conf.write('\nAudioOutputMethod "alsa"\nDefaultModule espeak-ng\n')
        # Orca's debug file is block-buffered; its settings folder can make it line-buffered.
        with open(self.path("orca/orca-customizations.py"), "w") as custom:
            custom.write("import orca.debug\nif orca.debug.debugFile:\n"
                         "    orca.debug.debugFile.reconfigure(line_buffering=True)\n")
        self.orca_log = self.path("orca.log")
        self.transcript = Transcript(self.orca_log)
        self.program = None

    def start(self):
        # A key held for a moment (key_that_closes) must not repeat.
        self.start_display(extra=["-ardelay", "3000"])
        KEYBOARD_ENV.update(self.env)
        self.start_wm("openbox")
        self.start_session_bus()
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi.log")
        # speech-dispatcher first: Orca waits for it.
        self.spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", self.speechd_config,
                    "--log-dir", self.work], "speechd.log")
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        if not harness.wait_until(lambda: os.path.exists(socket), 10):
            raise Stop("speech-dispatcher did not start")
        self.start_orca()
        self.transcript.wait_for("that it is on", r"Screen reader on", 0, timeout=30)
        # Orca says so before it listens to every event; a program that
        # appears in that gap may go unannounced.
        time.sleep(2)

    def start_orca(self, patience=300):
        """Orca runs once per user: another one (another test's, say) makes
        ours end at once, so ours waits for it to end, and is not replaced."""
        def others():
            found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
            return [pid for pid in found.stdout.split() if int(pid) not in {p.pid for p in self.processes}]

        end = time.monotonic() + patience
        while True:
            if others():
                print(f"# waiting for another Orca of this user to end: {' '.join(others())}", flush=True)
                if not harness.wait_until(lambda: not others(), max(1.0, end - time.monotonic()), interval=1.0):
                    raise Stop(f"another Orca of this user still runs after {patience} s")
            orca = self.spawn(["orca", "-u", self.path("orca"), "--debug-file=" + self.orca_log], "orca.out")
            harness.wait_until(lambda: orca.poll() is not None or self.transcript.mark(), 30)
            with open(self.path("orca.out"), errors="replace") as out:
                refused = orca.poll() is not None and "Another screen reader process" in out.read()
            if not refused:
                return
            if time.monotonic() > end:
                raise Stop("another Orca of this user kept ours from starting")

    def start_program(self, path):
        self.program = self.spawn([path], "program.log", env=dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()


COLOUR_WORD = "(?:" + "|".join(COLOURS) + ")"
WON = "you've solved the game in"
END_MESSAGES = (WON, "sorry, better luck next game", "Why are you giving up already?")


class Player:
    def __init__(self, session, program):
        self.session = session
        self.ended = None
        self.said = session.transcript
        self.program = program

    def hear(self, what, pattern, mark, timeout=8.0):
        found = self.said.wait_for(what, pattern, mark, timeout)
        check(f"Orca says {what}: {found.group(0)!r}", True)
        return found

    def press(self, name, pause=0.3):
        mark = self.said.mark()
        key(name, pause=pause)
        return mark

    def close_with(self, name):
        mark = self.said.mark()
        key_that_closes(name)
        return mark

    def enter_game(self):
        mark = self.said.mark()
        self.session.start_program(self.program)
        self.hear("the welcome window's title", r"^WELCOME TO QUORVEX!$", mark, timeout=20)
        self.hear("the focused Enter game button", r"^Enter game (?:push )?button", mark)
        mark = self.press("space")
        self.hear("the game window's title", "^" + re.escape(GAME) + "$", mark)
        self.hear("the focused start button", r"^Start game (?:push )?button", mark)
        heard = self.said.quiet_for(2.5)
        check(f"nothing is spoken while the colours rotate and the player waits: {heard}", heard == [])

    def start_game(self):
        mark = self.press("F2", pause=0.1)
        self.hear("that play has begun and where the focus is", r"^Guess row 1 (?:push )?button", mark, timeout=10)
        return mark

    def set_row(self, row, guess):
        """Sets each peg of the open row, hearing its colour; the presses are spaced as a player's."""
        self.row_start = self.said.mark()
        for position, colour in enumerate(guess, start=1):
            mark = self.said.mark()
            for _ in range(colour):
                key(str(position), pause=0.15)
            self.said.wait_for(f"peg {position} of row {row} set to {COLOURS[colour - 1]}",
                               rf"Peg {position}: {COLOURS[colour - 1]}\.?$", mark)
        check(f"each peg of row {row} was spoken as it was set: {guess}", True)

    def guess(self, row):
        """Return on the full open row: the counts and the next row, or an end message."""
        mark = self.press("Return")
        pattern = rf"^Row {row}: (\d) in the right position, (\d) right colour, wrong place|" + \
            "|".join(re.escape(m) for m in END_MESSAGES)
        found = self.said.wait_for(f"the counts of row {row} or an end message", pattern, mark)
        if found.group(1) is None:
            self.ended = found.group(0)
            return None, mark
        spoken = self.said.since(mark)
        next_row = rf"^Guess row {row + 1} (?:push )?button"
        check(f"Return on row {row} speaks its counts ({found.group(0)!r}) with the next open row",
              any(re.search(next_row, s) for s in spoken))
        return (int(found.group(1)), int(found.group(2))), mark

    def end_box(self, message, mark):
        found = self.hear(f"the end message {message!r}", "^" + re.escape(message), mark)
        code = self.hear("the code with the end message", rf"^The code: ({COLOUR_WORD}), ({COLOUR_WORD}), "
                         rf"({COLOUR_WORD}), ({COLOUR_WORD})", mark)
        close = self.close_with("Return")
        self.hear("the focus back on the start button after the box", r"^Start game again (?:push )?button", close)
        heard = self.said.quiet_for(2.5)
        check(f"nothing is spoken while the colours rotate again after the end: {heard}", heard == [])
        return found, tuple(COLOURS.index(c) + 1 for c in code.groups())

    def concealed(self, since):
        """Nothing said from `since` up to now names a code peg's colour."""
        spoken = self.said.since(since)
        leaks = [s for s in spoken if re.search(r"Code peg \d: " + COLOUR_WORD, s)]
        return check(f"nothing spoken under the cover names a code colour ({len(spoken)} utterances)", not leaks)

    def win(self):
        started = self.start_game()
        solver = Solver(first=(1, 1, 2, 2))
        row = 1
        guesses = []
        while True:
            guess = solver.guess()
            self.set_row(row, guess)
            counts, mark = self.guess(row)
            if counts is None:
                break
            guesses.append((guess, counts))
            left = solver.learn(guess, counts)
            check(f"row {row}: {guess} scored {counts}, {left} codes left", left > 0)
            if row == 2:
                self.review(guesses)
            row += 1
            if row > 10:
                raise Stop("ten rows without the end")
        self.concealed(started)
        message = f"{WON} {row} guesse(s)"
        _, code = self.end_box(message, mark)
        check(f"the game is won by ear: the code spoken at the end {code} is the last guess {guess}",
              code == guess)

    def review(self, scored):
        """Tab back over the scored rows' guess buttons (the tab order runs up the board): each
        tells its row's pegs and counts; Shift+Tab returns to the open row."""
        for row in range(len(scored), 0, -1):
            guess, (red, white) = scored[row - 1]
            mark = self.press("Tab")
            self.hear(f"row {row}'s guess button", rf"^Guess row {row} (?:push )?button", mark)
            colours = ", ".join(COLOURS[c - 1] for c in guess)
            self.hear(f"row {row}'s pegs and counts on its guess button",
                      rf"^{re.escape(colours)}; {red} in the right position, {white} right colour, wrong place", mark)
        for _ in scored:
            mark = self.press("shift+Tab")
        self.hear("the open row again", rf"^Guess row {len(scored) + 1} (?:push )?button", mark)
        # Orca's flat review (the keypad in the desktop layout): line by line
        # up the window from the focus, the score board's counts of each row.
        mark = self.press("KP_Subtract")
        self.hear("that flat review is on", r"^Entering flat review", mark)
        for _ in range(8):
            key("KP_Home", pause=0.4)
        spoken = " ".join(self.said.since(mark))
        for row, (_, (red, white)) in enumerate(scored, start=1):
            counts = f"Row {row}: {red} in the right position Row {row}: {white} right colour, wrong place"
            check(f"flat review reads row {row}'s counts: {counts!r}", counts in spoken)
        mark = self.press("KP_Subtract")
        self.hear("that flat review is off", r"^Leaving flat review", mark)

    def keys_of_the_reader(self, row):
        """Orca's own keys reach Orca, and the game does not act on them; Orca echoes the game's keys."""
        echoes = [s for s in self.said.since(self.row_start) if re.fullmatch(r"[1-4]", s)]
        check(f"Orca echoes the digit keys of row {row}: {echoes}", len(echoes) >= 4)
        mark = self.press("KP_Enter", pause=1.0)
        spoken = self.said.since(mark)
        check(f"keypad Enter is Orca's Where am I, not the game's Guess: {spoken}",
              any(s.startswith(f"Guess row {row}") for s in spoken)
              and not any(re.match(rf"Row {row}: \d in the right", s) or "Choose a colour" in s for s in spoken))
        mark = self.press("Insert+t", pause=1.0)      # Orca's key for the time
        spoken = self.said.since(mark)
        check(f"Insert+T reaches Orca, which tells the time, and the game does nothing: {spoken}",
              any(re.match(r"\d{1,2}:\d\d", s) for s in spoken)
              and not any(s.startswith(("notification", "Row ", "Guess row")) for s in spoken))
        mark = self.press("KP_Subtract", pause=1.0)   # flat review on
        mark2 = self.press("KP_Subtract", pause=1.0)  # and off
        spoken = self.said.since(mark)
        check(f"the keypad's flat review keys reach Orca: {spoken}",
              any("flat review" in s.lower() for s in spoken))
        del mark2

    def lose(self):
        started = self.start_game()
        guess = (1, 1, 1, 1)
        for row in range(1, 11):
            self.set_row(row, guess)
            if row == 1:
                self.keys_of_the_reader(row)
            counts, mark = self.guess(row)
            if counts is None:
                if self.ended.startswith(WON):
                    raise Stop(f"the code was {guess}: won by chance")
                break
        self.concealed(started)
        _, code = self.end_box("sorry, better luck next game", mark)
        check(f"the code at the loss {code} is not the guess", code != guess)

    def give_up(self):
        started = self.start_game()
        mark = self.press("Return")
        self.hear("the refusal of an empty row", r"^Choose a colour for each position!", mark)
        mark = self.close_with("Return")
        self.hear("the focus back on the open row", r"^Guess row 1 (?:push )?button", mark)
        self.set_row(1, (2, 3, 4, 5))
        counts, mark = self.guess(1)
        if counts is None:
            raise Stop("won by chance")
        mark = self.press("shift+Tab")
        self.hear("the give-up button", r"^I give up! (?:push )?button", mark)
        self.concealed(started)
        mark = self.press("space")
        self.end_box("Why are you giving up already?", mark)

    def instructions_and_credits(self):
        mark = self.press("F1")
        self.hear("the rules, read as text", r"computer hides a code of 4 random pegs", mark)
        mark = self.press("space")       # To the Game
        self.hear("the game window again", "^" + re.escape(GAME) + "$", mark)
        # From START: Tab to Exit, Instructions, I give up (disabled: passed), ... Credits.
        for _ in range(20):
            mark = self.press("Tab", pause=0.5)
            if any(re.match(r"Credits (?:push )?button", s) for s in self.said.since(mark)):
                break
        else:
            raise Stop("Tab never reached the credits button")
        mark = self.press("space")
        self.hear("the credits as their window opens", r"Quorvex by Tobias Quillfeather, 2001", mark)
        mark = self.close_with("Escape")
        self.hear("the game window after the credits", "^" + re.escape(GAME) + "$", mark)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    harness.need(TOOLS)
    stopped = None
    with Session() as session:
        player = Player(session, os.path.abspath(sys.argv[1]))
        try:
            session.start()
            player.enter_game()
            player.win()
            player.lose()
            player.give_up()
            player.instructions_and_credits()
            # Let go once the program has ended (see key_that_closes).
            subprocess.run(["xdotool", "keydown", "ctrl+q"], check=True, env=KEYBOARD_ENV)
            try:
                status = session.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                status = None
            subprocess.run(["xdotool", "keyup", "ctrl+q"], check=True, env=KEYBOARD_ENV)
            check("Ctrl+Q ends the program cleanly", status == 0)
        except Stop as stop:
            stopped = str(stop)
            if checks.failed == 0:
                check(stopped, False)
        finally:
            session.stop_program()
            session.stop()
            if checks.failed:
                if stopped:
                    print(f"stopped: {stopped}")
                print("--- what Orca said ---")
                for said in session.transcript.refresh():
                    print("  " + said)
                print("--- the program's output ---")
                try:
                    with open(session.path("program.log"), errors="replace") as log:
                        sys.stdout.write(log.read())
                except FileNotFoundError:
                    pass
                print("--- end ---")
            if os.environ.get("QUORVEX_KEEP_ORCA_LOG"):
                session.keep = True
                print(f"# Orca's log is kept in {session.work}")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
