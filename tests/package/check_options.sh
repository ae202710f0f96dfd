#!/bin/sh
# The options of `varndeskew-cli --help` against its manual page and its bash
# completion, both ways; a failure names each option and where it is missing.
# Usage: check_options.sh CLI MANPAGE COMPLETION
set -eu
cli=$1 man=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Option words (-x, --long-name) in the text on stdin, one a line, sorted.
# A word counts only where it starts: after a blank, "(", "[", a quote or
# "," (so "below-min-angle" holds no option).
options_in() {
  grep -oE "(^|[][ (,\"'\`=|])--?[a-z][a-z0-9-]*" | sed -E "s/^[][ (,\"'\`=|]//" | LC_ALL=C sort -u
}

# Roff source as plain text: \- and \(hy are hyphens, fonts and \& go.
plain_roff() {
  grep -v '^\.\\"' "$1" | sed -E 's/\\-/-/g; s/\\\(hy/-/g; s/\\f([BIRP]|\(..|\[[^]]*\])//g; s/\\&//g'
}

"$cli" --help | options_in >"$work/help"
[ -s "$work/help" ] || { echo "FAILED: no option found in the output of $cli --help"; exit 1; }
# Described: the heads of the tagged paragraphs (the line after .TP).
plain_roff "$man" | awk 'head { print; head = 0 } /^\.TP/ { head = 1 }' | options_in >"$work/described"
# Mentioned anywhere: the synopsis, the text, the examples.
plain_roff "$man" | options_in >"$work/mentioned"
# The completion's option list.
sed -n '/local options="/,/"/p' "$completion" | options_in >"$work/completed"

status=0
report() {
  if [ -n "$2" ]; then
    echo "FAILED: $1: $(echo $2)"
    status=1
  fi
}
report "in --help but not described in $(basename "$man") (add a .TP item to its OPTIONS)" \
  "$(LC_ALL=C comm -23 "$work/help" "$work/described")"
report "in $(basename "$man") but not in --help (renamed or removed?)" \
  "$(LC_ALL=C comm -13 "$work/help" "$work/mentioned")"
report "in --help but not completed by $(basename "$completion") (add to its options list)" \
  "$(LC_ALL=C comm -23 "$work/help" "$work/completed")"
report "completed by $(basename "$completion") but not in --help" \
  "$(LC_ALL=C comm -13 "$work/help" "$work/completed")"
[ "$status" -eq 0 ] && echo "Options agree ($(wc -l <"$work/help") in --help): $(echo $(cat "$work/help"))"
exit "$status"
