#!/usr/bin/env bash
# Measures whole `meltova bam standard` runs on a sample for several thread counts: wall time, CPU time (user and
# system) and peak memory, and checks that every run writes the same reads (`samtools view`) and as many as the input
# holds.
#
# Usage: scripts/bench-bam.sh SAMPLE_DIR [THREADS...]    (defaults: 2 8 16)
#   SAMPLE_DIR holds ref.fa and aligned.bam (scripts/make-dataset.sh) or truth.bam (meltova-sim alone); the calls
#   come from one `meltova call` run, or from CALLS (a calls BED with its tabix index). MELTOVA names the program
#   to measure (default: the release build, cmake --build build/release --target meltova).
set -euo pipefail
cd "$(dirname "$0")/.."

(($# >= 1)) || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
sample=$1
shift
threads=("$@")
((${#threads[@]})) || threads=(2 8 16)
meltova=${MELTOVA:-./build/release/meltova}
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

input_count=$(samtools view -c "$bam")
reference=""
for t in "${threads[@]}"; do
  /usr/bin/time -f "threads=$t wall=%es user=%Us sys=%Ss peak_rss=%MKB" "$meltova" bam standard "$bam" "$calls" \
    --fasta-file "$sample/ref.fa" -o "$work/out-$t.bam" --threads "$t" 2>&1 >/dev/null | grep '^threads='
  reads=$(samtools view "$work/out-$t.bam" | md5sum)
  [[ -z $reference ]] && reference=$reads
  [[ $reads == "$reference" ]] || { echo "bench-bam: $t threads wrote other reads" >&2; exit 1; }
  count=$(samtools view -c "$work/out-$t.bam")
  ((count == input_count)) || { echo "bench-bam: $t threads wrote $count of $input_count reads" >&2; exit 1; }
  rm -f "$work/out-$t.bam"
done
echo "$input_count reads, the same for all runs"
