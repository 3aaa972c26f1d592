/*
 * Pins the value conversions used when writing VCF. These are Phred rounding to an integer,
 * genotype alleles to and from htslib integers, field Number codes, and the text of header lines.
 * A contig's encoded bytes and debug text are also checked.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "meltova-vcf/field_number.hpp"
#include "meltova-vcf/genotype_allele.hpp"
#include "meltova-vcf/phred.hpp"
#include "meltova-vcf/reflect.hpp"
#include "sequence/contig.hpp"

namespace meltova::vcf {
namespace {

TEST(PhredRounding, ClampsToZeroToNinetyNineAndRoundsHalfAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const double denormal = std::numeric_limits<double>::denorm_min();
    // Traced: 98.49 gives 98 and 98.5 rounds up to 99. 120 and infinity clamp to 99. 0.5 gives 1
    // and 2.5 gives 3, which rules out rounding half to even. Negatives, NaN and the smallest
    // values all give 0.
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {98.5, 99},  {98.49, 98},    {99.7, 99},    {99.0, 99},
        {120.0, 99}, {infinity, 99}, {0.4, 0},      {0.5, 1},
        {2.5, 3},    {44.4, 44},     {-3.0, 0},     {-infinity, 0},
        {nan, 0},    {0.0, 0},       {denormal, 0}, {std::numeric_limits<double>::min(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(phred_to_int(c.value), c.expected) << c.value;
        // The Phred wrapper must round exactly as the raw double does.
        EXPECT_EQ(phred_to_int(Phred{c.value}), c.expected) << c.value;
    }
}

TEST(GenotypeAlleleEncoding, UsesHtslibsIntegersBothWays) {
    const struct {
        GenotypeAllele allele;
        std::int64_t stored;
        const char* debug;
    } cases[] = {
        {GenotypeAllele::unphased(0), 2, "Unphased(0)"},
        {GenotypeAllele::unphased(1), 4, "Unphased(1)"},
        {GenotypeAllele::phased(1), 5, "Phased(1)"},
        {GenotypeAllele::phased(0), 3, "Phased(0)"},
        {GenotypeAllele::unphased_missing(), 0, "UnphasedMissing"},
        {GenotypeAllele::phased_missing(), 1, "PhasedMissing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.allele.to_bcf(), c.stored) << c.debug;
        // Converting each stored integer back must give the same allele.
        EXPECT_EQ(GenotypeAllele::from_bcf(static_cast<std::int32_t>(c.stored)), c.allele) << c.debug;
        EXPECT_EQ(debug_string(c.allele), c.debug);
    }
}

TEST(FieldNumbers, RenderAsTheirHeaderCodes) {
    EXPECT_EQ(InfoFieldNumber::flag().text(), "0");
    EXPECT_EQ(InfoFieldNumber::fixed(1).text(), "1");
    EXPECT_EQ(InfoFieldNumber::fixed(4).text(), "4");
    EXPECT_EQ(InfoFieldNumber::per_alt_allele().text(), "A");
    EXPECT_EQ(InfoFieldNumber::per_allele().text(), "R");
    EXPECT_EQ(InfoFieldNumber::per_genotype().text(), "G");
    EXPECT_EQ(InfoFieldNumber::unbounded().text(), ".");
    // flag and fixed(0) both render as "0" but compare unequal, so the kind of number is kept
    // apart from its text.
    EXPECT_NE(InfoFieldNumber::flag(), InfoFieldNumber::fixed(0));

    // The FORMAT list also covers the local codes and the P and M codes.
    const std::vector<std::pair<FormatFieldNumber, const char*>> format = {
        {FormatFieldNumber::flag(), "0"},
        {FormatFieldNumber::fixed(2), "2"},
        {FormatFieldNumber::per_alt_allele(), "A"},
        {FormatFieldNumber::per_allele(), "R"},
        {FormatFieldNumber::per_genotype(), "G"},
        {FormatFieldNumber::unbounded(), "."},
        {FormatFieldNumber::local_per_alt_allele(), "LA"},
        {FormatFieldNumber::local_per_allele(), "LR"},
        {FormatFieldNumber::local_per_genotype(), "LG"},
        {FormatFieldNumber::per_ploidy(), "P"},
        {FormatFieldNumber::per_base_modification(), "M"},
    };
    for (const auto& [number, text] : format) EXPECT_EQ(number.text(), text);
}

TEST(HeaderLines, FollowTheVcfDefinitionForms) {
    // The FILTER line ends with a newline, while the INFO and FORMAT lines below do not. The last
    // descriptor string never appears in the text.
    EXPECT_EQ(reflect::header_line(reflect::Filter{"PASS", "All filters pass"}),
              "##FILTER=<ID=PASS,Description=\"All filters pass\">\n");
    EXPECT_EQ(reflect::header_line(reflect::Info{InfoFieldNumber::fixed(4), "M5mC_Strands", "Counts", "Integer", "x"}),
              "##INFO=<ID=M5mC_Strands,Number=4,Type=Integer,Description=\"Counts\">");
    EXPECT_EQ(reflect::header_line(
                  reflect::Format{FormatFieldNumber::per_base_modification(), "M5mC", "Level", "Float", "x"}),
              "##FORMAT=<ID=M5mC,Number=M,Type=Float,Description=\"Level\">");
}

TEST(ContigValue, SerialisesAsNameAndLengthAndPrintsItsDebugForm) {
    mpk::Encoder encoder;
    // The bytes for name chr1 and length 1000 are pinned exactly, so any change in the serialised
    // layout fails here.
    mpk::encode(encoder, sequence::Contig{"chr1", 1000});
    const std::vector<std::uint8_t> expected = {0x92, 0xa4, 'c', 'h', 'r', '1', 0xcd, 0x03, 0xe8};
    EXPECT_EQ(std::vector<std::uint8_t>(encoder.bytes().begin(), encoder.bytes().end()), expected);
    EXPECT_EQ(debug_string(sequence::Contig{"chr1", 1000}), "Contig { name: \"chr1\", length: 1000 }");
}

}  // namespace
}  // namespace meltova::vcf
