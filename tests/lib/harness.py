"""What every real-window test shares: a private desktop session that stops
only its own processes, counted checks, waiting with a deadline, what the
program's windows are (captions, sizes, Qt's own title bar), how weston and
X tell where they are, and the player's side of the game (colours, the
solver).  Each of these is written here once; tests/lib/harness.sh keeps only
what the shell scripts in scripts/ and bench/ use, and reads the same
caller-environment and weston.ini.

    sys.dont_write_bytecode = True   # the checkout may be read-only
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
    import harness

    harness.need({"Xvfb": "xvfb", "openbox": "openbox"})   # one missing: "skipped: ...", exit 77
    checks = harness.Checks()        # checks.check(what, ok), checks.skip(what), checks.finish() -> 0, 1, 77
    with harness.Session() as session:   # private work dir, HOME and XDG_RUNTIME_DIR in session.env
        session.start_display(extra=["-ardelay", "3000"])  # session.env["DISPLAY"]
        session.start_wm("openbox")                         # wm_NAME below: one method each
        session.start_session_bus()
        session.start_compositor("mutter")                  # compositor_NAME below: WAYLAND_DISPLAY in env
        process = session.spawn(["program"], "program.log")
        checks.relay("what", [helper...])                    # counts a helper's own "ok -" lines
        session.x_window(title); session.grab(window, crop)  # an X window's id; its pixels
        session.weston_window(title); session.weston_front(); session.weston_pointer_at(x, y)
        session.show_on_failure(checks)                     # the program's output, when a check failed
    found = harness.wait_until(condition, timeout=10)       # condition's value, or None at the deadline
    harness.WINDOWS, harness.SIZES, harness.TitleBar        # captions, client sizes, Qt's title bar
    harness.LogTail(path).lines()                           # a growing log, read on from the last read
    solver = harness.Solver()        # solver.guess(), solver.learn(guess, (red, white))

Checks print "ok - what", "not ok - what" or "skipped - what", and finish()
prints the closing "N passed, N failed[, N skipped]".  Raise Stop when what
follows would only wait for what is not there; `with checks.until_stopped():`
ends the block there, as a failed check that says why.
"""
import contextlib
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COLOURS = ["Navy", "Sky", "Green", "Red", "White", "Yellow"]
WELCOME = "WELCOME TO QUORVEX!"
GAME = "~ Detective Kobbo's Quorvex ~"
BOX = "QuorvexPro"
RULES = "Instructions"
CREDITS = "About This Program - Credits"
# Each window of the program: its caption and its fixed client size (the
# message box's depends on its text).
WINDOWS = {"welcome": (WELCOME, (330, 248)), "game": (GAME, (470, 438)), "rules": (RULES, (316, 448)),
           "credits": (CREDITS, (382, 301)), "box": (BOX, None)}
SIZES = {name: size for name, (_, size) in WINDOWS.items() if size}
NAMES = {title: name for name, (title, _) in WINDOWS.items()}


class TitleBar:
    """The title bar Qt draws itself where the compositor leaves it to the
    program (weston, mutter): 30 pixels high, a 3-pixel frame on the other
    sides, the window icon at the left and, at the right end, close, maximize
    and minimize buttons 18 pixels wide, 5 apart, 8 from the edge.  Offsets
    from the outer frame's left or right edge."""
    HEIGHT = 30
    FRAME = 3
    MAXIMIZE = 8 + 18 + 5 + 9           # the middle of the maximize button, from the right edge
    MINIMIZE = 8 + 36 + 10 + 9          # the middle of the minimize button, from the right edge
    CLOSE = 8 + 9                       # the middle of the close button, from the right edge
    BUTTONS = 77                        # from here to the right edge: buttons
    ICON = 35                           # up to here from the left edge: the window icon
    MIDDLE = HEIGHT // 2                # a row through the middle of the bar

    @classmethod
    def client_origin(cls, x, y):
        """Where the client area starts, in a window framed at (x, y)."""
        return x + cls.FRAME, y + cls.HEIGHT


LIBRARY = os.path.dirname(os.path.abspath(__file__))
WESTON_INI = os.path.join(LIBRARY, "weston.ini")
with open(WESTON_INI) as ini:
    WESTON_BACKGROUND = tuple(bytes.fromhex(re.search(r"^background-color=0x..(\w{6})", ini.read(), re.M)[1]))


def caller_environment():
    """The names a caller's desktop may have set that must not reach the
    programs of a test (caller-environment, which the shell harness reads too)."""
    with open(os.path.join(LIBRARY, "caller-environment")) as listing:
        return [line.split()[0] for line in listing if line.strip() and not line.lstrip().startswith("#")]


