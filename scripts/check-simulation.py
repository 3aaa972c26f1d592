#!/usr/bin/python3
"""Measures a meltova-sim data set against the rates it was made with and prints each figure with its expected range.

Usage: /usr/bin/python3 scripts/check-simulation.py DIR [--aligned BAM]

DIR holds the simulator's outputs (ref.fa, features.bed, truth.vcf.gz, methylation.bed.gz, truth.bam); --aligned names
a BAM made from its FASTQ by a real aligner (scripts/make-dataset.sh writes DIR/aligned.bam), which adds the mapping
quality figures. The ranges assume the simulator's default options. Exits with status 1 when a figure is out of range.
"""

import argparse
import gzip
import math
import os
import sys

import numpy as np
import pysam

BASES = np.frombuffer(b"ACGT", dtype=np.uint8)
A, C, G, T, N = (ord(b) for b in "ACGTN")
TRANSITIONS = {("A", "G"), ("G", "A"), ("C", "T"), ("T", "C")}


class Checks:
    def __init__(self):
        self.failed = []

    def show(self, name, value, low=None, high=None, fmt="{:.4f}"):
        text = fmt.format(value) if isinstance(value, float) else str(value)
        if low is None:
            print(f"  {name:<58} {text}")
            return
        ok = value is not None and not (isinstance(value, float) and math.isnan(value)) and low <= value <= high
        if not ok:
            self.failed.append(name)
        print(f"  {name:<58} {text:<12} expected {low:g}..{high:g}  {'ok' if ok else 'OUT OF RANGE'}")


def ratio(a, b):
    return a / b if b else float("nan")


def load_reference(path):
    fasta = pysam.FastaFile(path)
    return {name: np.frombuffer(fasta.fetch(name).encode(), dtype=np.uint8) for name in fasta.references}


def load_features(path):
    features = {}
    with open(path) as f:
        for line in f:
            chrom, start, end, kind, label = line.rstrip("\n").split("\t")
            features.setdefault(kind, {}).setdefault(chrom, []).append((int(start), int(end), label))
    return features


def interval_mask(length, intervals, pad=0):
    mask = np.zeros(length, dtype=bool)
    for start, end, *_ in intervals:
        mask[max(0, start - pad):min(length, end + pad)] = True
    return mask


def cpg_oe(seq, mask):
    """CpG observed/expected over the positions in mask (a CpG counts when its C is in mask)."""
    sel = mask & (seq != N)
    n = sel.sum()
    c = (sel & (seq == C)).sum()
    g = (sel & (seq == G)).sum()
    cg = (sel[:-1] & (seq[:-1] == C) & (seq[1:] == G)).sum()
    return ratio(cg * n, c * g), ratio(c + g, n)


def check_reference(checks, ref, features):
    print("Reference")
    total = sum(len(s) for s in ref.values())
    n_bases = sum(int((s == N).sum()) for s in ref.values())
    gc = sum(int(((s == C) | (s == G)).sum()) for s in ref.values())
    checks.show("length (bases)", total)
    checks.show("N bases (gaps)", n_bases)
    checks.show("GC share", gc / (total - n_bases), 0.39, 0.43)
    inside = {}
    outside = {}
    for chrom, seq in ref.items():
        islands = interval_mask(len(seq), features.get("cpg_island", {}).get(chrom, []))
        inside[chrom] = islands
        outside[chrom] = ~islands
    concat = np.concatenate(list(ref.values()))
    oe_out, _ = cpg_oe(concat, np.concatenate(list(outside.values())))
    oe_in, gc_in = cpg_oe(concat, np.concatenate(list(inside.values())))
    n_islands = sum(len(v) for v in features.get("cpg_island", {}).values())
    checks.show("CpG islands", n_islands)
    checks.show("CpG o/e outside islands", oe_out, 0.15, 0.28)
    checks.show("CpG o/e inside islands", oe_in, 0.65, 0.95)
    checks.show("GC share inside islands", gc_in, 0.6, 0.7)
    for kind in ("short_repeat", "long_repeat", "homopolymer", "tandem_repeat"):
        covered = sum(e - s for v in features.get(kind, {}).values() for s, e, _ in v)
        checks.show(f"{kind} share of the genome", covered / total)
    return inside


