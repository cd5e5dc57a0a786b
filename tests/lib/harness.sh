# What the shell scripts that open real windows share (scripts/screenshot,
# scripts/clean-install-check and the benchmarks; the tests themselves are in
# Python, on harness.py): a virtual display, a window manager or a Wayland
# compositor on it, checks that are counted, and a cleanup that stops only
# what this run started.
#
#   source "$(dirname "$0")/lib/harness.sh"   # sets $work (private, 0700)
#   need Xvfb:xvfb xdotool import:imagemagick  # TOOL[:PACKAGE]; one missing: "skipped: ...", exit 77
#   skip_all "why"                            # nothing of the test can run: "skipped: why", exit 77
#   start_display [WxHxD] [Xvfb option...]    # a fresh X display; exports DISPLAY and a
#                                             # private XDG_RUNTIME_DIR, and clears what the
#                                             # caller's desktop set (lib/caller-environment)
#   start_wm openbox                          # an X window manager on it, ready (wm_NAME below)
#   start_compositor weston                   # a Wayland compositor in a window of the display
#                                             # (compositor_NAME below): exports WAYLAND_DISPLAY
#   spawn LOG COMMAND...                      # in the background, output to $work/LOG, stopped
#                                             # at exit; its pid in $spawned
#   track PID                                 # a process started otherwise, stopped at exit too
#   wait_until SECONDS [--alive PID] COMMAND...   # polls every 0.1 s; 1 on time out or PID gone
#   check "what" COMMAND...                   # "ok - what" or "not ok - what"
#   skip "what"                               # a step that could not be taken: "skipped - what";
#                                             # unproven, never passed
#   give_up "why"                             # what follows cannot run: the run fails now
#   on_exit FUNCTION                          # runs at exit, before the processes are stopped
#   start_program COMMAND...                  # the program under test: $program_pid, its output
#                                             # in $work/program.log, printed when a check failed
#   wait_output SECONDS [--alive PID] COMMAND...  # polls until COMMAND prints something, prints
#                                             # it; gives up early when PID (by default the
#                                             # program) has ended
#   expect VAR "what" COMMAND...              # checks that COMMAND prints something within 5 s,
#                                             # puts it in VAR; if it never does, gives up
#   x_window NAME                             # the id of the shown X window titled NAME, if any
#   finish                                    # "N passed, N failed[, N skipped]"; exit 1 on a
#                                             # failure, else 77 when a step was skipped, else 0
#
# A window manager or compositor is one function: wm_NAME or compositor_NAME
# starts it (with spawn), waits until it serves, and returns non-zero if it
# cannot.  Works under set -euo pipefail.

work=$(mktemp -d)
harness_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_pids=()
harness_hooks=()
harness_shown=("$work/program.log" "the program's output")
passed=0
failures=0
skipped=0
spawned=
program_pid=