def score(code, guess):
    """(red, white): pegs of the right colour in the right place, and of a right colour elsewhere."""
    exact = sum(c == g for c, g in zip(code, guess))
    common = sum(min(code.count(v), guess.count(v)) for v in set(guess))
    return exact, common - exact


class Solver:
    """Guesses a code that agrees with every count heard so far; the code is
    found within the game's ten rows whatever the program drew."""

    def __init__(self, first=None):
        self.candidates = list(itertools.product(range(1, len(COLOURS) + 1), repeat=4))
        self.first = first
        self.rows = 0

    def guess(self):
        if self.rows == 0 and self.first:
            return tuple(self.first)
        return self.candidates[0]

    def learn(self, guess, counts):
        """Keeps the codes that would have scored `counts`; returns how many are left."""
        self.candidates = [code for code in self.candidates if score(code, guess) == tuple(counts)]
        self.rows += 1
        return len(self.candidates)


class Stop(Exception):
    """What follows would only wait for what is not there."""


class Checks:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def check(self, what, ok):
        print(("ok - " if ok else "not ok - ") + what, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok

    def skip(self, what):
        print("skipped - " + what, flush=True)
        self.skipped += 1

    def summary(self):
        line = f"{self.passed} passed, {self.failed} failed"
        return line + (f", {self.skipped} skipped" if self.skipped else "")

    def relay(self, what, argv, **options):
        """Runs a helper that prints checks of its own and counts them as this
        test's; a helper that ends badly without saying which check failed
        counts as one failure, one that skips unheard as a skip.  Returns its
        exit status."""
        failed, skipped = self.failed, self.skipped
        helper = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True, errors="replace", **options)
        for line in helper.stdout:
            line = line.rstrip("\n")
            if line.startswith("ok - "):
                self.passed += 1
            elif line.startswith("not ok - "):
                self.failed += 1
            elif line.startswith(("skipped - ", "skipped: ")):
                self.skipped += 1
            elif re.match(r"\d+ passed, \d+ failed", line):
                continue
            print(line, flush=True)
        status = helper.wait()
        if status == 77 and self.skipped == skipped:
            self.skip(f"{what} (exit status 77)")
        elif status not in (0, 77) and self.failed == failed:
            self.check(f"{what} ran to its end (exit status {status})", False)
        return status

    @contextlib.contextmanager
    def until_stopped(self):
        """Runs the block; a Stop in it ends the block as a failed check that
        says where the run stopped."""
        try:
            yield
        except Stop as stop:
            self.check(f"stopped: {stop}", False)

    def finish(self):
        """Prints the closing line; the exit status: 1 on a failure, 77 when
        anything was skipped (unproven is not passed), else 0."""
        print(self.summary(), flush=True)
        if self.failed:
            return 1
        return 77 if self.skipped else 0


def need(tools):
    """tools: {tool or path: package}.  Exits 77 when any is missing."""
    missing = sorted({package for tool, package in tools.items()
                      if not shutil.which(tool) and not os.access(tool, os.X_OK)})
    if missing:
        print("skipped: missing packages " + " ".join(missing), flush=True)
        sys.exit(77)


