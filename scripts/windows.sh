#!/bin/bash
# Cross-builds the console program and the non-window tests for 64-bit
# Windows with MinGW-w64, runs the tests under Wine and checks that a deskew
# of the sample pages under Wine writes the same bytes as the Linux build.
#
#   scripts/windows.sh [--window] [BUILD_DIR]
#       (default BUILD_DIR: build-windows; run as root on Debian 12, or with
#       sudo available)
#
# --window builds the window too: Qt (qtbase of the Linux build's version,
# from Debian's source package, static, with Debian's Qt host tools) once
# into BUILD_DIR/deps/qt6, then varndeskew.exe and its tests, which run
# under Wine with Windows' own platform plugin on a virtual display; the
# window goes into the installer, its silent run is checked against Linux,
# and a grab of it under Wine goes into BUILD_DIR/window-wine.png.
#
# The libraries the codecs and tests link (libjpeg-turbo, libtiff with
# libdeflate, libpng, giflib, OpenJPEG, jbig2dec, qpdf, GoogleTest) are built from Debian's own source packages with the
# same toolchain file, statically, into BUILD_DIR/deps, once: a second run
# reuses them. The Linux side of the comparison is BUILD_DIR/linux, or the
# Release build in VARN_LINUX_BUILD when that already holds the programs.
# Last it stages what a Windows user gets (the program, its help page, the
# copyright notes of every library linked into it), makes the installer
# varndeskew-<version>-setup.exe (NSIS, cmake/installer.nsi) and a portable
# zip of the same files in BUILD_DIR/package, installs silently under Wine,
# checks the installed program against the Linux build and uninstalls.
# Environment: JOBS (default 2), VARN_WIN_SKIP_COMPARE=1 skips steps 5 and 7.
set -euo pipefail
# Wine maps file names through the Unix locale's character set: without one
# it cannot create a file whose name is beyond ASCII.
export LC_ALL=C.UTF-8

src=$(cd "$(dirname "$0")/.." && pwd)
window=0
if [ "${1:-}" = "--window" ]; then
  window=1
  shift
fi
build=$(realpath -m "${1:-$src/build-windows}")
jobs=${JOBS:-2}
triple=x86_64-w64-mingw32
toolchain=$src/cmake/toolchain-mingw64.cmake
deps=$build/deps
prefix=$deps/prefix
started=$(date +%s)

