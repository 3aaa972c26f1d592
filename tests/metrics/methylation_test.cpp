/*
 * Checks methylation calling and strand evidence counting on single-position pileups built by
 * hand. `record` turns a Site into PileupMetrics, and each Case pairs one Site with the Methylated
 * value `call` should return and the four counts `from_pileup` should give. The parameterised
 * suite runs both functions on the same record. A separate test covers the error `call` returns
 * when a site flagged as the matching C holds another reference base. A last test checks how
 * `from_pileup_with_methylation` moves to the formed CpG's side once `methylated` holds DeNovoCpG.
 */
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/methylation/methylation_call.hpp"
#include "metrics/methylation/methylation_evidence.hpp"
#include "pileup_builder.hpp"
#include "utils/report_hook.hpp"

namespace meltova::methylation {
namespace {

using metrics::GenotypeTag;
using metrics::Methylated;
using metrics::MethylationEvidenceStrandInfo;
using metrics::PileupMetrics;
using types::Base;
using types::Strand;

using ReadGroup = std::tuple<Base, Strand, int>;

// One test position: before and after are the neighbouring reference bases (nullopt when absent),
// and reads lists (base, strand, count) groups.
struct Site {
    Base reference;
    std::optional<Base> before;
    std::optional<Base> after;
    std::vector<ReadGroup> reads;
    std::vector<Base> called;  // alternative bases called RealVariant
    std::optional<GenotypeTag> genotype;
    metrics::DenovoAdjecent adjacent = metrics::DenovoAdjecent::No;
};

// Expands every ReadGroup into count identical reads through `add_reads` and builds the pileup at
// position 10 of chr1. It then layers the hand-made calls on top, so the tested functions see only
// what the Site states.
PileupMetrics record(const Site& site) {
    std::vector<pileup::SimpleRead> reads;
    for (const auto& [base, strand, count] : site.reads) metrics::testing::add_reads(reads, base, strand, count);
    auto created = PileupMetrics::create(metrics::testing::make_pileup(site.reference, site.before, site.after, reads));
    // A pileup that `create` rejects throws, which fails the test with the error's one-line text
    // instead of going on without a record.
    if (!created.ok()) throw std::runtime_error(created.error().one_line());
    PileupMetrics m = std::move(created).value();
    // Only alts that already exist from the reads can be marked. A base in `called` with no reads
    // has no alt and is skipped, and alts not listed keep their call from `create`.
    for (metrics::Alt& alt : m.alts) {
        for (const Base called : site.called) {
            if (alt.base == called) alt.call = metrics::AltCall::RealVariant{};
        }
    }
    // Without a genotype, the one `create` produced is left untouched. With one, only the tag is
    // set and the other two fields stay empty.
    if (site.genotype) {
        m.pos_metrics.extended.genotype = metrics::EstimatedGenotype{*site.genotype, {}, {}};
    }
    m.pos_metrics.extended.denovo_adj = site.adjacent;
    return m;
}

types::Probability p(double value) { return types::Probability::new_panicky(value); }

// expected is nullopt where `call` must return no value at all. counts is what `from_pileup` must
// give: for a C-role site, C and T on OT then C and T on OB (kCpG64 gives {6, 4, 5, 1}); for a
// G-role site, G and A on OB then on OT (CpGG gives {3, 1, 0, 2}).
struct Case {
    std::string name;
    Site site;
    std::optional<Methylated> expected;
    MethylationEvidenceStrandInfo counts;
};

class MethylationCall : public ::testing::TestWithParam<Case> {};

// The test first requires success, then compares presence, then the variant index so a wrong kind
// is reported on its own, and finally the debug strings, which also compare the beta.
TEST_P(MethylationCall, GivesTheBetaAndTheStrandCountsOfTheSite) {
    const Case& c = GetParam();
    const PileupMetrics m = record(c.site);
    const auto called = call(m);
    ASSERT_TRUE(called.ok()) << called.error().one_line();
    ASSERT_EQ(called->has_value(), c.expected.has_value()) << (called->has_value() ? debug_string(**called) : "none");
    if (c.expected) {
        EXPECT_EQ(called->value().index(), c.expected->index()) << debug_string(**called);
        EXPECT_EQ(debug_string(**called), debug_string(*c.expected));
    }
    // `from_pileup` is checked on the same record whatever `call` returned, so sites with no
    // methylation role still pin the counts.
    EXPECT_EQ(from_pileup(m), c.counts) << metrics::debug_string(from_pileup(m));
}

// As a plain C of a CpG, the expected beta is 0.4: the T share of the OT reads, 4 of 10.
const std::vector<ReadGroup> kCpG64 = {
    {Base::C, Strand::OT, 6}, {Base::T, Strand::OT, 4}, {Base::C, Strand::OB, 5}, {Base::T, Strand::OB, 1}};
// Only OT reads, eight of ten T. With a heterozygous called T the cases expect 0.6 rather than
// 0.8, while kCpG64 under the same genotype drops from 0.4 to 0.0.
const std::vector<ReadGroup> kCpG28 = {{Base::C, Strand::OT, 2}, {Base::T, Strand::OT, 8}};
const std::vector<ReadGroup> kTtoC = {{Base::C, Strand::OT, 5}, {Base::T, Strand::OT, 5}, {Base::C, Strand::OB, 3}};

// Cases are named by Case::name, so names must stay unique. C-role sites with no T on OT, or with
// no OT reads, give NoEvidence. A C before G whose called G forms a CpG with the C before it gives
// Both.
INSTANTIATE_TEST_SUITE_P(
    Examples, MethylationCall,
    ::testing::Values(
        Case{"CpGCHomRef",
             {Base::C, Base::A, Base::G, kCpG64, {}, GenotypeTag::HomRef{}},
             Methylated::OriginalCpG{p(0.4)},
             {6, 4, 5, 1}},
        Case{"CpGCNoGenotype",
             {Base::C, Base::A, Base::G, kCpG64, {}, std::nullopt},
             Methylated::OriginalCpG{p(0.4)},
             {6, 4, 5, 1}},
        Case{"CpGCHetWithT",
             {Base::C, Base::A, Base::G, kCpG64, {Base::T}, GenotypeTag::RefHet{1}},
             Methylated::OriginalCpG{p(0.0)},
             {6, 4, 5, 1}},
        Case{"CpGCHetWithMostlyT",
             {Base::C, Base::A, Base::G, kCpG28, {Base::T}, GenotypeTag::RefHet{1}},
             Methylated::OriginalCpG{p(0.6)},
             {2, 8, 0, 0}},
        Case{"CpGCHomAlt",
             {Base::C, Base::A, Base::G, kCpG64, {Base::T}, GenotypeTag::HomAlt{1}},
             Methylated::OriginalCpG{p(0.0)},
             {6, 4, 5, 1}},
        Case{"CpGCWithoutT",
             {Base::C, Base::A, Base::G, {{Base::C, Strand::OT, 7}}, {}, GenotypeTag::HomRef{}},
             Methylated::NoEvidence{},
             {7, 0, 0, 0}},
        Case{"CpGCWithTOnlyOnOB",
             {Base::C, Base::A, Base::G, {{Base::T, Strand::OB, 3}}, {}, std::nullopt},
             Methylated::NoEvidence{},
             {0, 0, 0, 3}},
        Case{"CpGG",
             {Base::G,
              Base::C,
              Base::T,
              {{Base::G, Strand::OB, 3}, {Base::A, Strand::OB, 1}, {Base::A, Strand::OT, 2}},
              {},
              std::nullopt},
             Methylated::OriginalCpG{p(0.25)},
             {3, 1, 0, 2}},
        Case{"NoCpGRole",
             {Base::A,
              Base::T,
              Base::T,
              {{Base::A, Strand::OT, 4}, {Base::G, Strand::OB, 4}},
              {Base::G},
              GenotypeTag::RefHet{1}},
             std::nullopt,
             {0, 0, 0, 0}},
        Case{"TtoCHet",
             {Base::T, Base::A, Base::G, kTtoC, {Base::C}, GenotypeTag::RefHet{1}},
             Methylated::DeNovoCpG{p(0.0)},
             {5, 5, 3, 0}},
        Case{"TtoCHomAlt",
             {Base::T, Base::A, Base::G, kTtoC, {Base::C}, GenotypeTag::HomAlt{1}},
             Methylated::DeNovoCpG{p(0.5)},
             {5, 5, 3, 0}},
        Case{"TtoCWithoutOTReads",
             {Base::T, Base::A, Base::G, {{Base::C, Strand::OB, 3}}, {Base::C}, GenotypeTag::HomAlt{1}},
             Methylated::NoEvidence{},
             {0, 0, 3, 0}},
        Case{"AtoGHet",
             {Base::A,
              Base::C,
              Base::T,
              {{Base::G, Strand::OB, 4}, {Base::A, Strand::OB, 6}},
              {Base::G},
              GenotypeTag::RefHet{1}},
             Methylated::DeNovoCpG{p(0.2)},
             {4, 6, 0, 0}},
        Case{"AtoGHomRef",
             {Base::A,
              Base::C,
              Base::T,
              {{Base::G, Strand::OB, 4}, {Base::A, Strand::OB, 6}},
              {Base::G},
              GenotypeTag::HomRef{}},
             Methylated::DeNovoCpG{p(0.6)},
             {4, 6, 0, 0}},
        Case{"GtoCBeforeG",
             {Base::G,
              Base::A,
              Base::G,
              {{Base::C, Strand::OT, 3}, {Base::T, Strand::OT, 1}, {Base::T, Strand::OB, 2}},
              {Base::C},
              GenotypeTag::RefHet{1}},
             Methylated::DeNovoCpG{p(0.25)},
             {3, 1, 0, 2}},
        Case{"CpGCWithFormedCpGBefore",
             {Base::C,
              Base::C,
              Base::G,
              {{Base::C, Strand::OT, 6}, {Base::T, Strand::OT, 4}, {Base::G, Strand::OB, 3}, {Base::A, Strand::OB, 1}},
              {Base::G},
              GenotypeTag::RefHet{2}},
             Methylated::Both{p(0.4), p(0.25)},
             {6, 4, 0, 0}},
        Case{"CpGCWithoutEvidenceAndFormedCpG",
             {Base::C,
              Base::C,
              Base::G,
              {{Base::C, Strand::OT, 6}, {Base::G, Strand::OB, 3}, {Base::A, Strand::OB, 1}},
              {Base::G},
              GenotypeTag::RefHet{1}},
             Methylated::DeNovoCpG{p(0.25)},
             {6, 0, 0, 0}},
        Case{"MatchingCOfANeighbour",
             {Base::C,
              Base::A,
              Base::A,
              {{Base::C, Strand::OT, 1}, {Base::T, Strand::OT, 3}},
              {},
              std::nullopt,
              metrics::DenovoAdjecent::ThisIsTheMatchingC},
             Methylated::OriginalCpG{p(0.75)},
             {1, 3, 0, 0}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A reference A flagged ThisIsTheMatchingC breaks the rule that such a site holds a C. `call` must
// therefore fail with a fixed message, this root cause, and exactly one section carrying
// `bug_report_note`.
TEST(MethylationCallFailure, ReportsABrokenReferenceInvariantWithTheBugNote) {
    const PileupMetrics m = record({Base::A,
                                    Base::T,
                                    Base::T,
                                    {{Base::A, Strand::OT, 3}},
                                    {},
                                    std::nullopt,
                                    metrics::DenovoAdjecent::ThisIsTheMatchingC});
    const auto called = call(m);
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().message(), "Failed to call methylation");
    EXPECT_EQ(called.error().root_cause(), "Expected reference C at the C of a CpG, found A");
    ASSERT_EQ(called.error().sections().size(), 1u);
    EXPECT_EQ(called.error().sections()[0].text, bug_report_note());
}

TEST(StrandCountsWithMethylation, CountTheSideOfTheFormedCpG) {
    // A reference C before G with a called G allele after a C: the de novo CpG is on the G side.
    PileupMetrics m = record(
        {Base::C,
         Base::C,
         Base::G,
         {{Base::C, Strand::OT, 6}, {Base::T, Strand::OT, 4}, {Base::G, Strand::OB, 3}, {Base::A, Strand::OB, 1}},
         {Base::G},
         GenotypeTag::RefHet{2}});
    // With `methylated` as `create` left it, the counts equal those of `from_pileup`: the C and T
    // of the OT reads.
    EXPECT_EQ(from_pileup_with_methylation(m), (MethylationEvidenceStrandInfo{6, 4, 0, 0}));
    m.pos_metrics.extended.methylated = Methylated::DeNovoCpG{p(0.25)};
    // Once DeNovoCpG is set, the counts move to the OB reads of the formed CpG's G: 3 G and 1 A.
    EXPECT_EQ(from_pileup_with_methylation(m), (MethylationEvidenceStrandInfo{3, 1, 0, 0}));

    // A called C not followed by G and no qualifying G: the counts of from_pileup.
    PileupMetrics plain = record({Base::A, Base::T, Base::T, {{Base::C, Strand::OT, 2}}, {Base::C}, std::nullopt});
    plain.pos_metrics.extended.methylated = Methylated::DeNovoCpG{p(0.5)};
    EXPECT_EQ(from_pileup_with_methylation(plain), from_pileup(plain));
    // For this A between two T, the fallback is itself all zero, so the 2 C reads on OT count for
    // nothing.
    EXPECT_EQ(from_pileup(plain), MethylationEvidenceStrandInfo{});
}

}  // namespace
}  // namespace meltova::methylation
