#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "grovekit/block_walk.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Gather walks: each vector lane walks one row of a tree (or one (row, tree) pair of a chunk of trees); a lane whose
// walk reaches its leaf stores the value and takes the next row (or pair), until they run out. Several vectors walk
// side by side so that their gathers overlap.
namespace grovekit::detail {

#if defined(__x86_64__)
namespace {

// Vectors walked side by side.
constexpr int kAvx512Vectors = 2;
constexpr int kAvx2Vectors = 2;

// For each 8-lane mask, byte i holds the count of set lanes below lane i: the place of lane i among the lanes that
// take a new row.
constexpr std::array<std::uint64_t, 256> kLanesBelow = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t bytes = 0;
        unsigned below = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            bytes |= std::uint64_t{below} << (8 * lane);
            below += (mask >> lane) & 1U;
        }
        table[mask] = bytes;
    }
    return table;
}();

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

// The values and words of sixteen 8-byte nodes: the even and odd 32-bit halves of two vectors of eight nodes.
struct Nodes16 {
    __m512 values;
    __m512i words;
};

inline Nodes16 split_nodes(__m512i low, __m512i high) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    return {_mm512_castsi512_ps(_mm512_permutex2var_epi32(low, even, high)), _mm512_permutex2var_epi32(low, odd, high)};
}

// The first 16 nodes of the tree at `root` of `size` nodes (fewer in a smaller tree; lanes never reach the rest).
inline Nodes16 load_top(const long long* root, std::size_t size) {
    const auto lanes = static_cast<__mmask16>((1U << std::min<std::size_t>(16, size)) - 1);
    return split_nodes(_mm512_maskz_loadu_epi64(static_cast<__mmask8>(lanes), root),
                       _mm512_maskz_loadu_epi64(static_cast<__mmask8>(lanes >> 8), root + 8));
}

// The nodes at `index` of the lanes in `lanes` (zero in the others).
inline Nodes16 gather_nodes(__mmask16 lanes, __m512i index, const long long* nodes) {
    const __m512i zero = _mm512_setzero_si512();
    return split_nodes(
        _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(lanes), _mm512_castsi512_si256(index), nodes, 8),
        _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(lanes >> 8), _mm512_extracti64x4_epi64(index, 1), nodes,
                                    8));
}

// The top nodes of tree `tree` of a chunk.
inline Nodes16 load_top(const long long* nodes, ChunkTrees trees, std::size_t tree) {
    const std::int32_t root = trees.roots[tree];
    return load_top(nodes + root, static_cast<std::size_t>(trees.roots[tree + 1] - root));
}

// One vector of lanes, each walking one (row, tree) pair.
struct Lanes512 {
    __m512i at;      // node within the tree
    __m512i root;    // the tree's root among all nodes
    __m512i tree;    // the tree within the chunk
    __m512i offset;  // the row's first feature
    __m512i item;    // the pair: tree * rows + row
    __mmask16 live;
};

}  // namespace

