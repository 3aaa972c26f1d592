#pragma once

#include <array>
#include <cstddef>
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

namespace meltova::process::segment_stages {

// The memory `process_region` works in: the two columns of the relevance test, the current window of candidate
// records, which all stages after the metrics stage update in place, the rows of the scoring step, and the records
// of a window that wait for the next one. Cleared for every window, never shrunk, so that a worker that keeps one
// faults its pages in once instead of once per segment.
//
// Thread safety: belongs to one worker.
struct SegmentScratch {
    std::array<pileup::PileupScratch, 2> columns;
    std::vector<metrics::PileupMetrics> candidates;
    calc_ml::SegmentRows scoring_rows;
    std::array<std::vector<metrics::PileupMetrics>, 2> held;
};

// Candidates scored and finished together: a worker holds a window of them, not the whole segment.
inline constexpr std::size_t kWindowCandidates = 1024;

// All per-position stages of one segment of `call`, in two passes around the scoring step, over windows of the
// segment's candidates in turn:
//
//   stage A   metrics, de novo CpG adjacency, strand counts, relevance filter   -> a window of candidates
//   scoring   model scores of every candidate allele of the window
//   stage B   threshold filters, de novo partner flags, allele calls, position tags, genotype, methylation call,
//             strand counts with the call, trimming to the segment's core
//
// Each pass sees a position together with its direct neighbours, across windows too, so the records are the same
// as if the whole segment were one window. A failure at one position is logged as a warning and drops that position;
// a failure to read the alignments or of the scoring step fails the segment.
//
// `gpu_forks` holds the worker thread's own forks of the GPU forests (empty without `--gpu`), `scratch` its
// reusable memory, `window` the number of candidates scored and finished together (at least 1). The finished records
// go to `sink` in position order as stage B reaches them, window by window; a segment that fails may have handed some
// of them on before its failure.
//
// Thread safety: runs on one worker thread; `params` and `model` are shared read-only.
Status process_region(SegmentPileups pileups, const call::CallParams& params, const ml::MachineLearning& model,
                      std::optional<ml::GpuMeltovaModel>& gpu_forks, SegmentScratch& scratch, RecordSink& sink,
                      std::size_t window = kWindowCandidates);
// The same into one vector, with scratch of its own or the caller's.
Result<std::vector<metrics::PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                           const ml::MachineLearning& model,
                                                           std::optional<ml::GpuMeltovaModel>& gpu_forks,
                                                           SegmentScratch& scratch,
                                                           std::size_t window = kWindowCandidates);
Result<std::vector<metrics::PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                           const ml::MachineLearning& model,
                                                           std::optional<ml::GpuMeltovaModel>& gpu_forks);

}  // namespace meltova::process::segment_stages
