/*
 * Turns a MaxFeatures setting into a feature count by visiting its variant kind with overloaded
 * lambdas. Fractional results are truncated, then the count is clamped to 1..n.
 */
#include "grovekit/tree/decision_tree_parameters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace grovekit {
namespace {

// NaN and values of zero or below give 0, which the final clamp raises to 1. Values of 2^64 or
// more saturate, because converting them to uint64 would be undefined.
std::uint64_t truncate_to_count(double value) {
    if (!(value > 0.0)) return 0;  // negative, zero and NaN
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::uint64_t MaxFeatures::features_to_try(std::uint64_t n_features) const {
    const std::uint64_t count = std::visit(
        Overloaded{
            [&](const None&) { return n_features; },
            [&](const Fraction& f) { return truncate_to_count(f.fraction * static_cast<double>(n_features)); },
            [](const Value& v) { return v.count; },
            [&](const Sqrt&) { return truncate_to_count(std::sqrt(static_cast<double>(n_features))); },
            [&](const Callable& c) { return c.function != nullptr ? c.function(n_features) : n_features; },
        },
        kind);
    // For example, Sqrt with 10 features gives 3, and Value 50 with 10 features gives 10. With
    // zero features the upper bound becomes 1, so the result is 1.
    return std::clamp<std::uint64_t>(count, 1, std::max<std::uint64_t>(n_features, 1));
}

}  // namespace grovekit
