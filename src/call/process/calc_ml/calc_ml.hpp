#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "call/process/calc_ml/segment_rows.hpp"
#include "metrics/ml/gpu_model.hpp"
#include "metrics/ml/predict.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

// The scoring step of a segment: every alternative allele of the segment's records gets its model score
// (`AltFilters::ml`) or the reason it has none, in place, before the threshold filters and the allele calls read them.
//
// Rules shared by both paths:
// - An allele qualifies when its position has depth >= 2 and mapq > 5.0 (a NaN mapq does not). The alleles of a
//   position that does not qualify get the FILTER id "pre_ml" and no score.
// - A qualifying allele is scored with the forest of its kind (`ml::model_kind`) and that forest's Platt pair; a
//   calibrated score below the model's threshold adds "low_ml_score".
// - The neighbours handed to the feature rows are the records before and after in the vector, each only when it is
//   the adjacent position on the same contig.
// - An allele whose row cannot be built or holds a NaN stays unscored and unfiltered.
// - Without a flat model (`--no-ml`) nothing is written at all.
//
// Both paths first build the rows of every qualifying allele into `rows` (the worker thread's own blocks, reused
// from segment to segment), then score each kind's block with its forest.
//
// Thread safety: a call touches only its records, the shared read-only model and the calling thread's own rows and
// GPU forks.
namespace meltova::process::calc_ml {

// FILTER ids written by the step.
inline constexpr std::string_view kPreMlFilter = "pre_ml";
inline constexpr std::string_view kLowMlScoreFilter = "low_ml_score";

// The step as the segment stages call it. With forks in `gpu_slot` (the worker thread's own forks of the model's
// three GPU forests, borrowed for the call) it scores on the GPU; if that fails it logs the WARN event "failed to
// calculate ML score on GPU, falling back to CPU" with the field `error` and scores the same records on the CPU,
// which start as they were before the GPU attempt. With an empty slot it scores on the CPU. An error ends the
// segment's stages.
Status score_segment(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                     std::optional<ml::GpuMeltovaModel>& gpu_slot, SegmentRows& rows);

// The CPU path (DEBUG span "add_ml_metrics"): the f32 rows are scored per kind in blocks with
// `FlatForest::predict_into`, which gives the same bits as one `MachineLearning::predict` per allele. Unless the
// model asks for exact failing scores, each kind's rows take the bounded walk instead (`failing_cut`): an allele
// whose failure is certain before the last tree gets "low_ml_score" and the highest score its remaining trees could
// give, which is below the threshold; every other allele gets its exact score. That walk logs the DEBUG event
// "Walked forest" with `model`, `tree_walks` and `full_tree_walks` (the row-tree walks made and those of a full
// walk). An allele
// whose row cannot be built or holds a NaN logs the DEBUG event "Failed to generate features for ML prediction"
// with `error`, then "No ML prediction made" with `pos`, `ref_base` and `alt_base`. Fails only when a row's width
// does not fit its forest, which the model's load-time checks rule out.
Status add_ml_metrics_vec(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                          SegmentRows& rows);

// The GPU path: the f64 rows of all qualifying alleles are built first (a row that cannot be built logs the DEBUG
// event "Failed to calculate features for ML prediction" with the report's outermost message in `error`; a row
// with a NaN is skipped silently), converted to f32 and scored per forest in passes of at most the forks' batch
// size; in each pass the forests' batches (cpg, denovo, others) are all submitted before the first is collected.
// Any submit or collect error is returned with the records unchanged; only after every batch is collected are the
// "pre_ml" marks, scores and "low_ml_score" marks written.
Status batch_add_ml_metrics(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                            ml::GpuMeltovaModel& forks, SegmentRows& rows);

}  // namespace meltova::process::calc_ml
