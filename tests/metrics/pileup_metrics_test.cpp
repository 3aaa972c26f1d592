/*
 * Checks how PileupMetrics::create sums up a pileup into position, reference and
 * alternative-allele metrics. It also checks AlleleAccumulator::finish, the allele lookup and
 * Filters::merge. Each test builds a pileup with make_pileup from a reference base, the optional
 * bases before and after it and a list of reads. It turns the pileup into metrics through the
 * local create helper. It then compares depths, frequencies, root-mean-square qualities, the CpG
 * kind and de novo marks with values worked out by hand.
 */
#include "metrics/pileup_metrics.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/allele_accumulator.hpp"
#include "pileup_builder.hpp"
#include "utils/report_hook.hpp"

namespace meltova::metrics {
namespace {

using testing::add_reads;
using testing::make_pileup;
using testing::read;
using types::Base;
using types::Strand;

// Turns a failed result into an exception carrying the one-line error text, so the test stops
// there instead of reading a value that was never made.
PileupMetrics create(pileup::Pileup pileup) {
    auto metrics = PileupMetrics::create(std::move(pileup));
    if (!metrics.ok()) throw std::runtime_error(metrics.error().one_line());
    return std::move(metrics).value();
}

// Keeps the alternatives in their stored order, so one vector comparison checks both which bases
// are listed and their order.
std::vector<Base> alt_bases(const PileupMetrics& metrics) {
    std::vector<Base> bases;
    for (const Alt& alt : metrics.alts) bases.push_back(alt.base);
    return bases;
}

TEST(PileupMetricsCreation, CountsReferenceAndAlternativesButNotN) {
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::C, Strand::OT, 6);
    add_reads(reads, Base::T, Strand::OT, 3);
    add_reads(reads, Base::N, Strand::OT, 1);
    const PileupMetrics m = create(make_pileup(Base::C, Base::A, Base::A, reads));

