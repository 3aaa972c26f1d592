#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "grovekit/flat_forest.hpp"

namespace grovekit::testing {

// A flat forest of `n_trees` random regression trees over `n_features` features in [0, 1): each tree grows by
// splitting leaves (mostly the newest one, so paths run deep) until it has `splits` internal nodes or no leaf above
// `max_depth` is left. Thresholds and leaf values lie in [0, 1); a positive `leaf_step` rounds leaf values down to its
// multiples, so that a power-of-two step gives forest means that f32 and f64 sums agree on. Deterministic for a seed.
inline FlatForest random_flat_forest(std::uint32_t n_trees, std::uint32_t n_features, std::uint32_t splits,
                                     std::uint32_t max_depth, std::uint64_t seed, float leaf_step = 0.0F) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    std::uniform_int_distribution<std::uint32_t> feature(0, n_features - 1);

    struct Node {
        std::int32_t left = -1;
        std::int32_t right = -1;
        std::uint32_t depth = 0;
    };
    std::vector<std::uint32_t> sizes;
    std::vector<FlatNode> compact;
    std::uint32_t deepest = 0;
    for (std::uint32_t t = 0; t < n_trees; ++t) {
        std::vector<Node> tree(1);
        std::vector<std::uint32_t> leaves{0};
        for (std::uint32_t s = 0; s < splits && !leaves.empty(); ++s) {
            const bool newest = std::bernoulli_distribution(0.6)(rng);
            const std::size_t pick =
                newest ? leaves.size() - 1 : std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(rng);
            const std::uint32_t parent = leaves[pick];
            leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(pick));
            const std::uint32_t depth = tree[parent].depth + 1;
            tree[parent].left = static_cast<std::int32_t>(tree.size());
            tree[parent].right = static_cast<std::int32_t>(tree.size() + 1);
            tree.push_back({-1, -1, depth});
            tree.push_back({-1, -1, depth});
            if (depth < max_depth) {
                leaves.push_back(static_cast<std::uint32_t>(tree.size() - 2));
                leaves.push_back(static_cast<std::uint32_t>(tree.size() - 1));
            }
        }
        // Breadth-first renumbering: children always follow their parent.
        std::vector<std::int32_t> number(tree.size(), -1);
        std::vector<std::uint32_t> order;
        std::deque<std::uint32_t> queue{0};
        while (!queue.empty()) {
            const std::uint32_t n = queue.front();
            queue.pop_front();
            number[n] = static_cast<std::int32_t>(order.size());
            order.push_back(n);
            if (tree[n].left >= 0) {
                queue.push_back(static_cast<std::uint32_t>(tree[n].left));
                queue.push_back(static_cast<std::uint32_t>(tree[n].right));
            }
        }
        for (const std::uint32_t n : order) {
            deepest = std::max(deepest, tree[n].depth);
            if (tree[n].left < 0) {
                const float value = unit(rng);
                compact.push_back({-1, -1, 0, leaf_step > 0.0F ? std::floor(value / leaf_step) * leaf_step : value});
            } else {
                compact.push_back({number[static_cast<std::size_t>(tree[n].left)],
                                   number[static_cast<std::size_t>(tree[n].right)], feature(rng), unit(rng)});
            }
        }
        sizes.push_back(static_cast<std::uint32_t>(tree.size()));
    }
    std::uint32_t largest = 0;
    for (const std::uint32_t size : sizes) largest = std::max(largest, size);
    auto forest = FlatForest::from_compact({n_trees, n_features, largest, deepest}, std::move(sizes), compact);
    return std::move(forest).value();
}

// `rows` rows of `n_features` uniform values in [0, 1), row-major.
inline std::vector<float> random_rows(std::size_t rows, std::uint32_t n_features, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    std::vector<float> values(rows * n_features);
    for (float& v : values) v = unit(rng);
    return values;
}

}  // namespace grovekit::testing