void avx512_tree_leaves(const PackedNode* tree, std::size_t tree_size, BlockRows rows, float* leaves) {
    const auto* nodes = reinterpret_cast<const long long*>(tree);
    const float* x = rows.first;
    const int count = static_cast<int>(rows.count);
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stride = _mm512_set1_epi32(static_cast<int>(rows.row_stride));
    const __m512i row_count = _mm512_set1_epi32(count);
    const __m512i feature_mask = _mm512_set1_epi32(static_cast<int>(kPackedFeatureMask));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i top_count = _mm512_set1_epi32(16);
    const Nodes16 top = load_top(nodes, tree_size);

    // Finished rows and their leaf values, in the order they finish; each row finishes once.
    alignas(64) float done_value[kMaxBlockRows + 16];
    alignas(64) int done_row[kMaxBlockRows + 16];
    int done = 0;

    __m512i at[kAvx512Vectors];
    __m512i row[kAvx512Vectors];
    __m512i offset[kAvx512Vectors];
    __mmask16 live[kAvx512Vectors];
    int next_row = 0;
    for (int v = 0; v < kAvx512Vectors; ++v) {
        row[v] = _mm512_add_epi32(iota, _mm512_set1_epi32(next_row));
        live[v] = _mm512_cmplt_epi32_mask(row[v], row_count);
        offset[v] = _mm512_mullo_epi32(row[v], stride);
        at[v] = zero;
        next_row += std::popcount(static_cast<unsigned>(live[v]));
    }
    bool walking = true;
    while (walking) {
        walking = false;
        for (int v = 0; v < kAvx512Vectors; ++v) {
            if (live[v] == 0) continue;
            // The first nodes come from registers; only lanes deeper down gather theirs.
            const __mmask16 deep = _mm512_mask_cmpge_epu32_mask(live[v], at[v], top_count);
            __m512 value = _mm512_permutexvar_ps(at[v], top.values);
            __m512i word = _mm512_permutexvar_epi32(at[v], top.words);
            if (deep != 0) {
                const Nodes16 gathered = gather_nodes(deep, at[v], nodes);
                value = _mm512_mask_mov_ps(value, deep, gathered.values);
                word = _mm512_mask_mov_epi32(word, deep, gathered.words);
            }
            const __mmask16 leaf = _mm512_mask_cmpeq_epi32_mask(live[v], word, zero);
            const __mmask16 inner = live[v] & static_cast<__mmask16>(~leaf);
            const __m512i feature = _mm512_and_si512(word, feature_mask);
            const __m512i left = _mm512_srli_epi32(word, kPackedFeatureBits);
            const __m512 feature_value =
                _mm512_mask_i32gather_ps(_mm512_setzero_ps(), inner, _mm512_add_epi32(offset[v], feature), x, 4);
            // Not below the threshold, NaN included: right, the left child + 1.
            const __mmask16 right = _mm512_mask_cmp_ps_mask(inner, feature_value, value, _CMP_NLT_UQ);
            at[v] = _mm512_mask_mov_epi32(at[v], inner, _mm512_mask_add_epi32(left, right, left, one));
            // Finished lanes hand their row over and take the next ones; no branch, as some lane often finishes.
            _mm512_storeu_ps(done_value + done, _mm512_maskz_compress_ps(leaf, value));
            _mm512_storeu_si512(done_row + done, _mm512_maskz_compress_epi32(leaf, row[v]));
            done += std::popcount(static_cast<unsigned>(leaf));
            const __m512i fresh = _mm512_maskz_expand_epi32(leaf, _mm512_add_epi32(iota, _mm512_set1_epi32(next_row)));
            const __mmask16 refill = _mm512_mask_cmplt_epi32_mask(leaf, fresh, row_count);
            row[v] = _mm512_mask_mov_epi32(row[v], refill, fresh);
            offset[v] = _mm512_mask_mov_epi32(offset[v], refill, _mm512_mullo_epi32(fresh, stride));
            at[v] = _mm512_mask_mov_epi32(at[v], refill, zero);
            live[v] = inner | refill;
            next_row += std::popcount(static_cast<unsigned>(refill));
            walking = walking || live[v] != 0;
        }
    }
    for (int i = 0; i < done; ++i) leaves[done_row[i]] = done_value[i];
}

