#!/bin/sh
# Fails when one of our C++ sources differs from the house format
# (.clang-format). In a git work tree the sources are the files git tracks;
# in a copy without git (a downloaded archive) they are the .cpp and .h
# files under the folders that hold our code. Finding no source fails too.
set -eu
cd "$(dirname "$0")/.."

# The top-level folders with C++ sources of ours, as listed by
#   git ls-files '*.cpp' '*.h' | cut -d/ -f1 | sort -u
# Build folders sit beside them and are never searched; inside them,
# samples/pages (written by the samples, ignored by git) is left out.
SourceDirs="bench fuzz reference samples src tests"

fail() {
  echo "Formatting: $*" >&2
  exit 1
}

command -v clang-format >/dev/null 2>&1 || fail "clang-format not found; nothing was checked"

list=$(mktemp)
trap 'rm -f "$list"' EXIT
trap 'exit 1' INT TERM

# Only a work tree whose top is this folder says which files are ours: an
# archive unpacked inside another repository would list none of them.
if [ "$(git rev-parse --show-toplevel 2>/dev/null || :)" = "$(pwd -P)" ]; then
  from="tracked by git"
  git ls-files -z -- '*.cpp' '*.h' >"$list" || fail "git ls-files failed"
else
  from="under $SourceDirs; no git work tree here"
  for dir in $SourceDirs; do
    [ -d "$dir" ] || fail "$dir/ is missing, so this is not a whole copy of the tree"
  done
  # The folder list is split into words on purpose.
  # shellcheck disable=SC2086
  find $SourceDirs -path samples/pages -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 >"$list" || fail "find failed"
fi

count=$(tr -cd '\000' <"$list" | wc -c | tr -d ' ')
[ "$count" -gt 0 ] || fail "no C++ sources found ($from)"

xargs -0 clang-format --dry-run --Werror <"$list" ||
  fail "sources differ from .clang-format (above); clang-format -i fixes them"
echo "Formatting: all $count sources ($from) follow .clang-format"
