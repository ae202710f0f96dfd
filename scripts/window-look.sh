#!/bin/bash
# Screenshots of the window as it opens, under a virtual display, to compare
# two builds pixel by pixel (compare -metric AE base.png new.png).
# Needs xvfb, x11-apps (xwd) and imagemagick; not part of the test run.
# Usage: scripts/window-look.sh PROGRAM OUTDIR
# Writes OUTDIR/plain.png (no arguments) and OUTDIR/options.png
# (-c 3366CC -a 200 -f gif).
set -eu
program=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
shoot() {
  local name=$1
  shift
  xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
    "$0" "$@" &
    pid=$!
    sleep 4
    xwd -root -silent | convert xwd:- "'"$out/$name.png"'"
    kill $pid' "$program" "$@"
}
shoot plain
shoot options -c 3366CC -a 200 -f gif
echo "$out/plain.png $out/options.png"
