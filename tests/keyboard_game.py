#!/usr/bin/python3
"""Plays one whole game of QuorvexPro with the keyboard alone, reading the
board the way a screen reader does: through the accessibility tree (AT-SPI).

Keys go to the real window with xdotool; nothing is clicked.  The counts of
each row are read from the names of the count labels, the outcome from the
message box, so the game is won against whatever code the program drew.
Usage: keyboard_game.py PROGRAM LOG
Starts PROGRAM itself, once it listens for the names a screen reader hears,
with the program's output going to LOG, on the display and session bus it is
given.  Prints one "ok -"/"not ok -" line per check; exits 1 on a failed check.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from harness import BOX, COLOURS, GAME, WELCOME, Checks, Solver, caller_environment, wait_until  # noqa: E402

checks = Checks()
check = checks.check
name_changes = []


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            stack.extend(node[i] for i in range(node.childCount))
        except Exception:
            pass


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def wait_for(what, find, timeout=15.0):
    found = wait_until(lambda: pump() or find(), timeout)
    if not found:
        check(f"{what} within {timeout:.0f} s", False)
        raise SystemExit(1)
    return found


def window(app, title):
    for w in app:
        if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def names(root):
    return [n.name for n in nodes(root)]


def message_box(app):
    for w in app:
        if w is None or w.name != BOX or not w.getState().contains(pyatspi.STATE_SHOWING):
            continue
        texts = [n.name for n in nodes(w) if n.getRoleName() == "label" and n.name]
        if texts:
            return texts[0]
    return None


def count_of(game, row, wording):
    prefix = f"Row {row}: "
    for name in names(game):
        if name.startswith(prefix) and name.endswith(wording):
            return int(name[len(prefix):-len(wording)])
    return None


def main():
    program, log = sys.argv[1], sys.argv[2]
    # Listening first: the program tells only the events someone listens to.
    pyatspi.Registry.getDesktop(0)
    pyatspi.Registry.registerEventListener(
        lambda event: name_changes.append(event.source_name), "object:property-change:accessible-name")
    settle = time.time() + 0.5
    while time.time() < settle:
        pump()
        time.sleep(0.05)
    # The display and bus it was given, and nothing of the caller's desktop.
    cleared = set(caller_environment())
    environment = {k: v for k, v in os.environ.items() if k not in cleared}
    environment.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with open(log, "ab") as output:
        running = subprocess.Popen([program], stdout=output, stderr=output, env=environment)
    try:
        play(running.pid)
    finally:
        try:
            status = running.wait(timeout=10)
        except subprocess.TimeoutExpired:
            running.kill()
            status = None
    check("Ctrl+Q ends the program cleanly", status == 0)
    return checks.finish()


def play(pid):
    app = wait_for("the program in the accessibility tree", lambda: application(pid))
    welcome = wait_for("the welcome window", lambda: window(app, WELCOME))
    check("the welcome buttons are named", {"Enter game", "Instructions", "Exit"} <= set(names(welcome)))
    key("space")                                  # Enter game has the focus
    game = wait_for("the game window", lambda: window(app, GAME))
    check("the start button is named", "Start game" in names(game))

    solver = Solver()
    key("F2")
    row = 1
    while True:
        guess = solver.guess()
        # The first row is typed while the cover still slides: the keys wait.
        for position, colour in enumerate(guess, start=1):
            key(*[str(position)] * colour)
        if row == 1:
            wait_for("the cover closed and the code hidden",
                     lambda: "Code peg 1: hidden" in names(game))
        shown = [f"Row {row}, peg {p}: {COLOURS[c - 1]}" for p, c in enumerate(guess, start=1)]
        wait_for(f"row {row} showing {guess}", lambda: set(shown) <= set(names(game)))
        key("Return")
        outcome = wait_for(f"the counts of row {row} or the end message",
                           lambda: message_box(app) or (count_of(game, row, " right colour, wrong place")
                                                        is not None and "count"))
        if outcome != "count":
            break
        feedback = (count_of(game, row, " in the right position"), count_of(game, row, " right colour, wrong place"))
        check(f"row {row}: {guess} scored {feedback[0]} and {feedback[1]}", solver.learn(guess, feedback) > 0)
        row += 1
        if row > 10:
            break

    check(f"the game is won by keys alone: {outcome!r}", outcome == f"you've solved the game in {row} guesse(s)")
    revealed = sorted(n for n in names(game) if n.startswith("Code peg "))
    check(f"the code is named once revealed: {revealed}",
          revealed == [f"Code peg {p}: {COLOURS[c - 1]}" for p, c in enumerate(guess, start=1)])
    pump()
    print(f"# {len(name_changes)} name changes heard", flush=True)
    check("screen readers were told of the changed names",
          any(n.startswith("Row 1, peg") for n in name_changes) and any(n.startswith("Code peg") for n in name_changes))
    key("Return")                                 # closes the message box
    wait_for("the message box closed", lambda: not message_box(app))
    key("ctrl+q")


if __name__ == "__main__":
    sys.exit(main())