    // The N read still counts toward position depth (6 + 3 + 1 = 10), and frequencies divide by
    // that total. So the reference gets 6 / 10 = 0.6 and T gets 3 / 10 = 0.3, while N never
    // becomes an alternative.
    EXPECT_EQ(m.pos_metrics.depth, 10u);
    EXPECT_EQ(m.ref_metrics.base, Base::C);
    EXPECT_EQ(m.ref_metrics.depth, 6u);
    EXPECT_DOUBLE_EQ(m.ref_metrics.allele_frequency.value(), 0.6);
    ASSERT_EQ(alt_bases(m), std::vector<Base>{Base::T});
    EXPECT_DOUBLE_EQ(m.alts[0].metrics.allele_frequency.value(), 0.3);
    EXPECT_EQ(m.alts[0].call, AltCall());
    EXPECT_EQ(m.pos_metrics.extended, PositionMetricsExt());
    EXPECT_EQ(m.tags, RecordTags());
    EXPECT_EQ(m.pos_filters, Filters());
    EXPECT_DOUBLE_EQ(m.pos_metrics.baseq.value, 30.0);
    EXPECT_DOUBLE_EQ(m.pos_metrics.mapq.value, 60.0);
}

TEST(PileupMetricsCreation, ListsAlternativesInOrderOfTheirFirstRead) {
    const PileupMetrics m =
        create(make_pileup(Base::C, Base::A, Base::A, {read(Base::G), read(Base::A), read(Base::G), read(Base::C)}));
    // The reads are G, A, G, C at a reference C. The reference read is left out and the repeated G
    // keeps the place of its first read, giving G then A.
    EXPECT_EQ(alt_bases(m), (std::vector<Base>{Base::G, Base::A}));
}

TEST(PileupMetricsCreation, GivesZeroMetricsForAnEmptyPileup) {
    // An empty pileup gives zero depth, zero root-mean-square qualities and no alternatives,
    // instead of a division by zero.
    const PileupMetrics m = create(make_pileup(Base::G, Base::T, Base::T, {}));
    EXPECT_EQ(m.pos_metrics.depth, 0u);
    EXPECT_EQ(m.pos_metrics.baseq.value, 0.0);
    EXPECT_EQ(m.pos_metrics.mapq.value, 0.0);
    EXPECT_EQ(m.pos_metrics.mapq0, 0u);
    EXPECT_TRUE(m.alts.empty());
    AlleleMetrics expected;
    expected.base = Base::G;
    EXPECT_EQ(m.ref_metrics, expected);
}

TEST(PileupMetricsCreation, GivesAllNReferenceMetricsAtAReferenceN) {
    const PileupMetrics m = create(make_pileup(Base::N, Base::A, Base::A, {read(Base::A), read(Base::C)}));
    // At a reference N the reference metrics stay fully default, down to an N strand-count base.
    // Every read base becomes an alternative, and looking up N returns the reference entry.
    EXPECT_EQ(m.ref_metrics, AlleleMetrics());
    EXPECT_EQ(m.ref_metrics.strand_count.base, Base::N);
    EXPECT_EQ(alt_bases(m), (std::vector<Base>{Base::A, Base::C}));
    EXPECT_EQ(m.allele(Base::N), &m.ref_metrics);
}

TEST(PileupMetricsCreation, NamesTheCpGKindFromTheNeighbours) {
    const struct {
        Base reference;
        std::optional<Base> before;
        std::optional<Base> after;
        InCpG expected;
    } cases[] = {
        {Base::C, Base::A, Base::G, InCpG::C},       {Base::G, Base::C, Base::A, InCpG::G},
        {Base::C, Base::G, Base::A, InCpG::No},      {Base::C, Base::A, std::nullopt, InCpG::No},
        {Base::G, std::nullopt, Base::C, InCpG::No}, {Base::A, Base::C, Base::G, InCpG::No},
    };
    // The cases show the rule: InCpG::C needs a following G and InCpG::G needs a preceding C. A
    // missing neighbour (nullopt) or a reference other than C or G gives No.
    for (const auto& c : cases) {
        EXPECT_EQ(create(make_pileup(c.reference, c.before, c.after, {})).pos_metrics.cpg, c.expected)
            << types::to_char(c.reference);
    }
}

TEST(PileupMetricsCreation, MarksAlternativesThatFormADeNovoCpG) {
    const struct {
        Base reference;
        std::optional<Base> before;
        std::optional<Base> after;
        Base alt;
        FormsDenovo expected;
    } cases[] = {
        {Base::A, Base::T, Base::G, Base::C, FormsDenovo::ThisBecomesC},
        {Base::A, Base::C, Base::T, Base::G, FormsDenovo::ThisBecomesG},
        {Base::A, Base::C, Base::G, Base::T, FormsDenovo::No},
        {Base::A, Base::T, Base::T, Base::C, FormsDenovo::No},
    };
    // Each pileup holds one reference read and one alternative read, so there is exactly one alt.
    // For example, A between T and G turning into C creates a C followed by G, hence ThisBecomesC.
    // In every case the reference itself is marked No.
    for (const auto& c : cases) {
        const PileupMetrics m = create(make_pileup(c.reference, c.before, c.after, {read(c.reference), read(c.alt)}));
        ASSERT_EQ(m.alts.size(), 1u);
        EXPECT_EQ(m.alts[0].metrics.denovo, c.expected) << types::to_char(c.alt);
        EXPECT_EQ(m.ref_metrics.denovo, FormsDenovo::No);
    }
}

TEST(PileupMetricsCreation, KeepsStrandValuesApartAndUnknownStrandsOutOfThem) {
    const PileupMetrics m = create(make_pileup(
        Base::C, Base::A, Base::A,
        {read(Base::T, Strand::OB, 20, 40), read(Base::T, Strand::OB, 40, 20), read(Base::T, Strand::Unknown, 30, 0)}));
    const AlleleMetrics& t = m.alts[0].metrics;
    EXPECT_EQ(t.depth, 3u);
    // Depth counts all three reads, but the strand counts hold only the two OB reads: the
    // unknown-strand read goes into no strand bucket.
    EXPECT_EQ(t.strand_count, (types::ByStrand<std::uint32_t>{Base::T, 0, 2}));
    EXPECT_EQ(t.baseq_s.ot.value, 0.0);
    // OB base quality is sqrt((20² + 40²) / 2) = sqrt(1000) ≈ 31.62, and the empty OT side gives
    // 0.
    EXPECT_DOUBLE_EQ(t.baseq_s.ob.value, std::sqrt((400.0 + 1600.0) / 2));
    EXPECT_DOUBLE_EQ(t.mapq_s.ob.value, std::sqrt((1600.0 + 400.0) / 2));
    // The overall value does include the unknown-strand read: sqrt(2900 / 3) ≈ 31.09.
    EXPECT_DOUBLE_EQ(t.baseq.value, std::sqrt((400.0 + 1600.0 + 900.0) / 3));
    EXPECT_EQ(m.pos_metrics.mapq0, 1u);
}

TEST(PileupMetricsCreation, TakesTheRootMeanSquareOfRelativePositions) {
    const PileupMetrics m = create(make_pileup(
        Base::C, Base::A, Base::A, {read(Base::C, Strand::OT, 30, 60, 0), read(Base::C, Strand::OT, 30, 60, 50)}));
    // Reads at positions 0 and 50 give sqrt(0.125). This matches relative values 0 and 0.5: (0² +
    // 0.5²) / 2 = 0.125.
    EXPECT_NEAR(m.ref_metrics.position_in_read.value, std::sqrt(0.125), 1e-12);
}

TEST(AlleleAccumulatorFinish, RefusesCountsThatBreakTheTotal) {
    AlleleAccumulator accumulator;
    accumulator.add(read(Base::T));
    accumulator.add(read(Base::T));
    const pileup::Pileup pileup = make_pileup(Base::C, Base::A, Base::A, {});

    // A total of 0 is below the allele's depth of 2 and is refused as an internal bug.
    const auto zero_total = accumulator.finish(Base::T, 0, pileup);
    ASSERT_FALSE(zero_total.ok());
    EXPECT_EQ(zero_total.error().message(), "allele has depth 2 but pileup has 0 total reads — this is a bug");

    // A total of 1 gives frequency 2 / 1 = 2, which the probability range check rejects. That
    // check is the root cause, and the bug-report note is the error's only section.
    const auto above_one = accumulator.finish(Base::T, 1, pileup);
    ASSERT_FALSE(above_one.ok());
    EXPECT_EQ(above_one.error().message(), "allele frequency not in [0,1]");
    EXPECT_EQ(above_one.error().root_cause(), "Probability value `2` is outside the valid range [0, 1]");
    ASSERT_EQ(above_one.error().sections().size(), 1u);
    EXPECT_EQ(above_one.error().sections()[0].text, bug_report_note());

    // An accumulator that saw no reads finishes without error even with total 0, giving depth 0
    // for the requested base.
    const auto unused = AlleleAccumulator().finish(Base::G, 0, pileup);
    ASSERT_TRUE(unused.ok());
    EXPECT_EQ(unused->base, Base::G);
    EXPECT_EQ(unused->depth, 0u);
}

TEST(PileupMetricsLookup, FindsTheReferenceOrTheFirstAlternativeOfABase) {
    const PileupMetrics m =
        create(make_pileup(Base::C, Base::A, Base::A, {read(Base::C), read(Base::T), read(Base::T)}));
    // The reference base resolves to the reference entry's own address and T to its alternative
    // metrics (depth 2 from two reads). A base seen in no read gives nullptr.
    EXPECT_EQ(m.allele(Base::C), &m.ref_metrics);
    ASSERT_NE(m.allele(Base::T), nullptr);
    EXPECT_EQ(m.allele(Base::T)->depth, 2u);
    EXPECT_EQ(m.allele(Base::G), nullptr);
}

TEST(FiltersMerge, AppendsOnlyIdentifiersNotHeldYetAndKeepsTheFlag) {
    Filters target;
    target.filters.emplace_back("m_pos");
    Filters other;
    other.other_pos_in_denovo_passes = true;
    for (const char* id : {"m_vaf", "m_pos", "m_vaf"}) other.filters.emplace_back(id);
    // Identifiers already held are dropped, and so are repeats within the other list. New ones
    // keep their first-seen order, and the other list's other_pos_in_denovo_passes flag is not
    // taken over.
    target.merge(other);
    ASSERT_EQ(target.filters.size(), 2u);
    EXPECT_EQ(target.filters[0], "m_pos");
    EXPECT_EQ(target.filters[1], "m_vaf");
    EXPECT_FALSE(target.other_pos_in_denovo_passes);

    Filters many;
    for (int i = 0; i < 10; ++i) many.filters.emplace_back(fmt::format("f{}", i));
    target.merge(many);
    EXPECT_EQ(target.filters.size(), 12u);
    // Pins the capacity reached when growing from 2 to 12 entries, so a change in how merge
    // reserves storage shows up here.
    EXPECT_EQ(target.filters.capacity(), 16u);
    EXPECT_EQ(target.filters[11], "f9");
}

}  // namespace
}  // namespace meltova::metrics
