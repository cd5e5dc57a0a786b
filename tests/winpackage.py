#!/usr/bin/env python3
"""What a Windows player downloads, made with cpack from this build and used
as a player would, under Wine on a virtual X display, in a fresh Wine prefix
of the test's own:

  zip:        the portable zip unpacked into an empty folder; the program
              started from there, from another working folder, with nothing
              else on the DLL path, shows its welcome window;
  installer:  the installer run silently (/S); the Start-menu entry it made
              names the installed program, which started from that path
              shows its welcome window; the uninstall key names the game and
              its version; the uninstaller it names, run silently, leaves no
              file, Start-menu entry or registry key of the installation.

Both times Wine tells every DLL it loads (WINEDEBUG=+loaddll): each DLL that
is not Wine's own must come from the player's folder, and every DLL in the
folder must be loaded, so that the folder holds what the program loads and
nothing more.

Usage: winpackage.py zip|installer CPACK BUILD_DIR WORK_DIR NAME VERSION
                     [--icon ICO] [--reference PROGRAM PLUGIN_DIR DLL_DIR...]
  CPACK      the cpack program; BUILD_DIR the Windows build it packs
  WORK_DIR   the test's own folder (the Wine prefix, the packages, the logs),
             emptied first; the Wine prefix is removed at the end
  NAME, VERSION  the game's name and version the packages must carry
  --icon     (installer) the game's icon, which the installer must carry
  --reference  (zip) the program as built, Qt's plugin folder and the
             folders of the DLLs it needs: what the program loads from there
             is what the folder must hold, a plugin included, which the
             folder's own run cannot tell is missing
Exit status 0, 1 on a failed check, 77 (skipped) without wine, Xvfb,
xdotool or, for the installer, makensis.  QUORVEX_X_DISPLAYS=FIRST-LAST
starts the virtual display on the first free number of that range, for a
shared machine whose users keep to their own numbers.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winresource  # noqa: E402

# Wine's first start of a prefix takes 10 s on an idle machine; a busy one,
# several times that.
PREFIX_TIMEOUT = 180
WINDOW_TIMEOUT = 60


class Wine:
    """A Wine prefix of the test's own, and programs run in it."""

    def __init__(self, session, prefix):
        self.session = session
        self.prefix = prefix
        self.env = dict(session.env)
        # Nothing on the DLL path but what Windows has: no Qt from the build.
        for name in ("WINEPATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "WINEDLLPATH"):
            self.env.pop(name, None)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
                        # No Mono or Gecko to offer, and no menu entries made
                        # on the test's desktop from the Start menu.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def unix(self, windows_path):
        """Where a path of the prefix's drives lies: C: is drive_c, Z: is /."""
        drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
        return os.path.realpath(os.path.join(self.prefix, "dosdevices", drive + ":", rest))

    def run(self, argv, log, timeout, **options):
        """Runs a Windows program to its end; its exit status, None if it did not end in time."""
        with open(self.session.path(log), "ab") as output:
            try:
                return subprocess.run(["wine", *argv], env=self.env, stdout=output, stderr=output,
                                      timeout=timeout, **options).returncode
            except subprocess.TimeoutExpired:
                return None

    def wait_idle(self, timeout):
        """Waits until every program of the prefix has ended (an uninstaller
        runs on as a copy of itself)."""
        try:
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def boot(self):
        status = self.run(["wineboot", "-i"], "wineboot.log", PREFIX_TIMEOUT)
        if status != 0 or not self.wait_idle(PREFIX_TIMEOUT):
            said = " | ".join(self.session.read("wineboot.log").strip().splitlines()[-4:])
            raise harness.Stop(f"Wine could not make its prefix (wineboot -i: status {status}): {said}")

    def start(self, argv, log, cwd):
        """Starts a Windows program, Wine telling every DLL it loads into the log."""
        env = dict(self.env, WINEDEBUG="+loaddll")
        return self.session.spawn(["wine", *argv], log, env=env, cwd=cwd)

    def stop(self):
        """Ends every program of this prefix, and its wineserver."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
        self.wait_idle(30)

    def registry_keys(self):
        """Every key under HKEY_LOCAL_MACHINE\\Software and HKEY_CURRENT_USER\\Software."""
        keys = set()
        for hive in ("HKEY_LOCAL_MACHINE\\Software", "HKEY_CURRENT_USER\\Software"):
            out = self.session.path("export.reg")
            if self.run(["regedit", "/E", "Z:" + out.replace("/", "\\"), hive], "regedit.log", 120) != 0:
                raise harness.Stop(f"regedit could not export {hive}")
            with open(out, "rb") as f:
                raw = f.read()
            text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8", "replace")
            keys |= {line[1:-1] for line in text.splitlines() if line.startswith("[") and line.endswith("]")}
            os.remove(out)
        return keys

    def registry_values(self, key):
        """The values of a key as `reg query` shows them, None without the key."""
        done = subprocess.run(["wine", "reg", "query", key], env=self.env, capture_output=True, timeout=60)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            found = re.match(r"\s+(.+?)\s+REG_\w+\s+(.*?)\s*$", line)
            if found:
                values[found.group(1)] = found.group(2)
        return values


def loaded_dlls(log_text):
    """The Windows paths of the modules Wine loaded from files of their own
    (native), not its built-in ones."""
    found = re.findall(r'Loaded L"((?:[^"\\]|\\.)*)" at [0-9A-Fa-f]+: native', log_text)
    return {path.replace("\\\\", "\\") for path in found}


def folder_modules(folder):
    """Every program and DLL in the folder, relative to it."""
    found = set()
    for top, _, files in os.walk(folder):
        for name in files:
            if name.lower().endswith((".dll", ".exe")):
                found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def play(checks, session, wine, program, cwd, folder, what, log, leave_out=()):
    """Starts the program as a player would and checks its welcome window
    and the DLLs it loaded; ends it again."""
    process = wine.start([program], log, cwd)
    window = harness.wait_until(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(harness.WELCOME)}$"], env=session.env,
        capture_output=True).stdout.strip() or None, WINDOW_TIMEOUT, interval=0.25, alive=process)
    checks.check(f"{what}: the welcome window \"{harness.WELCOME}\" is shown", window is not None)
    if window is not None:
        wanted = folder_modules(folder) - set(leave_out)

        def loaded():
            modules = {wine.unix(path) for path in loaded_dlls(session.read(log))}
            return {os.path.relpath(path, folder) for path in modules}
        modules = settled(loaded)
        outside = sorted(path for path in modules if path.startswith(".."))
        checks.check(f"{what}: every DLL loaded that is not Wine's own is from the folder"
                     + (f"; from elsewhere: {outside}" if outside else ""), not outside)
        unused = sorted(wanted - modules)
        checks.check(f"{what}: every DLL of the folder is loaded ({len(wanted)})"
                     + (f"; never loaded: {unused}" if unused else ""), not unused)
    wine.stop()
    process.wait(timeout=30)


def shortcut_target(path):
    """The target and working folder of a Windows shortcut (.lnk): the local
    base path of its link information, the working folder of its strings."""
    with open(path, "rb") as f:
        data = f.read()
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    at = header_size
    if flags & 0x01:   # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x02:   # HasLinkInfo
        size, header, info_flags, _, base_at = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x01:   # VolumeIDAndLocalBasePath
            if header >= 0x24:
                unicode_at, = struct.unpack_from("<I", data, at + 28)
                start = at + unicode_at
                end = start
                while data[end:end + 2] != b"\0\0":
                    end += 2
                target = data[start:end].decode("utf-16-le")
            else:
                start = at + base_at
                target = data[start:data.index(b"\0", start)].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = {}
    unicode = bool(flags & 0x80)
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += 2 + count * width
    return target, strings.get("working")


def pack(checks, cpack, build, work, generator, name, version):
    """Makes the package with cpack from the build, into the work folder."""
    out = os.path.join(work, "package")
    with open(os.path.join(work, "cpack.log"), "wb") as log:
        done = subprocess.run([cpack, "-G", generator, "-B", out], cwd=build, stdout=log, stderr=log)
    suffix = {"ZIP": "zip", "NSIS": "exe"}[generator]
    package = os.path.join(out, f"{name}-{version}-win64.{suffix}")
    if not checks.check(f"cpack -G {generator} makes {os.path.basename(package)}",
                        done.returncode == 0 and os.path.isfile(package)):
        with open(os.path.join(work, "cpack.log"), errors="replace") as log:
            print("--- cpack ---\n" + "".join(log.readlines()[-30:]) + "--- end of cpack ---")
        raise harness.Stop("no package to try")
    return package


def settled(get, quiet=2.0, timeout=15.0):
    """get()'s value once it has stayed the same for `quiet` seconds (the
    plugins come in as the window is made), or its last at the deadline."""
    value, since, deadline = get(), time.monotonic(), time.monotonic() + timeout
    while time.monotonic() < deadline and time.monotonic() - since < quiet:
        time.sleep(0.2)
        now = get()
        if now != value:
            value, since = now, time.monotonic()
    return value


def reference_modules(session, wine, program, plugin_path, dll_path, cwd):
    """What the program loads run from the build, its DLLs found on dll_path
    and Qt's plugins in plugin_path: the modules by file name, a plugin by its
    folder and file name."""
    env = dict(wine.env, WINEDEBUG="+loaddll", QT_PLUGIN_PATH=plugin_path,
               WINEPATH=";".join("Z:" + folder.replace("/", "\\") for folder in dll_path))
    log = "reference.log"
    process = session.spawn(["wine", program], log, env=env, cwd=cwd)
    shown = harness.wait_until(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(harness.WELCOME)}$"], env=session.env,
        capture_output=True).stdout.strip() or None, WINDOW_TIMEOUT, interval=0.25, alive=process)
    if shown is None:
        wine.stop()
        raise harness.Stop("the program run from the build, with Qt's own folders, showed no welcome window")
    plugins = os.path.realpath(plugin_path)

    def modules():
        found = set()
        for path in loaded_dlls(session.read(log)):
            path = wine.unix(path)
            found.add(os.path.relpath(path, plugins) if path.startswith(plugins + "/") else os.path.basename(path))
        return found
    found = settled(modules)
    wine.stop()
    process.wait(timeout=30)
    found.discard(program.split("\\")[-1])
    return found


def zip_test(checks, session, wine, package, work, name, version, reference=None):
    top = f"{name}-{version}-win64"
    with zipfile.ZipFile(package) as archive:
        names = archive.namelist()
        tops = sorted({entry.split("/")[0] for entry in names})
        checks.check(f"the zip holds one folder, {top}, and nothing beside it; found {tops}", tops == [top])
        unpacked = os.path.join(work, "unpacked")
        os.makedirs(unpacked)
        archive.extractall(unpacked)
    folder = os.path.realpath(os.path.join(unpacked, top))
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    wine.boot()
    # Run by its full path from a folder of no importance: the folder must
    # need neither a working folder nor anything installed.
    if reference:
        # What the program loads with the whole of Qt at hand is what the
        # folder must have: a plugin left out would not be missed otherwise.
        wanted = reference_modules(session, wine, *reference, elsewhere)
        have = folder_modules(folder) - {f"{name}.exe"}
        missing, extra = sorted(wanted - have), sorted(have - wanted)
        checks.check(f"the folder has every DLL and plugin the program loads from the build's Qt and MinGW "
                     f"({len(wanted)})" + (f"; missing: {missing}" if missing else ""), not missing)
        checks.check("the folder has no DLL or plugin the program does not load from there"
                     + (f": {extra}" if extra else ""), not extra)
    program = "Z:" + os.path.join(folder, f"{name}.exe").replace("/", "\\")
    play(checks, session, wine, program, elsewhere, folder, "from the unpacked zip", "zip-program.log")


def installer_test(checks, session, wine, package, work, name, version, icon):
    if icon:
        with open(package, "rb") as f:
            machine, _, resources = winresource.read_pe(f.read())
        with open(icon, "rb") as f:
            ico = f.read()
        size, at = struct.unpack_from("<II", ico, 14)   # the icon file's one image
        checks.check("the installer is a 64-bit program", machine == winresource.IMAGE_FILE_MACHINE_AMD64)
        checks.check(f"the installer carries the game's icon, {os.path.basename(icon)}",
                     any(kind == winresource.RT_ICON and data == ico[at:at + size] for kind, _, _, data in resources))
    wine.boot()
    drive_c = os.path.join(wine.prefix, "drive_c")
    files_before = set(all_files(drive_c))
    keys_before = wine.registry_keys()

    status = wine.run(["Z:" + package.replace("/", "\\"), "/S"], "installer.log", 300)
    checks.check(f"the installer run with /S ends with status 0, found {status}", status == 0)
    wine.wait_idle(120)

    menus = [path for path in all_files(drive_c) if path.lower().endswith(f"/start menu/programs/{name}/{name}.lnk"
                                                                          .lower())]
    if not checks.check(f"the installer makes one Start-menu entry {name}\\{name}.lnk; found {menus}",
                        len(menus) == 1):
        raise harness.Stop("no Start-menu entry to start the game from")
    try:
        target, working = shortcut_target(os.path.join(drive_c, menus[0]))
    except (ValueError, struct.error, IndexError) as error:
        target, working = None, None
        checks.check(f"the Start-menu entry is a shell link whose target can be read ({error})", False)
    checks.check(f"the Start-menu entry names {name}.exe in Program Files, not Program Files (x86); "
                 f"it names {target!r}",
                 target is not None and re.fullmatch(rf"C:\\Program Files\\[^\\]+\\{re.escape(name)}\.exe",
                                                     target, re.IGNORECASE) is not None)
    if target is None or not os.path.isfile(wine.unix(target)):
        raise harness.Stop(f"the Start-menu entry's target {target!r} is not there")
    folder = os.path.dirname(wine.unix(target))
    cwd = wine.unix(working) if working else folder
    # The uninstaller is the installer's, and loaded by no game.
    play(checks, session, wine, target, cwd, folder, "installed, from the Start-menu entry's path",
         "installed-program.log", leave_out={"Uninstall.exe"})

    uninstall_key = f"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{name}"
    values = wine.registry_values(uninstall_key) or {}
    checks.check(f"the uninstall key {name} names the game ({values.get('DisplayName')!r}) and its version "
                 f"({values.get('DisplayVersion')!r})",
                 values.get("DisplayName") == name and values.get("DisplayVersion") == version)
    checks.check(f"the uninstall key shows the installed program's icon: {values.get('DisplayIcon')!r}",
                 values.get("DisplayIcon", "").lower() == target.lower())
    uninstaller = values.get("UninstallString", "").strip('"')
    if not checks.check(f"the uninstall key names an uninstaller that is there: {uninstaller!r}",
                        bool(uninstaller) and os.path.isfile(wine.unix(uninstaller))):
        raise harness.Stop("no uninstaller to run")

    # NSIS's uninstaller copies itself to the temporary folder and runs on
    # from there: the prefix is idle when it is done.
    status = wine.run([uninstaller, "/S"], "uninstaller.log", 300)
    checks.check(f"the uninstaller run with /S ends with status 0, found {status}", status == 0)
    checks.check("the uninstaller ends", wine.wait_idle(120))
    temporary = re.compile(r"^users/[^/]+/(AppData/Local/)?Temp/", re.IGNORECASE)
    left = sorted(path for path in set(all_files(drive_c)) - files_before if not temporary.match(path))
    checks.check("no file of the installation is left, the Start-menu entry included"
                 + (f"; left: {left[:10]}" if left else ""), not left)
    checks.check(f"the installation folder {os.path.relpath(folder, drive_c)} is gone", not os.path.exists(folder))
    keys_left = sorted(wine.registry_keys() - keys_before)
    checks.check("no registry key of the installation is left, the uninstall key included"
                 + (f"; left: {keys_left}" if keys_left else ""), not keys_left)


def all_files(top):
    """Every file and folder below top, relative to it, with forward slashes."""
    found = []
    for folder, folders, files in os.walk(top):
        for entry in folders + files:
            found.append(os.path.relpath(os.path.join(folder, entry), top))
    return found


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["zip", "installer"])
    for name in ("cpack", "build", "work", "name", "version"):
        parser.add_argument(name)
    parser.add_argument("--icon", help="(installer) the icon file the installer must carry")
    parser.add_argument("--reference", nargs="+", metavar=("PROGRAM", "PLUGINS"),
                        help="the program of the build, Qt's plugin folder, then the folders of its DLLs")
    options = parser.parse_args(argv)
    mode, cpack, build, work, name, version = (options.mode, options.cpack, options.build, options.work,
                                               options.name, options.version)
    reference = None
    if options.reference:
        program, plugins, *dll_path = options.reference
        reference = ("Z:" + os.path.abspath(program).replace("/", "\\"), plugins, dll_path)
    tools = {"wine": "wine64", "wineserver": "wine64", "Xvfb": "xvfb", "xdotool": "xdotool"}
    if mode == "installer":
        tools["makensis"] = "nsis"
    harness.need(tools)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    checks = harness.Checks()
    started = time.monotonic()
    with harness.Session(prefix="quorvex-winpackage-") as session:
        with checks.until_stopped():
            package = pack(checks, cpack, build, work, "ZIP" if mode == "zip" else "NSIS", name, version)
            harness.start_display_in(session)
            wine = Wine(session, os.path.join(work, "prefix"))
            try:
                if mode == "zip":
                    zip_test(checks, session, wine, package, work, name, version, reference)
                else:
                    installer_test(checks, session, wine, package, work, name, version, options.icon)
            finally:
                wine.stop()
        if checks.failed:
            for log in ("installer.log", "uninstaller.log", "zip-program.log", "installed-program.log"):
                text = session.read(log)
                if text:
                    lines = [line for line in text.splitlines() if "trace:loaddll" not in line]
                    print(f"--- {log} (last lines, without the loaded DLLs) ---\n" + "\n".join(lines[-20:]))
    shutil.rmtree(os.path.join(work, "prefix"), ignore_errors=True)
    print(f"({time.monotonic() - started:.0f} s)")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
