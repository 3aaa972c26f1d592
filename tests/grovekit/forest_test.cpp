/*
 * Fits random forests on small generated data and checks the trees against values the test works
 * out itself. Tree seeds come one after another from a ChaChaRng seeded with the forest seed. Each
 * tree's bootstrap counts come from sample_weights on a ChaChaRng seeded with that tree's own
 * seed, so the tests rebuild those counts to predict root thresholds, single-leaf labels and
 * out-of-bag means exactly. Other tests compare whole forests as describe text, showing that
 * thread count, memory layout and equivalent max-features settings give the same trees, and check
 * the errors fit returns for empty or mismatched input.
 */
#include "grovekit/forest.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/chacha_rng.hpp"
#include "grovekit/flat_forest.hpp"
#include "grovekit/utils.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

using testing::describe;
using testing::parameters;

// Rows of `n_features` noisy features; the target is 1.0 when feature 1 plus a little noise of feature 2 is large.
struct Data {
    std::size_t rows;
    std::size_t cols;
    std::vector<double> x;  // row-major
    std::vector<double> y;

    // Passes x's buffer with rows and cols as a row-major view, so element (r, c) is read at r *
    // cols + c.
    MatrixView<const double> view() const { return MatrixView<const double>::row_major(x.data(), rows, cols); }
};

Data noisy_data(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    ChaChaRng rng = ChaChaRng::from_seed(seed);
    Data data{rows, cols, std::vector<double>(rows * cols), std::vector<double>(rows)};
    for (auto& v : data.x) v = static_cast<double>(rng.uniform_index(1000)) / 100.0;
    for (std::size_t r = 0; r < rows; ++r) {
        data.y[r] = data.x[r * cols + 1] + 0.3 * data.x[r * cols + 2] > 6.0 ? 1.0 : 0.0;
    }
    return data;
}

// EXPECT_TRUE only records a failed fit, so the forest is still returned and the calling test goes
// on with it.
RandomForest fitted(RandomForestParameters p, const Data& data) {
    RandomForest forest{std::move(p), {}};
    EXPECT_TRUE(forest.fit(data.view(), data.y).ok());
    return forest;
}

// The last argument of parameters is the only difference between the three forests: 1, 8 and 0
// threads. Identical describe text means thread scheduling changes no split and no leaf.
TEST(ForestFit, GivesTheSameTreesForOneAndEightThreads) {
    const Data data = noisy_data(400, 7, 1);
    const RandomForest one = fitted(parameters(MaxFeatures{MaxFeatures::Value{2}}, 24, 99, 1), data);
    const RandomForest eight = fitted(parameters(MaxFeatures{MaxFeatures::Value{2}}, 24, 99, 8), data);
    const RandomForest automatic = fitted(parameters(MaxFeatures{MaxFeatures::Value{2}}, 24, 99, 0), data);
    ASSERT_EQ(one.trees.size(), 24u);
    EXPECT_EQ(describe(one), describe(eight));
    EXPECT_EQ(describe(one), describe(automatic));
    // Guards against a run where every tree is a bare leaf, which would make the equality checks
    // above trivially true.
    EXPECT_GT(count_nodes(one.trees[0].node).value(), 3u);
}

// Tree i must carry the i-th next_u64 of a generator seeded with the forest seed 1234, taken in
// tree order.
TEST(ForestFit, DrawsEveryTreeSeedFromTheForestGenerator) {
    const Data data = noisy_data(50, 3, 2);
    const RandomForest forest = fitted(parameters(MaxFeatures{MaxFeatures::Sqrt{}}, 5, 1234), data);
    ChaChaRng rng = ChaChaRng::from_seed(1234);
    for (const DecisionTree& tree : forest.trees) EXPECT_EQ(tree.decision_tree_parameters.random_state, rng.next_u64());
}

// The prediction of one tree for row r, compared in f32 as the flat forest compares.
double tree_value(const DecisionTreeNode& root, const Data& data, std::size_t r) {
    const DecisionTreeNode* node = &root;
    // Internal nodes hold feature_index and feature_value; a node without feature_index is a leaf,
    // and its label ends the walk.
    while (node->feature_index) {
        const float value = static_cast<float>(data.x[r * data.cols + *node->feature_index]);
        // Strictly less goes left, so a value equal to the threshold goes right. Both sides are
        // cast to float before the comparison.
        node = value < static_cast<float>(*node->feature_value) ? node->left_child.get() : node->right_child.get();
    }
    // The label is rounded to float and widened back, so the sums below use the same leaf values
    // as f32 storage.
    return static_cast<float>(*node->label);
}

