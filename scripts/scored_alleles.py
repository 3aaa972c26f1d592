"""The true SNV alleles of a meltova-sim data set and the scored ones of a `meltova call --all` run, for
scripts/sweep-threshold.py and scripts/choose-thresholds.py."""

import pysam

pysam.set_verbosity(0)


def truth_alleles(path):
    """{(contig, 1-based position, base)} of the truth's one-base alternative alleles at one-base references."""
    truth = set()
    for r in pysam.VariantFile(path):
        for a in r.alts or ():
            if len(r.ref) == 1 and len(a) == 1:
                truth.add((r.chrom, r.pos, a))
    return truth


def scored_alleles(path):
    """(contig, 1-based position, reference base, alternative base, score) of every scored one-base allele of the
    records that fail no filter but "low_ml_score", genotypes aside."""
    for r in pysam.VariantFile(path):
        if not set(r.filter.keys()) <= {"PASS", "low_ml_score"} or len(r.ref) != 1:
            continue
        for a, s in zip(r.alts or (), r.samples[0].get("ML") or ()):
            if len(a) == 1 and s is not None:
                yield r.chrom, r.pos, r.ref, a, s
