#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "meltova-types/base.hpp"
#include "metrics/ml/features/feature_calculator.hpp"
#include "metrics/ml/gpu_model.hpp"
#include "metrics/ml/types.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::ml {

// The score of one candidate allele.
//
// Thread safety: a value type.
struct MlPrediction {
    std::vector<float> features;  // the row the forest walked
    double score = 0.0;           // calibrated probability in [0, 1]
    double threshold = 0.0;       // the allele passes when score >= threshold
    types::Base base = types::Base::N;
    MlModelKind model = MlModelKind::Others;
};

// The model kind of a candidate: `Cpg` for a T at the C or an A at the G of a reference CpG, else `DenovoCpg` for
// an allele that creates a CpG, else `Others`.
MlModelKind model_kind(const Candidate& candidate) noexcept;

// The scoring state of a run: the GPU forests (with `--gpu`), the feature calculator of the model's feature set, the
// threshold and whether failing scores must be exact, and the combined model (absent when scoring is switched off).
//
// Ownership: owns the GPU forests, the calculator and the model.
// Thread safety: built once, then shared read-only; `predict` may run on any number of threads at once.
struct MachineLearning {
    std::optional<GpuMeltovaModel> gpu;  // not used by `predict`: the pipeline scores batches with forks of them
    std::unique_ptr<const FeatureCalculator> features;
    double threshold = 0.0;
    // Whether a failing allele needs its exact score. When no output shows it, the CPU path stops walking an
    // allele's forest as soon as the failure is certain and keeps a score below the threshold instead.
    bool exact_failing_scores = true;
    std::unique_ptr<const MeltovaFlatModel> model;
    MlFeatureSet feature_set = MlFeatureSet::Standard;

    // Scores one candidate with the forest and Platt pair of its kind. Nothing without a model, or when the row
    // cannot be built or holds a NaN (logged at DEBUG as "Failed to generate features for ML prediction"). The model
    // must fit the feature calculator (checked when it is loaded): a forest that cannot walk the row is a fault.
    std::optional<MlPrediction> predict(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                        const metrics::PileupMetrics* next) const;
};

}  // namespace meltova::ml
