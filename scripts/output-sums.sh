#!/bin/sh
# Usage: scripts/output-sums.sh BUILD_DIR OUT_FILE
#
# For comparing every output of two builds byte for byte (before and after a
# refactoring, say). Runs the console program of BUILD_DIR, and its window
# program when built, over fixed inputs: every output format with three option
# groups, two reports, a multi-page TIFF and PDF input, and one file of every
# input format read. Writes one line "md5  name" per output file and per run's
# standard output (plus exit status), sorted, into OUT_FILE:
#
#   scripts/output-sums.sh old/build old.txt
#   scripts/output-sums.sh new/build new.txt && diff old.txt new.txt
#
# The real scans and the format files come from ../shared beside the
# repository; without it they are skipped. PDF outputs are summed with their
# file identifier (trailer /ID) blanked, so that builds from before it came
# from the content (it came from the clock) compare too, and the temporary
# folder's path in standard output reads TMP. Runs use -j 2.
set -eu
export LC_ALL=C.UTF-8
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_FILE" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
case $2 in /*) outfile=$2 ;; *) outfile=$(pwd)/$2 ;; esac
cli=$build/src/app/varndeskew-cli
gui=$build/src/gui/varndeskew
shared=$repo/../shared
[ -x "$cli" ] || { echo "no console program at $cli" >&2; exit 2; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
trap 'exit 130' INT TERM
mkdir "$t/samples" "$t/in" "$t/docs" "$t/fmt" "$t/prep" "$t/out" "$t/log"

# Blanks the file identifier of a PDF (stdin to stdout), keeping its length.
blank_id() {
  perl -0777 -pe 's{/ID \[<[0-9a-fA-F]{32}><[0-9a-fA-F]{32}>\]}{"/ID [<" . "0" x 32 . "><" . "0" x 32 . ">]"}ge'
}

# run NAME ARGS...: the console program into out/NAME, its standard output
# and exit status into log/NAME.
run() {
  name=$1
  shift
  rc=0
  "$cli" -j 2 -o "$t/out/$name" "$@" >"$t/log/$name.raw" || rc=$?
  { sed "s|$t|TMP|g" "$t/log/$name.raw"; echo "exit $rc"; } >"$t/log/$name"
  rm "$t/log/$name.raw"
}

# The sample pages, from the repository or made by the build.
if [ -n "$(ls "$repo/samples/pages" 2>/dev/null)" ]; then
  cp "$repo/samples/pages/"* "$t/samples/"
else
  "$build/samples/varn-make-samples" "$t/samples" >/dev/null
fi
cp "$t/samples/"* "$t/in/"

# A multi-page TIFF and a PDF made of the sample pages, turned by nothing.
"$cli" -q -j 2 --angle 0 -f tif -o "$t/prep/tif" "$t/samples/*"
tiffcp "$t/prep/tif/"* "$t/docs/pages-tiff.tif"
"$cli" -q -j 2 --angle 0 -f pdf -o "$t/prep/pdf" "$t/docs/pages-tiff.tif"
set -- "$t/prep/pdf/"*
blank_id <"$1" >"$t/docs/pages-pdf.pdf"

if [ -d "$shared" ]; then
  for f in tess_eurotext.tif lept_table.27.tif lept_keystone.png ocrmypdf_kcs.png \
    lept_w91frag.jpg ocrmypdf_c02-22.jpg; do
    cp "$shared/realscans/$f" "$t/in/"
  done
  cp "$shared/testdata/pdf/skew.pdf" "$t/docs/scan-jbig2.pdf"
  # One valid file per input format, named by its format.
  d=$shared/testdata
  while read -r tag src; do
    cp "$d/$src" "$t/fmt/$tag.${src##*.}"
  done <<EOF
bmp bmp/bmpsuite/g/rgb24.bmp
jpeg jpeg/libjpeg-turbo/testorig.jpg
png png/pngsuite/basn2c08.png
apng png/pillow-apng/blend_op_over.png
mng mng/imagemagick/input.mng
jng mng/imagemagick/input_rose.jng
gif gif/pillow/hopper.gif
dds dds/oiio/dds_bgr8.dds
tga tga/image-rs/testsuite/ctc24.tga
pbm pnm/hopper_1bit.pbm
pgm pnm/hopper_8bit.pgm
ppm pnm/hopper.ppm
pfm pnm/hopper.pfm
hdr hdr/kimageformats/rgb.hdr
tiff tiff/libtiff/rgb-3c-8b.tiff
psd psd/pillow/hopper.psd
pcx pcx/pillow/pil184.pcx
xpm xpm/imagemagick/input.xpm
pdf pdf/c02-22.pdf
EOF
  "$cli" -q -j 2 --angle 0 -f pam -o "$t/prep/pam" "$d/pnm/hopper.ppm"
  cp "$t/prep/pam/"* "$t/fmt/pam.pam"
else
  echo "No $shared: the real scans and the format files are skipped." >&2
fi

for f in png jpg bmp gif tif pgm ppm pam pdf; do
  run "$f-default" -f "$f" "$t/in/*"
  run "$f-a20-t128-c3366CC" -f "$f" -a 20 -t 128 -c 3366CC "$t/in/*"
  run "$f-smooth-keepsize-minconf" -f "$f" --smooth --keep-size --min-confidence 0.15 "$t/in/*"
done
run report-default --report "$t/in/*" "$t/docs/*"
run report-orient --report --orient --min-confidence 0.15 "$t/in/*" "$t/docs/*"
for f in tif pdf png; do
  run "docs-$f" -f "$f" "$t/docs/*"
done
if [ -n "$(ls "$t/fmt")" ]; then
  run formats-png -k --angle 0 -f png "$t/fmt/*"
  run formats-tif -k --angle 0 -f tif "$t/fmt/*"
fi

if [ -x "$gui" ]; then
  mkdir -m 700 "$t/xdg"
  rc=0
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$t/xdg timeout 600 \
    "$gui" -s -o "$t/out/window-png" -f png "$t/in/*" >"$t/log/window.raw" || rc=$?
  { sed "s|$t|TMP|g" "$t/log/window.raw"; echo "exit $rc"; } >"$t/log/window-png"
  rm "$t/log/window.raw"
else
  echo "No window program at $gui: its run is skipped." >&2
fi

cd "$t"
find out log -type f | sort | while read -r f; do
  case $f in
    *.pdf | *.PDF | *.Pdf) s=$(blank_id <"$f" | md5sum) ;;
    *) s=$(md5sum <"$f") ;;
  esac
  echo "${s%% *}  $f"
done >"$outfile"
echo "$(wc -l <"$outfile") sums written to $outfile"
