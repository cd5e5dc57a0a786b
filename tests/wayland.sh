#!/usr/bin/env bash
# Plays through the program's windows as a native Wayland client of weston,
# the strict reference compositor, which leaves the title bars to the program:
# Qt draws them, with maximize and minimize buttons on every window.  Weston
# runs on its X11 backend inside Xvfb, so that xdotool drives its pointer and
# keys and `import` sees what it shows; weston's scene graph (weston-debug)
# tells where each window is.  Every kind of window must survive maximize,
# minimize, a double click on its title and a drag on its edge at its fixed
# size, and the message box, which blocks the game, must never be lost.
# Usage: wayland.sh path/to/QuorvexPro
# Exits 77 (skipped) when its tools or Qt's Wayland plugin are missing.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib/harness.sh"
need Xvfb:xvfb weston weston-debug:weston wayland-info:wayland-utils xdotool import:imagemagick convert:imagemagick

start_display
start_compositor weston
background=$weston_background
spawn surfaces.log sh -c 'exec weston-debug timeline | grep --line-buffered "\"type\":\"weston_surface\""'

# geometry TITLE -> "x y width height" of the window in weston's scene, or
# nothing while it is not shown (a minimized window is not in the scene).
geometry() {
  weston-debug scene-graph >"$work/scene" 2>/dev/null || return
  awk -v title="top-level window '$1'" '
    index($0, title) { found = 1; next }
    found && /position:/ { gsub(/[(),]/, " "); print $2, $3, $5 - $2, $6 - $3; exit }' "$work/scene"
}
# surfaces TITLE -> how many surfaces weston has shown with that title: a
# window that the program hid and showed again has one more.  Weston's
# timeline numbers every surface it makes, never twice (the scene graph's
# surface IDs are the client's object numbers, which come back).
surfaces() {
  grep -F "\"desc\":\"top-level window '$1' " "$work/surfaces.log" | sed -n 's/.*"id":\([0-9]*\),.*/\1/p' |
    sort -u | wc -l
}
# Whether weston has the pointer at X Y: it draws the cursor's picture with
# its top-left corner up to 32 pixels up and left of the point.
pointer_at() {   # pointer_at X Y
  weston-debug scene-graph 2>/dev/null | awk -v x="$1" -v y="$2" '
    /role wl_pointer-cursor/ { cursor = 1; next }
    cursor && /position:/ { gsub(/[(),]/, " "); found = 1; at = $2 <= x && x < $2 + 32 && $3 <= y && y < $3 + 32; exit }
    END { exit !(found && at) }'
}
# Moves the pointer and waits until weston has it there: a click or a drag
# starts only where the pointer is known to be.  A motion that weston never
# heard of is made once more, and said.
point_at() {   # point_at X Y
  xdotool mousemove "$1" "$2"
  wait_until 3 pointer_at "$1" "$2" && return
  echo "note - weston did not have the pointer at ($1, $2) after 3 s; moved again"
  xdotool mousemove $(($1 > 0 ? $1 - 1 : 1)) "$2" mousemove "$1" "$2"
  wait_until 5 pointer_at "$1" "$2" || give_up "weston never had the pointer at ($1, $2)"
}
wait_geometry() { wait_output 5 geometry "$1"; }   # wait_geometry TITLE -> its geometry once shown
front_window() {   # the title of the frontmost window
  weston-debug scene-graph 2>/dev/null | sed -n "s/.*top-level window '\(.*\)' of .*/\1/p" | head -1
}
hidden() { [[ -z $(geometry "$1") ]]; }
wait_gone() { wait_until 5 hidden "$1"; }

# Qt's title bar: 30 pixels high, a 3-pixel frame on the other sides, and at
# the right end close, maximize and minimize buttons 18 pixels wide, 5 apart,
# 8 from the edge; everything from 77 pixels off the right edge is buttons.
FrameLeft=3 TitleHeight=30
click_at() { point_at "$1" "$2"; xdotool click 1; }
click_client() {   # click_client "x y w h" X Y: a point of the window's client area
  local x y w h; read -r x y w h <<<"$1"
  click_at $((x + FrameLeft + $2)) $((y + TitleHeight + $3))
}
shoot() { point_at 1023 767; import -window root "$work/screen.png" 2>/dev/null; }
pixel() {   # pixel X Y of the last shot -> "#RRGGBB"
  convert "$work/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'
}
drawn() {   # drawn "x y w h": the window's middle and title bar are on the screen
  local x y w h; read -r x y w h <<<"$1"
  shoot
  [[ $(pixel $((x + w / 2)) $((y + h / 2))) != "$background" &&
     $(pixel $((x + w / 2)) $((y + TitleHeight / 2))) != "$background" ]]
}
# The caption is drawn whole: its dark pixels in the title bar, between the
# window icon and the buttons, are centred in the bar.  A caption cut short at
# the buttons is not.
caption_whole() {   # caption_whole "x y w h"
  local x y w h; read -r x y w h <<<"$1"
  shoot
  local from=$((x + 35)) to=$((x + w - 77))
  # Offsets stay those of the whole screen through the crop and the trim.
  convert "$work/screen.png" -crop "$((to - from))x$((TitleHeight - 8))+${from}+$((y + 4))" -colorspace gray \
    -threshold 85% -trim info: 2>/dev/null |
    awk -v x="$x" -v w="$w" '{
      split($3, size, "x"); split($4, at, "+")
      off = at[2] + size[1] / 2 - (x + w / 2); if (off < 0) off = -off
      exit !(size[1] > 10 && off <= 3) }'
}

