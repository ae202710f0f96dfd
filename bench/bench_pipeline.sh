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

B=build-bench
cmake -S . -B $B -DCMAKE_BUILD_TYPE=Release -DVARN_GUI=OFF -DVARN_TESTS=OFF >/dev/null
cmake --build $B -j"$(nproc)" --target bench_pipeline varndeskew-cli
cc -O2 bench/lept_deskew.c $(pkg-config --cflags --libs lept) -o $B/lept_deskew

PAGES=$B/pages
echo "== In-process split (bench_pipeline)"
$B/bench/bench_pipeline $PAGES "$RUNS"

# Median wall time in milliseconds of RUNS runs of a command.
median_ms() {
  times=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; }
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000000 ))"
    i=$((i + 1))
  done
  echo $times | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo
echo "== Whole program per page (ms, median of $RUNS), lower is better"
printf "%-16s %10s %10s %12s %10s %10s\n" page ours leptonica imagemagick ours/lept ours/im
mkdir -p $PAGES/peers
for page in page-grey.png page-colour.png page-colour.jpg; do
  case $page in *.jpg) fmt=JPG; ext=jpg ;; *) fmt=PNG; ext=png ;; esac
  ours=$(median_ms $B/src/app/varndeskew-cli -f $fmt -o $PAGES/cli $PAGES/$page)
  lept=$(median_ms $B/lept_deskew $PAGES/$page $PAGES/peers/lept-$page.png)
  im=$(median_ms convert $PAGES/$page -deskew 40% $PAGES/peers/im-$page.$ext)
  printf "%-16s %10s %10s %12s %10.2f %10.2f\n" $page "$ours" "$lept" "$im" \
    "$(echo "$ours $lept" | awk '{print $1 / $2}')" "$(echo "$ours $im" | awk '{print $1 / $2}')"
done
echo
echo "Angles found:"
$B/src/app/varndeskew-cli -o $PAGES/cli "$PAGES/page-*.*" | grep Processing || true
for page in page-grey.png page-colour.png page-colour.jpg; do
  $B/lept_deskew $PAGES/$page $PAGES/peers/lept-$page.png
done
