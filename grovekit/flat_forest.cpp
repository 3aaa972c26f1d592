#include "grovekit/flat_forest.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace grovekit {
namespace {

constexpr std::uint32_t kMaxChildIndex = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
// Rows walked together through one tree: small enough to stay in cache while the trees pass over them.
constexpr std::size_t kBlockRows = 256;
// Rows of a block walked side by side through one tree, one step of each in turn, so that their loads overlap.
constexpr std::size_t kLockstepRows = 8;
// Trees walked side by side for a single row, and how many of their leaf values are gathered before they are added.
constexpr std::size_t kLockstepTrees = 16;
constexpr std::size_t kTreeChunk = 256;

// The child a feature value leads to, without a branch: left when the value is below the threshold, else right
// (equal and NaN values go right).
inline std::int32_t child_of(const FlatNode& node, float value) {
    const std::int32_t take_right = -static_cast<std::int32_t>(!(value < node.value));
    return node.left ^ ((node.left ^ node.right) & take_right);
}

// The checks that need no nodes, made before the padded array is allocated.
meltova::Status check_layout(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes) {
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
    if (largest != meta.max_tree_size) {
        return meltova::Report(
            fmt::format("max_tree_size {} differs from the largest tree size {}", meta.max_tree_size, largest));
    }
    if (meta.max_tree_size > kMaxChildIndex) {
        return meltova::Report(
            fmt::format("max_tree_size {} exceeds the largest tree of {} nodes", meta.max_tree_size, kMaxChildIndex));
    }
    const std::uint64_t padded = std::uint64_t{meta.n_trees} * meta.max_tree_size;
    if (padded > kMaxPaddingFactor * real_nodes) {
        return meltova::Report(
            fmt::format("{} trees of max_tree_size {} need {} padded nodes, more than {} times the {} real nodes",
                        meta.n_trees, meta.max_tree_size, padded, kMaxPaddingFactor, real_nodes));
    }
    return meltova::success();
}

// The nodes of every tree: children inside the tree and after their parent, features in range, depth in bounds.
meltova::Status check_nodes(const ForestMeta& meta, std::span<const std::uint32_t> tree_sizes,
                            std::span<const FlatNode> nodes) {
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> depth(meta.max_tree_size);
    for (std::size_t t = 0; t < tree_sizes.size(); ++t) {
        const std::uint32_t size = tree_sizes[t];
        const FlatNode* tree = nodes.data() + t * meta.max_tree_size;
        std::fill_n(depth.begin(), size, kUnreached);
        depth[0] = 0;
        std::uint32_t tree_depth = 0;
        for (std::uint32_t i = 0; i < size; ++i) {
            const FlatNode& node = tree[i];
            const bool reached = depth[i] != kUnreached;
            if (node.left < 0) {
                if (reached) tree_depth = std::max(tree_depth, depth[i]);
                continue;
            }
            for (const std::int32_t child : {node.left, node.right}) {
                if (child <= static_cast<std::int64_t>(i) || static_cast<std::uint32_t>(child) >= size) {
                    return meltova::Report(fmt::format(
                        "tree {}, node {}: child index {} is not after the node inside the tree of {} nodes", t, i,
                        child, size));
                }
                if (reached) {
                    auto& child_depth = depth[static_cast<std::uint32_t>(child)];
                    child_depth = child_depth == kUnreached ? depth[i] + 1 : std::max(child_depth, depth[i] + 1);
                }
            }
            if (node.feature_index >= meta.n_features) {
                return meltova::Report(fmt::format("tree {}, node {}: feature index {} is not below n_features {}", t,
                                                   i, node.feature_index, meta.n_features));
            }
        }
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
    return check_nodes(meta, tree_sizes, nodes);
}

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
        if (size > kMaxChildIndex) {
            return meltova::Report(fmt::format("a tree of {} nodes exceeds the largest of {}", size, kMaxChildIndex));
        }
        tree_sizes.push_back(static_cast<std::uint32_t>(size));
    }
    const ForestMeta meta{static_cast<std::uint32_t>(forest.trees.size()), static_cast<std::uint32_t>(n_features),
                          *std::max_element(tree_sizes.begin(), tree_sizes.end()),
                          static_cast<std::uint32_t>(max_depth)};
    MELTOVA_TRY(check_layout(meta, tree_sizes));

