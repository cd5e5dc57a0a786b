#!/usr/bin/python3
"""A Linux build stops at configure time when a library a desktop side needs
is missing, naming the Debian package that brings it, rather than building a
program that ignores a French player's top-row digits; an option leaves a side
out on purpose.  Each case configures the project afresh with a pkg-config
that does not know one module.

Usage: configure_requires.py CMAKE SOURCE_DIR PKG_CONFIG
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

cmake, source, pkg_config = sys.argv[1:4]
checks = harness.Checks()

# (module pkg-config does not know, options, the package the configuration
# must name, or None where it must configure)
CASES = [
    ("xkbcommon-x11", [], "libxkbcommon-x11-dev"),
    ("wayland-client", [], "libwayland-dev"),
    ("xkbcommon", [], "libxkbcommon-dev"),
    ("xkbcommon-x11", ["-DQUORVEX_X11_DESKTOP=OFF"], None),
    ("wayland-client", ["-DQUORVEX_WAYLAND_DESKTOP=OFF"], None),
]

with tempfile.TemporaryDirectory(prefix="quorvex-configure-") as work:
    # A pkg-config that knows every module but one.
    blind = os.path.join(work, "pkg-config")
    with open(blind, "w") as script:
        script.write('#!/bin/sh\nfor a; do [ "$a" = "$QUORVEX_UNKNOWN_MODULE" ] && exit 1; done\n'
                     f'exec "{pkg_config}" "$@"\n')
    os.chmod(blind, 0o755)
    for number, (module, options, package) in enumerate(CASES):
        build = os.path.join(work, f"build{number}")
        told = subprocess.run([cmake, "-S", source, "-B", build, f"-DPKG_CONFIG_EXECUTABLE={blind}",
                               "-DBUILD_TESTING=OFF", "-DQUORVEX_BENCH=OFF", *options],
                              env=dict(os.environ, QUORVEX_UNKNOWN_MODULE=module),
                              capture_output=True, text=True)
        said = told.stdout + told.stderr
        # CMake wraps its messages' lines.
        flowing = " ".join(said.split())
        setting = " ".join(options) or "the defaults"
        if package:
            ok = checks.check(f"without {module}, with {setting}: the configuration stops naming {package}",
                              told.returncode != 0 and f"install the Debian package {package}" in flowing)
        else:
            ok = checks.check(f"without {module}, with {setting}: the project configures", told.returncode == 0)
        if not ok:
            print("\n".join("# " + line for line in said.splitlines()[-15:]), flush=True)

sys.exit(checks.finish())
