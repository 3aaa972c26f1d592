/*
 * Tests that an ExampleReservoir keeps the offers with the smallest (priority, origin) whatever
 * the order of offers and merges, gives them back ordered by origin, and honours its capacity. It
 * also checks that example_priority is repeatable and changes with each of its inputs. Three
 * reservoirs fed in different ways must yield the same 40 kept origins and rows.
 */
#include "train/example_reservoir.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::train {
namespace {

// One candidate: its priority, its origin as (segment, ordinal) and a row of three values
// recording segment, ordinal and priority.
struct Offer {
    std::uint64_t priority;
    ExampleOrigin origin;
    std::vector<double> row;
};

// 300 offers over 6 segments, with clashing priorities among them.
std::vector<Offer> offers() {
    std::vector<Offer> all;
    // A fixed seed makes the offers repeat; drawing 300 priorities from 0..399 produces
    // duplicates, so ties must be settled by origin.
    std::mt19937_64 generator(7);
    for (std::uint64_t segment = 0; segment < 6; ++segment) {
        for (std::uint64_t ordinal = 0; ordinal < 50; ++ordinal) {
            const std::uint64_t priority = generator() % 400;
            all.push_back({priority, {segment, ordinal}, {double(segment), double(ordinal), double(priority)}});
        }
    }
    return all;
}

TEST(ExampleReservoir, KeepsTheSmallestPrioritiesWhateverTheOrderOfOffersAndMerges) {
    const std::vector<Offer> all = offers();
    // The expected sample: the 40 smallest (priority, origin), in collection order.
    std::vector<Offer> sorted = all;
    // Ranks by priority, ties by origin, the order the reservoir is expected to keep by.
    std::sort(sorted.begin(), sorted.end(), [](const Offer& a, const Offer& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.origin < b.origin;
    });
    sorted.resize(40);
    // The 40 kept are then reordered by origin alone, which is collection order.
    std::sort(sorted.begin(), sorted.end(), [](const Offer& a, const Offer& b) { return a.origin < b.origin; });

    // One reservoir in order; one per segment merged in reverse; shuffled offers spread over three reservoirs.
    ExampleReservoir in_order(40, 3);
    // Offers go in segment by segment, ordinals rising.
    for (const Offer& o : all) in_order.offer(o.priority, o.origin, o.row);
    ExampleReservoir by_segment(40, 3);
    // `segment-- > 0` visits segments 5 down to 0, so merges arrive in reverse.
    for (std::uint64_t segment = 6; segment-- > 0;) {
        ExampleReservoir part(40, 3);
        for (const Offer& o : all) {
            if (o.origin.segment == segment) part.offer(o.priority, o.origin, o.row);
        }
        by_segment.merge(std::move(part));
        // Merging from a moved reservoir is expected to leave it empty.
        EXPECT_EQ(part.size(), 0u);
    }
    std::vector<Offer> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(11));
    // Three copies of an empty reservoir; the shuffled offers are dealt to them round robin.
    std::vector<ExampleReservoir> parts(3, ExampleReservoir(40, 3));
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        parts[i % 3].offer(shuffled[i].priority, shuffled[i].origin, shuffled[i].row);
    }
    ExampleReservoir scattered(40, 3);
    for (ExampleReservoir& part : parts) scattered.merge(std::move(part));

    for (ExampleReservoir* reservoir : {&in_order, &by_segment, &scattered}) {
        EXPECT_EQ(reservoir->size(), 40u);
        // take_in_collection_order is called on an rvalue; the rows come back flat, so kept row i
        // fills values 3i to 3i+2.
        const ExampleReservoir::Kept kept = std::move(*reservoir).take_in_collection_order();
        ASSERT_EQ(kept.origins.size(), 40u);
        ASSERT_EQ(kept.rows.size(), 120u);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(kept.origins[i], sorted[i].origin) << i;
            EXPECT_EQ(std::vector<double>(kept.rows.begin() + 3 * i, kept.rows.begin() + 3 * i + 3), sorted[i].row);
        }
    }
}

// A capacity of 10 with 4 offers keeps all; ordinals 3, 2, 1, 0 carry rows 0, 1, 2, 3, so
// collection order reads 3, 2, 1, 0. Capacity 0 keeps nothing.
TEST(ExampleReservoir, KeepsEverythingBelowItsCapacityAndNothingAtCapacityZero) {
    ExampleReservoir small(10, 1);
    ExampleReservoir none(0, 1);
    for (std::uint64_t i = 0; i < 4; ++i) {
        small.offer(100 - i, {0, 3 - i}, std::vector<double>{double(i)});
        none.offer(i, {0, i}, std::vector<double>{double(i)});
    }
    EXPECT_EQ(none.size(), 0u);
    const ExampleReservoir::Kept kept = std::move(small).take_in_collection_order();
    EXPECT_EQ(kept.rows, (std::vector<double>{3, 2, 1, 0}));
}

// Same inputs give the same priority; changing the first number, contig hash, position or base
// changes it.
TEST(ExamplePriority, DependsOnEveryPartOfTheCandidate) {
    const std::uint64_t chr1 = contig_hash(std::string_view("chr1"));
    const std::uint64_t base = example_priority(0, chr1, 1000, 'T');
    EXPECT_EQ(example_priority(0, chr1, 1000, 'T'), base);
    EXPECT_NE(example_priority(1, chr1, 1000, 'T'), base);
    EXPECT_NE(example_priority(0, contig_hash(std::string_view("chr2")), 1000, 'T'), base);
    EXPECT_NE(example_priority(0, chr1, 1001, 'T'), base);
    EXPECT_NE(example_priority(0, chr1, 1000, 'A'), base);
}

}  // namespace
}  // namespace meltova::train
