#!/bin/sh
# Builds the Debian packages from the built tree and checks their file lists,
# their relation to each other and their Depends fields against the shared
# libraries the binaries link (objdump NEEDED, found by ldd, owned per dpkg -S).
# Usage: check_deb.sh CPACK BUILD_DIR VERSION WITH_GUI(ON|OFF) WORK_DIR
set -eu
cpack=$1 build=$2 version=$3 gui=$4 work=$5

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  status=1
}
status=0

command -v dpkg-deb >/dev/null || skip "dpkg-deb not found: no Debian package can be built here"
for tool in dpkg-shlibdeps file objdump ldd; do
  command -v "$tool" >/dev/null ||
    skip "$tool not found (scripts/setup.sh installs dpkg-dev, file and binutils)"
done

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB did not build the packages"
  exit 1
fi
arch=$(dpkg --print-architecture)

# Regular files and links a package holds, one per line, sorted.
list_files() {
  (cd "$1" && find . ! -type d | sed 's|^\./|/|' | LC_ALL=C sort)
}

# The package names owning the libraries the ELF files under $1 need.
linked_packages() {
  find "$1" -type f | while IFS= read -r elf; do
    file -b "$elf" | grep -q '^ELF' || continue
    paths=$(ldd "$elf")
    objdump -p "$elf" | awk '$1 == "NEEDED" { print $2 }' | while read -r soname; do
      path=$(printf '%s\n' "$paths" | awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }')
      if [ -z "$path" ]; then
        echo "UNRESOLVED:$soname"
        continue
      fi
      owner=""
      # Merged /usr: dpkg knows a library under /lib or /usr/lib, whichever
      # its package ships.
      for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n 1 | sed 's/:.*//') || true
        [ -n "$owner" ] && break
      done
      echo "${owner:-UNOWNED:$path}"
    done
  done | LC_ALL=C sort -u
}

# The package names of a Depends field, without versions or alternatives.
depends_packages() {
  dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/:.*//; s/ //g' | grep -v '^$' |
    LC_ALL=C sort -u
}

check_package() {
  deb=$1 name=$2 expected=$3
  if [ ! -f "$deb" ]; then
    fail "$(basename "$deb") was not made; cpack made: $(cd "$work" && ls ./*.deb 2>/dev/null)"
    return
  fi
  root="$work/root-$name"
  dpkg-deb -x "$deb" "$root"
  list_files "$root" >"$work/$name.files"
  printf '%s\n' "$expected" | LC_ALL=C sort >"$work/$name.expected"
  missing=$(LC_ALL=C comm -23 "$work/$name.expected" "$work/$name.files")
  extra=$(LC_ALL=C comm -13 "$work/$name.expected" "$work/$name.files")
  [ -z "$missing" ] || fail "$name lacks: $missing"
  [ -z "$extra" ] || fail "$name holds files not expected: $extra"

  [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$name: Package is $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "$name: Version is $(dpkg-deb -f "$deb" Version), the project's is $version"
  entry=$(gzip -dc "$root/usr/share/doc/$name/changelog.gz" 2>/dev/null | head -n 1) || true
  case $entry in
    "$name ($version) "*) ;;
    *) fail "$name: the changelog's first line is \"$entry\", not an entry of $version" ;;
  esac

  linked_packages "$root" >"$work/$name.linked"
  depends_packages "$deb" >"$work/$name.depends"
  echo "$name Depends: $(dpkg-deb -f "$deb" Depends)"
  unlisted=$(LC_ALL=C comm -23 "$work/$name.linked" "$work/$name.depends")
  unlinked=$(LC_ALL=C comm -13 "$work/$name.linked" "$work/$name.depends")
  [ -z "$unlisted" ] || fail "$name: linked but not in Depends: $unlisted"
  [ -z "$unlinked" ] || fail "$name: in Depends but linked by no binary: $unlinked"
}

# Every regular file or link of a package, one path a line.
cli_files="/usr/bin/varndeskew-cli
/usr/share/man/man1/varndeskew-cli.1.gz
/usr/share/bash-completion/completions/varndeskew-cli
/usr/share/doc/varndeskew-cli/copyright
/usr/share/doc/varndeskew-cli/changelog.gz"
check_package "$work/varndeskew-cli_${version}_${arch}.deb" varndeskew-cli "$cli_files"
if grep -qi 'qt\|libgl\|libx' "$work/varndeskew-cli.depends"; then
  fail "varndeskew-cli needs desktop libraries: $(cat "$work/varndeskew-cli.depends")"
fi

if [ "$gui" = ON ]; then
  full_files="/usr/bin/varndeskew
/usr/bin/varndeskew-cli
/usr/share/doc/varndeskew/varndeskew help.html
/usr/share/doc/varndeskew/window.png
/usr/share/doc/varndeskew/changelog.gz
/usr/share/applications/varndeskew.desktop
/usr/share/icons/hicolor/scalable/apps/varndeskew.svg
/usr/share/man/man1/varndeskew.1.gz
/usr/share/man/man1/varndeskew-cli.1.gz
/usr/share/bash-completion/completions/varndeskew-cli
/usr/share/doc/varndeskew/copyright"
  check_package "$work/varndeskew_${version}_${arch}.deb" varndeskew "$full_files"
  grep -q '^Keywords=.*deskew' "$work/root-varndeskew/usr/share/applications/varndeskew.desktop" ||
    fail "the desktop entry has no Keywords"
  grep -qi '^libqt6widgets' "$work/varndeskew.depends" ||
    fail "varndeskew does not depend on Qt's widgets library: $(cat "$work/varndeskew.depends")"

  # The full package holds the console program too: the two may only share
  # files if each declares it takes the other's place.
  shared=$(LC_ALL=C comm -12 "$work/varndeskew.files" "$work/varndeskew-cli.files")
  if [ -n "$shared" ]; then
    for pair in "varndeskew varndeskew-cli" "varndeskew-cli varndeskew"; do
      set -- $pair
      deb="$work/${1}_${version}_${arch}.deb"
      for field in Conflicts Replaces; do
        dpkg-deb -f "$deb" "$field" | tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -qx "$2" ||
          fail "$1 shares files with $2 ($(echo $shared)) but its $field field does not name $2"
      done
    done
  fi
fi

[ "$status" -eq 0 ] && echo "Packages checked: $(cd "$work" && ls ./*.deb | tr '\n' ' ')"
exit "$status"
