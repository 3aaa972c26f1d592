#!/usr/bin/env bash
# Times whole `meltova verify` runs on a large made-up VCF trio (predictions, truth, competitor) and prints records
# per second: every SNV record carries CPG/CPGnovo flags and an M5mC beta, as `call` writes them.
#
# Usage: scripts/bench-verify.sh [RECORDS [THREADS]]    (defaults: 2000000 and 4)
# Needs the release build (scripts/demo.sh or cmake --build build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

records=${1:-2000000}
threads=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One record every 7 bases over contigs of 20 Mb; the truth and the competitor differ from the predictions in
# about one record in ten (another ALT, or a beta moved by up to 0.1).
/usr/bin/python3 - "$work" "$records" <<'PY'
import random, sys
work, n = sys.argv[1], int(sys.argv[2])
contig_length = 20_000_000
contigs = (n * 7) // contig_length + 1
header = ["##fileformat=VCFv4.2", '##FILTER=<ID=PASS,Description="All filters passed">',
          '##FILTER=<ID=lowDp,Description="Low depth">']
header += [f"##contig=<ID=chr{c + 1},length={contig_length}>" for c in range(contigs)]
header += ['##INFO=<ID=CPG,Number=0,Type=Flag,Description="CpG">',
           '##INFO=<ID=CPGnovo,Number=0,Type=Flag,Description="De novo CpG">',
           '##FORMAT=<ID=M5mC,Number=.,Type=Float,Description="Methylation level">',
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tSAMPLE"]
rng = random.Random(11)
files = {name: open(f"{work}/{name}.vcf", "w") for name in ("pred", "truth", "comp")}
for f in files.values():
    f.write("\n".join(header) + "\n")
alts = {"A": "GCT", "C": "TAG", "G": "ATC", "T": "CGA"}
for i in range(n):
    position = i * 7 + 1
    chrom, pos = f"chr{position // contig_length + 1}", position % contig_length + 1
    ref = "ACGT"[i % 4]
    alt = alts[ref][0]
    info = ("CPG", "CPGnovo", ".")[i % 3]
    beta = rng.random()
    for name, f in files.items():
        a, b, filt = alt, beta, "PASS" if i % 13 else "lowDp"
        if name != "pred" and rng.random() < 0.1:
            a, b = alts[ref][1], min(1.0, max(0.0, beta + rng.uniform(-0.1, 0.1)))
        f.write(f"{chrom}\t{pos}\t.\t{ref}\t{a}\t40\t{filt}\t{info}\tM5mC\t{b:.4f}\n")
for f in files.values():
    f.close()
PY
for name in pred truth comp; do
  bcftools view --threads "$threads" -Oz -o "$work/$name.vcf.gz" "$work/$name.vcf"
  rm "$work/$name.vcf"
done

for run in "truth" "truth+competitor"; do
  options=(--truth "$work/truth.vcf.gz")
  [[ $run == "truth+competitor" ]] && options+=(--competitor "$work/comp.vcf.gz")
  start=$(date +%s.%N)
  /usr/bin/time -f "%M %U %S" -o "$work/rss" ./build/release/meltova verify "$work/pred.vcf.gz" "${options[@]}" \
    --threads "$threads" --output-json "$work/r.json" --output-html "$work/r.html" >/dev/null 2>&1
  end=$(date +%s.%N)
  if [[ $run == truth ]]; then read_records=$((2 * records)); else read_records=$((5 * records)); fi
  read -r rss user sys <"$work/rss"
  awk -v run="$run" -v n="$records" -v r="$read_records" -v s="$start" -v e="$end" -v rss="$rss" -v cpu="$user $sys" \
    'BEGIN { t = e - s; split(cpu, c, " "); printf "%s: %d records per file, %.2f s wall (%.2f s CPU), %.0f records read per second, %.2f s per million records per file, peak RSS %d MB\n", run, n, t, c[1] + c[2], r / t, t / (n / 1e6), rss / 1024 }'
done
