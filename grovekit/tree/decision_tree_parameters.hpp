#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace grovekit {

// How many features a split search tries before it may stop, given the number of features n.
struct MaxFeatures {
    struct None {};  // n
    struct Fraction {
        double fraction;  // fraction * n, truncated toward zero
    };
    struct Value {
        std::uint64_t count;
    };
    struct Sqrt {};  // sqrt(n), truncated
    // Exists in memory only: it cannot be read from a file.
    struct Callable {
        std::uint64_t (*function)(std::uint64_t n_features);
    };

    std::variant<None, Fraction, Value, Sqrt, Callable> kind;

    // The count for n features, clamped to 1..n (n >= 1).
    std::uint64_t features_to_try(std::uint64_t n_features) const;
};

// The growth parameters of a tree; every field is set by whoever builds the record.
struct DecisionTreeParameters {
    std::optional<std::uint64_t> max_depth;  // nodes at this depth or deeper become leaves (root: 0); none: no limit
    MaxFeatures max_features;
    std::uint64_t min_samples_split = 0;  // a node with this many samples or fewer (copies counted) becomes a leaf
    std::uint64_t min_samples_leaf = 0;   // carried with the tree; growth never reads it
    std::uint64_t random_state = 0;       // seed of the generator that orders the features at each node
};

}  // namespace grovekit