// Each lane walks one (row, tree) pair; pairs are handed out tree by tree. The first 16 nodes of the newest tree
// and of the one before it come from registers; lanes on older trees or deeper down gather their nodes.
void avx512_chunk_leaves(ChunkTrees trees, BlockRows rows, float* leaves) {
    const auto* nodes = reinterpret_cast<const long long*>(trees.nodes);
    const float* x = rows.first;
    const int count = static_cast<int>(rows.count);
    const int items = count * static_cast<int>(trees.count);
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stride = _mm512_set1_epi32(static_cast<int>(rows.row_stride));
    const __m512i row_count = _mm512_set1_epi32(count);
    const __m512i item_count = _mm512_set1_epi32(items);
    const __m512i feature_mask = _mm512_set1_epi32(static_cast<int>(kPackedFeatureMask));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i two = _mm512_set1_epi32(2);
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512i root_of = _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1U << trees.count) - 1), trees.roots);

    // Finished pairs and their leaf values, in the order they finish; each pair finishes once.
    alignas(64) float done_value[kChunkTrees * kChunkRows + 16];
    alignas(64) int done_item[kChunkTrees * kChunkRows + 16];
    int done = 0;

    // The pair handed out next, and its row and tree.
    int next_item = 0;
    int next_row = 0;
    int next_tree = 0;
    // The newest tree whose pairs were handed out; its top nodes are `head`, those of the tree before it `prev`.
    int newest = 0;
    Nodes16 head = load_top(nodes, trees, 0);
    Nodes16 prev = head;

    // Hands the next pairs to the lanes of `take` that can have one; gives the lanes that got one.
    const auto hand_out = [&](Lanes512& lanes, __mmask16 take) {
        const __m512i fresh = _mm512_maskz_expand_epi32(take, _mm512_add_epi32(iota, _mm512_set1_epi32(next_item)));
        const __mmask16 refill = _mm512_mask_cmplt_epi32_mask(take, fresh, item_count);
        __m512i fresh_row = _mm512_maskz_expand_epi32(take, _mm512_add_epi32(iota, _mm512_set1_epi32(next_row)));
        __m512i fresh_tree = _mm512_set1_epi32(next_tree);
        for (__mmask16 wrap = _mm512_mask_cmpge_epi32_mask(refill, fresh_row, row_count); wrap != 0;
             wrap = _mm512_mask_cmpge_epi32_mask(refill, fresh_row, row_count)) {
            fresh_row = _mm512_mask_sub_epi32(fresh_row, wrap, fresh_row, row_count);
            fresh_tree = _mm512_mask_add_epi32(fresh_tree, wrap, fresh_tree, one);
        }
        lanes.item = _mm512_mask_mov_epi32(lanes.item, refill, fresh);
        lanes.tree = _mm512_mask_mov_epi32(lanes.tree, refill, fresh_tree);
        lanes.root = _mm512_mask_permutexvar_epi32(lanes.root, refill, fresh_tree, root_of);
        lanes.offset = _mm512_mask_mullo_epi32(lanes.offset, refill, fresh_row, stride);
        lanes.at = _mm512_mask_mov_epi32(lanes.at, refill, zero);
        const int taken = std::popcount(static_cast<unsigned>(refill));
        next_item += taken;
        next_row += taken;
        if (next_row >= count) {
            next_tree += next_row / count;
            next_row %= count;
        }
        // The pairs handed out reached a new tree: its top nodes replace the oldest ones.
        const int handed = next_row == 0 ? next_tree - 1 : next_tree;
        if (handed != newest && handed < static_cast<int>(trees.count)) {
            prev = handed == newest + 1 ? head : load_top(nodes, trees, static_cast<std::size_t>(handed - 1));
            head = load_top(nodes, trees, static_cast<std::size_t>(handed));
            newest = handed;
            trees.prefetch(static_cast<std::size_t>(newest) + 1);
        }
        return refill;
    };

    // One step down for every walking lane.
    const auto step = [&](Lanes512& lanes) {
        if (lanes.live == 0) return;
        // Lanes on the newest tree (behind 0) or the one before (behind 1) near the root read registers.
        const __m512i behind = _mm512_sub_epi32(_mm512_set1_epi32(newest), lanes.tree);
        const __mmask16 top = _mm512_mask_cmplt_epu32_mask(_mm512_cmplt_epu32_mask(behind, two), lanes.at, sixteen);
        const __mmask16 deep = lanes.live & static_cast<__mmask16>(~top);
        const __m512i slot = _mm512_sub_epi32(_mm512_add_epi32(lanes.at, sixteen), _mm512_slli_epi32(behind, 4));
        __m512 value = _mm512_permutex2var_ps(prev.values, slot, head.values);
        __m512i word = _mm512_permutex2var_epi32(prev.words, slot, head.words);
        if (deep != 0) {
            const Nodes16 gathered = gather_nodes(deep, _mm512_add_epi32(lanes.root, lanes.at), nodes);
            value = _mm512_mask_mov_ps(value, deep, gathered.values);
            word = _mm512_mask_mov_epi32(word, deep, gathered.words);
        }
        const __mmask16 leaf = _mm512_mask_cmpeq_epi32_mask(lanes.live, word, zero);
        const __mmask16 inner = lanes.live & static_cast<__mmask16>(~leaf);
        const __m512i feature = _mm512_and_si512(word, feature_mask);
        const __m512i left = _mm512_srli_epi32(word, kPackedFeatureBits);
        const __m512 feature_value =
            _mm512_mask_i32gather_ps(_mm512_setzero_ps(), inner, _mm512_add_epi32(lanes.offset, feature), x, 4);
        // Not below the threshold, NaN included: right, the left child + 1.
        const __mmask16 right = _mm512_mask_cmp_ps_mask(inner, feature_value, value, _CMP_NLT_UQ);
        lanes.at = _mm512_mask_mov_epi32(lanes.at, inner, _mm512_mask_add_epi32(left, right, left, one));
        // Finished lanes hand their pair over and take the next ones; no branch, as some lane often finishes.
        _mm512_storeu_ps(done_value + done, _mm512_maskz_compress_ps(leaf, value));
        _mm512_storeu_si512(done_item + done, _mm512_maskz_compress_epi32(leaf, lanes.item));
        done += std::popcount(static_cast<unsigned>(leaf));
        lanes.live = inner | hand_out(lanes, leaf);
    };

    const auto walk = [&](auto&... lanes) {
        ((lanes.live = hand_out(lanes, 0xFFFF)), ...);
        while (((lanes.live != 0) || ...)) (step(lanes), ...);
    };
    trees.prefetch(1);
    static_assert(kAvx512Vectors == 2);
    Lanes512 a{};
    Lanes512 b{};
    walk(a, b);
    for (int i = 0; i < done; ++i) leaves[done_item[i]] = done_value[i];
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