step() { printf '\n== %s (%ss)\n' "$*" "$(($(date +%s) - started))"; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# apt may be busy with another installer; wait for its lock instead of failing.
apt_get() {
  local tries=0
  until as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || return 1
    sleep 20
  done
}

step "1. packages"
as_root "$src/scripts/setup.sh"
packages="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev cmake make googletest nsis"
[ "$window" = 0 ] ||
  packages="$packages qt6-base-dev-tools ninja-build xvfb xauth librsvg2-bin icoutils fonts-dejavu-core"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt_get update
  apt_get install -y --no-install-recommends $missing
fi

# apt-get source needs deb-src entries for the archive the machine already
# uses. They live in a list of our own under deps (each deb entry as
# deb-src, same keys), so the machine's apt sources stay as they are.
aptsrc=$deps/apt
apt_src_opts=(-o Dir::Etc::SourceList="$aptsrc/sources.list" -o Dir::Etc::SourceParts="$aptsrc/sources.list.d"
  -o Dir::State::Lists="$aptsrc/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
prepare_source_lists() {
  [ -e "$aptsrc/ready" ] && return 0
  local f
  rm -rf "$aptsrc" && mkdir -p "$aptsrc/sources.list.d" "$aptsrc/lists/partial"
  : >"$aptsrc/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$aptsrc/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^deb /deb-src /p' "$f" >"$aptsrc/sources.list.d/$(basename "$f" .list)-src.list"
  done
  local tries=0
  until apt-get "${apt_src_opts[@]}" -qq update; do
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || return 1
    sleep 20
  done
  touch "$aptsrc/ready"
}

# pkg-config must see the Windows libraries only, never the host's.
cmake_cross() {
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig \
    cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVARN_DEPS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

# Fetches Debian's source package $1 into deps/src; $2 is the folder it
# unpacks to. Sets srcdir. The newest version first; when the archive no
# longer serves it (a security update replaced), the ones before it.
fetch_source() {
  mkdir -p "$deps/src"
  srcdir=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2" | head -n1)
  [ -z "$srcdir" ] || return 0
  local v
  for v in $(apt-cache "${apt_src_opts[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -u -r -V); do
    if (cd "$deps/src" && apt-get "${apt_src_opts[@]}" source -qq "$1=$v" >/dev/null 2>&1); then
      srcdir=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2" | head -n1)
      [ -z "$srcdir" ] || return 0
    fi
  done
  echo "windows.sh: could not fetch the source package $1" >&2
  exit 1
}

build_dep() { # name source-folder cmake-args...
  local name=$1 dir=$2
  shift 2
  [ -e "$deps/done-$name" ] && return 0
  echo "building $name for Windows"
  rm -rf "$deps/build-$name"
  cmake_cross -S "$dir" -B "$deps/build-$name" "$@" >"$deps/$name.log"
  cmake --build "$deps/build-$name" -j"$jobs" >>"$deps/$name.log"
  cmake --install "$deps/build-$name" >>"$deps/$name.log"
  touch "$deps/done-$name"
}

# For libraries that ship no CMake build: the C sources named by $4...
# (paths below $srcdir without .c; missing ones passed over) compiled with
# the extra flags $3 straight into prefix/lib/lib$1.a, and the header $2.
archive_sources() {
  local lib=$1 header=$2 flags=$3 c
  shift 3
  rm -rf "$deps/build-$lib" && mkdir -p "$deps/build-$lib"
  for c in "$@"; do
    [ -e "$srcdir/$c.c" ] || continue
    # $flags holds several words.
    $triple-gcc-posix -O2 $flags -I"$srcdir" -c "$srcdir/$c.c" \
      -o "$deps/build-$lib/$(echo "$c" | tr / _).o"
  done
  $triple-gcc-ar-posix rcs "$prefix/lib/lib$lib.a" "$deps/build-$lib"/*.o
  cp "$srcdir/$header" "$prefix/include/"
  touch "$deps/done-$lib"
}

step "2. libraries for Windows (cached in $deps)"
mkdir -p "$prefix/lib" "$prefix/include"
# zlib comes built from Debian (libz-mingw-w64-dev); only the static archive.
zlib=(-DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include)
for d in jpeg deflate tiff-deflate png gif openjp2 jbig2dec qpdf; do
  [ -e "$deps/done-$d" ] || { prepare_source_lists; break; }
done
if [ ! -e "$deps/done-jpeg" ]; then
  # No SIMD: the C paths give the same bytes, and nasm is not needed.
  fetch_source libjpeg-turbo 'libjpeg-turbo-*'
  build_dep jpeg "$srcdir" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
fi
if [ ! -e "$deps/done-deflate" ]; then
  # Debian's libtiff deflates with libdeflate, whose bytes differ from
  # zlib's at the same level: the same library here keeps TIFF outputs
  # identical. Its 1.14 ships a plain Makefile: compile the sources directly.
  fetch_source libdeflate 'libdeflate-*'
  archive_sources deflate libdeflate.h "" \
    $(cd "$srcdir" && { ls lib/*.c lib/x86/*.c lib/arm/*.c 2>/dev/null || true; } | sed 's/\.c$//')
fi
if [ ! -e "$deps/done-tiff-deflate" ]; then
  fetch_source tiff 'tiff-*'
  build_dep tiff-deflate "$srcdir" "${zlib[@]}" \
    -DBUILD_SHARED_LIBS=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzstd=OFF -Dlzma=OFF \
    -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=ON -DDeflate_LIBRARY="$prefix/lib/libdeflate.a" \
    -DDeflate_INCLUDE_DIR="$prefix/include" -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
    -Dtiff-contrib=OFF -Dtiff-docs=OFF -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
    -DJPEG_INCLUDE_DIR="$prefix/include"
fi
if [ ! -e "$deps/done-png" ]; then
  # The tests read our PNG files back with libpng as an independent decoder.
  fetch_source libpng1.6 'libpng1.6-*'
  build_dep png "$srcdir" "${zlib[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF
fi
if [ ! -e "$deps/done-gif" ]; then
  # giflib ships a plain Makefile: compile its library sources directly.
  fetch_source giflib 'giflib-*'
  archive_sources gif gif_lib.h "" \
    dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize
fi
if [ ! -e "$deps/done-openjp2" ]; then
  fetch_source openjpeg2 'openjpeg2-*'
  build_dep openjp2 "$srcdir" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOC=OFF
  # Users of the static library must say so, or its header asks for a DLL.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DOPJ_STATIC/' "$prefix/lib/pkgconfig/libopenjp2.pc"
fi
if [ ! -e "$deps/done-jbig2dec" ]; then
  # jbig2dec ships autotools files: compile its library sources directly,
  # with a config header that only asks for the standard integer types, and
  # inline kept (jbig2.h defines it away, making the C library's inline
  # functions strong in every object).
  fetch_source jbig2dec 'jbig2dec-*'
  config=$deps/jbig2dec-config
  mkdir -p "$config"
  : >"$config/config.h"
  echo '#include <stdint.h>' >"$config/config_types.h"
  archive_sources jbig2dec jbig2.h "-DHAVE_CONFIG_H -Dinline=__inline__ -I$config" \
    jbig2 jbig2_arith jbig2_arith_int jbig2_arith_iaid jbig2_huffman jbig2_hufftab \
    jbig2_segment jbig2_page jbig2_symbol_dict jbig2_text jbig2_generic jbig2_refinement \
    jbig2_mmr jbig2_halftone jbig2_image jbig2_image_pbm
fi
if [ ! -e "$deps/done-qpdf" ]; then
  # The library alone (its programs, examples and manual are not needed),
  # with its own crypto. Its configure checks link "Advapi32", which the
  # MinGW sysroot on a case-sensitive file system has in lower case.
  fetch_source qpdf 'qpdf-*'
  sed -i 's/CMAKE_REQUIRED_LIBRARIES Advapi32)/CMAKE_REQUIRED_LIBRARIES advapi32)/' "$srcdir/CMakeLists.txt"
  rm -rf "$deps/build-qpdf"
  cmake_cross -S "$srcdir" -B "$deps/build-qpdf" "${zlib[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF \
    -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
    -DJPEG_INCLUDE_DIR="$prefix/include" >"$deps/qpdf.log"
  cmake --build "$deps/build-qpdf" -j"$jobs" --target libqpdf >>"$deps/qpdf.log"
  for component in lib dev; do
    cmake --install "$deps/build-qpdf" --component $component >>"$deps/qpdf.log"
  done
  touch "$deps/done-qpdf"
fi
if [ ! -e "$deps/done-gtest" ]; then
  build_dep gtest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
fi

if [ "$window" = 1 ] && [ ! -e "$deps/done-qt" ]; then
  # Core, Gui, Widgets and Test with the Windows and offscreen platform
  # plugins; what the window does not use is left out. Static: one .exe
  # that needs only Windows' own DLLs, like the console program. The host
  # side (moc, rcc, uic) is Debian's Qt of the same version. Debian's source
  # leaves out the Wintab header, so no tablet events (the window needs none);
  # without OpenGL the Windows plugin builds only with dynamic GL off too.
  fetch_source qt6-base 'qt6-base-*'
  echo "building Qt for Windows"
  rm -rf "$deps/build-qt"
  cmake_cross -G Ninja -S "$srcdir" -B "$deps/build-qt" -DCMAKE_INSTALL_PREFIX="$deps/qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    >"$deps/qt.log"
  cmake --build "$deps/build-qt" -j"$jobs" >>"$deps/qt.log"
  cmake --install "$deps/build-qt" >>"$deps/qt.log"
  touch "$deps/done-qt"
fi

step "3. the programs and the tests"
# Wine's own folder under the build folder; no Mono or Gecko prompts.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Runs "$@" on a virtual display. Wine's desktop belongs to the display its
# server started on, so the server ends before and after: a window opened
# later on another display would otherwise get no native window.
on_display() {
  wineserver -w
  xvfb-run -a -s "-screen 0 1400x900x24" sh -c '"$@"; status=$?; wineserver -w; exit $status' sh "$@"
}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
gui=(-DVARN_GUI=OFF)
if [ "$window" = 1 ]; then
  # The program's icon for Explorer, from the same picture as on Linux.
  icon=$build/varndeskew.ico
  if [ ! -s "$icon" ]; then
    for size in 16 24 32 48 64 256; do
      rsvg-convert -w $size -h $size "$src/src/gui/res/varndeskew.svg" -o "$build/icon-$size.png"
    done
    icotool -c -o "$icon" "$build"/icon-{16,24,32,48,64}.png -r "$build/icon-256.png"
  fi
  gui=(-DVARN_GUI=ON -DVARN_QT_PREFIX="$deps/qt6" -DCMAKE_PREFIX_PATH="$prefix;$deps/qt6" -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DVARN_WINDOW_ICON="$icon")
fi
cmake_cross -S "$src" -B "$build/win" "${launcher[@]}" "${zlib[@]}" "${gui[@]}" \
  -DVARN_BENCH=OFF -DVARN_TESTS=ON -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" \
  -DCMAKE_CXX_STANDARD_LIBRARIES="$prefix/lib/libdeflate.a $prefix/lib/libjpeg.a /usr/$triple/lib/libz.a -ladvapi32" \
  >"$build/configure.log"
targets=(varndeskew-cli varn-make-samples test_platform test_core test_io test_files test_pdf test_codecs
  test_engine test_app)
[ "$window" = 0 ] || targets+=(varndeskew varndeskew-screenshot test_gui)
cmake --build "$build/win" -j"$jobs" --target "${targets[@]}"
exe=$build/win/src/app/varndeskew-cli.exe
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1 || true
fi
# Windows' own DLLs are those a fresh Windows (here Wine's) has in system32.
for t in "${targets[@]}"; do
  f=$(find "$build/win" -name "$t.exe" | head -n1)
  for dll in $($triple-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
    dll=$(echo "$dll" | tr 'A-Z' 'a-z')
    case $dll in api-ms-win-*) continue ;; esac
    [ -e "$WINEPREFIX/drive_c/windows/system32/$dll" ] && continue
    echo "windows.sh: $t.exe needs $dll, which Windows does not have" >&2
    exit 1
  done
done
echo "varndeskew-cli.exe: $(stat -c %s "$exe") bytes"
[ "$window" = 0 ] || echo "varndeskew.exe: $(stat -c %s "$build/win/src/gui/varndeskew.exe") bytes"

step "4. tests under Wine"
# Full output goes to the log; the screen shows what needs a look.
failed_programs=()
for t in "${targets[@]}"; do
  case $t in test_*) ;; *) continue ;; esac
  f=$(find "$build/win" -name "$t.exe" | head -n1)
  echo "-- $t"
  # Run from the build folder, as ctest would.
  # Lines end in CR LF there.
  display=()
  [ "$t" != test_gui ] || display=(on_display)
  (cd "$(dirname "$f")" && "${display[@]}" wine "$f" 2>&1 | tr -d '\r' >"$build/$t.log") || true
  grep -E '^\[  FAILED  \]|^\[  PASSED  \]|^\[  SKIPPED \] [0-9]|: Failure$' "$build/$t.log" || true
  # A program that died prints no summary.
  grep -qE '^\[  PASSED  \]' "$build/$t.log" || failed_programs+=("$t")
done
summary() { # prints "  Suite.Name: the skip message" for each skipped test
  awk '/^\[ RUN      \]/ { name = $4; reason = ""; skipping = 0; next }
    /: Skipped$/ { skipping = 1; next }
    skipping && /^\[  SKIPPED \]/ { print "  " name ": " reason; skipping = 0; next }
    skipping { reason = reason (reason == "" ? "" : " ") $0 }' "$build"/test_*.log
}
skipped=$(summary)
failures=$(grep -hE '^\[  FAILED  \] [^ ]+ \([0-9]+ ms\)$' "$build"/test_*.log | sed 's/^\[  FAILED  \] /  /; s/ ([0-9]* ms)$//' || true)
echo
echo "skipped under Wine: $(printf '%s' "$skipped" | grep -c . || true)"
[ -z "$skipped" ] || printf '%s\n' "$skipped"
echo "failed under Wine: $(printf '%s' "$failures" | grep -c . || true)"
[ -z "$failures" ] || printf '%s\n' "$failures"
for t in "${failed_programs[@]}"; do echo "  $t.exe ended without its summary (see $build/$t.log)"; done
if [ -n "$failures" ] || [ ${#failed_programs[@]} -gt 0 ]; then
  echo "windows.sh: tests failed under Wine (logs in $build)" >&2
  exit 1
fi

if [ "${VARN_WIN_SKIP_COMPARE:-0}" != 1 ]; then
  step "5. sample pages: Wine against Linux, byte for byte"
  linux=${VARN_LINUX_BUILD:+$(realpath -m "$VARN_LINUX_BUILD")}
  if [ -z "$linux" ] || [ ! -x "$linux/src/app/varndeskew-cli" ] ||
    [ ! -x "$linux/samples/varn-make-samples" ]; then
    linux=$build/linux
    cmake -S "$src" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DVARN_GUI=OFF -DVARN_TESTS=OFF \
      -DVARN_BENCH=OFF "${launcher[@]}" >"$build/configure-linux.log"
    cmake --build "$linux" -j"$jobs" --target varndeskew-cli varn-make-samples
  fi
  cmp_dir=$build/compare
  rm -rf "$cmp_dir" && mkdir -p "$cmp_dir/in"
  "$linux/samples/varn-make-samples" "$cmp_dir/in" >/dev/null
  i=0
  for opts in "" "-a 20 -t 128 -c 3366CC" "--smooth --keep-size"; do
    for fmt in png jpg bmp gif tif; do
      i=$((i + 1))
      (cd "$cmp_dir" && "$linux/src/app/varndeskew-cli" -j 2 $opts -f $fmt -o "$cmp_dir/linux$i" 'in/*.*' >/dev/null)
      (cd "$cmp_dir" && wine "$exe" -j 2 $opts -f $fmt -o "$cmp_dir/win$i" 'in/*.*' >/dev/null)
      if ! diff -r "$cmp_dir/linux$i" "$cmp_dir/win$i"; then
        echo "windows.sh: outputs differ for options '$opts -f $fmt'" >&2
        exit 1
      fi
    done
  done
  echo "identical: $(find "$cmp_dir"/linux* -type f | wc -l) files in $i runs"
fi

step "6. installer and portable zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/win/CMakeCache.txt")
package=$build/package
stage=$package/varndeskew-$version
rm -rf "$package" && mkdir -p "$stage/licences"
cp "$src/doc/varndeskew help.html" "$src/doc/window.png" "$stage/"
# Symbols stay in the build folder for Wine's debugger; users get none.
$triple-strip -o "$stage/varndeskew-cli.exe" "$exe"
[ "$window" = 0 ] || $triple-strip -o "$stage/varndeskew.exe" "$build/win/src/gui/varndeskew.exe"
cp "$src/doc/copyright" "$stage/copyright.txt"
# The .exe carries these libraries: their terms go with it.
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
linked="libjpeg-turbo libdeflate tiff openjpeg2 jbig2dec qpdf"
# Qt's copyright file, with the terms of the libraries it bundles (FreeType,
# HarfBuzz, libpng, PCRE2, zlib).
[ "$window" = 0 ] || linked="$linked qt6-base"
for d in $linked; do
  c=$(find "$deps/src" -maxdepth 3 -path "*/$d-*/debian/copyright" | head -n1)
  [ -n "$c" ] || { echo "windows.sh: no copyright file for $d in $deps/src" >&2; exit 1; }
  cp "$c" "$stage/licences/$d.txt"
done
# One line per file, so the uninstaller removes exactly what was installed.
lists=$package/lists
mkdir -p "$lists"
: >"$lists/install.nsh"
: >"$lists/remove.nsh"
for dir in "" licences; do
  echo "SetOutPath \"\$INSTDIR${dir:+\\$dir}\"" >>"$lists/install.nsh"
  for f in "$stage${dir:+/$dir}"/*; do
    [ -f "$f" ] || continue
    echo "File \"$f\"" >>"$lists/install.nsh"
    echo "Delete \"\$INSTDIR${dir:+\\$dir}\\$(basename "$f")\"" >>"$lists/remove.nsh"
  done
  [ -z "$dir" ] || echo "RMDir \"\$INSTDIR\\$dir\"" >>"$lists/remove.nsh"
done
setup=$package/varndeskew-$version-setup.exe
nsis_window=()
[ "$window" = 0 ] || nsis_window=(-DWINDOW -DICON="$icon")
makensis -V2 "${nsis_window[@]}" -DVERSION="$version" -DLISTS="$lists" -DOUTFILE="$setup" "$src/cmake/installer.nsi"
(cd "$package" && cmake -E tar cf "varndeskew-$version-portable.zip" --format=zip "varndeskew-$version")
echo "installer: $(stat -c %s "$setup") bytes; zip: $(stat -c %s "$package/varndeskew-$version-portable.zip") bytes;" \
  "installed: $(du -sb "$stage" | cut -f1) bytes in $(find "$stage" -type f | wc -l) files (and the uninstaller)"

if [ "${VARN_WIN_SKIP_COMPARE:-0}" != 1 ]; then
  step "7. the installer under Wine: silent install, the installed program, uninstall"
  target='C:\varn-installed'
  installed=$WINEPREFIX/drive_c/varn-installed
  rm -rf "$installed"
  wine "$setup" /S "/D=$target" && wineserver -w
  (cd "$stage" && find . -type f) | while read -r f; do
    cmp -s "$stage/$f" "$installed/$f" || { echo "windows.sh: the installer did not install $f" >&2; exit 1; }
  done
  [ -f "$installed/uninstall.exe" ] || { echo "windows.sh: no uninstaller installed" >&2; exit 1; }
  opts="--min-confidence 0.15 -f tif"
  (cd "$cmp_dir" && "$linux/src/app/varndeskew-cli" -j 2 $opts -o "$cmp_dir/linux-installed" 'in/*' >/dev/null)
  (cd "$cmp_dir" && wine "$installed/varndeskew-cli.exe" -j 2 $opts -o "$(winepath -w "$cmp_dir/installed-out")" 'in\*' >/dev/null)
  diff -r "$cmp_dir/linux-installed" "$cmp_dir/installed-out" ||
    { echo "windows.sh: the installed program writes other bytes than the Linux build" >&2; exit 1; }
  if [ "$window" = 1 ]; then
    # The window's silent run (-s) writes what the console writes and ends,
    # here with no display at all, as from a scheduled task.
    wineserver -w
    (cd "$cmp_dir" && DISPLAY= timeout 600 wine "$installed/varndeskew.exe" -s $opts \
      -o "$(winepath -w "$cmp_dir/installed-window")" 'in\*' >/dev/null 2>&1) ||
      { echo "windows.sh: the installed window's silent run did not end well" >&2; exit 1; }
    wineserver -w
    diff -r "$cmp_dir/linux-installed" "$cmp_dir/installed-window" ||
      { echo "windows.sh: the installed window writes other bytes than the Linux build" >&2; exit 1; }
  fi
  # A file of the user's in the folder stays; everything installed goes.
  echo mine >"$installed/notes.txt"
  wine "$installed/uninstall.exe" /S && wineserver -w
  left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$left" = "./notes.txt " ] || { echo "windows.sh: the uninstaller left: $left" >&2; exit 1; }
  if find "$WINEPREFIX/drive_c/users" -path "*Start Menu*" -name "Varnel's Deskew*" | grep -q .; then
    echo "windows.sh: the uninstaller left Start-menu entries" >&2
    exit 1
  fi
  if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\varndeskew' >/dev/null 2>&1; then
    echo "windows.sh: the uninstaller left its registry key" >&2
    exit 1
  fi
  rm -rf "$installed"
  echo "installed silently, same bytes as Linux ($(find "$cmp_dir/installed-out" -type f | wc -l) files), uninstalled"
fi
if [ "$window" = 1 ]; then
  step "8. the window under Wine, grabbed"
  # The real window with Windows' own platform plugin, on a virtual display.
  rm -rf "$build/grab" && mkdir -p "$build/grab/scans"
  (cd "$build/grab" && wine "$build/win/samples/varn-make-samples.exe" scans >/dev/null)
  rm -f "$build/window-wine.png"
  # The same picture on every machine: a Wine of its own that sees only the
  # DejaVu fonts, with DejaVu Sans standing in for Windows' Segoe UI.
  cat >"$build/grab/fonts.conf" <<CONF
<?xml version="1.0"?>
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$build/grab/fontcache</cachedir></fontconfig>
CONF
  wineserver -w
  export WINEPREFIX=$build/wineprefix-grab FONTCONFIG_FILE=$build/grab/fonts.conf
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'DejaVu Sans' /f >/dev/null 2>&1
  (cd "$build/grab" && on_display wine "$build/win/src/gui/varndeskew-screenshot.exe" \
    "$(winepath -w "$build/window-wine.png")" --min-confidence 0.15 --smooth -o out 'scans\*.*' \
    >/dev/null 2>&1) || true
  [ -s "$build/window-wine.png" ] || { echo "windows.sh: no grab of the window under Wine" >&2; exit 1; }
  echo "grab: $build/window-wine.png"
fi
step "done"
