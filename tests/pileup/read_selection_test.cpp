/*
 * Tests the record-level read selection: which flags a PileupReadFilter accepts, which auxiliary
 * tags satisfy a TagRequirement, which read positions ReadMaskParams keeps and which qualities
 * pass QualityFilterParams. Each case builds one 4-base record from SAM text against a
 * single-contig header. Only the flag, the tags or the raw auxiliary bytes vary between cases.
 * Mask and quality checks call their predicates directly with plain numbers.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/pileup/pileup_read_filter.hpp"
#include "call/require_tags/tag_requirement.hpp"
#include "hts_fixture.hpp"

namespace meltova::pileup {
namespace {

using require_tags::TagRequirement;
using require_tags::TagValue;
using variant_calling::ReadMaskParams;
using variant_calling::VariantCallingParams;

// Every record here is parsed against this header, which has one 1000-base chr1.
const std::string kHeader = testing::sam_header({{"chr1", 1000}});

// All records are named "r", placed at 10 with CIGAR 4M and sequence "ACGT", so a case differs
// only in its flag and its tag text.
hts::Bam1Ptr record(std::uint16_t flag, const std::string& tags = "") {
    testing::SamRecord sam = testing::sam_record("r", flag, 10, "4M", "ACGT", "IIII");
    sam.tags = tags;
    return testing::parse_record(kHeader, sam.line());
}

// Each text has the form "TAG=value". The parse result is dereferenced without a check, so each
// text passed in must parse.
TagRequirement requirement(std::vector<std::string> texts) {
    std::vector<TagValue> tags;
    for (const std::string& text : texts) tags.push_back(*TagValue::parse(text));
    return TagRequirement(std::move(tags));
}

TEST(RecordFilter, AppliesTheFlagMasksOfTheDefaults) {
    // The default filter keeps only the four properly paired flags with a read number. It drops
    // single-end reads (0, 16), paired reads without the proper-pair bit (0x1), and records
    // flagged duplicate, supplementary, secondary, QC-fail or mate-unmapped.
    const PileupReadFilter filter = PileupReadFilter::create(VariantCallingParams{}, {});
    const std::vector<std::pair<std::uint16_t, bool>> cases = {
        {99, true},        {147, true},         {83, true},          {163, true},         {0x40, false},
        {0x1, false},      {99 | 0x400, false}, {99 | 0x800, false}, {99 | 0x100, false}, {99 | 0x200, false},
        {99 | 0x8, false}, {0, false},          {16, false},
    };
    for (const auto& [flag, kept] : cases) EXPECT_EQ(filter.accepts(*record(flag)), kept) << flag;
}

TEST(RecordFilter, IgnoresThePairingBitsInUnpairedMode) {
    VariantCallingParams params;
    params.unpaired = true;
    // The read-2 bit 0x80 is added to the exclude mask. The paired filter therefore drops 147 and
    // 163, while the unpaired filter still keeps them.
    params.read_flags.exclude_flags = 0x80 | 0xF0C;
    const PileupReadFilter unpaired = PileupReadFilter::create(params, {});
    params.unpaired = false;
    const PileupReadFilter paired = PileupReadFilter::create(params, {});
    const std::vector<std::tuple<std::uint16_t, bool, bool>> cases = {
        // flag, kept unpaired, kept paired
        {0, true, false},   {16, true, false},     {99, true, true},           {147, true, false},
        {163, true, false}, {0x400, false, false}, {16 | 0x800, false, false},
    };
    for (const auto& [flag, kept_unpaired, kept_paired] : cases) {
        EXPECT_EQ(unpaired.accepts(*record(flag)), kept_unpaired) << flag;
        EXPECT_EQ(paired.accepts(*record(flag)), kept_paired) << flag;
    }
    // With the include mask cleared, the paired filter accepts a single-end reverse read. So the
    // default rejection of 0 and 16 comes from the include mask.
    params.read_flags = {0, 0xF0C};
    EXPECT_TRUE(PileupReadFilter::create(params, {}).accepts(*record(16)));
}

TEST(TagRequirements, MatchAnyListedStringValueExactly) {
    // Several values for the same tag act as alternatives. Matching is exact, so "grp10" and "grp"
    // fail, and so does a record without RG.
    const TagRequirement rg = requirement({"RG=grp1", "RG=grp2"});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"RG:Z:grp2", true},
        {"NM:i:0\tRG:Z:grp1", true},
        {"XB:B:i,1,2,3\tXH:H:1AE3\tXF:f:1.5\tXA:A:c\tRG:Z:grp1", true},
        {"RG:Z:grp10", false},
        {"RG:Z:grp", false},
        {"", false},
        {"NM:i:3", false},
    };
    for (const auto& [tags, allowed] : cases) EXPECT_EQ(rg.allows(*record(99, tags)), allowed) << tags;
    // An integer tag fails even when its printed value equals the listed text.
    EXPECT_FALSE(requirement({"XN=5"}).allows(*record(99, "XN:i:5")));
    // An empty listed value matches an empty Z string.
    EXPECT_TRUE(requirement({"XE="}).allows(*record(99, "XE:Z:")));
    EXPECT_TRUE(TagRequirement().allows(*record(99)));
    EXPECT_TRUE(TagRequirement(std::vector<TagValue>{}).empty());
}

// A record whose auxiliary data are replaced by `aux` as given (possibly malformed).
hts::Bam1Ptr with_aux(const std::vector<std::uint8_t>& aux) {
    hts::Bam1Ptr r = record(99);
    // This is the offset where auxiliary data begin, after the fixed fields, name, CIGAR, sequence
    // and qualities. Cutting l_data here removes every existing tag before the given bytes are
    // appended.
    const int aux_start = static_cast<int>(bam_get_aux(r.get()) - r->data);
    r->l_data = aux_start;
    for (std::uint8_t byte : aux) {
        // The buffer capacity is doubled whenever the next byte would not fit.
        if (r->l_data >= static_cast<int>(r->m_data)) {
            r->m_data *= 2;
            r->data = static_cast<std::uint8_t*>(realloc(r->data, r->m_data));
        }
        r->data[r->l_data++] = byte;
    }
    return r;
}

TEST(TagRequirements, StayWithinMalformedAuxiliaryData) {
    const TagRequirement rg = requirement({"RG=a"});
    // A well-formed field is the two tag letters, the type 'Z', the value and its NUL terminator.
    const std::vector<std::uint8_t> rg_a = {'R', 'G', 'Z', 'a', 0};
    EXPECT_TRUE(rg.allows(*with_aux(rg_a)));
    // A value running to the end of the data without its NUL still counts.
    EXPECT_TRUE(rg.allows(*with_aux({'R', 'G', 'Z', 'a'})));
    const std::vector<std::vector<std::uint8_t>> malformed = {
        {'R', 'G'},                                                           // shorter than a field header
        {'X', 'B', 'B', 'i', 0xff, 0xff, 0xff, 0xff, 'R', 'G', 'Z', 'a', 0},  // array count beyond the data
        {'X', 'B', 'B', 'q', 1, 0, 0, 0, 0, 'R', 'G', 'Z', 'a', 0},           // unknown array subtype
        {'X', 'B', 'B', 'i', 1},                                              // array header cut short
        {'X', 'Q', '?', 1, 'R', 'G', 'Z', 'a', 0},                            // unknown type
        {'X', 'Z', 'Z', 'n', 'o', ' ', 'n', 'u', 'l'},                        // string without NUL
        {'N', 'M', 'i', 1},                                                   // integer cut short
    };
    // Each buffer must be rejected, even those that hold a valid RG:Z:a after a field that cannot
    // be sized. So a scan stops at the first bad field rather than skipping past it.
    for (const auto& aux : malformed) EXPECT_FALSE(rg.allows(*with_aux(aux)));

    // A record whose data end before its auxiliary fields.
    hts::Bam1Ptr cut = record(99, "RG:Z:a");
    // l_data is set one byte short of the auxiliary start, so the record's data end before any
    // tag.
    cut->l_data = static_cast<int>(bam_get_aux(cut.get()) - cut->data) - 1;
    EXPECT_FALSE(rg.allows(*cut));
}

TEST(ReadMasks, CountFromTheReadsOwnEndsWhateverItsDirection) {
    using types::Strand;
    ReadMaskParams masks;
    // The first pair is the read-1 mask, with its first number counted from the 5' end. For a
    // forward OT read of 100 bases, offsets 0–4 go.
    masks.n_ot = {{5, 0}, {0, 0}};
    for (std::uint32_t pos = 0; pos < 100; ++pos) EXPECT_EQ(masks.keeps(Strand::OT, false, pos, 100), pos >= 5) << pos;
    masks.n_ot = {{0, 0}, {5, 0}};
    // A reverse OT read uses the read-2 mask. Its 5' end is at offset 99, so 5 bases from there
    // masks 95–99.
    for (std::uint32_t pos = 0; pos < 100; ++pos) EXPECT_EQ(masks.keeps(Strand::OT, true, pos, 100), pos < 95) << pos;
    masks.n_ob = {{0, 3}, {0, 0}};
    // A reverse OB read uses the read-1 mask. The second number counts from the 3' end, which lies
    // at offset 0 for a reverse read, so 0–2 go.
    for (std::uint32_t pos = 0; pos < 100; ++pos) EXPECT_EQ(masks.keeps(Strand::OB, true, pos, 100), pos >= 3) << pos;
    // OB forward reads take the read-2 mask, which is empty here.
    for (std::uint32_t pos = 0; pos < 100; ++pos) EXPECT_TRUE(masks.keeps(Strand::OB, false, pos, 100));

    ReadMaskParams huge;
    // Masks of 0xFFFFFFFF at both ends mask every offset without wrapping. A read of Unknown
    // strand is never masked.
    huge.n_ot = {{0xFFFFFFFF, 0xFFFFFFFF}, {0, 0}};
    EXPECT_FALSE(huge.keeps(Strand::OT, false, 0, 100));
    EXPECT_FALSE(huge.keeps(Strand::OT, false, 99, 100));
    EXPECT_TRUE(huge.keeps(Strand::Unknown, false, 0, 100));
    // With 50 + 50 = 100, a 100-base read is fully masked. At length 101, offset 50 is the one
    // base left in the middle.
    huge.n_ot = {{50, 50}, {0, 0}};
    for (std::uint32_t pos = 0; pos < 100; ++pos) EXPECT_FALSE(huge.keeps(Strand::OT, false, pos, 100));
    EXPECT_TRUE(huge.keeps(Strand::OT, false, 50, 101));
}

TEST(QualityThresholds, CompareMappingAndBaseQualityInclusively) {
    // The thresholds are a minimum mapping quality of 20 and a minimum base quality of 30. keeps
    // takes the mapping quality first and the base quality second, and both bounds are inclusive.
    const variant_calling::QualityFilterParams quality{20, 30};
    EXPECT_TRUE(quality.keeps(20, 30));
    EXPECT_FALSE(quality.keeps(19, 30));
    EXPECT_FALSE(quality.keeps(20, 29));
    EXPECT_TRUE(quality.keeps(255, 93));  // a mapping quality of 255 compares as 255
    EXPECT_FALSE(quality.keeps(60, 255));  // a base quality of 0xFF is unknown (QUAL "*")
    // A base quality of 255 fails even when both thresholds are zero.
    EXPECT_FALSE((variant_calling::QualityFilterParams{0, 0}.keeps(60, 255)));
    EXPECT_TRUE((variant_calling::QualityFilterParams{0, 0}.keeps(0, 0)));
}

}  // namespace
}  // namespace meltova::pileup
