#!/usr/bin/env bash
# Remakes the seed corpus under fuzz/corpus/ from the program's own outputs on a few short stretches of a simulated
# sample: the record stream (decompressed, and whole files of joined streams), VCF and calls BED of `call`, the
# records of `bam standard` and `bam legacy`, and small models cut from the built-in one.
#
# Usage: fuzz/make-corpus.sh SAMPLE_DIR [MELTOVA]
#   SAMPLE_DIR  a directory made by scripts/make-dataset.sh (aligned.bam and ref.fa)
#   MELTOVA     the program (default: build/release/meltova)
set -euo pipefail
cd "$(dirname "$0")/.."

sample=$1
meltova=$(realpath "${2:-build/release/meltova}")
corpus=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in fuzz_record_stream fuzz_model fuzz_region_string fuzz_calls_bed fuzz_vcf_records fuzz_bam_aux; do
  rm -rf "${corpus:?}/$target"
  mkdir -p "$corpus/$target"
done

# Short stretches holding variants and CpGs.
regions=(chr1:2010-2025 chr1:4538-4550 chr1:2195-2210)
n=0
for region in "${regions[@]}"; do
  out=$work/$n
  "$meltova" call "$sample/aligned.bam" --fasta-file "$sample/ref.fa" --region "$region" --threads 1 \
    -o "$out.mpk.lz4" --bed "$out.bed.gz" 2>/dev/null
  "$meltova" call "$sample/aligned.bam" --fasta-file "$sample/ref.fa" --region "$region" --threads 1 --all \
    -o "$out.vcf" 2>/dev/null
  lz4 -dc "$out.mpk.lz4" >"$corpus/fuzz_record_stream/stream-$n"
  bgzip -dc "$out.bed.gz" >"$corpus/fuzz_calls_bed/calls-$n.bed"
  cp "$out.vcf" "$corpus/fuzz_vcf_records/calls-$n.vcf"
  for mode in standard legacy; do
    "$meltova" bam "$mode" "$sample/aligned.bam" "$out.bed.gz" --fasta-file "$sample/ref.fa" --region "$region" \
      --threads 1 -o "$out.$mode.bam" 2>/dev/null
    samtools view -u "$out.$mode.bam" | /usr/bin/python3 fuzz/seeds.py bam-records \
      "$corpus/fuzz_bam_aux/$mode-$n" 4
  done
  echo "$region" >"$corpus/fuzz_region_string/region-$n"
  n=$((n + 1))
done
# Whole files as shards joined with `cat` are: two streams, and two with a skippable frame between them. The frames
# carry no checksum, so that a changed byte of a block reaches the decoder.
frame() { lz4 -q -c --no-frame-crc "$corpus/fuzz_record_stream/stream-$1"; }
{ frame 0; frame 1; } >"$corpus/fuzz_record_stream/joined-01"
{ frame 1; printf '\x50\x2a\x4d\x18\x04\x00\x00\x00abcd'; frame 2; } >"$corpus/fuzz_record_stream/joined-skippable-12"
bcftools view -Ou "$work/0.vcf" >"$corpus/fuzz_vcf_records/calls-0.bcf"
bgzip -c "$work/1.vcf" >"$corpus/fuzz_vcf_records/calls-1.vcf.gz"
printf 'chr1' >"$corpus/fuzz_region_string/contig"
printf 'chr2:1000' >"$corpus/fuzz_region_string/start"
printf ' chrUn_KI270302v1:1-4294967295\n' >"$corpus/fuzz_region_string/spaces"

lz4 -dc models/default.mpk.lz4 | /usr/bin/python3 fuzz/seeds.py model "$corpus/fuzz_model"
du -sh "$corpus"