    std::vector<FlatNode> nodes(std::size_t{meta.n_trees} * meta.max_tree_size, kFillerNode);
    std::vector<std::pair<const DecisionTreeNode*, std::uint32_t>> queue;
    for (std::size_t t = 0; t < forest.trees.size(); ++t) {
        FlatNode* slot = nodes.data() + t * meta.max_tree_size;
        queue.assign({{&forest.trees[t].node, 0}});
        std::uint32_t next = 1;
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
                slot[index] = {-1, -1, 0, static_cast<float>(*node->label)};
            }
        }
    }
    MELTOVA_TRY(check_nodes(meta, tree_sizes, nodes));
    return FlatForest(meta, std::move(tree_sizes), std::move(nodes));
}

meltova::Result<FlatForest> FlatForest::from_compact(const ForestMeta& meta, std::vector<std::uint32_t> tree_sizes,
                                                     std::span<const FlatNode> compact_nodes) {
    if (tree_sizes.size() != meta.n_trees) {
        return meltova::Report(fmt::format("expected {} tree_sizes entries, got {}", meta.n_trees, tree_sizes.size()));
    }
    std::uint64_t real_nodes = 0;
    for (const std::uint32_t size : tree_sizes) real_nodes += size;
    if (real_nodes != compact_nodes.size()) {
        return meltova::Report(fmt::format("expected {} compact nodes, got {}", real_nodes, compact_nodes.size()));
    }
    MELTOVA_TRY(check_layout(meta, tree_sizes));

    // Each slot written once: the tree's nodes, then filler.
    std::vector<FlatNode> nodes;
    nodes.reserve(std::size_t{meta.n_trees} * meta.max_tree_size);
    const FlatNode* next = compact_nodes.data();
    for (const std::uint32_t size : tree_sizes) {
        nodes.insert(nodes.end(), next, next + size);
        nodes.insert(nodes.end(), meta.max_tree_size - size, kFillerNode);
        next += size;
    }
    MELTOVA_TRY(check_nodes(meta, tree_sizes, nodes));
    return FlatForest(meta, std::move(tree_sizes), std::move(nodes));
}

template <bool kContiguous>
void FlatForest::predict_block(MatrixView<const float> x, std::size_t first_row, std::size_t row_count,
                               double* sums) const {
    const std::ptrdiff_t col_stride = kContiguous ? 1 : x.col_stride;
    const auto feature = [col_stride](const float* row, std::uint32_t column) {
        return row[static_cast<std::ptrdiff_t>(column) * col_stride];
    };
    const auto walk_from = [&feature](const FlatNode* tree, std::int32_t start, const float* row) {
        const FlatNode* node = tree + start;
        while (node->left >= 0) node = tree + child_of(*node, feature(row, node->feature_index));
        return static_cast<double>(node->value);
    };
    const std::size_t slot = meta_.max_tree_size;
    std::fill_n(sums, row_count, 0.0);
    for (std::size_t t = 0; t < meta_.n_trees; ++t) {
        const FlatNode* tree = nodes_.data() + t * slot;
        if (row_count < kLockstepRows) {
            for (std::size_t r = 0; r < row_count; ++r) sums[r] += walk_from(tree, 0, &x(first_row + r, 0));
            continue;
        }
        // The next tree's real nodes are prefetched a few lines per row, so that they are in cache when its turn
        // comes.
        const auto* next_tree = reinterpret_cast<const char*>(tree + slot);
        const std::size_t next_lines = t + 1 < meta_.n_trees ? (tree_sizes_[t + 1] * sizeof(FlatNode) + 63) / 64 : 0;
        const std::size_t lines_per_row = (next_lines + row_count - 1) / row_count;
        std::size_t prefetched = 0;

        // kLockstepRows walks advance one step each in turn; a walk that reaches its leaf hands its place to the
        // next row of the block, until the rows run out.
        std::int32_t at[kLockstepRows];
        std::size_t row_of[kLockstepRows];
        const float* rows[kLockstepRows];
        std::size_t next_row = 0;
        for (std::size_t g = 0; g < kLockstepRows; ++g) {
            at[g] = 0;
            row_of[g] = next_row;
            rows[g] = &x(first_row + next_row, 0);
            ++next_row;
        }
        bool rows_left = true;
        while (rows_left) {
            for (std::size_t g = 0; g < kLockstepRows; ++g) {
                const FlatNode& node = tree[at[g]];
                if (node.left >= 0) {
                    at[g] = child_of(node, feature(rows[g], node.feature_index));
                    continue;
                }
                sums[row_of[g]] += static_cast<double>(node.value);
                if (next_row == row_count) {
                    at[g] = -1;
                    rows_left = false;
                    break;
                }
                for (std::size_t k = 0; k < lines_per_row && prefetched < next_lines; ++k, ++prefetched) {
                    __builtin_prefetch(next_tree + prefetched * 64);
                }
                at[g] = 0;
                row_of[g] = next_row;
                rows[g] = &x(first_row + next_row, 0);
                ++next_row;
            }
        }
        for (std::size_t g = 0; g < kLockstepRows; ++g) {
            if (at[g] >= 0) sums[row_of[g]] += walk_from(tree, at[g], rows[g]);
        }
    }
}

