#!/usr/bin/env bash
# Measures whole `meltova bam standard` runs on a sample for several thread counts: wall time, CPU time (user and
# system), minor page faults and peak memory, and checks that every run writes the same reads (`samtools view`) and
# as many as the input holds. With BASELINE, the runs of the two programs alternate (baseline, program, baseline,
# ...) so that both see the same load, and their reads must match too.
#
# Usage: scripts/bench-bam.sh SAMPLE_DIR [THREADS...]    (defaults: 2 8 16)
#   SAMPLE_DIR holds ref.fa and aligned.bam (scripts/make-dataset.sh) or truth.bam (meltova-sim alone); the calls
#   come from one `meltova call` run, or from CALLS (a calls BED with its tabix index). MELTOVA names the program
#   to measure (default: the release build, cmake --build build/release --target meltova), BASELINE another one to
#   compare it with, RUNS the runs of each program per thread count (default 1; the medians follow when above 1).
set -euo pipefail
cd "$(dirname "$0")/.."

(($# >= 1)) || { sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
sample=$1
shift
threads=("$@")
((${#threads[@]})) || threads=(2 8 16)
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
reference=""
for t in "${threads[@]}"; do
  for ((run = 1; run <= runs; run++)); do
    for program in "${programs[@]}"; do
      label=program
      [[ $program == "$baseline" ]] && label=baseline
      /usr/bin/time -f "$label threads=$t wall=%e user=%U sys=%S minflt=%R peak_rss=%M" "$program" bam standard \
        "$bam" "$calls" --fasta-file "$sample/ref.fa" -o "$work/out.bam" --threads "$t" 2>&1 >/dev/null |
        grep -E '^(baseline|program) threads=' | tee -a "$work/times"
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
if ((runs > 1)); then
  echo "medians of $runs runs:"
  /usr/bin/python3 - "$work/times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    label, *fields = line.split()
    values = dict(field.split("=") for field in fields)
    runs.setdefault((label, values.pop("threads")), []).append(values)
for (label, threads), values in runs.items():
    medians = {key: statistics.median(float(v[key]) for v in values) for key in values[0]}
    cpu = medians["user"] + medians["sys"]
    print(f"{label:8} threads={threads:>3} wall={medians['wall']:.2f}s cpu={cpu:.2f}s "
          f"(user={medians['user']:.2f}s sys={medians['sys']:.2f}s) minflt={medians['minflt']:.0f} "
          f"peak_rss={medians['peak_rss'] / 1024:.1f}MB")
PY
fi
