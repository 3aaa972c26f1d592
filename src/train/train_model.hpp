#pragma once

#include "train/train_model_params.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The `ml train` driver:
//
//   segments of the alignments (100 kb cores, 200 b overlaps) -> truth of their contigs -> examples collected on
//   `threads` workers "training-worker-N", sampled per model and label -> three forests fitted and calibrated ->
//   the combined model written in place of `model_output_path(output)`
//
// Segments of contigs the truth VCF does not declare are skipped (with a warning). A segment that fails stops the
// collection and fails the run, so that no model is written from part of the data. SIGUSR1 makes the next
// finished segment log a progress line. The model file depends only on the inputs, the options and the seed, not
// on the thread count.
//
// Thread safety: runs on the calling thread, which merges the workers' examples; `params` is shared read-only.
Status train_model(const TrainModelParams& params);

}  // namespace meltova::train
