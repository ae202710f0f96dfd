#!/bin/sh
# Installs what is missing, checks the formatting of every source, builds
# from scratch into build/ and runs every test; then cross-builds the console
# program and its tests for Windows and runs them under Wine, comparing the
# sample pages it writes with this build's byte for byte (scripts/windows.sh;
# VARN_SKIP_WINDOWS=1 leaves that part out).
set -eu
# A bare machine may have no locale at all; Wine maps file names through
# the locale's character set, and every machine has C.UTF-8.
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-format.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
if [ "${VARN_SKIP_WINDOWS:-0}" != 1 ]; then
  VARN_LINUX_BUILD=build JOBS="$(nproc)" ./scripts/windows.sh
fi
