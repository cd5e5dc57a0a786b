#!/usr/bin/env bash
# Plays through the program in real windows on a virtual X display with a
# window manager: real mouse clicks and key presses from outside the process.
# Usage: realwindow.sh path/to/QuorvexPro
# Exits 77 (skipped) when its tools are missing, for a section too.  Each section starts the
# program afresh; when anything fails, the program's own output is printed.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib/harness.sh"
need Xvfb:xvfb openbox xprop:x11-utils xdotool import:imagemagick convert:imagemagick

start_display
start_wm openbox

welcome_title="WELCOME TO QUORVEX!"
game_title="~ Detective Kobbo's Quorvex ~"
hidden() { [[ -z $(x_window "$1") ]]; }
wait_gone() { wait_until 5 hidden "$1"; }
click() {   # click WINDOW X Y  (client coordinates)
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
pixel() {   # pixel WINDOW X Y -> "r,g,b"
  import -window "$1" "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
    -crop "1x1+$2+$3" info: 2>/dev/null
}
cover_height() {   # rows of the cover drawn below its top edge, down column 100
  import -window "$1" "$work/cover.png" 2>/dev/null
  convert "$work/cover.png" -crop 1x60+100+8 -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' '/#400000|#FFC080/ { last = $2 } END { print last + 1 }'
}

# Through every window by mouse, and the cover's slide, to Exit.
section_windows() {
  local welcome game box rules about mid
  start_program "$program"
  expect welcome "the welcome window opens at start" x_window "$welcome_title"
  check "no other window at start" test -z "$(x_window Instructions)$(x_window "$game_title")"

  click "$welcome" 184 148                          # ENTER GAME
  expect game "Enter opens the game window" x_window "$game_title"
  check "Enter hides the welcome window" wait_gone "$welcome_title"

  click "$game" 32 32                               # START GAME: the cover slides down
  sleep 0.45
  mid=$(cover_height "$game")
  check "the slide is drawn step by step (cover ${mid} px high at mid-slide)" test "$mid" -gt 8 -a "$mid" -lt 48
  sleep 1.2
  # 49 px high; the board's frame lies over its last row.
  check "the slide ends with the cover fully down" test "$(cover_height "$game")" = 48
  check "the cover closes over the code pegs" test "$(pixel "$game" 100 40)" = "64,0,0"

  click "$game" 216 84                              # GUESS with no colour chosen
  expect box "an incomplete guess is refused with a message box" x_window "QuorvexPro"
  xdotool windowactivate --sync "$box" key Return 2>/dev/null
  check "Enter closes the message box" wait_gone "QuorvexPro"

  click "$game" 304 412                             # INSTRUCTIONS
  expect rules "the instructions open from the game" x_window "Instructions"
  click "$rules" 144 412                            # To the Game
  check "To the Game puts the instructions away" wait_gone "Instructions"
  check "the game window stays open" test -n "$(x_window "$game_title")"
  check "the cover is still closed" test "$(pixel "$game" 100 40)" = "64,0,0"

  click "$game" 416 260                             # CREDITS
  expect about "the credits open from the game" x_window "About This Program - Credits"
  xdotool windowactivate --sync "$about" key Escape 2>/dev/null
  check "Esc closes the credits" wait_gone "About This Program - Credits"
  click "$game" 416 260
  expect about "the credits open again" x_window "About This Program - Credits"
  xdotool windowactivate --sync "$about" key Return 2>/dev/null
  check "Enter closes the credits" wait_gone "About This Program - Credits"

  click "$game" 416 412                             # EXIT
  check "Exit ends the program" program_ends 3
  check "the program ends cleanly" test "$program_status" = 0
}

# A whole game by the keyboard alone, from the welcome window to the win
# message and Ctrl+Q, read through the accessibility tree as a screen reader
# reads it (tests/keyboard_game.py); the program must end cleanly.
section_keyboard() {
  if ! command -v dbus-daemon >/dev/null || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    skip "the keyboard game: it needs dbus-daemon and python3-pyatspi"
    return
  fi
  start_session_bus
  relay_checks "the keyboard game" timeout 120 /usr/bin/python3 "$(dirname "$0")/keyboard_game.py" "$program" "$work/program.log" \
    2>>"$work/program.log"
  unset DBUS_SESSION_BUS_ADDRESS
}

section_windows
section_keyboard
finish
