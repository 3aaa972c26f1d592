/*
 * Checks SlidingEntropy, which gives the base-2 Shannon entropy of the A/C/G/T make-up of the
 * window around an index. It is compared with fixed cases and with recount, a count done from
 * scratch. The random tests query every position in order, then a mix of single steps, far jumps,
 * indices past the end and returns to the start. The answer must therefore not depend on earlier
 * queries.
 */
#include "metrics/sliding_entropy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::metrics {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The entropy of the window around `index`, counted from scratch.
double recount(const std::vector<std::uint8_t>& seq, std::size_t index) {
    // The window runs from index − 50 to index + 50 inclusive, clipped to the sequence. start is
    // clamped too, so an index past the end gives an empty window: index 1000 in 100 bytes gives
    // start = end = 100.
    const std::size_t start = std::min(index >= 50 ? index - 50 : 0, seq.size());
    const std::size_t end = std::min(index + 51, seq.size());
    std::array<double, 4> counts{};
    double total = 0;
    for (std::size_t i = start; i < end; ++i) {
        const char c = static_cast<char>(std::toupper(seq[i]));
        const auto slot = std::string("ACGT").find(c);
        if (slot != std::string::npos) counts[slot] += 1;
        // Every byte counts toward the total, so N, R or other letters thin out the four shares:
        // repeated ACGTN gives 0.2 each rather than 0.25.
        total += 1;
    }
    double entropy = 0;
    for (const double count : counts) {
        // Zero counts are skipped, which avoids log2(0) and makes an empty window give 0.
        if (count > 0) entropy -= count / total * std::log2(count / total);
    }
    return entropy;
}

TEST(SlidingEntropy, GivesTheEntropyOfTheBaseComposition) {
    const struct {
        std::string sequence;
        std::size_t index;
        double expected;
    } cases[] = {
        {repeat("ACGT", 25), 50, 2.0},
        {repeat("acgt", 25), 50, 2.0},
        {repeat("ACGTN", 20), 50, -4 * 0.2 * std::log2(0.2)},
        {repeat("N", 100), 50, 0.0},
        {repeat("A", 100), 50, 0.0},
        {"", 0, 0.0},
        {repeat("ACGT", 25), 1000, 0.0},
    };
    // Index 50 in a 100-byte sequence sees bytes 0 to 99, the whole sequence, so repeated ACGT
    // gives four shares of 0.25 and entropy 2.
    for (const auto& c : cases) {
        const auto seq = bytes(c.sequence);
        SlidingEntropy entropy(seq);
        EXPECT_NEAR(entropy.entropy_at(c.index), c.expected, 1e-12) << c.sequence << " at " << c.index;
    }
    EXPECT_NEAR(-4 * 0.2 * std::log2(0.2), 1.857542, 1e-6);
}

TEST(SlidingEntropy, ClipsTheWindowAtBothEnds) {
    const auto seq = bytes("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAC");  // 30 bases, all inside the window of index 10
    SlidingEntropy entropy(seq);
    const double p = 1.0 / 30;
    // Index 10 covers all 30 bases (start 0, end 30), so the shares are 29/30 A and 1/30 C.
    EXPECT_NEAR(entropy.entropy_at(10), -(p * std::log2(p) + (1 - p) * std::log2(1 - p)), 1e-12);
}

TEST(SlidingEntropy, MatchesARecountAtEveryPositionOfARandomSegment) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> seq(5000);
    // Draws from ten letters, including lower case, N and R. The fixed seed gives the same
    // sequence on every run.
    for (auto& b : seq) b = static_cast<std::uint8_t>("ACGTacgtNR"[random() % 10]);
    SlidingEntropy entropy(seq);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        ASSERT_NEAR(entropy.entropy_at(i), recount(seq, i), 1e-12) << "at " << i;
    }
}

TEST(SlidingEntropy, MatchesARecountAfterJumpsAndSteps) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> seq(6000);
    for (auto& b : seq) b = static_cast<std::uint8_t>("ACGT"[random() % 4]);
    SlidingEntropy entropy(seq);
    for (const std::size_t i : {100, 101, 102, 5000, 5003, 5150, 5200, 5990, 5999, 6020, 6100, 10, 40, 7}) {
        EXPECT_NEAR(entropy.entropy_at(i), recount(seq, i), 1e-12) << "at " << i;
    }
}

}  // namespace
}  // namespace meltova::metrics
