/*
 * Checks the arguments of a fit, sums the root's targets, and hands one list pointer per feature
 * to the node splitter along with a seeded generator and a fresh workspace.
 */
#include "grovekit/tree/decision_tree.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace grovekit {

meltova::Status DecisionTree::fit_with_sorted_samples(MatrixView<const double> x, std::span<const double> y,
                                                      std::span<std::uint32_t> lists) {
    const std::size_t n_features = x.cols;
    if (n_features == 0) return meltova::Report("Cannot grow a tree without feature columns");
    if (y.size() != x.rows) {
        return meltova::Report(fmt::format("Expected {} targets, one per row, got {}", x.rows, y.size()));
    }
    if (lists.empty() || lists.size() % n_features != 0) {
        return meltova::Report(fmt::format("Expected {} non-empty sample lists of equal length, got {} entries",
                                           n_features, lists.size()));
    }
    // Every row index is later used to index y and the side mask, so out-of-range rows are refused
    // here.
    if (std::any_of(lists.begin(), lists.end(), [&](std::uint32_t row) { return row >= x.rows; })) {
        return meltova::Report(fmt::format("A sample list names a row beyond the {} rows", x.rows));
    }
    // For example, 12 entries over 3 features give 4 samples per list.
    const std::size_t n = lists.size() / n_features;

    double sum = 0.0;
    // Any one list holds the node's samples, so the first gives the root's sum, with bootstrap
    // repeats counted each time.
    for (std::size_t k = 0; k < n; ++k) sum += y[lists[k]];

    ChaChaRng rng = ChaChaRng::from_seed(decision_tree_parameters.random_state);
    // The side mask starts all zero, one byte per row, as the partitioning requires; the scratch
    // list holds n entries.
    SplitWorkspace workspace{
        x, y, &decision_tree_parameters, &rng, std::vector<std::uint8_t>(x.rows, 0), {}, std::vector<std::uint32_t>(n)};
    workspace.feature_order.reserve(n_features);
    std::vector<std::uint32_t*> node_lists(n_features);
    for (std::size_t f = 0; f < n_features; ++f) node_lists[f] = lists.data() + f * n;

    node = DecisionTreeNode{};
    // Every feature flag starts clear: no feature is yet known to be constant.
    DecisionTreeNode::split(node, workspace, std::move(node_lists), std::vector<std::uint8_t>(n_features, 0), n, sum,
                            0);
    return meltova::success();
}

}  // namespace grovekit
