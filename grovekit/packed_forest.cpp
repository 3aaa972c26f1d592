/*
 * Builds a packed forest either by packing every flat node or by taking nodes already packed. Both
 * paths end in `adopt`, which checks each tree size and records where each tree starts.
 */
#include "grovekit/packed_forest.hpp"

namespace grovekit {

std::optional<PackedForest> PackedForest::pack(std::span<const std::uint32_t> tree_sizes,
                                               std::span<const FlatNode> compact_nodes) {
    PackedNodes nodes(compact_nodes.size());
    for (std::size_t i = 0; i < compact_nodes.size(); ++i) {
        // One node that does not fit refuses the whole forest.
        const std::optional<PackedNode> node = pack(compact_nodes[i]);
        if (!node) return std::nullopt;
        nodes[i] = *node;
    }
    return adopt(tree_sizes, std::move(nodes));
}

std::optional<PackedForest> PackedForest::adopt(std::span<const std::uint32_t> tree_sizes,
                                                PackedNodes nodes) {
    std::vector<std::size_t> starts;
    starts.reserve(tree_sizes.size());
    std::size_t total = 0;
    for (const std::uint32_t size : tree_sizes) {
        // A tree with kMaxPackedTreeSize nodes or more is refused, since its child indices would
        // not fit the bits above the feature.
        if (size >= kMaxPackedTreeSize) return std::nullopt;
        // Starts are running sums of the sizes; sizes {3, 5} give starts {0, 3}.
        starts.push_back(total);
        total += size;
    }
    return PackedForest(std::move(nodes), std::move(starts));
}

}  // namespace grovekit
