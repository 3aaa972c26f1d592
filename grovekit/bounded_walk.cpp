/*
 * Predicts forest means but lets rows drop out early. Rows go in groups of kBoundedRows and trees
 * in steps of kStopCheckTrees. Before each step, every row's running leaf sum plus the reach of
 * the trees still ahead is tested against the cut. A row whose bound lies beyond the cut by more
 * than the slack gets that bound's mean and stops; the rest move to the front of `sums` and
 * `row_of`. From the first drop on, the kept rows' features live in the caller's scratch, so the
 * kernels walk a dense block of only the rows still in play. WalkCount sets the row-tree walks a
 * full prediction would make against those actually made.
 */
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "grovekit/flat_forest.hpp"

// The bounded walk of `FlatForest`: rows leave their block once their mean is certain to lie beyond a cut.
namespace grovekit {

namespace {

// Rows walked together: several kernel blocks, so that the rows left after most have stopped still fill vectors.
constexpr std::size_t kBoundedRows = 4 * kMaxBlockRows;

}  // namespace

// One scratch row of n_features floats per group row; only the first n_features columns are
// copied, so wider input rows still fit.
std::size_t FlatForest::bounded_scratch_size() const { return kBoundedRows * std::size_t{meta_.n_features}; }

// Splits a group into kernel blocks of at most kMaxBlockRows rows, each adding into its own slice
// of `sums`; a full group of 4 * kMaxBlockRows rows makes four calls per tree range.
void FlatForest::walk_rows(WalkKernel kernel, BlockRows rows, std::size_t first, std::size_t end, double* sums) const {
    if (rows.count <= kMaxBlockRows) {
        walk_trees(kernel, rows, first, end, sums);
        return;
    }
    for (std::size_t start = 0; start < rows.count; start += kMaxBlockRows) {
        const BlockRows block{rows.first + static_cast<std::ptrdiff_t>(start) * rows.row_stride,
                              std::min(kMaxBlockRows, rows.count - start), rows.row_stride, rows.col_stride};
        walk_trees(kernel, block, first, end, sums + start);
    }
}

meltova::Result<WalkCount> FlatForest::predict_bounded_into(MatrixView<const float> x, std::span<double> out,
                                                            MeanCut cut, std::span<float> scratch) const {
    return predict_bounded_into(x, out, cut, scratch, best_kernel());
}

meltova::Result<WalkCount> FlatForest::predict_bounded_into(MatrixView<const float> x, std::span<double> out,
                                                            MeanCut cut, std::span<float> scratch,
                                                            WalkKernel kernel) const {
    if (out.size() != x.rows) {
        return meltova::Report(fmt::format("expected room for {} predictions, got {}", x.rows, out.size()));
    }
    if (meta_.n_trees == 0) return meltova::Report("the forest has no trees");
    if (!kernel_supported(kernel)) {
        return meltova::Report(fmt::format("this processor cannot run the {} walk", debug_string(kernel)));
    }
    // Empty input returns before the column and scratch checks, so zero rows succeed with any
    // scratch span.
    if (x.rows == 0) return WalkCount{};
    if (x.cols < meta_.n_features) {
        return meltova::Report(fmt::format("expected rows of at least {} features, got {}", meta_.n_features, x.cols));
    }
    if (scratch.size() < bounded_scratch_size()) {
        return meltova::Report(
            fmt::format("expected scratch room for {} values, got {}", bounded_scratch_size(), scratch.size()));
    }

    const std::size_t n = meta_.n_trees;
    const std::size_t cols = meta_.n_features;
    const auto n_trees = static_cast<double>(n);
    const bool below = cut.side == MeanCut::Side::Below;
    // The cut is compared with sums over n trees rather than with means, so no row needs a
    // division to be tested.
    const double cut_sum = cut.mean * n_trees;
    const double slack = leaf_bounds_.slack();
    double sums[kBoundedRows];
    std::uint32_t row_of[kBoundedRows];  // the block row of each walking row
    WalkCount count;
    for (std::size_t first = 0; first < x.rows; first += kBoundedRows) {
        const std::size_t block = std::min(kBoundedRows, x.rows - first);
        count.full += block * n;
        BlockRows rows{&x(first, 0), block, x.row_stride, x.col_stride};
        bool in_scratch = false;
        for (std::size_t i = 0; i < block; ++i) {
            sums[i] = 0.0;
            row_of[i] = static_cast<std::uint32_t>(i);
        }
        for (std::size_t t = 0; rows.count > 0;) {
            // Rows that pass every check get their exact mean over all n trees.
            if (t == n) {
                for (std::size_t i = 0; i < rows.count; ++i) out[first + row_of[i]] = sums[i] / n_trees;
                break;
            }
            // The high leaf bound from tree t on serves a Below cut and the low one serves an
            // Above cut. E.g. for Below with sums[i] = 3, reach = 1.5, slack 0.1 and cut_sum 5:
            // 4.5 + 0.1 < 5, so the row stops with mean 4.5 / n.
            const double reach = below ? leaf_bounds_.high_from(t) : leaf_bounds_.low_from(t);
            std::size_t kept = 0;
            for (std::size_t i = 0; i < rows.count; ++i) {
                const double bound = sums[i] + reach;
                if (below ? bound + slack < cut_sum : bound - slack > cut_sum) {
                    // The value written is the bound's mean, not the row's exact mean.
                    out[first + row_of[i]] = bound / n_trees;
                    continue;
                }
                // Since kept <= i, moving entry i down never overwrites a row not yet tested;
                // scratch rows move with them once the features live there.
                if (kept != i) {
                    sums[kept] = sums[i];
                    row_of[kept] = row_of[i];
                    if (in_scratch) std::copy_n(&scratch[i * cols], cols, &scratch[kept * cols]);
                }
                ++kept;
            }
            // The copy reads x through the already compacted row_of, so scratch row i holds the
            // features behind sums[i].
            if (kept < rows.count && !in_scratch) {
                for (std::size_t i = 0; i < kept; ++i) {
                    for (std::size_t c = 0; c < cols; ++c) scratch[i * cols + c] = x(first + row_of[i], c);
                }
                in_scratch = true;
            }
            // The scratch view has row stride cols and column stride 1; it is rebuilt every step
            // because kept shrinks.
            if (in_scratch) rows = {scratch.data(), kept, static_cast<std::ptrdiff_t>(cols), 1};
            if (kept == 0) break;
            const std::size_t end = std::min(n, t + kStopCheckTrees);
            walk_rows(kernel, rows, t, end, sums);
            count.walked += kept * (end - t);
            t = end;
        }
    }
    return count;
}

}  // namespace grovekit
