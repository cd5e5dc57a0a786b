#!/usr/bin/python3
"""The Python harness itself: the player's counts and solver against every
code the program can draw, the checks' closing line and exit status, and a
session that stops its own processes and nothing else.

Usage: harness_selftest.py
"""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

checks = harness.Checks()
check = checks.check

# (code, guess, red, white), as the rules count them: reds first, then each
# colour's further matches, however often it repeats.
for code, guess, counts in [
        ((1, 2, 3, 4), (1, 2, 3, 4), (4, 0)),
        ((1, 2, 3, 4), (4, 3, 2, 1), (0, 4)),
        ((1, 1, 2, 2), (1, 2, 1, 2), (2, 2)),
        ((1, 1, 1, 2), (1, 1, 1, 1), (3, 0)),
        ((6, 1, 5, 2), (1, 1, 2, 2), (2, 0)),
        ((6, 1, 5, 2), (2, 6, 1, 1), (0, 3)),
        ((1, 2, 3, 4), (5, 5, 6, 6), (0, 0)),
        ((2, 2, 3, 3), (3, 3, 3, 2), (1, 2))]:
    check(f"score of {guess} against {code} is {counts}", harness.score(code, guess) == counts)


def rows_to_solve(code, first):
    solver = harness.Solver(first=first)
    for row in range(1, 11):
        guess = solver.guess()
        counts = harness.score(code, guess)
        if counts == (4, 0):
            return row
        if solver.learn(guess, counts) == 0:
            return None
    return None


codes = list(itertools.product(range(1, len(harness.COLOURS) + 1), repeat=4))
for first in (None, (1, 1, 2, 2)):
    rows = [rows_to_solve(code, first) for code in codes]
    unsolved = [code for code, n in zip(codes, rows) if n is None]
    check(f"the solver (first guess {first or 'its own'}) breaks all {len(codes)} codes within ten rows, "
          f"{max(n for n in rows if n) if not unsolved else 'not'} at most: unsolved {unsolved[:3]}", not unsolved)


