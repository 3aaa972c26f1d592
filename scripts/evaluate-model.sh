#!/usr/bin/env bash
# Measures a combined model on simulated TAPS samples that the training never saw (other seeds than those of
# scripts/train-default-model.sh, and settings within and at the edges of its corpus): calls each sample with the model and
# with --no-ml and prints, per SNV class (at a reference CpG, forming a de novo CpG, other, all), precision, recall,
# F1 and genotype concordance against the simulator's truth, and the Pearson r of the called CpG methylation
# levels against the true ones. A last row for the model, "verify_all", gives the overall counts of `meltova verify`,
# which takes every alternative allele of a PASS record, whether or not its genotype holds it (with --no-ml, the
# records keep their unscored candidate alleles under the genotype 0/0, which verify would count as calls).
#
# With --sweep, the model also calls each sample with --all, and rows "sweep" give the counts of SNV alleles at each
# ML threshold of SWEEP_AT, at the best threshold over the scores, and for a perfect ranking of the scores
# (scripts/sweep-threshold.py; a report only: the held-out samples choose nothing).
#
# Usage: scripts/evaluate-model.sh [--model FILE] [--work DIR] [--sweep] [SAMPLE...]
#   --model FILE  the model to measure (default: the built-in model)
#   --work DIR    where the samples and calls are kept and reused (default: build/model-evaluation)
#   --sweep       add the threshold sweep of each sample
#   SAMPLE        any of 10x 15x 30x 45x lowconv (default: all), or val10, val10b, val15, val30 or val45, the
#                 validation samples of scripts/train-default-model.sh
# Environment: THREADS   threads for simulation, alignment and calling (default: all processors)
#              SWEEP_AT  the thresholds of --sweep (default: 0.2 0.3 0.4 0.5 0.55 0.6 0.7 0.8)
# Needs the release build (meltova and meltova-sim).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/model-evaluation
model=()
samples=()
sweep=false
while (($#)); do
  case $1 in
    --model) model=(--model "$(realpath "$2")"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --sweep) sweep=true; shift ;;
    -h | --help) sed -n '2,24s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) sed -n '2,24s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    *) samples+=("$1"); shift ;;
  esac
done
((${#samples[@]})) || samples=(10x 15x 30x 45x lowconv)
threads=${THREADS:-$(nproc)}
meltova=$root/build/release/meltova
export MELTOVA_SIM=${MELTOVA_SIM:-$root/build/release/tools/simulator/meltova-sim}
for tool in "$meltova" "$MELTOVA_SIM"; do
  [[ -x $tool ]] || { echo "evaluate-model: $tool is missing; build the release tree first" >&2; exit 1; }
done

# The held-out samples: seeds that neither the corpus nor the validation samples use; 10x, 15x and 45x lie within
# the corpus's depths, lowconv at its lowest conversion efficiency and its highest false conversion, both at once.
# val10, val10b, val15, val30 and val45 are the training's validation samples.
options_of() {
  case $1 in
    10x) echo "--seed 15 --genome-size 3000000 --contigs 4 --depth 10" ;;
    30x) echo "--seed 11 --genome-size 3000000 --contigs 4 --depth 30" ;;
    15x) echo "--seed 12 --genome-size 2000000 --contigs 3 --depth 15" ;;
    45x) echo "--seed 13 --genome-size 1000000 --contigs 2 --depth 45" ;;
    lowconv) echo "--seed 14 --genome-size 1000000 --contigs 2 --depth 30 --conversion-efficiency 0.88 --false-conversion 0.006" ;;
    val10) echo "--seed 22 --genome-size 4000000 --contigs 5 --depth 10" ;;
    val10b) echo "--seed 25 --genome-size 4000000 --contigs 5 --depth 10" ;;
    val15) echo "--seed 23 --genome-size 3000000 --contigs 4 --depth 15 --conversion-efficiency 0.93" ;;
    val30) echo "--seed 21 --genome-size 3000000 --contigs 4 --depth 30" ;;
    val45) echo "--seed 24 --genome-size 1500000 --contigs 3 --depth 45" ;;
    *)
      echo "evaluate-model: unknown sample $1 (10x, 15x, 30x, 45x, lowconv, val10, val10b, val15, val30 or val45)" >&2
      return 1
      ;;
  esac
}

