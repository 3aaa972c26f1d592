#include "grovekit/block_walk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/chacha_rng.hpp"
#include "grovekit/flat_forest.hpp"
#include "random_flat_forest.hpp"

namespace grovekit {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr WalkKernel kKernels[] = {WalkKernel::Portable, WalkKernel::Avx2, WalkKernel::Avx512};

// Feature values in [0, 1) with NaN, infinities, 0 and values on a coarse grid that thresholds may equal.
std::vector<float> awkward_rows(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    ChaChaRng rng = ChaChaRng::from_seed(seed);
    std::vector<float> values(rows * cols);
    for (float& v : values) {
        const auto draw = rng.uniform_index(64);
        v = draw == 0   ? kNaN
            : draw == 1 ? kInf
            : draw == 2 ? -kInf
            : draw < 8  ? static_cast<float>(draw) / 8.0F
                        : static_cast<float>(rng.next_u32() >> 8) / 16777216.0F;
    }
    return values;
}

std::string kernel_label(WalkKernel kernel) { return std::string(debug_string(kernel)); }

// Every kernel this processor runs gives, for every row, the bits of the row-by-row walk.
void expect_kernels_match_rows(const FlatForest& forest, const std::vector<float>& values, std::size_t rows,
                               std::size_t cols, const std::string& label) {
    std::vector<double> expected(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        expected[r] = forest.predict_row(std::span<const float>(&values[r * cols], cols)).value();
    }
    std::vector<float> columns(values.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) columns[c * rows + r] = values[r * cols + c];
    }
    const MatrixView<const float> layouts[] = {MatrixView<const float>::row_major(values.data(), rows, cols),
                                               MatrixView<const float>::column_major(columns.data(), rows, cols)};
    for (const WalkKernel kernel : kKernels) {
        if (!kernel_supported(kernel)) continue;
        for (const auto& x : layouts) {
            std::vector<double> out(rows, -1.0);
            const auto walked = forest.predict_into(x, out, kernel);
            ASSERT_TRUE(walked.ok()) << walked.error().message();
            for (std::size_t r = 0; r < rows; ++r) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(expected[r]))
                    << label << ", " << kernel_label(kernel) << ", col stride " << x.col_stride << ", row " << r;
            }
        }
    }
}

TEST(BlockWalk, EveryKernelGivesTheBitsOfTheRowWalkOnRandomForests) {
    const struct {
        std::uint32_t trees;
        std::uint32_t features;
        std::uint32_t splits;
        std::uint32_t max_depth;
        std::size_t rows;
    } cases[] = {
        {1, 1, 0, 0, 40},       // a single leaf
        {3, 2, 1, 1, 1},        // stumps, one row
        {7, 5, 13, 6, 15},      // fewer rows than a vector
        {9, 5, 13, 6, 16},      // exactly one vector
        {11, 6, 40, 40, 17},    // deep trees, one row past a vector
        {33, 9, 200, 45, 257},  // deep, one row past a block
        {5, 55, 300, 12, 700},  // wide rows, several blocks and a partial one
        {4, 600, 90, 20, 129},  // many features
        {37, 8, 60, 30, 5},     // few rows: two full chunks of trees and a partial one
        {20, 6, 40, 25, 1},     // one row through a chunk and a partial one
        {19, 3, 2, 2, 9},       // trees of a few nodes, many to a chunk
        {18, 7, 100, 35, 127},  // the most rows walked as pairs
        {17, 7, 100, 35, 128},  // the fewest rows walked tree by tree
        {40, 5, 13, 6, 515},    // a full block, then three rows walked as pairs
    };
    for (const auto& c : cases) {
        const FlatForest forest =
            testing::random_flat_forest(c.trees, c.features, c.splits, c.max_depth, c.trees * 131 + c.rows);
        ASSERT_TRUE(forest.packed());
        // Two spare columns: rows may be longer than the forest's feature count.
        const std::size_t cols = c.features + 2;
        expect_kernels_match_rows(forest, awkward_rows(c.rows, cols, c.rows + c.features), c.rows, cols,
                                  std::to_string(c.trees) + " trees of " + std::to_string(c.splits) + " splits");
    }
}

