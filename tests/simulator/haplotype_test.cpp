#include "haplotype.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <htslib/sam.h>

namespace meltova::sim {
namespace {

// ref   A C G T - - A C G T T A
// hap1  A C G T G G A C G - T A     insertion of GG after ref 3, deletion of ref 7 (both on haplotype 1)
// hap2  A T G T A C G - T A         SNV C>T at ref 1 and the same deletion
const std::string kRef = "ACGTACGTTA";
const std::vector<Variant> kVariants = {
    {1, "C", {"T"}, {0, 1}},
    {3, "T", {"TGG"}, {1, 0}},
    {6, "GT", {"G"}, {1, 1}},
};

std::string cigar_text(const std::vector<std::uint32_t>& cigar) {
    std::string text;
    for (const std::uint32_t op : cigar) text += fmt::format("{}{}", bam_cigar_oplen(op), bam_cigar_opchr(op));
    return text;
}

TEST(Haplotype, AppliesOnlyTheAllelesItCarries) {
    EXPECT_EQ(Haplotype(kRef, kVariants, 0).seq(), "ACGTGGACGTA");
    EXPECT_EQ(Haplotype(kRef, kVariants, 1).seq(), "ATGTACGTA");
}

struct AlignCase {
    std::int64_t start;
    std::int64_t end;
    bool aligned;
    std::int64_t ref_start;
    std::int64_t ref_end;
    std::string cigar;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << "hap[" << c.start << ", " << c.end << ") " << c.cigar; }

class HaplotypeAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(HaplotypeAlignment, GivesTheTrueCigarAndPlacement) {
    const AlignCase& c = GetParam();
    const Haplotype haplotype(kRef, kVariants, 0);
    Haplotype::Alignment alignment;
    ASSERT_EQ(haplotype.align(c.start, c.end, alignment), c.aligned);
    if (!c.aligned) return;
    EXPECT_EQ(cigar_text(alignment.cigar), c.cigar);
    EXPECT_EQ(alignment.ref_start, c.ref_start);
    EXPECT_EQ(alignment.ref_end, c.ref_end);
}

INSTANTIATE_TEST_SUITE_P(Stretches, HaplotypeAlignment,
                         ::testing::Values(AlignCase{0, 11, true, 0, 10, "4M2I3M1D2M"},
                                           AlignCase{4, 11, true, 4, 10, "2S3M1D2M"},  // starts inside the insertion
                                           AlignCase{0, 6, true, 0, 4, "4M2S"},        // ends inside it
                                           AlignCase{7, 10, true, 5, 9, "2M1D1M"},
                                           AlignCase{9, 11, true, 8, 10, "2M"},  // starts just after the deletion
                                           AlignCase{4, 6, false, 0, 0, ""}));   // wholly inserted

TEST(Haplotype, MapsPositionsBothWays) {
    const Haplotype haplotype(kRef, kVariants, 0);
    EXPECT_EQ(haplotype.to_hap(0), 0);
    EXPECT_EQ(haplotype.to_hap(4), 6);  // after the insertion
    EXPECT_EQ(haplotype.to_hap(7), 9);  // deleted: the next base
    EXPECT_EQ(haplotype.to_hap(9), 10);
    EXPECT_EQ(haplotype.to_ref(3), std::optional<std::int64_t>(3));
    EXPECT_EQ(haplotype.to_ref(4), std::nullopt);
    EXPECT_EQ(haplotype.to_ref(9), std::optional<std::int64_t>(8));
    EXPECT_EQ(haplotype.ref_anchor(5), 4);
}

}  // namespace
}  // namespace meltova::sim
