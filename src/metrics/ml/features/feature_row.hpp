/*
 * Dispatches a candidate to the FeatureCalculator method for a model kind, passing prev and next
 * through unchanged. Others, and any kind value the switch does not list, fall through to
 * calculate_others.
 */
#pragma once

#include "metrics/ml/features/feature_calculator.hpp"
#include "metrics/ml/types.hpp"

namespace meltova::ml {

// The row of `candidate` for the model of `kind`.
inline Result<FeatureRow> feature_row(const FeatureCalculator& features, MlModelKind kind, const Candidate& candidate,
                                      const metrics::PileupMetrics* prev, const metrics::PileupMetrics* next) {
    switch (kind) {
        case MlModelKind::Cpg:
            return features.calculate_cpg(candidate, prev, next);
        case MlModelKind::DenovoCpg:
            return features.calculate_denovo_cpg(candidate, prev, next);
        case MlModelKind::Others:
            break;
    }
    return features.calculate_others(candidate, prev, next);
}

}  // namespace meltova::ml
