#!/usr/bin/env bash
# Installs dependencies, builds a sanitizer build and a mimalloc build, runs every test with CTest, then builds the
# fuzz targets (clang) and runs each briefly, its kept findings first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)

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
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$((jobs * 2))" --timeout 900
report_skips build/sanitize

# A build without the sanitizers links mimalloc (it cannot run under AddressSanitizer); its own checks carry the
# label "release": they need the program and the view tests, whose memory limit the sanitizers cannot run under. It
# is built without optimisation or debugging information.
cmake -S . -B build/mimalloc -G Ninja -DCMAKE_BUILD_TYPE=None -DMELTOVA_DEBUG_INFO=OFF -DMELTOVA_BUILD_BENCHMARKS=OFF
cmake --build build/mimalloc -j "$jobs" --target meltova view_program_test
ctest --test-dir build/mimalloc --output-on-failure -j "$jobs" -L release --timeout 900
report_skips build/mimalloc

# Each fuzz target replays its kept findings and fuzzes for a short while under AddressSanitizer and
# UndefinedBehaviorSanitizer.
JOBS=$jobs ./scripts/fuzz.sh 20
