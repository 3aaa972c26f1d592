/*
 * Helpers that build decision trees, tree parameters and whole forests by hand, and that render
 * them as text so tests can compare results exactly. `leaf` and `internal` assemble owned node
 * graphs bottom-up. `forest_of` moves those graphs into a `RandomForest` whose trees all share one
 * parameter set. The two `describe` overloads turn a node or a forest into an indented preorder
 * listing in which every number appears in hexadecimal floating point, so tests can compare equal
 * bit patterns as equal strings.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "grovekit/forest.hpp"
#include "grovekit/tree/decision_tree_node.hpp"

namespace grovekit::testing {

// Only the label is set; `feature_index` stays empty, and that empty index is what `describe` uses
// to recognise a leaf.
inline std::unique_ptr<DecisionTreeNode> leaf(double label) {
    auto node = std::make_unique<DecisionTreeNode>();
    node->label = label;
    return node;
}

// The node takes ownership of both children; `threshold` goes into `feature_value`, which
// `describe` prints as the right side of `x<feature> < <threshold>`.
inline std::unique_ptr<DecisionTreeNode> internal(std::uint64_t feature, double threshold,
                                                  std::unique_ptr<DecisionTreeNode> left,
                                                  std::unique_ptr<DecisionTreeNode> right) {
    auto node = std::make_unique<DecisionTreeNode>();
    node->feature_index = feature;
    node->feature_value = threshold;
    node->left_child = std::move(left);
    node->right_child = std::move(right);
    return node;
}

// Depth is unbounded, a split needs at least 2 samples, a leaf needs at least 1, and every tree's
// `random_state` is 0; `n_jobs` stays empty unless it is given.
inline RandomForestParameters parameters(MaxFeatures max_features, std::uint64_t n_estimators, std::uint64_t seed,
                                         std::optional<std::int32_t> n_jobs = std::nullopt) {
    RandomForestParameters p;
    p.decision_tree_parameters.max_depth = std::nullopt;
    p.decision_tree_parameters.max_features = max_features;
    p.decision_tree_parameters.min_samples_split = 2;
    p.decision_tree_parameters.min_samples_leaf = 1;
    p.decision_tree_parameters.random_state = 0;
    p.n_estimators = n_estimators;
    p.seed = seed;
    p.n_jobs = n_jobs;
    return p;
}

// `n_estimators` equals the number of roots, and each tree gets a copy of the forest's tree
// parameters. The node is moved out of `*root`, so the unique_ptr itself stays non-null but holds
// a moved-from node.
inline RandomForest forest_of(std::vector<std::unique_ptr<DecisionTreeNode>> roots) {
    RandomForest forest;
    forest.random_forest_parameters = parameters(MaxFeatures{MaxFeatures::None{}}, roots.size(), 0);
    for (auto& root : roots) {
        DecisionTree tree;
        tree.decision_tree_parameters = forest.random_forest_parameters.decision_tree_parameters;
        tree.node = std::move(*root);
        forest.trees.push_back(std::move(tree));
    }
    return forest;
}

// A preorder text of the tree with exact (hexadecimal) numbers, built without recursion.
inline std::string describe(const DecisionTreeNode& root) {
    std::string text;
    // Pairs of node and indent depth wait on an explicit stack; a null child is kept on it so that
    // it prints as `-`.
    std::vector<std::pair<const DecisionTreeNode*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        text.append(depth, ' ');
        if (!node) {
            text += "-\n";
            continue;
        }
        if (node->feature_index) {
            text += fmt::format("x{} < {:a}\n", *node->feature_index, node->feature_value.value_or(0.0));
            // Right is pushed before left so that left is popped first, giving preorder. Example:
            // internal(0, 1.5, leaf(1), leaf(2)) gives "x0 < 0x1.8p+0", then " leaf 0x1p+0", then
            // " leaf 0x1p+1".
            pending.emplace_back(node->right_child.get(), depth + 1);
            pending.emplace_back(node->left_child.get(), depth + 1);
        } else {
            // A leaf without a label prints as -0.0 (`-0x0p+0`), which differs in text from a real
            // label of +0.0.
            text += fmt::format("leaf {:a}\n", node->label.value_or(-0.0));
        }
    }
    return text;
}

inline std::string describe(const RandomForest& forest) {
    std::string text;
    for (const DecisionTree& tree : forest.trees) {
        // A header line with the tree's `random_state` comes before each tree's nodes, so trees
        // that differ only in seed still give different text.
        text += fmt::format("tree random_state={}\n", tree.decision_tree_parameters.random_state);
        text += describe(tree.node);
    }
    return text;
}

}  // namespace grovekit::testing
