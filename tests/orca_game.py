#!/usr/bin/python3
"""Plays QuorvexPro by ear with the Orca screen reader, keys only.

On a virtual X display of its own, with openbox, a private D-Bus session and
accessibility bus, speech-dispatcher with espeak-ng (its sound goes to a file)
and Orca with default settings (desktop layout), it starts the program with
accessibility on and plays with xdotool keys.  It reads nothing of the program
but what Orca says: the "SPEECH OUTPUT" lines of Orca's debug log.  It wins a
game from the spoken counts alone, loses one, gives one up, and checks what a
blind player must hear on the way.

Every wait is for Orca's speech, or for a settled silence, within a limit,
never a fixed pause: a busy machine only makes the run slower.  A part that
goes wrong is reported and the next part starts from a fresh program, so that
one run reports every point.  Each release's own Orca words a few things in
its own way ("push button" or "button"); the test takes either, and silence
never.

Usage: orca_game.py PROGRAM [--announcements] [--gnome-shell | --plasma]
--announcements: the program was built with a Qt that sends announcements, so
each peg's colour must be spoken without the word "notification" and must not
linger in the window for flat review.
--gnome-shell: the desktop is GNOME Shell's Wayland session, nested in the
virtual display (tests/lib/harness.py), and the program its native Wayland
client, as a blind player on GNOME has it.
--plasma: the same in Plasma's Wayland session (plasmashell on KWin).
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
        self.log = harness.LogTail(path)
        self.done = []          # what the entries before the last said
        self.entry = []         # the last entry's lines: it may still grow
        self.forgot = 0         # how often Orca has let go of what it generated
        self.spoken = []

    def read(self):
        """Takes in what Orca has logged since the last read, entry by entry."""
        for line in self.log.lines():
            if self.FORGETS in line:
                self.forgot += 1
            if self.ENTRY.match(line) and self.entry:
                self.done.extend(self.speech(self.entry))
                self.entry = []
            self.entry.append(line)

    def speech(self, lines):
        found = self.SPEECH.search(self.ENTRY.sub("", "\n".join(lines), count=1))
        return [found.group(1).strip()] if found else []

    def refresh(self):
        self.read()
        self.spoken = self.done + self.speech(self.entry)
        return self.spoken

    def mark(self):
        return len(self.refresh())

    def since(self, mark):
        return self.refresh()[mark:]

    def wait_for(self, pattern, mark, timeout=10.0):
        """The first utterance after `mark` that matches, or None at the deadline."""
        regex = re.compile(pattern)

        def found():
            for said in self.since(mark):
                match = regex.search(said)
                if match:
                    return match
            return None
        return harness.wait_until(found, timeout)

    # Orca 48 keeps what it last generated for a control for up to 2 s, so a
    # description changed meanwhile is read stale on the next focus; it logs
    # this line each time it lets go.  Orca 43 keeps nothing and logs no such line.
    FORGETS = "GENERATOR: Clearing cache."

    def forgets(self, limit=5.0):
        """Waits until Orca next lets go of what it last generated, where this Orca keeps it."""
        self.read()
        start = self.forgot
        if not start:
            return
        harness.wait_until(lambda: self.read() or self.forgot > start, limit)

    def settle(self, mark, quiet=1.0, limit=15.0):
        """What Orca said after `mark`, once it has said nothing new for `quiet` seconds."""
        end = time.monotonic() + limit
        count, since = self.mark(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.1)
            now = self.mark()
            if now != count:
                count, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return self.since(mark)

    def quiet_for(self, seconds):
        """What Orca says in `seconds` from the end of what it is saying now."""
        mark = self.mark()
        self.settle(mark, quiet=0.5)
        mark = self.mark()
        time.sleep(seconds)
        return self.since(mark)


KEYBOARD_ENV = {}
# On Wayland a held key repeats in the program, after the compositor's delay
# (half a second in GNOME): a key that closes a window is let go sooner.
HOLD = {"x11": 0.8, "gnome-shell": 0.3, "plasma": 0.3}
DESKTOP = "x11"


def key(name):
    subprocess.run(["xdotool", "key", name], check=True, env=KEYBOARD_ENV)


def key_that_closes(name, pause=None):
    """A key whose press closes a window (a message box, the credits), let go
    once the window has gone.  Qt's bridge holds each key event until the
    screen reader has seen it, and never frees one whose window went in the
    meantime: the sanitized build reports that leak of the toolkit's."""
    subprocess.run(["xdotool", "keydown", name], check=True, env=KEYBOARD_ENV)
    time.sleep(pause if pause is not None else HOLD[DESKTOP])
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
        self.transcripts = [self.transcript]       # one for each Orca started
        self.restarts = 0
        self.program = None

    def start(self):
        if DESKTOP == "gnome-shell":
            self.start_compositor("gnome_shell")
            KEYBOARD_ENV.update(self.env)
            if not harness.wait_until(lambda: "GNOME Shell started" in self.read("mutter.log"), 60):
                raise Stop("GNOME Shell did not say it started")
            key("Escape")                   # out of the overview the shell starts in
        elif DESKTOP == "plasma":
            self.start_compositor("plasma")
            KEYBOARD_ENV.update(self.env)
            if not harness.wait_until(self.plasmashell_serves, 60, interval=0.5):
                raise Stop("plasmashell did not take its name on the session bus")
        else:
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
        if not harness.wait_until(lambda: os.path.exists(socket), 60):
            raise Stop("speech-dispatcher did not start")
        self.start_orca()
        # A busy machine may take a long while to start Orca.
        if not self.transcript.wait_for(r"Screen reader on", 0, timeout=240):
            raise Stop("Orca never said that it is on")
        # Orca says so before it listens to every event; a program that
        # appears in that gap may go unannounced.  Orca is ready once its log,
        # which it writes as it sets itself up, has been still for a moment.
        self.log_settles(quiet=1.5, limit=60)

    def plasmashell_serves(self):
        asked = subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                                "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                                "org.kde.plasmashell"], capture_output=True, text=True, env=self.env)
        return "true" in asked.stdout

    def log_settles(self, quiet, limit):
        end = time.monotonic() + limit
        size, since = -1, time.monotonic()
        while time.monotonic() < end:
            now = os.path.getsize(self.orca_log)
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.1)

    def restart_orca(self):
        """Ends Orca and starts another, with a log of its own; returns its transcript."""
        for process in self.processes:
            if process.args[0] == "orca" and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    print("# Orca did not end within 10 s of being told to: killed", flush=True)
                    process.kill()
                    process.wait()
        self.restarts += 1
        self.orca_log = self.path(f"orca-{self.restarts + 1}.log")
        self.transcript = Transcript(self.orca_log)
        self.transcripts.append(self.transcript)
        self.start_orca()
        if not self.transcript.wait_for(r"Screen reader on", 0, timeout=240):
            raise Stop("the restarted Orca never said that it is on")
        self.log_settles(quiet=1.5, limit=60)
        return self.transcript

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

    def start_gtk_window(self, title, *lines):
        """A GTK 4 window (tests/lib/gtk_labels.js, run by gjs) with the given
        lines and a Close button, a Wayland client of the session."""
        env = dict(self.env, GDK_BACKEND="wayland")
        env.pop("DISPLAY")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", "gtk_labels.js")
        return self.spawn(["gjs", script, title, *lines], "gtk.log", env=env)

    def start_program(self, path):
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if DESKTOP != "x11":
            env["QT_QPA_PLATFORM"] = "wayland"
            env.pop("DISPLAY")
        self.program = self.spawn([path], "program.log", env=env)

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()


