/*
 * Checks three sampling helpers. `argsort` must order doubles by their total order and return
 * every index exactly once. `sample_indices_from_weights` must expand per-row counts into repeated
 * row indices along each sorted index list. `sample_weights` must produce counts whose sum equals
 * the row count.
 */
#include "grovekit/utils.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace grovekit {
namespace {

TEST(Argsort, OrdersByTheTotalOrderOfDoubles) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> values{nan, 1.5, -0.0, -inf, 0.0, inf, -nan, -2.0};
    const auto order = argsort(values);
    // Sign-bit NaN (index 6) sorts below -inf and plain NaN (index 0) sorts above +inf; -0.0
    // (index 2) comes before +0.0 (index 4).
    EXPECT_EQ(order, (std::vector<std::uint32_t>{6, 3, 7, 2, 4, 1, 5, 0}));
}

// There are 1000 values but only 7 distinct ones, so there are many ties. The test requires no
// repeated index and a non-decreasing order, but any order within a tie.
TEST(Argsort, KeepsEveryIndexOnceWithManyEqualValues) {
    std::vector<double> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 7);
    const auto order = argsort(values);
    std::vector<bool> seen(values.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        ASSERT_FALSE(seen[order[k]]);
        seen[order[k]] = true;
        if (k > 0) {
            EXPECT_LE(values[order[k - 1]], values[order[k]]);
        }
    }
}

TEST(SampleIndicesFromWeights, RepeatsRowsByTheirCountsInListOrder) {
    const std::vector<std::uint32_t> counts{2, 0, 1, 3};
    const std::vector<std::vector<std::uint32_t>> sorted{{3, 1, 0, 2}, {0, 1, 2, 3}};
    std::vector<std::uint32_t> expanded(50, 9);  // earlier contents are replaced
    sample_indices_from_weights(counts, sorted, expanded);
    // Each sorted list adds each row as many times as its count: {3,1,0,2} gives 3,3,3,0,0,2 and
    // {0,1,2,3} gives 0,0,2,3,3,3. The 50 prefilled nines are gone and the size is 12.
    EXPECT_EQ(expanded, (std::vector<std::uint32_t>{3, 3, 3, 0, 0, 2, 0, 0, 2, 3, 3, 3}));
    const std::vector<std::uint32_t> many{7, 0, 1, 0};
    sample_indices_from_weights(many, sorted, expanded);
    // Counts {7,0,1,0} give seven 0s then one 2 for each list, 16 entries in all, and the vector
    // shrinks from its previous 12.
    EXPECT_EQ(expanded, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2}));
}

TEST(SampleWeights, CountsSumToTheNumberOfRows) {
    ChaChaRng rng = ChaChaRng::from_seed(5);
    const auto counts = sample_weights(12345, rng);
    std::uint64_t total = 0;
    for (const auto c : counts) total += c;
    // Seeded with 5; whatever the draw, the counts must add up to exactly the 12345 rows
    // requested.
    EXPECT_EQ(total, 12345u);
}

}  // namespace
}  // namespace grovekit
