/*
 * Builds the de novo CpG row for an allele that creates a CpG with a neighbour. denovo_cpg checks
 * the candidate and computes the evidence difference. It then fills a Partner from the neighbour
 * chosen by the denovo kind: ThisBecomesC reads the A allele of next, and any other non-No kind
 * reads the T allele of prev. conversion_share and ot_count read this position's OT counts for the
 * new allele and its converted form. Layout: fraction, difference and strand ratio, then the head
 * with entropy, e, the qualities, and R last.
 */
#include "metrics/ml/features/standard/denovo_cpg.hpp"

#include <cmath>

namespace meltova::ml {

namespace {

// Context wrapped around both neighbour errors.
constexpr const char* kAdjacentContext = "Failed to calculate adjacent features for de-novo CpG";

// The fields stay zero unless the neighbour carries the partner allele. The ratio always gets this
// position's term.
struct Partner {
    double fraction = 0.0;
    double difference = 0.0;
    double strand = 0.0;
    double ratio = 0.0;
};

// OT reads of the first alternative allele with this base, or 0 when no alternative allele has it.
double ot_count(const metrics::PileupMetrics& m, types::Base base) {
    const metrics::Alt* alt = find_alt(m, base);
    return alt == nullptr ? 0.0 : static_cast<double>(alt->metrics.strand_count.ot);
}

// 1 + the share of `converted` among the OT reads of the new allele and its converted form.
double conversion_share(const metrics::PileupMetrics& m, types::Base allele, types::Base converted) {
    const double kept = ot_count(m, allele);
    const double changed = ot_count(m, converted);
    // Example: kept = 6 and changed = 2 give 1 + 2/8 = 1.25, and log2 ≈ 0.32. With neither allele
    // present the result is 1 and the log is 0.
    return kept + changed == 0.0 ? 1.0 : 1.0 + changed / (kept + changed);
}

}  // namespace

Status denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev, const metrics::PileupMetrics* next,
                  std::span<double> row) {
    const metrics::PileupMetrics& m = candidate.position;
    const metrics::AlleleMetrics& a = candidate.allele;
    const metrics::AlleleMetrics& r = m.ref_metrics;
    if (a.denovo == metrics::FormsDenovo::No) return Report("denovo_cpg called on non-denovo candidate");
    // A de novo candidate with any other base is rejected before any column is written.
    if (a.base != types::Base::C && a.base != types::Base::G) return Report("denovo CpG alt base must be C or G");

    const CommonFeatures common = CommonFeatures::extract(candidate);
    // A new C is measured on OB and a new G on OT.
    const double e =
        a.base == types::Base::C
            ? evidence(a.strand_count.ob, a.baseq_s.ob.value) - evidence(r.strand_count.ob, r.baseq_s.ob.value)
            : evidence(a.strand_count.ot, a.baseq_s.ot.value) - evidence(r.strand_count.ot, r.baseq_s.ot.value);

    Partner partner;
    if (a.denovo == metrics::FormsDenovo::ThisBecomesC) {
        partner.ratio = std::log2(conversion_share(m, types::Base::C, types::Base::T));
        // A null next, or a next without an A allele, leaves fraction, difference and strand at
        // zero but keeps the ratio. The G check below runs only when an A allele exists.
        const metrics::Alt* alt = next == nullptr ? nullptr : find_alt(*next, types::Base::A);
        if (alt != nullptr) {
            // An A allele at a neighbour whose reference is not G is an error, not a zero partner.
            if (next->pileup.reference_base != types::Base::G) {
                return Report("De-novo CpG not followed by G").context(kAdjacentContext);
            }
            const metrics::AlleleMetrics& p = alt->metrics;
            const metrics::AlleleMetrics& q = next->ref_metrics;
            const double p_ob = p.strand_count.ob;
            partner.ratio -= std::log2(1.0 + ratio_or_zero(p_ob, q.strand_count.ob + p_ob));
            partner.fraction = ratio_or_zero(p.depth, next->pos_metrics.depth);
            partner.difference =
                evidence(p.strand_count.ot, p.baseq_s.ot.value) - evidence(q.strand_count.ot, q.baseq_s.ot.value);
            // (ob + 1) / (ot + 1): a partner with 5 OB reads and 1 OT read gives 3.0. The +1 keeps
            // the value finite at zero counts.
            partner.strand = (p_ob + 1.0) / (static_cast<double>(p.strand_count.ot) + 1.0);
        }
    } else {
        partner.ratio = std::log2(conversion_share(m, types::Base::G, types::Base::A));
        const metrics::Alt* alt = prev == nullptr ? nullptr : find_alt(*prev, types::Base::T);
        if (alt != nullptr) {
            if (prev->pileup.reference_base != types::Base::C) {
                return Report("De-novo CpG not preceded by C").context(kAdjacentContext);
            }
            const metrics::AlleleMetrics& p = alt->metrics;
            const metrics::AlleleMetrics& q = prev->ref_metrics;
            const double p_ob = p.strand_count.ob;
            partner.ratio -= std::log2(1.0 + ratio_or_zero(p_ob, p_ob + q.strand_count.ob));
            partner.fraction = ratio_or_zero(p.depth, prev->pos_metrics.depth);
            partner.difference =
                evidence(p.strand_count.ob, p.baseq_s.ob.value) - evidence(q.strand_count.ob, q.baseq_s.ob.value);
            // The orientation is reversed here: OT over OB.
            partner.strand = (static_cast<double>(p.strand_count.ot) + 1.0) / (p_ob + 1.0);
        }
    }

    row[0] = partner.fraction;
    row[1] = partner.difference;
    row[2] = partner.strand;
    // The head starts at column 3, after the three partner values.
    std::size_t column = write_head(common, row, 3, true);
    row[column++] = e;
    column = write_qualities(common, row, column);
    row[column] = partner.ratio;
    return success();
}

}  // namespace meltova::ml
