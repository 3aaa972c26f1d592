/*
 * Chooses a model kind for a candidate, builds its row with the run's feature calculator, and
 * scores the row with the matching forest and Platt pair. In model_kind, a CpG conversion is
 * tested before the de novo flag, so it wins. predict turns any feature failure, or a NaN in the
 * row, into no prediction. A forest that cannot score the row is reported through fault.
 */
#include "metrics/ml/predict.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "metrics/ml/features/feature_row.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::metrics::ml::predict";

}  // namespace

MlModelKind model_kind(const Candidate& candidate) noexcept {
    const metrics::InCpG cpg = candidate.position.pos_metrics.cpg;
    const types::Base base = candidate.allele.base;
    // Example: a G->A candidate at the C of a CpG is not a conversion and falls through to the de
    // novo test.
    if ((cpg == metrics::InCpG::C && base == types::Base::T) || (cpg == metrics::InCpG::G && base == types::Base::A)) {
        return MlModelKind::Cpg;
    }
    if (candidate.allele.denovo != metrics::FormsDenovo::No) return MlModelKind::DenovoCpg;
    return MlModelKind::Others;
}

std::optional<MlPrediction> MachineLearning::predict(const Candidate& candidate, const metrics::PileupMetrics* prev,
                                                     const metrics::PileupMetrics* next) const {
    MELTOVA_SPAN(Debug, "predict");
    if (!model) return std::nullopt;

    const MlModelKind kind = model_kind(candidate);
    Result<FeatureRow> row = feature_row(*features, kind, candidate, prev, next);
    // The NaN check runs on the double row. On a hit the row is replaced by an error, so the same
    // logging path below handles it.
    if (row.ok() && std::any_of(row->begin(), row->end(), [](double v) { return std::isnan(v); })) {
        row = Report("Failed to calculate features (one metric was NaN)");
    }
    if (!row.ok()) {
        MELTOVA_DEBUG("Failed to generate features for ML prediction", log::kv("error", row.error().one_line()));
        return std::nullopt;
    }

    MlPrediction prediction;
    // The row is narrowed to float for the forest, and these same floats are kept as the
    // prediction's features.
    prediction.features.assign(row->begin(), row->end());
    // The model was checked against its feature set when it was loaded, so every row walks.
    const Result<double> mean = model->forest(kind).predict_row(prediction.features);
    if (!mean.ok()) fault("a checked forest could not score a row: " + mean.error().one_line());
    // The forest mean becomes a probability through the Platt pair of the same kind.
    prediction.score = model->platt(kind).probability(*mean);
    prediction.threshold = threshold;
    prediction.base = candidate.allele.base;
    prediction.model = kind;
    return prediction;
}

}  // namespace meltova::ml