TEST(ForestOutOfBag, AveragesTheTreesThatDidNotDrawTheRowForAnyThreadCount) {
    const Data data = noisy_data(120, 5, 3);
    const RandomForest forest = fitted(parameters(MaxFeatures{MaxFeatures::Value{2}}, 12, 7, 1), data);
    const std::vector<double> means = forest.out_of_bag_means(data.view());
    ASSERT_EQ(means.size(), data.rows);
    // Rebuilds each tree's bootstrap counts from its stored random_state. A count of 0 at row r
    // means tree t never drew r, so that tree votes in r's out-of-bag mean.
    std::vector<std::vector<std::uint32_t>> counts;
    for (const DecisionTree& tree : forest.trees) {
        ChaChaRng rng = ChaChaRng::from_seed(tree.decision_tree_parameters.random_state);
        counts.push_back(sample_weights(data.rows, rng));
    }
    std::size_t without = 0;
    for (std::size_t r = 0; r < data.rows; ++r) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t t = 0; t < forest.trees.size(); ++t) {
            if (counts[t][r] > 0) continue;
            sum += tree_value(forest.trees[t].node, data, r);
            ++n;
        }
        // A row drawn by every tree has no out-of-bag vote and must come back NaN.
        if (n == 0) {
            EXPECT_TRUE(std::isnan(means[r])) << r;
            ++without;
        } else {
            // EXPECT_EQ is exact, so the forest must add the out-of-bag votes in tree order with
            // the same double arithmetic.
            EXPECT_EQ(means[r], sum / static_cast<double>(n)) << r;
        }
    }
    // Fewer than three of the 120 rows may lack an out-of-bag vote, so the loop above cannot pass
    // on NaN checks alone.
    EXPECT_LT(without, 3u);

    // A refit with 4 threads must give bit-identical means. NaN rows are skipped because NaN never
    // compares equal.
    RandomForest parallel = fitted(parameters(MaxFeatures{MaxFeatures::Value{2}}, 12, 7, 4), data);
    const std::vector<double> parallel_means = parallel.out_of_bag_means(data.view());
    for (std::size_t r = 0; r < data.rows; ++r) {
        if (!std::isnan(means[r])) {
            EXPECT_EQ(parallel_means[r], means[r]) << r;
        }
    }
}

// MaxFeatures None lets every node try all three features, so each root must pick feature 1, the
// only one that orders the classes.
TEST(ForestFit, SplitsOnTheOnlyInformativeFeatureBetweenTheClasses) {
    // Feature 1 is 0..59 and the target is 1.0 from 30 on; features 0 and 2 are noise.
    ChaChaRng noise = ChaChaRng::from_seed(8);
    Data data{60, 3, std::vector<double>(180), std::vector<double>(60)};
    for (std::size_t r = 0; r < 60; ++r) {
        data.x[r * 3 + 0] = static_cast<double>(noise.uniform_index(1000));
        data.x[r * 3 + 1] = static_cast<double>(r);
        data.x[r * 3 + 2] = static_cast<double>(noise.uniform_index(1000));
        data.y[r] = r >= 30 ? 1.0 : 0.0;
    }
    const RandomForest forest = fitted(parameters(MaxFeatures{MaxFeatures::None{}}, 10, 5), data);
    for (const DecisionTree& tree : forest.trees) {
        const DecisionTreeNode& root = tree.node;
        ASSERT_EQ(root.feature_index, std::optional<std::uint64_t>(1)) << describe(root);
        // Midway between the largest value of class 0 and the smallest of class 1 in the tree's bootstrap sample.
        ChaChaRng bootstrap = ChaChaRng::from_seed(tree.decision_tree_parameters.random_state);
        const auto counts = sample_weights(60, bootstrap);
        // Sentinels lie outside 0..59. below rises to the largest drawn class-0 row and above
        // falls to the smallest drawn class-1 row. Example: if the bootstrap draws rows 28 and 31
        // but misses 29 and 30, below is 28, above is 31 and the threshold is 29.5.
        double below = -1.0;
        double above = 60.0;
        for (std::size_t r = 0; r < 60; ++r) {
            if (counts[r] == 0) continue;
            if (r < 30) below = std::max(below, static_cast<double>(r));
            if (r >= 30) above = std::min(above, static_cast<double>(r));
        }
        EXPECT_EQ(*root.feature_value, 0.5 * below + 0.5 * above);
        // Each side of that threshold holds a single class, so both children are pure leaves
        // labelled 0.0 and 1.0.
        EXPECT_EQ(root.left_child->label, std::optional<double>(0.0));
        EXPECT_EQ(root.right_child->label, std::optional<double>(1.0));
    }
}

