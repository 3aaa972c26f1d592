#!/usr/bin/python3
"""Compares the calls of `meltova call` with the truth of a meltova-sim data set.

Usage: /usr/bin/python3 scripts/compare-calls.py DIR CALLS.vcf CALLS.bed LABEL

DIR holds the simulator's ref.fa, truth.vcf.gz and methylation.bed.gz. Prints one tab-separated row per SNV class
(at a reference CpG, forming a de novo CpG, other, all): true positives, false positives, false negatives, precision,
recall, F1 and genotype concordance (true positives whose called genotype is the true one), then the Pearson r of the
called CpG methylation levels against the true ones. A called SNV is a PASS record whose genotype holds a
one-base alternative allele; it matches a true SNV of the same position and alternative base.
"""

import gzip
import math
import sys

import pysam

pysam.set_verbosity(0)

CLASSES = ("ref_cpg", "denovo_cpg", "other", "all")


def snv_class(fasta, contig, pos, alt):
    """The class of the SNV `alt` at 0-based `pos`, from the reference context."""
    left = fasta.fetch(contig, max(0, pos - 1), pos + 2).upper()
    offset = 1 if pos > 0 else 0
    ref = left[offset]
    before = left[offset - 1] if offset else "N"
    after = left[offset + 1] if offset + 1 < len(left) else "N"
    if (ref == "C" and after == "G") or (ref == "G" and before == "C"):
        return "ref_cpg"
    if (alt == "C" and after == "G") or (alt == "G" and before == "C"):
        return "denovo_cpg"
    return "other"


def genotype_bases(record, sample):
    gt = sample.get("GT")
    if gt is None or any(a is None for a in gt):
        return None
    alleles = record.alleles
    return tuple(sorted(alleles[a] for a in gt))


def snvs(path, passing_only):
    """{(contig, pos, alt): genotype bases} of the one-base alternative alleles carried by each record's genotype."""
    found = {}
    with pysam.VariantFile(path) as vcf:
        for record in vcf:
            if passing_only and list(record.filter.keys()) not in ([], ["PASS"]):
                continue
            if len(record.ref) != 1 or record.alts is None:
                continue
            sample = record.samples[0]
            gt = sample.get("GT")
            if gt is None:
                continue
            bases = genotype_bases(record, sample)
            for index in set(a for a in gt if a):
                alt = record.alleles[index]
                if len(alt) == 1 and alt in "ACGT" and alt != record.ref:
                    found[(record.contig, record.pos - 1, alt)] = bases
    return found


def table(fasta, truth, calls):
    rows = {c: [0, 0, 0, 0] for c in CLASSES}  # tp, fp, fn, genotype matches
    for key in truth.keys() | calls.keys():
        cls = snv_class(fasta, *key)
        for c in (cls, "all"):
            row = rows[c]
            if key in truth and key in calls:
                row[0] += 1
                row[3] += truth[key] == calls[key]
            elif key in calls:
                row[1] += 1
            else:
                row[2] += 1
    return rows


def methylation_r(truth_bed, calls_bed):
    truth = {}
    with gzip.open(truth_bed, "rt") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.split("\t")
            if fields[3] != "reference":
                continue
            truth[(fields[0], int(fields[1]))] = (float(fields[5]) + float(fields[6])) / 2
    xs, ys = [], []
    opener = gzip.open if calls_bed.endswith(".gz") else open
    with opener(calls_bed, "rt") as f:
        header = None
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#"):
                header = fields
                continue
            row = dict(zip(header, fields))
            key = (row["#chr"], int(row["start"]))
            if key in truth and row["beta_est"] not in ("", ".", "nan"):
                xs.append(float(row["beta_est"]))
                ys.append(truth[key])
    n = len(xs)
    if n < 2:
        return float("nan"), n
    mx, my = sum(xs) / n, sum(ys) / n
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) ** 2 for x in xs)
    syy = sum((y - my) ** 2 for y in ys)
    return sxy / math.sqrt(sxx * syy), n


def ratio(a, b):
    return a / b if b else float("nan")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    data, calls_vcf, calls_bed, label = sys.argv[1:]
    fasta = pysam.FastaFile(f"{data}/ref.fa")
    truth = snvs(f"{data}/truth.vcf.gz", passing_only=False)
    calls = snvs(calls_vcf, passing_only=True)
    for cls, (tp, fp, fn, gt) in table(fasta, truth, calls).items():
        precision, recall = ratio(tp, tp + fp), ratio(tp, tp + fn)
        f1 = ratio(2 * precision * recall, precision + recall)
        print(f"{label}\t{cls}\t{tp}\t{fp}\t{fn}\t{precision:.4f}\t{recall:.4f}\t{f1:.4f}\t{ratio(gt, tp):.4f}")
    r, n = methylation_r(f"{data}/methylation.bed.gz", calls_bed)
    print(f"{label}\tmethylation_r\t{n}\t{r:.4f}")


if __name__ == "__main__":
    main()
