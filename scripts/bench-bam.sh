#!/usr/bin/env bash
# Measures whole `meltova bam standard` runs on an aligned sample for several thread counts: wall time and peak
# memory, and checks that every run writes the same reads (`samtools view`) and as many as the input holds.
#
# Usage: scripts/bench-bam.sh SAMPLE_DIR [THREADS...]    (defaults: 2 8 16)
#   SAMPLE_DIR holds aligned.bam and ref.fa (scripts/make-dataset.sh); the calls come from one `meltova call` run,
#   or from CALLS (a calls BED with its tabix index).
# Needs the release build (cmake --build build/release --target meltova).
set -euo pipefail
cd "$(dirname "$0")/.."

(($# >= 1)) || { sed -n '2,8s/^# \{0,1\}//p' "$0" >&2; exit 2; }
sample=$1
shift
threads=("$@")
((${#threads[@]})) || threads=(2 8 16)
meltova=./build/release/meltova

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
calls=${CALLS:-}
if [[ -z $calls ]]; then
  calls=$work/calls.bed.gz
  "$meltova" call "$sample/aligned.bam" --fasta-file "$sample/ref.fa" --bed "$calls" -o "$work/calls.bcf" \
    --threads "$(nproc)" 2>/dev/null
fi

input_count=$(samtools view -c "$sample/aligned.bam")
reference=""
for t in "${threads[@]}"; do
  /usr/bin/time -f "threads=$t wall=%es peak_rss=%MKB" "$meltova" bam standard "$sample/aligned.bam" "$calls" \
    --fasta-file "$sample/ref.fa" -o "$work/out-$t.bam" --threads "$t" 2>&1 >/dev/null | grep '^threads='
  reads=$(samtools view "$work/out-$t.bam" | md5sum)
  [[ -z $reference ]] && reference=$reads
  [[ $reads == "$reference" ]] || { echo "bench-bam: $t threads wrote other reads" >&2; exit 1; }
  count=$(samtools view -c "$work/out-$t.bam")
  ((count == input_count)) || { echo "bench-bam: $t threads wrote $count of $input_count reads" >&2; exit 1; }
done
echo "$input_count reads, the same for all runs"
