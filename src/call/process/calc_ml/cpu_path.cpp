/*
 * Scores a segment's qualifying alleles on the CPU. `collect_rows` gathers the rows into per-kind
 * blocks, and records that do not qualify are marked. Each kind's block is then walked by its
 * forest into `block.means`, and each mean is turned into a calibrated score through that kind's
 * Platt pair. The bounded walk runs when the model does not ask for exact failing scores and
 * `failing_cut` yields a cut; otherwise the full `predict_into` walk runs. The means and walk
 * scratch live in the reused `rows` buffers.
 */
#include <algorithm>
#include <optional>
#include <string_view>

#include "call/process/calc_ml/calc_ml.hpp"
#include "call/process/calc_ml/failing_cut.hpp"
#include "call/process/calc_ml/scoring_rules.hpp"
#include "grovekit/matrix_view.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

}  // namespace

Status add_ml_metrics_vec(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                          SegmentRows& rows) {
    // Returns before the span is opened, so a run without a model logs nothing.
    if (!model.model) return success();
    MELTOVA_SPAN(Debug, "add_ml_metrics");
    MELTOVA_TRY(collect_rows(records, *model.features, model.features->feature_num(), SkippedRowLog::PerAllele, rows));

    for (const std::size_t i : rows.not_qualifying) mark_not_scored(records[i]);
    for (std::size_t k = 0; k < rows.kinds.size(); ++k) {
        KindRows& block = rows.kinds[k];
        if (block.rows() == 0) continue;
        // The block index is the kind's enum value, so the order of `rows.kinds` follows
        // `MlModelKind`.
        const auto kind = static_cast<ml::MlModelKind>(k);
        // `means` must hold exactly one slot per row before the walk writes into it.
        block.means.resize(block.rows());
        const auto x = grovekit::MatrixView<const float>::row_major(block.features.data(), block.rows(), block.cols);
        const grovekit::FlatForest& forest = model.model->forest(kind);
        const ml::PlattScaling& platt = model.model->platt(kind);
        const std::optional<grovekit::MeanCut> cut =
            model.exact_failing_scores ? std::nullopt : failing_cut(platt, model.threshold);
        // The model was checked against its feature set when it was loaded, so every row walks. A row stopped by
        // the cut gets the highest score it could still reach, which is below the threshold.
        if (cut) {
            // The scratch only ever grows, so capacity from an earlier kind or segment is kept and
            // reused.
            block.walk_scratch.resize(std::max(block.walk_scratch.size(), forest.bounded_scratch_size()));
            const Result<grovekit::WalkCount> walked =
                forest.predict_bounded_into(x, block.means, *cut, block.walk_scratch);
            // A walk failure ends in `fault` rather than a returned status.
            if (!walked.ok()) fault("a checked forest could not score its rows: " + walked.error().one_line());
            MELTOVA_DEBUG("Walked forest", log::kv("model", ml::debug_string(kind)),
                          log::kv("tree_walks", walked->walked), log::kv("full_tree_walks", walked->full));
        } else {
            const Status walked = forest.predict_into(x, block.means);
            if (!walked.ok()) fault("a checked forest could not score its rows: " + walked.error().one_line());
        }
        // Row r of the block and `means[r]` belong to `pending[r]`, which names the record and alt
        // to write.
        for (std::size_t r = 0; r < block.rows(); ++r) {
            const PendingRow& row = block.pending[r];
            set_score(records[row.record].alts[row.alt], platt.probability(block.means[r]), model.threshold);
        }
    }
    return success();
}

}  // namespace meltova::process::calc_ml
