#!/usr/bin/env bash
# Installs dependencies, builds the release binary and the simulator and runs the main job on the built-in defaults:
# a simulated 200 kb TAPS sample (reference, aligned reads and truth from tools/simulator) is called into a VCF and a
# calls BED.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
# Only what the demo runs: the program and the read simulator, not the tests and benchmarks.
cmake --build build/release -j "$(nproc)" --target meltova meltova-sim

demo=build/demo
rm -rf "$demo"
./build/release/tools/simulator/meltova-sim --out "$demo" --genome-size 200000 --contigs 2 --seed 1
./build/release/meltova call "$demo/truth.bam" --fasta-file "$demo/ref.fa" -o "$demo/calls.vcf.gz" \
  --bed "$demo/calls.bed.gz"

echo
echo "Called positions: $(bcftools view -H "$demo/calls.vcf.gz" | wc -l) VCF records," \
  "$(bgzip -dc "$demo/calls.bed.gz" | tail -n +2 | wc -l) CpG rows in the calls BED"
echo "Outputs: $demo/calls.vcf.gz, $demo/calls.bed.gz (truth: $demo/truth.vcf.gz, $demo/methylation.bed.gz)"
