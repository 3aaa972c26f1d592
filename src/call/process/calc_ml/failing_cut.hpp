#pragma once

#include <optional>

#include "grovekit/flat_forest.hpp"
#include "metrics/ml/types.hpp"

namespace meltova::process::calc_ml {

// The cut in the forest mean beyond which the calibrated score `platt.probability(mean)` is certainly below
// `threshold`: below the cut for a < 0 (the score rises with the mean), above it for a > 0. The cut sits at least
// 1e-9 (relative, for means beyond 1) past the mean where the score meets the threshold, and is moved further until
// the score there stays below the threshold with room for f64 rounding, so that no mean beyond it can round to a
// passing score. With a = 0 every mean has the same score: a cut that takes every mean when that score fails.
// Nothing when no mean can be proven to fail: a threshold of 0 (or NaN), a Platt pair that is not finite, or a
// score that meets the threshold everywhere.
std::optional<grovekit::MeanCut> failing_cut(const ml::PlattScaling& platt, double threshold);

}  // namespace meltova::process::calc_ml
