/*
 * Builds a FlatForest from grown trees, from compact stored nodes or from packed nodes, checking
 * the layout before building node arrays and every node afterwards, then predicts means by walking
 * blocks of rows through the trees. Nodes stay packed when PackedForest can hold them, and
 * otherwise stay as FlatNode with a start offset per tree; whether `packed_` is set decides the
 * path that walk_trees, predict_row and compact_nodes take. Every construction path ends by
 * filling leaf_bounds_, which the bounded walk uses as reach, and leaves_finite_. Trees are stored
 * one after another; nodes() rebuilds the padded layout that validate_flat_forest checks.
 */
#include "grovekit/flat_forest.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "grovekit/node_walk.hpp"

namespace grovekit {
namespace {

// Child indices are stored as int32, so no tree may have more than INT32_MAX nodes.
constexpr std::uint32_t kMaxChildIndex = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
// Rows walked together through one tree: small enough to stay in cache while the trees pass over them.
constexpr std::size_t kBlockRows = 512;
static_assert(kBlockRows <= kMaxBlockRows);

// The checks that need no nodes, made before the padded array is allocated.
meltova::Status check_layout(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes) {
    // Each check returns the first problem it finds; none of them reads a node.
    if (meta.n_trees == 0) return meltova::Report("n_trees must be > 0");
    if (meta.n_features == 0) return meltova::Report("n_features must be > 0");
    if (tree_sizes.size() != meta.n_trees) {
        return meltova::Report(fmt::format("expected {} tree_sizes entries, got {}", meta.n_trees, tree_sizes.size()));
    }
    std::uint64_t real_nodes = 0;
    std::uint32_t largest = 0;
    for (std::size_t t = 0; t < tree_sizes.size(); ++t) {
        const std::uint32_t size = tree_sizes[t];
        if (size == 0) return meltova::Report(fmt::format("tree {}: size 0, but a tree has at least its root", t));
        if (size > meta.max_tree_size) {
            return meltova::Report(
                fmt::format("tree {}: size {} exceeds max_tree_size {}", t, size, meta.max_tree_size));
        }
        real_nodes += size;
        largest = std::max(largest, size);
    }
    // max_tree_size must equal the largest tree exactly, not merely bound it, so the padded stride
    // is no wider than that tree.
    if (largest != meta.max_tree_size) {
        return meltova::Report(
            fmt::format("max_tree_size {} differs from the largest tree size {}", meta.max_tree_size, largest));
    }
    if (meta.max_tree_size > kMaxChildIndex) {
        return meltova::Report(
            fmt::format("max_tree_size {} exceeds the largest tree of {} nodes", meta.max_tree_size, kMaxChildIndex));
    }
    // Padding is bounded against real nodes. One tree of 1000 nodes with nine of 10 nodes pads to
    // 10000 slots for 1090 real ones, a ratio above 9 that must stay within kMaxPaddingFactor.
    // Both factors are 32-bit, so the 64-bit product cannot overflow.
    const std::uint64_t padded = std::uint64_t{meta.n_trees} * meta.max_tree_size;
    if (padded > kMaxPaddingFactor * real_nodes) {
        return meltova::Report(
            fmt::format("{} trees of max_tree_size {} need {} padded nodes, more than {} times the {} real nodes",
                        meta.n_trees, meta.max_tree_size, padded, kMaxPaddingFactor, real_nodes));
    }
    return meltova::success();
}

// The layout checks of a stored forest whose trees' real nodes come one after another, `node_count` in all.
meltova::Status check_stored_layout(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                                    std::size_t node_count) {
    if (tree_sizes.size() != meta.n_trees) {
        return meltova::Report(fmt::format("expected {} tree_sizes entries, got {}", meta.n_trees, tree_sizes.size()));
    }
    std::uint64_t real_nodes = 0;
    for (const std::uint32_t size : tree_sizes) real_nodes += size;
    // A stored forest has no padding, so the node count must equal the sum of the tree sizes
    // exactly.
    if (real_nodes != node_count) {
        return meltova::Report(fmt::format("expected {} compact nodes, got {}", real_nodes, node_count));
    }
    return check_layout(meta, tree_sizes);
}

// Lets check_nodes read FlatNode and PackedNode alike through one FlatNode view.
FlatNode as_flat(const FlatNode& node) { return node; }
FlatNode as_flat(const PackedNode& node) { return PackedForest::unpack(node); }

// The smallest and largest leaf value of one tree, NaN once a leaf is NaN, and whether every leaf is finite.
struct LeafScan {
    LeafRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    bool finite = true;

