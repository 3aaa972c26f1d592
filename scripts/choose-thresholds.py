#!/usr/bin/python3
"""Chooses one ML threshold per forest from `meltova call --all` runs of validation samples at several depths.

Usage: /usr/bin/python3 scripts/choose-thresholds.py DIR CALLS.vcf.gz [DIR CALLS.vcf.gz...]

DIR holds a meltova-sim data set (ref.fa, truth.vcf.gz) and CALLS.vcf.gz its calls with --all. As in
scripts/sweep-threshold.py, the alleles are the one-base alleles of the records that fail no filter but
"low_ml_score", genotypes aside, with their scores (FORMAT ML); an allele passes a threshold when its score reaches
it. Each allele goes to the forest that scored it, told from the reference: a C to T at the C of a CpG or a G to A at
its G to cpg, an allele that makes a CpG with a reference neighbour to denovo, any other to others.

Of every triple of thresholds (cpg, denovo, others) from 0.01 to 0.99 in steps of 0.01, takes the one with the best
mean F1 of SNV alleles over the samples; of equal means, the one whose thresholds lie nearest 0.5 in sum (the
least moved from the calibration the scores come from), and of those the lowest cpg threshold, then denovo, then
others.
Prints tab-separated rows: per sample "sample", DIR, true positives, false positives, false negatives, precision,
recall and F1 at the chosen triple, then "chosen", the three thresholds and the mean F1.
"""

import sys

import numpy
import pysam

from scored_alleles import scored_alleles, truth_alleles

FORESTS = ("cpg", "denovo", "others")
GRID = numpy.round(numpy.arange(1, 100) / 100, 2)


def forest_of(fasta, contig, pos, ref, alt):
    """The forest that scores the allele `alt` at the 1-based `pos`."""
    before = fasta.fetch(contig, pos - 2, pos - 1).upper() if pos > 1 else "N"
    after = fasta.fetch(contig, pos, pos + 1).upper() or "N"
    if (ref == "C" and after == "G" and alt == "T") or (ref == "G" and before == "C" and alt == "A"):
        return 0
    if (alt == "C" and after == "G") or (alt == "G" and before == "C"):
        return 1
    return 2


def passing_counts(directory, calls):
    """(true positives, false positives), each of shape (forest, threshold), and the number of true alleles."""
    truth = truth_alleles(f"{directory}/truth.vcf.gz")
    fasta = pysam.FastaFile(f"{directory}/ref.fa")
    tp = numpy.zeros((len(FORESTS), len(GRID)), dtype=numpy.int64)
    fp = numpy.zeros_like(tp)
    for contig, pos, ref, alt, score in scored_alleles(calls):
        forest = forest_of(fasta, contig, pos, ref.upper(), alt)
        passes = GRID <= score
        if (contig, pos, alt) in truth:
            tp[forest] += passes
        else:
            fp[forest] += passes
    return tp, fp, len(truth)


def f1_of_triples(tp, fp, n_true):
    """F1 of every triple of thresholds, of shape (threshold,) * 3."""
    tps = tp[0][:, None, None] + tp[1][None, :, None] + tp[2][None, None, :]
    fps = fp[0][:, None, None] + fp[1][None, :, None] + fp[2][None, None, :]
    return 2 * tps / (tps + fps + n_true)


def main():
    if len(sys.argv) < 3 or len(sys.argv) % 2 == 0:
        sys.exit(__doc__)
    samples = [(d, *passing_counts(d, c)) for d, c in zip(sys.argv[1::2], sys.argv[2::2])]
    mean = sum(f1_of_triples(tp, fp, n) for _, tp, fp, n in samples) / len(samples)
    # Of equal means, the triple moved least from the calibrated 0.5.
    moved = numpy.abs(GRID - 0.5)
    moved = moved[:, None, None] + moved[None, :, None] + moved[None, None, :]
    chosen = numpy.unravel_index(numpy.argmin(numpy.where(mean == mean.max(), moved, numpy.inf)), mean.shape)
    for directory, tp, fp, n_true in samples:
        t = sum(int(tp[f][i]) for f, i in enumerate(chosen))
        f = sum(int(fp[f][i]) for f, i in enumerate(chosen))
        precision = t / (t + f) if t + f else 0.0
        recall = t / n_true if n_true else 0.0
        f1 = 2 * t / (t + f + n_true) if t + f + n_true else 0.0
        print("\t".join(map(str, ("sample", directory, t, f, n_true - t, precision, recall, f1))))
    print("\t".join(map(str, ("chosen", *(f"{GRID[i]:.2f}" for i in chosen), float(mean[chosen])))))


if __name__ == "__main__":
    main()