// Tree 0 numbers its right child before its left one; tree 1 is a single leaf.
const std::vector<FlatNode> kSwappedChildren = {{2, 1, 0, 0.5F},   {-1, -1, 0, 1.0F}, {4, 3, 1, 0.25F},
                                                {-1, -1, 0, 2.0F}, {-1, -1, 0, 4.0F}, {-1, -1, 0, 8.0F}};
// A leaf that keeps stray child and feature fields.
const std::vector<FlatNode> kStrayLeafFields = {{1, 2, 1, 0.5F}, {-7, 3, 1, 1.0F}, {-1, -1, 0, 2.0F}};

TEST(BlockWalk, ForestsThatDoNotFitThePackingWalkTheirOwnNodes) {
    const struct {
        const char* name;
        const std::vector<FlatNode>* nodes;
        std::vector<std::uint32_t> sizes;
        ForestMeta meta;
    } cases[] = {
        {"children in swapped order", &kSwappedChildren, {5, 1}, {2, 2, 5, 2}},
        {"stray leaf fields", &kStrayLeafFields, {3}, {1, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        const auto forest = FlatForest::from_compact(c.meta, c.sizes, *c.nodes);
        ASSERT_TRUE(forest.ok()) << c.name << ": " << forest.error().message();
        EXPECT_FALSE(forest->packed()) << c.name;
        EXPECT_EQ(forest->compact_nodes(), *c.nodes) << c.name;
        expect_kernels_match_rows(*forest, awkward_rows(300, 2, 5), 300, 2, c.name);
    }
    // Row (0.7, 0.1): tree 0 goes right of 0.5 to node 1 (1.0); tree 1 is 8.0.
    const auto swapped = FlatForest::from_compact({2, 2, 5, 2}, {5, 1}, kSwappedChildren);
    EXPECT_EQ(swapped->predict_row(std::vector<float>{0.7F, 0.1F}).value(), 4.5);
    EXPECT_EQ(swapped->predict_row(std::vector<float>{0.2F, 0.1F}).value(), 6.0);  // left to node 2, left to node 4
}

// Whether `value` lies strictly on the cut's side.
bool beyond(double value, MeanCut cut) {
    return cut.side == MeanCut::Side::Below ? value < cut.mean : value > cut.mean;
}

// Every row of a bounded walk either has the bits of the full walk, or was stopped: then the full mean and the
// value given both lie beyond the cut, the value on the cut's side of the full mean. Every kernel and layout gives
// the same bits. Returns the walk count of the portable walk.
WalkCount expect_bounded_walk_sound(const FlatForest& forest, const std::vector<float>& values, std::size_t rows,
                                    std::size_t cols, MeanCut cut, const std::string& label) {
    std::vector<double> full(rows);
    const auto row_major = MatrixView<const float>::row_major(values.data(), rows, cols);
    EXPECT_TRUE(forest.predict_into(row_major, full).ok());
    std::vector<float> columns(values.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) columns[c * rows + r] = values[r * cols + c];
    }
    const MatrixView<const float> layouts[] = {row_major,
                                               MatrixView<const float>::column_major(columns.data(), rows, cols)};
    std::vector<float> scratch(forest.bounded_scratch_size());
    std::vector<double> first;
    WalkCount portable;
    for (const WalkKernel kernel : kKernels) {
        if (!kernel_supported(kernel)) continue;
        for (const auto& x : layouts) {
            std::vector<double> out(rows, -1.0);
            const auto walked = forest.predict_bounded_into(x, out, cut, scratch, kernel);
            EXPECT_TRUE(walked.ok()) << walked.error().message();
            if (!walked.ok()) return {};
            EXPECT_EQ(walked->full, rows * forest.meta().n_trees) << label;
            if (first.empty()) {
                first = out;
                portable = *walked;
            }
            EXPECT_EQ(walked->walked, portable.walked) << label << ", " << kernel_label(kernel);
            for (std::size_t r = 0; r < rows; ++r) {
                const std::string where = label + ", " + kernel_label(kernel) + ", col stride " +
                                          std::to_string(x.col_stride) + ", row " + std::to_string(r);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(first[r])) << where;
                if (std::bit_cast<std::uint64_t>(out[r]) == std::bit_cast<std::uint64_t>(full[r])) continue;
                EXPECT_TRUE(beyond(full[r], cut) && beyond(out[r], cut)) << where;
                EXPECT_TRUE(cut.side == MeanCut::Side::Below ? full[r] <= out[r] : full[r] >= out[r]) << where;
            }
        }
    }
    return portable;
}

