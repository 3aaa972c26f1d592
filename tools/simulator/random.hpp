#pragma once

#include <array>
#include <cstdint>

namespace meltova::sim {

// Independent random streams of one simulation. A stream's seed comes from the master seed and its labels only, so
// a chunk of reads draws the same numbers whichever thread simulates it.
enum class Stream : std::uint64_t {
    RepeatFamilies = 1,
    Reference = 2,
    Variants = 3,
    Methylation = 4,
    Reads = 5,
    GcCalibration = 6,
};

// A seed for the stream named by `stream` and up to two indices (contig, chunk), mixed from the master seed by
// splitmix64 steps.
std::uint64_t derive_seed(std::uint64_t master, Stream stream, std::uint64_t a = 0, std::uint64_t b = 0);

// xoshiro256** seeded through splitmix64, with the few distributions the simulator needs written out here so that
// a seed gives the same numbers with any standard library (std:: distributions differ between versions).
//
// Thread safety: one generator per thread.
class Rng {
  public:
    explicit Rng(std::uint64_t seed);

    std::uint64_t next() noexcept {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1) with 53 random bits.
    double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) noexcept { return low + (high - low) * uniform(); }
    // Uniform in [0, bound) for bound >= 1 (Lemire's multiply-and-reject).
    std::uint64_t below(std::uint64_t bound) noexcept;
    // Uniform in [low, high], both inclusive.
    std::int64_t between(std::int64_t low, std::int64_t high) noexcept {
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
    }
    bool chance(double p) noexcept { return uniform() < p; }
    bool coin() noexcept { return (next() >> 63) != 0; }

    // Normal by Marsaglia's polar method; the second value of each pair is discarded.
    double normal(double mean, double sd) noexcept;
    double exponential(double mean) noexcept;
    // The number of failures before the first success, success probability p in (0, 1].
    std::uint64_t geometric(double p) noexcept;
    // Poisson by multiplication of uniforms below 30, by a rounded normal above.
    std::uint64_t poisson(double mean) noexcept;

  private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

    std::array<std::uint64_t, 4> state_{};
};

}  // namespace meltova::sim
