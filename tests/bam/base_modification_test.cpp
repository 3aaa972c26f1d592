// The MM/ML and XR/XG/XM values of single reads and the sequence context of call sites.
#include "bam/base_modification.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"

namespace meltova::bam {
namespace {

using types::Strand;

// Each skip counts how often the base occurs, case-insensitively, between a listed position and
// the one before it or the read start. In ACCGTCAC the Cs sit at 1, 2, 5 and 7. Positions {5, 1}
// are taken in ascending order, giving 0 before 1 and 1 (the C at 2) before 5. A listed position
// that holds another letter adds no skip.
TEST(MmSkips, CountTheUnmodifiedOccurrencesBetweenModifiedOnes) {
    struct Case {
        std::string letters;
        char base;
        std::vector<std::uint32_t> positions;
        std::vector<std::uint32_t> skips;
    };
    const std::vector<Case> cases = {
        {"ACCGTCAC", 'C', {5, 1}, {0, 1}}, {"CTTCCTTC", 'C', {3, 7}, {1, 1}},
        {"acCGtcAc", 'C', {5, 1}, {0, 1}},  // case does not matter
        {"ACCGTCAC", 'C', {0, 5}, {2}},     // position 0 is not a C: dropped
        {"ACCGTCAC", 'C', {}, {}},         {"NNNN", 'N', {0, 1}, {}},
        {"GGAG", 'G', {3}, {2}},
    };
    for (const Case& c : cases) {
        const SkipList skips = calculate_mm_skips(c.letters, c.base, c.positions);
        EXPECT_EQ(std::vector<std::uint32_t>(skips.begin(), skips.end()), c.skips) << c.letters;
    }
    // More ordinals than the insertion sort handles.
    const std::string many(40, 'C');
    std::vector<std::uint32_t> positions;
    // Positions arrive in descending order, 39 down to 0, and must come out sorted; every C is
    // listed, so all 40 skips are 0.
    for (std::uint32_t p = 40; p-- > 0;) positions.push_back(p);
    const SkipList skips = calculate_mm_skips(many, 'C', positions);
    EXPECT_EQ(std::vector<std::uint32_t>(skips.begin(), skips.end()), std::vector<std::uint32_t>(40, 0));
}

TEST(DetermineContext, LooksDownstreamOnOtAndUpstreamOnOb) {
    // The window starts at 100, so C G C A G C A A C fill positions 100 to 108.
    const ContextWindow window{100, {'C', 'G', 'C', 'A', 'G', 'C', 'A', 'A', 'C'}};
    struct Case {
        std::uint32_t pos;
        Strand strand;
        CytosineContext context;
    };
    // OT reads the two bases after the position: 102 is followed by A then G, so it is CHG. OB
    // reads the two bases before it: 101 follows C, so it is CpG. 107 holds A itself yet comes out
    // CHG, from the A at 106 and the C at 105. Neighbours outside the window, positions 0 and 1 on
    // OB, the largest 32-bit position and an Unknown strand all give CHH.
    const std::vector<Case> cases = {
        {100, Strand::OT, CytosineContext::CpG},         {102, Strand::OT, CytosineContext::CHG},
        {105, Strand::OT, CytosineContext::CHH},         {108, Strand::OT, CytosineContext::CHH},  // window ends
        {101, Strand::OB, CytosineContext::CpG},         {104, Strand::OB, CytosineContext::CHG},
        {107, Strand::OB, CytosineContext::CHG},         {108, Strand::OB, CytosineContext::CHH},
        {100, Strand::OB, CytosineContext::CHH},  // before the window
        {0, Strand::OB, CytosineContext::CHH},           {1, Strand::OB, CytosineContext::CHH},
        {4294967295U, Strand::OT, CytosineContext::CHH}, {100, Strand::Unknown, CytosineContext::CHH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(determine_context(c.pos, c.strand, window), c.context) << c.pos << types::to_string(c.strand);
    }
}

const std::string kHeader = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:100\n";

// The optional fields of the record's SAM line (from the twelfth field on).
std::string aux_text(const bam1_t* record) {
    hts::SamHdrPtr header(sam_hdr_parse(kHeader.size(), kHeader.c_str()));
    kstring_t text = KS_INITIALIZE;
    EXPECT_GE(sam_format1(header.get(), record, &text), 0);
    const std::string line(text.s, text.l);
    ks_free(&text);
    std::size_t at = 0;
    // After passing 11 tabs, at sits on the twelfth field. A line with only the mandatory fields
    // has 10 tabs, so the search runs out and an empty string comes back.
    for (int field = 0; field < 11 && at != std::string::npos; ++field) {
        at = line.find('\t', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : line.substr(at);
}

TEST(MethylatedPositions, AddsMmAndMlOnlyForListedPositions) {
    const std::vector<std::uint32_t> positions = {3, 7};
    const MethylatedPositions top = MethylatedPositions::make(Strand::OT, "CTTCCTTC", positions);
    EXPECT_EQ(top.to_mod_string(), "C+m,1,1;");
    const std::vector<std::uint32_t> one = {3};
    // OB writes G-m: in GAGGAG the Gs at 0 and 2 come before position 3, so the skip is 2.
    EXPECT_EQ(MethylatedPositions::make(Strand::OB, "GAGGAG", one).to_mod_string(), "G-m,2;");
    EXPECT_TRUE(MethylatedPositions::make(Strand::Unknown, "CTTCCTTC", positions).skips.empty());

    hts::Bam1Ptr record = testing::parse_record(kHeader, "r\t0\tchr1\t1\t60\t8M\t*\t0\t0\tCTTCCTTC\tIIIIIIII");
    ASSERT_TRUE(top.apply_to_record(record.get()).ok());
    // ML holds one 255 for each listed position.
    EXPECT_EQ(aux_text(record.get()), "MM:Z:C+m,1,1;\tML:B:C,255,255");
    // A tag is never added twice.
    const Status again = top.apply_to_record(record.get());
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().one_line().find("could not apply modification to record"), std::string::npos);

    hts::Bam1Ptr plain = testing::parse_record(kHeader, "r\t0\tchr1\t1\t60\t8M\t*\t0\t0\tCTTCCTTC\tIIIIIIII");
    const std::vector<std::uint32_t> none;
    // No positions gives no skips, and applying that adds neither MM nor ML.
    ASSERT_TRUE(MethylatedPositions::make(Strand::OT, "CTTCCTTC", none).apply_to_record(plain.get()).ok());
    EXPECT_EQ(aux_text(plain.get()), "");
}

TEST(XrTags, MarkEveryReadBaseAndLabelReadAndStrand) {
    ReadMarks marks;
    // A true flag gives an uppercase XM letter and a false one a lowercase letter (Z for CpG, h
    // for CHH); unmarked bases become dots.
    marks[1] = ReadMark{true, CytosineContext::CpG};
    marks[3] = ReadMark{false, CytosineContext::CHH};
    const XrTags tags = XrTags::new_legacy(5, Strand::OB, true, marks);
    EXPECT_EQ(tags.xm, ".Z.h.");
    hts::Bam1Ptr record = testing::parse_record(kHeader, "r\t0\tchr1\t1\t60\t5M\t*\t0\t0\tACGTA\tIIIII");
    ASSERT_TRUE(tags.apply_to_record(record.get()).ok());
    EXPECT_EQ(aux_text(record.get()), "XR:Z:CT\tXG:Z:GA\tXM:Z:.Z.h.");

    marks[0] = ReadMark{false, CytosineContext::CHG};
    marks[2] = ReadMark{true, CytosineContext::CHG};
    // Bases 0 to 4 give: false CHG x, true CpG Z, true CHG X, false CHH h, and an unmarked dot.
    EXPECT_EQ(XrTags::new_legacy(5, Strand::OT, false, marks).xm, "xZXh.");
    const XrTags unknown = XrTags::new_legacy(0, Strand::Unknown, false, {});
    EXPECT_EQ(unknown.xm, "");
    // An Unknown strand is stored as OT, with xr_ga set.
    EXPECT_EQ(unknown.xg_strand, Strand::OT);
    EXPECT_TRUE(unknown.xr_ga);

    hts::Bam1Ptr tagged = testing::parse_record(kHeader, "r\t0\tchr1\t1\t60\t5M\t*\t0\t0\tACGTA\tIIIII\tXR:Z:CT");
    // XR is already on this record, so applying fails at that tag.
    const Status failed = tags.apply_to_record(tagged.get());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().one_line().find("could not add XR tag"), std::string::npos);
}

}  // namespace
}  // namespace meltova::bam
