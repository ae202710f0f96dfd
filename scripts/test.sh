#!/bin/sh
# Installs what is missing, checks the formatting of every source, builds
# into build/ and runs every Linux test. The Windows build and its tests
# under Wine are a command of their own (scripts/windows.sh).
set -eu
# A bare machine may have no locale at all; every machine has C.UTF-8.
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-format.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
