/*
 * Tests the simulator's random numbers. Rng is checked against fixed first outputs for seed 1,
 * derive_seed must react to each of its arguments, and 200000 draws check the means of the
 * distributions and the ranges of below and uniform.
 */
#include "random.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace meltova::sim {
namespace {

// Outputs must not change between builds: the generator is the published xoshiro256** seeded by splitmix64.
TEST(RandomStreams, MatchTheReferenceXoshiroSequence) {
    // Any change to the generator or to its seeding changes these first outputs and fails the
    // test.
    Rng rng(1);
    EXPECT_EQ(rng.next(), 0xb3f2af6d0fc710c5ULL);
    EXPECT_EQ(rng.next(), 0x853b559647364ceaULL);
    EXPECT_EQ(rng.next(), 0x92f89756082a4514ULL);
}

TEST(RandomStreams, DependOnEveryLabel) {
    // The same arguments must give the same seed, and changing any single one of the four must
    // change it.
    const std::uint64_t base = derive_seed(7, Stream::Reads, 3, 0);
    EXPECT_EQ(base, derive_seed(7, Stream::Reads, 3, 0));
    EXPECT_NE(base, derive_seed(8, Stream::Reads, 3, 0));
    EXPECT_NE(base, derive_seed(7, Stream::Variants, 3, 0));
    EXPECT_NE(base, derive_seed(7, Stream::Reads, 4, 0));
    EXPECT_NE(base, derive_seed(7, Stream::Reads, 3, 1));
}

TEST(RandomDistributions, HaveTheirMeansAndStayInRange) {
    Rng rng(42);
    constexpr int kDraws = 200'000;
    double normal_sum = 0.0, normal_sq = 0.0, poisson_small = 0.0, poisson_large = 0.0, geometric = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        // Every draw in the loop comes from one stream in a fixed order, so the sums are
        // reproducible for seed 42.
        const double x = rng.normal(5.0, 2.0);
        normal_sum += x;
        normal_sq += (x - 5.0) * (x - 5.0);
        poisson_small += static_cast<double>(rng.poisson(3.5));
        poisson_large += static_cast<double>(rng.poisson(400.0));
        geometric += static_cast<double>(rng.geometric(0.25));
        const std::uint64_t b = rng.below(7);
        ASSERT_LT(b, 7u);
        const double u = rng.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_NEAR(normal_sum / kDraws, 5.0, 0.02);
    // The root mean square deviation about the true mean 5 estimates the standard deviation 2.
    EXPECT_NEAR(std::sqrt(normal_sq / kDraws), 2.0, 0.02);
    // The standard error is sqrt(3.5 / 200000), about 0.004, so the 0.02 tolerance is roughly five
    // standard errors.
    EXPECT_NEAR(poisson_small / kDraws, 3.5, 0.02);
    // With variance 400 the standard error is sqrt(400 / 200000), about 0.045, so the tolerance is
    // wider at 0.2.
    EXPECT_NEAR(poisson_large / kDraws, 400.0, 0.2);
    EXPECT_NEAR(geometric / kDraws, 3.0, 0.05);  // failures before a success: (1 - p) / p
}

}  // namespace
}  // namespace meltova::sim
