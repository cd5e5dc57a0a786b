# Shared by scripts/play and scripts/test: installs what a fresh Debian 12
# machine lacks and builds the program in Release into build/.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

build_packages=(cmake g++ make qt6-base-dev libgl-dev)
test_packages=(xvfb xauth openbox xdotool imagemagick)

build_release() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --parallel "$(nproc)"
}