TEST(ForestFit, TriesFurtherFeaturesWhenTheFirstOnesAreConstant) {
    // With one feature to try, a node whose first feature in the order is constant goes on to the next ones.
    Data data{40, 4, std::vector<double>(160, 7.0), std::vector<double>(40)};
    // Every feature is 7.0 except feature 2, which holds the row number. Targets run in blocks of
    // five: rows 0 to 4 are 0.0, rows 5 to 9 are 1.0, and so on.
    for (std::size_t r = 0; r < 40; ++r) {
        data.x[r * 4 + 2] = static_cast<double>(r);
        data.y[r] = r % 10 < 5 ? 0.0 : 1.0;
    }
    const RandomForest forest = fitted(parameters(MaxFeatures{MaxFeatures::Value{1}}, 8, 3), data);
    for (const DecisionTree& tree : forest.trees) {
        // Feature 2 is the only feature that can split. A root on any other feature would show
        // that the search stopped at a constant feature.
        EXPECT_EQ(tree.node.feature_index, std::optional<std::uint64_t>(2)) << describe(tree.node);
    }
}

TEST(ForestFit, NeverSeparatesValuesCloserThanTheStepTolerance) {
    Data data{30, 1, std::vector<double>(30), std::vector<double>(30)};
    for (std::size_t r = 0; r < 30; ++r) {
        // The feature alternates 0.0 and 5e-13 in step with the target, so it separates the
        // classes perfectly. Each root must still be a leaf, because the gap lies below the step
        // tolerance.
        data.x[r] = r % 2 == 0 ? 0.0 : 5e-13;
        data.y[r] = static_cast<double>(r % 2);
    }
    const RandomForest forest = fitted(parameters(MaxFeatures{MaxFeatures::None{}}, 4, 3), data);
    for (const DecisionTree& tree : forest.trees) EXPECT_TRUE(tree.node.label.has_value()) << describe(tree.node);
}

// The mean target of the bootstrap sample of a tree, as its single leaf should hold it.
double bootstrap_mean(const Data& data, std::uint64_t tree_seed) {
    ChaChaRng rng = ChaChaRng::from_seed(tree_seed);
    const auto counts = sample_weights(data.rows, rng);
    double sum = 0.0;
    // Each row counts as often as it was drawn. The sum is divided by data.rows, so this equals
    // the bootstrap mean only when the counts add up to data.rows.
    for (std::size_t r = 0; r < data.rows; ++r) sum += counts[r] * data.y[r];
    return sum / static_cast<double>(data.rows);
}

TEST(ForestFit, GrowsSingleLeavesWhereNothingMayBeSplit) {
    const Data noisy = noisy_data(60, 3, 4);
    struct Case {
        const char* name;
        std::optional<std::uint64_t> max_depth;
        std::uint64_t min_samples_split;
        double constant_target;  // NaN: keep the noisy targets
    };
    // Each case blocks every split in its own way. Constant targets leave nothing to gain,
    // max_depth 0 forbids a split at the root, and a min_samples_split of 60 equals the 60 rows.
    const Case cases[] = {
        {"all targets 1.0", std::nullopt, 2, 1.0},
        {"all targets 0.0", std::nullopt, 2, 0.0},
        {"max_depth 0", 0, 2, NAN},
        {"rows at most min_samples_split", std::nullopt, 60, NAN},
    };
    for (const Case& c : cases) {
        Data data = noisy;
        // Copies the noisy data for each case and replaces all targets only when constant_target
        // is not the NaN marker.
        if (!std::isnan(c.constant_target)) data.y.assign(data.rows, c.constant_target);
        RandomForestParameters p = parameters(MaxFeatures{MaxFeatures::Value{2}}, 6, 17);
        p.decision_tree_parameters.max_depth = c.max_depth;
        p.decision_tree_parameters.min_samples_split = c.min_samples_split;
        const RandomForest forest = fitted(p, data);
        for (const DecisionTree& tree : forest.trees) {
            ASSERT_TRUE(tree.node.label.has_value()) << c.name << "\n" << describe(tree.node);
            // Exact equality: the single leaf must hold the weighted mean of its own tree's
            // bootstrap, not the mean of the full data.
            EXPECT_EQ(*tree.node.label, bootstrap_mean(data, tree.decision_tree_parameters.random_state)) << c.name;
        }
    }
}

