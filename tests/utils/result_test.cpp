/*
 * Exercises Result and Status. MELTOVA_TRY_ASSIGN and MELTOVA_TRY pass the first error out of a
 * loop of digit parses. context and with_context change only failed results. A Result can hand out
 * a move-only value.
 */
#include "utils/result.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace meltova {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Report(std::string("not a digit: ") + c);
    return c - '0';
}

Result<int> sum_digits(std::string_view text) {
    int sum = 0;
    for (char c : text) {
        // When a parse fails, the macro returns that error from sum_digits at once, so "1x3" stops
        // at 'x' and never reaches '3'.
        MELTOVA_TRY_ASSIGN(const int digit, parse_digit(c));
        sum += digit;
    }
    return sum;
}

Status check(std::string_view text) {
    MELTOVA_TRY(sum_digits(text));
    return success();
}

TEST(Results, CarryAValueOrTheFirstError) {
    EXPECT_EQ(*sum_digits("123"), 6);
    const auto failed = sum_digits("1x3");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "not a digit: x");
    EXPECT_TRUE(check("42").ok());
    EXPECT_EQ(check("4a").error().message(), "not a digit: a");
}

TEST(Results, AddContextOnlyToErrors) {
    // On success the value, 1 + 2 = 3, passes through context unchanged. On failure, the lambda's
    // text becomes the outer link of the one-line form.
    EXPECT_EQ(*(sum_digits("12").context("Failed to sum")), 3);
    const auto failed = sum_digits("z").with_context([] { return std::string("Failed to sum z"); });
    EXPECT_EQ(failed.error().one_line(), "Failed to sum z: not a digit: z");
}

TEST(Results, HoldMoveOnlyValues) {
    Result<std::unique_ptr<int>> boxed(std::make_unique<int>(7));
    // value() on an rvalue Result moves the unique_ptr out, which a copy could not do.
    std::unique_ptr<int> value = std::move(boxed).value();
    EXPECT_EQ(*value, 7);
}

}  // namespace
}  // namespace meltova
