#!/bin/sh
# Every manual page given renders without a warning, with groff's man macros
# at every warning level, and with man(1) where it is installed.
# Usage: check_man.sh PAGE...
set -eu
command -v groff >/dev/null || { echo "SKIPPED: groff not found (scripts/setup.sh installs groff-base)"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAILED: groff warns on $page:"
    echo "$warnings"
    status=1
  fi
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAILED: man warns on $page:"
      echo "$warnings"
      status=1
    fi
  fi
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || { echo "FAILED: $page has no $section section"; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "Rendered without warnings: $*"
exit "$status"