def living(pid):
    """Whether the process runs: neither gone nor a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except (OSError, IndexError):
        return False


def wait_until(condition, timeout=10.0, interval=0.1, alive=None):
    """Polls `condition` until it returns something true, and returns that;
    None at the deadline, or as soon as the process `alive` has ended."""
    end = time.monotonic() + timeout
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() > end or (alive is not None and alive.poll() is not None):
            return None
        time.sleep(interval)


class LogTail:
    """A log that another process writes, read on from where the last read
    stopped: a poll costs what was written since, not the whole log again,
    which on a busy machine would stretch every wait that polls it."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""

    def lines(self):
        """The whole lines written since the last call; a line still being
        written waits for its end."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                data = log.read()
        except FileNotFoundError:
            return []
        self.offset += len(data)
        *whole, self.partial = (self.partial + data).split(b"\n")
        return [line.decode("utf-8", errors="replace") for line in whole]


class Session:
    """A desktop private to this run: its own work folder, HOME, XDG folders
    and runtime directory in `env`; stop() ends only the processes it started."""

    def __init__(self, prefix="quorvex-"):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.processes = []
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700)
        # The caller's desktop, and its buses: this session has its own.
        cleared = set(caller_environment()) | {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS",
                                               "SESSION_MANAGER"}
        self.env = {k: v for k, v in os.environ.items() if k not in cleared}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), GSETTINGS_BACKEND="memory")
        self.keep = False
        self.scale = 1   # the compositor's output scale (start_compositor)

    def set_gnome_setting(self, schema, key, value):
        """A setting of the player's, a string or a list of them, as GNOME
        keeps it (GSettings), for every program of the session to read: they
        read a file of the session's own, where by default each keeps its own
        in memory.  Set before the session starts."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(folder, exist_ok=True)
        text = repr(value) if isinstance(value, str) else "@as [" + ", ".join(map(repr, value)) + "]"
        with open(os.path.join(folder, "keyfile"), "a") as settings:
            settings.write(f"[{schema.replace('.', '/')}]\n{key}={text}\n")
        self.env["GSETTINGS_BACKEND"] = "keyfile"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        """The whole of a work file, '' while there is none."""
        try:
            with open(self.path(name), errors="replace") as text:
                return text.read()
        except FileNotFoundError:
            return ""

    def why_not_started(self, what, process, log):
        """A Stop for a helper that did not start, with how it ended and its
        last lines, since its log goes with the work directory."""
        status = process.poll()
        said = " | ".join(self.read(log).strip().splitlines()[-4:])
        return Stop(f"{what} did not start" + ("" if status is None else f" (it ended, status {status})")
                    + (f": {said}" if said else ""))

    def show_on_failure(self, checks, name="program.log", what="the program's output"):
        """Prints a work file (by default what the program said) when a check failed."""
        if checks.failed and self.read(name):
            print(f"--- {what} ---\n{self.read(name).rstrip()}\n--- end of {what} ---", flush=True)

    def spawn(self, argv, log, env=None, **options):
        """Starts argv in the session, its output appended to the work file `log`."""
        with open(self.path(log), "ab") as output:
            process = subprocess.Popen(argv, env=env or self.env, stdout=output, stderr=output, **options)
        self.processes.append(process)
        return process

    def spawn_telling(self, argv, what, timeout=15.0):
        """Starts argv with its fd 1 going to a file it writes one line to when
        it is ready (a display number, a bus address); returns that line."""
        told = self.path(what.replace(" ", "-") + ".told")
        with open(told, "w") as out:
            process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.DEVNULL)
        self.processes.append(process)

        def line():
            try:
                with open(told) as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return text.splitlines()[0].strip() if text.endswith("\n") else None
        found = wait_until(line, timeout, interval=0.05, alive=process)
        if not found:
            raise Stop(f"{what} did not start")
        return found

    def start_display(self, screen="1024x768x24", extra=()):
        # -displayfd: the server picks a free display number and tells it, so
        # runs side by side never race for one.
        number = self.spawn_telling(["Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                                     *extra], "Xvfb")
        self.env["DISPLAY"] = ":" + number

    def start_wm(self, name):
        getattr(self, "wm_" + name)()

    def wm_serves(self):
        """A window manager that follows the usual X conventions announces itself on the root window."""
        shown = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                               capture_output=True, text=True)
        return "window id" in shown.stdout

    def wm_openbox(self):
        process = self.spawn(["openbox"], "openbox.log")
        if not wait_until(self.wm_serves, 15, alive=process):
            raise self.why_not_started("openbox", process, "openbox.log")

    def start_compositor(self, name, screen="1024x768x24", layout=None, scale=1):
        """A Wayland compositor nested in a display of its own, with the
        session bus it talks on; `layout`, the display's keyboard layout
        (setxkbmap), is set before the compositor starts and takes it over;
        `scale`, its output's scale, in a display as many times as large
        (mutter, GNOME Shell, KWin 5; KWin 6 keeps its outputs' scale in its
        own settings, which tests/session_pictures.py asks).  A display number
        that Xvfb found free may still be served by an X server of a
        container that shares the abstract sockets, where the compositor then
        fails: the next display is tried, the first kept so that Xvfb does not
        pick its number again."""
        self.env["WAYLAND_DISPLAY"] = "quorvex-test"
        self.scale = scale
        if scale != 1:
            width, height, depth = (int(v) for v in screen.split("x"))
            screen = f"{width * scale}x{height * scale}x{depth}"
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.env["WAYLAND_DISPLAY"])
        if name == "plasma":
            self.plasma_environment()
        # GNOME Shell's session starts its own, after the system bus it needs.
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env and name != "gnome_shell":
            self.start_session_bus()
        for _ in range(3):
            # Without clients, an X server resets, its layout too: kept.
            self.start_display(screen, extra=("-noreset",) if layout else ())
            if layout:
                subprocess.run(["setxkbmap", layout], env=self.env, check=True)
            first = len(self.processes)
            process = getattr(self, "compositor_" + name)()
            if wait_until(lambda: os.path.exists(socket), 20, alive=process):
                return process
            for started in self.processes[first:]:
                if started.poll() is None:
                    started.terminate()
                    started.wait()
            for leftover in (socket, socket + ".lock"):
                if os.path.exists(leftover):
                    os.remove(leftover)
        raise Stop(f"the compositor {name} did not start")

    def mutter_environment(self):
        """mutter's debug log, and its nested output as large as the display,
        at the session's scale."""
        return dict(self.env, MUTTER_VERBOSE="1", MUTTER_DEBUG_DUMMY_MODE_SPECS=self.screen_size(),
                    MUTTER_DEBUG_DUMMY_MONITOR_SCALES=str(self.scale))

    def compositor_mutter(self):
        """GNOME's compositor, nested: Qt draws the title bars.  Its debug log
        (mutter.log) tells which window it placed where, focused and stacked."""
        env = self.mutter_environment()
        return self.spawn(["mutter", "--wayland", "--nested", "--no-x11",
                           "--wayland-display=" + self.env["WAYLAND_DISPLAY"]], "mutter.log", env=env)

    def compositor_gnome_shell(self):
        """GNOME Shell, the whole shell on mutter, nested, as a player's
        session runs it: the session's desktop name and type, its overview,
        dash and notifications, and mutter's debug log (mutter.log).  The
        shell wants a system bus: a bus of the session's own stands in for
        it, and a session bus started after it, so that the helpers the bus
        starts find both.  Where /run/systemd lists seats that the shell
        cannot take (in a container), it would take the systemd login manager
        and fail: as root, a private mount namespace hides them."""
        self.env.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland", XDG_SESSION_DESKTOP="gnome")
        if self.scale != 1:
            # GNOME 48 scales its framebuffers by default, which its nested
            # mode draws at the logical size, a quarter of its window: the
            # scale is then the screen's own, as GNOME had it before.
            self.set_gnome_setting("org.gnome.mutter", "experimental-features", [])
        # Without a display manager the shell warns, in a banner over the top
        # of the screen for its first seconds, that it cannot lock the screen:
        # once, at a player's first login, and never after, as the file it
        # leaves says.  The player here has logged in before, and nothing
        # lies over the title bars the tests read.
        shell_data = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell")
        os.makedirs(shell_data, exist_ok=True)
        open(os.path.join(shell_data, "lock-warning-shown"), "a").close()
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "system_bus_socket")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.spawn_telling(
            ["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket, "--print-address=1"],
            "the system bus")
        self.start_session_bus()
        shell = ["gnome-shell", "--nested", "--wayland", "--no-x11", "--wayland-display", self.env["WAYLAND_DISPLAY"]]
        if os.path.isdir("/run/systemd/seats"):
            if os.geteuid() != 0:
                raise Stop("GNOME Shell would take this machine's login manager, which has seats it cannot use; "
                           "only root can hide them from it")
            # In a chroot the root is no mount point, and unshare cannot make
            # it private; where nothing is shared, nothing leaks out anyway.
            private = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                                     stderr=subprocess.DEVNULL).returncode == 0
            with open("/proc/self/mountinfo") as mounts:
                shared = "shared:" in mounts.read()
            if not private and shared:
                raise Stop("GNOME Shell would take this machine's login manager, and its seats cannot be hidden here: "
                           "a root that is no mount point, with shared mounts")
            shell = ["unshare", "--mount", "--propagation", "private" if private else "unchanged", "sh", "-c",
                     'mount -t tmpfs none /run/systemd && exec "$@"', "shell", *shell]
        env = self.mutter_environment()
        return self.spawn(shell, "mutter.log", env=env)

    def compositor_weston(self):
        """The reference compositor on its X11 backend in a window of the
        display, drawing with the CPU: xdotool drives its pointer and keys and
        `import -window root` sees what it shows (weston.ini: a plain
        background, nothing that moves on its own).  `weston-debug
        scene-graph` tells where each window is."""
        width, height = self.screen_size().split("x")
        weston = self.spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--width=" + width,
                             "--height=" + height, "--socket=" + self.env["WAYLAND_DISPLAY"], "--config=" + WESTON_INI,
                             "--debug"], "weston.log")
        # The X11 back end moves weston's pointer by each motion of the X
        # pointer, from where that pointer last entered weston's window.  A
        # window mapped under the pointer need not be told of an entry (none
        # comes on a fresh Debian 12): weston's pointer then starts in its
        # top left corner with the X pointer in the middle of the screen,
        # and every position is off by that much.  A motion to the corner
        # brings both to the same place; the window fills the screen, so
        # they stay together.
        def output_shown():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^Weston Compositor$"],
                                  env=self.env, capture_output=True, text=True).stdout.strip()
        if wait_until(output_shown, 20, alive=weston):
            subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.env, check=False)
        return weston

    def compositor_weston_headless(self):
        """weston with no output to see and no input at all: no seat."""
        return self.spawn(["weston", "--backend=headless-backend.so", "--socket=" + self.env["WAYLAND_DISPLAY"],
                           "--idle-time=0", "--debug"], "weston-headless.log")

    def compositor_offers(self, interface):
        """Whether the compositor lists that global (wayland-info)."""
        info = subprocess.run(["wayland-info"], env=self.env, capture_output=True, text=True).stdout
        return re.search(rf"\b{re.escape(interface)}\b", info) is not None

    def start_weston_client(self, program, log="program.log"):
        """Starts `program` as a native client of weston, with no X display to
        fall back on, and the pointer parked inside weston's window: weston
        gives the keys to the window under it."""
        subprocess.run(["xdotool", "mousemove", "1020", "760"], env=self.env, check=False)
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        env.update(QT_QPA_PLATFORM="wayland")
        return self.spawn([program], log, env=env)

    def x_window(self, title):
        """The id of the shown X window of that title, or None."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def grab(self, window="root", crop=None):
        """The pixels of an X window (its id, or "root"), or of the rectangle
        `crop` (x, y, width, height) of it: (width, RGB bytes row by row), or
        None.  import waits on for a window that went while it looked: it has
        10 s."""
        argv = ["import", "-window", window]
        if crop:
            argv += ["-crop", "{2}x{3}+{0}+{1}".format(*crop), "+repage"]
        try:
            data = subprocess.run(argv + ["-depth", "8", "ppm:-"], env=self.env, capture_output=True,
                                  timeout=10).stdout
        except subprocess.TimeoutExpired:
            return None
        parts = data.split(b"\n", 3)
        if len(parts) < 4 or parts[0] != b"P6":
            return None
        return int(parts[1].split()[0]), parts[3]

    def weston_scene(self):
        """What weston shows, front first, from its scene graph: [(what, (x,
        y, width, height))], `what` being a top-level window's title, or
        "pointer" for the cursor's picture.  A minimized window is not in it."""
        try:
            scene = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                                   timeout=10).stdout
        except subprocess.TimeoutExpired:
            return []
        shown, what = [], None
        for line in scene.splitlines():
            window = re.search(r"top-level window '(.*)' of ", line)
            if window:
                what = window[1]
            elif "role wl_pointer-cursor" in line:
                what = "pointer"
            elif what is not None and "position:" in line:
                numbers = [int(float(v)) for v in re.findall(r"-?\d+(?:\.\d+)?", line.split("position:", 1)[1])]
                shown.append((what, (numbers[0], numbers[1], numbers[2] - numbers[0], numbers[3] - numbers[1])))
                what = None
        return shown

    def weston_window(self, title):
        """Where weston shows the top-level window of that title, frame and
        title bar included: (x, y, width, height), or None."""
        return next((where for what, where in self.weston_scene() if what == title), None)

    def weston_front(self):
        """The title of the frontmost window weston shows, or None."""
        return next((what for what, _ in self.weston_scene() if what != "pointer"), None)

    def weston_pointer_at(self, x, y):
        """Whether weston has the pointer at (x, y): it draws the cursor's
        picture with its top-left corner up to 32 pixels up and left of the point."""
        at = next((where for what, where in self.weston_scene() if what == "pointer"), None)
        return at is not None and at[0] <= x < at[0] + 32 and at[1] <= y < at[1] + 32

    def compositor_kwin(self, global_shortcuts=False):
        """Plasma's compositor, nested, drawing its own title bars, with
        QPainter where there is no OpenGL; its scripting answers on the
        session bus.  Debian's kwin_wayland carries a file capability that a
        container cannot grant: a plain copy of it runs the same code."""
        copy = self.path("kwin_wayland")
        if not os.path.exists(copy):
            shutil.copyfile(shutil.which("kwin_wayland"), copy)
            os.chmod(copy, 0o755)
        # Its window's size in the output's own (logical) pixels.
        width, height = (str(int(v) // self.scale) for v in self.screen_size().split("x"))
        env = dict(self.env, KWIN_COMPOSE="Q", QT_QPA_PLATFORM="xcb")
        return self.spawn([copy, "--x11-display", self.env["DISPLAY"], "--socket", self.env["WAYLAND_DISPLAY"],
                           "--width", width, "--height", height, "--scale", str(self.scale), "--no-lockscreen",
                           *([] if global_shortcuts else ["--no-global-shortcuts"])],
                          "kwin.log", env=env)

    def plasma_environment(self):
        """What a Plasma session on Wayland says of itself.  The session bus
        is started with it, without the X display: the helpers it starts on
        demand (the activity manager) are Wayland clients of the session, and
        without a display abort, and plasmashell then shows nothing."""
        shown = subprocess.run(["plasmashell", "--version"], capture_output=True, text=True).stdout
        version = re.search(r"(\d+)\.\d+", shown)
        # Plasma's menu of programs is plasma-applications.menu: without the
        # prefix the programs' entries go unread, and KWin 6, which finds by
        # them what a client may ask for, refuses plasmashell its task bar's
        # window list.
        self.env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", XDG_SESSION_DESKTOP="KDE",
                        XDG_MENU_PREFIX="plasma-", KDE_FULL_SESSION="true",
                        KDE_SESSION_VERSION=version[1] if version else "5", QT_QPA_PLATFORM="wayland")

    def compositor_plasma(self):
        """Plasma's whole shell on KWin, nested, as a player's session runs
        them: KWin as compositor_kwin starts it (its log in kwin.log), then
        plasmashell, its desktop, panel and task bar, as a Wayland client of
        it (its log in plasmashell.log) once KWin serves."""
        kwin = self.compositor_kwin(global_shortcuts=True)
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.env["WAYLAND_DISPLAY"])
        if wait_until(lambda: os.path.exists(socket), 20, alive=kwin):
            shell = {k: v for k, v in self.env.items() if k != "DISPLAY"}
            self.spawn(["plasmashell"], "plasmashell.log", env=shell)
        return kwin

    def screen_size(self):
        shown = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True, text=True)
        return shown.stdout.strip().replace(" ", "x") or "1024x768"

    def start_session_bus(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.spawn_telling(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], "the session bus")

    def stop(self):
        # Some (a screen reader) may not heed SIGTERM: each of these processes is ours, and ends.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # What those started and left behind (a desktop session's helpers,
        # started by its bus) carries the session's runtime directory.
        left = self.leftovers()
        for pid in left:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        if not wait_until(lambda: not self.leftovers(), 5):
            for pid in self.leftovers():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)

    def leftovers(self):
        """The living processes that carry this session's runtime directory."""
        marker = b"\0XDG_RUNTIME_DIR=" + os.fsencode(self.env["XDG_RUNTIME_DIR"]) + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    carries = marker in b"\0" + environ.read()
            except OSError:
                continue
            if carries and living(int(entry)):
                found.append(int(entry))
        return found


