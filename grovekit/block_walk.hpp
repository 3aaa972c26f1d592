#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "grovekit/packed_forest.hpp"

namespace grovekit {

// The ways a block of rows can walk a packed forest. All give the same bits: each row's leaf values are added in
// f64 in tree order. `Portable` runs anywhere; the vector kernels run where the processor has their instructions.
enum class WalkKernel : std::uint8_t { Portable, Avx2, Avx512 };

// "Portable", "Avx2", "Avx512".
std::string_view debug_string(WalkKernel kernel) noexcept;

// Whether this processor can run `kernel`.
bool kernel_supported(WalkKernel kernel) noexcept;

// The fastest kernel this processor runs, found once.
WalkKernel best_kernel() noexcept;

// Rows of one block: `count` rows, row r's feature c at first[r * row_stride + c * col_stride].
struct BlockRows {
    const float* first;
    std::size_t count;
    std::ptrdiff_t row_stride;
    std::ptrdiff_t col_stride;
};

// The most rows a block may hold.
inline constexpr std::size_t kMaxBlockRows = 512;
// Trees walked together: leaf values are kept per (row, tree) pair of a chunk and added per row in tree order
// afterwards. Blocks of fewer than kChunkRows rows walk each pair as one work item (AVX-512), so that lanes stay busy
// however few rows a block holds; larger blocks walk tree by tree, every lane starting from the same top nodes.
inline constexpr std::size_t kChunkTrees = 16;
inline constexpr std::size_t kChunkRows = 128;

// Adds the leaf value of every tree, in tree order, to `sums` (one per row, added to as they are). Every row holds
// at least the forest's feature count; `kernel` must be supported. The vector kernels read rows with a column stride
// of 1 and a positive row stride whose block fits 32-bit offsets, in forests whose nodes fit 32-bit indices; other
// blocks take the portable walk. Allocates nothing.
void walk_block(WalkKernel kernel, const PackedForest& forest, BlockRows rows, double* sums);
// As `walk_block` for trees `first` to `end` (exclusive) only.
void walk_trees(WalkKernel kernel, const PackedForest& forest, BlockRows rows, std::size_t first, std::size_t end,
                double* sums);

// The trees of one chunk: tree t's nodes are nodes[roots[t]] to nodes[roots[t + 1]] (exclusive), for t below
// `count` (at most kChunkTrees); t = `count` is the tree after the chunk (no nodes when there is none), fetched
// towards the cache while the chunk's last tree is walked.
struct ChunkTrees {
    const PackedNode* nodes;
    const std::int32_t* roots;
    std::size_t count;

    // Asks for tree t's nodes to be fetched towards the cache.
    void prefetch(std::size_t t) const {
        const auto* line = reinterpret_cast<const char*>(nodes + roots[t]);
        const auto* end = reinterpret_cast<const char*>(nodes + roots[t + 1]);
        for (; line < end; line += 64) __builtin_prefetch(line, 0, 3);
    }
};

namespace detail {

// The vector kernels, defined where the compiler can target them. The tree walks set `leaves[r]` to the leaf value
// of row r in `tree` (of `tree_size` nodes); the chunk walk sets `leaves[t * rows.count + r]` to the leaf value of
// row r in tree t of the chunk, for fewer than kChunkRows rows. Only for processors that `kernel_supported`
// accepts, and for rows and forests the vector kernels read.
void avx2_tree_leaves(const PackedNode* tree, BlockRows rows, float* leaves);
void avx512_tree_leaves(const PackedNode* tree, std::size_t tree_size, BlockRows rows, float* leaves);
void avx512_chunk_leaves(ChunkTrees trees, BlockRows rows, float* leaves);

}  // namespace detail

}  // namespace grovekit
