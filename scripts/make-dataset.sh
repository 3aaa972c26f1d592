#!/usr/bin/env bash
# Makes a realistic TAPS data set for benchmarks and model training: runs meltova-sim, aligns its reads with bwa mem,
# marks duplicates, sorts and indexes with samtools, and writes a CRAM copy. The simulator's truth (truth.vcf.gz,
# methylation.bed.gz, truth.bam) sits beside the alignments.
#
# Usage: scripts/make-dataset.sh OUT_DIR [meltova-sim options...]
#   e.g. scripts/make-dataset.sh data/sim-20mb --genome-size 20000000 --contigs 8 --seed 7
# Environment: MELTOVA_SIM  the simulator (default: the first built one under build/)
#              THREADS      threads for every step (default: all processors)
# Outputs in OUT_DIR besides the simulator's: aligned.bam(.bai), aligned.cram(.crai), the bwa index of ref.fa, logs.
set -euo pipefail

if (($# < 1)) || [[ $1 == -* ]]; then
  sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
out=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
threads=${THREADS:-$(nproc)}

sim=${MELTOVA_SIM:-}
if [[ -z $sim ]]; then
  for candidate in "$root"/build/release/tools/simulator/meltova-sim "$root"/build/*/tools/simulator/meltova-sim; do
    if [[ -x $candidate ]]; then
      sim=$candidate
      break
    fi
  done
fi
if [[ -z $sim || ! -x $sim ]]; then
  echo "make-dataset: meltova-sim not found; build it (ninja -C build/release meltova-sim) or set MELTOVA_SIM" >&2
  exit 1
fi
for tool in bwa samtools bcftools; do
  command -v "$tool" >/dev/null || { echo "make-dataset: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

"$sim" --out "$out" --threads "$threads" "$@"
cd "$out"

echo "make-dataset: indexing the reference for bwa" >&2
bwa index ref.fa 2>bwa-index.log

# A fixed batch size (-K) makes bwa mem's output independent of the thread count.
sample=$(bcftools query -l truth.vcf.gz)
read_group="@RG\tID:sim\tSM:${sample}\tLB:${sample}-lib\tPL:ILLUMINA"
echo "make-dataset: aligning with bwa mem on $threads threads" >&2
bwa mem -t "$threads" -K 100000000 -R "$read_group" ref.fa reads_R1.fastq.gz reads_R2.fastq.gz 2>bwa-mem.log |
  samtools fixmate -m -u - - |
  samtools sort -u -@ "$threads" -T aligned.sort - |
  samtools markdup -@ "$threads" -s - aligned.bam 2>markdup.log
samtools index -@ "$threads" aligned.bam

echo "make-dataset: writing the CRAM copy" >&2
REF_PATH=: samtools view -@ "$threads" -C -T ref.fa -o aligned.cram aligned.bam
samtools index aligned.cram

samtools quickcheck truth.bam aligned.bam aligned.cram
echo "make-dataset: done: $out/aligned.bam, $out/aligned.cram" >&2
