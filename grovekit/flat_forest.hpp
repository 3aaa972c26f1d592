#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "grovekit/block_walk.hpp"
#include "grovekit/flat_node.hpp"
#include "grovekit/forest.hpp"
#include "grovekit/leaf_bounds.hpp"
#include "grovekit/matrix_view.hpp"
#include "grovekit/packed_forest.hpp"
#include "grovekit/tree/decision_tree_node.hpp"
#include "utils/result.hpp"

namespace grovekit {

// The counts of a flat forest, in this order in memory and on the GPU.
struct ForestMeta {
    std::uint32_t n_trees;
    std::uint32_t n_features;     // feature columns the forest was built for
    std::uint32_t max_tree_size;  // slot length: the node count of the largest tree
    std::uint32_t max_depth;      // the largest tree depth in edges (a single leaf has depth 0)

    bool operator==(const ForestMeta&) const = default;
};
static_assert(sizeof(ForestMeta) == 16);

// A cut in the forest mean, and the side of it that a bounded walk tries to prove a row's mean lies on.
struct MeanCut {
    enum class Side : std::uint8_t { Below, Above };
    double mean = 0.0;
    Side side = Side::Below;
};

// The row-tree walks of a bounded walk: those made, and those a full walk makes.
struct WalkCount {
    std::uint64_t walked = 0;
    std::uint64_t full = 0;
};

// Checks a flat forest before any walk: n_trees >= 1 and n_features >= 1; one size per tree, each from 1 to
// max_tree_size, the largest equal to max_tree_size; n_trees * max_tree_size nodes, no more than
// kMaxPaddingFactor times the real ones; in every tree each internal node's children lie after it and inside the
// tree, its feature index below n_features and its threshold finite, and no leaf is reached in more than max_depth
// steps. A forest that passes can be walked with any row of at least n_features values without further checks.
meltova::Status validate_flat_forest(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                                     std::span<const FlatNode> nodes);

// The padded node array may be at most this many times larger than the real nodes it holds. Bootstrap trees of
// one forest have similar sizes (real nodes fill well over half of the array), so only a crafted file comes near.
inline constexpr std::uint64_t kMaxPaddingFactor = 16;

// Depth (edges down to the deepest leaf) and node count of the tree under `node`; both fail on a node that is
// neither a complete internal node nor a leaf with a label. Neither recurses.
meltova::Result<std::uint64_t> node_depth(const DecisionTreeNode& node);
meltova::Result<std::uint64_t> count_nodes(const DecisionTreeNode& node);

// The inference form of a regression forest. Its logical form, as stored and uploaded: all trees in one array of
// 16-byte nodes, tree t in the slot that starts at t * max_tree_size, its nodes numbered breadth-first from its root
// at 0, filler nodes after them. In memory it keeps only the real nodes: packed into 8-byte nodes when the forest
// fits the packing (`packed`; every forest `from_forest` makes does, when its features and trees are not huge),
// else as 16-byte nodes; the padded array is built only when asked for. Built only through `from_forest` or
// `from_compact`, both of which validate it, so walks need no checks; a default-constructed forest has no trees, is
// only a target to read into, and refuses to predict.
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

    // As `from_compact`, for nodes already packed (as the reader makes them when every node fits).
    static meltova::Result<FlatForest> from_packed(const ForestMeta& meta, std::vector<std::uint32_t> tree_sizes,
                                                   PackedNodes packed_nodes);

    const ForestMeta& meta() const { return meta_; }
    std::span<const std::uint32_t> tree_sizes() const { return tree_sizes_; }
    // The padded array, n_trees * max_tree_size nodes, built on each call (for the GPU upload and tests).
    std::vector<FlatNode> nodes() const;
    // The real nodes of every tree one after another (the stored form), built on each call.
    std::vector<FlatNode> compact_nodes() const;
    // Whether every leaf value is a finite number.
    bool leaves_finite() const { return leaves_finite_; }
    // Whether the walks use the 8-byte packed nodes.
    bool packed() const { return packed_.has_value(); }

    // The mean over the trees of every row of x (one row per sample, at least n_features columns, any layout).
    // Each row's f64 sum is built in tree order, so every path below gives the same bits.
    meltova::Result<std::vector<double>> predict(MatrixView<const float> x) const;
    // As `predict`, writing one value per row into `out`; walks blocks of rows tree by tree with the fastest kernel
    // of the processor and allocates nothing. The fast path for many rows: each tree is read once per block instead
    // of once per row.
    meltova::Status predict_into(MatrixView<const float> x, std::span<double> out) const;
    // As above with the given kernel; fails when the processor cannot run it. A forest that is not packed walks
    // its 16-byte nodes whatever the kernel.
    meltova::Status predict_into(MatrixView<const float> x, std::span<double> out, WalkKernel kernel) const;
    // One row walked through every tree (several trees side by side). Allocates nothing.
    meltova::Result<double> predict_row(std::span<const float> row) const;

    // As `predict_into`, except that a row stops walking as soon as its mean is certain to lie strictly on
    // `cut.side` of `cut.mean` whatever the trees left give it, f64 rounding included; checked before the first
    // tree and then every `kStopCheckTrees` trees. A stopped row gets the bound of its mean nearest to the cut (the
    // largest mean it could still reach for `Below`, the smallest for `Above`), which lies beyond the cut as well;
    // every other row gets the bits `predict_into` gives. The rows left in a block are copied into `scratch` (at
    // least `bounded_scratch_size()` values) whenever some stop, so that the kernels keep walking full vectors.
    // Allocates nothing.
    meltova::Result<WalkCount> predict_bounded_into(MatrixView<const float> x, std::span<double> out, MeanCut cut,
                                                    std::span<float> scratch) const;
    meltova::Result<WalkCount> predict_bounded_into(MatrixView<const float> x, std::span<double> out, MeanCut cut,
                                                    std::span<float> scratch, WalkKernel kernel) const;
    std::size_t bounded_scratch_size() const;

    static constexpr std::size_t kStopCheckTrees = 16;

  private:
    FlatForest(ForestMeta meta, std::vector<std::uint32_t> tree_sizes, std::span<const FlatNode> compact_nodes);

    // Adds the leaf values of trees `first` to `end` (exclusive) to the sums of one block's rows.
    void walk_trees(WalkKernel kernel, BlockRows rows, std::size_t first, std::size_t end, double* sums) const;
    // As `walk_trees` for any number of rows, in kernel blocks.
    void walk_rows(WalkKernel kernel, BlockRows rows, std::size_t first, std::size_t end, double* sums) const;
    // The leaf bounds and the finiteness of the leaves, from the nodes.
    void find_leaf_bounds();

    ForestMeta meta_{};
    std::vector<std::uint32_t> tree_sizes_;
    std::optional<PackedForest> packed_;
    // Only when the forest does not fit the packing: the real nodes and where each tree starts among them.
    std::vector<FlatNode> unpacked_;
    std::vector<std::size_t> unpacked_starts_;
    LeafBounds leaf_bounds_;
    bool leaves_finite_ = true;
};

}  // namespace grovekit