    void add(float value) {
        // A NaN leaf sets both ends, and once an end is NaN no later value replaces it, since
        // every comparison with NaN is false. A tree without a leaf keeps the starting +inf/-inf
        // pair.
        range.low = std::isnan(value) || value < range.low ? value : range.low;
        range.high = std::isnan(value) || value > range.high ? value : range.high;
        finite = finite && std::isfinite(value);
    }
};

// The leaf bounds of the trees scanned, and whether every leaf is finite.
std::pair<LeafBounds, bool> bounds_of(std::span<const LeafScan> scans) {
    std::vector<LeafRange> ranges;
    ranges.reserve(scans.size());
    bool finite = true;
    for (const LeafScan& scan : scans) {
        ranges.push_back(scan.range);
        finite = finite && scan.finite;
    }
    return {LeafBounds(ranges), finite};
}

// The nodes of every tree: children inside the tree and after their parent, features in range, finite thresholds,
// depth in bounds.
// Tree t starts at nodes[t * tree_stride], or right after tree t - 1 when tree_stride is 0. When `leaves` is given,
// leaves[t] also scans tree t's leaves while its nodes are in cache.
template <class Node>
meltova::Status check_nodes(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                            std::span<const Node> nodes, std::size_t tree_stride, std::span<LeafScan> leaves = {}) {
    // Depths live in one vector of max_tree_size entries that is reset per tree; check_layout
    // already ensures every size fits.
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> depth(meta.max_tree_size);
    std::size_t start = 0;
    for (std::size_t t = 0; t < tree_sizes.size(); ++t) {
        const std::uint32_t size = tree_sizes[t];
        const Node* tree = nodes.data() + (tree_stride == 0 ? start : t * tree_stride);
        start += size;
        std::fill_n(depth.begin(), size, kUnreached);
        depth[0] = 0;
        std::uint32_t tree_depth = 0;
        // Children must have larger indices, so each parent is visited before its children and a
        // node's depth is final by the time the loop reaches it. Nodes the root does not reach
        // keep kUnreached: they are still checked, but add nothing to the depth.
        for (std::uint32_t i = 0; i < size; ++i) {
            const FlatNode node = as_flat(tree[i]);
            const bool reached = depth[i] != kUnreached;
            // A leaf is known by left < 0 alone; its right index and feature index are not
            // checked.
            if (node.left < 0) {
                if (reached) tree_depth = std::max(tree_depth, depth[i]);
                if (!leaves.empty()) leaves[t].add(node.value);
                continue;
            }
            for (const std::int32_t child : {node.left, node.right}) {
                // The int64 comparison makes a negative child fail here, so an inner node with
                // right < 0 is reported rather than taken for a leaf. In a 10-node tree, node 5
                // accepts only children 6 to 9.
                if (child <= static_cast<std::int64_t>(i) || static_cast<std::uint32_t>(child) >= size) {
                    return meltova::Report(fmt::format(
                        "tree {}, node {}: child index {} is not after the node inside the tree of {} nodes", t, i,
                        child, size));
                }
                if (reached) {
                    auto& child_depth = depth[static_cast<std::uint32_t>(child)];
                    // A node reached from two parents keeps the larger depth.
                    child_depth = child_depth == kUnreached ? depth[i] + 1 : std::max(child_depth, depth[i] + 1);
                }
            }
            if (node.feature_index >= meta.n_features) {
                return meltova::Report(fmt::format("tree {}, node {}: feature index {} is not below n_features {}", t,
                                                   i, node.feature_index, meta.n_features));
            }
            if (!std::isfinite(node.value)) {
                return meltova::Report(
                    fmt::format("tree {}, node {}: split threshold {} is not a finite number", t, i, node.value));
            }
        }
        // Depth counts the edges from the root to the deepest reached leaf, so a lone root has
        // depth 0.
        if (tree_depth > meta.max_depth) {
            return meltova::Report(
                fmt::format("tree {}: depth {} exceeds max_depth {}", t, tree_depth, meta.max_depth));
        }
    }
    return meltova::success();
}

// The node rule of a grown tree, with the texts the flattening reports.
meltova::Status check_node_rule(const DecisionTreeNode& node) {
    if (node.feature_index) {
        if (!node.feature_value)
            return meltova::Report("internal node (feature_index is Some) must have a feature_value");
        if (!node.left_child) return meltova::Report("internal node (feature_index is Some) must have a left child");
        if (!node.right_child) return meltova::Report("internal node (feature_index is Some) must have a right child");
    } else if (!node.label) {
        return meltova::Report("leaf node (feature_index is None) must have a label");
    }
    return meltova::success();
}

}  // namespace

meltova::Status validate_flat_forest(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                                     std::span<const FlatNode> nodes) {
    MELTOVA_TRY(check_layout(meta, tree_sizes));
    const std::uint64_t padded = std::uint64_t{meta.n_trees} * meta.max_tree_size;
    if (nodes.size() != padded) {
        return meltova::Report(fmt::format("expected {} nodes ({} trees of max_tree_size {}), got {}", padded,
                                           meta.n_trees, meta.max_tree_size, nodes.size()));
    }
    // The padded layout is walked with stride max_tree_size; the filler after each tree's real
    // nodes is not examined.
    return check_nodes<FlatNode>(meta, tree_sizes, nodes, meta.max_tree_size);
}

// Uses an explicit stack, so tree depth does not bound the call depth. Each node passes
// check_node_rule before its children are pushed, so a missing child is reported rather than
// dereferenced.
meltova::Result<std::uint64_t> node_depth(const DecisionTreeNode& node) {
    std::uint64_t deepest = 0;
    std::vector<std::pair<const DecisionTreeNode*, std::uint64_t>> pending{{&node, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        MELTOVA_TRY(check_node_rule(*current));
        if (!current->feature_index) {
            deepest = std::max(deepest, depth);
            continue;
        }
        // Right is pushed first so that the left subtree is popped first.
        pending.emplace_back(current->right_child.get(), depth + 1);
        pending.emplace_back(current->left_child.get(), depth + 1);
    }
    return deepest;
}

meltova::Result<std::uint64_t> count_nodes(const DecisionTreeNode& node) {
    std::uint64_t count = 0;
    std::vector<const DecisionTreeNode*> pending{&node};
    while (!pending.empty()) {
        const DecisionTreeNode* current = pending.back();
        pending.pop_back();
        MELTOVA_TRY(check_node_rule(*current));
        ++count;
        if (current->feature_index) {
            pending.push_back(current->right_child.get());
            pending.push_back(current->left_child.get());
        }
    }
    return count;
}

meltova::Result<FlatForest> FlatForest::from_forest(const RandomForest& forest, std::uint64_t n_features) {
    if (n_features == 0) return meltova::Report("n_features must be > 0");
    if (forest.trees.empty()) return meltova::Report("Forest must have at least one tree");
    // Tree and feature counts must fit the uint32 fields of ForestMeta.
    constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
    if (n_features > kMaxCount) return meltova::Report(fmt::format("n_features {} exceeds {}", n_features, kMaxCount));
    if (forest.trees.size() > kMaxCount) {
        return meltova::Report(fmt::format("a forest of {} trees exceeds {}", forest.trees.size(), kMaxCount));
    }

    std::uint64_t max_depth = 0;
    for (const DecisionTree& tree : forest.trees) {
        MELTOVA_TRY_ASSIGN(const std::uint64_t depth, node_depth(tree.node));
        max_depth = std::max(max_depth, depth);
    }
    std::vector<std::uint32_t> tree_sizes;
    tree_sizes.reserve(forest.trees.size());
    for (const DecisionTree& tree : forest.trees) {
        MELTOVA_TRY_ASSIGN(const std::uint64_t size, count_nodes(tree.node));
        // Each size must fit an int32 child index. A binary tree's depth is below its size, so the
        // uint32 cast of max_depth below cannot truncate.
        if (size > kMaxChildIndex) {
            return meltova::Report(fmt::format("a tree of {} nodes exceeds the largest of {}", size, kMaxChildIndex));
        }
        tree_sizes.push_back(static_cast<std::uint32_t>(size));
    }
    const ForestMeta meta{static_cast<std::uint32_t>(forest.trees.size()), static_cast<std::uint32_t>(n_features),
                          *std::max_element(tree_sizes.begin(), tree_sizes.end()),
                          static_cast<std::uint32_t>(max_depth)};
    // The layout is checked before any node array is allocated.
    MELTOVA_TRY(check_layout(meta, tree_sizes));

    std::size_t real_nodes = 0;
    for (const std::uint32_t size : tree_sizes) real_nodes += size;
    std::vector<FlatNode> nodes(real_nodes);
    std::vector<std::pair<const DecisionTreeNode*, std::uint32_t>> queue;
    FlatNode* slot = nodes.data();
    for (std::size_t t = 0; t < forest.trees.size(); ++t) {
        // Nodes are numbered breadth first: the root is 0, and each inner node's children get the
        // next two free indices. So right = left + 1 and both follow their parent, as check_nodes
        // requires; a root with two leaf children becomes {1, 2, f, v}, then leaves 1 and 2.
        queue.assign({{&forest.trees[t].node, 0}});
        std::uint32_t next = 1;
        // The queue is read by index and only grows, so its head advances without erasing; a
        // node's number is fixed when its parent is written.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [node, index] = queue[head];
            if (node->feature_index) {
                slot[index] = {static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + 1),
                               static_cast<std::uint32_t>(std::min<std::uint64_t>(*node->feature_index, kMaxCount)),
                               static_cast<float>(*node->feature_value)};
                queue.emplace_back(node->left_child.get(), next);
                queue.emplace_back(node->right_child.get(), next + 1);
                next += 2;
            } else {
                // Leaves get -1 children and feature 0; the label becomes the leaf value.
                slot[index] = {-1, -1, 0, static_cast<float>(*node->label)};
            }
        }
        // count_nodes gave exactly the number of nodes this walk writes, so the next tree starts
        // right after this one.
        slot += tree_sizes[t];
    }
    // Stride 0: the trees lie one after another in `nodes`.
    MELTOVA_TRY(check_nodes<FlatNode>(meta, tree_sizes, nodes, 0));
    return FlatForest(meta, std::move(tree_sizes), nodes);
}