def closing(body):
    """Runs `body` with a fresh Checks in a child; its last line and exit status."""
    script = ("import sys\nsys.dont_write_bytecode = True\n"
              f"sys.path.insert(0, {os.path.dirname(harness.__file__)!r})\nimport harness\n"
              "c = harness.Checks()\n" + body + "\nsys.exit(c.finish())\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    return done.stdout.strip().splitlines()[-1], done.returncode


for what, body, expected in [
        ("every check passes", "c.check('a', True)", ("1 passed, 0 failed", 0)),
        ("a check fails", "c.check('a', True); c.check('b', False)", ("1 passed, 1 failed", 1)),
        ("a skipped check leaves the test unproven", "c.check('a', True); c.skip('b')",
         ("1 passed, 0 failed, 1 skipped", 77)),
        ("a failure outweighs a skip", "c.skip('a'); c.check('b', False)", ("0 passed, 1 failed, 1 skipped", 1))]:
    got = closing(body)
    check(f"{what}: {got}", got == expected)

# A helper's own checks counted as the test's; one that ends badly, or
# skips, without a line that says so counts once.
for what, script, expected in [
        ("a helper's checks count as the test's own",
         "print('ok - one'); print('not ok - two'); print('skipped - three'); print('ok - four');"
         " print('3 passed, 1 failed'); raise SystemExit(1)", ((2, 1, 1), 1)),
        ("a helper that dies unheard is a failure", "raise SystemExit(3)", ((0, 1, 0), 3)),
        ("a helper that skips unheard is a skip", "raise SystemExit(77)", ((0, 0, 1), 77))]:
    counted = harness.Checks()
    relayed = subprocess.run([sys.executable, "-c", f"import sys\nsys.dont_write_bytecode = True\n"
                              f"sys.path.insert(0, {os.path.dirname(harness.__file__)!r})\nimport harness\n"
                              f"c = harness.Checks()\nstatus = c.relay('the helper', [sys.executable, '-c', {script!r}])\n"
                              "print('counted', c.passed, c.failed, c.skipped, status)"],
                             capture_output=True, text=True, timeout=60).stdout.splitlines()
    got = [line for line in relayed if line.startswith("counted ")]
    numbers = tuple(int(v) for v in got[-1].split()[1:]) if got else None
    check(f"{what}: passed, failed, skipped and status {numbers}",
          numbers == expected[0] + (expected[1],) and not any(line.startswith("3 passed") for line in relayed))

# A log read on from where the last read stopped: each line once, and a
# line being written only once it is whole.
with tempfile.TemporaryDirectory() as scratch:
    log = os.path.join(scratch, "grows.log")
    tail = harness.LogTail(log)
    reads = [tail.lines()]
    for part in ("one\ntw", "o\n", "", "three\nfour\n"):
        with open(log, "a") as out:
            out.write(part)
        reads.append(tail.lines())
    check(f"a growing log is read on, each line once and whole: {reads}",
          reads == [[], ["one"], ["two"], [], ["three", "four"]])

if shutil.which("Xvfb") and shutil.which("xdotool"):
    bystander = subprocess.Popen(["sleep", "300"])
    # As a caller's desktop leaves them; the session's programs see none.
    for name in harness.caller_environment():
        os.environ[name] = "2" if "SCALE" in name else "caller"
    with harness.Session() as session:
        leaked = sorted(set(harness.caller_environment()) & set(session.env))
        check(f"nothing of the caller's desktop reaches the session: {leaked or 'none'} of "
              f"{len(harness.caller_environment())}", not leaked and "XDG_CURRENT_DESKTOP" in harness.caller_environment())
        session.start_display("800x600x24")
        geometry = subprocess.run(["xdotool", "getdisplaygeometry"], env=session.env, capture_output=True,
                                  text=True).stdout.strip()
        check(f"a display of its own, of the size asked for: {geometry}", geometry == "800 600")
        runtime = session.env["XDG_RUNTIME_DIR"]
        check("a private runtime folder", os.stat(runtime).st_mode & 0o777 == 0o700)
        sleeper = session.spawn(["sleep", "300"], "sleep.log")
        # As a desktop's bus starts its helpers: a process of the session
        # that outlives its parent.
        session.spawn(["sh", "-c", "sleep 300 & echo $! > orphan.pid"], "orphan.log", cwd=session.work)
        orphan = int(harness.wait_until(lambda: session.read("orphan.pid").strip(), 5) or 0)
        work = session.work
    check("the session's processes end with it", sleeper.poll() is not None
          and all(p.poll() is not None for p in session.processes))
    check("what its processes left behind ends with it", orphan > 0 and not harness.living(orphan))
    check("its work folder goes with it", not os.path.exists(work))
    check("a process it did not start still runs", bystander.poll() is None)
    bystander.kill()
    bystander.wait()
else:
    checks.skip("a session of its own: Xvfb or xdotool missing")


# A client area of the Windows build against the Linux build's
# (compare_client_areas), on a made-up credits window: a picture of the
# program's own, a label's text and a push button where the design has them.
def credits_window(changes=()):
    width, height = harness.SIZES["credits"]
    picture = bytearray(bytes((212, 208, 200)) * width * height)

    def fill(x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            picture[(y * width + x0) * 3:(y * width + x0 + w) * 3] = bytes(colour) * w
    parts = {"picture": (9, 17, 62, 57, (40, 30, 20)), "frame": (9, 73, 62, 1, (202, 202, 202)),
             "text": (105, 18, 150, 8, (0, 0, 0)), "button": (280, 272, 84, 23, (60, 60, 60))}
    for name, change in changes:
        parts[name] = change(parts[name])
    for name, part in parts.items():
        if part:
            fill(*part)
    return width, bytes(picture)


def moved(dx, dy):
    return lambda part: (part[0] + dx, part[1] + dy, *part[2:])


linux = credits_window()
for what, changes, agree in [
        ("the same drawing", [], True),
        ("a sunken frame's shade 25 levels lighter (the system's colours)",
         [("frame", lambda p: (*p[:4], (227, 227, 227)))], True),
        ("text a pixel to the right (another rasteriser)", [("text", moved(1, 0))], True),
        ("text 8 pixels wider (wider glyphs)", [("text", lambda p: (p[0], p[1], p[2] + 8, *p[3:]))], True),
        ("a picture 2 pixels to the right", [("picture", moved(2, 0))], False),
        ("a picture 40 levels darker (a wrong picture)", [("picture", lambda p: (*p[:4], (0, 0, 0)))], False),
        ("text 2 pixels to the right", [("text", moved(2, 0))], False),
        ("text 2 pixels lower", [("text", moved(0, 2))], False),
        ("text missing", [("text", lambda p: None)], False),
        ("a push button 2 pixels lower", [("button", moved(0, 2))], False),
        ("a push button 2 pixels narrower", [("button", lambda p: (p[0], p[1], p[2] - 2, *p[3:]))], False)]:
    faults = harness.compare_client_areas("credits", linux, credits_window(changes))
    check(f"the Windows client area with {what} {'agrees' if agree else 'differs'}: {faults[:1]}",
          not faults if agree else bool(faults))
wrong_size = (linux[0] - 2, linux[1][:(linux[0] - 2) * 3 * harness.SIZES["credits"][1]])
check("a client area of another size differs", bool(harness.compare_client_areas("credits", linux, wrong_size)))

sys.exit(checks.finish())
