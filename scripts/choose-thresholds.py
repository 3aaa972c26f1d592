#!/usr/bin/python3
"""Chooses one ML threshold per forest from `meltova call --all` runs of validation samples at several depths.

Usage: /usr/bin/python3 scripts/choose-thresholds.py DIR CALLS.vcf.gz [DIR CALLS.vcf.gz...]

DIR holds a meltova-sim data set (ref.fa, truth.vcf.gz) and CALLS.vcf.gz its calls with --all. As in
scripts/sweep-threshold.py, the alleles are the one-base alleles of the records that fail no filter but
"low_ml_score", genotypes aside, with their scores (FORMAT ML); an allele passes a threshold when its score reaches
it. Each allele goes to the forest that scored it, told from the reference: a C to T at the C of a CpG or a G to A at
its G to cpg, an allele that makes a CpG with a reference neighbour to denovo, any other to others.

Of every triple of thresholds (cpg, denovo, others) from 0.01 to 0.99 in steps of 0.01 that keeps the precision of
the alleles at reference CpGs (whichever forest scored them) at MIN_CPG_PRECISION or more on every sample, takes the
one with the best mean F1 of SNV alleles over the samples; of equal means, the one whose thresholds lie nearest 0.5
in sum (the least moved from the calibration the scores come from), and of those the lowest cpg threshold, then
denovo, then others. Prints tab-separated rows: per sample "sample", DIR, true positives, false positives, false
negatives, precision, recall, F1 and the precision at reference CpGs at the chosen triple, then "chosen", the three
thresholds and the mean F1.
"""

import sys

import numpy
import pysam

from scored_alleles import scored_alleles, truth_alleles

FORESTS = ("cpg", "denovo", "others")
GRID = numpy.round(numpy.arange(1, 100) / 100, 2)
# Methylation read as a C to T or G to A SNV shows as false alleles at reference CpGs, most at low depth.
MIN_CPG_PRECISION = 0.975


def forest_of(at_cpg, before, ref, after, alt):
    """The forest that scores the allele `alt` of `ref` between the reference bases `before` and `after`."""
    if at_cpg and ((ref == "C" and alt == "T") or (ref == "G" and alt == "A")):
        return 0
    if (alt == "C" and after == "G") or (alt == "G" and before == "C"):
        return 1
    return 2


def passing_counts(directory, calls):
    """The alleles passing each threshold, of shape (all or at reference CpGs, true or false, forest, threshold),
    and the number of true alleles."""
    truth = truth_alleles(f"{directory}/truth.vcf.gz")
    fasta = pysam.FastaFile(f"{directory}/ref.fa")
    counts = numpy.zeros((2, 2, len(FORESTS), len(GRID)), dtype=numpy.int64)
    for contig, pos, ref, alt, score in scored_alleles(calls):
        ref = ref.upper()
        before = fasta.fetch(contig, pos - 2, pos - 1).upper() if pos > 1 else "N"
        after = fasta.fetch(contig, pos, pos + 1).upper() or "N"
        at_cpg = (ref == "C" and after == "G") or (ref == "G" and before == "C")
        forest = forest_of(at_cpg, before, ref, after, alt)
        passes = GRID <= score
        false = int((contig, pos, alt) not in truth)
        counts[0, false, forest] += passes
        if at_cpg:
            counts[1, false, forest] += passes
    return counts, len(truth)


def over_triples(per_forest):
    """The sums over the forests of every triple of thresholds, of shape (threshold,) * 3."""
    return per_forest[0][:, None, None] + per_forest[1][None, :, None] + per_forest[2][None, None, :]


def rates(counts, n_true):
    """F1 of all alleles and precision at reference CpGs (1 where none passes) of every triple of thresholds."""
    tp, fp = over_triples(counts[0, 0]), over_triples(counts[0, 1])
    cpg_tp, cpg_fp = over_triples(counts[1, 0]), over_triples(counts[1, 1])
    cpg_passed = cpg_tp + cpg_fp
    return 2 * tp / (tp + fp + n_true), numpy.where(cpg_passed > 0, cpg_tp / numpy.maximum(cpg_passed, 1), 1.0)


def main():
    if len(sys.argv) < 3 or len(sys.argv) % 2 == 0:
        sys.exit(__doc__)
    samples = [(d, *passing_counts(d, c)) for d, c in zip(sys.argv[1::2], sys.argv[2::2])]
    mean = numpy.zeros((len(GRID),) * 3)
    allowed = numpy.ones(mean.shape, dtype=bool)
    for _, counts, n_true in samples:
        f1, cpg_precision = rates(counts, n_true)
        mean += f1 / len(samples)
        allowed &= cpg_precision >= MIN_CPG_PRECISION
    mean = numpy.where(allowed, mean, -1.0)
    moved = numpy.abs(GRID - 0.5)
    moved = over_triples((moved, moved, moved))
    chosen = numpy.unravel_index(numpy.argmin(numpy.where(mean == mean.max(), moved, numpy.inf)), mean.shape)
    for directory, counts, n_true in samples:
        tp, fp, cpg_tp, cpg_fp = (sum(int(c[f][i]) for f, i in enumerate(chosen)) for c in counts.reshape(4, 3, -1))
        precision = tp / (tp + fp) if tp + fp else 0.0
        cpg_precision = cpg_tp / (cpg_tp + cpg_fp) if cpg_tp + cpg_fp else 1.0
        row = ("sample", directory, tp, fp, n_true - tp, precision, tp / n_true, 2 * tp / (tp + fp + n_true))
        print("\t".join(map(str, (*row, cpg_precision))))
    print("\t".join(map(str, ("chosen", *(f"{GRID[i]:.2f}" for i in chosen), float(mean[chosen])))))


if __name__ == "__main__":
    main()