meltova::Result<FlatForest> FlatForest::from_compact(const ForestMeta& meta, std::vector<std::uint32_t> tree_sizes,
                                                     std::span<const FlatNode> compact_nodes) {
    MELTOVA_TRY(check_stored_layout(meta, tree_sizes, compact_nodes.size()));
    MELTOVA_TRY(check_nodes<FlatNode>(meta, tree_sizes, compact_nodes, 0));
    return FlatForest(meta, std::move(tree_sizes), compact_nodes);
}

meltova::Result<FlatForest> FlatForest::from_packed(const ForestMeta& meta, std::vector<std::uint32_t> tree_sizes,
                                                    PackedNodes packed_nodes) {
    MELTOVA_TRY(check_stored_layout(meta, tree_sizes, packed_nodes.size()));
    // Trees of kMaxPackedTreeSize nodes or more take the FlatNode path: their nodes are checked,
    // unpacked and handed to the constructor, which calls pack on them again.
    const bool trees_fit =
        std::all_of(tree_sizes.begin(), tree_sizes.end(), [](std::uint32_t size) { return size < kMaxPackedTreeSize; });
    if (!trees_fit) {
        MELTOVA_TRY(check_nodes<PackedNode>(meta, tree_sizes, packed_nodes, 0));
        std::vector<FlatNode> nodes(packed_nodes.size());
        std::transform(packed_nodes.begin(), packed_nodes.end(), nodes.begin(), PackedForest::unpack);
        return FlatForest(meta, std::move(tree_sizes), nodes);
    }
    // Otherwise the packed nodes are adopted as they are, and the node check also fills the leaf
    // scan, so each node is read once.
    std::vector<LeafScan> leaves(tree_sizes.size());
    MELTOVA_TRY(check_nodes<PackedNode>(meta, tree_sizes, packed_nodes, 0, leaves));
    FlatForest forest;
    forest.meta_ = meta;
    forest.packed_ = PackedForest::adopt(tree_sizes, std::move(packed_nodes));
    forest.tree_sizes_ = std::move(tree_sizes);
    // The bounds come from that scan, so find_leaf_bounds does not run on this path.
    std::tie(forest.leaf_bounds_, forest.leaves_finite_) = bounds_of(leaves);
    return forest;
}