harness_cleanup() {
  local status=$? hook i pid
  for hook in "${harness_hooks[@]}"; do "$hook" || true; done
  if [[ $failures -gt 0 ]]; then
    for ((i = 0; i < ${#harness_shown[@]}; i += 2)); do
      [[ -s ${harness_shown[i]} ]] || continue
      echo "--- ${harness_shown[i + 1]} ---"
      cat "${harness_shown[i]}"
      echo "--- end of ${harness_shown[i + 1]} ---"
    done
  fi
  # The last started first: the program before its compositor, that before the display.
  for ((i = ${#harness_pids[@]} - 1; i >= 0; i--)); do
    harness_own "${harness_pids[i]}" && kill "${harness_pids[i]}" 2>/dev/null || true
  done
  for pid in "${harness_pids[@]}"; do
    for _ in $(seq 30); do harness_own "$pid" || break; sleep 0.1; done
    harness_own "$pid" && kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true   # only a child of this shell is waited for
  done
  rm -rf --one-file-system "$work"
  return "$status"
}
# Whether PID is still a process this shell started: a process that ended and
# was waited for may have left its number to a stranger, which is never
# signalled.  A process that ended but was not yet waited for still counts.
harness_own() {   # harness_own PID
  local stat
  # read, not $(<...): under set -e a file that has just gone would end the
  # shell from inside the expansion, whatever follows it.
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  read -r _ parent _ <<<"$stat"
  [[ $parent == "$$" ]]
}
trap harness_cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

on_exit() { harness_hooks+=("$1"); }

need() {   # need TOOL[:PACKAGE]...
  local wanted tool missing=() packages=()
  for wanted in "$@"; do
    tool=${wanted%%:*}
    command -v "$tool" >/dev/null 2>&1 || [[ -x $tool ]] ||
      { missing+=("$tool"); packages+=("${wanted#*:}"); }
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  skip_all "missing ${missing[*]} (packages $(printf '%s\n' "${packages[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//'))"
}
skip_all() { [[ $failures -eq 0 ]] || give_up "$1"; echo "skipped: $1"; exit 77; }

track() { harness_pids+=("$1"); }
spawn() {   # spawn LOG COMMAND...
  local log=$1; shift
  "$@" >>"$work/$log" 2>&1 &
  spawned=$!
  harness_pids+=("$spawned")
}

wait_until() {   # wait_until SECONDS [--alive PID] COMMAND...
  local seconds=$1 alive= end; shift
  if [[ $1 == --alive ]]; then alive=$2; shift 2; fi
  # SECONDS counts whole seconds: the deadline falls within a second after.
  end=$((SECONDS + ${seconds%.*} + 1))
  until "$@"; do
    [[ -z $alive ]] || kill -0 "$alive" 2>/dev/null || return 1
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

check() {   # check "what" COMMAND...
  local what=$1; shift
  if "$@"; then
    echo "ok - $what"; passed=$((passed + 1))
  else
    echo "not ok - $what"; failures=$((failures + 1))
  fi
}
# A step not taken shows in the count: left out, it would read as a pass.
skip() {   # skip "what"
  echo "skipped - $1"; skipped=$((skipped + 1))
}
summary() { echo "$passed passed, $failures failed$([[ $skipped -eq 0 ]] || echo ", $skipped skipped")"; }
give_up() {
  echo "stopped: $1"
  [[ $failures -gt 0 ]] || failures=1
  summary
  exit 1
}
finish() {
  summary
  [[ $failures -eq 0 ]] || exit 1
  [[ $skipped -eq 0 ]] || exit 77
  exit 0
}

start_program() {   # start_program COMMAND...
  spawn program.log "$@"
  program_pid=$spawned
}

wait_output() {   # wait_output SECONDS [--alive PID] COMMAND...
  local seconds=$1 alive=$program_pid; shift
  if [[ $1 == --alive ]]; then alive=$2; shift 2; fi
  harness_probe=("$@")
  wait_until "$seconds" ${alive:+--alive "$alive"} harness_probe_prints && echo "$harness_output"
}
harness_probe_prints() { harness_output=$("${harness_probe[@]}") && [[ -n $harness_output ]]; }
expect() {   # expect VAR "what" COMMAND...
  local var=$1 what=$2 value; shift 2
  value=$(wait_output 5 "$@")
  check "$what" test -n "$value"
  [[ -n $value ]] || give_up "never seen: $what"
  printf -v "$var" %s "$value"
}
x_window() { { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -1; }

start_display() {   # start_display [WxHxD] [Xvfb option...]
  local screen=${1:-1024x768x24}
  [[ $# -eq 0 ]] || shift
  need Xvfb:xvfb
  # The programs must find this display, whatever this shell was given, and
  # keep their sockets and locks to this run.
  harness_clear_caller
  mkdir -m 0700 -p "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime
  # -displayfd: the server picks a free display number and tells it, so runs
  # side by side never race for one.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$work/display" 2>>"$work/xvfb.log" &
  harness_pids+=($!)
  wait_until 15 --alive $! test -s "$work/display" || { cat "$work/xvfb.log" >&2; give_up "Xvfb did not start"; }
  DISPLAY=:$(<"$work/display")
  export DISPLAY
}

# Unsets each name of lib/caller-environment, which the Python harness reads too.
harness_clear_caller() {
  local name
  while read -r name _; do
    [[ -z $name || $name == \#* ]] || unset "$name"
  done <"$harness_lib/caller-environment"
}

# A window manager that follows the usual X conventions announces itself on
# the root window once it manages windows.
wm_serves() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_wm() {   # start_wm NAME
  "wm_$1" || give_up "the window manager $1 did not start"
}
wm_openbox() {
  need openbox xprop:x11-utils
  spawn openbox.log openbox
  wait_until 15 --alive "$spawned" wm_serves
}

start_compositor() {   # start_compositor NAME
  need wayland-info:wayland-utils
  export WAYLAND_DISPLAY=quorvex-test
  "compositor_$1" || { cat "$work/$1.log" 2>/dev/null; give_up "the compositor $1 did not start"; }
}
# The compositor serves once its socket answers.
compositor_serves() { [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && wayland-info >/dev/null 2>&1; }

# Weston on its X11 backend, in a window of the display: xdotool drives its
# pointer and keys and `import -window root` sees what it shows; lib/weston.ini
# gives it a plain background and nothing that moves on its own.
compositor_weston() {
  need weston weston-debug:weston
  local width height
  width=$(xdpyinfo_size | cut -dx -f1) height=$(xdpyinfo_size | cut -dx -f2)
  spawn weston.log weston --backend=x11-backend.so --use-pixman --width="$width" --height="$height" \
    --socket="$WAYLAND_DISPLAY" --config="$harness_lib/weston.ini" --debug
  wait_until 20 --alive "$spawned" compositor_serves
}
# The size of the display's screen, WxH.
xdpyinfo_size() { xdotool getdisplaygeometry | tr ' ' x; }
