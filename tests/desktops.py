#!/usr/bin/python3
"""Plays the program as a native Wayland client of the desktops' own
compositors, each nested in a virtual X display: mutter (GNOME) and KWin
(Plasma).  What a player does with a message box open, with a window asked
for while it is behind another, and with the title bar's minimize and
maximize, each beside a control step that shows the detection works.

Usage: desktops.py PROGRAM mutter|kwin
Exits 77 (skipped) when the compositor or a tool is missing.

The compositors tell what they do: KWin through its scripting interface on a
private session bus (window list, stacking, activation, geometry, minimize),
mutter through its debug log (which window it placed where, which one it gave
the keys to, how they are stacked).  xdotool drives the pointer and the keys
through the virtual display, as a player's hands would.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

program, compositor = sys.argv[1], sys.argv[2]
failures = checks = 0
processes = []
work = tempfile.mkdtemp(prefix="quorvex-desktop-")
os.chmod(work, 0o700)

# Client sizes of the program's windows, which the compositor's log and list
# give as they are.  A window of none of these sizes is the message box.
SIZES = {(330, 248): "welcome", (470, 438): "game", (316, 448): "rules", (382, 301): "credits"}
TITLES = {"WELCOME TO QUORVEX!": "welcome", "~ Detective Kobbo's Quorvex ~": "game",
          "Instructions": "rules", "About This Program - Credits": "credits", "QuorvexPro": "box"}
CLIENT = {"welcome": (330, 248), "game": (470, 438), "rules": (316, 448), "credits": (382, 301)}


def say(line):
    print(line, flush=True)


def check(what, ok):
    global failures, checks
    checks += 1
    say(("ok - " if ok else "not ok - ") + what)
    if not ok:
        failures += 1
        # What the screen showed, kept with the logs.
        shot = f"{work}/failure-{checks}.png"
        subprocess.run(["import", "-window", "root", shot], stderr=subprocess.DEVNULL, check=False)
        say(f"  (the screen: failure-{checks}.png, kept with QUORVEX_KEEP_DESKTOP_LOGS=DIR)")
    return ok


def finish(code=None):
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    if failures and os.path.exists(f"{work}/out.log"):
        say("--- the program's output ---")
        say(open(f"{work}/out.log", errors="replace").read().rstrip())
        say("--- end of the program's output ---")
    keep = os.environ.get("QUORVEX_KEEP_DESKTOP_LOGS")
    if keep:
        shutil.copytree(work, keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns("kwin_wayland", "bus", "quorvex-test*"))
        say(f"the compositor's and the program's logs are in {keep}")
    shutil.rmtree(work, ignore_errors=True)
    if code is None:
        say(f"{checks - failures} passed, {failures} failed")
        code = 1 if failures else 0
    sys.exit(code)


def skip(why):
    say(f"skipped: {why}")
    finish(77)


def give_up(why):
    global failures, checks
    say(f"stopped: {why}")
    failures = max(failures, 1)
    checks = max(checks, failures)
    finish()


def start(command, log, **environment):
    process = subprocess.Popen(command, stdout=open(log, "ab"), stderr=subprocess.STDOUT,
                               env=dict(os.environ, **environment), start_new_session=True)
    processes.append(process)
    return process


def wait_until(test, timeout=5.0, step=0.1):
    end = time.time() + timeout
    while True:
        value = test()
        if value or time.time() > end:
            return value
        time.sleep(step)


for tool in ["Xvfb", "xdotool", "dbus-daemon", "gdbus"]:
    if not shutil.which(tool):
        skip(f"missing {tool} (packages xvfb, xdotool, dbus-daemon, libglib2.0-bin)")

def start_display():
    """A virtual display; its number from Xvfb itself, never a guess."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL, start_new_session=True)
    processes.append(xvfb)
    os.close(write_end)
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    if not number:
        give_up("Xvfb did not start")
    os.environ["DISPLAY"] = f":{number}"


os.environ["XDG_RUNTIME_DIR"] = work
os.environ["WAYLAND_DISPLAY"] = "quorvex-test"
for name in ["QT_QPA_PLATFORM", "WAYLAND_SOCKET", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"]:
    os.environ.pop(name, None)
bus = f"unix:path={work}/bus"
start(["dbus-daemon", "--session", "--nofork", f"--address={bus}"], f"{work}/bus.log")
os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
if not wait_until(lambda: os.path.exists(f"{work}/bus")):
    give_up("the session bus did not start")


def key(*names):
    subprocess.run(["xdotool", "key", *names], check=False)


def click_at(x, y):
    # Held a moment, as a hand holds it: a compositor gives the keys on the press.
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.08", "mouseup", "1"],
                   check=False)