double FlatForest::walk_row(const float* row) const {
    // kLockstepTrees walks advance one step each in turn; a walk that reaches its leaf hands its place to the next
    // tree. Leaf values land in a chunk buffer by tree and are added in tree order.
    const FlatNode* const nodes = nodes_.data();
    const std::size_t slot = meta_.max_tree_size;
    const auto walk_from = [row](const FlatNode* tree, const FlatNode* node) {
        while (node->left >= 0) node = tree + child_of(*node, row[node->feature_index]);
        return node->value;
    };
    float values[kTreeChunk];
    double sum = 0.0;
    for (std::size_t first = 0; first < meta_.n_trees; first += kTreeChunk) {
        const std::size_t end = std::min<std::size_t>(meta_.n_trees, first + kTreeChunk);
        if (end - first < kLockstepTrees) {
            for (std::size_t t = first; t < end; ++t) values[t - first] = walk_from(nodes + t * slot, nodes + t * slot);
        } else {
            const FlatNode* at[kLockstepTrees];
            std::size_t tree_of[kLockstepTrees];
            std::size_t next_tree = first;
            for (std::size_t g = 0; g < kLockstepTrees; ++g, ++next_tree) {
                tree_of[g] = next_tree;
                at[g] = nodes + next_tree * slot;
            }
            bool trees_left = true;
            while (trees_left) {
                for (std::size_t g = 0; g < kLockstepTrees; ++g) {
                    const FlatNode& node = *at[g];
                    if (node.left >= 0) {
                        at[g] = nodes + tree_of[g] * slot + child_of(node, row[node.feature_index]);
                        continue;
                    }
                    values[tree_of[g] - first] = node.value;
                    if (next_tree == end) {
                        at[g] = nullptr;
                        trees_left = false;
                        break;
                    }
                    tree_of[g] = next_tree;
                    at[g] = nodes + next_tree * slot;
                    ++next_tree;
                }
            }
            for (std::size_t g = 0; g < kLockstepTrees; ++g) {
                if (at[g] != nullptr) values[tree_of[g] - first] = walk_from(nodes + tree_of[g] * slot, at[g]);
            }
        }
        for (std::size_t i = 0; i < end - first; ++i) sum += static_cast<double>(values[i]);
    }
    return sum / static_cast<double>(meta_.n_trees);
}

meltova::Status FlatForest::predict_into(MatrixView<const float> x, std::span<double> out) const {
    if (out.size() != x.rows) {
        return meltova::Report(fmt::format("expected room for {} predictions, got {}", x.rows, out.size()));
    }
    if (meta_.n_trees == 0) return meltova::Report("the forest has no trees");
    if (x.rows == 0) return meltova::success();
    if (x.cols < meta_.n_features) {
        return meltova::Report(fmt::format("expected rows of at least {} features, got {}", meta_.n_features, x.cols));
    }
    const double n_trees = static_cast<double>(meta_.n_trees);
    for (std::size_t first = 0; first < x.rows; first += kBlockRows) {
        const std::size_t count = std::min(kBlockRows, x.rows - first);
        double* sums = out.data() + first;
        if (x.has_contiguous_rows()) {
            predict_block<true>(x, first, count, sums);
        } else {
            predict_block<false>(x, first, count, sums);
        }
        for (std::size_t r = 0; r < count; ++r) sums[r] /= n_trees;
    }
    return meltova::success();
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
    return walk_row(row.data());
}

}  // namespace grovekit
