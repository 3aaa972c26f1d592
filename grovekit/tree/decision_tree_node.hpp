#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "grovekit/chacha_rng.hpp"
#include "grovekit/matrix_view.hpp"
#include "grovekit/tree/decision_tree_parameters.hpp"

namespace grovekit {

// The working state of one tree's growth, shared by all its nodes and used by one thread.
struct SplitWorkspace {
    MatrixView<const double> x;  // training rows by feature columns
    std::span<const double> y;   // one target per row of x
    const DecisionTreeParameters* parameters = nullptr;
    ChaChaRng* rng = nullptr;                  // the growing generator: orders the features at each node
    std::vector<std::uint8_t> side_mask;       // one byte per row of x; 1 marks a right row during a partition
    std::vector<std::uint32_t> feature_order;  // rebuilt at every node
    std::vector<std::uint32_t> scratch;        // room for the right part of one list
};

// One node of a regression tree. A leaf has a `label` (the mean target of the training samples that reached it)
// and nothing else; an internal node has both children, `feature_index` and `feature_value`, and no label: samples
// whose feature value is below `feature_value` went left, all others right. A new node has every field absent.
//
// Each node owns its children. Releasing a subtree takes no stack proportional to its depth, so trees of any
// depth can be dropped.
//
// Thread safety: a value type; a finished tree may be read from any number of threads.
struct DecisionTreeNode {
    std::unique_ptr<DecisionTreeNode> left_child;
    std::unique_ptr<DecisionTreeNode> right_child;
    std::optional<std::uint64_t> feature_index;
    std::optional<double> feature_value;
    std::optional<double> label;

    DecisionTreeNode() = default;
    DecisionTreeNode(DecisionTreeNode&& other) noexcept = default;
    DecisionTreeNode& operator=(DecisionTreeNode&& other) noexcept;
    ~DecisionTreeNode();

    // Grows `node` and its whole subtree. `lists` holds one pointer per feature column of the workspace's x, each to
    // the node's n samples (row indices, bootstrap copies repeated) in ascending order of that feature; the storage
    // behind them is rewritten by the partitions. `flags` marks the features known to be constant in the node;
    // `sum` is the sum of y over the samples. Children are grown left before right with an explicit work list, so
    // the depth of the tree is not bounded by the thread's stack.
    static void split(DecisionTreeNode& node, SplitWorkspace& workspace, std::vector<std::uint32_t*> lists,
                      std::vector<std::uint8_t> flags, std::size_t n, double sum, std::uint64_t depth);
};

// Drops a subtree without recursion.
void release_subtree(std::unique_ptr<DecisionTreeNode> root) noexcept;

}  // namespace grovekit