# The Windows build under Wine.  What a window looks like where each platform
# draws part of it itself, and a Wine desktop on the session's display.

def twips(left, top, width, height):
    """A design table's rectangle in pixels at scale 1 (15 twips a pixel)."""
    return left // 15, top // 15, width // 15, height // 15


# Where a platform draws a window's client area itself, so that the Linux and
# the Windows builds of the same program differ there, from the design tables:
# "button", a push button (the style's frame and its font); "text", a label
# (each system's font rasteriser and metrics: Windows' are wider, and the
# credits' disclaimer breaks its lines elsewhere); "changing", what changes on
# its own (the code pegs turn ten times a second while the game is idle).
# Everything else is the program's own drawing and pictures, the same on both.
PLATFORM_DRAWN = {
    "welcome": [],
    "game": [("changing", (64, 24, 32 * 3 + 33, 33))],         # the four code pegs
    "rules": [("button", twips(1560, 6000, 1215, 375)), ("button", twips(2880, 6000, 735, 375))],
    "credits": [("button", twips(4200, 4080, 1260, 345)),
                ("text", twips(1560, 240, 3885, 480)), ("text", twips(1440, 720, 4005, 690)),
                ("text", twips(1440, 1320, 3975, 855)), ("text", twips(1440, 2160, 4095, 495)),
                ("text", twips(1440, 2640, 4215, 255)), ("text", twips(240, 3240, 5310, 945))],
}
# Two pictures of the program's own drawing agree where no channel differs by
# more than this: the shades of a sunken frame come from each system's own
# colours (Qt's 159 and 202 grey on Linux, Wine's 166 and 227).
SAME_COLOUR = 32
# Text and buttons of the platform's drawing sit where the design puts them to
# within this many pixels: one system's glyphs may start a pixel from the
# other's; a control moved by two is out.
TEXT_SLACK = 1


