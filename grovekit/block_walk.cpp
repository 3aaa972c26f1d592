/*
 * Picks and runs the kernel that adds a packed forest's leaf values into per-row sums. best_kernel
 * probes the processor once and keeps the answer. walk_trees falls back to the portable walk when
 * the rows or the node count exceed 32-bit offsets, then goes through the trees in chunks of
 * kChunkTrees, recording each tree's start offset for prefetching and the AVX-512 kernels. Small
 * AVX-512 blocks get a whole chunk's leaves at once; otherwise each tree is walked and added in
 * turn, keeping tree order.
 */
#include "grovekit/block_walk.hpp"

#include <algorithm>
#include <limits>

#include "grovekit/node_walk.hpp"

namespace grovekit {
namespace {

// The most nodes a forest may hold for the vector kernels, which index them with 32-bit lanes.
constexpr std::size_t kMaxNodeIndex = std::numeric_limits<std::int32_t>::max();

WalkKernel detect_best_kernel() noexcept {
    if (kernel_supported(WalkKernel::Avx512)) return WalkKernel::Avx512;
    if (kernel_supported(WalkKernel::Avx2)) return WalkKernel::Avx2;
    return WalkKernel::Portable;
}

// Whether the vector kernels can read the block: contiguous rows at 32-bit offsets.
bool vector_readable(BlockRows rows) noexcept {
    constexpr std::ptrdiff_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
    // The last row starts 511 row strides in and reads at most kMaxPackedFeatures floats, so
    // capping row_stride at (INT32_MAX − kMaxPackedFeatures) / 512 keeps every offset under 2^31.
    return rows.col_stride == 1 && rows.row_stride > 0 &&
           rows.row_stride <= (kMaxOffset - static_cast<std::ptrdiff_t>(kMaxPackedFeatures)) /
                                  static_cast<std::ptrdiff_t>(kMaxBlockRows);
}

}  // namespace

std::string_view debug_string(WalkKernel kernel) noexcept {
    switch (kernel) {
        case WalkKernel::Portable:
            return "Portable";
        case WalkKernel::Avx2:
            return "Avx2";
        case WalkKernel::Avx512:
            return "Avx512";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "Portable";
}

bool kernel_supported(WalkKernel kernel) noexcept {
    switch (kernel) {
        case WalkKernel::Portable:
            return true;
#if defined(__x86_64__)
        case WalkKernel::Avx2:
            return __builtin_cpu_supports("avx2");
        case WalkKernel::Avx512:
            return __builtin_cpu_supports("avx512f");
#else
        case WalkKernel::Avx2:
        case WalkKernel::Avx512:
            return false;
#endif
    }
    return false;
}

WalkKernel best_kernel() noexcept {
    // A function-local static, so the probe runs once even with concurrent first calls.
    static const WalkKernel best = detect_best_kernel();
    return best;
}

void walk_block(WalkKernel kernel, const PackedForest& forest, BlockRows rows, double* sums) {
    walk_trees(kernel, forest, rows, 0, forest.tree_count(), sums);
}

void walk_trees(WalkKernel kernel, const PackedForest& forest, BlockRows rows, std::size_t first, std::size_t end,
                double* sums) {
    // An empty block leaves sums untouched and walks no trees.
    if (rows.count == 0) return;
    if (!vector_readable(rows) || forest.nodes().size() > kMaxNodeIndex) kernel = WalkKernel::Portable;
    const PackedNode* nodes = forest.nodes().data();
    // Leaf values by tree and row: a chunk's for the pair walk, one tree's for the tree walks.
    float leaves[std::max(kChunkTrees * kChunkRows, kMaxBlockRows)];
    // Two past the chunk: roots[count] and roots[count + 1] bound the following tree for
    // prefetching; trees past the forest get nodes().size(), an empty range.
    std::int32_t roots[kChunkTrees + 2];
    for (std::size_t chunk = first; chunk < end; chunk += kChunkTrees) {
        const ChunkTrees trees{nodes, roots, std::min(kChunkTrees, end - chunk)};
        for (std::size_t t = 0; t <= trees.count + 1; ++t) {
            const std::size_t tree = chunk + t;
            roots[t] = static_cast<std::int32_t>(tree < forest.tree_count() ? forest.tree(tree) - nodes
                                                                            : forest.nodes().size());
        }
        // Only below 128 rows, so the chunk's 16 × rows.count leaves fit the buffer.
        if (kernel == WalkKernel::Avx512 && rows.count < kChunkRows) {
            detail::avx512_chunk_leaves(trees, rows, leaves);
            for (std::size_t t = 0; t < trees.count; ++t) {
                // Leaves are tree-major, so the outer loop over t adds each row's values in tree
                // order.
                const float* tree_leaves = leaves + t * rows.count;
                for (std::size_t r = 0; r < rows.count; ++r) sums[r] += static_cast<double>(tree_leaves[r]);
            }
            continue;
        }
        for (std::size_t t = 0; t < trees.count; ++t) {
            // The next tree is fetched towards the cache while this one is walked.
            trees.prefetch(t + 1);
            const PackedNode* tree = nodes + roots[t];
            switch (kernel) {
                case WalkKernel::Portable:
                    walk::tree_leaves(tree, rows, leaves);
                    break;
                case WalkKernel::Avx2:
                    detail::avx2_tree_leaves(tree, rows, leaves);
                    break;
                case WalkKernel::Avx512:
                    // The tree's node count is the distance to the next tree's start.
                    detail::avx512_tree_leaves(tree, static_cast<std::size_t>(roots[t + 1] - roots[t]), rows, leaves);
                    break;
            }
            for (std::size_t r = 0; r < rows.count; ++r) sums[r] += static_cast<double>(leaves[r]);
        }
    }
}

}  // namespace grovekit
