#include "grovekit/utils.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

namespace grovekit {
namespace {

// A signed integer whose order is the total order of the f64 bit pattern.
std::int64_t total_order_key(double value) {
    auto bits = std::bit_cast<std::int64_t>(value);
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

}  // namespace

std::vector<std::uint32_t> argsort(std::span<const double> values) {
    std::vector<std::int64_t> keys(values.size());
    std::transform(values.begin(), values.end(), keys.begin(), total_order_key);
    std::vector<std::uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

std::vector<std::uint32_t> sample_weights(std::size_t n, ChaChaRng& rng) {
    std::vector<std::uint32_t> counts(n, 0);
    for (std::size_t draw = 0; draw < n; ++draw) ++counts[rng.uniform_index(n)];
    return counts;
}

void sample_indices_from_weights(std::span<const std::uint32_t> counts,
                                 std::span<const std::vector<std::uint32_t>> sorted,
                                 std::vector<std::uint32_t>& expanded) {
    std::size_t length = 0;
    for (const std::uint32_t count : counts) length += count;
    // Most counts are below kUnrolled: each row is written that many times unconditionally and the output moves on
    // by its count, so the copies past it are overwritten by the next rows; the slack keeps the last ones in bounds.
    constexpr std::uint32_t kUnrolled = 4;
    const std::size_t total = length * sorted.size();
    expanded.resize(total + kUnrolled);
    std::uint32_t* out = expanded.data();
    for (const auto& list : sorted) {
        for (const std::uint32_t row : list) {
            const std::uint32_t count = counts[row];
            std::fill_n(out, kUnrolled, row);
            if (count > kUnrolled) std::fill_n(out + kUnrolled, count - kUnrolled, row);
            out += count;
        }
    }
    expanded.resize(total);
}

}  // namespace grovekit