def ink(picture, width, area, background):
    """The bounding box (left, top, right, bottom) of what differs from
    `background` by more than SAME_COLOUR inside `area`, or None."""
    x0, y0, w, h = area
    found = None
    for y in range(y0, y0 + h):
        row = (y * width) * 3
        for x in range(x0, x0 + w):
            i = row + x * 3
            if max(abs(picture[i + k] - background[k]) for k in range(3)) > SAME_COLOUR:
                if found is None:
                    found = [x, y, x, y]
                else:
                    found = [min(found[0], x), min(found[1], y), max(found[2], x), max(found[3], y)]
    return tuple(found) if found else None


def compare_client_areas(name, linux, wine):
    """The faults of a Windows client area against the Linux build's, both
    (width, RGB bytes) of the window `name` (WINDOWS): its size; any pixel of
    the program's own drawing that differs by more than SAME_COLOUR (a control
    moved, a wrong picture); and where the platform draws (PLATFORM_DRAWN),
    text and buttons that do not start where the Linux build's do, to within
    TEXT_SLACK, or are missing.  Returns [] when they agree."""
    size = SIZES[name]
    faults = []
    for what, (width, data) in (("Linux", linux), ("Windows", wine)):
        if (width, len(data) // 3 // max(width, 1)) != size:
            faults.append(f"the {what} picture is {width}x{len(data) // 3 // max(width, 1)}, not {size[0]}x{size[1]}")
    if faults:
        return faults
    width, height = size
    a, b = linux[1], wine[1]
    zones = PLATFORM_DRAWN.get(name, [])
    inside = bytearray(width * height)
    for _, (x0, y0, w, h) in zones:
        for y in range(y0, min(y0 + h, height)):
            inside[y * width + x0:y * width + min(x0 + w, width)] = b"\1" * (min(x0 + w, width) - x0)
    differing = None
    count = 0
    for y in range(height):
        for x in range(width):
            p = y * width + x
            if inside[p]:
                continue
            i = p * 3
            if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > SAME_COLOUR:
                count += 1
                differing = ([x, y, x, y] if differing is None else
                             [min(differing[0], x), min(differing[1], y), max(differing[2], x), max(differing[3], y)])
    if count:
        x0, y0, x1, y1 = differing
        faults.append(f"{count} pixels of the program's own drawing differ, within {x1 - x0 + 1}x{y1 - y0 + 1}"
                      f"+{x0}+{y0}")
    for what, (x0, y0, w, h) in zones:
        if what == "changing":
            continue
        # What the control stands on: the window's own colour, just outside it.
        corner = ((max(y0 - 1, 0)) * width + max(x0 - 1, 0)) * 3
        drawn = [ink(picture, width, (x0, y0, w, h), tuple(picture[corner:corner + 3])) for picture in (a, b)]
        if drawn == [None, None]:
            continue
        if None in drawn:
            faults.append(f"the {what} at {w}x{h}+{x0}+{y0} shows nothing on "
                          + ("Linux" if drawn[0] is None else "Windows"))
            continue
        # Text starts at its top left; a button's frame fills its rectangle.
        corners = (0, 1) if what == "text" else (0, 1, 2, 3)
        if any(abs(drawn[0][k] - drawn[1][k]) > TEXT_SLACK for k in corners):
            faults.append(f"the {what} at {w}x{h}+{x0}+{y0} is drawn at {drawn[1]} under Windows, "
                          f"{drawn[0]} on Linux (left, top, right, bottom)")
    return faults


def write_picture(picture, path):
    """Writes (width, RGB bytes) as a PNG at path."""
    width, data = picture
    height = len(data) // 3 // width
    subprocess.run(["convert", "ppm:-", path], input=b"P6\n%d %d\n255\n" % (width, height) + data, check=False)
    return path


class WineWindow:
    """A top-level window as Windows itself tells it (tests/windowinfo.cpp):
    its caption, whether it is in front, and its frame's and client area's
    rectangles (x, y, width, height) on Wine's desktop."""

    def __init__(self, line):
        fields = line.split(" ", 11)
        self.handle, self.front = fields[1], fields[2] == "front"
        numbers = [int(v) for v in fields[3:11]]
        self.frame, self.client = tuple(numbers[:4]), tuple(numbers[4:])
        self.caption = fields[11] if len(fields) > 11 else ""

    def __repr__(self):
        return f"{self.caption!r} client {self.client[2]}x{self.client[3]}+{self.client[0]}+{self.client[1]}"


class Wine:
    """Windows programs under Wine on the session's display, in Wine's
    virtual desktop: one X window the size of the display, in which Wine
    draws Windows-style title bars and frames itself, places and stacks the
    windows and gives the keys as Windows does, where an X window manager
    would otherwise frame each window its own way.  The prefix is made once
    and kept (wineboot takes seconds); its wineserver is this session's and
    ends with it.  Wine reads the display's keyboard layout as each process
    starts: set it first, or stop() and start the programs again.

        with harness.Wine(session, prefix, windowinfo) as wine:
            program = wine.spawn(["QuorvexPro.exe"], "program.log", cwd=folder)
            wine.window(harness.WELCOME)          # a WineWindow, or None
    """

    def __init__(self, session, prefix, windowinfo, desktop="1024x768"):
        self.session, self.prefix, self.windowinfo, self.desktop = session, os.path.abspath(prefix), windowinfo, desktop
        # Nothing on the DLL path but what Windows has; no offer to install
        # .NET or a browser engine pops up on the desktop (mscoree, mshtml),
        # and no menu entries are made from the Start menu.
        self.env = {k: v for k, v in session.env.items()
                    if k not in ("WINEPATH", "WINEDLLPATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH")}
        self.env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def __enter__(self):
        self.make_prefix()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def make_prefix(self):
        made = os.path.join(self.prefix, "quorvex-desktop")
        if os.path.exists(made) and open(made).read() == self.desktop:
            return
        os.makedirs(self.prefix, exist_ok=True)
        with open(self.session.path("wineboot.log"), "ab") as log:
            steps = [["wineboot", "-i"],
                     # Every program of the prefix in one virtual desktop.
                     ["wine", "reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f"],
                     ["wine", "reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d",
                      self.desktop, "/f"]]
            for step in steps:
                if subprocess.run(step, env=self.env, stdout=log, stderr=log, timeout=120).returncode != 0:
                    raise Stop(f"Wine could not make its prefix ({' '.join(step)}; see wineboot.log)")
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
        with open(made, "w") as mark:
            mark.write(self.desktop)

    def spawn(self, argv, log, cwd=None, debug=None):
        """Starts a Windows program under Wine; `debug` a WINEDEBUG of its own."""
        env = dict(self.env, WINEDEBUG=debug) if debug else self.env
        with open(self.session.path(log), "ab") as output:
            process = subprocess.Popen(["wine", *argv], env=env, stdout=output, stderr=output, cwd=cwd)
        self.session.processes.append(process)
        return process

    def windows(self):
        """The shown top-level windows of the desktop, as Windows tells them."""
        try:
            shown = subprocess.run(["wine", self.windowinfo, "windows"], env=self.env, capture_output=True,
                                   text=True, errors="replace", timeout=20).stdout
        except subprocess.TimeoutExpired:
            return []
        return [WineWindow(line) for line in shown.splitlines() if line.startswith("window ")]

    def window(self, caption):
        return next((w for w in self.windows() if w.caption == caption), None)

    def clipboard(self):
        """The text on Windows' clipboard, or None."""
        try:
            shown = subprocess.run(["wine", self.windowinfo, "clipboard"], env=self.env, capture_output=True,
                                   timeout=20)
        except subprocess.TimeoutExpired:
            return None
        return shown.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n") if shown.returncode == 0 else None

    def grab(self, window):
        """The client area's pixels of a WineWindow: (width, RGB bytes)."""
        return self.session.grab("root", window.client)

    def stop(self):
        """Ends this prefix's wineserver and every Windows program of it."""
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=30, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=30, check=False)


def steady(grab, name, timeout=10):
    """A picture of the window `name` once two looks in a row agree
    (compare_client_areas, what changes on its own aside): a window just
    shown may not have drawn all of itself yet.  The last look at the
    deadline, or None."""
    last = grab()
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.2)
        now = grab()
        if last and now and not compare_client_areas(name, last, now):
            return now
        last = now
    return last


def start_display_in(session, extra=()):
    """The session's display on the first free number of QUORVEX_X_DISPLAYS
    (FIRST-LAST), for a shared machine whose developers each keep to a range
    of numbers; without it, on one Xvfb picks (start_display)."""
    numbers = os.environ.get("QUORVEX_X_DISPLAYS", "")
    if not re.fullmatch(r"\d+-\d+", numbers):
        session.start_display(extra=extra)
        return
    first, last = map(int, numbers.split("-"))
    for number in range(first, last + 1):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        try:
            told = session.spawn_telling(["Xvfb", f":{number}", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                          "-nolisten", "tcp", *extra], f"Xvfb {number}", timeout=5)
        except Stop:
            continue   # taken meanwhile
        session.env["DISPLAY"] = ":" + told
        return
    raise Stop(f"no free X display in {numbers}")
