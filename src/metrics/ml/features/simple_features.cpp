/*
 * Builds one reduced row for every model kind: each of the three calculate methods forwards to
 * calculate_basic, which extracts the common block and writes the head without entropy, followed
 * by the qualities. No path returns an error, and the neighbour pointers are ignored.
 */
#include "metrics/ml/features/simple_features.hpp"

namespace meltova::ml {

FeatureCounts SimpleFeatures::feature_num() const noexcept {
    return {kSimpleFeatureCount, kSimpleFeatureCount, kSimpleFeatureCount};
}

FeatureRow SimpleFeatures::calculate_basic(const Candidate& candidate) {
    const CommonFeatures common = CommonFeatures::extract(candidate);
    // The row is converted to a span for both writers. The column that write_head returns is where
    // write_qualities starts.
    FeatureRow row(kSimpleFeatureCount, 0.0);
    write_qualities(common, row, write_head(common, row, 0, false));
    return row;
}

Result<FeatureRow> SimpleFeatures::calculate_cpg(const Candidate& candidate, const metrics::PileupMetrics*,
                                                 const metrics::PileupMetrics*) const {
    return calculate_basic(candidate);
}

Result<FeatureRow> SimpleFeatures::calculate_denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics*,
                                                        const metrics::PileupMetrics*) const {
    return calculate_basic(candidate);
}

Result<FeatureRow> SimpleFeatures::calculate_others(const Candidate& candidate, const metrics::PileupMetrics*,
                                                    const metrics::PileupMetrics*) const {
    return calculate_basic(candidate);
}

}  // namespace meltova::ml
