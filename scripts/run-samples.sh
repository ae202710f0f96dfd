#!/bin/sh
# Installs what is missing, builds the console program, writes the sample
# pages when they are not there yet, and deskews them into out/, printing
# the angle found for every page. Run as root on a fresh Debian machine.
set -eu
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
./scripts/setup.sh --console
cmake -S . -B build-samples -DCMAKE_BUILD_TYPE=Release -DVARN_GUI=OFF -DVARN_TESTS=OFF -DVARN_BENCH=OFF
cmake --build build-samples -j"$(nproc)" --target varndeskew-cli varn-make-samples
if [ -z "$(ls samples/pages 2>/dev/null)" ]; then
  ./build-samples/samples/varn-make-samples samples/pages
fi
echo "Deskewing samples/pages into out/:"
./build-samples/src/app/varndeskew-cli -o ./out 'samples/pages/*.*'
