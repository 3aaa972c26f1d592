#pragma once

#include "metrics/ml/features/feature_calculator.hpp"

namespace meltova::ml {

// Columns of the simple row.
inline constexpr std::size_t kSimpleFeatureCount = 50;

// A reduced feature set: one 50-column row for all three model kinds, without entropy, evidence difference or
// partner values. Never fails and ignores the neighbours.
//
// Thread safety: stateless.
class SimpleFeatures final : public FeatureCalculator {
  public:
    std::string_view debug_text() const noexcept override { return "SimpleFeatures"; }
    FeatureCounts feature_num() const noexcept override;
    Result<FeatureRow> calculate_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                     const metrics::PileupMetrics* next) const override;
    Result<FeatureRow> calculate_denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                            const metrics::PileupMetrics* next) const override;
    Result<FeatureRow> calculate_others(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                        const metrics::PileupMetrics* next) const override;

    // The one row of the set.
    static FeatureRow calculate_basic(const Candidate& candidate);
};

}  // namespace meltova::ml
