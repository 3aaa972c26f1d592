/*
 * Checks one alternative allele against the de novo CpG minimums and collects a FILTER id for each
 * minimum it misses. An allele that forms no de novo CpG returns an empty list at once.
 */
#include "call/denovo_cpg/denovo_filters.hpp"

namespace meltova::denovo_cpg {

metrics::Filters add_filters(const DenovoParams& params, const metrics::FilterContext& context) {
    metrics::Filters out;
    const metrics::AlleleMetrics& alt = context.alt;
    if (alt.denovo == metrics::FormsDenovo::No) return out;
    if (alt.depth < params.cpg_novo_min_depth) out.filters.push_back("dnCpG_lowDp");
    if (alt.baseq.value < params.cpg_novo_min_baseq) out.filters.push_back("dnCpG_bq");
    if (alt.mapq.value < params.cpg_novo_min_mapq) out.filters.push_back("dnCpG_mapq");
    if (alt.allele_frequency.value() < params.cpg_novo_min_vaf) out.filters.push_back("dnCpG_vaf");
    return out;
}

}  // namespace meltova::denovo_cpg
