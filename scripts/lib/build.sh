# Shared by scripts/play and scripts/test: installs what a fresh Debian 12
# machine lacks and builds the program in Release into build/.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

build_packages=(cmake g++ make qt6-base-dev libgl-dev)
test_packages=(xvfb xauth openbox xdotool imagemagick binutils-mingw-w64-x86-64)

build_release() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local log=$root/build/build.log
  mkdir -p "$root/build"
  echo "Building QuorvexPro (Release)..." >&2
  if ! { cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$root/build" --parallel "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "The build failed; its log is in $log" >&2
    return 1
  fi
}
