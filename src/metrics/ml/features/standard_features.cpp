/*
 * Dispatches the standard feature set. The CpG and de novo rows are allocated at their full widths
 * and filled by cpg and denovo_cpg; MELTOVA_TRY propagates their errors in place of the row. The
 * others row is built here from the common block plus three columns of its own.
 */
#include "metrics/ml/features/standard_features.hpp"

#include "metrics/ml/features/standard/cpg.hpp"
#include "metrics/ml/features/standard/denovo_cpg.hpp"

namespace meltova::ml {

FeatureCounts StandardFeatures::feature_num() const noexcept {
    return {kCpgFeatureCount, kDenovoFeatureCount, kOthersFeatureCount};
}

Result<FeatureRow> StandardFeatures::calculate_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                                   const metrics::PileupMetrics* next) const {
    // Zero-filled at the exact width so that cpg writes into a span of kCpgFeatureCount columns.
    FeatureRow row(kCpgFeatureCount, 0.0);
    MELTOVA_TRY(cpg(candidate, prev, next, row));
    return row;
}

Result<FeatureRow> StandardFeatures::calculate_denovo_cpg(const Candidate& candidate,
                                                          const metrics::PileupMetrics* prev,
                                                          const metrics::PileupMetrics* next) const {
    FeatureRow row(kDenovoFeatureCount, 0.0);
    MELTOVA_TRY(denovo_cpg(candidate, prev, next, row));
    return row;
}

Result<FeatureRow> StandardFeatures::calculate_others(const Candidate& candidate, const metrics::PileupMetrics*,
                                                      const metrics::PileupMetrics*) const {
    const metrics::AlleleMetrics& r = candidate.position.ref_metrics;
    const metrics::AlleleMetrics& a = candidate.allele;
    const CommonFeatures common = CommonFeatures::extract(candidate);
    FeatureRow row(kOthersFeatureCount, 0.0);
    // The head with entropy starts at column 0, followed by three columns specific to this kind
    // and then the qualities.
    std::size_t column = write_head(common, row, 0, true);
    // Alt strand balance (ot + 1) / (ob + 1): 3 OT reads and 0 OB reads give 4.0. The +1 avoids
    // division by zero.
    row[column++] = (static_cast<double>(a.strand_count.ot) + 1.0) / (static_cast<double>(a.strand_count.ob) + 1.0);
    row[column++] = (static_cast<double>(r.strand_count.ot) + 1.0) / (static_cast<double>(r.strand_count.ob) + 1.0);
    // The evidence difference here uses the whole allele depth and baseq rather than one strand.
    row[column++] = evidence(a.depth, a.baseq.value) - evidence(r.depth, r.baseq.value);
    write_qualities(common, row, column);
    return row;
}

}  // namespace meltova::ml
