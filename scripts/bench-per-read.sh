#!/usr/bin/env bash
# Times `per-read` against the bare htslib pileup walk over the same BAM: ROUNDS interleaved rounds of the walk,
# `per-read -@ 1` and `per-read -@ 8` (and the same of a BASELINE build, to compare), then the median CPU seconds
# (user + system) and wall seconds of each command and the CPU ratio to the walk, then the medians of the CPU of each
# thread (scripts/thread-cpu.py: per thread group, the writer's share of the CPU, the speed-up, the run projected to a
# 3.1 Gb genome on 8 and 32 cores) with the machine's load. Checks that every run, and runs with other segment
# lengths, write the same rows.
#
# Usage: scripts/bench-per-read.sh [ROUNDS]                 (default 5; a 2 Mb sample simulated with seed 7)
#        SAMPLE=DIR scripts/bench-per-read.sh               (an existing sample: DIR/ref.fa and DIR/aligned.bam)
# Environment: CALLS      the calls BED given to --calls (default: made by `call --no-ml` on the sample)
#              MELTOVA    the build to time (default build/release/meltova)
#              BASELINE   another build timed in the same rounds
#              EXPECTED   the md5 the rows must have (the decompressed output without `##` lines)
# Needs the release build (cmake --build build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
bin=./build/release
meltova=${MELTOVA:-$bin/meltova}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${SAMPLE:-} ]]; then
  ref=$SAMPLE/ref.fa
  bam=$SAMPLE/aligned.bam
else
  "$bin/tools/simulator/meltova-sim" --out "$work/sim" --genome-size 2000000 --contigs 4 --seed 7 >/dev/null 2>&1
  ref=$work/sim/ref.fa
  bam=$work/sim/truth.bam
fi
calls=${CALLS:-}
if [[ -z $calls ]]; then
  calls=$work/calls.bed.gz
  "$meltova" call "$bam" --fasta-file "$ref" -o "$work/calls.vcf.gz" --bed "$calls" --no-ml >/dev/null 2>&1
fi

# run LABEL COMMAND...: runs the command and appends "CPU WALL" to $work/LABEL.times.
run() {
  local label=$1
  shift
  /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; echo "bench-per-read: $label failed" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/time" >>"$work/$label.times"
}
# measure BUILD THREADS: one per-read run, its threads' CPU appended to $work/threads, "CPU WALL" to
# $work/BUILD-THREADS.times.
measure() {
  scripts/thread-cpu.py --genome-size "$genome" --tag cmd=per-read --tag "threads=$2" --tag "build=$1" -- \
    "${path[$1]}" per-read "$bam" --fasta-file "$ref" --calls "$calls" --bed "$work/$1-$2.bed.gz" -@ "$2" |
    tee -a "$work/threads" | tr ' ' '\n' | awk -F= '$1 == "cpu" { c = $2 } $1 == "wall" { w = $2 }
      END { print c, w }' >>"$work/$1-$2.times"
}
# rows FILE: the md5 of the rows of a per-read output.
rows() { bgzip -dc "$1" | grep -v '^##' | md5sum | cut -d' ' -f1; }

builds=(new)
[[ -n ${BASELINE:-} ]] && builds+=(old)
declare -A path=([new]=$meltova [old]=${BASELINE:-})
genome=$(grep -v '^>' "$ref" | tr -d '\n' | wc -c)
echo "load before: $(uptime)"
for ((r = 1; r <= rounds; r++)); do
  run walk "$bin/tools/pileup_walk/meltova-pileup-walk" "$bam"
  for t in 1 8; do
    for b in "${builds[@]}"; do
      measure "$b" "$t"
      rows "$work/$b-$t.bed.gz" >>"$work/digests"
    done
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
walk_cpu=$(cut -d' ' -f1 "$work/walk.times" | median)
printf '%-24s %8s %8s %8s\n' command "CPU s" "x walk" "wall s"
printf '%-24s %8s %8s %8s\n' "pileup walk" "$walk_cpu" 1.00 "$(cut -d' ' -f2 "$work/walk.times" | median)"
for b in "${builds[@]}"; do
  for t in 1 8; do
    cpu=$(cut -d' ' -f1 "$work/$b-$t.times" | median)
    printf '%-24s %8s %8s %8s\n' "per-read -@ $t ($b)" "$cpu" \
      "$(awk -v c="$cpu" -v w="$walk_cpu" 'BEGIN { printf "%.2f", c / w }')" \
      "$(cut -d' ' -f2 "$work/$b-$t.times" | median)"
  done
done
echo "medians of $rounds interleaved rounds"
echo "load after: $(uptime)"
scripts/thread-cpu.py --table "$work/threads"

for length in 7000 333333; do
  "$meltova" per-read "$bam" --fasta-file "$ref" --calls "$calls" --bed "$work/segments-$length.bed.gz" -@ 3 \
    --segment-max-length "$length" >/dev/null 2>&1
  rows "$work/segments-$length.bed.gz" >>"$work/digests"
done
[[ $(sort -u "$work/digests" | wc -l) == 1 ]] ||
  { echo "bench-per-read: the runs wrote other rows:" >&2; sort "$work/digests" | uniq -c >&2; exit 1; }
digest=$(head -1 "$work/digests")
if [[ -n ${EXPECTED:-} && $digest != "$EXPECTED" ]]; then
  echo "bench-per-read: rows $digest, expected $EXPECTED" >&2
  exit 1
fi
echo "rows $digest, identical for every run, thread count and segment length"