COLOUR_WORD = "(?:" + "|".join(COLOURS) + ")"


def window_title(title):
    """A window's title as Orca speaks it, with the role word "frame" or without."""
    return rf"^{re.escape(title)}(?: frame\.?)?$"

BUTTON = "(?:push )?button"
WON = "you've solved the game in"
LOST = "sorry, better luck next game"
GIVEN_UP = "Why are you giving up already?"
END_MESSAGES = (WON, LOST, GIVEN_UP)


class Player:
    def __init__(self, session, program, announcements):
        self.session = session
        self.said = session.transcript
        self.program = program
        self.announcements = announcements
        self.ended = None

    def hear(self, what, pattern, mark, timeout=10.0, needed=False):
        """Checks that Orca says `what` after `mark`; when it is `needed` by what follows, stops the part."""
        found = self.said.wait_for(pattern, mark, timeout)
        check(f"Orca says {what}" + (f": {found.group(0)!r}" if found else f" ({pattern!r})"), found is not None)
        if not found and needed:
            raise Stop(f"Orca never said {what}")
        return found

    def press(self, name):
        mark = self.said.mark()
        key(name)
        return mark

    def close_with(self, name):
        mark = self.said.mark()
        key_that_closes(name)
        return mark

    def enter_game(self):
        mark = self.said.mark()
        self.session.start_program(self.program)
        self.hear("the welcome window's title", window_title(harness.WELCOME), mark, timeout=30, needed=True)
        self.hear("the focused Enter game button", rf"^Enter game {BUTTON}", mark, needed=True)
        mark = self.press("space")
        self.hear("the game window's title", window_title(GAME), mark, needed=True)
        self.hear("the focused start button", rf"^Start game {BUTTON}", mark, needed=True)
        heard = self.said.quiet_for(2.5)
        check(f"nothing is spoken while the colours rotate and the player waits: {heard}", heard == [])

    def start_game(self):
        mark = self.press("F2")
        self.hear("that play has begun and where the focus is", rf"^Guess row 1 {BUTTON}", mark, needed=True)
        return mark

    def set_row(self, row, guess):
        """Sets each peg of the open row, pressing its digit as often as its colour needs, then
        hearing the colour; the next peg once Orca has told it."""
        self.row_start = self.said.mark()
        for position, colour in enumerate(guess, start=1):
            mark = self.said.mark()
            for _ in range(colour):
                key(str(position))
            if not self.said.wait_for(rf"Peg {position}: {COLOURS[colour - 1]}\.?$", mark, timeout=15):
                check(f"Orca says peg {position} of row {row} set to {COLOURS[colour - 1]}", False)
                raise Stop(f"peg {position} of row {row} was not heard")
        pegs = [s for s in self.said.since(self.row_start) if re.search(r"Peg \d: ", s)]
        last_heard = {}
        for said in pegs:
            if heard := re.search(r"Peg (\d): (\w+)", said):
                last_heard[int(heard.group(1))] = heard.group(2)
        check(f"each peg of row {row} was spoken as it was set: {guess}",
              [last_heard.get(position) for position in range(1, 5)] == [COLOURS[c - 1] for c in guess])
        if self.announcements:
            check(f"each peg is announced, without the word notification: {pegs[-1]!r}",
                  not any("notification" in s for s in pegs))

    def guess(self, row):
        """Return on the full open row: the counts and the next row, or an end message."""
        mark = self.press("Return")
        pattern = rf"^Row {row}: (\d) in the right position, (\d) right colour, wrong place|" + \
            "|".join(re.escape(m) for m in END_MESSAGES)
        found = self.hear(f"the counts of row {row} or an end message", pattern, mark, timeout=15, needed=True)
        if found.group(1) is None:
            self.ended = found.group(0)
            return None, mark
        next_row = self.said.wait_for(rf"^Guess row {row + 1} {BUTTON}", mark)
        check(f"Return on row {row} speaks its counts ({found.group(0)!r}) with the next open row",
              next_row is not None)
        return (int(found.group(1)), int(found.group(2))), mark

    def end_box(self, message, mark):
        """The box at the end of a game: its text and the code, then OK; back on the start button."""
        self.hear("the box", rf"^alert {re.escape(harness.BOX)}", mark, needed=True)
        self.hear(f"the end message {message!r}", re.escape(message), mark)
        code = self.hear("the code with the end message", rf"The code: ({COLOUR_WORD}), ({COLOUR_WORD}), "
                         rf"({COLOUR_WORD}), ({COLOUR_WORD})", mark)
        # Closed once Orca is in the box: closed sooner, Orca may tell the
        # box again, late, over the game window.
        self.hear("the box's OK button", rf"^OK {BUTTON}", mark)
        close = self.close_with("Return")
        self.hear("the focus back on the start button after the box", rf"^Start game again {BUTTON}", close,
                  needed=True)
        heard = self.said.quiet_for(2.5)
        check(f"nothing is spoken while the colours rotate again after the end: {heard}", heard == [])
        return tuple(COLOURS.index(c) + 1 for c in code.groups()) if code else None

    def concealed(self, since):
        """Nothing said from `since` up to now names a code peg's colour."""
        spoken = self.said.since(since)
        leaks = [s for s in spoken if re.search(r"Code peg \d: " + COLOUR_WORD, s)]
        return check(f"nothing spoken under the cover names a code colour ({len(spoken)} utterances)", not leaks)

    def play_to_the_end(self, solver, row=1, review_at=None, scored=None):
        """Plays the solver's guesses from `row` until the game ends; returns the last row, its guess and mark."""
        scored = scored if scored is not None else []
        while True:
            guess = solver.guess()
            self.set_row(row, guess)
            counts, mark = self.guess(row)
            if counts is None:
                return row, guess, mark
            scored.append((guess, counts))
            left = solver.learn(guess, counts)
            check(f"row {row}: {guess} scored {counts}, {left} codes left", left > 0)
            if row == review_at:
                self.review(scored)
            row += 1
            if row > 10:
                raise Stop("ten rows without the end")

    def win(self):
        started = self.start_game()
        row, guess, mark = self.play_to_the_end(Solver(first=(1, 1, 2, 2)), review_at=2)
        self.concealed(started)
        code = self.end_box(f"{WON} {row} guesse(s)", mark)
        check(f"the game is won by ear: the code spoken at the end {code} is the last guess {guess}",
              code == guess)

    def review(self, scored):
        """Tab back over the scored rows' guess buttons (the tab order runs up the board): each
        tells its row's pegs and counts; Shift+Tab returns to the open row.  The player has heard
        the new row's counts out first, which takes longer than Orca keeps a row's old text."""
        self.said.forgets()
        for row in range(len(scored), 0, -1):
            guess, (red, white) = scored[row - 1]
            mark = self.press("Tab")
            self.hear(f"row {row}'s guess button", rf"^Guess row {row} {BUTTON}", mark)
            colours = ", ".join(COLOURS[c - 1] for c in guess)
            self.hear(f"row {row}'s pegs and counts on its guess button",
                      rf"^{re.escape(colours)}; {red} in the right position, {white} right colour, wrong place", mark)
        for row in range(2, len(scored) + 2):
            mark = self.press("shift+Tab")
            self.said.wait_for(rf"^Guess row {row} {BUTTON}", mark)
        self.hear("the open row again", rf"^Guess row {len(scored) + 1} {BUTTON}", mark)
        self.said.settle(mark)
        self.flat_review(scored)

    def flat_review(self, scored, when=""):
        """Orca's flat review of the score board: each row's counts must be read."""
        lines = self.review_lines(pegs_checked=True)
        for row, (_, (red, white)) in enumerate(scored, start=1):
            for count in self.counts(row, red, white):
                check(f"flat review{when} reads row {row}'s count {count!r}", count in lines)

    @staticmethod
    def counts(row, red, white):
        return f"Row {row}: {red} in the right position", f"Row {row}: {white} right colour, wrong place"

    def review_lines(self, pegs_checked=False):
        """Orca's flat review (the keypad in the desktop layout): line by line
        up the window from the focus; all that was read, as one text.  Each
        release's Orca puts the lines its own way."""
        mark = self.press("KP_Subtract")
        self.hear("that flat review is on", r"^Entering flat review", mark, needed=True)
        self.said.settle(mark, quiet=0.5)
        for _ in range(8):
            step = self.press("KP_Home")
            self.said.wait_for(".", step, timeout=5)
            self.said.settle(step, quiet=0.3)
        spoken = self.said.since(mark)
        if pegs_checked and self.announcements:
            pegs = [s for s in spoken if re.search(r"Peg \d: ", s)]
            check(f"no announced peg lingers in the window for flat review: {pegs}", not pegs)
        off = self.press("KP_Subtract")
        self.hear("that flat review is off", r"^Leaving flat review", off)
        self.said.settle(off)
        return " ".join(spoken)

    def keys_of_the_reader(self, row):
        """Orca's own keys reach Orca, and the game does not act on them; Orca echoes the game's keys."""
        echoes = [s for s in self.said.since(self.row_start) if re.fullmatch(r"[1-4]", s)]
        check(f"Orca echoes the digit keys of row {row}: {echoes}", len(echoes) >= 4)
        self.said.settle(self.row_start)
        mark = self.press("KP_Enter")
        self.said.wait_for(rf"^Guess row {row}", mark)
        spoken = self.said.settle(mark)
        check(f"keypad Enter is Orca's Where am I, not the game's Guess: {spoken}",
              any(s.startswith(f"Guess row {row}") for s in spoken)
              and not any(re.match(rf"Row {row}: \d in the right", s) or "Choose a colour" in s for s in spoken))
        mark = self.press("Insert+t")      # Orca's key for the time
        self.said.wait_for(r"^\d{1,2}:\d\d", mark)
        spoken = self.said.settle(mark)
        check(f"Insert+T reaches Orca, which tells the time, and the game does nothing: {spoken}",
              any(re.match(r"\d{1,2}:\d\d", s) for s in spoken)
              and not any(s.startswith(("notification", "Peg ", "Row ", "Guess row")) for s in spoken))
        mark = self.press("KP_Subtract")   # flat review on
        on = self.said.wait_for(r"^Entering flat review", mark)
        self.said.settle(mark)
        mark = self.press("KP_Subtract")   # and off
        off = self.said.wait_for(r"^Leaving flat review", mark)
        self.said.settle(mark)
        check("the keypad's flat review keys reach Orca", bool(on and off))

    def lose(self):
        """Four Navy pegs on every row; should the code be four Navy pegs, the
        first row wins, and the next game is played for the loss."""
        guess = (1, 1, 1, 1)
        for game in range(3):
            started = self.start_game()
            self.set_row(1, guess)
            self.keys_of_the_reader(1)
            counts, mark = self.guess(1)
            if counts is None:
                check(f"a first row that breaks the code {guess} wins it: {self.ended!r}", self.ended.startswith(WON))
                self.end_box(f"{WON} 1 guesse(s)", mark)
                continue
            for row in range(2, 11):
                self.set_row(row, guess)
                counts, mark = self.guess(row)
                if counts is None:
                    break
            self.concealed(started)
            code = self.end_box(LOST, mark)
            check(f"the code at the loss {code} is not the guess", code != guess)
            return
        raise Stop("three games in a row won at the first row")

    def give_up(self):
        """A scored row, then the give-up button; should the row break the
        code, that game is won, and the next is given up."""
        started = self.start_game()
        mark = self.press("Return")
        self.hear("the box of the refusal", rf"^alert {re.escape(harness.BOX)}", mark)
        self.hear("the refusal of an empty row", r"Choose a colour for each position!", mark, needed=True)
        self.hear("the refusal box's OK button", rf"^OK {BUTTON}", mark)
        mark = self.close_with("Return")
        self.hear("the focus back on the open row", rf"^Guess row 1 {BUTTON}", mark, needed=True)
        self.said.settle(mark)
        for game in range(3):
            if game:
                started = self.start_game()
            self.set_row(1, (2, 3, 4, 5))
            counts, mark = self.guess(1)
            if counts is not None:
                break
            self.end_box(f"{WON} 1 guesse(s)", mark)
        else:
            raise Stop("three games in a row won at the first row")
        mark = self.press("shift+Tab")
        self.hear("the give-up button", rf"^I give up! {BUTTON}", mark, needed=True)
        self.said.settle(mark)
        self.concealed(started)
        mark = self.press("space")
        self.end_box(GIVEN_UP, mark)

    def review_after_restart(self):
        """Two rows scored, then the screen reader is started afresh with the
        game window in front, as the desktop's screen-reader switch does:
        flat review reads the board as before."""
        scored = self.two_rows_scored()
        self.said = self.session.restart_orca()
        lines = self.review_lines()
        missing = [count for row, (_, (red, white)) in enumerate(scored, start=1)
                   for count in self.counts(row, red, white) if count not in lines]
        if missing and DESKTOP != "x11" and not self.gtk_reviewed_after_restart():
            checks.skip("flat review after Orca was restarted: here Orca reviews another window after a restart, "
                        f"for a GTK program as for ours (it read {lines!r})")
            return
        for row, (_, (red, white)) in enumerate(scored, start=1):
            for count in self.counts(row, red, white):
                check(f"flat review after Orca was restarted reads row {row}'s count {count!r}", count not in missing)

    def two_rows_scored(self):
        """A game in play with two rows scored; a game won sooner is ended
        with its box and another started."""
        for _ in range(3):
            self.start_game()
            solver, scored = Solver(first=(1, 1, 2, 2)), []
            for row in (1, 2):
                guess = solver.guess()
                self.set_row(row, guess)
                counts, mark = self.guess(row)
                if counts is None:
                    self.end_box(f"{WON} {row} guesse(s)", mark)
                    break
                scored.append((guess, counts))
                solver.learn(guess, counts)
            else:
                return scored
        raise Stop("three games in a row were won within two rows: no board to review")

    def gtk_reviewed_after_restart(self):
        """The control step: a GTK window of two lines beside the game, Orca
        restarted with it in front; whether flat review reads its lines."""
        control = self.session.start_gtk_window("Quorvex control", "First line of the control",
                                                "Second line of the control")
        try:
            if not self.said.wait_for(r"^Close (?:push )?button", 0, timeout=20):
                # Not a word of it: where it runs, Orca does not follow the
                # focus into a GTK window either; where it could not start,
                # there is no control to be had, and the game's result stands.
                return control.poll() is not None
            self.said = self.session.restart_orca()
            lines = self.review_lines()
            return "First line of the control" in lines and "Second line of the control" in lines
        finally:
            control.terminate()
            control.wait()

    def instructions_and_credits(self):
        mark = self.press("F1")
        self.hear("the rules, read as text", r"computer hides a code of 4 random pegs", mark, needed=True)
        self.hear("the button back to the game", rf"^To the Game {BUTTON}", mark, needed=True)
        mark = self.press("space")
        self.hear("the game window again", window_title(GAME), mark, needed=True)
        self.hear("the start button again", rf"^Start game(?: again)? {BUTTON}", mark, needed=True)
        self.said.settle(mark)
        # From the start button, Tab goes round the window's buttons to the credits.
        for _ in range(20):
            mark = self.press("Tab")
            button = self.said.wait_for(rf"{BUTTON}\.?$", mark)
            self.said.settle(mark, quiet=0.5)
            if button and re.match(rf"Credits {BUTTON}", button.string):
                break
        else:
            check("Tab reaches the credits button", False)
            raise Stop("Tab never reached the credits button")
        mark = self.press("space")
        self.hear("the credits as their window opens", r"Quorvex by Tobias Quillfeather, 2001", mark)
        self.said.settle(mark)
        mark = self.close_with("Escape")
        # Orca 43 names the window it comes back to; Orca 48, back in the
        # window it left, names only the focus.
        self.hear("the game window after the credits, or the focus there",
                  window_title(GAME) + f"|^Credits {BUTTON}", mark)
        self.said.settle(mark)