FlatForest::FlatForest(ForestMeta meta, std::vector<std::uint32_t> tree_sizes, std::span<const FlatNode> compact_nodes)
    : meta_(meta), tree_sizes_(std::move(tree_sizes)) {
    // When pack yields nothing, the forest keeps FlatNode copies plus each tree's start offset,
    // which walk_trees and predict_row index by tree.
    packed_ = PackedForest::pack(tree_sizes_, compact_nodes);
    if (!packed_) {
        unpacked_.assign(compact_nodes.begin(), compact_nodes.end());
        unpacked_starts_.reserve(tree_sizes_.size());
        std::size_t start = 0;
        for (const std::uint32_t size : tree_sizes_) {
            unpacked_starts_.push_back(start);
            start += size;
        }
    }
    find_leaf_bounds();
}

void FlatForest::find_leaf_bounds() {
    std::vector<LeafScan> leaves(tree_sizes_.size());
    std::size_t start = 0;
    for (std::size_t t = 0; t < tree_sizes_.size(); ++t) {
        for (std::size_t i = start; i < start + tree_sizes_[t]; ++i) {
            if (packed_) {
                const PackedNode node = packed_->nodes()[i];
                // A packed node counts as a leaf when its word is 0, the same test the vector
                // walks use.
                if (node.word == 0) leaves[t].add(node.value);
            } else if (unpacked_[i].left < 0) {
                leaves[t].add(unpacked_[i].value);
            }
        }
        start += tree_sizes_[t];
    }
    std::tie(leaf_bounds_, leaves_finite_) = bounds_of(leaves);
}

