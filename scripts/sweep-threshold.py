#!/usr/bin/python3
"""Sweeps the ML threshold over the scores of a `meltova call --all` run against the truth of a meltova-sim data set.

Usage: /usr/bin/python3 scripts/sweep-threshold.py TRUTH.vcf.gz CALLS.vcf.gz [THRESHOLD...]

Takes the one-base alleles of the records that fail no filter but "low_ml_score", genotypes aside, with their
scores (FORMAT ML); an allele passes a threshold when its score reaches it, and alleles of equal score pass
together. A true allele is a one-base alternative allele of the truth at the same position. Prints tab-separated
rows of what, threshold, true positives, false positives, false negatives, precision, recall and F1 (numbers in full
precision):
  best     the score at which F1 is best (the first of equal F1s from the top)
  at       each THRESHOLD given
  perfect  every scored true allele passes and no false one: the best that any ranking of these scores can reach
"""

import sys

from scored_alleles import scored_alleles, truth_alleles


def ranked(path, truth):
    """(score, true) of every scored allele, highest score first."""
    return sorted(((s, (c, p, a) in truth) for c, p, _, a, s in scored_alleles(path)), reverse=True)


def row(what, threshold, tp, fp, n_true):
    fn = n_true - tp
    precision = tp / (tp + fp) if tp + fp else 0.0
    recall = tp / n_true if n_true else 0.0
    f1 = 2 * tp / (2 * tp + fp + fn) if tp + fp + fn else 0.0
    return "\t".join(map(str, (what, threshold, tp, fp, fn, precision, recall, f1)))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    truth = truth_alleles(sys.argv[1])
    scored = ranked(sys.argv[2], truth)
    thresholds = [float(t) for t in sys.argv[3:]]

    best = (0.0, 1.0, 0, 0)
    tp = fp = 0
    for i, (s, t) in enumerate(scored):
        tp += t
        fp += not t
        if i + 1 < len(scored) and scored[i + 1][0] == s:
            continue
        f1 = 2 * tp / (2 * tp + fp + len(truth) - tp)
        if f1 > best[0]:
            best = (f1, s, tp, fp)
    print(row("best", best[1], best[2], best[3], len(truth)))
    for threshold in thresholds:
        passed = [t for s, t in scored if s >= threshold]
        print(row("at", threshold, sum(passed), len(passed) - sum(passed), len(truth)))
    print(row("perfect", ".", sum(t for _, t in scored), 0, len(truth)))


if __name__ == "__main__":
    main()