# Waits until the window has been shown on more than COUNT surfaces: the
# program kept it by showing it again, which proves that the title bar's
# request reached it.
more_surfaces() { (($(surfaces "$1") > $2)); }
wait_new_surface() { wait_until 5 more_surfaces "$1" "$2"; }   # wait_new_surface TITLE COUNT

# title_button ACTION FROM_RIGHT "what it must leave" COMMAND...: clicks the
# title bar's ACTION button, FROM_RIGHT pixels left of the window's right
# edge, then runs COMMAND; the request reaches the program, which keeps the
# window by showing it again, the program runs on and the window stays
# shown at its size.  Works on window_survives's title, name, before and
# after.
title_button() {
  local action=$1 from_right=$2 leaves=$3 x y w h was; shift 3
  read -r x y w h <<<"$after"
  was=$(surfaces "$title")
  click_at $((x + w - from_right)) $((y + 15))
  check "the $name's $action button reaches the program (shown again)" wait_new_surface "$title" "$was"
  "$@"
  check "the $name survives $action" program_alive
  program_alive || give_up "the program ended"
  after=$(wait_geometry "$title")
  check "$leaves (${before#* * } -> ${after#* * })" test -n "$after" -a "${after#* * }" = "${before#* * }"
  check "the $name is drawn after $action" drawn "$after"
}

# window_survives TITLE WHAT: each title-bar action on the window leaves the
# program running and the window shown at the size it had.
window_survives() {
  local title=$1 name=$2 before after x y w h
  before=$(wait_geometry "$title")
  after=$before
  title_button maximize $((8 + 18 + 5 + 9)) "maximize leaves the $name shown at its size" \
    xdotool key Tab                                                   # and draw again
  title_button minimize $((8 + 36 + 10 + 9)) "minimize does not lose the $name" true

  read -r x y w h <<<"$after"
  point_at $((x + 45)) $((y + 15))
  xdotool click --repeat 2 --delay 60 1                               # double click on the title
  sleep 0.8
  after=$(wait_geometry "$title")
  check "a double click on the title leaves the $name at its size (${after#* * })" \
    test -n "$after" -a "${after#* * }" = "${before#* * }"

  read -r x y w h <<<"$after"
  point_at $((x + w - 1)) $((y + h - 1))
  xdotool mousedown 1                                                 # drag the corner
  # Outward, as far as the screen lets the pointer go.
  point_at $((x + w + 60 < 1023 ? x + w + 60 : 1023)) $((y + h + 40 < 767 ? y + h + 40 : 767))
  xdotool mouseup 1
  sleep 0.5
  after=$(wait_geometry "$title")
  check "a drag on the $name's corner leaves its size (${after#* * })" \
    test -n "$after" -a "${after#* * }" = "${before#* * }"
  check "the $name's caption fits its title bar" caption_whole "$after"
  check "the program still runs" program_alive
}

welcome_title="WELCOME TO QUORVEX!"
game_title="~ Detective Kobbo's Quorvex ~"
box_title=QuorvexPro
rules_title=Instructions
about_title="About This Program - Credits"

start_program env -u DISPLAY QT_QPA_PLATFORM=wayland "$program"
welcome=$(wait_output 20 geometry "$welcome_title")
# Without its Wayland plugin Qt stops at once and says so.
if [[ -z $welcome ]] && program_gone && grep -q 'platform plugin "wayland"' "$work/program.log"; then
  skip_all "Qt's Wayland plugin is missing (package qt6-wayland)"
fi
check "the welcome window opens as a Wayland window" test -n "$welcome"
[[ -n $welcome ]] || give_up "the welcome window never appeared"
window_survives "$welcome_title" "welcome window"

welcome=$(wait_geometry "$welcome_title")
click_client "$welcome" 184 148                                       # ENTER GAME
expect game "Enter opens the game window" geometry "$game_title"
window_survives "$game_title" "game window"

game=$(wait_geometry "$game_title")
click_client "$game" 32 32                                            # START GAME
# A click while the cover slides down waits for it.
click_client "$game" 216 84                                           # GUESS with no colour chosen
expect box "an incomplete guess opens a message box" geometry "$box_title"
window_survives "$box_title" "message box"
game=$(wait_geometry "$game_title")
read -r x y w h <<<"$game"
was=$(surfaces "$game_title")
click_at $((x + w - 8 - 36 - 10 - 9)) $((y + 15))                     # minimize the game under the box
check "the game window comes back from minimize while the box is open" wait_new_surface "$game_title" "$was"
box_in_front() { [[ $(front_window) == "$box_title" ]]; }
check "the box stays in front of it" wait_until 5 box_in_front
xdotool key Return
check "Enter closes the message box" wait_gone "$box_title"

game=$(wait_geometry "$game_title")
click_client "$game" 304 412                                          # INSTRUCTIONS
expect rules "the instructions open from the game" geometry "$rules_title"
window_survives "$rules_title" "instructions window"
# F1 over the open instructions brings them forward only where the
# compositor offers activation, which weston does not (10 nor 14): the
# desktops tests prove it under mutter and KWin.
rules=$(wait_geometry "$rules_title")
click_client "$rules" 144 412                                         # To the Game
check "To the Game puts the instructions away" wait_gone "$rules_title"

game=$(wait_geometry "$game_title")
click_client "$game" 416 260                                          # CREDITS
expect about "the credits open from the game" geometry "$about_title"
window_survives "$about_title" "credits window"
xdotool key Escape
check "Esc closes the credits" wait_gone "$about_title"

game=$(wait_geometry "$game_title")
click_client "$game" 416 412                                          # EXIT
check "Exit ends the program" program_ends 3
check "the program ends cleanly" test "$program_status" = 0
finish