TEST(BoundedWalk, StopsOnlyRowsCertainToLieBeyondTheCutAndGivesTheOthersTheirFullBits) {
    const struct {
        std::uint32_t trees;
        std::uint32_t features;
        std::uint32_t splits;
        std::uint32_t max_depth;
        std::size_t rows;
        float leaf_step;
    } forests[] = {
        {200, 6, 30, 12, 700, 0.0F},  // several blocks, checks every few trees
        {200, 6, 30, 12, 700, 0.5F},  // leaves 0 or 0.5: many means on the cut itself
        {40, 5, 13, 6, 17, 0.0F},     // a partial check at the end, few rows
        {20, 5, 13, 6, 2100, 0.5F},   // more rows than one bounded block
        {1, 3, 5, 4, 40, 0.0F},       // one tree
    };
    for (const auto& f : forests) {
        const FlatForest forest =
            testing::random_flat_forest(f.trees, f.features, f.splits, f.max_depth, f.trees + f.rows, f.leaf_step);
        const std::size_t cols = f.features + 1;
        const std::vector<float> values = awkward_rows(f.rows, cols, f.rows * 7 + f.trees);
        for (const double mean : {0.25, 0.45, 0.5, 0.55, 0.75}) {
            for (const MeanCut::Side side : {MeanCut::Side::Below, MeanCut::Side::Above}) {
                const std::string label = std::to_string(f.trees) + " trees, step " + std::to_string(f.leaf_step) +
                                          ", cut " + std::to_string(mean) +
                                          (side == MeanCut::Side::Below ? " below" : " above");
                const WalkCount count = expect_bounded_walk_sound(forest, values, f.rows, cols, {mean, side}, label);
                EXPECT_LE(count.walked, count.full) << label;
            }
        }
        // Means lie near 0.5 (near 0.25 with the coarse leaves): a cut at 0.75 stops most rows half-way or earlier.
        const WalkCount count =
            expect_bounded_walk_sound(forest, values, f.rows, cols, {0.75, MeanCut::Side::Below}, "far cut");
        if (f.trees >= 200) {
            EXPECT_LT(count.walked, count.full * 7 / 10) << f.trees << " trees";
        }
    }
}

TEST(BoundedWalk, DecidesBeforeTheFirstTreeOrNeverAtTheEndsOfTheLeafRange) {
    const FlatForest forest = testing::random_flat_forest(100, 4, 20, 8, 3);
    const std::vector<float> values = testing::random_rows(600, 4, 4);
    std::vector<float> scratch(forest.bounded_scratch_size());
    std::vector<double> full(600);
    ASSERT_TRUE(forest.predict_into(MatrixView<const float>::row_major(values.data(), 600, 4), full).ok());
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        MeanCut cut;
        bool all_stop;
    } cases[] = {
        {{1.0, MeanCut::Side::Below}, true},  // leaves lie in [0, 1)
        {{kInfinity, MeanCut::Side::Below}, true},
        {{-1e-300, MeanCut::Side::Above}, true},
        {{0.0, MeanCut::Side::Below}, false},
        {{1.0, MeanCut::Side::Above}, false},
        {{-kInfinity, MeanCut::Side::Below}, false},
        {{std::numeric_limits<double>::quiet_NaN(), MeanCut::Side::Above}, false},
    };
    for (const auto& c : cases) {
        std::vector<double> out(600);
        const auto walked =
            forest.predict_bounded_into(MatrixView<const float>::row_major(values.data(), 600, 4), out, c.cut, scratch);
        ASSERT_TRUE(walked.ok()) << walked.error().message();
        EXPECT_EQ(walked->walked, c.all_stop ? 0U : walked->full) << c.cut.mean;
        if (c.all_stop) {
            // Every row gets the same bound: the mean of the trees' largest (smallest) leaves.
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](double v) { return v == out.front(); }));
            EXPECT_TRUE(beyond(out.front(), c.cut)) << out.front();
        } else {
            for (std::size_t r = 0; r < out.size(); ++r) ASSERT_EQ(out[r], full[r]) << c.cut.mean << ", row " << r;
        }
    }
    std::vector<double> out(600);
    std::vector<float> small(forest.bounded_scratch_size() - 1);
    const auto refused = forest.predict_bounded_into(MatrixView<const float>::row_major(values.data(), 600, 4), out,
                                                     {0.5, MeanCut::Side::Below}, small);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "expected scratch room for 8192 values, got 8191");
}