class Mutter:
    """mutter --wayland --nested; what it does is read from its debug log."""
    decoration = (3, 30)   # Qt draws the title bar: 30 pixels high, a 3-pixel frame

    def __init__(self):
        if not shutil.which("mutter"):
            skip("missing mutter (package mutter)")
        self.log = f"{work}/mutter.log"
        start(["mutter", "--wayland", "--nested", "--no-x11", f"--wayland-display={os.environ['WAYLAND_DISPLAY']}"],
              self.log, MUTTER_VERBOSE="1", MUTTER_DEBUG_DUMMY_MODE_SPECS="1024x768")

    def windows(self):
        """[(name, x, y, w, h, active, minimized)] from bottom to top."""
        names, rects, gone, minimized = {}, {}, set(), set()
        focus, stack, placing = None, [], None
        collecting = False
        for line in open(self.log, errors="replace"):
            match = re.search(r"Window (W\d+) sets min size (\d+) x (\d+)", line)
            if match:
                size = (int(match[2]), int(match[3]))
                names[match[1]] = SIZES.get(size, "box")
                gone.discard(match[1])
            match = re.search(r"(?:Placing window|Constraining) (W\d+)", line)
            if match:
                placing = match[1]
            match = re.search(r"info->current is (-?\d+),(-?\d+) \+(\d+),(\d+) after constrain_partially_onscreen",
                              line)
            if match and placing:
                rects[placing] = tuple(int(v) for v in match.groups())
            match = re.search(r"Unmanaging (W\d+)", line)
            if match:
                gone.add(match[1])
            match = re.search(r"Focus --> (\S+)", line)
            if match:
                focus = match[1]
            match = re.search(r"Minimizing window (W\d+)", line)
            if match:
                minimized.add(match[1])
            match = re.search(r"Unminimizing window (W\d+)", line)
            if match:
                minimized.discard(match[1])
            if "STACK: Bottom to top:" in line:
                collecting, stack = True, []
                continue
            if collecting:
                match = re.search(r"STACK:\s+\d+:\d+ - (W\d+)", line)
                if match:
                    stack.append(match[1])
                else:
                    collecting = False
        listed = []
        for window in stack:
            if window in names and window not in gone and window in rects:
                x, y, w, h = rects[window]
                listed.append((names[window], x, y, w, h, window == focus, window in minimized))
        return listed

    def client_origin(self, window):
        _, x, y, *_ = window
        return x + self.decoration[0], y + self.decoration[1]

    def minimize(self, name):
        """The minimize button of Qt's title bar."""
        window = find(name)
        _, x, y, w, h, *_ = window
        click_at(x + self.decoration[0] + w + self.decoration[0] - 8 - 36 - 10 - 9, y + 15)

    def restore(self, name):
        return False

    def settle(self):
        pass


