/*
 * Checks that format_debug_duration picks the largest unit whose integer part is non-zero and
 * keeps every non-zero fraction digit. So 61'000'000'001 ns stays in seconds as 61.000000001s, and
 * zero prints 0ns.
 */
#include "utils/duration.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace meltova {
namespace {

using std::chrono::nanoseconds;

TEST(DebugDuration, UsesTheLargestUnitWithANonZeroIntegerPart) {
    const struct {
        std::int64_t nanos;
        const char* expected;
    } cases[] = {
        {12'500'000'000, "12.5s"}, {830'250'000, "830.25ms"},         {1'000, "1µs"},   {999, "999ns"},     {0, "0ns"},
        {1'000'000'000, "1s"},     {61'000'000'001, "61.000000001s"}, {1'500, "1.5µs"}, {2'000'000, "2ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_debug_duration(nanoseconds(c.nanos)), c.expected) << c.nanos;
}

}  // namespace
}  // namespace meltova
