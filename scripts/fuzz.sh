#!/bin/sh
# Runs one fuzz target under libFuzzer for SECONDS seconds:
#   scripts/fuzz.sh TARGET SECONDS [TIMEOUT]  (TARGET: bmp, png, gif, jpeg, page, ...)
# Installs clang and llvm when missing, builds the targets with clang, ASan,
# UBSan and coverage in build-fuzz/, seeds the corpus from the third-party
# test data and our regression inputs, and runs at the lowest priority. The
# corpus grows in build-fuzz/corpus/TARGET, crashing or slow inputs land in
# build-fuzz/findings/TARGET. Afterwards the line coverage of the codec
# sources reached by the corpus is printed.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 TARGET SECONDS [TIMEOUT]" >&2
  exit 2
fi
target=$1
seconds=$2
# Seconds one input may take before it counts as a hang (see below).
timeout=${3:-30}
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" = 0 ]; then ./scripts/setup.sh --fuzz; fi

build=$root/build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVARN_FUZZ=ON -DVARN_GUI=OFF -DVARN_TESTS=OFF -DVARN_BENCH=OFF
fi
nice -n 19 cmake --build "$build" --target "fuzz_$target" -j"$(nproc)"

# Seeds: the target's folder of third-party data (the page target takes the
# PNG pictures) and our own regression inputs.
seeds=$(sed -n "s/^ *\"$target [^ ]* \\([^ ]*\\)\".*/\\1/p" fuzz/CMakeLists.txt)
[ "$target" = page ] && seeds=png
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
for dir in "$root/../shared/testdata/$seeds" "$root/tests/regression/$target"; do
  [ -n "$seeds" ] && [ -d "$dir" ] || continue
  find "$dir" -type f -size -1024k | while read -r file; do
    cp "$file" "$corpus/$(echo "${file#"$dir"/}" | tr / _)"
  done
done

# The target's own dictionary, or all of them for the page path.
dict=$build/$target.dict
if [ -f "fuzz/dict/$target.dict" ]; then
  cp "fuzz/dict/$target.dict" "$dict"
else
  cat fuzz/dict/*.dict > "$dict"
fi

# The malloc limit sits above the layer's 2 GiB image limit: an allocation
# the layer should have refused stops the run as a finding. The per-input
# timeout leaves room for a loaded machine: at nice 19 beside a build, inputs
# that take half a second alone were reported as 10-second hangs. Targets
# whose seeds are large pages (pdf: a 9000 x 9000 colour page, 243 MB once
# decoded, twice per input) may need more on a busy machine.
export LLVM_PROFILE_FILE="$build/$target.%p.profraw"
rm -f "$build/$target".*.profraw
nice -n 19 "$build/fuzz/fuzz_$target" "$corpus" -dict="$dict" -max_total_time="$seconds" \
  -rss_limit_mb=2560 -malloc_limit_mb=2200 -timeout="$timeout" -print_final_stats=1 \
  -artifact_prefix="$findings/" || status=$?

# Coverage of the codec sources by the corpus the run left behind.
rm -f "$build/$target".*.profraw
nice -n 19 "$build/fuzz/fuzz_$target" "$corpus" -runs=0 -artifact_prefix="$findings/" -rss_limit_mb=2560 \
  -malloc_limit_mb=2200 >/dev/null 2>&1 || true
llvm-profdata merge -sparse "$build/$target".*.profraw -o "$build/$target.profdata"
# Paths in the coverage map may be relative (ccache), so the codec files are
# picked from the whole report by name.
llvm-cov report "$build/fuzz/fuzz_$target" -instr-profile="$build/$target.profdata" |
  awk 'NR == 1 || /imaging\/codecs\//' | sed 's|^[./]*src/imaging/codecs/||'

echo "corpus: $(ls "$corpus" | wc -l) files in $corpus"
exit "${status:-0}"
