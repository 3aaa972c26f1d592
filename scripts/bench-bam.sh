#!/usr/bin/env bash
# Measures whole `meltova bam standard` runs on a sample for several thread counts with scripts/thread-cpu.py: wall
# time, CPU time, peak memory and the CPU of each group of threads (the writer's share of it, the run projected to a
# 3.1 Gb genome on 8 and 32 cores), and checks that every run writes the same reads (`samtools view`) and as many as
# the input holds. With BASELINE, the runs of the two programs alternate (baseline, program, baseline, ...) so that
# both see the same load, and their reads must match too. The medians follow, with the speed-up of the largest
# thread count over one thread.
#
# Usage: scripts/bench-bam.sh SAMPLE_DIR [THREADS...]    (defaults: 1 8)
#   SAMPLE_DIR holds ref.fa and aligned.bam (scripts/make-dataset.sh) or truth.bam (meltova-sim alone); the calls
#   come from one `meltova call` run, or from CALLS (a calls BED with its tabix index). MELTOVA names the program
#   to measure (default: the release build, cmake --build build/release --target meltova), BASELINE another one to
#   compare it with, RUNS the runs of each program per thread count (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

(($# >= 1)) || { sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
sample=$1
shift
threads=("$@")
((${#threads[@]})) || threads=(1 8)
meltova=${MELTOVA:-./build/release/meltova}
baseline=${BASELINE:-}
runs=${RUNS:-1}
bam=$sample/aligned.bam
[[ -e $bam ]] || bam=$sample/truth.bam

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
calls=${CALLS:-}
if [[ -z $calls ]]; then
  calls=$work/calls.bed.gz
  "$meltova" call "$bam" --fasta-file "$sample/ref.fa" --bed "$calls" -o "$work/calls.bcf" \
    --threads "$(nproc)" 2>/dev/null
fi

programs=("$meltova")
[[ -n $baseline ]] && programs=("$baseline" "$meltova")
input_count=$(samtools view -c "$bam")
genome=$(grep -v '^>' "$sample/ref.fa" | tr -d '\n' | wc -c)
echo "load before: $(uptime)"
reference=""
for t in "${threads[@]}"; do
  for ((run = 1; run <= runs; run++)); do
    for program in "${programs[@]}"; do
      label=program
      [[ $program == "$baseline" ]] && label=baseline
      scripts/thread-cpu.py --genome-size "$genome" --tag cmd=bam --tag "threads=$t" --tag "build=$label" -- \
        "$program" bam standard "$bam" "$calls" --fasta-file "$sample/ref.fa" -o "$work/out.bam" --threads "$t" |
        tee -a "$work/times"
      reads=$(samtools view "$work/out.bam" | md5sum)
      [[ -z $reference ]] && reference=$reads
      [[ $reads == "$reference" ]] || { echo "bench-bam: $label at $t threads wrote other reads" >&2; exit 1; }
      count=$(samtools view -c "$work/out.bam")
      ((count == input_count)) ||
        { echo "bench-bam: $label at $t threads wrote $count of $input_count reads" >&2; exit 1; }
      rm -f "$work/out.bam"
    done
  done
done
echo "$input_count reads, the same for all runs"
echo "load after: $(uptime)"
scripts/thread-cpu.py --table "$work/times"
