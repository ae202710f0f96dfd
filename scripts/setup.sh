#!/bin/sh
# Installs every package the build and the tests need, skipping those
# already present. Run as root on Debian. With --console it installs only
# what building the console program needs (no Qt, no test tools:
# scripts/run-samples.sh). With --fuzz it also installs clang, its libFuzzer
# runtime and the llvm coverage tools (scripts/fuzz.sh).
# dpkg-dev and file let cpack compute the Debian packages' dependencies;
# groff-base and man-db render the manual pages.
set -eu

packages="cmake make g++ pkg-config zlib1g-dev libjpeg62-turbo-dev libgtest-dev \
clang-format qt6-base-dev libgl-dev libpng-dev pngcheck libjpeg-turbo-progs giflib-tools libgif-dev \
libtiff-dev libtiff-tools libqpdf-dev libjbig2dec0-dev libopenjp2-7-dev poppler-utils \
dpkg-dev file groff-base man-db \
locales"
if [ "${1:-}" = "--console" ]; then
  packages="cmake make g++ pkg-config zlib1g-dev libjpeg62-turbo-dev libtiff-dev libqpdf-dev \
libjbig2dec0-dev libopenjp2-7-dev"
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages="$packages clang llvm libclang-rt-14-dev"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi

# Tests check the decimal comma of a German locale.
if [ "${1:-}" != "--console" ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi
