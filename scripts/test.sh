#!/usr/bin/env bash
# Installs dependencies, builds a sanitizer build and a mimalloc build, runs every test with CTest, then builds the
# fuzz targets (clang) and runs each briefly, its kept findings first. The tests and the fuzz targets run with a
# temporary folder (TMPDIR) of their own, which they must leave empty.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)

test_tmp=$(mktemp -d)
trap 'rm -rf "$test_tmp"' EXIT
# Shared as /tmp is: a test that runs the program as another user must reach its folders.
chmod 1777 "$test_tmp"
# Fails when something is left in the tests' temporary folder after the step named $1, and shows what.
check_tmp() {
  if [[ -n $(ls -A "$test_tmp") ]]; then
    echo "$1 left files in the temporary folder:" >&2
    find "$test_tmp" -mindepth 1 -maxdepth 3 >&2
    exit 1
  fi
}

# Prints the tests of the last CTest run in the build directory $1 that were skipped, each with the reason it gave
# (CTest shows only their names).
report_skips() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
    /: Skipped$/ { skipped = 1; reason = ""; next }
    skipped && /^\[  SKIPPED \]/ { printf "skipped: %s: %s\n", name, reason; skipped = 0; next }
    skipped && NF { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$1/Testing/Temporary/LastTest.log"
}

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELTOVA_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
# Many tests wait on the programs they run, so twice as many run at once as there are processors.
TMPDIR=$test_tmp ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$((jobs * 2))" --timeout 900
report_skips build/sanitize
check_tmp "The sanitizer tests"

# A build without the sanitizers links mimalloc (it cannot run under AddressSanitizer); its own checks carry the
# label "release": they need the program and the view tests, whose memory limit the sanitizers cannot run under. It
# is built without optimisation or debugging information.
cmake -S . -B build/mimalloc -G Ninja -DCMAKE_BUILD_TYPE=None -DMELTOVA_DEBUG_INFO=OFF -DMELTOVA_BUILD_BENCHMARKS=OFF
cmake --build build/mimalloc -j "$jobs" --target meltova view_program_test
TMPDIR=$test_tmp ctest --test-dir build/mimalloc --output-on-failure -j "$jobs" -L release --timeout 900
report_skips build/mimalloc
check_tmp "The release checks"

# Each fuzz target replays its kept findings and fuzzes for a short while under AddressSanitizer and
# UndefinedBehaviorSanitizer.
TMPDIR=$test_tmp JOBS=$jobs ./scripts/fuzz.sh 20
check_tmp "The fuzz targets"
