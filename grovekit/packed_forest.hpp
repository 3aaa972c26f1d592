#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "grovekit/flat_node.hpp"
#include "grovekit/huge_page_allocator.hpp"

namespace grovekit {

// One node of a packed tree, 8 bytes. An internal node sends a row whose feature `word & kPackedFeatureMask` is
// below `value` (compared in f32) to its left child `word >> kPackedFeatureBits`, every other row (equal, greater,
// NaN) to the right child, which is the left child + 1; children count from the root of the node's own tree, so
// an internal node's word is never 0. A leaf has word 0 and predicts `value`.
struct PackedNode {
    float value;
    std::uint32_t word;
};
static_assert(sizeof(PackedNode) == 8 && std::is_trivially_copyable_v<PackedNode> &&
              std::is_standard_layout_v<PackedNode>);

// The nodes of a packed forest, in storage that large forests fill with few page faults.
using PackedNodes = std::vector<PackedNode, HugePageAllocator<PackedNode>>;

inline constexpr std::uint32_t kPackedFeatureBits = 10;
inline constexpr std::uint32_t kPackedFeatureMask = (1U << kPackedFeatureBits) - 1;
// The most features and the largest tree the packing can hold.
inline constexpr std::uint64_t kMaxPackedFeatures = std::uint64_t{1} << kPackedFeatureBits;
inline constexpr std::uint64_t kMaxPackedTreeSize = std::uint64_t{1} << (32 - kPackedFeatureBits);

// The walking form of a validated flat forest: the real nodes of every tree one after another as 8-byte nodes, and
// where each tree starts. Holds a forest whose internal nodes number their children as right = left + 1, whose
// leaves are exactly {-1, -1, 0, value} and whose features and tree sizes fit the packing; `unpack` gives the
// original nodes back bit for bit. Made only from validated nodes: every walk from a root ends at a leaf within the
// tree without checks.
//
// Thread safety: immutable once made.
class PackedForest {
  public:
    // Nothing when a node or tree does not fit the packing.
    static std::optional<PackedForest> pack(std::span<const std::uint32_t> tree_sizes,
                                            std::span<const FlatNode> compact_nodes);
    // Takes nodes already packed; nothing when a tree does not fit the packing. The sizes must add up to the nodes.
    static std::optional<PackedForest> adopt(std::span<const std::uint32_t> tree_sizes, PackedNodes nodes);

    // The packed form of one node, or nothing when it does not fit.
    static std::optional<PackedNode> pack(const FlatNode& node) {
        if (node.left < 0) {
            if (node.left != -1 || node.right != -1 || node.feature_index != 0) return std::nullopt;
            return PackedNode{node.value, 0};
        }
        if (node.left == 0 || static_cast<std::uint64_t>(node.left) + 1 >= kMaxPackedTreeSize ||
            node.right != node.left + 1 || node.feature_index >= kMaxPackedFeatures) {
            return std::nullopt;
        }
        return PackedNode{node.value, static_cast<std::uint32_t>(node.left) << kPackedFeatureBits | node.feature_index};
    }

    const PackedNode* tree(std::size_t t) const { return nodes_.data() + starts_[t]; }
    std::size_t tree_count() const { return starts_.size(); }
    std::size_t tree_size(std::size_t t) const {
        return (t + 1 < starts_.size() ? starts_[t + 1] : nodes_.size()) - starts_[t];
    }
    std::span<const PackedNode> nodes() const { return nodes_; }

    static FlatNode unpack(PackedNode node) {
        if (node.word == 0) return {-1, -1, 0, node.value};
        const auto left = static_cast<std::int32_t>(node.word >> kPackedFeatureBits);
        return {left, left + 1, node.word & kPackedFeatureMask, node.value};
    }

  private:
    PackedForest(PackedNodes nodes, std::vector<std::size_t> starts)
        : nodes_(std::move(nodes)), starts_(std::move(starts)) {}

    PackedNodes nodes_;
    std::vector<std::size_t> starts_;
};

}  // namespace grovekit
