#include "grovekit/packed_forest.hpp"

namespace grovekit {

std::optional<PackedForest> PackedForest::pack(std::uint32_t n_features, std::span<const std::uint32_t> tree_sizes,
                                               std::span<const FlatNode> compact_nodes) {
    if (n_features > kMaxPackedFeatures) return std::nullopt;
    std::vector<std::size_t> starts;
    starts.reserve(tree_sizes.size());
    std::size_t total = 0;
    for (const std::uint32_t size : tree_sizes) {
        if (size >= kMaxPackedTreeSize) return std::nullopt;
        starts.push_back(total);
        total += size;
    }
    std::vector<PackedNode> nodes(total);
    for (std::size_t i = 0; i < total; ++i) {
        const FlatNode& node = compact_nodes[i];
        if (node.left < 0) {
            if (node.right != -1 || node.left != -1 || node.feature_index != 0) return std::nullopt;
            nodes[i] = {node.value, 0};
        } else {
            if (node.right != node.left + 1) return std::nullopt;
            nodes[i] = {node.value, static_cast<std::uint32_t>(node.left) << kPackedFeatureBits | node.feature_index};
        }
    }
    return PackedForest(std::move(nodes), std::move(starts));
}

}  // namespace grovekit
