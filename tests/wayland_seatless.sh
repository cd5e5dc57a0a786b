#!/usr/bin/env bash
# The program as a native Wayland client of a compositor with no seat, no
# pointer and no keyboard (weston's headless back end), as in a kiosk or a
# remote session: it asks nothing of a seat that is not there, shows its
# welcome window and plays on.
# Usage: wayland_seatless.sh path/to/QuorvexPro
# Exits 77 (skipped) when its tools or Qt's Wayland plugin are missing.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib/harness.sh"
need weston weston-debug:weston wayland-info:wayland-utils

# The display only gives the run its private runtime folder; the program
# never sees it.
start_display
start_compositor weston_headless
check "the compositor offers no seat (control)" eval '! compositor_offers wl_seat'

welcome_shown() {
  weston-debug scene-graph 2>/dev/null | grep -q "top-level window 'WELCOME TO QUORVEX!'"
}
start_program env -u DISPLAY QT_QPA_PLATFORM=wayland "$program"
if ! wait_until 20 --alive "$program_pid" welcome_shown && program_gone &&
   grep -q 'platform plugin "wayland"' "$work/program.log"; then
  skip_all "Qt's Wayland plugin is missing (package qt6-wayland)"
fi
check "the welcome window opens" welcome_shown
# The program binds the seat's globals on its first turn of the event loop,
# after the first window: it must still run well after that.
sleep 2
check "the program still runs" program_alive
finish