def check_variants(checks, path, ref):
    print("Variants")
    snv_sites = het = hom = ti = tv = ti_first = tv_first = multi = indels = 0
    cpg_loss = cpg_gain = 0
    cpg_transitions = other_transitions = 0
    variant_sites = {}
    for rec in pysam.VariantFile(path):
        seq = ref[rec.chrom]
        p = rec.pos - 1
        variant_sites.setdefault(rec.chrom, []).append((p, p + len(rec.ref)))
        gt = rec.samples[0]["GT"]
        assert rec.filter.keys() == ["PASS"], "every truth record passes"
        if len(rec.ref) != 1 or any(len(a) != 1 for a in rec.alts):
            indels += 1
            continue
        snv_sites += 1
        if gt[0] == gt[1]:
            hom += 1
        else:
            het += 1
        multi += len(rec.alts) > 1
        prev = chr(seq[p - 1]) if p > 0 else "N"
        nxt = chr(seq[p + 1]) if p + 1 < len(seq) else "N"
        member = (rec.ref == "C" and nxt == "G") or (rec.ref == "G" and prev == "C")
        for i, alt in enumerate(rec.alts):
            transition = (rec.ref, alt) in TRANSITIONS
            ti += transition
            tv += not transition
            if i == 0:
                ti_first += transition
                tv_first += not transition
            if member:
                cpg_loss += 1
                cpg_transitions += transition
            gain = (alt == "C" and nxt == "G") or (alt == "G" and prev == "C")
            cpg_gain += gain
            gain_context = (rec.ref == "T" and nxt == "G") or (rec.ref == "A" and prev == "C")
            if transition and not member and not gain_context:
                other_transitions += 1
    bases = sum(int((s != N).sum()) for s in ref.values())
    members = 0
    gain_contexts = 0
    for s in ref.values():
        cg = (s[:-1] == C) & (s[1:] == G)
        members += 2 * int(cg.sum())
        gain_contexts += int(((s[:-1] == T) & (s[1:] == G)).sum() + ((s[:-1] == C) & (s[1:] == A)).sum())
    others = bases - members - gain_contexts
    checks.show("SNV sites", snv_sites)
    checks.show("SNVs per 1000 bases", 1000 * snv_sites / bases, 0.85, 1.15)
    checks.show("het/hom ratio", ratio(het, hom), 1.6, 2.5)
    checks.show("Ti/Tv (first ALT)", ratio(ti_first, tv_first), 1.8, 2.3)
    checks.show("Ti/Tv (all ALT alleles)", ratio(ti, tv))
    checks.show("multi-allelic SNV sites", multi, 1, 10**9)
    checks.show("CpG transition rate / other transition rate",
                ratio(ratio(cpg_transitions, members), ratio(other_transitions, others)), 6.0, 14.0)
    checks.show("CpG-destroying SNV alleles", cpg_loss)
    checks.show("CpG-creating (de novo CpG) SNV alleles", cpg_gain)
    alleles = ti + tv
    checks.show("CpG-destroying share of SNV alleles", ratio(cpg_loss, alleles), 0.07, 0.3)
    checks.show("CpG-creating (de novo CpG) share of SNV alleles", ratio(cpg_gain, alleles), 0.1, 0.35)
    checks.show("indels per 10000 bases", 10000 * indels / bases, 0.6, 1.4)
    return variant_sites


def check_methylation(checks, path, islands):
    print("Methylation")
    levels_out = []
    levels_in = []
    denovo = 0
    sites = {}
    with gzip.open(path, "rt") as f:
        for line in f:
            if line.startswith("#"):
                continue
            chrom, start, end, kind, haps, top, bottom = line.split("\t")[:7]
            start = int(start)
            if kind == "denovo":
                denovo += 1
            elif haps == "1|1":
                (levels_in if islands[chrom][start] else levels_out).append(float(top))
                sites.setdefault(chrom, []).append((start, int(end), float(top), float(bottom)))
    levels_out = np.array(levels_out)
    levels_in = np.array(levels_in)
    checks.show("de novo CpGs in the truth", denovo, 1, 10**9)
    checks.show("mean level outside islands", float(levels_out.mean()), 0.72, 0.88)
    checks.show("mean level inside islands", float(levels_in.mean()), 0.0, 0.15)
    checks.show("share of island sites below 0.1", float((levels_in < 0.1).mean()), 0.7, 1.0)
    checks.show("share of intermediate sites (0.2..0.8)",
                float(((levels_out > 0.2) & (levels_out < 0.8)).mean()), 0.05, 0.3)
    return sites


