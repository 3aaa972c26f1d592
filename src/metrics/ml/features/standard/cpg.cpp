/*
 * Builds the CpG row for a conversion candidate: a T at the C of a reference CpG, or an A at its
 * G. cpg checks the position and the allele, extracts the common block, and takes an evidence
 * difference on one strand. It then asks partner_after or partner_before for values from the other
 * half of the CpG. Layout: partner fraction and difference in columns 0 and 1, then the head with
 * entropy, the evidence difference, the qualities, and the partner ratio last.
 */
#include "metrics/ml/features/standard/cpg.hpp"

#include <cmath>

namespace meltova::ml {

namespace {

// Values from the neighbouring position. All three stay 0.0 when the neighbour is null or not the
// expected base. Fraction and difference also stay 0.0 when the neighbour has no partner allele.
struct Partner {
    double fraction = 0.0;
    double difference = 0.0;
    double ratio = 0.0;
};

// The G of the CpG follows in `next`; the partner allele is its first A.
Partner partner_after(const metrics::AlleleMetrics& r, const metrics::AlleleMetrics& a,
                      const metrics::PileupMetrics* next) {
    Partner partner;
    // Without a G after it, the partner is all zeros, the ratio included.
    if (next == nullptr || next->pileup.reference_base != types::Base::G) return partner;
    const double a_ot = a.strand_count.ot;
    const double r_ot = r.strand_count.ot;
    // l is 1 plus the alt's share of OT reads at this C, or exactly 1 when there are no OT reads,
    // so that log2 gives 0. Example: a_ot = 3 and r_ot = 1 give l = 1.75 and a ratio of about
    // 0.807.
    const double l = a_ot + r_ot == 0.0 ? 1.0 : 1.0 + a_ot / (a_ot + r_ot);
    partner.ratio = std::log2(l);
    const metrics::Alt* alt = find_alt(*next, types::Base::A);
    // With no A at the G, the ratio keeps only this position's term.
    if (alt == nullptr) return partner;
    const metrics::AlleleMetrics& p = alt->metrics;
    const metrics::AlleleMetrics& q = next->ref_metrics;
    partner.fraction = ratio_or_zero(p.depth, next->pos_metrics.depth);
    partner.difference =
        evidence(p.strand_count.ot, p.baseq_s.ot.value) - evidence(q.strand_count.ot, r.baseq_s.ot.value);
    const double p_ob = p.strand_count.ob;
    // Subtracts log2(1 + the A's share of OB reads at the G). A zero denominator becomes log2(1) =
    // 0 through ratio_or_zero.
    partner.ratio -= std::log2(1.0 + ratio_or_zero(p_ob, q.strand_count.ob + p_ob));
    return partner;
}

// The C of the CpG precedes in `prev`; the partner allele is its first T.
Partner partner_before(const metrics::AlleleMetrics& r, const metrics::AlleleMetrics& a,
                       const metrics::PileupMetrics* prev) {
    Partner partner;
    if (prev == nullptr || prev->pileup.reference_base != types::Base::C) return partner;
    const double r_ob = r.strand_count.ob;
    const double a_ob = a.strand_count.ob;
    // l = 1 + r_ob / (r_ob + a_ob), or 1 when both counts are 0. Example: r_ob = 2 and a_ob = 2
    // give l = 1.5.
    const double l = r_ob + a_ob == 0.0 ? 1.0 : 1.0 + r_ob / (r_ob + a_ob);
    partner.ratio = std::log2(l);
    const metrics::Alt* alt = find_alt(*prev, types::Base::T);
    if (alt == nullptr) return partner;
    const metrics::AlleleMetrics& p = alt->metrics;
    const metrics::AlleleMetrics& q = prev->ref_metrics;
    partner.fraction = ratio_or_zero(p.depth, prev->pos_metrics.depth);
    partner.difference =
        evidence(p.strand_count.ob, p.baseq_s.ob.value) - evidence(q.strand_count.ob, r.baseq_s.ob.value);
    const double p_ot = p.strand_count.ot;
    partner.ratio -= std::log2(1.0 + ratio_or_zero(p_ot, q.strand_count.ot + p_ot));
    return partner;
}

}  // namespace

Status cpg(const Candidate& candidate, const metrics::PileupMetrics* prev, const metrics::PileupMetrics* next,
           std::span<double> row) {
    const metrics::PileupMetrics& m = candidate.position;
    const metrics::AlleleMetrics& a = candidate.allele;
    const metrics::AlleleMetrics& r = m.ref_metrics;
    // Only InCpG::No is rejected here; the base pair is checked separately below.
    if (m.pos_metrics.cpg == metrics::InCpG::No) return Report("cpg called on non-CpG position");
    const types::Base b = m.pileup.reference_base;
    // A CpG position with any other alt, such as C->A, fails the next check.
    const bool at_c = b == types::Base::C && a.base == types::Base::T;
    const bool at_g = b == types::Base::G && a.base == types::Base::A;
    if (!at_c && !at_g) return Report("cpg called on non-methylation candidate");

    const CommonFeatures common = CommonFeatures::extract(candidate);
    // A C->T candidate is measured on OB and a G->A candidate on OT. Example: 4 alt reads at
    // quality 30 against 10 reference reads at 30 give log2(121) - log2(301) ≈ -1.31.
    const double e =
        at_c ? evidence(a.strand_count.ob, a.baseq_s.ob.value) - evidence(r.strand_count.ob, r.baseq_s.ob.value)
             : evidence(a.strand_count.ot, a.baseq_s.ot.value) - evidence(r.strand_count.ot, r.baseq_s.ot.value);
    // A candidate at the C looks forward to the G; a candidate at the G looks back to the C.
    const Partner partner = at_c ? partner_after(r, a, next) : partner_before(r, a, prev);

    row[0] = partner.fraction;
    row[1] = partner.difference;
    // The head starts at column 2, after the two partner values. The returned column is where e
    // goes.
    std::size_t column = write_head(common, row, 2, true);
    row[column++] = e;
    column = write_qualities(common, row, column);
    // The ratio takes the column after the last quality.
    row[column] = partner.ratio;
    return success();
}

}  // namespace meltova::ml
