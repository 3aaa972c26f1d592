#pragma once

#include "metrics/ml/features/feature_calculator.hpp"

namespace meltova::ml {

// Columns of the others row.
inline constexpr std::size_t kOthersFeatureCount = 54;

// The feature set the built-in model was trained on: the CpG row (55 columns), the de novo CpG row (56) and the
// others row (54). Only the CpG and de novo rows read the neighbours.
//
// Thread safety: stateless.
class StandardFeatures final : public FeatureCalculator {
  public:
    std::string_view debug_text() const noexcept override { return "StandardFeatures"; }
    FeatureCounts feature_num() const noexcept override;
    Result<FeatureRow> calculate_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                     const metrics::PileupMetrics* next) const override;
    Result<FeatureRow> calculate_denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                            const metrics::PileupMetrics* next) const override;
    // Never fails.
    Result<FeatureRow> calculate_others(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                        const metrics::PileupMetrics* next) const override;
};

}  // namespace meltova::ml
