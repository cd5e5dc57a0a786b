# Installs the Debian packages a script needs, once, with sudo when not root.
# apt-get and dpkg write to a log in the build directory; the terminal gets one
# line for each step, and the log's end if a step fails.
# Scripts run from the top of the checkout; BUILD_DIR (default build, relative
# to the checkout) may lie elsewhere, so that a read-only checkout can build.
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")

ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0

  local as_root=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}; as root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
    # Asks for the password, if any, before the output goes to the log.
    sudo -v || {
      echo "sudo refused; as root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    }
    as_root=(sudo)
  fi
  mkdir -p "$BUILD_DIR"
  local log=$BUILD_DIR/apt.log
  echo "Missing Debian packages: ${missing[*]}"
  echo "Installing them with apt-get (log: $log)..."
  if ! { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update &&
         "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
           "${missing[@]}"; } >>"$log" 2>&1; then
    echo "Installing the packages failed; the end of $log:" >&2
    tail -n 25 "$log" >&2
    return 1
  fi
  echo "Installed ${#missing[@]} packages; the log is $log"
}
