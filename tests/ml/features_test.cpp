/*
 * Tests StandardFeatures and SimpleFeatures, which turn a candidate into a FeatureRow of doubles
 * for the cpg, denovo_cpg or others model. A candidate is a position's PileupMetrics paired with
 * one allele's metrics. The standard cpg and denovo_cpg rows also read the previous or following
 * position. Positions are built by hand through ml_test::position and AlleleSpec. Expected rows
 * are assembled from shared pieces, kHead (26 columns), kFractions (6) and kQualities (18), plus
 * the values each kind adds; further tests cover missing neighbours, zero depth, error chains for
 * wrong-kind candidates and the single allocation per row.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "ml_fixtures.hpp"
#include "support/allocation_counter.hpp"

namespace meltova::ml {
namespace {

using metrics::FormsDenovo;
using metrics::InCpG;
using ml_test::AlleleSpec;
using types::Base;

// Reference C (30/20 qualities, 2 OT and 4 OB reads) and a T allele on OT only.
const AlleleSpec kRefC{Base::C, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};
const AlleleSpec kAltT{Base::T, 3, 20, 50, 3, 0, 21, 0, 49, 0, 90, 1, 0.75};

// The C of a CpG: context A G [C] G -, depth 10, mapq 60 with one mapq-0 read, entropy 1.5.
metrics::PileupMetrics cpg_c() { return ml_test::position('C', "AGCG-", 10, InCpG::C, kRefC, {kAltT}, 60, 1, 1.5); }

// The G after it, with an A partner allele (and a C allele listed first).
metrics::PileupMetrics next_g(bool with_partner) {
    const AlleleSpec ref{Base::G, 3, 30, 60, 5, 1, 33, 30, 60, 60, 100, 0, 0.5};
    const AlleleSpec c{Base::C, 1, 30, 60, 1, 0, 30, 0, 60, 0, 100, 0, 0.5};
    const AlleleSpec a{Base::A, 4, 25, 60, 1, 3, 25, 24, 60, 60, 100, 0, 0.5};
    // The A partner comes after a C allele, so the partner is found by its base rather than taken
    // as the first alternative.
    if (with_partner) return ml_test::position('G', "GCGTT", 8, InCpG::G, ref, {c, a});
    return ml_test::position('G', "GCGTT", 8, InCpG::G, ref, {c});
}

void expect_row(const std::vector<double>& actual, const std::vector<double>& expected) {
    // The size is checked first, so the loop never indexes past the shorter row; each mismatch
    // names its column.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "column " << i;
}

// Columns shared by the others and simple rows for the candidate above: bases, mapq, context.
const std::vector<double> kHead = {0, 1, 0, 0, 0, 0, 0, 1, 60, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
// Shares of depth 10: reference 6 and alternative 3 (0.6, 0.3), then the reference's 2 OT and 4 OB
// reads (0.2, 0.4) and the alternative's 3 OT and 0 OB (0.3, 0.0).
const std::vector<double> kFractions = {0.6, 0.3, 0.2, 0.4, 0.3, 0.0};
// Each pair takes the same field of kRefC and then of kAltT; for example 30 and 20 come from the
// third field of each spec, and 0.25 and 0.75 from the last.
const std::vector<double> kQualities = {30, 20, 31, 29, 21, 0, 59, 58, 49, 0, 60, 50, 0.25, 0.75, 100, 90, 0.5, 1};

std::vector<double> concat(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(StandardFeatures, OthersRowMatchesItsColumnsOneByOne) {
    const metrics::PileupMetrics m = cpg_c();
    const auto row = StandardFeatures().calculate_others({m, m.alts[0].metrics}, nullptr, nullptr);
    ASSERT_TRUE(row.ok());
    const double e = std::log2(61.0) - std::log2(181.0);
    // 26 head + 1 entropy + 6 fractions + 3 others-only values + 18 qualities = 54 columns, the
    // others count StandardFeatures reports.
    expect_row(*row, concat({kHead, {1.5}, kFractions, {4.0, 0.6, e}, kQualities}));
}

TEST(StandardFeatures, CpgRowTakesPartnerValuesFromTheFollowingG) {
    const metrics::PileupMetrics m = cpg_c();
    const metrics::PileupMetrics next = next_g(true);
    const auto row = StandardFeatures().calculate_cpg({m, m.alts[0].metrics}, nullptr, &next);
    ASSERT_TRUE(row.ok());
    const double p_diff = std::log2(26.0) - std::log2(156.0);
    const double e = -std::log2(117.0);
    const double r = std::log2(1.6) - std::log2(1.75);
    // 2 partner columns + 26 + 1 + 6 + 1 + 18 + the final ratio = 55 columns. The ratio r is the
    // candidate's own log2 term minus the partner's.
    expect_row(*row, concat({{0.5, p_diff}, kHead, {1.5}, kFractions, {e}, kQualities, {r}}));
}

TEST(StandardFeatures, CpgRowWithoutPartnerAlleleKeepsOnlyTheOwnRatio) {
    const metrics::PileupMetrics m = cpg_c();
    const metrics::PileupMetrics next = next_g(false);
    const metrics::PileupMetrics not_g = ml_test::position('T', "CGTTT", 8, InCpG::No, kRefC, {kAltT});
    const struct {
        const metrics::PileupMetrics* next;
        double r;
    } cases[] = {{&next, std::log2(1.6)}, {&not_g, 0.0}, {nullptr, 0.0}};
    for (const auto& c : cases) {
        const auto row = StandardFeatures().calculate_cpg({m, m.alts[0].metrics}, nullptr, c.next);
        ASSERT_TRUE(row.ok());
        EXPECT_EQ((*row)[0], 0.0);
        EXPECT_EQ((*row)[1], 0.0);
        EXPECT_DOUBLE_EQ((*row)[54], c.r);
    }
}

TEST(StandardFeatures, CpgRowAtTheGMirrorsWithThePreviousC) {
    const AlleleSpec ref{Base::G, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};
    const AlleleSpec alt{Base::A, 3, 20, 50, 3, 0, 21, 0, 49, 0, 90, 1, 0.75};
    const metrics::PileupMetrics m = ml_test::position('G', "ACGTT", 10, InCpG::G, ref, {alt});
    const AlleleSpec prev_ref{Base::C, 3, 30, 60, 5, 1, 33, 30, 60, 60, 100, 0, 0.5};
    const AlleleSpec prev_t{Base::T, 4, 25, 60, 1, 3, 25, 27, 60, 60, 100, 0, 0.5};
    const metrics::PileupMetrics prev = ml_test::position('C', "AACGT", 8, InCpG::C, prev_ref, {prev_t});
    // Only the previous C is passed: the G mirrors the C case, with the T at that C as its
    // partner.
    const auto row = StandardFeatures().calculate_cpg({m, m.alts[0].metrics}, &prev, nullptr);
    ASSERT_TRUE(row.ok());
    EXPECT_DOUBLE_EQ((*row)[0], 0.5);
    EXPECT_DOUBLE_EQ((*row)[1], std::log2(82.0) - std::log2(30.0));
    // Column 35 is the single value after the fractions: 2 partner + 26 head + 1 entropy + 6
    // fractions = 35.
    EXPECT_DOUBLE_EQ((*row)[35], std::log2(64.0) - std::log2(63.0));
    EXPECT_DOUBLE_EQ((*row)[54], 1.0 - std::log2(1.0 + 1.0 / 6.0));
}

TEST(StandardFeatures, DenovoRowTakesPartnerValuesAndConversionShare) {
    const AlleleSpec ref{Base::A, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};
    AlleleSpec new_c{Base::C, 3, 20, 50, 3, 0, 21, 0, 49, 0, 90, 1, 0.75};
    new_c.denovo = FormsDenovo::ThisBecomesC;
    const AlleleSpec t{Base::T, 1, 20, 50, 1, 0, 20, 0, 50, 0, 90, 0, 0.5};
    const metrics::PileupMetrics m = ml_test::position('A', "AGAG-", 10, InCpG::No, ref, {new_c, t}, 60, 1, 1.5);
    const metrics::PileupMetrics next = next_g(true);
    const auto row = StandardFeatures().calculate_denovo_cpg({m, m.alts[0].metrics}, nullptr, &next);
    ASSERT_TRUE(row.ok());
    const std::vector<double> head = {1, 0, 0, 0, 0, 1, 0, 0, 60, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const double p_diff = std::log2(26.0) - std::log2(166.0);
    const double e = -std::log2(117.0);
    const double r = std::log2(1.25) - std::log2(1.75);
    const std::vector<double> qualities = {30, 20, 31, 29, 21, 0, 59, 58, 49, 0, 60, 50, 0.25, 0.75, 100, 90, 0.5, 1};
    // Three leading columns come before the usual pieces, giving 3 + 26 + 1 + 6 + 1 + 18 + 1 = 56.
    // The head differs from kHead because the reference and context bases differ.
    expect_row(*row, concat({{0.5, p_diff, 2.0}, head, {1.5}, kFractions, {e}, qualities, {r}}));
}

TEST(StandardFeatures, DenovoRowWithoutNeighbourKeepsStartValues) {
    const AlleleSpec ref{Base::A, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};
    AlleleSpec new_g{Base::G, 3, 20, 50, 0, 3, 0, 21, 0, 49, 90, 1, 0.75};
    new_g.denovo = FormsDenovo::ThisBecomesG;
    const metrics::PileupMetrics m = ml_test::position('A', "TCAGG", 10, InCpG::No, ref, {new_g});
    const auto row = StandardFeatures().calculate_denovo_cpg({m, m.alts[0].metrics}, nullptr, nullptr);
    ASSERT_TRUE(row.ok());
    // With neither neighbour the three leading columns stay 0, as does the last column, 55.
    EXPECT_EQ((*row)[0], 0.0);
    EXPECT_EQ((*row)[1], 0.0);
    EXPECT_EQ((*row)[2], 0.0);
    EXPECT_EQ((*row)[55], 0.0);  // no G or A allele counted on OT: X = 1
}

TEST(SimpleFeatures, GivesTheSameFiftyColumnsForEveryKind) {
    const metrics::PileupMetrics m = cpg_c();
    const metrics::PileupMetrics next = next_g(true);
    const Candidate candidate{m, m.alts[0].metrics};
    const std::vector<double> expected = concat({kHead, kFractions, kQualities});
    const SimpleFeatures simple;
    // Simple rows are only kHead, kFractions and kQualities, 26 + 6 + 18 = 50, whatever the kind
    // or the neighbours. denovo_cpg even accepts this T at a CpG, which StandardFeatures rejects
    // below.
    expect_row(*simple.calculate_cpg(candidate, nullptr, &next), expected);
    expect_row(*simple.calculate_denovo_cpg(candidate, &next, nullptr), expected);
    expect_row(*simple.calculate_others(candidate, nullptr, nullptr), expected);
    EXPECT_EQ(simple.feature_num(), (FeatureCounts{50, 50, 50}));
    EXPECT_EQ(simple.debug_text(), "SimpleFeatures");
    EXPECT_EQ(StandardFeatures().feature_num(), (FeatureCounts{55, 56, 54}));
    EXPECT_EQ(StandardFeatures().debug_text(), "StandardFeatures");
}

TEST(CommonFeatures, ZeroDepthDividesByOneAndNEncodesAsZeros) {
    const AlleleSpec ref{Base::N, 0};
    const AlleleSpec alt{Base::T, 0};
    const metrics::PileupMetrics m = ml_test::position('N', "-NNN-", 0, InCpG::No, ref, {alt});
    // With depth 0 the shares divide by one and come out 0, and N bases in the context encode as
    // all-zero one-hot groups.
    const CommonFeatures common = CommonFeatures::extract({m, m.alts[0].metrics});
    for (double v : common.fractions) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(common.before_2, CommonFeatures::OneHot{});
    EXPECT_EQ(common.before_1, CommonFeatures::OneHot{});
    EXPECT_EQ(common.reference_base, CommonFeatures::OneHot{});
    EXPECT_EQ(common.after_2, CommonFeatures::OneHot{});
    const auto row = StandardFeatures().calculate_others({m, m.alts[0].metrics}, nullptr, nullptr);
    // In the others row, columns 33 to 35 are the three others-only values (26 + 1 + 6 = 33); here
    // the first is 1 and the third 0.
    EXPECT_EQ((*row)[33], 1.0);
    EXPECT_EQ((*row)[35], 0.0);
}

TEST(StandardFeatures, RejectsCandidatesOfTheWrongKindWithTheirMessages) {
    const metrics::PileupMetrics cpg_position = cpg_c();
    metrics::PileupMetrics not_cpg = cpg_c();
    not_cpg.pos_metrics.cpg = InCpG::No;
    AlleleSpec alt_a = kAltT;
    alt_a.base = Base::A;
    const metrics::AlleleMetrics a = ml_test::allele(alt_a);
    AlleleSpec denovo_t = kAltT;
    denovo_t.denovo = FormsDenovo::ThisBecomesC;
    AlleleSpec new_c = kAltT;
    new_c.base = Base::C;
    new_c.denovo = FormsDenovo::ThisBecomesC;
    AlleleSpec new_g = kAltT;
    new_g.base = Base::G;
    new_g.denovo = FormsDenovo::ThisBecomesG;
    const AlleleSpec partner_a{Base::A, 1, 30, 60, 1, 0};
    const AlleleSpec partner_t{Base::T, 1, 30, 60, 1, 0};
    // next_not_g puts a non-G position after a new C, and prev_not_c puts a non-C position before
    // a new G.
    const metrics::PileupMetrics next_not_g = ml_test::position('T', "CATTT", 5, InCpG::No, kRefC, {partner_a});
    const metrics::PileupMetrics prev_not_c = ml_test::position('A', "TTACG", 5, InCpG::No, kRefC, {partner_t});
    const metrics::AlleleMetrics t = ml_test::allele(kAltT);
    const metrics::AlleleMetrics denovo_t_metrics = ml_test::allele(denovo_t);
    const metrics::AlleleMetrics new_c_metrics = ml_test::allele(new_c);
    const metrics::AlleleMetrics new_g_metrics = ml_test::allele(new_g);
    const StandardFeatures features;

    const struct {
        Result<FeatureRow> result;
        std::vector<std::string> chain;
    } cases[] = {
        {features.calculate_cpg({not_cpg, t}, nullptr, nullptr), {"cpg called on non-CpG position"}},
        {features.calculate_cpg({cpg_position, a}, nullptr, nullptr), {"cpg called on non-methylation candidate"}},
        {features.calculate_denovo_cpg({cpg_position, t}, nullptr, nullptr),
         {"denovo_cpg called on non-denovo candidate"}},
        {features.calculate_denovo_cpg({cpg_position, denovo_t_metrics}, nullptr, nullptr),
         {"denovo CpG alt base must be C or G"}},
        {features.calculate_denovo_cpg({cpg_position, new_c_metrics}, nullptr, &next_not_g),
         {"Failed to calculate adjacent features for de-novo CpG", "De-novo CpG not followed by G"}},
        {features.calculate_denovo_cpg({cpg_position, new_g_metrics}, &prev_not_c, nullptr),
         {"Failed to calculate adjacent features for de-novo CpG", "De-novo CpG not preceded by C"}},
    };
    // Each call already ran while the array was built. Its error chain must match exactly,
    // outermost first, so the neighbour failures of denovo_cpg carry a context entry above the
    // cause.
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.ok());
        EXPECT_EQ(c.result.error().chain(), c.chain);
    }
}

TEST(StandardFeatures, BuildsEachRowWithOneAllocation) {
    const metrics::PileupMetrics m = cpg_c();
    const metrics::PileupMetrics next = next_g(true);
    const Candidate candidate{m, m.alts[0].metrics};
    const StandardFeatures standard;
    const SimpleFeatures simple;
    const struct {
        const FeatureCalculator& calculator;
        int kind;
        std::size_t bytes;
    } cases[] = {
        {standard, 0, 55 * sizeof(double)}, {standard, 2, 54 * sizeof(double)}, {simple, 1, 50 * sizeof(double)}};
    for (const auto& c : cases) {
        // The counter is created inside the loop, so its constructor zeroes the totals for each
        // case.
        test_support::AllocationCounter counter;
        // kind 0, 1 and 2 select calculate_cpg, calculate_denovo_cpg and calculate_others.
        const Result<FeatureRow> row = c.kind == 0   ? c.calculator.calculate_cpg(candidate, nullptr, &next)
                                       : c.kind == 1 ? c.calculator.calculate_denovo_cpg(candidate, nullptr, &next)
                                                     : c.calculator.calculate_others(candidate, nullptr, nullptr);
        EXPECT_EQ(counter.count(), 1U);
        EXPECT_EQ(counter.bytes(), c.bytes);
        ASSERT_TRUE(row.ok());
    }
}

}  // namespace
}  // namespace meltova::ml
