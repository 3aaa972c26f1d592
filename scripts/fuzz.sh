#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz, replays the
# kept findings of each target, then fuzzes each target in turn from its seed corpus.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   scripts/fuzz.sh 600                        every target for 10 minutes
#   scripts/fuzz.sh 60 fuzz_model fuzz_bam_aux two targets for a minute each
# Environment: JOBS  build jobs (default: all processors)
# New inputs found go to build/fuzz/corpus/<target>, crashes and other findings to build/fuzz/findings/ (the run
# then fails). The last lines of each target's log (build/fuzz/logs/<target>.log) give executions per second
# ("exec/s") and coverage ("cov", "ft").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${JOBS:-$(nproc)}
all_targets=(fuzz_record_stream fuzz_model fuzz_region_string fuzz_calls_bed fuzz_vcf_records fuzz_bam_aux)
targets=("$@")
((${#targets[@]} > 0)) || targets=("${all_targets[@]}")

if [[ ! -f build/fuzz/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTOVA_FUZZ=ON
fi
cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/findings build/fuzz/logs
for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/$target
  regressions=fuzz/regressions/$target
  if [[ -d $regressions ]] && compgen -G "$regressions/*" >/dev/null; then
    echo "fuzz: $target: replaying $regressions" >&2
    "$binary" -runs=1 "$regressions"/* >"build/fuzz/logs/$target-regressions.log" 2>&1 || {
      tail -n 40 "build/fuzz/logs/$target-regressions.log" >&2
      echo "fuzz: $target fails on a kept finding" >&2
      exit 1
    }
  fi
  mkdir -p "build/fuzz/corpus/$target"
  seeds=("fuzz/corpus/$target")
  [[ -d $regressions ]] && seeds+=("$regressions")
  echo "fuzz: $target for ${seconds}s" >&2
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target-" "build/fuzz/corpus/$target" "${seeds[@]}" \
    >"build/fuzz/logs/$target.log" 2>&1 || {
    tail -n 60 "build/fuzz/logs/$target.log" >&2
    echo "fuzz: $target found a failure; its input is in build/fuzz/findings/" >&2
    exit 1
  }
  grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "build/fuzz/logs/$target.log" | tail -n 1 >&2 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "build/fuzz/logs/$target.log" >&2 || true
done
