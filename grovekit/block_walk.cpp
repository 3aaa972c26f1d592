#include "grovekit/block_walk.hpp"

#include <limits>

#include "grovekit/node_walk.hpp"

namespace grovekit {
namespace {

WalkKernel detect_best_kernel() noexcept {
    if (kernel_supported(WalkKernel::Avx512)) return WalkKernel::Avx512;
    if (kernel_supported(WalkKernel::Avx2)) return WalkKernel::Avx2;
    return WalkKernel::Portable;
}

// Whether the vector kernels can read the block: contiguous rows at 32-bit offsets.
bool vector_readable(BlockRows rows) noexcept {
    constexpr std::ptrdiff_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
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
    static const WalkKernel best = detect_best_kernel();
    return best;
}

void walk_block(WalkKernel kernel, const PackedForest& forest, BlockRows rows, double* sums) {
    walk_trees(kernel, forest, rows, 0, forest.tree_count(), sums);
}

void walk_trees(WalkKernel kernel, const PackedForest& forest, BlockRows rows, std::size_t first, std::size_t end,
                double* sums) {
    if (!vector_readable(rows)) kernel = WalkKernel::Portable;
    float leaves[kMaxBlockRows];
    for (std::size_t t = first; t < end; ++t) {
        const PackedNode* tree = forest.tree(t);
        // The next tree is fetched towards the cache while this one is walked.
        if (t + 1 < forest.tree_count()) {
            const auto* next = reinterpret_cast<const char*>(forest.tree(t + 1));
            const auto* end = reinterpret_cast<const char*>(
                t + 2 < forest.tree_count() ? forest.tree(t + 2) : forest.nodes().data() + forest.nodes().size());
            for (const char* line = next; line < end; line += 64) __builtin_prefetch(line, 0, 3);
        }
        switch (kernel) {
            case WalkKernel::Portable:
                walk::tree_leaves(tree, rows, leaves);
                break;
            case WalkKernel::Avx2:
                detail::avx2_tree_leaves(tree, rows, leaves);
                break;
            case WalkKernel::Avx512:
                detail::avx512_tree_leaves(tree, forest.tree_size(t), rows, leaves);
                break;
        }
        for (std::size_t r = 0; r < rows.count; ++r) sums[r] += static_cast<double>(leaves[r]);
    }
}

}  // namespace grovekit
