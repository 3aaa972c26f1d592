#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "grovekit/block_walk.hpp"
#include "grovekit/flat_node.hpp"
#include "grovekit/packed_forest.hpp"

// The scalar steps of a walk, the same for both node forms, and the walks built from them.
namespace grovekit::walk {

inline bool is_leaf(const FlatNode& node) { return node.left < 0; }
inline bool is_leaf(const PackedNode& node) { return node.word == 0; }
inline std::uint32_t feature_of(const FlatNode& node) { return node.feature_index; }
inline std::uint32_t feature_of(const PackedNode& node) { return node.word & kPackedFeatureMask; }

// The child a feature value leads to, without a branch: left when the value is below the threshold, else right
// (equal and NaN values go right).
inline std::uint32_t child_of(const FlatNode& node, float value) {
    const std::int32_t take_right = -static_cast<std::int32_t>(!(value < node.value));
    return static_cast<std::uint32_t>(node.left ^ ((node.left ^ node.right) & take_right));
}
inline std::uint32_t child_of(const PackedNode& node, float value) {
    return (node.word >> kPackedFeatureBits) + static_cast<std::uint32_t>(!(value < node.value));
}

template <class Node>
float leaf_from(const Node* tree, std::uint32_t at, const float* row, std::ptrdiff_t col_stride) {
    const Node* node = tree + at;
    while (!is_leaf(*node))
        node = tree + child_of(*node, row[static_cast<std::ptrdiff_t>(feature_of(*node)) * col_stride]);
    return node->value;
}

// Sets `leaves[r]` to the leaf value of row r in `tree`. kLanes walks advance one step each in turn, so that their
// loads overlap; a walk that reaches its leaf hands its place to the next row, until the rows run out.
template <class Node>
void tree_leaves(const Node* tree, BlockRows rows, float* leaves) {
    constexpr std::size_t kLanes = 8;
    const auto row_at = [&rows](std::size_t r) {
        return rows.first + static_cast<std::ptrdiff_t>(r) * rows.row_stride;
    };
    if (rows.count < kLanes) {
        for (std::size_t r = 0; r < rows.count; ++r) leaves[r] = leaf_from(tree, 0, row_at(r), rows.col_stride);
        return;
    }
    std::uint32_t at[kLanes];
    std::size_t row_of[kLanes];
    const float* x[kLanes];
    for (std::size_t g = 0; g < kLanes; ++g) {
        at[g] = 0;
        row_of[g] = g;
        x[g] = row_at(g);
    }
    std::size_t next_row = kLanes;
    std::size_t ended = kLanes;  // the lane that found no row left, kLanes while rows remain
    while (ended == kLanes) {
        for (std::size_t g = 0; g < kLanes; ++g) {
            const Node node = tree[at[g]];
            if (!is_leaf(node)) {
                at[g] = child_of(node, x[g][static_cast<std::ptrdiff_t>(feature_of(node)) * rows.col_stride]);
                continue;
            }
            leaves[row_of[g]] = node.value;
            if (next_row == rows.count) {
                ended = g;
                break;
            }
            at[g] = 0;
            row_of[g] = next_row;
            x[g] = row_at(next_row);
            ++next_row;
        }
    }
    for (std::size_t g = 0; g < kLanes; ++g) {
        if (g != ended) leaves[row_of[g]] = leaf_from(tree, at[g], x[g], rows.col_stride);
    }
}

// The sum over trees, in tree order, of one row's leaf values. kLanes walks advance one step each in turn; a walk
// that reaches its leaf hands its place to the next tree. Leaf values land in a chunk buffer by tree and are added
// in tree order. `tree_at(t)` gives tree t's root.
template <class Node, class TreeAt>
double row_sum(TreeAt tree_at, std::size_t n_trees, const float* row) {
    constexpr std::size_t kLanes = 16;
    constexpr std::size_t kChunk = 256;
    float values[kChunk];
    double sum = 0.0;
    for (std::size_t first = 0; first < n_trees; first += kChunk) {
        const std::size_t end = std::min(n_trees, first + kChunk);
        if (end - first < kLanes) {
            for (std::size_t t = first; t < end; ++t) values[t - first] = leaf_from<Node>(tree_at(t), 0, row, 1);
        } else {
            std::uint32_t at[kLanes];
            std::size_t tree_of[kLanes];
            const Node* root[kLanes];
            std::size_t next_tree = first;
            for (std::size_t g = 0; g < kLanes; ++g, ++next_tree) {
                tree_of[g] = next_tree;
                root[g] = tree_at(next_tree);
                at[g] = 0;
            }
            std::size_t ended = kLanes;
            while (ended == kLanes) {
                for (std::size_t g = 0; g < kLanes; ++g) {
                    const Node node = root[g][at[g]];
                    if (!is_leaf(node)) {
                        at[g] = child_of(node, row[feature_of(node)]);
                        continue;
                    }
                    values[tree_of[g] - first] = node.value;
                    if (next_tree == end) {
                        ended = g;
                        break;
                    }
                    tree_of[g] = next_tree;
                    root[g] = tree_at(next_tree);
                    at[g] = 0;
                    ++next_tree;
                }
            }
            for (std::size_t g = 0; g < kLanes; ++g) {
                if (g != ended) values[tree_of[g] - first] = leaf_from(root[g], at[g], row, 1);
            }
        }
        for (std::size_t i = 0; i < end - first; ++i) sum += static_cast<double>(values[i]);
    }
    return sum;
}

}  // namespace grovekit::walk
