#!/bin/sh
# Fails when a tracked C++ source differs from the house format (.clang-format).
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "Formatting: every source follows .clang-format"
