#pragma once

#include <vector>

#include "verify/variant_key.hpp"
#include "verify/verify_report.hpp"

namespace meltova::verify {

// The grid bin of a beta: v x 200 truncated, 0 for negative values and NaN, at most 199.
std::size_t beta_bin(double beta) noexcept;

// The density grid of (x, y) pairs: row = bin(y), column = bin(x).
DensityGrid density_grid(const std::vector<double>& x, const std::vector<double>& y);

// The histogram of |x - y| over [0, max_diff]; all pairs land in bin 0 when max_diff is 0.
DiffHistogram diff_histogram(const std::vector<double>& x, const std::vector<double>& y);

// Compares the betas of the predictions with the competitor's at the same chromosome and position. A position that
// the predictions list more than once (one record per allele) counts once, with its first beta; of several
// competitor records at a position the last one is compared. Pairs are routed to the de novo grids when the
// predictions record has CPGnovo, else to the CpG grids when it has CPG.
MethylationComparison compare_methylation(const BetaList& predictions, const BetaList& competitor);

}  // namespace meltova::verify