def strand_counts(bam, chrom, length):
    """Base counts (A, C, G, T) per position for OT and for OB reads."""
    def is_ot(read):
        return read.is_read1 != read.is_reverse

    ot = np.array(bam.count_coverage(chrom, 0, length, quality_threshold=0, read_callback=is_ot))
    ob = np.array(bam.count_coverage(chrom, 0, length, quality_threshold=0, read_callback=lambda r: not is_ot(r)))
    return ot, ob


def read_statistics(path, limit=400000):
    """Expected error rate from the qualities, fragment lengths and duplicate share over the first reads."""
    probs = []
    lengths = []
    reads = duplicates = 0
    for read in pysam.AlignmentFile(path).fetch(until_eof=True):
        if reads >= limit:
            break
        reads += 1
        duplicates += read.is_duplicate
        q = np.array(read.query_qualities, dtype=float)
        probs.append(np.minimum(0.75, 10 ** (-q / 10)))
        if read.template_length > 0:
            lengths.append(read.template_length)
    lengths = np.array(lengths, dtype=float)
    return float(np.concatenate(probs).mean()), float(lengths.mean()), float(lengths.std()), duplicates / reads


def check_truth_bam(checks, path, ref, variant_sites, meth_sites, islands):
    print("Truth alignments")
    bam = pysam.AlignmentFile(path)
    total_depth = 0
    island_depth = 0
    island_len = 0
    conv_obs = conv_cov = level_sum = 0.0
    conv_obs_ob = conv_cov_ob = level_sum_ob = 0.0
    mism = cov = 0
    false_t = c_cov = 0
    bases = 0
    for chrom, seq in ref.items():
        length = len(seq)
        ot, ob = strand_counts(bam, chrom, length)
        depth = ot.sum(axis=0) + ob.sum(axis=0)
        valid = seq != N
        bases += int(valid.sum())
        total_depth += int(depth[valid].sum())
        island_depth += int(depth[islands[chrom]].sum())
        island_len += int(islands[chrom].sum())

        near_variant = interval_mask(length, variant_sites.get(chrom, []), pad=10)
        cpg = np.zeros(length, dtype=bool)
        cg = (seq[:-1] == C) & (seq[1:] == G)
        cpg[:-1] |= cg
        cpg[1:] |= cg

        # Methylated CpGs away from variants: OT reads see C>T on the C, OB reads G>A on the G.
        for start, end, top, bottom in meth_sites.get(chrom, []):
            if near_variant[start]:
                continue
            if top >= 0.5:
                c_count, t_count = ot[1, start], ot[3, start]
                conv_obs += t_count
                conv_cov += c_count + t_count
                level_sum += top * (c_count + t_count)
            if bottom >= 0.5:
                g_count, a_count = ob[2, end - 1], ob[0, end - 1]
                conv_obs_ob += a_count
                conv_cov_ob += g_count + a_count
                level_sum_ob += bottom * (g_count + a_count)

        # Non-variant, non-CpG positions: every mismatch except the chemistry's own (C>T on OT, G>A on OB).
        plain = valid & ~near_variant & ~cpg
        for code, base in enumerate(BASES):
            at = plain & (seq == base)
            covered = int(ot[:, at].sum() + ob[:, at].sum())
            matches = int(ot[code, at].sum() + ob[code, at].sum())
            excluded = 0
            if base == C:
                excluded = int(ot[3, at].sum())
                false_t += excluded
                c_cov += int(ot[1, at].sum()) + excluded
            if base == G:
                excluded = int(ob[0, at].sum())
            mism += covered - matches - excluded
            cov += covered - excluded
    error_rate, fragment_mean, fragment_sd, duplicate_share = read_statistics(path)
    checks.show("fragment length mean", fragment_mean, 310.0, 330.0, "{:.1f}")
    checks.show("fragment length standard deviation", fragment_sd, 50.0, 70.0, "{:.1f}")
    checks.show("duplicate share", duplicate_share, 0.01, 0.03)
    checks.show("mean depth", total_depth / bases, 27.0, 33.0, "{:.2f}")
    checks.show("mean depth in islands / genome mean depth", (island_depth / island_len) / (total_depth / bases),
                0.5, 1.0)
    checks.show("OT C>T at methylated CpGs / mean level (eff.)", ratio(conv_obs, level_sum), 0.93, 0.99)
    checks.show("  OT C>T share at methylated CpGs", ratio(conv_obs, conv_cov))
    checks.show("  0.97 x mean level there", 0.97 * ratio(level_sum, conv_cov))
    checks.show("OB G>A at methylated CpGs / mean level (eff.)", ratio(conv_obs_ob, level_sum_ob), 0.93, 0.99)
    checks.show("C>T at non-CpG C in OT reads (false conversion)", ratio(false_t, c_cov), 0.0015, 0.008)
    checks.show("error rate expected from the qualities", error_rate)
    checks.show("mismatch rate at non-variant non-CpG positions", ratio(mism, cov))
    checks.show("mismatch rate / expected error rate", ratio(mism, cov) / error_rate, 0.8, 1.1)


