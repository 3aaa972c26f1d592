#pragma once

#include <span>

#include "metrics/ml/types.hpp"

namespace meltova::train {

// Platt's calibration of forest means: the pair (a, b) of 1 / (1 + exp(a * mean + b)) that maximises the
// likelihood of the labels (1.0 positive, anything else negative) under his smoothed targets, (N+ + 1) / (N+ + 2)
// for a positive and 1 / (N- + 2) for a negative, fitted by Newton's method with a backtracking line search.
// `means` should come from predictions on examples the forest did not see. Entries whose mean is NaN are skipped.
//
// The pair is not judged here: means that do not separate the labels (or no positive or no negative at all) give
// a >= 0 or a pair that is not finite, which callers refuse.
ml::PlattScaling fit_platt_scaling(std::span<const double> means, std::span<const double> labels);

}  // namespace meltova::train
