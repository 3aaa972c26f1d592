#!/usr/bin/env bash
# Rebuilds the built-in model (models/default.mpk.lz4) from nothing but the project: simulates a training corpus of
# TAPS samples with tools/simulator, aligns each with scripts/make-dataset.sh (bwa mem, duplicates marked), joins the
# samples into one genome, trains the three forests with `meltova ml train`, calibrates them, moves each forest's
# score 0.5 to its threshold of the best mean F1 over validation samples at 10x to 45x, checks the result and writes
# the file.
# The same seeds give the same file, byte for byte.
#
# Usage: scripts/train-default-model.sh [WORK_DIR]      (default: build/model-corpus)
# Environment: THREADS       threads for simulation, alignment and training (default: all processors)
#              OUTPUT        the model file to write (default: models/default.mpk.lz4)
#              SEED          `ml train --seed` (default: 1)
#              N_TREES       trees per forest (default: 200)
#              MAX_FEATURES  features tried per split (default: 10)
#              N_POSITIVE    positive examples per forest at most (default: 64000)
#              N_NEGATIVE    negative examples per forest at most (default: 512000)
# Needs the release build (meltova and meltova-sim). Samples already made in WORK_DIR with the same options are reused.
set -euo pipefail

if (($# > 1)) || [[ ${1:-} == -* ]]; then
  sed -n '2,17s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/model-corpus}")
output=$(realpath -m "${OUTPUT:-$root/models/default.mpk.lz4}")
threads=${THREADS:-$(nproc)}
n_trees=${N_TREES:-200}
meltova=$root/build/release/meltova
export MELTOVA_SIM=${MELTOVA_SIM:-$root/build/release/tools/simulator/meltova-sim}
missing() {
  echo "train-default-model: $1 is missing; build the release tree first" >&2
  exit 1
}
[[ -x $MELTOVA_SIM ]] || missing "$MELTOVA_SIM"

# The corpus: one line per sample, its name and its simulator options. The samples spread depth (8x to 60x; over two
# thirds of the genome at 8x to 15x, where methylation is most easily taken for a C to T or G to A SNV), conversion
# efficiency and false conversion, base qualities, fragment lengths, duplicate rates, methylation
# (intermediate, allele-specific, hemimethylated) and repeats. The held-out samples of scripts/evaluate-model.sh use
# other seeds.
corpus=(
  "d10 --seed 101 --genome-size 4000000 --contigs 5 --depth 10 --snv-rate 0.0015"
  "d20 --seed 102 --genome-size 4000000 --contigs 5 --depth 20 --conversion-efficiency 0.93 --false-conversion 0.005
       --quality-start 33 --quality-end 24 --quality-sd 4 --fragment-mean 240 --fragment-sd 50 --duplicate-rate 0.12"
  "d30 --seed 103 --genome-size 1500000 --contigs 3 --depth 30 --conversion-efficiency 0.99 --false-conversion 0.001
       --fragment-mean 420 --fragment-sd 90 --intermediate-fraction 0.3 --allele-specific-fraction 0.15
       --snv-rate 0.002"
  "d40 --seed 104 --genome-size 1000000 --contigs 2 --depth 40 --conversion-efficiency 0.95 --false-conversion 0.003
       --short-repeat-spacing 1500 --long-repeat-spacing 25000 --repeat-divergence-min 0.005 --duplicate-rate 0.25
       --hemimethylated-fraction 0.08 --snv-rate 0.002"
  "d60 --seed 105 --genome-size 750000 --contigs 2 --depth 60 --quality-sd 5 --low-quality-tail-fraction 0.2
       --read2-quality-drop 4 --methylation-high-level 0.75 --intermediate-fraction 0.25 --snv-rate 0.002"
  "d25 --seed 106 --genome-size 1500000 --contigs 3 --depth 25 --conversion-efficiency 0.90 --false-conversion 0.004
       --gc 0.45 --island-spacing 50000 --allele-specific-fraction 0.1 --fragment-mean 300 --fragment-sd 100
       --snv-rate 0.002"
  "d12 --seed 107 --genome-size 5000000 --contigs 6 --depth 12 --false-conversion 0.006 --snv-rate 0.002"
  "d15 --seed 108 --genome-size 4000000 --contigs 5 --depth 15 --conversion-efficiency 0.88 --intermediate-fraction 0.25
       --allele-specific-fraction 0.1 --fragment-mean 260 --fragment-sd 80 --snv-rate 0.002"
  "d18 --seed 109 --genome-size 3000000 --contigs 4 --depth 18 --short-repeat-spacing 2000 --long-repeat-spacing 30000
       --repeat-divergence-min 0.01 --duplicate-rate 0.15 --quality-end 26 --snv-rate 0.002"
  "d14 --seed 110 --genome-size 3000000 --contigs 4 --depth 14 --snv-rate 0.002"
  "d32 --seed 111 --genome-size 2000000 --contigs 3 --depth 32 --snv-rate 0.002"
  "d50 --seed 112 --genome-size 1500000 --contigs 3 --depth 50 --false-conversion 0.004 --hemimethylated-fraction 0.05
       --intermediate-fraction 0.2 --allele-specific-fraction 0.05 --fragment-mean 380 --fragment-sd 80
       --snv-rate 0.002"
  "d45 --seed 113 --genome-size 1500000 --contigs 3 --depth 45 --conversion-efficiency 0.92 --short-repeat-spacing 2000
       --repeat-divergence-min 0.01 --duplicate-rate 0.2 --low-quality-tail-fraction 0.15 --quality-sd 4
       --snv-rate 0.002"
  "d8 --seed 114 --genome-size 4000000 --contigs 5 --depth 8 --snv-rate 0.002"
  "d9 --seed 115 --genome-size 4000000 --contigs 5 --depth 9 --conversion-efficiency 0.92 --false-conversion 0.004
       --quality-sd 4 --duplicate-rate 0.15 --snv-rate 0.002"
  "d10m --seed 116 --genome-size 4000000 --contigs 5 --depth 10 --conversion-efficiency 0.99 --false-conversion 0.001
       --methylation-high-level 0.95 --hemimethylated-fraction 0.05 --snv-rate 0.002"
  "d11 --seed 117 --genome-size 4000000 --contigs 5 --depth 11 --conversion-efficiency 0.95 --false-conversion 0.003
       --quality-start 33 --quality-end 24 --quality-sd 4 --fragment-mean 240 --fragment-sd 50 --duplicate-rate 0.1
       --intermediate-fraction 0.2 --snv-rate 0.002"
  "d13 --seed 118 --genome-size 3000000 --contigs 4 --depth 13 --conversion-efficiency 0.90 --false-conversion 0.005
       --low-quality-tail-fraction 0.15 --read2-quality-drop 4 --allele-specific-fraction 0.1 --snv-rate 0.002"
  "d8r --seed 119 --genome-size 3000000 --contigs 4 --depth 8 --short-repeat-spacing 2000 --repeat-divergence-min 0.01
       --duplicate-rate 0.25 --quality-end 26 --snv-rate 0.002"
  "d12c --seed 120 --genome-size 3000000 --contigs 4 --depth 12 --conversion-efficiency 0.93 --false-conversion 0.005
       --fragment-mean 280 --fragment-sd 90 --duplicate-rate 0.08 --snv-rate 0.002"
)

# A sample, or the joined corpus, is reused only when it was made from the same options: they are written beside it
# once it is complete, so that an edited corpus or an interrupted run is made afresh. A remade sample is joined
# afresh too.
made_from() { [[ -s $1/made-from && $(<"$1/made-from") == "$2" ]]; }
make_sample() {
  local dir=$1
  shift
  rm -rf "$dir"
  THREADS=$threads "$root/scripts/make-dataset.sh" "$dir" "$@" >/dev/null
  echo "$*" >"$dir/made-from"
}

mkdir -p "$work"
corpus_options=""
remade=false
for entry in "${corpus[@]}"; do
  read -r -d '' -a words <<<"$entry" || true
  name=${words[0]}
  corpus_options+="${corpus_options:+$'\n'}${words[*]}"
  if made_from "$work/$name" "${words[*]:1}"; then
    echo "train-default-model: reusing sample $name" >&2
    continue
  fi
  echo "train-default-model: making sample $name" >&2
  make_sample "$work/$name" "${words[@]:1}"
  remade=true
done

# Join the samples into one genome (the contigs take the sample's name as a prefix): `ml train` reads one BAM.
joined=$work/joined
if $remade || ! made_from "$joined" "$corpus_options"; then
  echo "train-default-model: joining the samples" >&2
  rm -rf "$joined"
  mkdir -p "$joined"
  parts=()
  for entry in "${corpus[@]}"; do
    name=${entry%% *}
    sample=$work/$name
    sed "s/^>/>${name}_/" "$sample/ref.fa" >>"$joined/ref.fa"
    samtools view -H "$sample/aligned.bam" | sed "s/\tSN:/\tSN:${name}_/" >"$joined/$name.header.sam"
    samtools reheader "$joined/$name.header.sam" "$sample/aligned.bam" >"$joined/$name.bam"
    cut -f1 "$sample/ref.fa.fai" | sed "s/.*/& ${name}_&/" >"$joined/$name.contigs"
    bcftools annotate --rename-chrs "$joined/$name.contigs" -Oz -o "$joined/$name.vcf.gz" "$sample/truth.vcf.gz"
    bcftools index "$joined/$name.vcf.gz"
    parts+=("$name")
  done
  samtools faidx "$joined/ref.fa"
  (cd "$joined" && samtools merge -c -p -@ "$threads" -o aligned.bam "${parts[@]/%/.bam}")
  samtools index "$joined/aligned.bam"
  (cd "$joined" && bcftools concat -Oz -o truth.vcf.gz "${parts[@]/%/.vcf.gz}")
  bcftools index "$joined/truth.vcf.gz"
  for name in "${parts[@]}"; do rm "$joined/$name".*; done
  echo "$corpus_options" >"$joined/made-from"
fi

[[ -x $meltova ]] || missing "$meltova"
trained=$work/model.mpk.lz4
echo "train-default-model: training on $threads threads" >&2
"$meltova" ml train "$joined/aligned.bam" --fasta-file "$joined/ref.fa" "$joined/truth.vcf.gz" -o "$trained" \
  --threads "$threads" --n-trees "$n_trees" --max-features "${MAX_FEATURES:-10}" --n-positive "${N_POSITIVE:-64000}" \
  --n-negative "${N_NEGATIVE:-512000}" --ml-features standard --seed "${SEED:-1}" \
  2>&1 | tee "$work/train.log" >&2

# Rewrites the model $1 as $2 with each Platt pair's intercept b moved: $3, $4 and $5 (cpg, denovo, other) are each
# a comma-separated list of terms added to b in order. The pairs are the last values of the model; the frame is
# rewritten as `ml train` writes it (level 16, linked 64 KiB blocks, block and content checksums).
move_intercepts() {
  lz4 -dc "$1" | /usr/bin/python3 -c '
import struct
import sys

assert len(sys.argv) == 4, "one list of terms per forest"
content = bytearray(sys.stdin.buffer.read())
tail = len(content) - 9 - 3 * 19
assert content[-9:] == b"\xa8Standard", "the model does not end with its feature set"
for i, (name, terms) in enumerate(zip(("cpg", "denovo", "other"), sys.argv[1:])):
    at = tail + 19 * i
    assert content[at] == 0x92 and content[at + 1] == 0xCB and content[at + 10] == 0xCB, "unexpected Platt layout"
    a, b = struct.unpack(">d", content[at + 2 : at + 10])[0], struct.unpack(">d", content[at + 11 : at + 19])[0]
    moved = b
    for term in terms.split(","):
        moved += float(term)
    content[at + 11 : at + 19] = struct.pack(">d", moved)
    print(f"train-default-model: {name}: Platt pair ({a:.4f}, {b:.4f}) -> ({a:.4f}, {moved:.4f})", file=sys.stderr)
sys.stdout.buffer.write(content)
' "${@:3}" | lz4 -q -16 -B4 -BD -BX -f - "$2"
}

# Calibrate for the class balance of a genome: the forests and their Platt pairs saw the subsampled examples, in
# which true variants are far more common than among the candidates (1 in 5 to 7 instead of about 1 in 100 at
# CpGs), so each pair's intercept b moves by the difference of the two log-odds. Most samples plant more SNVs than
# the simulator's default of 1 per 1000 bases, the density of a human genome: the true variants count at that
# density (scaled by the corpus's default-density share of its planted SNVs) against the candidates' negatives.
density=$(for entry in "${corpus[@]}"; do
  read -r -d '' -a words <<<"$entry" || true
  size=2000000 rate=0.001
  for ((i = 1; i + 1 < ${#words[@]}; i++)); do
    case ${words[i]} in
      --genome-size) size=${words[i + 1]} ;;
      --snv-rate) rate=${words[i + 1]} ;;
    esac
  done
  echo "$size $rate"
done | awk '{ planted += $1 * $2; default += $1 * 0.001 } END { printf "%.6f", default / planted }')
# Per forest, the subsampled log-odds and minus the natural ones, exactly as Python prints them.
terms=$(/usr/bin/python3 -c '
import math
import re
import sys

log = re.sub(r"\x1b\[[0-9;]*m", "", open(sys.argv[1]).read())
density = float(sys.argv[2])
collected = dict((k, int(v)) for k, v in re.findall(r"(\w+)=(\d+)", re.search(r"Collected training examples (.*)", log)[1]))
subsampled = re.findall(r"Subsampled to \d+ examples \((\d+) positive, (\d+) negative\)", log)
terms = []
for name, (positive, negative) in zip(("cpg", "denovo", "other"), subsampled):
    true = collected[name + "_true"]
    terms.append(f"{math.log(int(positive) / int(negative))!r},{-math.log(true * density / (collected[name] - true))!r}")
print(" ".join(terms))
' "$work/train.log" "$density")
read -r -a balance <<<"$terms"
calibrated=$work/model.calibrated.mpk.lz4
move_intercepts "$trained" "$calibrated" "${balance[@]}"

# Choose the thresholds on validation samples at four depths (two at 10x, where methylation is most often taken for
# an SNV) that neither the corpus nor scripts/evaluate-model.sh uses: call each with the calibrated model and --all,
# and take the thresholds of the three forests (0.01 to 0.99 in steps of 0.01) at which the mean F1 of SNV alleles
# over the samples is best while the precision at reference CpGs stays at 0.975 or more on every sample
# (scripts/choose-thresholds.py: alleles whose record has no filter but "low_ml_score", the genotype ignored). Each
# forest's pair then moves its intercept by ln(t / (1 - t)) of its threshold t, so that the shifted model at 0.5
# decides as the calibrated one at t: p = 1 / (1 + exp(a m + b)) >= t exactly when a m + b <= ln((1 - t) / t).
validation=(
  "val10 --seed 22 --genome-size 4000000 --contigs 5 --depth 10"
  "val10b --seed 25 --genome-size 4000000 --contigs 5 --depth 10"
  "val15 --seed 23 --genome-size 3000000 --contigs 4 --depth 15 --conversion-efficiency 0.93"
  "val30 --seed 21 --genome-size 3000000 --contigs 4 --depth 30"
  "val45 --seed 24 --genome-size 1500000 --contigs 3 --depth 45"
)
scored=()
for entry in "${validation[@]}"; do
  read -r -a words <<<"$entry"
  name=${words[0]}
  if ! made_from "$work/$name" "${words[*]:1}"; then
    echo "train-default-model: making the validation sample $name" >&2
    make_sample "$work/$name" "${words[@]:1}"
  fi
  "$meltova" call "$work/$name/aligned.bam" --fasta-file "$work/$name/ref.fa" --model "$calibrated" --all \
    --threads "$threads" -o "$work/validation-$name.vcf.gz" 2>"$work/validation-$name.log"
  scored+=("$work/$name" "$work/validation-$name.vcf.gz")
done
/usr/bin/python3 "$root/scripts/choose-thresholds.py" "${scored[@]}" | tee "$work/thresholds.tsv" |
  awk -F '\t' '$1 == "sample" { printf "train-default-model: validation %s: P %.4f R %.4f F1 %.4f\n", $2, $6, $7, $8 }
    $1 == "chosen" { printf "train-default-model: thresholds cpg %s denovo %s others %s, mean F1 %.4f\n", $2, $3, $4, $5 }' >&2
read -r -a thresholds < <(awk -F '\t' '$1 == "chosen" { print $2, $3, $4 }' "$work/thresholds.tsv")
moves=()
for t in "${thresholds[@]}"; do
  moves+=("$(/usr/bin/python3 -c '
import math
import sys

t = float(sys.argv[1])
assert 0 < t < 1, f"threshold {t} outside (0, 1)"
print(repr(math.log(t / (1 - t))))
' "$t")")
done
shifted=$work/model.shifted.mpk.lz4
move_intercepts "$calibrated" "$shifted" "${moves[@]}"

# Check the file before it replaces the built-in model: an intact LZ4 frame holding the combined model of three
# forests of N_TREES trees on the Standard rows, each with a decreasing Platt curve.
lz4 -t "$shifted"
lz4 -dc "$shifted" | /usr/bin/python3 -c '
import sys
import msgpack
model = msgpack.unpackb(sys.stdin.buffer.read())
assert len(model) == 7 and model[6] == "Standard", "not a combined model of the Standard feature set"
for name, forest, (a, b) in zip(("cpg", "denovo", "others"), model[:3], model[3:6]):
    assert forest[0][0] == int(sys.argv[1]), f"{name}: {forest[0][0]} trees"
    assert a < 0, f"{name}: Platt pair ({a}, {b})"
    print(f"train-default-model: {name}: {forest[0][0]} trees, {forest[0][1]} features, Platt pair ({a:.4f}, {b:.4f})",
          file=sys.stderr)
' "$n_trees"
mkdir -p "$(dirname "$output")"
cp "$shifted" "$output.tmp"
mv "$output.tmp" "$output"
echo "train-default-model: wrote $output ($(stat -c %s "$output") bytes, md5 $(md5sum <"$output" | cut -c1-32))" >&2
