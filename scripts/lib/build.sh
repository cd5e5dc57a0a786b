# Shared by scripts/play, scripts/test and the benchmarks: what a fresh Debian
# 12 or 13 machine needs, and the builds, each logged in full to a file in its
# build directory while the terminal shows one line of progress.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# qt6-base-private-dev: the accessibility tests, built with the program, switch
# Qt's accessibility on through its platform layer.
# libwayland-dev, wayland-protocols and pkgconf: the program asks a Wayland
# compositor for activation tokens itself (app/desktop/WaylandDesktop.h).
# libxkbcommon-dev, libxkbcommon-x11-dev: it reads what a key carries from
# the compositor's or the X server's keymap.
build_packages=(cmake g++ make pkgconf qt6-base-dev qt6-base-private-dev libgl-dev libwayland-dev wayland-protocols libxkbcommon-dev libxkbcommon-x11-dev)
# The Debian package takes its dependencies from dpkg-shlibdeps, and CPack
# finds the programs to give it with file.
packaging_packages=(dpkg-dev file)
test_packages=(xvfb xauth openbox x11-utils xdotool x11-xkb-utils imagemagick binutils-mingw-w64-x86-64 desktop-file-utils appstream
               dbus-daemon at-spi2-core python3-pyatspi weston qt6-wayland wayland-utils
               orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
               mutter gnome-shell xdg-desktop-portal-gnome kwin-wayland kwin-x11 kwin-style-breeze libglib2.0-bin
               plasma-workspace plasma-desktop qtwayland5 adwaita-icon-theme "${packaging_packages[@]}")

# Configures DIR with the given cache settings and builds the given targets
# (all when none), printing CMake's percentages as they go by.
build_in() {   # build_in DIR LABEL [-DSETTING ...] [-- TARGET ...]
  local dir=$1 label=$2; shift 2
  local settings=() targets=()
  while [[ $# -gt 0 && $1 != -- ]]; do settings+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  targets=("$@")
  mkdir -p "$dir"
  local log=$dir/build.log
  printf 'Building QuorvexPro (%s) in %s:' "$label" "$dir"
  local status=0
  {
    cmake -S . -B "$dir" "${settings[@]}" &&
      cmake --build "$dir" --parallel "$(nproc)" ${targets[@]+--target "${targets[@]}"}
  } >"$log" 2>&1 &
  local builder=$!
  # CMake's percentage, on the same line, each time it passes a tenth.
  local shown=-1 percent
  while kill -0 "$builder" 2>/dev/null; do
    percent=$(grep -o '^\[ *[0-9]*%\]' "$log" 2>/dev/null | tail -1 | tr -dc 0-9) || true
    if [[ -n $percent ]] && (( percent / 10 * 10 > shown )); then
      shown=$((percent / 10 * 10))
      printf ' %s%%' "$shown"
    fi
    sleep 1
  done
  wait "$builder" || status=$?
  if [[ $status -ne 0 ]]; then
    echo " failed."
    echo "The build failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  echo " done."
}

# The program, its tests and benchmarks in Release in BUILD_DIR.
build_release() {   # build_release [TARGET ...]
  build_in "$BUILD_DIR" Release -DCMAKE_BUILD_TYPE=Release -- "$@"
}

# The program and its tests with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, in BUILD_DIR/sanitize.
build_sanitized() {
  build_in "$BUILD_DIR/sanitize" sanitizers -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON -DQUORVEX_BENCH=OFF
}
