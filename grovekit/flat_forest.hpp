#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "grovekit/forest.hpp"
#include "grovekit/matrix_view.hpp"
#include "grovekit/tree/decision_tree_node.hpp"
#include "utils/result.hpp"

namespace grovekit {

// One node of a flat tree, 16 bytes, little-endian when stored or uploaded (the GPU shaders read the same record).
// A node is a leaf if and only if `left` < 0; a leaf predicts `value`. An internal node sends a row whose feature
// `feature_index` is below `value` (compared in f32) to `left`, every other row (equal, greater, NaN) to `right`;
// child indices count from the root of the node's own tree.
struct FlatNode {
    std::int32_t left;
    std::int32_t right;
    std::uint32_t feature_index;
    float value;

    bool operator==(const FlatNode&) const = default;
};
static_assert(sizeof(FlatNode) == 16 && std::is_trivially_copyable_v<FlatNode> && std::is_standard_layout_v<FlatNode>);

// The node that fills every slot position beyond a tree's real nodes: a leaf predicting 0.0.
inline constexpr FlatNode kFillerNode{-1, -1, 0, 0.0F};

// The counts of a flat forest, in this order in memory and on the GPU.
struct ForestMeta {
    std::uint32_t n_trees;
    std::uint32_t n_features;     // feature columns the forest was built for
    std::uint32_t max_tree_size;  // slot length: the node count of the largest tree
    std::uint32_t max_depth;      // the largest tree depth in edges (a single leaf has depth 0)

    bool operator==(const ForestMeta&) const = default;
};
static_assert(sizeof(ForestMeta) == 16);

// Checks a flat forest before any walk: n_trees >= 1 and n_features >= 1; one size per tree, each from 1 to
// max_tree_size, the largest equal to max_tree_size; n_trees * max_tree_size nodes, no more than
// kMaxPaddingFactor times the real ones; in every tree each internal node's children lie after it and inside the
// tree, its feature index below n_features, and no leaf is reached in more than max_depth steps. A forest that
// passes can be walked with any row of at least n_features values without further checks.
meltova::Status validate_flat_forest(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                                     std::span<const FlatNode> nodes);

// The padded node array may be at most this many times larger than the real nodes it holds. Bootstrap trees of
// one forest have similar sizes (real nodes fill well over half of the array), so only a crafted file comes near.
inline constexpr std::uint64_t kMaxPaddingFactor = 16;

// Depth (edges down to the deepest leaf) and node count of the tree under `node`; both fail on a node that is
// neither a complete internal node nor a leaf with a label. Neither recurses.
meltova::Result<std::uint64_t> node_depth(const DecisionTreeNode& node);
meltova::Result<std::uint64_t> count_nodes(const DecisionTreeNode& node);

// The inference form of a regression forest: all trees in one array of 16-byte nodes, tree t in the slot that
// starts at t * max_tree_size, its nodes numbered breadth-first from its root at 0, filler nodes after them. Built
// only through `from_forest` or `from_compact`, both of which validate it, so walks need no checks; a
// default-constructed forest has no trees, is only a target to read into, and refuses to predict.
//
// Thread safety: immutable; any number of threads may predict with one forest at the same time.
class FlatForest {
  public:
    FlatForest() = default;

    // Flattens a trained forest: breadth-first numbering, thresholds and labels to the nearest f32.
    static meltova::Result<FlatForest> from_forest(const RandomForest& forest, std::uint64_t n_features);

    // Restores a stored forest from its counts, tree sizes and the real nodes of every tree one after another.
    static meltova::Result<FlatForest> from_compact(const ForestMeta& meta, std::vector<std::uint32_t> tree_sizes,
                                                    std::span<const FlatNode> compact_nodes);

    const ForestMeta& meta() const { return meta_; }
    std::span<const std::uint32_t> tree_sizes() const { return tree_sizes_; }
    // The padded array, n_trees * max_tree_size nodes.
    std::span<const FlatNode> nodes() const { return nodes_; }

    // The mean over the trees of every row of x (one row per sample, at least n_features columns, any layout).
    // Each row's f64 sum is built in tree order, so every path below gives the same bits.
    meltova::Result<std::vector<double>> predict(MatrixView<const float> x) const;
    // As `predict`, writing one value per row into `out`; walks blocks of rows tree by tree and allocates nothing.
    // The fast path for many rows: each tree is read once per block instead of once per row.
    meltova::Status predict_into(MatrixView<const float> x, std::span<double> out) const;
    // One row walked through every tree (several trees side by side). Allocates nothing.
    meltova::Result<double> predict_row(std::span<const float> row) const;

  private:
    FlatForest(ForestMeta meta, std::vector<std::uint32_t> tree_sizes, std::vector<FlatNode> nodes)
        : meta_(meta), tree_sizes_(std::move(tree_sizes)), nodes_(std::move(nodes)) {}

    template <bool kContiguous>
    void predict_block(MatrixView<const float> x, std::size_t first_row, std::size_t row_count, double* sums) const;
    double walk_row(const float* row) const;

    ForestMeta meta_{};
    std::vector<std::uint32_t> tree_sizes_;
    std::vector<FlatNode> nodes_;
};

}  // namespace grovekit
