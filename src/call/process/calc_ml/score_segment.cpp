/*
 * Chooses the scoring path for a segment: the GPU first when the worker holds forks, and the CPU
 * otherwise or after a GPU error.
 */
#include <string_view>

#include "call/process/calc_ml/calc_ml.hpp"
#include "utils/logging.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

}  // namespace

Status score_segment(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                     std::optional<ml::GpuMeltovaModel>& gpu_slot, SegmentRows& rows) {
    if (!model.model) return success();
    if (gpu_slot) {
        Status scored = batch_add_ml_metrics(records, model, *gpu_slot, rows);
        // A GPU error is not returned to the caller; it is logged, and the CPU path then scores
        // the same records.
        if (scored.ok()) return success();
        MELTOVA_WARN("failed to calculate ML score on GPU, falling back to CPU",
                     log::kv("error", scored.error().one_line()));
    }
    // The CPU path's status is returned as it is, so only a CPU error ends the segment.
    return add_ml_metrics_vec(records, model, rows);
}

}  // namespace meltova::process::calc_ml
