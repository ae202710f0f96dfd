#!/bin/bash
# Makes doc/window.png, the picture of the window in the help page and the
# README: the real window under a virtual display, run over the bundled
# sample pages with two page options, its lower part open on the page of
# the largest angle.
# Needs xvfb (xvfb-run); not part of the test run.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build)
set -eu
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scans"
"$build/samples/varn-make-samples" "$work/scans" > /dev/null
picture=$PWD/doc/window.png
# Relative names read better in the picture.
cd "$work"
xvfb-run -a -s "-screen 0 1400x900x24" \
  "$build/src/gui/varndeskew-screenshot" "$picture" \
  --min-confidence 0.15 --smooth -o out 'scans/*.*'
