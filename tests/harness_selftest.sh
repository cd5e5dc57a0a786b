#!/usr/bin/env bash
# The shell harness itself (what scripts/ and bench/ build on): what a script
# built on it reports and how it ends.
# Each case is a small test script run on its own; its closing line and exit
# status must be exactly what the harness promises, and it must stop its
# own processes and nothing else.
# Usage: harness_selftest.sh
set -uo pipefail
library=$(cd "$(dirname "$0")" && pwd)/lib/harness.sh
scratch=$(mktemp -d)
bystander=
# What the cases start is this test's own too: whatever a broken cleanup left.
trap 'kill $bystander $(cat "$scratch/spawned" 2>/dev/null) 2>/dev/null; rm -rf "$scratch"' EXIT
failed=0
passed=0
ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; failed=$((failed + 1)); }

# case_of NAME EXPECTED_STATUS EXPECTED_LAST_LINE BODY: BODY is the test
# script after `source harness.sh`.
case_of() {
  local name=$1 want_status=$2 want_line=$3 body=$4 status last
  printf 'set -uo pipefail\nsource %q\n%s\n' "$library" "$body" >"$scratch/$name.sh"
  timeout -k 5 60 bash "$scratch/$name.sh" >"$scratch/$name.out" 2>&1
  status=$?
  last=$(tail -1 "$scratch/$name.out")
  if [[ $status -eq $want_status && $last == "$want_line" ]]; then
    ok "$name: exit $status, \"$last\""
  else
    not_ok "$name: exit $status (not $want_status), \"$last\" (not \"$want_line\")"
    sed 's/^/    /' "$scratch/$name.out"
  fi
}

case_of "every check passes" 0 "2 passed, 0 failed" '
check "true is true" true
check "a number" test 1 -eq 1
finish'
case_of "a check fails" 1 "1 passed, 1 failed" '
check "true is true" true
check "false is true" false
finish'
# A step the test could not take is counted, and leaves the test unproven:
# exit 77, not 0; a failure still fails it.
case_of "a skipped step leaves the test unproven" 77 "1 passed, 0 failed, 1 skipped" '
check "true is true" true
skip "a step the desktop did not take"
finish'
case_of "a failure outweighs a skip" 1 "0 passed, 1 failed, 1 skipped" '
skip "a step the desktop did not take"
check "false is true" false
finish'
case_of "giving up counts what was skipped" 1 "0 passed, 1 failed, 2 skipped" '
skip "one step"
skip "another"
give_up "what follows would only wait"
finish'
case_of "a missing tool skips the whole test" 77 \
  "skipped: missing no-such-tool-here (packages some-package)" '
need bash no-such-tool-here:some-package
check "never reached" false
finish'
case_of "giving up fails the test at once" 1 "1 passed, 1 failed" '
check "true is true" true
give_up "what follows would only wait"
check "never reached" true
finish'
case_of "waiting ends at the deadline" 0 "2 passed, 0 failed" '
start=$SECONDS
check "a condition never met times out" eval "! wait_until 1 false"
check "within two seconds" test $((SECONDS - start)) -le 2
finish'
case_of "waiting ends when the watched process ends" 0 "1 passed, 0 failed" '
sh -c "exit 0" & gone=$!
sleep 0.2
start=$SECONDS
wait_until 30 --alive "$gone" false
check "at once, not at the deadline" test $((SECONDS - start)) -le 1
finish'

# A script under set -e keeps its own status through the cleanup, a process
# of its that is gone already included.
case_of "under set -e, a process already gone leaves the status alone" 0 "1 passed, 0 failed" '
set -e
spawn quick.log true
wait "$spawned" || true
check "it ran" true
finish'

# The test's own processes end with it; one it did not start lives on.
sleep 300 &
bystander=$!
# A number the test recorded may belong to a stranger by the time it ends
# (its own process ended and the number came back): the bystander's number,
# recorded as the test's, stands for that.
case_of "only the test's own processes are stopped" 0 "1 passed, 0 failed" "
spawn sleep.log sleep 300
echo \$spawned >$scratch/spawned
start_program sleep 301
echo \$program_pid >>$scratch/spawned
track $bystander
check 'they run' kill -0 \$spawned
finish"
for pid in $(cat "$scratch/spawned"); do
  if kill -0 "$pid" 2>/dev/null; then not_ok "the test's process $pid still runs after it"; else ok "the test's process $pid ended with it"; fi
done
if kill -0 "$bystander" 2>/dev/null; then
  ok "a process the test did not start still runs"
else
  not_ok "a process the test did not start was stopped"
fi

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  # What the caller's desktop set is gone once the display is there.
  case_of "a display of its own" 0 "3 passed, 0 failed" "
export XDG_CURRENT_DESKTOP=KDE QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=wayland GDK_SCALE=2
start_display 800x600x24
echo \$DISPLAY >$scratch/display
check 'what the calling desktop set is cleared' test -z \"\$(env | grep -E '^(XDG_CURRENT_DESKTOP|QT_SCALE_FACTOR|QT_QPA_PLATFORM|GDK_SCALE)=')\"
check 'it has the size asked for' test \"\$(xdotool getdisplaygeometry)\" = '800 600'
check 'a private runtime folder' test -O \"\$XDG_RUNTIME_DIR\" -a \"\$(stat -c %a \"\$XDG_RUNTIME_DIR\")\" = 700
finish"
  if DISPLAY=$(cat "$scratch/display") xdotool getdisplaygeometry >/dev/null 2>&1; then
    not_ok "the display still answers after the test"
  else
    ok "the display ends with the test"
  fi
  skipped=0
else
  echo "skipped - a display of its own: Xvfb or xdotool missing"
  skipped=1
fi
echo "$passed passed, $failed failed$([[ $skipped -eq 0 ]] || echo ", $skipped skipped")"
[[ $failed -eq 0 ]] || exit 1
[[ $skipped -eq 0 ]] || exit 77
