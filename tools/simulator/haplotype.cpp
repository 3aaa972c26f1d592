/*
 * Builds one haplotype by applying the variants whose genotype holds a non-reference allele at
 * this index. It records an ordered list of segments, each a run of matched bases or an insertion,
 * that ties haplotype positions to reference positions. The lookups binary-search those segments,
 * and align turns a haplotype interval into a reference start, a reference end and a CIGAR.
 */
#include "haplotype.hpp"

#include <algorithm>

#include <htslib/sam.h>

namespace meltova::sim {

Haplotype::Haplotype(const std::string& ref, const std::vector<Variant>& variants, int index) {
    seq_.reserve(ref.size() + ref.size() / 500);
    std::int64_t ref_pos = 0;
    const auto copy_ref = [&](std::int64_t end) {
        if (end <= ref_pos) return;
        seq_.append(ref, static_cast<std::size_t>(ref_pos), static_cast<std::size_t>(end - ref_pos));
        add_match(ref_pos, end - ref_pos);
        ref_pos = end;
    };
    // ref_pos only moves forward. copy_ref ignores ends at or behind it, so variants are applied
    // in position order.
    for (const Variant& v : variants) {
        const std::uint8_t allele = v.genotype[index];
        if (allele == 0) continue;
        const std::string& alt = v.alts[allele - 1];
        copy_ref(v.pos);
        // Same-length alleles are recorded as matched bases, so SNVs and MNVs show up as M in the
        // CIGAR.
        if (v.ref.size() == alt.size()) {
            seq_ += alt;
            add_match(ref_pos, static_cast<std::int64_t>(alt.size()));
            ref_pos += static_cast<std::int64_t>(alt.size());
            continue;
        }
        // Indels share their first (anchor) base with the reference.
        copy_ref(v.pos + 1);
        if (v.ref.size() > alt.size()) {
            // A deletion only moves ref_pos to the variant's end. The next match segment then
            // starts later on the reference, and align turns that gap into D.
            ref_pos = v.end();
        } else {
            const auto inserted = static_cast<std::int64_t>(alt.size()) - 1;
            // The insertion segment starts at the haplotype's current size and is anchored at
            // ref_pos, the reference base just after the anchor.
            segments_.push_back({size(), ref_pos, inserted, true});
            seq_.append(alt, 1, std::string::npos);
        }
    }
    copy_ref(static_cast<std::int64_t>(ref.size()));
}

void Haplotype::add_match(std::int64_t ref_start, std::int64_t length) {
    const std::int64_t hap_start = size() - length;
    if (!segments_.empty()) {
        Segment& last = segments_.back();
        // Runs merge only when they are contiguous in both coordinates. A deletion breaks the
        // reference side and an insertion sits between runs, so either one starts a new segment.
        if (!last.inserted && last.hap_start + last.length == hap_start && last.ref_start + last.length == ref_start) {
            last.length += length;
            return;
        }
    }
    segments_.push_back({hap_start, ref_start, length, false});
}

std::size_t Haplotype::segment_at(std::int64_t hap_pos) const {
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), hap_pos,
                                     [](std::int64_t pos, const Segment& s) { return pos < s.hap_start; });
    // Returns the last segment that starts at or before hap_pos, so hap_pos must lie within the
    // haplotype.
    return static_cast<std::size_t>(it - segments_.begin()) - 1;
}

std::int64_t Haplotype::to_hap(std::int64_t ref_pos) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), ref_pos,
                               [](std::int64_t pos, const Segment& s) { return pos < s.ref_start; });
    // A reference position before the first segment maps to 0. A position inside a deleted stretch
    // maps to the haplotype position just after the preceding match.
    if (it == segments_.begin()) return 0;
    const Segment& s = *(it - 1);
    if (ref_pos < s.ref_start + s.length) return s.hap_start + (ref_pos - s.ref_start);
    return s.hap_start + s.length;
}

std::optional<std::int64_t> Haplotype::to_ref(std::int64_t hap_pos) const {
    const Segment& s = segments_[segment_at(hap_pos)];
    if (s.inserted) return std::nullopt;
    return s.ref_start + (hap_pos - s.hap_start);
}

std::int64_t Haplotype::ref_anchor(std::int64_t hap_pos) const {
    const Segment& s = segments_[segment_at(hap_pos)];
    // Inside an insertion, this gives the reference position the inserted bases sit before.
    return s.inserted ? s.ref_start : s.ref_start + (hap_pos - s.hap_start);
}

bool Haplotype::align(std::int64_t start, std::int64_t end, Alignment& out) const {
    out.cigar.clear();
    const auto push = [&](std::uint32_t op, std::int64_t length) {
        if (!out.cigar.empty() && bam_cigar_op(out.cigar.back()) == op) {
            out.cigar.back() += static_cast<std::uint32_t>(length) << BAM_CIGAR_SHIFT;
        } else {
            out.cigar.push_back(bam_cigar_gen(length, op));
        }
    };
    bool aligned = false;
    std::int64_t ref_end = 0;
    // Takes each segment from start up to end, beginning with the segment that holds start.
    for (std::size_t i = segment_at(start); start < end; ++i) {
        const Segment& s = segments_[i];
        const std::int64_t take = std::min(end, s.hap_start + s.length) - start;
        if (s.inserted) {
            // Inserted bases before the first match become soft clip, and later ones become
            // insertions.
            push(aligned ? BAM_CINS : BAM_CSOFT_CLIP, take);
        } else {
            const std::int64_t ref_here = s.ref_start + (start - s.hap_start);
            if (!aligned) {
                out.ref_start = ref_here;
                aligned = true;
            } else if (ref_here > ref_end) {
                push(BAM_CDEL, ref_here - ref_end);
            }
            push(BAM_CMATCH, take);
            ref_end = ref_here + take;
        }
        start += take;
    }
    // Returns false when the whole window lies inside an insertion.
    if (!aligned) return false;
    // A trailing insertion is rewritten as soft clip, so the CIGAR never ends in I.
    if (bam_cigar_op(out.cigar.back()) == BAM_CINS) {
        out.cigar.back() = bam_cigar_gen(bam_cigar_oplen(out.cigar.back()), BAM_CSOFT_CLIP);
    }
    out.ref_end = ref_end;
    return true;
}

}  // namespace meltova::sim
