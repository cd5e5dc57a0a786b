#!/usr/bin/env bash
# Plays through the program in real windows on a virtual X display with a
# window manager: real mouse clicks and key presses from outside the process.
# Usage: realwindow.sh path/to/QuorvexPro
# Exits 77 (skipped) when its tools are missing, for a section too.  Each section starts the
# program afresh; when anything fails, the program's own output is printed.
set -uo pipefail
program=$1

missing=()
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "skipped: missing ${missing[*]} (packages xvfb, openbox, xdotool, imagemagick)"
  exit 77
fi
# The program must find the virtual display, whatever this shell was given.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

work=$(mktemp -d)
failures=0
checks=0
skipped=()
pids=()
game_pid=
cleanup() {
  if [[ $failures -gt 0 && -s $work/out.log ]]; then
    echo "--- the program's output ---"
    cat "$work/out.log"
    echo "--- end of the program's output ---"
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

check() {   # check "what" command...
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}
# Stops the run at once: what follows would only wait for what is not there.
give_up() {
  echo "stopped: $1"
  [[ $failures -gt 0 ]] || failures=1
  echo "$((checks > failures ? checks - failures : 0)) passed, $failures failed"
  exit 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || give_up "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

start_program() {
  "$program" >>"$work/out.log" 2>&1 &
  game_pid=$!
  pids+=($game_pid)
}

visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_visible() {   # wait_visible NAME -> prints window id
  local id
  for _ in $(seq 50); do
    id=$(visible "$1") && [[ -n $id ]] && { echo "$id"; return 0; }
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# expect_window VAR "what" NAME: checks that the window appears and puts its id
# in VAR; if it never does, the run stops there.
expect_window() {
  local id
  id=$(wait_visible "$3")
  check "$2" test -n "$id"
  [[ -n $id ]] || give_up "the window \"$3\" never appeared"
  printf -v "$1" %s "$id"
}
wait_gone() {
  for _ in $(seq 50); do [[ -z $(visible "$1") ]] && return 0; sleep 0.1; done
  return 1
}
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
  local welcome game box rules about mid ended
  start_program
  expect_window welcome "the welcome window opens at start" "WELCOME TO QUORVEX!"
  check "no other window at start" test -z "$(visible 'Instructions')$(visible "~ Detective Kobbo's Quorvex ~")"

  click "$welcome" 184 148                          # ENTER GAME
  expect_window game "Enter opens the game window" "~ Detective Kobbo's Quorvex ~"
  check "Enter hides the welcome window" wait_gone "WELCOME TO QUORVEX!"

  click "$game" 32 32                               # START GAME: the cover slides down
  sleep 0.45
  mid=$(cover_height "$game")
  check "the slide is drawn step by step (cover ${mid} px high at mid-slide)" test "$mid" -gt 8 -a "$mid" -lt 48
  sleep 1.2
  # 49 px high; the board's frame lies over its last row.
  check "the slide ends with the cover fully down" test "$(cover_height "$game")" = 48
  check "the cover closes over the code pegs" test "$(pixel "$game" 100 40)" = "64,0,0"

  click "$game" 216 84                              # GUESS with no colour chosen
  expect_window box "an incomplete guess is refused with a message box" "QuorvexPro"
  xdotool windowactivate --sync "$box" key Return 2>/dev/null
  check "Enter closes the message box" wait_gone "QuorvexPro"

  click "$game" 304 412                             # INSTRUCTIONS
  expect_window rules "the instructions open from the game" "Instructions"
  click "$rules" 144 412                            # To the Game
  check "To the Game puts the instructions away" wait_gone "Instructions"
  check "the game window stays open" test -n "$(visible "~ Detective Kobbo's Quorvex ~")"
  check "the cover is still closed" test "$(pixel "$game" 100 40)" = "64,0,0"

  click "$game" 416 260                             # CREDITS
  expect_window about "the credits open from the game" "About This Program - Credits"
  xdotool windowactivate --sync "$about" key Escape 2>/dev/null
  check "Esc closes the credits" wait_gone "About This Program - Credits"
  click "$game" 416 260
  expect_window about "the credits open again" "About This Program - Credits"
  xdotool windowactivate --sync "$about" key Return 2>/dev/null
  check "Enter closes the credits" wait_gone "About This Program - Credits"

  click "$game" 416 412                             # EXIT
  ended=1
  for _ in $(seq 30); do kill -0 "$game_pid" 2>/dev/null || { ended=0; break; }; sleep 0.1; done
  check "Exit ends the program" test "$ended" = 0
  wait "$game_pid" 2>/dev/null
  check "the program ends cleanly" test "$?" = 0
}

# A whole game by the keyboard alone, from the welcome window to the win
# message and Ctrl+Q, read through the accessibility tree as a screen reader
# reads it (tests/keyboard_game.py); the program must end cleanly.
section_keyboard() {
  if ! command -v dbus-daemon >/dev/null || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "skipped: the keyboard game needs dbus-daemon and python3-pyatspi"
    skipped+=(keyboard)
    return
  fi
  dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $work/bus ]] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
  local line
  while IFS= read -r line; do
    echo "$line"
    case $line in
      "ok - "*) checks=$((checks + 1)) ;;
      "not ok - "*) checks=$((checks + 1)); failures=$((failures + 1)) ;;
    esac
  done < <(timeout 120 /usr/bin/python3 "$(dirname "$0")/keyboard_game.py" "$program" "$work/out.log" \
             2>>"$work/out.log" || echo "not ok - the keyboard game ran to its end")
  unset DBUS_SESSION_BUS_ADDRESS
}

sections=(section_windows section_keyboard)
for section in "${sections[@]}"; do
  "$section"
done

echo "$((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]] || exit 1
# A section that could not run leaves the whole test unproven: skipped, not passed.
if [[ ${#skipped[@]} -gt 0 ]]; then
  echo "skipped sections: ${skipped[*]}"
  exit 77
fi
