/*
 * Tests parse_region_string and to_string. The parser turns text such as chr1:100-200 into a
 * chromosome name with an optional start and end. to_string prints a RegionString so that it
 * parses back to an equal value. Parameterized suites list accepted texts with their fields, and
 * refused texts with the error kind and full message. Each case also runs the option checks.
 * region_string_error always answers as the parser does. The region options accept a braceless
 * text the parser refuses, since it may name a sequence in a file, and keep it as typed.
 */
#include "meltova-types/region_string.hpp"

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "meltova-types/region_check.hpp"
#include "meltova-types/text_trim.hpp"

namespace meltova::types {
namespace {

// An accepted text and the chromosome, start and end it must parse to; an unset start or end means
// the text gave none.
struct ValidCase {
    std::string text;
    std::string chromosome;
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> end;
};

class RegionStringAccepts : public testing::TestWithParam<ValidCase> {};

TEST_P(RegionStringAccepts, TheTextAndPrintsItBackInCanonicalForm) {
    const ValidCase& c = GetParam();
    auto parsed = parse_region_string(c.text);
    ASSERT_TRUE(std::holds_alternative<RegionString>(parsed)) << std::get<RegionStringError>(parsed).to_string();
    const RegionString& region = std::get<RegionString>(parsed);
    EXPECT_EQ(region.chromosome, c.chromosome);
    EXPECT_EQ(region.start, c.start);
    EXPECT_EQ(region.end, c.end);
    // Printing and parsing again must give an equal region.
    auto reparsed = parse_region_string(to_string(region));
    ASSERT_TRUE(std::holds_alternative<RegionString>(reparsed));
    EXPECT_EQ(std::get<RegionString>(reparsed), region);
    // The region options take it alike, as typed but for the white space at its ends.
    EXPECT_EQ(region_text_error(c.text), std::nullopt);
    EXPECT_EQ(region_string_error(c.text), std::nullopt);
    const Result<RegionText> option = region_option_value(c.text, "--region <REGION>");
    ASSERT_TRUE(option.ok()) << option.error().one_line();
    // Only the white space at the ends is dropped.
    EXPECT_EQ(option->text(), trim_unicode_whitespace(c.text));
}

// Names may hold '-' or spaces, and ':' inside braces. Without braces, the text after the last
// colon is read as the range, as in HLA-A*01:01:5-9. The largest 32-bit value, 4294967295, is a
// valid start.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RegionStringAccepts,
    testing::Values(ValidCase{"chr1", "chr1", std::nullopt, std::nullopt},
                    ValidCase{"chr1:100", "chr1", 100, std::nullopt}, ValidCase{"chr1:100-200", "chr1", 100, 200},
                    ValidCase{"chr1:100-100", "chr1", 100, 100}, ValidCase{" \tchrX:5-9 \n", "chrX", 5, 9},
                    ValidCase{"chr1:4294967295", "chr1", 4294967295u, std::nullopt},
                    ValidCase{"chr1-100", "chr1-100", std::nullopt, std::nullopt},
                    ValidCase{"my contig", "my contig", std::nullopt, std::nullopt},
                    ValidCase{"{HLA-A*01:01}", "HLA-A*01:01", std::nullopt, std::nullopt},
                    ValidCase{"{HLA-A*01:01}:5-9", "HLA-A*01:01", 5, 9}, ValidCase{"{chr1}:7", "chr1", 7, std::nullopt},
                    ValidCase{"HLA-A*01:01:5-9", "HLA-A*01:01", 5, 9}));

TEST(RegionStringPrint, WritesChromosomeStartAndEnd) {
    EXPECT_EQ(to_string(RegionString("chr1", std::nullopt, std::nullopt)), "chr1");
    EXPECT_EQ(to_string(RegionString("chr1", 100, std::nullopt)), "chr1:100");
    EXPECT_EQ(to_string(RegionString("chr1", 100, 200)), "chr1:100-200");
    // A name holding ':' is braced when printed, so that its colons are not read as the start of a
    // range.
    EXPECT_EQ(to_string(RegionString("HLA-A*01:01", 100, 200)), "{HLA-A*01:01}:100-200");
}

TEST(RegionStringPrint, BracesEveryNameThatWouldNotParseBackBare) {
    // Names with a colon, a leading brace, white space at an end, or braces inside must all
    // round-trip, and to_string braces them to achieve that.
    for (const char* name : {"a:b", "{a", " a", "a\t", ",8\t\t", "a{}:b}"}) {
        const RegionString region(name, 3, 4);
        const auto again = parse_region_string(to_string(region));
        ASSERT_TRUE(std::holds_alternative<RegionString>(again)) << to_string(region);
        EXPECT_EQ(std::get<RegionString>(again), region) << to_string(region);
    }
    // A leading brace alone is enough to need braces, even with no position.
    EXPECT_EQ(to_string(RegionString("{a", std::nullopt, std::nullopt)), "{{a}");
    // A name ending in whitespace parses back bare when a position follows it, as a name holding '}' must.
    const auto spaced = parse_region_string("a}\t:2");
    ASSERT_TRUE(std::holds_alternative<RegionString>(spaced));
    EXPECT_EQ(to_string(std::get<RegionString>(spaced)), "a}\t:2");
}

// A refused text with its error kind and the full message the parser must give.
struct InvalidCase {
    std::string text;
    RegionStringError::Kind kind;
    std::string message;
    // Only the names of a file tell a text without braces from a sequence name, whatever the text holds.
    bool refused_as_option = false;
};

class RegionStringRefuses : public testing::TestWithParam<InvalidCase> {};

TEST_P(RegionStringRefuses, TheTextWithItsMessage) {
    const InvalidCase& c = GetParam();
    auto parsed = parse_region_string(c.text);
    ASSERT_TRUE(std::holds_alternative<RegionStringError>(parsed)) << c.text;
    const auto& error = std::get<RegionStringError>(parsed);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.to_string(), c.message);
    // An option that reads no sequence names refuses it whatever it is.
    EXPECT_EQ(region_string_error(c.text), c.message);
    const Result<RegionText> option = region_option_value(c.text, "--region <REGIONS>");
    // A text the options accept is kept exactly as typed.
    if (!c.refused_as_option) {
        EXPECT_EQ(region_text_error(c.text), std::nullopt);
        ASSERT_TRUE(option.ok());
        EXPECT_EQ(option->text(), c.text);
        return;
    }
    // The region options refuse it with the same reason.
    EXPECT_EQ(region_text_error(c.text), c.message);
    ASSERT_FALSE(option.ok());
    // The option's message quotes the text and the option name before the parser's reason.
    EXPECT_EQ(option.error().message(), "invalid value '" + c.text + "' for '--region <REGIONS>': " + c.message);
}

