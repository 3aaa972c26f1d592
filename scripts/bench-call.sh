#!/usr/bin/env bash
# Times whole runs on a simulated TAPS sample against the bare htslib pileup walk over the same BAM: prints the CPU
# seconds (user + system) of each command and its ratio to the walk, for `call -@ 1` and `call -@ 8` with and
# without the built-in model, and `per-read -@ 1`. Then times `call` for several thread counts and checks that every
# run writes the same records. Last, ROUNDS interleaved rounds of `call -@ 1` and `call -@ 8` (and the same of a
# BASELINE build) measure the CPU of each thread (scripts/thread-cpu.py): the medians per thread group, the writer's
# share of the CPU, the speed-up, and the run projected to a 3.1 Gb genome on 8 and 32 cores, with the machine's load.
#
# Usage: scripts/bench-call.sh [GENOME_SIZE [THREADS...]]    (defaults: 2000000 and 1 4 8)
#        SAMPLE=DIR scripts/bench-call.sh                   (an existing sample: DIR/ref.fa and DIR/aligned.bam)
#        MELTOVA=PATH scripts/bench-call.sh                 (another build of the program, to compare)
# Environment: CALL_ARGS  more `call` options, e.g. CALL_ARGS=--no-ml or CALL_ARGS="--model FILE"
#              BASELINE   another build measured in the same rounds of per-thread CPU
#              ROUNDS     rounds of per-thread CPU (default 3; 0: none)
# Needs the release build (scripts/demo.sh or cmake --build build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-2000000}
shift || true
threads=("$@")
((${#threads[@]})) || threads=(1 4 8)

bin=./build/release
meltova=${MELTOVA:-$bin/meltova}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${SAMPLE:-} ]]; then
  ref=$SAMPLE/ref.fa
  bam=$SAMPLE/aligned.bam
else
  "$bin/tools/simulator/meltova-sim" --out "$work/sim" --genome-size "$size" --contigs 4 --seed 7 >/dev/null 2>&1
  ref=$work/sim/ref.fa
  bam=$work/sim/truth.bam
fi

# cpu LABEL COMMAND...: runs the command and prints its CPU seconds, wall seconds and peak RSS.
cpu() {
  local label=$1
  shift
  /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; echo "bench-call: $label failed" >&2; exit 1; }
  read -r user system wall rss <"$work/time"
  awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }'
  echo " $wall $rss"
}

read -r walk_cpu walk_wall walk_rss < <(cpu walk "$bin/tools/pileup_walk/meltova-pileup-walk" "$bam")
printf '%-28s %8s %8s %8s %10s\n' command "CPU s" "x walk" "wall s" "peak KB"
printf '%-28s %8s %8s %8s %10s\n' "pileup walk" "$walk_cpu" 1.00 "$walk_wall" "$walk_rss"
row() {
  local label=$1
  shift
  read -r c w r < <(cpu "$label" "$@")
  printf '%-28s %8s %8s %8s %10s\n' "$label" "$c" "$(awk -v c="$c" -v w="$walk_cpu" 'BEGIN { printf "%.2f", c / w }')" \
    "$w" "$r"
}
for t in 1 8; do
  row "call -@ $t --no-ml" "$meltova" call "$bam" --fasta-file "$ref" -o "$work/noml-$t.vcf.gz" \
    --bed "$work/noml-$t.bed.gz" --no-ml --threads "$t"
  row "call -@ $t" "$meltova" call "$bam" --fasta-file "$ref" -o "$work/ml-$t.vcf.gz" \
    --bed "$work/ml-$t.bed.gz" --threads "$t"
done
row "per-read -@ 1" "$meltova" per-read "$bam" --fasta-file "$ref" --calls "$work/ml-1.bed.gz" \
  --bed "$work/reads.bed.gz" --threads 1
for kind in noml ml; do
  for out in vcf bed; do
    cmp -s <(bgzip -dc "$work/$kind-1.$out.gz" | grep -v '^#') <(bgzip -dc "$work/$kind-8.$out.gz" | grep -v '^#') ||
      { echo "bench-call: call $kind wrote other ${out^^} records at -@ 8" >&2; exit 1; }
  done
done

reference=""
for t in "${threads[@]}"; do
  # shellcheck disable=SC2086  # CALL_ARGS holds words
  /usr/bin/time -f "threads=$t wall=%es cpu=%Us+%Ss peak_rss=%MKB" "$meltova" call "$bam" \
    --fasta-file "$ref" -o "$work/calls-$t.bcf" --threads "$t" ${CALL_ARGS:-} 2>&1 >/dev/null | grep '^threads='
  records=$(bcftools view -H "$work/calls-$t.bcf" | md5sum)
  [[ -z $reference ]] && reference=$records
  [[ $records == "$reference" ]] || { echo "bench-call: $t threads wrote other records" >&2; exit 1; }
done
echo "$(bcftools view -H "$work/calls-${threads[0]}.bcf" | wc -l) records, identical for all runs"

rounds=${ROUNDS:-3}
((rounds > 0)) || exit 0
genome=$(grep -v '^>' "$ref" | tr -d '\n' | wc -c)
builds=(new)
[[ -n ${BASELINE:-} ]] && builds+=(old)
declare -A path=([new]=$meltova [old]=${BASELINE:-})
echo "load before: $(uptime)"
for ((r = 1; r <= rounds; r++)); do
  for t in 1 8; do
    for b in "${builds[@]}"; do
      # shellcheck disable=SC2086  # CALL_ARGS holds words
      scripts/thread-cpu.py --genome-size "$genome" --tag cmd=call --tag "threads=$t" --tag "build=$b" -- \
        "${path[$b]}" call "$bam" --fasta-file "$ref" -o "$work/threads-$b-$t.vcf.gz" \
        --bed "$work/threads-$b-$t.bed.gz" --threads "$t" ${CALL_ARGS:-} >>"$work/threads"
    done
  done
done
echo "load after: $(uptime)"
scripts/thread-cpu.py --table "$work/threads"
for b in "${builds[@]}"; do
  for out in vcf bed; do
    cmp -s <(bgzip -dc "$work/threads-new-1.$out.gz" | grep -v '^##') \
      <(bgzip -dc "$work/threads-$b-8.$out.gz" | grep -v '^##') ||
      { echo "bench-call: $b at -@ 8 wrote other ${out^^} records than new at -@ 1" >&2; exit 1; }
  done
done
echo "the same records for every build and thread count"