TEST(BoundedWalk, ForestsThatDoNotFitThePackingStopRowsToo) {
    const auto forest = FlatForest::from_compact({2, 2, 5, 2}, {5, 1}, kSwappedChildren);
    ASSERT_TRUE(forest.ok());
    // Means: (1 + 8) / 2, (2 + 8) / 2 or (4 + 8) / 2; leaves span [1, 4] and [8, 8].
    std::vector<float> scratch(forest->bounded_scratch_size());
    expect_bounded_walk_sound(*forest, awkward_rows(300, 2, 9), 300, 2, {6.1, MeanCut::Side::Below}, "unpacked");
    const std::vector<float> rows = {0.7F, 0.1F, 0.2F, 0.9F};
    std::vector<double> out(2);
    // Before any tree a mean can reach (4 + 8) / 2 = 6; a cut at 6.5 stops both rows with that bound.
    const auto walked = forest->predict_bounded_into(MatrixView<const float>::row_major(rows.data(), 2, 2), out,
                                                     {6.5, MeanCut::Side::Below}, scratch);
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(walked->walked, 0U);
    EXPECT_EQ(out, (std::vector<double>{6.0, 6.0}));
}

TEST(BlockWalk, PackingKeepsEveryNodeBitForBit) {
    // Thresholds and leaves with signed zeros, a NaN leaf, subnormals and the largest feature index.
    const std::vector<FlatNode> nodes = {{1, 2, 1023, -0.0F},
                                         {3, 4, 0, -std::numeric_limits<float>::denorm_min()},
                                         {-1, -1, 0, std::numeric_limits<float>::denorm_min()},
                                         {-1, -1, 0, kNaN},
                                         {-1, -1, 0, -kInf}};
    const auto forest = FlatForest::from_compact({1, 1024, 5, 2}, {5}, nodes);
    ASSERT_TRUE(forest.ok()) << forest.error().message();
    EXPECT_TRUE(forest->packed());
    const std::vector<FlatNode> back = forest->compact_nodes();
    ASSERT_EQ(back.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(std::memcmp(&back[i], &nodes[i], sizeof(FlatNode)), 0) << "node " << i;
    }
    EXPECT_FALSE(forest->leaves_finite());
}

TEST(BlockWalk, ABlockOfNoRowsAddsNothing) {
    const FlatForest flat = testing::random_flat_forest(20, 3, 10, 6, 2);
    const auto forest = PackedForest::pack(flat.tree_sizes(), flat.compact_nodes());
    ASSERT_TRUE(forest.has_value());
    const std::vector<float> row{0.5F, 0.5F, 0.5F};
    for (const WalkKernel kernel : kKernels) {
        if (!kernel_supported(kernel)) continue;
        double sum = 1.0;
        walk_block(kernel, *forest, {row.data(), 0, 3, 1}, &sum);
        EXPECT_EQ(sum, 1.0) << kernel_label(kernel);
    }
}

TEST(BlockWalk, RefusesAKernelTheProcessorCannotRun) {
    const FlatForest forest = testing::random_flat_forest(2, 3, 3, 3, 1);
    const std::vector<float> row{0.5F, 0.5F, 0.5F};
    std::vector<double> out(1);
    for (const WalkKernel kernel : kKernels) {
        const auto walked = forest.predict_into(MatrixView<const float>::row_major(row.data(), 1, 3), out, kernel);
        if (kernel_supported(kernel)) {
            EXPECT_TRUE(walked.ok()) << kernel_label(kernel);
        } else {
            ASSERT_FALSE(walked.ok());
            EXPECT_EQ(walked.error().message(), "this processor cannot run the " + kernel_label(kernel) + " walk");
        }
    }
    EXPECT_TRUE(kernel_supported(WalkKernel::Portable));
    EXPECT_TRUE(kernel_supported(best_kernel()));
}

}  // namespace
}  // namespace grovekit
