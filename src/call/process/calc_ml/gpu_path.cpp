#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "call/process/calc_ml/calc_ml.hpp"
#include "call/process/calc_ml/scoring_rules.hpp"
#include "grovekit/matrix_view.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

// An allele waiting for its score: its record and its place in the record's alleles.
struct PendingRow {
    std::size_t record = 0;
    std::size_t alt = 0;
};

// The rows of one forest: f32 features row-major, the allele of each row, and the returned means in row order.
struct ForestRows {
    grovekit::GpuForest* fork = nullptr;
    ml::MlModelKind kind = ml::MlModelKind::Others;
    std::size_t cols = 0;
    std::vector<float> features;
    std::vector<PendingRow> pending;
    std::vector<float> means;

    std::size_t rows() const noexcept { return pending.size(); }
};

Result<ml::FeatureRow> feature_row(const ml::FeatureCalculator& calculator, ml::MlModelKind kind,
                                   const ml::Candidate& candidate, const metrics::PileupMetrics* prev,
                                   const metrics::PileupMetrics* next) {
    switch (kind) {
        case ml::MlModelKind::Cpg:
            return calculator.calculate_cpg(candidate, prev, next);
        case ml::MlModelKind::DenovoCpg:
            return calculator.calculate_denovo_cpg(candidate, prev, next);
        case ml::MlModelKind::Others:
            break;
    }
    return calculator.calculate_others(candidate, prev, next);
}

// Builds the rows of every qualifying allele into its forest's matrix; collects the records that do not qualify.
Status collect_rows(const std::vector<metrics::PileupMetrics>& records, const ml::FeatureCalculator& calculator,
                    std::array<ForestRows, 3>& forests, std::vector<std::size_t>& not_qualifying) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const metrics::PileupMetrics& record = records[i];
        if (!qualifies(record)) {
            not_qualifying.push_back(i);
            continue;
        }
        const metrics::PileupMetrics* prev = previous_neighbour(records, i);
        const metrics::PileupMetrics* next = next_neighbour(records, i);
        for (std::size_t j = 0; j < record.alts.size(); ++j) {
            const ml::Candidate candidate{record, record.alts[j].metrics};
            const ml::MlModelKind kind = ml::model_kind(candidate);
            const Result<ml::FeatureRow> row = feature_row(calculator, kind, candidate, prev, next);
            if (!row.ok()) {
                MELTOVA_DEBUG("Failed to calculate features for ML prediction",
                              log::kv("error", row.error().message()));
                continue;
            }
            if (std::any_of(row->begin(), row->end(), [](double v) { return std::isnan(v); })) continue;
            ForestRows& forest = forests[static_cast<std::size_t>(kind)];
            if (row->size() != forest.cols) {
                return Report(fmt::format("Feature row of {} columns for a forest of {}", row->size(), forest.cols))
                    .context("Failed to build the GPU feature matrix")
                    .note(bug_report_note());
            }
            forest.features.insert(forest.features.end(), row->begin(), row->end());
            forest.pending.push_back({i, j});
        }
    }
    return success();
}

// Submits and collects every forest's rows in passes of `batch_rows`, all submissions of a pass before its first
// collection.
Status run_passes(std::array<ForestRows, 3>& forests, std::size_t batch_rows) {
    std::size_t largest = 0;
    for (const ForestRows& forest : forests) largest = std::max(largest, forest.rows());
    const std::size_t passes = (largest + batch_rows - 1) / batch_rows;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const std::size_t start = pass * batch_rows;
        std::array<std::optional<grovekit::PredictHandle>, 3> handles;
        for (std::size_t f = 0; f < forests.size(); ++f) {
            ForestRows& forest = forests[f];
            if (forest.rows() <= start) continue;
            const std::size_t count = std::min(batch_rows, forest.rows() - start);
            const auto x = grovekit::MatrixView<const float>::row_major(forest.features.data() + start * forest.cols,
                                                                        count, forest.cols);
            Result<std::optional<grovekit::PredictHandle>> submitted = forest.fork->predict_submit(x);
            if (!submitted.ok()) return std::move(submitted).error();
            if (submitted->has_value()) handles[f].emplace(std::move(**submitted));
        }
        for (std::size_t f = 0; f < forests.size(); ++f) {
            if (!handles[f]) continue;
            Result<std::vector<float>> means = std::move(*handles[f]).collect();
            handles[f].reset();
            if (!means.ok()) return std::move(means).error();
            forests[f].means.insert(forests[f].means.end(), means->begin(), means->end());
        }
    }
    return success();
}

}  // namespace

Status batch_add_ml_metrics(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                            ml::GpuMeltovaModel& forks) {
    if (records.empty() || !model.model) return success();
    MELTOVA_SPAN(Debug, "batch_add_ml_metrics");

    const ml::FeatureCounts counts = model.features->feature_num();
    std::array<ForestRows, 3> forests;
    forests[0].fork = &forks.cpg;
    forests[0].kind = ml::MlModelKind::Cpg;
    forests[0].cols = counts.cpg;
    forests[1].fork = &forks.denovo;
    forests[1].kind = ml::MlModelKind::DenovoCpg;
    forests[1].cols = counts.denovo;
    forests[2].fork = &forks.others;
    forests[2].kind = ml::MlModelKind::Others;
    forests[2].cols = counts.others;

    std::vector<std::size_t> not_qualifying;
    MELTOVA_TRY(collect_rows(records, *model.features, forests, not_qualifying));
    const std::size_t batch_rows =
        std::min({forks.cpg.max_samples(), forks.denovo.max_samples(), forks.others.max_samples()});
    MELTOVA_TRY(run_passes(forests, batch_rows));

    // Written only now, so that a failed GPU run leaves the records as they were for the CPU path.
    for (const std::size_t i : not_qualifying) mark_not_scored(records[i]);
    for (const ForestRows& forest : forests) {
        const ml::PlattScaling& platt = model.model->platt(forest.kind);
        const std::size_t scored = std::min(forest.means.size(), forest.pending.size());
        for (std::size_t k = 0; k < scored; ++k) {
            const PendingRow& row = forest.pending[k];
            set_score(records[row.record].alts[row.alt], platt.probability(forest.means[k]), model.threshold);
        }
    }
    return success();
}

}  // namespace meltova::process::calc_ml
