/*
 * Scores a segment's qualifying alleles on the worker's GPU forks. `collect_rows` fills the
 * per-kind blocks. `run_passes` then streams each block through its fork in slices no larger than
 * the smallest fork batch, appending the returned means to the block. Only after that are the
 * "pre_ml" marks and the scores written to the records. Forks and blocks are paired by index (cpg,
 * denovo, others), the same index that is cast to the model kind for the Platt pair.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "call/process/calc_ml/calc_ml.hpp"
#include "call/process/calc_ml/scoring_rules.hpp"
#include "grovekit/matrix_view.hpp"
#include "utils/logging.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

// Submits and collects every forest's rows in passes of `batch_rows`, all submissions of a pass before its first
// collection.
Status run_passes(SegmentRows& rows, const std::array<grovekit::GpuForest*, 3>& forks, std::size_t batch_rows) {
    std::array<KindRows, 3>& forests = rows.kinds;
    std::size_t largest = 0;
    for (const KindRows& forest : forests) largest = std::max(largest, forest.rows());
    // This is ceiling division. For example, 2500 rows in batches of 1000 give 3 passes, with the
    // last pass covering rows 2000 to 2499; with no rows there are zero passes.
    const std::size_t passes = (largest + batch_rows - 1) / batch_rows;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const std::size_t start = pass * batch_rows;
        std::array<std::optional<grovekit::PredictHandle>, 3> handles;
        for (std::size_t f = 0; f < forests.size(); ++f) {
            KindRows& forest = forests[f];
            // A block whose rows end before this pass's start has nothing left and is skipped.
            if (forest.rows() <= start) continue;
            const std::size_t count = std::min(batch_rows, forest.rows() - start);
            // The view starts `start * cols` floats into the row-major block, which is row
            // `start`, and spans `count` rows.
            const auto x = grovekit::MatrixView<const float>::row_major(forest.features.data() + start * forest.cols,
                                                                        count, forest.cols);
            Result<std::optional<grovekit::PredictHandle>> submitted = forks[f]->predict_submit(x);
            // An error returns at once. Means already appended stay in `rows`, but the records
            // have not been touched.
            if (!submitted.ok()) return std::move(submitted).error();
            // A submit may give no handle; that slice then gets no collection and appends no
            // means.
            if (submitted->has_value()) handles[f].emplace(std::move(**submitted));
        }
        for (std::size_t f = 0; f < forests.size(); ++f) {
            if (!handles[f]) continue;
            Result<std::vector<float>> means = std::move(*handles[f]).collect();
            handles[f].reset();
            if (!means.ok()) return std::move(means).error();
            // Means are appended in pass order, following the row order of `pending`.
            forests[f].means.insert(forests[f].means.end(), means->begin(), means->end());
        }
    }
    return success();
}

}  // namespace

Status batch_add_ml_metrics(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                            ml::GpuMeltovaModel& forks, SegmentRows& rows) {
    // An empty record vector returns before the span and before any rows are collected.
    if (records.empty() || !model.model) return success();
    MELTOVA_SPAN(Debug, "batch_add_ml_metrics");

    MELTOVA_TRY(collect_rows(records, *model.features, model.features->feature_num(), SkippedRowLog::Batch, rows));
    // The smallest of the three forks' sample limits is used, so one slice size fits every forest.
    const std::size_t batch_rows =
        std::min({forks.cpg.max_samples(), forks.denovo.max_samples(), forks.others.max_samples()});
    MELTOVA_TRY(run_passes(rows, {&forks.cpg, &forks.denovo, &forks.others}, batch_rows));

    // Written only now, so that a failed GPU run leaves the records as they were for the CPU path.
    for (const std::size_t i : rows.not_qualifying) mark_not_scored(records[i]);
    for (std::size_t k = 0; k < rows.kinds.size(); ++k) {
        const KindRows& forest = rows.kinds[k];
        const ml::PlattScaling& platt = model.model->platt(static_cast<ml::MlModelKind>(k));
        // Only rows that received a mean are scored; any rows beyond the end of `means` get no
        // score and no filter.
        const std::size_t scored = std::min(forest.means.size(), forest.pending.size());
        for (std::size_t r = 0; r < scored; ++r) {
            const PendingRow& row = forest.pending[r];
            set_score(records[row.record].alts[row.alt], platt.probability(forest.means[r]), model.threshold);
        }
    }
    return success();
}

}  // namespace meltova::process::calc_ml
