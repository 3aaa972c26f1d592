/*
 * Tests that a five-base context is built around an index in a reference byte span, with two
 * neighbours on each side. Neighbours that fall before the first byte or after the last are left
 * empty. An index past the end fails as an internal error. The debug texts of a context and of a
 * per-strand pair are also checked.
 */
#include "meltova-types/sequence_context.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "meltova-types/by_strand.hpp"
#include "meltova-types/rms.hpp"

namespace meltova::types {
namespace {

// Views the characters as unsigned bytes without copying, so the span is only valid while the text
// it points into is alive.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ContextCase {
    std::string reference;
    std::size_t index;
    std::string sc5;
    SequenceContext expected;
};

class SequenceContextAt : public testing::TestWithParam<ContextCase> {};

TEST_P(SequenceContextAt, LeavesOutNeighboursBeyondTheSegmentEdges) {
    const ContextCase& c = GetParam();
    const auto context = SequenceContext::create(c.index, bytes_of(c.reference));
    ASSERT_TRUE(context.ok()) << context.error().one_line();
    EXPECT_EQ(*context, c.expected) << context->debug_string();
    // sc5 holds only the bases that exist; for index 0 of "ACGTA" both positions before it are
    // empty, so it is "ACG".
    EXPECT_EQ(context->sc5(), c.sc5);
}

constexpr auto A = Base::A;
constexpr auto C = Base::C;
constexpr auto G = Base::G;
constexpr auto T = Base::T;
constexpr auto N = Base::N;
// Marks a neighbour position that lies outside the segment.
constexpr std::optional<Base> kNone;

// The last case shows lowercase letters read as their uppercase base and `R` read as `N`, giving
// "ANCGT".
INSTANTIATE_TEST_SUITE_P(Edges, SequenceContextAt,
                         testing::Values(ContextCase{"ACGTA", 0, "ACG", {kNone, kNone, A, C, G}},
                                         ContextCase{"ACGTA", 1, "ACGT", {kNone, A, C, G, T}},
                                         ContextCase{"ACGTA", 2, "ACGTA", {A, C, G, T, A}},
                                         ContextCase{"ACGTA", 3, "CGTA", {C, G, T, A, kNone}},
                                         ContextCase{"ACGTA", 4, "GTA", {G, T, A, kNone, kNone}},
                                         ContextCase{"A", 0, "A", {kNone, kNone, A, kNone, kNone}},
                                         ContextCase{"aRcgt", 2, "ANCGT", {A, N, C, G, T}}));

TEST(SequenceContextCreate, FailsAsAnInternalErrorPastTheLastByte) {
    // For the five-byte text, 5 is one past the last valid index and 100 is far past it; both must
    // fail the same way.
    for (const std::size_t index : {std::size_t{5}, std::size_t{100}}) {
        const auto context = SequenceContext::create(index, bytes_of("ACGTA"));
        ASSERT_FALSE(context.ok());
        EXPECT_EQ(context.error().message(), "Failed to get self base!");
        ASSERT_EQ(context.error().sections().size(), 1u);
        // rfind with a start of 0 only matches at the beginning, so this checks that the section
        // text starts with the given words.
        EXPECT_EQ(context.error().sections()[0].text.rfind("This is a bug in Meltova, please report it at <", 0), 0u);
    }
    // An empty span has no byte even at index 0.
    EXPECT_FALSE(SequenceContext::create(0, {}).ok());
}

TEST(SequenceContextDebug, ListsTheFiveFields) {
    const auto context = SequenceContext::create(1, bytes_of("ACG"));
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->debug_string(),
              "SequenceContext { before_2: None, before_1: Some(A), me: C, after_1: Some(G), after_2: None }");
}

TEST(ByStrandDebug, ListsTheBaseLetterAndBothValues) {
    EXPECT_EQ(debug_string(ByStrand<std::uint32_t>{Base::G, 3, 0}), "ByStrand { base: G, ot: 3, ob: 0 }");
    // RMS values print with two decimals, so 31.6228 shows as 31.62.
    EXPECT_EQ(debug_string(ByStrand<RootMeanSquare>{Base::N, {2.0}, {31.6228}}),
              "ByStrand { base: N, ot: RMS(2.00), ob: RMS(31.62) }");
}

}  // namespace
}  // namespace meltova::types
