/*
 * Checks an alternative allele that counts as methylation evidence against the threshold options
 * and collects FILTER ids. is_evidence decides which alleles are tested at all.
 */
#include "call/methylation_filters/methylation_filters.hpp"

namespace meltova::methylation::filters {

namespace {

bool is_evidence(metrics::InCpG cpg, types::Base base) noexcept {
    return (cpg == metrics::InCpG::C && base == types::Base::T) || (cpg == metrics::InCpG::G && base == types::Base::A);
}

}  // namespace

metrics::Filters add_filters(const ThresholdParams& params, const metrics::FilterContext& context) {
    metrics::Filters out;
    const metrics::AlleleMetrics& alt = context.alt;
    const metrics::PositionMetrics& position = context.record.pos_metrics;
    if (!is_evidence(position.cpg, alt.base)) return out;

    const double position_in_read = alt.position_in_read.value;
    // The +1 in both terms keeps the ratio defined at zero depth or quality. For example, alt
    // depth 4 with baseq 30 over position depth 20 with baseq 30 gives 121/601 ≈ 0.20.
    const double ratio = (static_cast<double>(alt.depth) * alt.baseq.value + 1.0) /
                         (static_cast<double>(position.depth) * position.baseq.value + 1.0);
    if (alt.depth < params.m_min_depth) out.filters.push_back("lowDp");
    if (alt.allele_frequency.value() < params.m_vaf_min) out.filters.push_back("m_vaf");
    if (ratio < params.m_bq_ratio_min) out.filters.push_back("m_bq_ratio");
    // Both ends of the window pass, so a position exactly at min or max is not filtered.
    if (position_in_read < params.m_read_position_min || position_in_read > params.m_read_position_max) {
        out.filters.push_back("m_pos");
    }
    if (alt.depth > params.m_max_coverage) out.filters.push_back("m_highDp");
    return out;
}

}  // namespace meltova::methylation::filters
