// NM and MD of single rewritten reads, against a small reference window.
#include "bam/alignment_tags.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"

namespace meltova::bam {
namespace {

// The string or integer value of a tag, or "-" when the record lacks it.
std::string tag_text(const bam1_t* record, const char tag[2]) {
    // bam_aux_get points at the tag's type byte. A 'Z' marks a string, and any other type is read
    // as an integer, which covers the NM:i and MD:Z values these cases use.
    const std::uint8_t* found = bam_aux_get(record, tag);
    if (found == nullptr) return "-";
    if (*found == 'Z') return bam_aux2Z(found);
    return std::to_string(bam_aux2i(found));
}

// Each case gives NM and MD values that disagree with the sequence on purpose, so a passing case
// shows they were recomputed. For example, "deletion then mismatch" starts at window offset 0: 2M
// matches AC, 2D removes GT (^GT), and then read T meets reference A (0A) before CG matches (2).
// That gives MD 2^GT0A2 and NM 2+1=3.
TEST(AlignmentTags, FollowTheSequenceAsSamtoolsCalmdComputesThem) {
    const std::string header = testing::sam_header({{"chr1", 40}});
    // Reference positions 10 to 29 (0-based).
    ContextWindow window;
    window.start = 10;
    // With twenty bases the window ends at offset 19. A 6-base read at 1-based 27 (offset 16) runs
    // past it, so both tags are removed rather than recomputed. Offsets 12 and 13 are N, which
    // count as mismatches even against a read N.
    const std::string bases = "ACGTACGTACGTNNACGTAC";
    window.bases.assign(bases.begin(), bases.end());
    struct Case {
        const char* what;
        std::uint64_t pos;  // 1-based
        std::string cigar;
        std::string seq;
        std::string tags;
        std::string nm;
        std::string md;
    };
    const std::vector<Case> cases = {
        {"all matches", 11, "8M", "ACGTACGT", "NM:i:5\tMD:Z:0A7", "0", "8"},
        {"a mismatch and =/X", 11, "3=1X4=", "ACGAACGT", "NM:i:0\tMD:Z:8", "1", "3T4"},
        {"a read = matches", 11, "4M", "AC=T", "NM:i:0\tMD:Z:4", "0", "4"},
        {"deletion then mismatch", 11, "2M2D3M", "ACTCG", "NM:i:0\tMD:Z:7", "3", "2^GT0A2"},
        {"insertion and soft clip", 11, "2S2M3I2M", "TTACGGGGT", "NM:i:0\tMD:Z:4", "3", "4"},
        {"a skip is neither", 11, "2M4N2M", "ACGT", "NM:i:9\tMD:Z:1", "0", "4"},
        {"N never matches", 22, "4M", "TNNA", "NM:i:0\tMD:Z:4", "2", "1N0N1"},
        {"only NM is kept up", 11, "4M", "ACGA", "NM:i:0", "1", "-"},
        {"no tags stay none", 11, "4M", "ACGA", "", "-", "-"},
        {"past the window: removed", 27, "6M", "ACGTAC", "NM:i:0\tMD:Z:6\tXY:i:1", "-", "-"},
    };
    // One buffer is passed to every case, so each case's result must not depend on what the
    // previous case left in it.
    std::string md;
    for (const Case& c : cases) {
        // The SAM fields are name, flag 0, contig, 1-based POS, MAPQ 60, CIGAR, RNEXT *, PNEXT 0,
        // TLEN 0, SEQ and QUAL *. Tags are appended only when the case has some.
        std::string line = "r\t0\tchr1\t" + std::to_string(c.pos) + "\t60\t" + c.cigar + "\t*\t0\t0\t" + c.seq + "\t*";
        if (!c.tags.empty()) line += "\t" + c.tags;
        hts::Bam1Ptr record = testing::parse_record(header, line);
        // A read past the window still succeeds; the refresh only drops its tags.
        ASSERT_TRUE(refresh_alignment_tags(record.get(), window, md).ok()) << c.what;
        EXPECT_EQ(tag_text(record.get(), "NM"), c.nm) << c.what;
        EXPECT_EQ(tag_text(record.get(), "MD"), c.md) << c.what;
    }
}

// Each =/X run is rebuilt by comparing the read with the window, and adjacent runs of the same
// kind merge. In "2S2=1I1X2D2=", the X base G equals reference G and becomes =. After the
// deletion, read A against reference C becomes 1X, and G then gives 1=.
TEST(MatchOperations, FollowTheSequence) {
    const std::string header = testing::sam_header({{"chr1", 40}});
    ContextWindow window;
    window.start = 10;
    const std::string bases = "ACGTACGTACGTNNACGTAC";
    window.bases.assign(bases.begin(), bases.end());
    struct Case {
        std::uint64_t pos;  // 1-based
        std::string cigar;
        std::string seq;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {11, "3=1X1=", "ACGTA", "5="},  // the X base was rewritten to the reference's
        {11, "5=", "ACCTA", "2=1X2="},  // and the other way round
        {11, "2S2=1I1X2D2=", "GGACTGAG", "2S2=1I1=2D1X1="},
        {11, "3M1X1=", "ACGTA", "3M2="},  // M stays
        {11, "2=", "A=", "2="},           // a read = matches
        {22, "4=", "TNNA", "1=2X1="},     // an N never does
        {28, "1X3=", "GGTA", "1X3M"},     // the = run reaches past the window: M
        {11, "5M", "ACCTA", "5M"},
    };
    // One scratch vector is reused by all cases, like the MD buffer above.
    std::vector<std::uint32_t> scratch;
    for (const Case& c : cases) {
        const std::string line =
            "r\t0\tchr1\t" + std::to_string(c.pos) + "\t60\t" + c.cigar + "\t*\t0\t0\t" + c.seq + "\t*\tNM:i:7";
        hts::Bam1Ptr record = testing::parse_record(header, line);
        ASSERT_TRUE(refresh_match_operations(record.get(), window, scratch).ok()) << c.cigar;
        // sam_format1 grows text.s with malloc, so it is released with free once copied.
        kstring_t text{0, 0, nullptr};
        const hts::SamHdrPtr hdr(sam_hdr_parse(header.size(), header.c_str()));
        ASSERT_GE(sam_format1(hdr.get(), record.get(), &text), 0);
        const std::string formatted(text.s, text.l);
        free(text.s);
        // The rest of the record is untouched.
        EXPECT_EQ(formatted, "r\t0\tchr1\t" + std::to_string(c.pos) + "\t60\t" + c.expected + "\t*\t0\t0\t" + c.seq +
                                 "\t*\tNM:i:7")
            << c.cigar;
    }
}

}  // namespace
}  // namespace meltova::bam