class KWin:
    """kwin_wayland nested in the display; asked through its scripting."""

    def __init__(self):
        binary = shutil.which("kwin_wayland")
        if not binary:
            skip("missing kwin_wayland (package kwin-wayland)")
        # Debian's binary carries a file capability that a container cannot
        # grant; a plain copy runs the same code without it.
        copy = f"{work}/kwin_wayland"
        shutil.copyfile(binary, copy)
        os.chmod(copy, 0o755)
        self.log = f"{work}/kwin.log"
        start([copy, "--x11-display", os.environ["DISPLAY"], "--socket", os.environ["WAYLAND_DISPLAY"],
               "--width", "1024", "--height", "768", "--no-lockscreen", "--no-global-shortcuts"],
              self.log, KWIN_COMPOSE="Q", QT_QPA_PLATFORM="xcb")
        self.scripts = 0

    def settle(self):
        if not wait_until(lambda: self.call("/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", "none"), 15):
            give_up("KWin's scripting did not answer")

    def call(self, path, method, *arguments):
        result = subprocess.run(["gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", path, "-m", method,
                                 *arguments], capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None

    def run(self, body):
        """Runs a script; returns what it printed, line by line."""
        self.scripts += 1
        marker = f"quorvex-{self.scripts}"
        path = f"{work}/{marker}.js"
        with open(path, "w") as script:
            # KWin 6 renamed the calls of KWin 5.
            script.write("var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                         "var active = workspace.activeWindow !== undefined ? workspace.activeWindow"
                         " : workspace.activeClient;\n"
                         "function named(caption) { for (var i = 0; i < windows.length; i++)"
                         " if (windows[i].caption == caption) return windows[i]; return null; }\n"
                         "function activate(w) { if (workspace.activeWindow !== undefined) workspace.activeWindow = w;"
                         " else workspace.activeClient = w; }\n"
                         f"function out(text) {{ print('{marker} ' + text); }}\n{body}\nout('end');\n")
        loaded = self.call("/Scripting", "org.kde.kwin.Scripting.loadScript", path, marker)
        number = re.search(r"\d+", loaded or "")
        if not number:
            return []
        number = number[0]
        # KWin 5 puts a script at /N, KWin 6 at /Scripting/ScriptN.
        for object_path in [f"/Scripting/Script{number}", f"/{number}"]:
            if self.call(object_path, "org.kde.kwin.Script.run") is not None:
                break
        lines = []

        def printed():
            lines[:] = [line.split(f"js: {marker} ", 1)[1].rstrip("\n")
                        for line in open(self.log, errors="replace") if f"js: {marker} " in line]
            return lines and lines[-1] == "end"
        wait_until(printed, 3, 0.05)
        self.call("/Scripting", "org.kde.kwin.Scripting.unloadScript", marker)
        return lines[:-1]

    def windows(self):
        lines = self.run("windows.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });\n"
                         "for (var i = 0; i < windows.length; i++) { var w = windows[i], g = w.frameGeometry;"
                         " out([w === active, w.minimized, g.x, g.y, g.width, g.height, w.caption].join(' ')); }")
        listed = []
        for line in lines:
            active, minimized, x, y, w, h, caption = line.split(" ", 6)
            if caption in TITLES:
                listed.append((TITLES[caption], int(x), int(y), int(w), int(h), active == "true",
                               minimized == "true"))
        return listed

    def client_origin(self, window):
        name, x, y, w, h, *_ = window
        cw = CLIENT.get(name, (w, h))[0]
        border = (w - cw) // 2
        ch = CLIENT.get(name, (w, h))[1]
        return x + border, y + h - border - ch

    def minimize(self, name):
        caption = [t for t, n in TITLES.items() if n == name][0]
        self.run(f"var w = named({caption!r}); if (w) w.minimized = true;")

    def restore(self, name):
        caption = [t for t, n in TITLES.items() if n == name][0]
        self.run(f"var w = named({caption!r}); if (w) {{ w.minimized = false; activate(w); }}")
        return True


# A display number free here may be taken by a server in a container that
# shares the abstract sockets; the compositor then fails to open it, and the
# next display is tried.
for attempt in range(3):
    first = len(processes)
    start_display()
    desktop = {"mutter": Mutter, "kwin": KWin}[compositor]()
    if wait_until(lambda: os.path.exists(f"{work}/{os.environ['WAYLAND_DISPLAY']}"), 15):
        break
    say(f"# {compositor} did not start on display {os.environ['DISPLAY']}; another display")
    for process in processes[first:]:
        process.terminate()
        process.wait()
    del processes[first:]
    for leftover in [os.environ["WAYLAND_DISPLAY"], os.environ["WAYLAND_DISPLAY"] + ".lock"]:
        if os.path.exists(f"{work}/{leftover}"):
            os.remove(f"{work}/{leftover}")
else:
    give_up(f"{compositor} did not start")
desktop.settle()
time.sleep(1)

environment = dict(os.environ, QT_QPA_PLATFORM="wayland")
environment.pop("DISPLAY")
game = subprocess.Popen([program], stdout=open(f"{work}/out.log", "ab"), stderr=subprocess.STDOUT, env=environment)
processes.append(game)
time.sleep(0.5)
if "platform plugin \"wayland\"" in open(f"{work}/out.log", errors="replace").read():
    skip("Qt's Wayland plugin is missing (package qt6-wayland)")


def find(name):
    for window in desktop.windows():
        if window[0] == name and not window[6]:
            return window
    return None


def shown(name, timeout=5.0):
    return wait_until(lambda: find(name), timeout)


def present(name):
    """Shown or minimized: the compositor still holds it."""
    return any(window[0] == name for window in desktop.windows())


def gone(name, timeout=3.0):
    return wait_until(lambda: not present(name), timeout)


def active_name():
    for window in desktop.windows():
        if window[5]:
            return window[0]
    return None


def front():
    listed = [w for w in desktop.windows() if not w[6]]
    return listed[-1][0] if listed else None


def click(name, x, y):
    window = find(name)
    if not window:
        return False
    cx, cy = desktop.client_origin(window)
    click_at(cx + x, cy + y)
    return True


def alive():
    return game.poll() is None


def expect(name, what):
    window = shown(name)
    check(what, bool(window))
    if not window:
        give_up(f"the {name} window never appeared")
    return window


def close_box_by_hand():
    """The control step: a click into the box and Return close it."""
    box = find("box")
    if box:
        _, x, y, w, h, *_ = box
        click_at(x + w // 2, y + h - 20)
        time.sleep(0.5)
        key("Return")
    return gone("box")


welcome = expect("welcome", "the welcome window opens")
say(f"# {desktop.windows()}")
time.sleep(0.5)
click("welcome", 184, 148)                                                # ENTER GAME
expect("game", "ENTER GAME opens the game window")
time.sleep(0.5)
click("game", 32, 32)                                                     # START GAME
time.sleep(2.5)

# An empty row's GUESS opens a box over the game window.
click("game", 216, 84)
box = expect("box", "an empty row's GUESS opens a message box")
board = find("game")
bx, by = desktop.client_origin(box)
gx, gy = desktop.client_origin(board)
box_middle = (bx + box[3] // 2, by + box[4] // 2)
game_middle = (gx + CLIENT["game"][0] // 2, gy + CLIENT["game"][1] // 2)
check(f"the box opens centred over the game window (box middle {box_middle}, game middle {game_middle})",
      abs(box_middle[0] - game_middle[0]) <= 40 and abs(box_middle[1] - game_middle[1]) <= 60)
check("the box opens in front of the game window", front() == "box")
check("the box opens with the keys", wait_until(lambda: active_name() == "box", 2))

# The player clicks the game window behind the box, then presses Return.
click("game", 100, 300)                                                   # the board
time.sleep(0.8)
check("the click into the game leaves the box open (control)", find("box") is not None)
key("Return")
check("Return answers the box after a click into the game window", gone("box"))
if find("box"):
    check("a click into the box and Return close it (control)", close_box_by_hand())

# The box is minimized, by the compositor's own means.
click("game", 216, 84)
expect("box", "GUESS opens the box again")
time.sleep(0.5)
desktop.minimize("box")
time.sleep(1.0)
check("the program runs on after the box was minimized", alive())
if not alive():
    give_up("the program ended")
# One obvious step brings it back: a click on the game, or it is back already.
if not find("box"):
    click("game", 100, 300)
    time.sleep(0.8)
check("the box is back after a click on the game window", shown("box", 2) is not None)
check("the box has the keys again", wait_until(lambda: active_name() == "box", 2))
key("Return")
check("Return answers the box that was minimized", gone("box"))
if present("box") and not find("box"):
    desktop.restore("box")
if find("box"):
    check("a click into the box and Return close it (control)", close_box_by_hand())

# The game window is minimized under the open box, then brought back.
click("game", 216, 84)
expect("box", "GUESS opens the box once more")
time.sleep(0.5)
desktop.minimize("game")
time.sleep(1.0)
if desktop.restore("game"):
    time.sleep(1.0)
    check("the game window comes back from minimize", shown("game") is not None)
    check("the box is in front of the game window brought back", front() == "box")
    key("Return")
    check("Return answers the box after the game window came back", gone("box"))
else:
    shown("game", 2)
    key("Return")
    check("Return answers the box after a minimize of the game window", gone("box"))
if find("box"):
    check("a click into the box and Return close it (control)", close_box_by_hand())

# CREDITS while the credits window is open behind the game window.
click("game", 416, 260)                                                   # CREDITS
expect("credits", "CREDITS opens the credits window")
check("the credits window opens with the keys (control)", wait_until(lambda: active_name() == "credits", 2))
click("game", 20, 200)                                                    # the board, clear of the credits
check("a click on the game window puts it in front (control)",
      wait_until(lambda: front() == "game" and active_name() == "game", 2))
credits_before = find("credits")
click("game", 416, 260)                                                   # CREDITS again
check("CREDITS brings the open credits window to the front", wait_until(lambda: front() == "credits", 2))
check("CREDITS gives the open credits window the keys", wait_until(lambda: active_name() == "credits", 2))
credits_after = find("credits")
check("the credits window stays where it was",
      credits_before is not None and credits_after is not None and credits_before[1:3] == credits_after[1:3])
key("Escape")
check("Esc closes the credits", gone("credits"))

# F1 brings the instructions (a key press asks).
key("F1")
expect("rules", "F1 opens the instructions")
check("the instructions open with the keys", wait_until(lambda: active_name() == "rules", 2))
click("rules", 144, 412)                                                  # To the Game
check("To the Game puts the instructions away", gone("rules"))

# A minimize from the title bar keeps the window where it was.
if compositor == "mutter":
    before = find("game")
    desktop.minimize("game")
    time.sleep(1.0)
    after = shown("game", 3)
    check(f"a minimized game window comes back where it was ({before[1:3]} -> {after[1:3] if after else None})",
          after is not None and before[1:3] == after[1:3])

click("game", 416, 412)                                                   # EXIT
check("EXIT ends the program", wait_until(lambda: not alive(), 5))
try:
    status = game.wait(timeout=5)
except subprocess.TimeoutExpired:
    status = None
check("the program ends cleanly", status == 0)
finish()
