#pragma once

#include <cstdint>
#include <type_traits>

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

}  // namespace grovekit
