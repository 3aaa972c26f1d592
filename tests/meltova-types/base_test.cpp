/*
 * Tests the Base nucleotide type and the text form of Strand. The Base checks cover the 256-entry
 * lookup table, the byte, text and parse conversions, and how values print. Every byte value is
 * checked against its expected letter, so a change to the table shows which byte moved.
 */
#include "meltova-types/base.hpp"

#include <string>

#include <gtest/gtest.h>

#include "meltova-types/strand.hpp"

namespace meltova::types {
namespace {

TEST(BaseLut, MapsExactlyTheEightNucleotideLettersToBasesOtherThanN) {
    for (int byte = 0; byte < 256; ++byte) {
        // All 256 byte values are tried, including those that are negative as char.
        const char c = static_cast<char>(byte);
        Base expected = Base::N;
        switch (c) {
            case 'A':
            case 'a':
                expected = Base::A;
                break;
            case 'C':
            case 'c':
                expected = Base::C;
                break;
            case 'G':
            case 'g':
                expected = Base::G;
                break;
            case 'T':
            case 't':
                expected = Base::T;
                break;
            default:
                break;
        }
        EXPECT_EQ(BASE_LUT[static_cast<std::size_t>(byte)], expected) << "byte " << byte;
        EXPECT_EQ(base_from_byte(static_cast<std::uint8_t>(byte)), expected) << "byte " << byte;
    }
}

TEST(BaseLut, StoresTheUpperCaseLetterCode) {
    // The table stores each base as its upper-case ASCII code, so 'a' reads back as 'A' and an
    // unmapped letter such as 'R' as 'N'. Base is one byte wide.
    EXPECT_EQ(static_cast<std::uint8_t>(BASE_LUT['a']), 'A');
    EXPECT_EQ(static_cast<std::uint8_t>(BASE_LUT['R']), 'N');
    EXPECT_EQ(sizeof(Base), 1u);
}

TEST(BaseFromText, TakesOnlyASingleNucleotideLetter) {
    const struct {
        std::string text;
        Base expected;
    } cases[] = {{"a", Base::A}, {"T", Base::T}, {"N", Base::N}, {"AC", Base::N}, {"", Base::N}, {"x", Base::N}};
    for (const auto& c : cases) EXPECT_EQ(base_from_text(c.text), c.expected) << '"' << c.text << '"';
}

TEST(BaseParse, TrimsWhiteSpaceAndReadsTheFirstByte) {
    const struct {
        std::string text;
        Base expected;
    } cases[] = {{" g\t ", Base::G},
                 {"Tx", Base::T},
                 {"Cx", Base::C},
                 {"xyz", Base::N},
                 {"\xc2\xa0"
                  "a\xe3\x80\x80",
                  Base::A}};
    for (const auto& c : cases) {
        const auto parsed = parse_base(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(BaseParse, RefusesAnEmptyRemainderWithEmpty) {
    // Only text that is empty after trimming fails, and its message is "Empty".
    for (const std::string text : {"", "   ", "\t\n"}) {
        const auto parsed = parse_base(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(), "Empty");
    }
    EXPECT_EQ(to_string(BaseError::Empty), "Empty");
}

TEST(BaseText, PrintsTheLetterEvenForN) {
    EXPECT_EQ(to_string(Base::N), "N");
    EXPECT_EQ(to_string(Base::G), "G");
}

TEST(StrandText, PrintsNaForUnknown) {
    EXPECT_EQ(to_string(Strand::OT), "OT");
    EXPECT_EQ(to_string(Strand::OB), "OB");
    // Unknown prints as NA rather than its enumerator name.
    EXPECT_EQ(to_string(Strand::Unknown), "NA");
}

}  // namespace
}  // namespace meltova::types
