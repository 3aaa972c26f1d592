#pragma once

#include <array>
#include <optional>
#include <vector>

#include "call/call_params.hpp"
#include "call/process/calc_ml/segment_rows.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "call/process/segment_stages/record_sink.hpp"
#include "metrics/ml/gpu_model.hpp"
#include "metrics/ml/predict.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::process {

// The memory `process_region` works in: the two columns of the relevance test, the segment's candidate records,
// which all stages after the metrics stage update in place, and the rows of the scoring step. Cleared for every
// segment, never shrunk, so that a worker that keeps one faults its pages in once instead of once per segment.
//
// Thread safety: belongs to one worker.
struct SegmentScratch {
    std::array<pileup::PileupScratch, 2> columns;
    std::vector<metrics::PileupMetrics> candidates;
    calc_ml::SegmentRows scoring_rows;
};

// All per-position stages of one segment of `call`, in two passes around the scoring step:
//
//   stage A   metrics, de novo CpG adjacency, strand counts, relevance filter   -> the segment's candidates
//   scoring   model scores of every candidate allele (whole segment at once)
//   stage B   threshold filters, de novo partner flags, allele calls, position tags, genotype, methylation call,
//             strand counts with the call, trimming to the segment's core
//
// Each pass sees a position together with its direct neighbours. A failure at one position is logged as a warning
// and drops that position; only a failure of the scoring step fails the segment.
//
// `gpu_forks` holds the worker thread's own forks of the GPU forests (empty without `--gpu`), `scratch` its
// reusable memory. The finished records go to `sink` in position order as stage B reaches them; nothing goes there
// when the segment fails.
//
// Thread safety: runs on one worker thread; `params` and `model` are shared read-only.
Status process_region(SegmentPileups pileups, const call::CallParams& params, const ml::MachineLearning& model,
                      std::optional<ml::GpuMeltovaModel>& gpu_forks, SegmentScratch& scratch, RecordSink& sink);
// The same into one vector, with scratch of its own or the caller's.
Result<std::vector<metrics::PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                           const ml::MachineLearning& model,
                                                           std::optional<ml::GpuMeltovaModel>& gpu_forks,
                                                           SegmentScratch& scratch);
Result<std::vector<metrics::PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                           const ml::MachineLearning& model,
                                                           std::optional<ml::GpuMeltovaModel>& gpu_forks);

}  // namespace meltova::process
