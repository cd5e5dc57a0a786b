"""What every real-window test in Python shares: a private desktop session
that stops only its own processes, counted checks, waiting with a deadline,
and the player's side of the game (colours, window names, the solver).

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
    found = harness.wait_until(condition, timeout=10)       # condition's value, or None at the deadline
    solver = harness.Solver()        # solver.guess(), solver.learn(guess, (red, white))

Checks print "ok - what", "not ok - what" or "skipped - what", and finish()
prints the closing "N passed, N failed[, N skipped]".  Raise Stop when what
follows would only wait for what is not there.
"""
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
LIBRARY = os.path.dirname(os.path.abspath(__file__))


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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    def path(self, name):
        return os.path.join(self.work, name)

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
            raise Stop("openbox did not start")

    def start_compositor(self, name, screen="1024x768x24", layout=None):
        """A Wayland compositor nested in a display of its own, with the
        session bus it talks on; `layout`, the display's keyboard layout
        (setxkbmap), is set before the compositor starts and takes it over.  A display number that Xvfb found free may
        still be served by an X server of a container that shares the
        abstract sockets, where the compositor then fails: the next display
        is tried, the first kept so that Xvfb does not pick its number again."""
        self.env["WAYLAND_DISPLAY"] = "quorvex-test"
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.env["WAYLAND_DISPLAY"])
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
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

    def compositor_mutter(self):
        """GNOME's compositor, nested: Qt draws the title bars.  Its debug log
        (mutter.log) tells which window it placed where, focused and stacked."""
        env = dict(self.env, MUTTER_VERBOSE="1", MUTTER_DEBUG_DUMMY_MODE_SPECS=self.screen_size())
        return self.spawn(["mutter", "--wayland", "--nested", "--no-x11",
                           "--wayland-display=" + self.env["WAYLAND_DISPLAY"]], "mutter.log", env=env)

    def compositor_weston(self):
        """The reference compositor on its X11 backend, drawing with the CPU;
        no panel, lock or animation, so that nothing moves on its own.
        `weston-debug scene-graph` tells where each window is."""
        config = self.path("weston.ini")
        with open(config, "w") as ini:
            ini.write("[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\nanimation=none\n"
                      "close-animation=none\nstartup-animation=none\nfocus-animation=none\n")
        width, height = self.screen_size().split("x")
        return self.spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--width=" + width,
                           "--height=" + height, "--socket=" + self.env["WAYLAND_DISPLAY"], "--config=" + config,
                           "--debug"], "weston.log")

    def start_weston_client(self, program, log="program.log"):
        """Starts `program` as a native client of weston, with no X display to
        fall back on, and the pointer parked inside weston's window: weston
        gives the keys to the window under it."""
        subprocess.run(["xdotool", "mousemove", "1020", "760"], env=self.env, check=False)
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        env.update(QT_QPA_PLATFORM="wayland")
        return self.spawn([program], log, env=env)

    def weston_window(self, title):
        """Where weston shows the top-level window of that title, frame and
        title bar included: (x, y, width, height), or None."""
        scene = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                               timeout=10).stdout
        found = False
        for line in scene.splitlines():
            if f"top-level window '{title}'" in line:
                found = True
            elif found and "position:" in line:
                numbers = [int(float(v)) for v in re.findall(r"-?\d+(?:\.\d+)?", line.split("position:", 1)[1])]
                return numbers[0], numbers[1], numbers[2] - numbers[0], numbers[3] - numbers[1]
        return None

    def compositor_kwin(self):
        """Plasma's compositor, nested, drawing its own title bars, with
        QPainter where there is no OpenGL; its scripting answers on the
        session bus.  Debian's kwin_wayland carries a file capability that a
        container cannot grant: a plain copy of it runs the same code."""
        copy = self.path("kwin_wayland")
        if not os.path.exists(copy):
            shutil.copyfile(shutil.which("kwin_wayland"), copy)
            os.chmod(copy, 0o755)
        width, height = self.screen_size().split("x")
        env = dict(self.env, KWIN_COMPOSE="Q", QT_QPA_PLATFORM="xcb")
        return self.spawn([copy, "--x11-display", self.env["DISPLAY"], "--socket", self.env["WAYLAND_DISPLAY"],
                           "--width", width, "--height", height, "--no-lockscreen", "--no-global-shortcuts"],
                          "kwin.log", env=env)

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
