#!/usr/bin/env bash
# Times whole `meltova call` runs on a simulated TAPS sample for several thread counts, and checks that every run
# writes the same records.
#
# Usage: scripts/bench-call.sh [GENOME_SIZE [THREADS...]]    (defaults: 2000000 and 1 4 8)
# Environment: CALL_ARGS  more `call` options, e.g. CALL_ARGS=--no-ml or CALL_ARGS="--model FILE"
# Needs the release build (scripts/demo.sh or cmake --build build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-2000000}
shift || true
threads=("$@")
((${#threads[@]})) || threads=(1 4 8)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build/release/tools/simulator/meltova-sim --out "$work/sim" --genome-size "$size" --contigs 4 --seed 7 >/dev/null 2>&1

reference=""
for t in "${threads[@]}"; do
  # shellcheck disable=SC2086  # CALL_ARGS holds words
  /usr/bin/time -f "threads=$t wall=%es cpu=%Us+%Ss peak_rss=%MKB" ./build/release/meltova call "$work/sim/truth.bam" \
    --fasta-file "$work/sim/ref.fa" -o "$work/calls-$t.bcf" --threads "$t" ${CALL_ARGS:-} 2>&1 >/dev/null |
    grep '^threads='
  records=$(bcftools view -H "$work/calls-$t.bcf" | md5sum)
  [[ -z $reference ]] && reference=$records
  [[ $records == "$reference" ]] || { echo "bench-call: $t threads wrote other records" >&2; exit 1; }
done
echo "genome size $size at 30x: $(bcftools view -H "$work/calls-${threads[0]}.bcf" | wc -l) records, identical for all runs"
