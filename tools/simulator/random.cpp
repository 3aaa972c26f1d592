/*
 * Supplies the simulator's random numbers. derive_seed turns a master seed and labels into
 * separate seeds, and Rng seeds its state words from a splitmix64 sequence. The members here turn
 * raw 64-bit draws into bounded integers and into normal, exponential, geometric and Poisson
 * variates.
 */
#include "random.hpp"

#include <cmath>

namespace meltova::sim {
namespace {

__extension__ using Uint128 = unsigned __int128;

std::uint64_t splitmix64(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

// The master is mixed, then the stream and both labels are each folded in by a multiply-add and
// mixed again, so each of them feeds the result.
std::uint64_t derive_seed(std::uint64_t master, Stream stream, std::uint64_t a, std::uint64_t b) {
    std::uint64_t state = master;
    std::uint64_t mixed = splitmix64(state);
    for (const std::uint64_t label : {static_cast<std::uint64_t>(stream), a, b}) {
        state = mixed ^ (label * 0xd1342543de82ef95ULL + 0x2545f4914f6cdd1dULL);
        mixed = splitmix64(state);
    }
    return mixed;
}

Rng::Rng(std::uint64_t seed) {
    std::uint64_t state = seed;
    for (auto& word : state_) word = splitmix64(state);
}

std::uint64_t Rng::below(std::uint64_t bound) noexcept {
    // The high 64 bits of draw × bound lie in [0, bound). Draws whose low 64 bits fall below 2^64
    // mod bound, computed as (0 - bound) % bound, are redrawn to remove bias. The remainder is
    // computed only when low < bound.
    Uint128 product = Uint128{next()} * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = Uint128{next()} * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

double Rng::normal(double mean, double sd) noexcept {
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    // Points outside the unit circle are rejected, and so is s = 0, because log(0) is undefined.
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    return mean + sd * u * std::sqrt(-2.0 * std::log(s) / s);
}

double Rng::exponential(double mean) noexcept { return -mean * std::log(1.0 - uniform()); }

std::uint64_t Rng::geometric(double p) noexcept {
    if (p >= 1.0) return 0;
    // Counts failures before the first success by inverting the CDF. The draw is capped at 1e18 so
    // the conversion stays in range.
    const double draw = std::floor(std::log(1.0 - uniform()) / std::log(1.0 - p));
    return draw >= 1e18 ? static_cast<std::uint64_t>(1e18) : static_cast<std::uint64_t>(draw);
}

std::uint64_t Rng::poisson(double mean) noexcept {
    if (mean <= 0.0) return 0;
    // Below a mean of 30, uniforms are multiplied until the product falls to e^-mean. From 30 up,
    // a normal approximation is used, rounded and clamped at 0.
    if (mean < 30.0) {
        const double limit = std::exp(-mean);
        std::uint64_t count = 0;
        double product = uniform();
        while (product > limit) {
            ++count;
            product *= uniform();
        }
        return count;
    }
    const double draw = std::floor(normal(mean, std::sqrt(mean)) + 0.5);
    return draw <= 0.0 ? 0 : static_cast<std::uint64_t>(draw);
}

}  // namespace meltova::sim
