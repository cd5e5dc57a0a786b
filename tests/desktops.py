#!/usr/bin/python3
"""Plays the program as a native Wayland client of the desktops' own
compositors, each nested in a virtual X display: mutter (GNOME) and KWin
(Plasma).  What a player does with a message box open, with a window asked
for while it is behind another, and with the title bar's minimize and
maximize, each beside a control step that shows the detection works.  Under
mutter a minimized window stays so until the player brings it back with
Alt+Tab (in GNOME Shell, from its overview), or asks for it (CREDITS).

Usage: desktops.py PROGRAM mutter|gnome-shell|kwin|plasma|mutter-x11|kwin-x11
gnome-shell is the whole shell a GNOME player logs into, with the session's
desktop name: mutter's log as with bare mutter, the overview as the way back.
plasma is Plasma's shell on KWin, with its desktop name: KWin's scripting as
with bare KWin, KWin's title bars to minimize, the task bar as the way back.
The last two run the program on the X display, with mutter or KWin as its
window manager, read through the usual X conventions (EWMH).
Exits 77 (skipped) when the compositor or a tool is missing, and when the
compositor did not take a step the session tries (it kept a window from
being minimized): the closing line counts those steps as skipped.

The compositors tell what they do: KWin through its scripting interface on a
private session bus (window list, stacking, activation, geometry, minimize),
mutter through its debug log (which window it placed where, which one it gave
the keys to, how they are stacked).  xdotool drives the pointer and the keys
through the virtual display, as a player's hands would.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
from harness import TitleBar, wait_until  # noqa: E402

program, compositor = sys.argv[1], sys.argv[2]
tool, package = {"mutter": ("mutter", "mutter"), "kwin": ("kwin_wayland", "kwin-wayland"),
                 "gnome-shell": ("gnome-shell", "gnome-shell"), "plasma": ("plasmashell", "plasma-workspace"),
                 "mutter-x11": ("mutter", "mutter"), "kwin-x11": ("kwin_x11", "kwin-x11")}[compositor]
harness.need({"Xvfb": "xvfb", "xdotool": "xdotool", "dbus-daemon": "dbus-daemon", "gdbus": "libglib2.0-bin",
              "import": "imagemagick", "xprop": "x11-utils", "xwininfo": "x11-utils",
              tool: package, **({"kwin_wayland": "kwin-wayland"} if compositor == "plasma" else {})})
if compositor == "gnome-shell" and os.path.isdir("/run/systemd/seats") and os.geteuid() != 0:
    print("skipped: GNOME Shell would take this machine's login manager, whose seats it cannot use nested; "
          "only root can hide them from it", flush=True)
    sys.exit(77)
if compositor == "mutter":
    usage = subprocess.run(["mutter", "--help"], capture_output=True, text=True).stdout
    if "--nested" not in usage:
        print("skipped: this mutter has no nested mode (--nested) to run in a virtual display", flush=True)
        sys.exit(77)
checks = harness.Checks()
session = harness.Session(prefix="quorvex-desktop-")
work = session.work

# Client sizes of the program's windows, which the compositor's log and list
# give as they are.  A window of none of these sizes is the message box.
SIZES = {size: name for name, size in harness.SIZES.items()}
# The title bar Qt draws in a GNOME session (Qt 6.8 on): 38 pixels and a
# 1-pixel border; its buttons are 24-pixel circles 12 apart, the ones the
# player chose in GNOME's settings.  The player here chose all three, the
# most the bar leaves its caption the least room with.
ADWAITA_BAR, ADWAITA_BUTTON = 39, 24 + 12
GNOME_BUTTONS = ("minimize", "maximize", "close")
TITLES = harness.NAMES
CLIENT = harness.SIZES


def say(line):
    print(line, flush=True)


def check(what, ok):
    checks.check(what, ok)
    if not ok:
        # What the screen showed, kept with the logs.
        shot = f"failure-{checks.passed + checks.failed}.png"
        subprocess.run(["import", "-window", "root", session.path(shot)], env=session.env,
                       stderr=subprocess.DEVNULL, check=False)
        say(f"  (the screen: {shot}, kept with QUORVEX_KEEP_DESKTOP_LOGS=DIR)")
    return ok


def key(*names):
    subprocess.run(["xdotool", "key", *names], env=session.env, check=False)


def click_at(x, y, then=(), hold=0.08):
    """Held a moment, as a hand holds it: a compositor gives the keys on the
    press.  `then`, xdotool's words for what the hand does straight after
    (a key), in the same stroke, with no pause of a separate command."""
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", str(hold), "mouseup", "1",
                    *then], env=session.env, check=False)


class Mutter:
    """mutter --wayland --nested; what it does is read from its debug log."""
    tells_every_click = True   # into a window: where it gave the keys (keys_given)
    title_bar_minimize = True
    minimize_way = "the title bar's minimize button"
    decoration = (TitleBar.FRAME, TitleBar.HEIGHT)   # Qt draws the title bar

    def __init__(self):
        self.log = harness.LogTail(session.path("mutter.log"))
        # What the log has told so far, taken in line by line as it grows.
        self.names, self.rects, self.gone, self.minimized = {}, {}, set(), set()
        self.hidings, self.hidings_before = [], 0
        self.focus, self.stack, self.placing, self.collecting = None, [], None, False
        self.keys = []   # every window mutter gave the keys to, in turn

    def read(self):
        for line in self.log.lines():
            # mutter 48 puts the title after the window's number.  Qt 6.8 asks
            # for the size of the window with its title bar, Qt 6.4 without.
            match = re.search(r"Window (W\d+) (?:\((.*)\) )?sets min size (\d+) x (\d+)", line)
            if match:
                size = (int(match[3]), int(match[4]))
                if match[2] in TITLES:
                    self.names[match[1]] = TITLES[match[2]]
                    self.learn_decoration(TITLES[match[2]], size)
                else:
                    framed = (size[0] - 2 * self.decoration[0], size[1] - self.decoration[0] - self.decoration[1])
                    self.names[match[1]] = SIZES.get(size, SIZES.get(framed, "box"))
                self.gone.discard(match[1])
            match = re.search(r"(?:Placing window|Constraining) (W\d+)", line)
            if match:
                self.placing = match[1]
            # "x,y +w,h" in mutter 43, "x,y wxh" in mutter 48.
            match = re.search(r"info->current is (-?\d+),(-?\d+) \+?(\d+)[,x](\d+) after constrain_partially_onscreen",
                              line)
            if match and self.placing:
                self.rects[self.placing] = tuple(int(v) for v in match.groups())
            match = re.search(r"Unmanaging (W\d+)", line)
            if match:
                self.gone.add(match[1])
            match = re.search(r"Focus --> (\S+)", line)
            if match:
                self.focus = match[1]
                self.keys.append(self.names.get(match[1]))
            # A press on a window that has a modal box: the box gets the
            # keys, and keeps them, without a "Focus -->" of its own.
            match = re.search(r"(W\d+) has (W\d+) as a modal transient, so focusing it instead", line)
            if match:
                self.keys.append(self.names.get(match[2]))
            # Hidden while still held: minimized.
            match = re.search(r"Implement showing = ([01]) for window (W\d+)", line)
            if match:
                (self.minimized.discard if match[1] == "1" else self.minimized.add)(match[2])
                if match[1] == "0":
                    self.hidings.append(match[2])
            # A window minimized and activated again at once is never hidden;
            # its minimize is told only by where the keys go.
            match = re.search(r"due to minimization of focus window (W\d+)", line)
            if match:
                self.hidings.append(match[1])
            if "STACK: Bottom to top:" in line:
                self.collecting, self.stack = True, []
                continue
            if self.collecting:
                match = re.search(r"STACK:\s+\d+:\d+ - (W\d+)", line)
                if match:
                    self.stack.append(match[1])
                else:
                    self.collecting = False

    def keys_given(self):
        """The windows mutter gave the keys to so far, in turn (None: none of the program's)."""
        self.read()
        return list(self.keys)

    def learn_decoration(self, name, size):
        """The title bar Qt drew, as a window of known client size tells it:
        Qt 6.8 asks for the size with its title bar, which the session
        chooses (Adwaita's under GNOME), with a frame as wide on each side
        as at the bottom."""
        if name in CLIENT and size != CLIENT[name]:
            side = (size[0] - CLIENT[name][0]) // 2
            self.decoration = (side, size[1] - CLIENT[name][1] - side)

    def windows(self):
        """[(name, x, y, w, h, active, minimized)] from bottom to top."""
        self.read()
        listed = []
        for window in self.stack:
            if window in self.names and window not in self.gone and window in self.rects:
                x, y, w, h = self.rects[window]
                listed.append((self.names[window], x, y, w, h, window == self.focus, window in self.minimized))
        return listed

    def client_origin(self, window):
        _, x, y, *_ = window
        return x + self.decoration[0], y + self.decoration[1]

    def minimize(self, name):
        """The minimize button of Qt's title bar."""
        self.read()
        self.hidings_before = len(self.hidings)
        window = find(name)
        _, x, y, w, h, *_ = window
        click_at(x + self.decoration[0] + w + self.decoration[0] - TitleBar.MINIMIZE, y + TitleBar.MIDDLE)

    def restore(self, name):
        return False

    def close_by_title_bar(self, name):
        """The close button of the title bar Qt drew."""
        window = find(name)
        if window:
            _, x, y, w, h, *_ = window
            click_at(x + w - TitleBar.CLOSE, y + TitleBar.MIDDLE)

    def bar_span(self, name):
        """Where the title bar Qt drew for the window lies across the screen:
        (left, right).  It starts at the frame's corner that mutter gives,
        and ends where it is drawn to, found on the row of its ground just
        above the client area as far as that runs right from the window's
        middle: mutter's width does not tell, with Qt 6.4 being the client's.
        The window is the frontmost one there."""
        window = find(name)
        if not window:
            return None
        _, x, y, w, h, *_ = window
        shot = session.grab(crop=(x, y + self.decoration[1] - 2, w + 80, 1))
        if not shot:
            return None
        width, pixels = shot
        colours = [pixels[i:i + 3] for i in range(0, len(pixels) - 2, 3)]
        # No further than the window's own frame: a window behind it may
        # have a title bar of the same ground on that row (the game window's
        # behind the instructions under mutter 48).
        framed = w if w > CLIENT.get(name, (w,))[0] else w + 2 * self.decoration[0]
        width = min(width, framed)
        right = min(w // 2, width - 1)
        ground = colours[right]
        while right + 1 < width and colours[right + 1] == ground:
            right += 1
        return x, x + right + 1

    def caption_span(self, name):
        """Where the window's caption is drawn in the title bar Qt drew, where
        the bar centres a caption, and where the room it leaves a caption ends
        (a caption wider than the room is cut there): (left, right, middle,
        end), or None.  The caption is what stands out of the bar's ground
        (its commonest colour) between the bar's left end (Qt's own bar: its
        icon) and the buttons, the bar's ends as drawn."""
        window = find(name)
        bar_ends = self.bar_span(name)
        if not window or not bar_ends:
            return None
        y = window[2]
        x, x_end = bar_ends
        bar = self.decoration[1]
        if bar == ADWAITA_BAR:
            # Clear of its rounded corners, 12 pixels round; it centres a
            # caption 11 pixels right of its middle and cuts it 8 pixels
            # before its buttons.
            start, end, middle = x + 14, x_end - ADWAITA_BUTTON * len(GNOME_BUTTONS), (x + x_end) / 2 + 11
            room = end - 8
        else:
            start, end, middle = x + TitleBar.ICON, x_end - TitleBar.BUTTONS, (x + x_end) / 2
            room = end
        shot = session.grab(crop=(start, y + 8, end - start, bar - 14))
        if not shot:
            return None
        width, pixels = shot
        colours = [pixels[i:i + 3] for i in range(0, len(pixels) - 2, 3)]
        ground = collections.Counter(colours).most_common(1)[0][0]
        drawn = {i % width for i, colour in enumerate(colours)
                 if sum(abs(a - b) for a, b in zip(colour, ground)) > 90}
        return (start + min(drawn), start + max(drawn) + 1, middle, room) if drawn else None

    def caption_seen(self, name):
        """The caption's span (caption_span) once two looks agree: GNOME
        Shell eases a box in.  None when no caption is drawn."""
        spans = [self.caption_span(name)]
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and (len(spans) < 2 or spans[-1] != spans[-2]):
            time.sleep(0.2)
            spans.append(self.caption_span(name))
        if not spans[-1]:
            say(f"# no caption in the {name}'s title bar")
            return None
        left, right, middle, room = spans[-1]
        say(f"# the {name}'s caption spans x {left}..{right}; the title bar centres it at {middle:.0f}, "
            f"its room ends at {room}")
        return spans[-1]

    @staticmethod
    def whole(span):
        """A caption drawn whole: centred where its title bar centres a
        caption, give or take the 5 pixels by which GNOME's bar places it
        differently from run to run.  A caption cut short at the buttons lies
        further left (the box's, cut to "Quorv", 22 pixels)."""
        if not span:
            return False
        left, right, middle, _ = span
        return right - left > 10 and abs((left + right) / 2 - middle) <= 12

    @staticmethod
    def cut_at_room(span):
        """A caption that runs to where the title bar's room ends: cut there."""
        return bool(span) and span[1] >= span[3] - 2

    def caption_whole(self, name):
        """The window's caption is drawn whole in its title bar."""
        return self.whole(self.caption_seen(name))

    def bring_back(self):
        """The way back from minimize: the window switcher."""
        key("alt+Tab")
        return "on Alt+Tab"

    def hid(self, name):
        """Whether mutter minimized `name` since the last minimize, for
        however short a time: a program may bring it back before anyone looks."""
        self.read()
        return any(self.names.get(window) == name for window in self.hidings[self.hidings_before:])

    def settle(self):
        pass


class GnomeShell(Mutter):
    """GNOME Shell on mutter: the same debug log, and the shell's own ways."""
    minimize_way = "the shell's minimize (Super+H)"

    def settle(self):
        if not wait_until(lambda: "GNOME Shell started" in session.read("mutter.log"), 60):
            raise harness.Stop("GNOME Shell did not say it started")
        # The shell starts in its overview and says hello in a notification
        # over the top of the screen: both go before the player starts.  The
        # banner (to root: "Logged in as a privileged user") lies over the
        # title bar of a window opened at the top left for a few seconds; it
        # comes as the shell starts, and goes by itself.
        key("Escape")
        if wait_until(self.banner_shown, 3):
            if not wait_until(lambda: not self.banner_shown(), 30):
                say("# the shell's notification still lies over the top of the screen")

    @staticmethod
    def banner_shown():
        """Whether a notification's banner lies over the top middle of the
        screen: a tenth of it other than the desktop below the banners."""
        width, _ = (int(v) for v in session.screen_size().split("x"))
        shot = session.grab(crop=(width // 2 - 200, 40, 400, 60))
        ground = session.grab(crop=(width // 2, 140, 1, 1))
        if not shot or not ground:
            return False
        pixels, colour = shot[1], ground[1][:3]
        other = sum(pixels[i:i + 3] != colour for i in range(0, len(pixels) - 2, 3))
        return other * 10 > len(pixels) // 3

    def minimize(self, name):
        """The shell's own minimize (Super+H), as every GNOME program is
        minimized: GNOME's title bars have no minimize button unless the
        player adds one.  It acts on the window with the keys."""
        self.read()
        self.hidings_before = len(self.hidings)
        if active_name() == name:
            key("super+h")

    def click_gnome_button(self, name, button):
        """A button of GNOME's title bar on the window `name`: its 24-pixel
        circle begins 36 pixels a button in from the right edge, 8 pixels
        below the bar's top."""
        window = find(name)
        if window:
            _, x, y, w, h, *_ = window
            from_right = len(GNOME_BUTTONS) - GNOME_BUTTONS.index(button)
            click_at(x + w - ADWAITA_BUTTON * from_right + 12, y + 8 + 12)

    def close_by_title_bar(self, name):
        if self.decoration[1] != ADWAITA_BAR:
            return super().close_by_title_bar(name)
        self.click_gnome_button(name, "close")

    def minimize_by_title_bar(self, name):
        """The minimize button this player added to GNOME's title bar; Qt's
        own bar (GNOME 43) has one anyway."""
        if self.decoration[1] != ADWAITA_BAR:
            return super().minimize(name)
        self.read()
        self.hidings_before = len(self.hidings)
        self.click_gnome_button(name, "minimize")

    def bring_back(self):
        """The overview: its one window (the others are hidden or closed),
        in the middle of the screen, a click brings back."""
        key("super")
        time.sleep(1.5)
        width, height = (int(v) for v in session.screen_size().split("x"))
        click_at(width // 2, height // 2)
        return "from the overview"


class KWin:
    """kwin_wayland nested in the display; asked through its scripting."""
    tells_every_click = True
    title_bar_minimize = False

    def __init__(self):
        self.log = harness.LogTail(session.path("kwin.log"))
        self.scripts = 0
        self.keys = []   # every window KWin made active, in turn

    def settle(self):
        if not wait_until(lambda: self.call("/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", "none"), 15):
            raise harness.Stop("KWin's scripting did not answer")
        # A script that stays loaded tells each window KWin makes active, as
        # it does it: a look at the active window now and then would miss
        # one that had the keys for a moment.
        path = session.path("quorvex-keys.js")
        with open(path, "w") as script:
            script.write("function told(w) { print('quorvex-keys ' + (w ? w.caption : '')); }\n"
                         "(workspace.windowActivated || workspace.clientActivated).connect(told);\n")
        loaded = re.search(r"\d+", self.call("/Scripting", "org.kde.kwin.Scripting.loadScript", path,
                                               "quorvex-keys") or "")
        if loaded:
            for object_path in [f"/Scripting/Script{loaded[0]}", f"/{loaded[0]}"]:
                if self.call(object_path, "org.kde.kwin.Script.run") is not None:
                    break

    def log_lines(self):
        """KWin's log since the last look; what the watching script told is
        taken out of it on the way."""
        lines = []
        for line in self.log.lines():
            if "js: quorvex-keys " in line:
                self.keys.append(TITLES.get(line.split("js: quorvex-keys ", 1)[1]))
            else:
                lines.append(line)
        return lines

    def keys_given(self):
        """The windows KWin made active so far, in turn (None: none of the program's)."""
        self.log_lines()
        return list(self.keys)

    def call(self, path, method, *arguments):
        result = subprocess.run(["gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", path, "-m", method,
                                 *arguments], capture_output=True, text=True, env=session.env)
        return result.stdout if result.returncode == 0 else None

    def run(self, body):
        """Runs a script; returns what it printed, line by line."""
        self.scripts += 1
        marker = f"quorvex-{self.scripts}"
        path = session.path(f"{marker}.js")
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
            # Only this script prints its marker: what came before is no answer.
            lines.extend(line.split(f"js: {marker} ", 1)[1] for line in self.log_lines() if f"js: {marker} " in line)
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
                # KWin 6 gives the geometry in logical pixels as real numbers ("385.5").
                x, y, w, h = (round(float(v)) for v in (x, y, w, h))
                listed.append((TITLES[caption], x, y, w, h, active == "true", minimized == "true"))
        return listed

    def client_origin(self, window):
        name, x, y, w, h, *_ = window
        cw = CLIENT.get(name, (w, h))[0]
        border = (w - cw) // 2
        ch = CLIENT.get(name, (w, h))[1]
        return x + border, y + h - border - ch

    def minimize(self, name):
        caption = harness.WINDOWS[name][0]
        self.run(f"var w = named({caption!r}); if (w) w.minimized = true;")

    def restore(self, name):
        caption = harness.WINDOWS[name][0]
        self.run(f"var w = named({caption!r}); if (w) {{ w.minimized = false; activate(w); }}")
        return True

    def hid(self, name):
        # Over Wayland the program is not told that it was minimized, and
        # cannot undo it: a look at the window finds it.
        return minimized(name)


class Plasma(KWin):
    """Plasma's shell on KWin, as a player's session has it: KWin's own
    title bars (Breeze) and plasmashell's panel with its task bar.  The
    player minimizes from the title bar and brings a window back from its
    task-bar entry.  Where each entry lies, KWin knows: the task bar tells
    it, for its minimize animation."""
    title_bar_minimize = True
    minimize_way = "the title bar's minimize"
    # Breeze's buttons, at its default size: close, then minimize, right to
    # left; no maximize on a window of fixed size.
    MINIMIZE_FROM_RIGHT = 39

    def settle(self):
        super().settle()
        panel = "for (var i = 0; i < windows.length; i++) if (windows[i].dock) out('panel');"
        if not wait_until(lambda: self.run(panel), 60, 0.5):
            raise harness.Stop("plasmashell showed no panel: " + " | ".join(
                session.read("plasmashell.log").strip().splitlines()[-3:]))

    def title_bar_height(self):
        """As KWin frames the program's windows of known size (the box's is
        the same)."""
        for name, x, y, w, h, *_ in self.windows():
            if name in CLIENT:
                cw, ch = CLIENT[name]
                return h - ch - (w - cw) // 2
        return 0

    def task_entry(self, name):
        """The middle of the task-bar entry of the window `name`, if it has one."""
        caption = harness.WINDOWS[name][0]
        lines = self.run(f"var w = named({caption!r}); if (w) {{ var g = w.iconGeometry;"
                         " out([g.x, g.y, g.width, g.height].join(' ')); }")
        if not lines:
            return None
        x, y, w, h = (round(float(v)) for v in lines[0].split())
        return (x + w // 2, y + h // 2) if w > 0 and h > 0 else None

    def minimize(self, name):
        window = find(name)
        if not window:
            return
        _, x, y, w, h, *_ = window
        click_at(x + w - self.MINIMIZE_FROM_RIGHT, y + self.title_bar_height() // 2)

    def restore(self, name):
        """A click on the task-bar entry: the window's own, or for a box,
        which the task bar lists under its window, the game window's."""
        entry = self.task_entry(name) or self.task_entry("game")
        if not entry:
            return False
        click_at(*entry)
        return True

    def bring_back(self):
        check("the task bar lists the minimized game window (control)", self.task_entry("game") is not None)
        self.restore("game")
        return "from the task bar"


class X11:
    """The program on the X display, the compositor its window manager; what
    the window manager did is read from the root window (EWMH)."""
    title_bar_minimize = False
    # The X server has taken a click when xdotool returns; the window
    # manager may give the X focus to the window clicked and call it active
    # (KWin does), and Qt hands the keys of a window under an open box to the
    # box itself.  Nothing is left to wait for.
    tells_every_click = False

    def __init__(self):
        self.ids = {}
        self.spy = None

    def settle(self):
        # The root window's active window followed from the start: each
        # window the window manager gives the keys to, however briefly; a
        # line at a time, as it comes.
        self.active_spied = session.path("active-window.txt")
        with open(self.active_spied, "w") as out:
            session.processes.append(subprocess.Popen(["stdbuf", "-oL", "xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"],
                                                      env=session.env, stdout=out, stderr=subprocess.DEVNULL))

    def keys_given(self):
        """The windows the window manager made active so far, in turn (None: none of the program's)."""
        self.windows()   # the ids of the windows shown
        names = {int(window, 16): name for name, window in self.ids.items()}
        told = re.findall(r"window id # (0x[0-9a-f]+)", session.read(self.active_spied))
        return [names.get(int(window, 16)) for window in told]

    def xprop(self, *arguments):
        return subprocess.run(["xprop", *arguments], env=session.env, capture_output=True, text=True).stdout

    def windows(self):
        stacking = re.findall(r"0x[0-9a-f]+", self.xprop("-root", "_NET_CLIENT_LIST_STACKING"))
        active = re.findall(r"0x[0-9a-f]+", self.xprop("-root", "_NET_ACTIVE_WINDOW"))
        listed = []
        for window in stacking:
            shown = self.xprop("-id", window, "_NET_WM_NAME", "_NET_WM_STATE")
            title = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', shown)
            if not title or title[1] not in TITLES:
                continue
            # The client's own origin on the screen, whatever the frame around it.
            geometry = subprocess.run(["xwininfo", "-id", window], env=session.env,
                                      capture_output=True, text=True).stdout
            at = re.search(r"Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)", geometry)
            size = re.search(r"Width:\s+(\d+)\s+Height:\s+(\d+)", geometry)
            if not at or not size:
                continue
            name = TITLES[title[1]]
            self.ids[name] = window
            listed.append((name, int(at[1]), int(at[2]), int(size[1]), int(size[2]),
                           bool(active) and int(active[0], 16) == int(window, 16), "_NET_WM_STATE_HIDDEN" in shown))
        return listed

    def client_origin(self, window):
        return window[1], window[2]

    def minimize(self, name):
        if name not in self.ids:
            return
        # The program hears of it as well and may map the window again at
        # once, so WM_STATE is followed from before, not looked at after.
        if self.spy:
            self.spy.kill()
        self.spied = session.path(f"wm-state-{name}.txt")
        with open(self.spied, "w") as out:
            self.spy = subprocess.Popen(["xprop", "-spy", "-id", self.ids[name], "WM_STATE"], env=session.env,
                                        stdout=out, stderr=subprocess.DEVNULL)
        session.processes.append(self.spy)
        wait_until(lambda: "window state" in session.read(self.spied), 3, 0.05)
        subprocess.run(["xdotool", "windowminimize", str(int(self.ids[name], 16))], env=session.env)

    def hid(self, name):
        return self.spy is not None and "Iconic" in session.read(self.spied)

    def restore(self, name):
        if name in self.ids:
            subprocess.run(["xdotool", "windowactivate", str(int(self.ids[name], 16))], env=session.env)
        return True


def start_window_manager():
    """mutter or KWin as the window manager of a fresh X display."""
    session.start_session_bus()
    session.start_display()
    log = "mutter.log" if compositor == "mutter-x11" else "kwin.log"
    if compositor == "mutter-x11":
        process = session.spawn(["mutter", "--x11", "--replace"], log)
    else:
        process = session.spawn(["kwin_x11", "--replace"], log,
                                env=dict(session.env, KWIN_COMPOSE="N", QT_QPA_PLATFORM="xcb"))
    if not wait_until(session.wm_serves, 60, alive=process):
        raise session.why_not_started(compositor, process, log)
    time.sleep(1)


def play():
    global desktop, game
    if compositor.endswith("-x11"):
        start_window_manager()
        desktop = X11()
        desktop.settle()
        environment = dict(session.env, QT_QPA_PLATFORM="xcb")
    else:
        if compositor == "gnome-shell":
            session.set_gnome_setting("org.gnome.desktop.wm.preferences", "button-layout",
                                      "appmenu:" + ",".join(GNOME_BUTTONS))
        session.start_compositor(compositor.replace("-", "_"))
        desktop = {"mutter": Mutter, "gnome-shell": GnomeShell, "kwin": KWin, "plasma": Plasma}[compositor]()
        desktop.settle()
        time.sleep(1)
        environment = dict(session.env, QT_QPA_PLATFORM="wayland")
        environment.pop("DISPLAY")
    game = session.spawn([program], "program.log", env=environment)
    # Without its Wayland plugin Qt stops at once and says so; otherwise the
    # welcome window comes.
    wait_until(lambda: not alive() or find("welcome"), 20)
    if not alive() and "platform plugin \"wayland\"" in session.read("program.log"):
        say("skipped: Qt's Wayland plugin is missing (package qt6-wayland)")
        sys.exit(77)
    session_of_a_player()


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
    went = wait_until(lambda: not present(name), timeout)
    # Seen to go before the next step, as a player's eye would see it: the
    # program may still be closing what the window manager has unmapped.
    time.sleep(0.5)
    return went


def active_name():
    for window in desktop.windows():
        if window[5]:
            return window[0]
    return None


def front():
    listed = [w for w in desktop.windows() if not w[6]]
    return listed[-1][0] if listed else None


def click(name, x, y, then=(), hold=0.08):
    window = find(name)
    if not window:
        return False
    cx, cy = desktop.client_origin(window)
    click_at(cx + x, cy + y, then, hold)
    return True


def alive():
    return game.poll() is None


def expect(name, what):
    window = shown(name)
    check(what, bool(window))
    if not window:
        raise harness.Stop(f"the {name} window never appeared")
    # Drawn and ready for a click, as a player's eye would wait for it.
    time.sleep(0.5)
    return find(name) or window


def click_for(name, x, y, opens, what):
    """A click on `name` that must open `opens`, which is its control step.
    A click lost on a busy machine is given once more, and the run says so."""
    click(name, x, y)
    if not shown(opens):
        say(f"# the click at ({x}, {y}) in the {name} window opened no {opens} window; clicked once more")
        click(name, x, y)
    return expect(opens, what)


def close_box_by_hand():
    """The control step: a click into the box and Return close it."""
    box = find("box")
    if box:
        _, x, y, w, h, *_ = box
        click_at(x + w // 2, y + h - 20)
        time.sleep(0.5)
        key("Return")
    return gone("box")


def close_box_left_open():
    """After a step that should have answered the box: if it is still open,
    the control step closes it, so that the next step starts as it should."""
    if find("box"):
        check("a click into the box and Return close it (control)", close_box_by_hand())


def keys_since(heard):
    """The windows the compositor made active since it had made `heard` so:
    where it gave the keys (on X11 the window manager's active window, whose
    keys Qt may hand to the box)."""
    given = [name for name in desktop.keys_given()[heard:] if name]
    return ", then ".join(given) or "none of the program's windows anew"


def keys_back_on_box(heard):
    """The compositor answered the click into the game window (it gave the
    keys somewhere since it had given them `heard` times), and the box has
    them now."""
    given = [name for name in desktop.keys_given()[heard:] if name]
    return bool(given) and given[-1] == "box" and active_name() == "box"


def minimized(name):
    return present(name) and not find(name)


def minimize_under_the_box(name, what):
    """GUESS on the empty row opens the box (`what`); then the compositor's
    own minimize goes to `name`.  Returns where `name` was before, and
    whether the compositor minimized it at all: some keep a message box and
    the window under it from being minimized, and then there is nothing to
    bring back."""
    click_for("game", 216, 84, "box", what)
    time.sleep(0.5)
    before = find(name)
    desktop.minimize(name)
    hidden = bool(wait_until(lambda: desktop.hid(name), 3, 0.05))
    if not hidden:
        # Nothing was tried, so nothing passed: a detector that no longer
        # sees a minimize would look just the same.
        checks.skip(f"the {name} window brought back from minimize under the box: "
                    f"{compositor} did not minimize it while the box was open")
    return before, hidden


def minimize_by_the_player(name, by_title_bar=False):
    """The player's minimize, pressed once more where the compositor did not
    minimize at all: a press on a window that has only just opened can come
    before its title bar takes presses.  A window that was minimized and came
    back counts as minimized here, for the checks after to judge.  GNOME
    Shell's player has the shell's key and, having added it, the title bar's
    button; elsewhere the title bar is the way."""
    minimize = getattr(desktop, "minimize_by_title_bar", desktop.minimize) if by_title_bar else desktop.minimize
    minimize(name)
    if not wait_until(lambda: desktop.hid(name), 3, 0.05):
        say(f"# the minimize did not minimize the {name} window; tried once more")
        minimize(name)


def stays_minimized(name, hold=1.5):
    """Seen minimized within a deadline, then at every look over `hold`
    seconds: one look after a pause would miss a window that comes back a
    moment later."""
    if not wait_until(lambda: minimized(name), 3, 0.05):
        return False
    end = time.monotonic() + hold
    while time.monotonic() < end:
        if not minimized(name):
            return False
        time.sleep(0.1)
    return True


def caption_by_design(name):
    """A window the design gives a fixed width (the welcome, instructions and
    credits windows), where Qt draws the title bar: the program keeps the
    window as wide as the design makes it and gives it its caption, which
    the checks judge; whether the bar then leaves the caption room enough is
    the design's and the bar's (with GNOME's three buttons it does not), and
    the run says which it saw."""
    if not hasattr(desktop, "caption_seen"):
        return
    # The bar's ground runs to the frame's outer edge in Qt's own bar (its
    # frame is of the same colour), to within its 1-pixel border in GNOME's,
    # on either side.
    bar = desktop.bar_span(name)
    drawn = bar[1] - bar[0] if bar else None
    designed = CLIENT[name][0] + 2 * desktop.decoration[0]
    check(f"the {name} window's title bar is as wide as the design makes the window "
          f"({drawn} pixels drawn, the design's {CLIENT[name][0]} and the frame's {designed})",
          drawn is not None and designed - 2 * desktop.decoration[0] <= drawn <= designed)
    span = desktop.caption_seen(name)
    check(f"a caption is drawn in the {name} window's title bar", span is not None)
    if desktop.whole(span):
        say(f"# the {name} window's caption is whole in its title bar")
    elif desktop.cut_at_room(span):
        say(f"# the {name} window's caption is cut where its title bar's room ends, at x {span[3]}: "
            f"the design's width of {CLIENT[name][0]} pixels leaves it no more beside the bar's buttons")
    elif span:
        say(f"# the {name} window's caption is neither whole nor cut where the bar's room ends")


def session_of_a_player():
    welcome = expect("welcome", "the welcome window opens")
    caption_by_design("welcome")
    time.sleep(0.5)
    click_for("welcome", 184, 148, "game", "ENTER GAME opens the game window")
    time.sleep(0.5)
    click("game", 32, 32)                                                     # START GAME
    time.sleep(2.5)

    # An empty row's GUESS opens a box over the game window.
    box = click_for("game", 216, 84, "box", "an empty row's GUESS opens a message box")
    board = find("game")
    bx, by = desktop.client_origin(box)
    gx, gy = desktop.client_origin(board)
    box_middle = (bx + box[3] // 2, by + box[4] // 2)
    game_middle = (gx + CLIENT["game"][0] // 2, gy + CLIENT["game"][1] // 2)
    # Centred across the game window and lying over it: GNOME keeps a modal
    # dialog at the top of its window, Plasma in its middle.
    game_h = CLIENT["game"][1]
    check(f"the box opens centred over the game window (box middle {box_middle}, game middle {game_middle})",
          abs(box_middle[0] - game_middle[0]) <= 40 and gy <= by and by + box[4] <= gy + game_h)
    check("the box opens in front of the game window", front() == "box")
    check("the box opens with the keys", wait_until(lambda: active_name() == "box", 2))
    # Where Qt draws the title bars: the game window's caption has room
    # enough (its control), the box is made wide enough for its own.
    if hasattr(desktop, "caption_whole"):
        check("the game window's caption is whole in its title bar (control)", desktop.caption_whole("game"))
        check("the box's caption is whole in its title bar", desktop.caption_whole("box"))

    # The player clicks the game window behind the box and, a quick hand,
    # presses Return in the same stroke, the button let go at once: the
    # compositor may have given the game the keys, and the box not yet taken
    # them back.
    heard = len(desktop.keys_given())
    click("game", 100, 300, then=("key", "Return"), hold=0)                 # the board, Return
    check("Return straight after a click into the game window answers the box", gone("box"))
    say(f"# made active from the click on: {keys_since(heard)}")
    close_box_left_open()

    # Once more, the Return when the box is seen with the keys again.
    click_for("game", 216, 84, "box", "GUESS opens the box again, for a click into the game window")
    heard = len(desktop.keys_given())
    click("game", 100, 300)                                                   # the board
    if desktop.tells_every_click:
        back = wait_until(lambda: keys_back_on_box(heard), 3, 0.05)
        say(f"# made active from the click on: {keys_since(heard)}")
        if not back and not [name for name in desktop.keys_given()[heard:] if name] and active_name() == "box":
            # mutter 48 moves the keys nowhere on a click into a window under
            # its modal box: the box kept them.
            say("# the compositor gave the keys to none of the program's windows: the box kept them")
            back = True
        check("the box has the keys back after the click into the game window", back)
    check("the click into the game leaves the box open (control)", find("box") is not None)
    key("Return")
    check("Return answers the box after a click into the game window", gone("box"))
    close_box_left_open()

    # Where Qt draws it, the box's title bar closes it as any window's.
    if hasattr(desktop, "close_by_title_bar"):
        click_for("game", 216, 84, "box", "GUESS opens the box, to be closed from its title bar")
        desktop.close_by_title_bar("box")
        check("the box's close button closes it", gone("box"))
        check("the program runs on after the box's close button", alive())
        close_box_left_open()

    # The box is minimized, by the compositor's own means.
    _, hidden = minimize_under_the_box("box", "GUESS opens the box again")
    check("the program runs on after the box was minimized", wait_until(lambda: not alive(), 1.0) is None)
    if not alive():
        raise harness.Stop("the program ended")
    if hidden:
        # One obvious step brings it back: a click on the game, or it is back
        # already.  A compositor that minimizes a modal box with its window
        # (KWin 6 does) leaves nothing to click: the player brings the game
        # back from the task bar.
        step = "after a click on the game window"
        if not shown("box", 1.0):
            if present("game") and not find("game") and desktop.restore("game"):
                step = "when the game window, minimized with it, is brought back"
            else:
                click("game", 100, 300)
            time.sleep(0.8)
        check(f"the box is back {step}", shown("box", 2) is not None)
    check(f"the box has the keys{' again' if hidden else ''}", wait_until(lambda: active_name() == "box", 2))
    key("Return")
    check(f"Return answers the box{' that was minimized' if hidden else ''}", gone("box"))
    if present("box") and not find("box"):
        desktop.restore("box")
    close_box_left_open()

    # The game window is minimized under the open box, then brought back.
    before, hidden = minimize_under_the_box("game", "GUESS opens the box once more")
    if not hidden:
        key("Return")
        check("Return answers the box", gone("box"))
    elif minimized("box") and desktop.restore("box"):
        # Minimized with the game, the box comes back first: a task bar's
        # entry for the program brings back the window that had the keys
        # (KWin's does, alone).  The game comes back with it, in place, the
        # box in front with the keys.
        back = shown("game", 3)
        check("the game window comes back with its box, brought back first", back is not None)
        check(f"in place ({before[1:3] if before else None} -> {back[1:3] if back else None})",
              back is not None and before is not None and back[1:3] == before[1:3])
        check("the box is in front of the game window", wait_until(lambda: front() == "box", 2))
        check("the box has the keys", wait_until(lambda: active_name() == "box", 2))
        key("Return")
        check("Return answers the box after both came back", gone("box"))
    elif desktop.restore("game"):
        time.sleep(1.0)
        check("the game window comes back from minimize", shown("game") is not None)
        check("the box is in front of the game window brought back", front() == "box")
        key("Return")
        check("Return answers the box after the game window came back", gone("box"))
    else:
        # No way back from the compositor's side while the box waits: the
        # program brings the game back itself, where it was.
        back = shown("game", 3)
        check("the game window comes back by itself while the box is open", back is not None)
        check(f"in place ({before[1:3] if before else None} -> {back[1:3] if back else None})",
              back is not None and before is not None and back[1:3] == before[1:3])
        key("Return")
        check("Return answers the box after a minimize of the game window", gone("box"))
    close_box_left_open()

    # CREDITS while the credits window is open behind the game window.
    click_for("game", 416, 260, "credits", "CREDITS opens the credits window")
    check("the credits window opens with the keys (control)", wait_until(lambda: active_name() == "credits", 2))
    caption_by_design("credits")
    click("game", 20, 200)                                                    # the board, clear of the credits
    check("a click on the game window gives it the keys (control)", wait_until(lambda: active_name() == "game", 2))
    # A window manager may keep the credits, a dialog of the program, over the
    # game window; then there is nothing to bring to the front.
    behind = wait_until(lambda: front() == "game", 1)
    credits_before = find("credits")
    click("game", 416, 260)                                                   # CREDITS again
    if behind:
        check("CREDITS brings the open credits window to the front", wait_until(lambda: front() == "credits", 2))
    else:
        checks.skip("CREDITS brings the open credits window to the front: the window manager kept it "
                    "in front of the game window, so there was nothing to bring forward")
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
    caption_by_design("rules")
    click("rules", 144, 412)                                                  # To the Game
    check("To the Game puts the instructions away", gone("rules"))

    # A minimize the player makes (Qt's title bar under mutter, the shell's
    # key in GNOME Shell).  mutter keeps minimized windows in its window
    # switcher (and GNOME Shell in its overview), so the window stays
    # minimized until the player brings it back (Alt+Tab, the overview), back
    # where it was.
    # Where a compositor offers no way back, weston, the program brings the
    # window back itself (tests/wayland.py).
    if desktop.title_bar_minimize:
        before = find("game")
        minimize_by_the_player("game")
        check(f"{desktop.minimize_way} minimizes the game window (control)",
              wait_until(lambda: desktop.hid("game"), 3, 0.05))
        check("a minimized game window stays minimized where the compositor offers a way back",
              stays_minimized("game"))
        way = desktop.bring_back()
        after = shown("game", 3)
        check(f"a minimized game window comes back {way} where it was "
              f"({before[1:3]} -> {after[1:3] if after else None})",
              after is not None and before[1:3] == after[1:3])
        check("it comes back with the keys", wait_until(lambda: active_name() == "game", 2))
        # A window the player asks for comes back from minimize too.
        click_for("game", 416, 260, "credits", "CREDITS opens the credits window once more")
        minimize_by_the_player("credits", by_title_bar=True)
        check("the credits window minimized from its title bar stays minimized", stays_minimized("credits"))
        click("game", 416, 260)                                               # CREDITS again
        check("CREDITS brings the minimized credits window back", shown("credits", 3) is not None)
        check("... with the keys", wait_until(lambda: active_name() == "credits", 2))
        key("Escape")
        check("Esc closes the credits brought back", gone("credits"))

    click("game", 416, 412)                                                   # EXIT
    check("EXIT ends the program", wait_until(lambda: not alive(), 5))
    try:
        status = game.wait(timeout=5)
    except subprocess.TimeoutExpired:
        status = None
    check("the program ends cleanly", status == 0)


with session:
    with checks.until_stopped():
        play()
    session.show_on_failure(checks)
    keep = os.environ.get("QUORVEX_KEEP_DESKTOP_LOGS")
    if keep:
        session.stop()
        shutil.copytree(work, keep, dirs_exist_ok=True, symlinks=True,
                        ignore=shutil.ignore_patterns("kwin_wayland", "quorvex-test*", "bus"))
        say(f"the compositor's and the program's logs are in {keep}")
sys.exit(checks.finish())