// In a malformed message, the line after the text puts a caret where parsing stopped: index 4, the
// colon, for chr1:0, and index 8, the '-', for chr1:100-0. Some messages add what was expected.
// Zero, a leading zero, a sign, a comma, and a value past 4294967295 are all refused as positions.
// A text over several lines gets a line and column instead.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RegionStringRefuses,
    testing::Values(
        InvalidCase{"", RegionStringError::Kind::EmptyInput, "Empty region string", true},
        InvalidCase{"   ", RegionStringError::Kind::EmptyInput, "Empty region string", true},
        InvalidCase{"chr\xc3\xa9", RegionStringError::Kind::InvalidAscii, "Invalid ASCII string", true},
        InvalidCase{"chr1:200-100", RegionStringError::Kind::StartGreaterThanEnd,
                    "Start position cannot be greater than end position"},
        InvalidCase{":100", RegionStringError::Kind::Malformed,
                    "Invalid region string:\n:100\n^\ninvalid range\nexpected chromosome name"},
        InvalidCase{":5", RegionStringError::Kind::Malformed,
                    "Invalid region string:\n:5\n^\ninvalid range\nexpected chromosome name"},
        InvalidCase{"chr1:0", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:0\n    ^\n"},
        InvalidCase{"chr1:05", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:05\n    ^\n"},
        InvalidCase{"chr1:+5", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:+5\n    ^\n"},
        InvalidCase{"chr1:x", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:x\n    ^\n"},
        InvalidCase{"chr1:4294967296", RegionStringError::Kind::Malformed,
                    "Invalid region string:\nchr1:4294967296\n    ^\n"},
        InvalidCase{"chr1:100-", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:100-\n        ^\n"},
        InvalidCase{"chr1:100-0", RegionStringError::Kind::Malformed,
                    "Invalid region string:\nchr1:100-0\n        ^\n"},
        InvalidCase{"chr1:1,000", RegionStringError::Kind::Malformed, "Invalid region string:\nchr1:1,000\n      ^\n"},
        InvalidCase{"{HLA-A*01:01:5", RegionStringError::Kind::Malformed,
                    "Invalid region string:\n{HLA-A*01:01:5\n              ^\nexpected '}'", true},
        InvalidCase{"{}:5", RegionStringError::Kind::Malformed,
                    "Invalid region string:\n{}:5\n ^\ninvalid range\nexpected chromosome name", true},
        InvalidCase{"{chr1}x", RegionStringError::Kind::Malformed, "Invalid region string:\n{chr1}x\n      ^\n", true},
        InvalidCase{"{chr1}:0-5", RegionStringError::Kind::Malformed, "Invalid region string:\n{chr1}:0-5\n      ^\n",
                    true},
        InvalidCase{"{chr1}:9-5", RegionStringError::Kind::StartGreaterThanEnd,
                    "Start position cannot be greater than end position", true},
        InvalidCase{"a:b:x", RegionStringError::Kind::Malformed, "Invalid region string:\na:b:x\n   ^\n"},
        InvalidCase{"HLA-A*01:01:01:01", RegionStringError::Kind::Malformed,
                    "Invalid region string:\nHLA-A*01:01:01:01\n              ^\n"},
        InvalidCase{"chr1\nchr2:7x", RegionStringError::Kind::Malformed,
                    "Invalid region string:\nparse error at line 2, column 7\n  |\n2 | chr2:7x\n  |       ^\n"}));

TEST(RegionStringError, NamesItsVariantInDebugForm) {
    // The debug form is the bare name of the error kind.
    EXPECT_EQ(RegionStringError::empty_input().debug_string(), "EmptyInput");
    EXPECT_EQ(RegionStringError::start_greater_than_end().debug_string(), "StartGreaterThanEnd");
}

}  // namespace
}  // namespace meltova::types
