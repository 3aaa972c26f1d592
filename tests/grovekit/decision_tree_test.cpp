#include "grovekit/tree/decision_tree.hpp"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "grovekit/flat_forest.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

// Every row once, each feature's list in ascending order of its column (x is row-major, n_rows by n_features).
std::vector<std::uint32_t> unit_lists(const std::vector<double>& x, std::size_t n_rows, std::size_t n_features) {
    std::vector<std::uint32_t> lists;
    for (std::size_t f = 0; f < n_features; ++f) {
        std::vector<std::uint32_t> order(n_rows);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return x[a * n_features + f] < x[b * n_features + f];
        });
        lists.insert(lists.end(), order.begin(), order.end());
    }
    return lists;
}

DecisionTree tree_with(MaxFeatures max_features) {
    DecisionTree tree;
    tree.decision_tree_parameters = testing::parameters(max_features, 1, 0).decision_tree_parameters;
    return tree;
}

// Runs `body` on a thread with a small stack, where growth or release that recursed per tree level would overflow.
template <class F>
void on_small_stack(F body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<F*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

TEST(DecisionTreeGrowth, DeepChainOfSingleRowSplitsNeedsNoDeepStack) {
    // Targets alternate along the only feature: the best cut always peels one row off the front, so the tree is a
    // chain as deep as there are rows.
    constexpr std::size_t kRows = 8000;
    std::vector<double> x(kRows);
    std::vector<double> y(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        x[i] = static_cast<double>(i);
        y[i] = static_cast<double>(i % 2);
    }
    std::uint64_t depth = 0;
    std::uint64_t size = 0;
    bool grown = false;
    on_small_stack([&] {
        DecisionTree tree = tree_with(MaxFeatures{MaxFeatures::None{}});
        tree.decision_tree_parameters.min_samples_split = 1;
        auto lists = unit_lists(x, kRows, 1);
        grown = tree.fit_with_sorted_samples(MatrixView<const double>::row_major(x.data(), kRows, 1), y, lists).ok();
        depth = node_depth(tree.node).value();
        size = count_nodes(tree.node).value();
    });
    ASSERT_TRUE(grown);
    EXPECT_EQ(depth, kRows - 1);
    EXPECT_EQ(size, 2 * kRows - 1);
}

}  // namespace
}  // namespace grovekit
