#!/usr/bin/python3
"""SNV precision and recall of a call set against a truth VCF (the simulator's truth.vcf.gz, for example).

Usage: /usr/bin/python3 scripts/snv-accuracy.py CALLS.vcf.gz TRUTH.vcf.gz [--region CHR[:START-END]]

A called SNV is a PASS record with a one-base REF and a one-base ALT that the first sample's genotype carries; a true
SNV is such a change in the truth (FILTER PASS or "."). Both are compared by contig, position, REF and ALT. Prints
one line: true positives, false positives, false negatives, precision, recall, F1.
"""

import argparse
import sys

import pysam

pysam.set_verbosity(0)


def parse_region(text):
    if not text:
        return None
    contig, _, span = text.partition(":")
    if not span:
        return contig, 1, float("inf")
    start, _, end = span.replace(",", "").partition("-")
    return contig, int(start), int(end) if end else float("inf")


def snvs(path, region, called):
    found = set()
    with pysam.VariantFile(path) as vcf:
        for record in vcf:
            if region and (record.chrom != region[0] or not region[1] <= record.pos <= region[2]):
                continue
            filters = list(record.filter.keys())
            if filters and "PASS" not in filters:
                continue
            if len(record.ref) != 1 or not record.alts:
                continue
            carried = set(range(1, len(record.alleles)))
            if called and record.samples:
                genotype = record.samples[0].get("GT") or ()
                carried = {allele for allele in genotype if allele is not None and allele > 0}
            for index in carried:
                alt = record.alleles[index]
                if len(alt) == 1 and alt in "ACGT" and alt != record.ref:
                    found.add((record.chrom, record.pos, record.ref, alt))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("calls")
    parser.add_argument("truth")
    parser.add_argument("--region")
    args = parser.parse_args()
    region = parse_region(args.region)
    calls = snvs(args.calls, region, True)
    truth = snvs(args.truth, region, False)
    tp = len(calls & truth)
    fp = len(calls - truth)
    fn = len(truth - calls)
    precision = tp / (tp + fp) if tp + fp else float("nan")
    recall = tp / (tp + fn) if tp + fn else float("nan")
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else float("nan")
    print(f"tp={tp} fp={fp} fn={fn} precision={precision:.4f} recall={recall:.4f} f1={f1:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