def main():
    global DESKTOP
    args = [a for a in sys.argv[1:] if a not in ("--announcements", "--gnome-shell", "--plasma")]
    if "--gnome-shell" in sys.argv[1:]:
        DESKTOP = "gnome-shell"
        TOOLS.pop("openbox")
        TOOLS["gnome-shell"] = "gnome-shell"
    elif "--plasma" in sys.argv[1:]:
        DESKTOP = "plasma"
        TOOLS.pop("openbox")
        TOOLS.update({"plasmashell": "plasma-workspace", "kwin_wayland": "kwin-wayland", "gdbus": "libglib2.0-bin"})
    if len(args) != 1:
        print(__doc__)
        return 2
    harness.need(TOOLS)
    with Session() as session:
        player = Player(session, os.path.abspath(args[0]), "--announcements" in sys.argv[1:])
        try:
            session.start()
            started = True
        except Stop as stop:
            check(f"stopped: {stop}", False)
            started = False
        # Each part from where the last left off; after one that went wrong,
        # from a fresh program, so that every part is heard in one run.
        fresh = True
        parts = [player.win, player.lose, player.give_up, player.instructions_and_credits, player.review_after_restart]
        for part in (parts if started else []):
            try:
                if fresh:
                    session.stop_program()
                    player.enter_game()
                    fresh = False
                part()
            except Stop as stop:
                check(f"stopped: {part.__name__}: {stop}", False)
                fresh = True
        if not fresh:
            # Let go once the program has ended (see key_that_closes).
            subprocess.run(["xdotool", "keydown", "ctrl+q"], check=True, env=KEYBOARD_ENV)
            try:
                status = session.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                status = None
            subprocess.run(["xdotool", "keyup", "ctrl+q"], check=True, env=KEYBOARD_ENV)
            check("Ctrl+Q ends the program cleanly", status == 0)
        session.stop_program()
        session.stop()
        if checks.failed:
            for number, transcript in enumerate(session.transcripts, start=1):
                print("--- what Orca said" + (f" (Orca {number})" if len(session.transcripts) > 1 else "") + " ---")
                for said in transcript.refresh():
                    print("  " + said)
            session.show_on_failure(checks)
        # A failed run keeps its logs, for whoever looks into it next.
        if checks.failed or os.environ.get("QUORVEX_KEEP_ORCA_LOG"):
            session.keep = True
            print(f"# Orca's log is kept in {session.work}")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
