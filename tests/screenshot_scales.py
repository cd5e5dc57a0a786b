#!/usr/bin/python3
"""Takes the README's picture with scripts/screenshot, from the program under
test, at display scale 1 and at 1.5: every click must find its button at a
fractional scale too, and the picture at 1.5 must be one and a half times
as large.

Usage: screenshot_scales.py SOURCE_DIR PROGRAM
Exits 77 (skipped) when its tools are missing.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402


def size(picture):
    """(width, height) of a picture, or None."""
    shown = subprocess.run(["identify", "-format", "%w %h", picture], capture_output=True, text=True).stdout.split()
    return tuple(int(v) for v in shown) if len(shown) == 2 else None


def main():
    source, program = sys.argv[1], sys.argv[2]
    harness.need({"Xvfb": "xvfb", "xdotool": "xdotool", "import": "imagemagick", "identify": "imagemagick"})
    checks = harness.Checks()
    with harness.Session() as session:
        for scale in ("1", "1.5"):
            print(f"# SCALE={scale}", flush=True)
            # The scale is set here, after the session cleared the caller's:
            # scripts/screenshot gives it to the program alone.
            checks.relay(f"the picture at scale {scale}",
                         [os.path.join(source, "scripts/screenshot"), session.path(f"{scale}.png"), program],
                         env=dict(session.env, SCALE=scale), stdin=subprocess.DEVNULL)
        plain, scaled = size(session.path("1.png")), size(session.path("1.5.png"))
        # Qt rounds the window's size in device pixels; allow that pixel.
        checks.check(f"{'x'.join(map(str, plain or '??'))} at scale 1, {'x'.join(map(str, scaled or '??'))} "
                     f"at scale 1.5", bool(plain and scaled and plain[0] > 0) and
                     all(abs(s - p * 1.5) <= 1 for p, s in zip(plain, scaled)))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