TEST(ForestFit, SplitsAtMostOnceWithMaxDepthOne) {
    const Data data = noisy_data(80, 4, 5);
    RandomForestParameters p = parameters(MaxFeatures{MaxFeatures::Value{2}}, 6, 3);
    p.decision_tree_parameters.max_depth = 1;
    const RandomForest forest = fitted(p, data);
    // A node_depth of at most 1 allows the root split and its leaf children, but no split below
    // them.
    for (const DecisionTree& tree : forest.trees) EXPECT_LE(node_depth(tree.node).value(), 1u);
}

TEST(ForestFit, TreatsEquivalentFeatureCountsAlike) {
    const Data data = noisy_data(120, 5, 6);
    // Each call fits six trees with forest seed 21 and returns their describe text, so equal
    // strings mean identical forests.
    const auto with = [&](MaxFeatures m, std::uint64_t min_samples_leaf = 1) {
        RandomForestParameters p = parameters(m, 6, 21);
        p.decision_tree_parameters.min_samples_leaf = min_samples_leaf;
        return describe(fitted(p, data));
    };
    const std::string one = with(MaxFeatures{MaxFeatures::Value{1}});
    // A count of zero, a zero or negative fraction and a callable returning 0 must all behave as
    // one feature per node.
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Value{0}}), one);
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Fraction{0.0}}), one);
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Fraction{-3.0}}), one);
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Callable{[](std::uint64_t) -> std::uint64_t { return 0; }}}), one);
    const std::string all = with(MaxFeatures{MaxFeatures::None{}});
    // With 5 features, both 50 and the fraction 1.0 must mean every feature, as None does.
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Value{50}}), all);
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Fraction{1.0}}), all);
    // The square root of 5 features is about 2.24 and must act as 2.
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Sqrt{}}), with(MaxFeatures{MaxFeatures::Value{2}}));
    // A min_samples_leaf of 1000, far above the 120 rows, is expected to leave these trees
    // unchanged.
    EXPECT_EQ(with(MaxFeatures{MaxFeatures::Value{2}}, 1000), with(MaxFeatures{MaxFeatures::Value{2}}));
    // Keeps the equalities meaningful: one feature and all features must give different forests.
    EXPECT_NE(one, all);
}

TEST(ForestFit, ReadsAnyMemoryLayoutAndReplacesEarlierTrees) {
    const Data data = noisy_data(150, 4, 7);
    std::vector<double> column_major(data.x.size());
    // Copies the same values into column-major order, with element (r, c) at c * rows + r.
    for (std::size_t r = 0; r < data.rows; ++r) {
        for (std::size_t c = 0; c < data.cols; ++c) column_major[c * data.rows + r] = data.x[r * data.cols + c];
    }
    RandomForest forest{parameters(MaxFeatures{MaxFeatures::Value{2}}, 5, 8), {}};
    ASSERT_TRUE(forest.fit(data.view(), data.y).ok());
    const std::string first = describe(forest);
    ASSERT_TRUE(
        forest.fit(MatrixView<const double>::column_major(column_major.data(), data.rows, data.cols), data.y).ok());
    // The refit replaces the five earlier trees rather than adding to them, and the new layout
    // yields the same text.
    EXPECT_EQ(forest.trees.size(), 5u);
    EXPECT_EQ(describe(forest), first);
}

TEST(ForestFit, RefusesInputsWithoutRowsFeaturesOrMatchingTargets) {
    const Data data = noisy_data(10, 3, 9);
    RandomForest forest{parameters(MaxFeatures{MaxFeatures::None{}}, 2, 1), {}};
    const std::vector<double> nine(9, 0.0);
    struct Case {
        MatrixView<const double> x;
        std::span<const double> y;
        const char* message;
    };
    // Zero rows, zero features, and nine targets for ten rows must each fail with its own message.
    const Case cases[] = {
        {MatrixView<const double>::row_major(data.x.data(), 0, 3), {}, "Cannot fit a forest to 0 rows by 3 features"},
        {MatrixView<const double>::row_major(data.x.data(), 10, 0), data.y,
         "Cannot fit a forest to 10 rows by 0 features"},
        {data.view(), nine, "Expected 10 targets, one per row, got 9"},
    };
    for (const Case& c : cases) {
        const auto status = forest.fit(c.x, c.y);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message(), c.message);
    }
    // None of the failed fits may leave trees behind.
    EXPECT_TRUE(forest.trees.empty());
}

}  // namespace
}  // namespace grovekit