// Packed nodes are unpacked one by one; an unpacked forest returns a copy of its nodes.
std::vector<FlatNode> FlatForest::compact_nodes() const {
    if (!packed_) return unpacked_;
    std::vector<FlatNode> nodes;
    nodes.reserve(packed_->nodes().size());
    for (const PackedNode node : packed_->nodes()) nodes.push_back(PackedForest::unpack(node));
    return nodes;
}

std::vector<FlatNode> FlatForest::nodes() const {
    const std::vector<FlatNode> real = compact_nodes();
    std::vector<FlatNode> nodes;
    nodes.reserve(std::size_t{meta_.n_trees} * meta_.max_tree_size);
    auto next = real.begin();
    for (const std::uint32_t size : tree_sizes_) {
        nodes.insert(nodes.end(), next, next + size);
        // Each tree is followed by kFillerNode up to max_tree_size, giving the n_trees *
        // max_tree_size layout that validate_flat_forest expects.
        nodes.insert(nodes.end(), meta_.max_tree_size - size, kFillerNode);
        next += size;
    }
    return nodes;
}

meltova::Status FlatForest::predict_into(MatrixView<const float> x, std::span<double> out) const {
    return predict_into(x, out, best_kernel());
}

meltova::Status FlatForest::predict_into(MatrixView<const float> x, std::span<double> out, WalkKernel kernel) const {
    if (out.size() != x.rows) {
        return meltova::Report(fmt::format("expected room for {} predictions, got {}", x.rows, out.size()));
    }
    if (meta_.n_trees == 0) return meltova::Report("the forest has no trees");
    if (!kernel_supported(kernel)) {
        return meltova::Report(fmt::format("this processor cannot run the {} walk", debug_string(kernel)));
    }
    // Zero rows succeed before the column check, so an empty matrix of any width is accepted.
    if (x.rows == 0) return meltova::success();
    if (x.cols < meta_.n_features) {
        return meltova::Report(fmt::format("expected rows of at least {} features, got {}", meta_.n_features, x.cols));
    }
    const double n_trees = static_cast<double>(meta_.n_trees);
    for (std::size_t first = 0; first < x.rows; first += kBlockRows) {
        const std::size_t count = std::min(kBlockRows, x.rows - first);
        // `out` itself holds the tree sums of a block, which become means once every tree has been
        // added.
        double* sums = out.data() + first;
        std::fill_n(sums, count, 0.0);
        walk_trees(kernel, {&x(first, 0), count, x.row_stride, x.col_stride}, 0, meta_.n_trees, sums);
        for (std::size_t r = 0; r < count; ++r) sums[r] /= n_trees;
    }
    return meltova::success();
}

