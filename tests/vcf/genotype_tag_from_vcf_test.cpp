/*
 * Tests genotype_tag_from_alleles, which turns a sample's list of VCF genotype alleles into a
 * GenotypeTag. Only two called alleles are accepted, and the phasing of each allele is ignored and
 * may differ between the two. The two alt indices of a heterozygous call come out smallest first.
 */
#include "vcf/genotype_tag_from_vcf.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::vcf_record {
namespace {

using vcf::GenotypeAllele;
using Tag = metrics::GenotypeTag;

TEST(GenotypeFromVcf, ReadsTwoCalledAllelesOfOnePhasing) {
    const struct {
        std::vector<GenotypeAllele> alleles;
        Tag expected;
    } cases[] = {
        {{GenotypeAllele::unphased(0), GenotypeAllele::unphased(0)}, Tag::HomRef{}},
        {{GenotypeAllele::unphased(0), GenotypeAllele::unphased(2)}, Tag::RefHet{2}},
        {{GenotypeAllele::phased(1), GenotypeAllele::phased(0)}, Tag::RefHet{1}},
        {{GenotypeAllele::unphased(3), GenotypeAllele::unphased(3)}, Tag::HomAlt{3}},
        {{GenotypeAllele::unphased(2), GenotypeAllele::unphased(1)}, Tag::AltHet{1, 2}},
        {{GenotypeAllele::phased(255), GenotypeAllele::phased(1)}, Tag::AltHet{1, 255}},
        // htslib reads 0|1 and 1|1 with the first allele unphased.
        {{GenotypeAllele::unphased(0), GenotypeAllele::phased(1)}, Tag::RefHet{1}},
        {{GenotypeAllele::unphased(1), GenotypeAllele::phased(1)}, Tag::HomAlt{1}},
        {{GenotypeAllele::phased(1), GenotypeAllele::unphased(2)}, Tag::AltHet{1, 2}},
    };
    // Alleles 2,1 give AltHet{1,2} and 255,1 give AltHet{1,255}: the smaller index comes first
    // whatever the written order, and 0 with any alt gives RefHet.
    for (const auto& c : cases) {
        const auto tag = genotype_tag_from_alleles(c.alleles);
        ASSERT_TRUE(tag.ok()) << tag.error().message();
        EXPECT_EQ(*tag, c.expected) << metrics::debug_string(c.expected);
    }
}

TEST(GenotypeFromVcf, RejectsMissingOversizedAndNonDiploidCalls) {
    // A missing allele, an index of 256 (while 255 is accepted), one or three alleles, and an
    // empty list all fail.
    const std::vector<std::vector<GenotypeAllele>> cases = {
        {GenotypeAllele::unphased(0), GenotypeAllele::unphased_missing()},
        {GenotypeAllele::unphased_missing(), GenotypeAllele::unphased_missing()},
        {GenotypeAllele::unphased(0), GenotypeAllele::unphased(256)},
        {GenotypeAllele::unphased(1)},
        {GenotypeAllele::unphased(0), GenotypeAllele::unphased(1), GenotypeAllele::unphased(1)},
        {},
    };
    for (const auto& alleles : cases) {
        const auto tag = genotype_tag_from_alleles(alleles);
        ASSERT_FALSE(tag.ok());
        // rfind with position 0 returns 0 only when the message starts with the shared prefix.
        EXPECT_EQ(tag.error().message().rfind("Unsupported or invalid genotype format: ", 0), 0u)
            << tag.error().message();
    }
}

}  // namespace
}  // namespace meltova::vcf_record
