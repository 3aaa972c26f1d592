/*
 * Tests Probability: parsing text, with its three-message error chain; making one from a double;
 * writing it as text; the constructor that throws on bad values given in code; and the option
 * check that reports only the outermost message. It also checks the two-decimal debug form of
 * RootMeanSquare.
 */
#include "meltova-types/probability.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meltova-types/probability_option.hpp"
#include "meltova-types/rms.hpp"
#include "utils/report_hook.hpp"

namespace meltova::types {
namespace {

TEST(ProbabilityParse, AcceptsNumbersInTheClosedUnitInterval) {
    const struct {
        std::string text;
        double expected;
    } cases[] = {{"0", 0.0}, {"1", 1.0}, {"0.5", 0.5}, {"1e-3", 0.001}, {"-0", 0.0}, {"+0.25", 0.25}, {".5", 0.5}};
    for (const auto& c : cases) {
        const auto parsed = Probability::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().one_line();
        EXPECT_EQ(parsed->value(), c.expected) << c.text;
        EXPECT_FALSE(std::signbit(parsed->value())) << c.text;
    }
}

TEST(ProbabilityParse, RefusesValuesOutsideTheRangeWithTheThreeLevelChain) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {{"1.0000001", "1.0000001"}, {"-0.1", "-0.1"}, {"inf", "inf"}, {"NaN", "NaN"}, {"2", "2"}};
    for (const auto& c : cases) {
        const auto parsed = Probability::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(
            parsed.error().chain(),
            (std::vector<std::string>{"Invalid probability: " + c.text, "Probability value must be in the range [0, 1]",
                                      "Probability value `" + c.shown + "` is outside the valid range [0, 1]"}));
    }
}

TEST(ProbabilityParse, RefusesTextThatIsNoNumber) {
    // White space at either end is not trimmed, and a comma decimal point or a doubled sign is not
    // a number.
    for (const std::string text : {"abc", "", " 0.5", "0.5 ", "1,5", "+-1", "nan(1)"}) {
        const auto parsed = Probability::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        const auto chain = parsed.error().chain();
        ASSERT_EQ(chain.size(), 3u) << text;
        EXPECT_EQ(chain[0], "Invalid probability: " + text);
        EXPECT_EQ(chain[1], "Failed to parse probability value");
        // The innermost message comes from the number parser and only has to be non-empty.
        EXPECT_FALSE(chain[2].empty());
    }
}

TEST(ProbabilityOption, ShowsTheOutermostMessageOfARefusal) {
    // nullopt means the option value is accepted.
    EXPECT_EQ(probability_option_error("0.5"), std::nullopt);
    EXPECT_EQ(probability_option_error("1.5"), "Invalid probability: 1.5");
    EXPECT_EQ(probability_option_error("abc"), "Invalid probability: abc");
}

TEST(ProbabilityMake, RefusesNanAndInfinitiesAndKeepsTheBounds) {
    EXPECT_TRUE(Probability::make(0.0).ok());
    EXPECT_TRUE(Probability::make(1.0).ok());
    EXPECT_TRUE(Probability::make(-0.0).ok());
    // Negative zero lies inside the bounds. The tiniest negative double and a value 1e-15 above 1
    // do not, and neither do NaN or infinity.
    for (const double v : {std::nan(""), std::numeric_limits<double>::infinity(), -1e-300, 1.0 + 1e-15}) {
        const auto made = Probability::make(v);
        ASSERT_FALSE(made.ok()) << v;
        EXPECT_EQ(made.error().message(), ProbabilityError(v).to_string());
    }
}

TEST(ProbabilityText, PrintsTheShortestFormOrFixedDecimals) {
    EXPECT_EQ(to_string(Probability::new_panicky(0.25)), "0.25");
    EXPECT_EQ(to_string(Probability::new_panicky(0.25), 3), "0.250");
    EXPECT_EQ(to_string(Probability::new_panicky(1.0)), "1");
    EXPECT_EQ(to_string(Probability::new_panicky(0.5)), "0.5");
    // Small values are written in plain decimals, never in exponent form.
    EXPECT_EQ(to_string(Probability::new_panicky(1e-7)), "0.0000001");
    EXPECT_EQ(debug_string(Probability::new_panicky(0.5)), "Probability(0.5)");
    EXPECT_EQ(ProbabilityError(1.5).to_string(), "Probability value `1.5` is outside the valid range [0, 1]");
    EXPECT_EQ(ProbabilityError(1.5).debug_string(), "ProbabilityError(1.5)");
}

TEST(ProbabilityNewPanicky, TreatsAnInvalidBuiltInValueAsAFault) {
    EXPECT_EQ(Probability::new_panicky(0.001).value(), 0.001);
    // An out-of-range value given in code throws Fault instead of returning an error.
    EXPECT_THROW((void)Probability::new_panicky(1.5), Fault);
}

TEST(RootMeanSquareText, PrintsTwoDecimals) {
    EXPECT_EQ(debug_string(RootMeanSquare{2.0}), "RMS(2.00)");
    // 31.6228 rounds to two decimals as 31.62.
    EXPECT_EQ(debug_string(RootMeanSquare{31.6228}), "RMS(31.62)");
}

}  // namespace
}  // namespace meltova::types