void FlatForest::walk_trees(WalkKernel kernel, BlockRows rows, std::size_t first, std::size_t end, double* sums) const {
    if (packed_) {
        // Packed nodes go to the chosen kernel; the FlatNode path below walks each tree in [first,
        // end) with walk::tree_leaves and does not use `kernel`.
        grovekit::walk_trees(kernel, *packed_, rows, first, end, sums);
        return;
    }
    float leaves[kBlockRows];
    for (std::size_t t = first; t < end; ++t) {
        walk::tree_leaves(unpacked_.data() + unpacked_starts_[t], rows, leaves);
        // Leaf values are added as double, in tree order.
        for (std::size_t r = 0; r < rows.count; ++r) sums[r] += static_cast<double>(leaves[r]);
    }
}

meltova::Result<std::vector<double>> FlatForest::predict(MatrixView<const float> x) const {
    std::vector<double> out(x.rows);
    MELTOVA_TRY(predict_into(x, out));
    return out;
}

meltova::Result<double> FlatForest::predict_row(std::span<const float> row) const {
    if (meta_.n_trees == 0) return meltova::Report("the forest has no trees");
    if (row.size() < meta_.n_features) {
        return meltova::Report(
            fmt::format("expected a row of at least {} features, got {}", meta_.n_features, row.size()));
    }
    // A single row is summed tree by tree through walk::row_sum, whichever layout holds the nodes;
    // no kernel is involved.
    const double sum =
        packed_
            ? walk::row_sum<PackedNode>([this](std::size_t t) { return packed_->tree(t); }, meta_.n_trees, row.data())
            : walk::row_sum<FlatNode>([this](std::size_t t) { return unpacked_.data() + unpacked_starts_[t]; },
                                      meta_.n_trees, row.data());
    return sum / static_cast<double>(meta_.n_trees);
}

}  // namespace grovekit
