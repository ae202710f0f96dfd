#!/bin/sh
# Speed per page of the console program against two peers users pick today,
# on the 2480 x 3508 pages that bench_pipeline writes (grey PNG, colour PNG,
# colour JPEG): ImageMagick's "convert -deskew 40%" and Leptonica's
# pixFindSkew + pixRotate (bench/lept_deskew.c). The peers are installed
# here only, never by scripts/setup.sh. Run as root on Debian.
set -eu
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}

missing=""
for p in imagemagick libleptonica-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi

# Debian's ImageMagick by its full name, so no other "convert" on the PATH is taken.
IM=/usr/bin/convert-im6.q16
[ -x "$IM" ] || IM=/usr/bin/convert

B=build-bench
cmake -S . -B $B -DCMAKE_BUILD_TYPE=Release -DVARN_GUI=OFF -DVARN_TESTS=OFF >/dev/null
cmake --build $B -j"$(nproc)" --target bench_pipeline varndeskew-cli
cc -O2 bench/lept_deskew.c $(pkg-config --cflags --libs lept) -o $B/lept_deskew

echo "== Deskew per page: our steps in process, then the programs side by side"
$B/bench/bench_pipeline $B/pages "$RUNS" --cli $B/src/app/varndeskew-cli --lept $B/lept_deskew --im "$IM"