void avx2_tree_leaves(const PackedNode* tree, BlockRows rows, float* leaves) {
    const auto* values = reinterpret_cast<const float*>(tree);
    const auto* words = reinterpret_cast<const int*>(tree) + 1;
    const float* x = rows.first;
    const int count = static_cast<int>(rows.count);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(rows.row_stride));
    const __m256i row_count = _mm256_set1_epi32(count);
    const __m256i feature_mask = _mm256_set1_epi32(static_cast<int>(kPackedFeatureMask));
    const __m256i zero = _mm256_setzero_si256();

    __m256i at[kAvx2Vectors];
    __m256i row[kAvx2Vectors];
    __m256i offset[kAvx2Vectors];
    __m256i live[kAvx2Vectors];  // all ones in a lane that walks
    int next_row = 0;
    for (int v = 0; v < kAvx2Vectors; ++v) {
        row[v] = _mm256_add_epi32(iota, _mm256_set1_epi32(next_row));
        live[v] = _mm256_cmpgt_epi32(row_count, row[v]);
        offset[v] = _mm256_mullo_epi32(row[v], stride);
        at[v] = zero;
        next_row += std::popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(live[v]))));
    }
    bool walking = true;
    while (walking) {
        walking = false;
        for (int v = 0; v < kAvx2Vectors; ++v) {
            if (_mm256_testz_si256(live[v], live[v])) continue;
            const __m256i word = _mm256_mask_i32gather_epi32(zero, words, at[v], live[v], 8);
            const __m256 value =
                _mm256_mask_i32gather_ps(_mm256_setzero_ps(), values, at[v], _mm256_castsi256_ps(live[v]), 8);
            const __m256i leaf = _mm256_and_si256(live[v], _mm256_cmpeq_epi32(word, zero));
            const __m256i inner = _mm256_andnot_si256(leaf, live[v]);
            const __m256i feature = _mm256_and_si256(word, feature_mask);
            const __m256i left = _mm256_srli_epi32(word, kPackedFeatureBits);
            const __m256 feature_value = _mm256_mask_i32gather_ps(
                _mm256_setzero_ps(), x, _mm256_add_epi32(offset[v], feature), _mm256_castsi256_ps(inner), 4);
            // Not below the threshold, NaN included: right, the left child + 1 (the all-ones mask is -1).
            const __m256i right = _mm256_castps_si256(_mm256_cmp_ps(feature_value, value, _CMP_NLT_UQ));
            at[v] = _mm256_blendv_epi8(at[v], _mm256_sub_epi32(left, right), inner);
            const unsigned leaf_lanes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(leaf)));
            if (leaf_lanes != 0) {
                alignas(32) int row_of[8];
                alignas(32) float value_of[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(row_of), row[v]);
                _mm256_store_ps(value_of, value);
                for (unsigned lanes = leaf_lanes; lanes != 0; lanes &= lanes - 1) {
                    const int lane = std::countr_zero(lanes);
                    leaves[row_of[lane]] = value_of[lane];
                }
                const __m256i below =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLanesBelow[leaf_lanes])));
                const __m256i fresh = _mm256_add_epi32(below, _mm256_set1_epi32(next_row));
                const __m256i refill = _mm256_and_si256(leaf, _mm256_cmpgt_epi32(row_count, fresh));
                row[v] = _mm256_blendv_epi8(row[v], fresh, refill);
                offset[v] = _mm256_blendv_epi8(offset[v], _mm256_mullo_epi32(fresh, stride), refill);
                at[v] = _mm256_andnot_si256(refill, at[v]);
                live[v] = _mm256_or_si256(inner, refill);
                next_row += std::popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(refill))));
            }
            walking = walking || !_mm256_testz_si256(live[v], live[v]);
        }
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

void avx512_tree_leaves(const PackedNode*, std::size_t, BlockRows, float*) { std::abort(); }
void avx512_chunk_leaves(ChunkTrees, BlockRows, float*) { std::abort(); }
void avx2_tree_leaves(const PackedNode*, BlockRows, float*) { std::abort(); }

#endif

}  // namespace grovekit::detail
