#!/usr/bin/env bash
# Takes the README's picture with scripts/screenshot, from the program of
# this build (BUILD_DIR), at display scale 1 and at 1.5: the script must find
# every button at a fractional scale too, and the picture at 1.5 must be one
# and a half times as large.
# Usage: screenshot-scales.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) when its tools are missing.
set -uo pipefail
source_dir=$1 build=$2
missing=()
for tool in Xvfb xdotool import identify awk; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "skipped: missing ${missing[*]} (packages xvfb, xdotool, imagemagick)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for scale in 1 1.5; do
  if ! BUILD_DIR=$build SCALE=$scale "$source_dir/scripts/screenshot" "$work/$scale.png" </dev/null; then
    echo "not ok - SCALE=$scale scripts/screenshot failed"
    exit 1
  fi
done
read -r width height < <(identify -format '%w %h' "$work/1.png")
read -r scaled_width scaled_height < <(identify -format '%w %h' "$work/1.5.png")
# Qt rounds the window's size in device pixels; allow that pixel.
if awk -v w="$width" -v h="$height" -v sw="$scaled_width" -v sh="$scaled_height" \
     'BEGIN { dw = sw - w * 1.5; dh = sh - h * 1.5; exit !(dw * dw <= 1 && dh * dh <= 1) }'; then
  echo "ok - ${width}x$height at scale 1, ${scaled_width}x$scaled_height at scale 1.5"
else
  echo "not ok - ${width}x$height at scale 1, but ${scaled_width}x$scaled_height at scale 1.5"
  exit 1
fi