mkdir -p "$work"
# Calls are kept per program and model, so that a rebuilt program or another model is called afresh.
program_tag=$(md5sum <"$meltova" | cut -c1-12)
model_tag=$(cat "$meltova" "${model[1]:-/dev/null}" | md5sum | cut -c1-12)
printf 'sample\tcaller\tclass\ttp\tfp\tfn\tprecision\trecall\tf1\tgt_concordance\n'
for sample in "${samples[@]}"; do
  options=$(options_of "$sample")
  data=$work/$sample
  if [[ ! -s $data/aligned.bam.bai ]]; then
    echo "evaluate-model: making sample $sample" >&2
    rm -rf "$data"
    # shellcheck disable=SC2086  # the options are words
    THREADS=$threads "$root/scripts/make-dataset.sh" "$data" $options >/dev/null
  fi
  for caller in model no-ml; do
    if [[ $caller == model ]]; then
      args=("${model[@]}")
      calls=$data/calls-model-$model_tag
    else
      args=(--no-ml)
      calls=$data/calls-no-ml-$program_tag
    fi
    if [[ ! -s $calls.bed ]]; then
      "$meltova" call "$data/aligned.bam" --fasta-file "$data/ref.fa" --threads "$threads" "${args[@]}" \
        -o "$calls.vcf.gz" --bed "$calls.bed.tmp" 2>"$calls.log"
      mv "$calls.bed.tmp" "$calls.bed"
    fi
    /usr/bin/python3 "$root/scripts/compare-calls.py" "$data" "$calls.vcf.gz" "$calls.bed" "$sample"$'\t'"$caller"
    [[ $caller == model ]] || continue
    "$meltova" verify "$calls.vcf.gz" --truth "$data/truth.vcf.gz" --threads "$threads" \
      --output-json "$calls.verify.json" >/dev/null 2>"$calls.verify.log" || {
      cat "$calls.verify.log" >&2
      exit 1
    }
    /usr/bin/python3 -c '
import json
import sys
m = json.load(open(sys.argv[1]))["variants"]["predictions_vs_truth"]
print("{}\tverify_all\t{tp}\t{fp}\t{fn_count}\t{precision:.4f}\t{recall:.4f}\t{f1:.4f}\t.".format(sys.argv[2], **m))
' "$calls.verify.json" "$sample"$'\t'"$caller"
  done
  $sweep || continue
  scored=$data/calls-model-all-$model_tag
  if [[ ! -s $scored.vcf.gz ]]; then
    "$meltova" call "$data/aligned.bam" --fasta-file "$data/ref.fa" --threads "$threads" "${model[@]}" --all \
      -o "$scored.tmp.vcf.gz" 2>"$scored.log"
    mv "$scored.tmp.vcf.gz.tbi" "$scored.vcf.gz.tbi"
    mv "$scored.tmp.vcf.gz" "$scored.vcf.gz"
  fi
  # shellcheck disable=SC2086  # the thresholds are words
  /usr/bin/python3 "$root/scripts/sweep-threshold.py" "$data/truth.vcf.gz" "$scored.vcf.gz" \
    ${SWEEP_AT:-0.2 0.3 0.4 0.5 0.55 0.6 0.7 0.8} |
    awk -F '\t' -v sample="$sample" '{
      at = $2 == "." ? "" : sprintf(" %.4g", $2)
      printf "%s\tsweep\t%s%s\t%d\t%d\t%d\t%.4f\t%.4f\t%.4f\t.\n", sample, $1, at, $3, $4, $5, $6, $7, $8
    }'
done
