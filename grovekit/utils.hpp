#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grovekit/chacha_rng.hpp"

namespace grovekit {

// The indices 0 to values.size()-1 sorted ascending by value under the total order of f64 (negative NaN, negative
// infinity ... -0.0, +0.0 ... positive infinity, NaN). Equal values end up in no particular (but repeatable) order.
std::vector<std::uint32_t> argsort(std::span<const double> values);

// Bootstrap counts: n counts, then n draws of a uniform index in [0, n), each adding 1 to its count.
std::vector<std::uint32_t> sample_weights(std::size_t n, ChaChaRng& rng);

// The expanded lists: for each sorted list in `sorted` (one per feature, each of counts.size() entries), every row
// index repeated as often as its count, in the list's order. `expanded` receives the lists one after another, each
// of sum(counts) entries; its storage is reused.
void sample_indices_from_weights(std::span<const std::uint32_t> counts,
                                 std::span<const std::vector<std::uint32_t>> sorted,
                                 std::vector<std::uint32_t>& expanded);

}  // namespace grovekit