def check_aligned(checks, path):
    print(f"Aligned reads ({os.path.basename(path)})")
    bam = pysam.AlignmentFile(path)
    primary = mapped = low = misplaced = confident = duplicates = 0
    for read in bam.fetch(until_eof=True):
        if read.is_secondary or read.is_supplementary:
            continue
        primary += 1
        duplicates += read.is_duplicate
        if read.is_unmapped:
            continue
        mapped += 1
        if read.mapping_quality < 10:
            low += 1
            continue
        confident += 1
        # Truth from the name: ..._<contig>:<fragment start>-<fragment end>
        chrom, span = read.query_name.rsplit("_", 1)[1].rsplit(":", 1)
        start, end = (int(x) for x in span.split("-"))
        if read.reference_name != chrom:
            misplaced += 1
        elif read.is_reverse:
            misplaced += abs(read.reference_end - end) > 30
        else:
            misplaced += abs(read.reference_start - (start - 1)) > 30
    checks.show("primary reads", primary)
    checks.show("unmapped share", ratio(primary - mapped, primary), 0.0, 0.01)
    checks.show("duplicate share (samtools markdup)", ratio(duplicates, primary))
    checks.show("share of mapped reads with MAPQ < 10", ratio(low, mapped), 0.01, 0.08)
    checks.show("misplaced share of reads with MAPQ >= 10", ratio(misplaced, confident), 0.0, 0.01)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir")
    parser.add_argument("--aligned", help="BAM aligned from the simulated FASTQ (default: DIR/aligned.bam if present)")
    args = parser.parse_args()
    d = args.dir
    checks = Checks()
    ref = load_reference(os.path.join(d, "ref.fa"))
    features = load_features(os.path.join(d, "features.bed"))
    islands = check_reference(checks, ref, features)
    variant_sites = check_variants(checks, os.path.join(d, "truth.vcf.gz"), ref)
    meth_sites = check_methylation(checks, os.path.join(d, "methylation.bed.gz"), islands)
    check_truth_bam(checks, os.path.join(d, "truth.bam"), ref, variant_sites, meth_sites, islands)
    aligned = args.aligned or os.path.join(d, "aligned.bam")
    if os.path.exists(aligned):
        check_aligned(checks, aligned)
    else:
        print("Aligned reads: none given (run scripts/make-dataset.sh for the mapping quality figures)")
    if checks.failed:
        print(f"Out of range: {', '.join(checks.failed)}")
        return 1
    print("All figures in range")
    return 0


if __name__ == "__main__":
    sys.exit(main())
