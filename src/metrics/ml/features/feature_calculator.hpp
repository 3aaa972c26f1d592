#pragma once

#include <cstddef>
#include <string_view>

#include "metrics/ml/features/shared.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::ml {

// The column counts of a feature set's three rows.
struct FeatureCounts {
    std::size_t cpg = 0;
    std::size_t denovo = 0;
    std::size_t others = 0;

    friend bool operator==(const FeatureCounts&, const FeatureCounts&) = default;
};

// A feature set: turns a candidate allele into the row of its model kind. `prev` and `next` are the records meant
// to be those of the positions just before and after the candidate (null when there is none); the calculators do
// not check their contig or position. Each call allocates exactly one row and nothing else; a failure gives no
// row at all. A row may contain NaN when an input is NaN: callers test for it.
//
// Thread safety: implementations are stateless; one instance is shared by all worker threads.
class FeatureCalculator {
  public:
    virtual ~FeatureCalculator() = default;

    virtual std::string_view debug_text() const noexcept = 0;
    virtual FeatureCounts feature_num() const noexcept = 0;
    virtual Result<FeatureRow> calculate_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                             const metrics::PileupMetrics* next) const = 0;
    virtual Result<FeatureRow> calculate_denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                                    const metrics::PileupMetrics* next) const = 0;
    virtual Result<FeatureRow> calculate_others(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                                const metrics::PileupMetrics* next) const = 0;
};

}  // namespace meltova::ml
