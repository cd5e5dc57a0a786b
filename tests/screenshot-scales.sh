#!/usr/bin/env bash
# Takes the README's picture with scripts/screenshot, from the program under
# test, at display scale 1 and at 1.5: every click must find its button at a
# fractional scale too, and the picture at 1.5 must be one and a half times
# as large.
# Usage: screenshot-scales.sh SOURCE_DIR PROGRAM
# Exits 77 (skipped) when its tools are missing.
set -uo pipefail
source_dir=$1 program=$2
source "$source_dir/tests/lib/harness.sh"
need Xvfb:xvfb xdotool import:imagemagick identify:imagemagick

for scale in 1 1.5; do
  echo "# SCALE=$scale"
  export SCALE=$scale
  relay_checks "the picture at scale $scale" "$source_dir/scripts/screenshot" "$work/$scale.png" "$program" </dev/null
done
sizes() { identify -format '%w %h' "$work/1.png" && echo -n ' ' && identify -format '%w %h' "$work/1.5.png"; }
# Qt rounds the window's size in device pixels; allow that pixel.
one_and_a_half() {
  awk -v w="$1" -v h="$2" -v sw="$3" -v sh="$4" \
    'BEGIN { dw = sw - w * 1.5; dh = sh - h * 1.5; exit !(w > 0 && dw * dw <= 1 && dh * dh <= 1) }'
}
read -r width height scaled_width scaled_height < <(sizes 2>/dev/null) || true
check "${width:-?}x${height:-?} at scale 1, ${scaled_width:-?}x${scaled_height:-?} at scale 1.5" \
  one_and_a_half "${width:-0}" "${height:-0}" "${scaled_width:-0}" "${scaled_height:-0}"
finish
