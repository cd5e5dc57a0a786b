#!/usr/bin/python3
"""Takes a picture of the game in play in a desktop session a player logs
into, GNOME Shell or Plasma, nested in a virtual display, at the output scale
given: the game window with a few rows guessed (OUT.png), then with the
message box of an empty row's guess over it (OUT-box.png).
The keys alone play (Space enters the game, F2 starts one, a peg's number
key steps its colour, Return guesses), as the compositor hands them to the
window in front; the picture is the whole display, the shell around the game.
Not a test: a picture to be looked at.

Usage: session_pictures.py PROGRAM gnome-shell|plasma SCALE OUT.png [BUTTONS]
BUTTONS: the title-bar buttons a GNOME player chose (GNOME's setting
button-layout, such as appmenu:minimize,maximize,close), which Qt's title
bar reads through the desktop portal.
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

ROWS = ((1, 2, 3, 4), (2, 2, 5, 5), (6, 1, 4, 3))   # colours, one number per step


def key(session, *names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], env=session.env, check=True)


def main():
    program, shell, scale, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), os.path.abspath(sys.argv[4])
    buttons = sys.argv[5] if len(sys.argv) > 5 else None
    harness.need({"Xvfb": "xvfb", "xdotool": "xdotool", "import": "imagemagick",
                  {"gnome-shell": "gnome-shell", "plasma": "plasmashell"}[shell]:
                  {"gnome-shell": "gnome-shell", "plasma": "plasma-workspace"}[shell]})
    with harness.Session(prefix="quorvex-pictures-") as session:
        if buttons:
            session.set_gnome_setting("org.gnome.desktop.wm.preferences", "button-layout", buttons)
        session.start_compositor(shell.replace("-", "_"), scale=scale)
        if shell == "gnome-shell":
            if not wait_until(lambda: "GNOME Shell started" in session.read("mutter.log"), 60):
                raise harness.Stop("GNOME Shell did not say it started")
            key(session, "Escape")            # out of the overview it starts in
        time.sleep(12)                        # the shell's panel, and its greeting gone
        if shell == "plasma" and scale != 1 and shutil.which("kscreen-doctor"):
            # KWin 6 keeps its outputs' scale in its own settings, over the
            # one it was started with; its settings tool asks it.
            shown = subprocess.run(["kscreen-doctor", "--json"], env=session.env, capture_output=True,
                                   text=True).stdout
            for output in json.loads(shown or "{}").get("outputs", []):
                subprocess.run(["kscreen-doctor", f"output.{output['name']}.scale.{scale}"], env=session.env)
            time.sleep(2)
        environment = {k: v for k, v in session.env.items() if k != "DISPLAY"}
        game = session.spawn([program], "program.log", env=dict(environment, QT_QPA_PLATFORM="wayland"))
        time.sleep(5)
        key(session, "space")                 # ENTER GAME has the focus
        time.sleep(3)
        key(session, "F2")                    # START GAME: the cover slides down
        time.sleep(3)
        for row in ROWS:
            for position, colour in enumerate(row, start=1):
                key(session, *[str(position)] * colour)
            key(session, "Return")
            time.sleep(0.5)
        time.sleep(1.5)
        subprocess.run(["import", "-window", "root", out], env=session.env, check=True)
        key(session, "Return")                # GUESS on the empty row: the message box
        time.sleep(2)
        boxed = os.path.splitext(out)[0] + "-box.png"
        subprocess.run(["import", "-window", "root", boxed], env=session.env, check=True)
        key(session, "Return")
        time.sleep(0.5)
        running = game.poll() is None
        print(f"{out}, {boxed}: {shell} at scale {scale}; the program {'runs' if running else 'ended'}",
              flush=True)
        if not running:
            print(session.read("program.log"), flush=True)
        return 0 if running else 1


if __name__ == "__main__":
    sys.exit(main())
