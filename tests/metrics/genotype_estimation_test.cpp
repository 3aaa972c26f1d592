#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "call/variant_calling/error_model.hpp"
#include "metrics/estimated_genotype.hpp"
#include "metrics/pileup_metrics.hpp"
#include "pileup_builder.hpp"
#include "support/log_capture.hpp"

namespace meltova::metrics {
namespace {

using testing::add_reads;
using testing::make_pileup;
using types::Base;
using types::Strand;
using variant_calling::ErrorModel;

const ErrorModel kNovaseq = ErrorModel::instrument(ErrorModel::Kind::Novaseq6000);

EstimatedGenotype estimate(GenotypeTag tag, double likelihood, double confidence = 0.5) {
    return {tag, types::Probability::new_panicky(likelihood), types::Probability::new_panicky(confidence)};
}

TEST(CalculateForAlt, ReproducesTheReferenceCases) {
    const struct {
        std::uint64_t ref;
        std::uint64_t alt;
        GenotypeTag genotype;
        double likelihood;
        double confidence;
        double tolerance;
    } cases[] = {
        // All reads support one side: A is 1, the confidence the 50/50 mass of the other side.
        {20, 0, GenotypeTag::HomRef{}, 0.0, std::pow(0.5, 20), 1e-12},
        {0, 30, GenotypeTag::HomAlt{2}, 0.0, std::pow(0.5, 30), 1e-12},
        // A perfect heterozygote: B is exactly 1.
        {5, 5, GenotypeTag::RefHet{2}, 0.0, 0.0, 1e-6},
        // One of two reads an error: confidence A / p_het.
        {1, 1, GenotypeTag::RefHet{2}, 0.0, (1 - std::pow(1 - 0.00109, 2)) / 0.5, 1e-12},
    };
    for (const auto& c : cases) {
        const auto result = EstimatedGenotype::calculate_for_alt(c.ref, c.alt, 2, kNovaseq);
        ASSERT_TRUE(result.ok()) << c.ref << "/" << c.alt << ": " << result.error().one_line();
        EXPECT_EQ(result->genotype, c.genotype) << c.ref << "/" << c.alt;
        EXPECT_NEAR(result->likelihood.value(), c.likelihood, 1e-12) << c.ref << "/" << c.alt;
        EXPECT_NEAR(result->confidence.value(), c.confidence, c.tolerance) << c.ref << "/" << c.alt;
    }
}

TEST(CalculateForAlt, TestsAnUnbalancedHeterozygoteAgainstTheMode) {
    // 12 reference and 8 allele reads: heterozygous, likelihood 1 - pmf(8) / pmf(10) of Binomial(20, 0.5).
    const auto result = EstimatedGenotype::calculate_for_alt(12, 8, 1, kNovaseq);
    ASSERT_TRUE(result.ok()) << result.error().one_line();
    EXPECT_EQ(result->genotype, GenotypeTag(GenotypeTag::RefHet{1}));
    EXPECT_NEAR(result->likelihood.value(), 1.0 - 125970.0 / 184756.0, 1e-12);
}

class CalculateForAltSweep : public ::testing::TestWithParam<ErrorModel::Kind> {};

TEST_P(CalculateForAltSweep, GivesAnEstimateForEveryCountUpToAThousandReads) {
    const ErrorModel model = ErrorModel::instrument(GetParam());
    // One message locates a fault; the count tells its extent.
    std::uint64_t failures = 0;
    const auto fail = [&](std::uint64_t r, std::uint64_t a, const std::string& what) {
        if (failures++ == 0) ADD_FAILURE() << model.debug_string() << " " << r << "/" << a << ": " << what;
    };
    for (std::uint64_t n = 1; n <= 1000; ++n) {
        for (std::uint64_t a = 0; a <= n; ++a) {
            const std::uint64_t r = n - a;
            const auto result = EstimatedGenotype::calculate_for_alt(r, a, 1, model);
            if (!result.ok()) {
                fail(r, a, result.error().one_line());
                continue;
            }
            const bool within_one_read_of_half = 2 * a + 2 >= n && 2 * a <= n + 2;
            const bool ref_het = std::holds_alternative<GenotypeTag::RefHet>(result->genotype.value());
            if ((n >= 6 && within_one_read_of_half && !ref_het) ||
                !types::Probability::is_valid(result->likelihood.value()) ||
                !types::Probability::is_valid(result->confidence.value())) {
                fail(r, a, debug_string(*result));
            }
        }
    }
    EXPECT_EQ(failures, 0u) << model.debug_string();
}

INSTANTIATE_TEST_SUITE_P(EveryInstrument, CalculateForAltSweep,
                         ::testing::Values(ErrorModel::Kind::Miseq, ErrorModel::Kind::Miniseq,
                                           ErrorModel::Kind::Nextseq500, ErrorModel::Kind::Nextseq550,
                                           ErrorModel::Kind::Hiseq2500, ErrorModel::Kind::Novaseq6000,
                                           ErrorModel::Kind::Hiseqxten),
                         [](const ::testing::TestParamInfo<ErrorModel::Kind>& info) {
                             return std::string(ErrorModel::instrument(info.param).variant_name());
                         });

TEST(CalculateForAlt, GivesBalancedOddDepthsTheLikelihoodOfAPerfectHeterozygote) {
    // Depths where the two masses of Binomial(n, 0.5) either side of n / 2 once rounded apart.
    for (const std::uint64_t n : {7u, 33u, 199u}) {
        for (const std::uint64_t a : {n / 2, n / 2 + 1}) {
            const auto result = EstimatedGenotype::calculate_for_alt(n - a, a, 1, kNovaseq);
            ASSERT_TRUE(result.ok()) << n - a << "/" << a << ": " << result.error().one_line();
            EXPECT_EQ(result->genotype, GenotypeTag(GenotypeTag::RefHet{1})) << n - a << "/" << a;
            EXPECT_EQ(result->likelihood.value(), 0.0) << n - a << "/" << a;
        }
    }
}

TEST(CalculateForAlt, RefusesEmptyCounts) {
    const auto empty = EstimatedGenotype::calculate_for_alt(0, 0, 1, kNovaseq);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "No ref or alt read counts, cannot compute likelihood");
}

TEST(ChooseEstimate, CombinesTwoAllelesOnlyWhenTheRuleAllows) {
    using Tag = GenotypeTag;
    const struct {
        std::vector<EstimatedGenotype> estimates;
        std::optional<EstimatedGenotype> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{estimate(Tag::RefHet{1}, 0.3)}, estimate(Tag::RefHet{1}, 0.3)},
        // Supports 0.55 and 0.5: the second has more than 0.8 of the first's.
        {{estimate(Tag::RefHet{1}, 0.45, 0.2), estimate(Tag::RefHet{2}, 0.5, 0.4)},
         estimate(Tag::AltHet{1, 2}, 0.475, 0.3)},
        // Supports 0.7 and 0.5: the better supported heterozygote stands alone, wherever it is in the list.
        {{estimate(Tag::RefHet{1}, 0.3), estimate(Tag::RefHet{2}, 0.5)}, estimate(Tag::RefHet{1}, 0.3)},
        {{estimate(Tag::RefHet{2}, 0.5), estimate(Tag::RefHet{1}, 0.3)}, estimate(Tag::RefHet{1}, 0.3)},
        // Likelihoods 0.5 and 0.3 give the RefHet of 0.3: a likelihood is one minus how well the counts fit, so
        // the smaller one goes first. Larger first would put the worse-fitting allele first, and an allele of a few
        // sequencing errors would then hide a real heterozygote.
        {{estimate(Tag::RefHet{1}, 0.5), estimate(Tag::RefHet{2}, 0.3)}, estimate(Tag::RefHet{2}, 0.3)},
        {{estimate(Tag::HomAlt{3}, 0.4), estimate(Tag::RefHet{1}, 0.6)}, estimate(Tag::AltHet{1, 3}, 0.5)},
        // Supports 0.8 and 0.4: a ratio of exactly 0.5 does not combine.
        {{estimate(Tag::HomAlt{3}, 0.2), estimate(Tag::RefHet{1}, 0.6)}, estimate(Tag::HomAlt{3}, 0.2)},
        {{estimate(Tag::HomAlt{3}, 0.0), estimate(Tag::RefHet{1}, 0.0)}, estimate(Tag::AltHet{1, 3}, 0.0)},
        // No support on either side: the ratio is undefined, which combines a heterozygote with a homozygote.
        {{estimate(Tag::RefHet{1}, 1.0), estimate(Tag::HomAlt{2}, 1.0)}, estimate(Tag::AltHet{1, 2}, 1.0)},
        {{estimate(Tag::HomAlt{2}, 0.01), estimate(Tag::HomAlt{1}, 0.9)}, estimate(Tag::AltHet{1, 2}, 0.455)},
        // A homozygote never combines with an allele found absent.
        {{estimate(Tag::HomRef{}, 0.9), estimate(Tag::HomAlt{1}, 0.9)}, estimate(Tag::HomAlt{1}, 0.9)},
        // An allele whose few reads read as errors does not hide a well supported heterozygote, nor does an allele
        // without reads in its counts, however sure that estimate is.
        {{estimate(Tag::HomRef{}, 0.98), estimate(Tag::RefHet{2}, 0.0)}, estimate(Tag::RefHet{2}, 0.0)},
        {{estimate(Tag::HomRef{}, 0.0), estimate(Tag::RefHet{2}, 0.4)}, estimate(Tag::RefHet{2}, 0.4)},
        {{estimate(Tag::HomRef{}, 0.0), estimate(Tag::HomRef{}, 0.5)}, estimate(Tag::HomRef{}, 0.0)},
        // Only the two best supported estimates count.
        {{estimate(Tag::RefHet{1}, 0.5), estimate(Tag::RefHet{2}, 0.5), estimate(Tag::RefHet{3}, 0.9)},
         estimate(Tag::AltHet{1, 2}, 0.5)},
    };
    for (const auto& c : cases) {
        std::vector<EstimatedGenotype> estimates = c.estimates;
        const auto chosen = choose_estimate(estimates);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->genotype, c.expected->genotype) << debug_string(*chosen);
        EXPECT_NEAR(chosen->likelihood.value(), c.expected->likelihood.value(), 1e-12) << debug_string(*chosen);
        EXPECT_NEAR(chosen->confidence.value(), c.expected->confidence.value(), 1e-12) << debug_string(*chosen);
    }
}

PileupMetrics record(Base reference, std::optional<Base> before, std::optional<Base> after,
                     const std::vector<pileup::SimpleRead>& reads) {
    auto metrics = PileupMetrics::create(make_pileup(reference, before, after, reads));
    if (!metrics.ok()) throw std::runtime_error(metrics.error().one_line());
    return std::move(metrics).value();
}

void call_all(PileupMetrics& m, std::optional<double> score = std::nullopt) {
    for (Alt& alt : m.alts) {
        alt.call = AltCall::RealVariant{};
        alt.filters.ml = score;
    }
}

TEST(EstimateGenotype, UsesTheStrandCountsWithoutACalledAllele) {
    PileupMetrics m = record(Base::C, Base::A, Base::G, {});
    EXPECT_EQ(m.estimate_genotype(std::nullopt, kNovaseq), std::nullopt);

    m.pos_metrics.extended.methylation_strand_info = {0, 0, 20, 0};
    const auto homref = m.estimate_genotype(std::nullopt, kNovaseq);
    ASSERT_TRUE(homref.has_value());
    EXPECT_EQ(homref->genotype, GenotypeTag(GenotypeTag::HomRef{}));
    EXPECT_NEAR(homref->likelihood.value(), 0.0, 1e-12);
    EXPECT_NEAR(homref->confidence.value(), std::pow(0.5, 20), 1e-12);

    // Evidence of a variant still gives HomRef, with that computation's numbers.
    m.pos_metrics.extended.methylation_strand_info = {0, 0, 0, 12};
    const auto still_homref = m.estimate_genotype(std::nullopt, kNovaseq);
    ASSERT_TRUE(still_homref.has_value());
    EXPECT_EQ(still_homref->genotype, GenotypeTag(GenotypeTag::HomRef{}));
}

TEST(EstimateGenotype, CountsOnlyUnconvertibleReadsAtCpGs) {
    // A C>T at the C of a CpG: only OB reads count; the OT T reads are methylation.
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::C, Strand::OT, 5);
    add_reads(reads, Base::T, Strand::OT, 10);
    add_reads(reads, Base::C, Strand::OB, 6);
    add_reads(reads, Base::T, Strand::OB, 6);
    PileupMetrics m = record(Base::C, Base::A, Base::G, reads);
    call_all(m);
    const auto het = m.estimate_genotype(std::nullopt, kNovaseq);
    ASSERT_TRUE(het.has_value());
    EXPECT_EQ(het->genotype, GenotypeTag(GenotypeTag::RefHet{1}));
    EXPECT_NEAR(het->likelihood.value(), 0.0, 1e-12);

    // Without OB reads the only allele has no counts: no genotype.
    std::vector<pileup::SimpleRead> ot_only;
    add_reads(ot_only, Base::C, Strand::OT, 5);
    add_reads(ot_only, Base::T, Strand::OT, 5);
    PileupMetrics no_ob = record(Base::C, Base::A, Base::G, ot_only);
    call_all(no_ob);
    EXPECT_EQ(no_ob.estimate_genotype(std::nullopt, kNovaseq), std::nullopt);
}

TEST(EstimateGenotype, LogsAnAlleleLeftOutAtDebugLevel) {
    // A C>T at the C of a CpG with no OB reads has no counts to estimate from.
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::C, Strand::OT, 5);
    add_reads(reads, Base::T, Strand::OT, 5);
    PileupMetrics m = record(Base::C, Base::A, Base::G, reads);
    call_all(m);
    const auto run = [&] { EXPECT_EQ(m.estimate_genotype(std::nullopt, kNovaseq), std::nullopt); };
    const std::string log = test_support::captured_log("meltova=debug", run);
    EXPECT_NE(log.find("Allele left out of the genotype"), std::string::npos) << log;
    EXPECT_NE(log.find("No ref or alt read counts, cannot compute likelihood"), std::string::npos) << log;
    EXPECT_EQ(test_support::captured_log("meltova=info", run), "");
}

TEST(EstimateGenotype, CountsTheFormedCpGOnItsUnconvertibleStrand) {
    // Reference T before a G; allele C makes a CpG: the reference is counted on OB only.
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::T, Strand::OT, 9);  // could be methylated C of the new CpG
    add_reads(reads, Base::C, Strand::OT, 1);
    add_reads(reads, Base::C, Strand::OB, 8);
    PileupMetrics m = record(Base::T, Base::A, Base::G, reads);
    call_all(m);
    ASSERT_EQ(m.alts[0].metrics.denovo, FormsDenovo::ThisBecomesC);
    const auto homalt = m.estimate_genotype(std::nullopt, kNovaseq);
    ASSERT_TRUE(homalt.has_value());
    EXPECT_EQ(homalt->genotype, GenotypeTag(GenotypeTag::HomAlt{1}));
}

TEST(EstimateGenotype, CountsReadsOfUnknownStrandOnlyWhereAllReadsCount) {
    using Tag = GenotypeTag;
    const struct {
        const char* name;
        Base reference;
        std::optional<Base> after;
        Base allele;
        std::optional<GenotypeTag> expected;
    } cases[] = {
        {"no CpG: reference and allele from all reads", Base::A, Base::T, Base::G, Tag::RefHet{1}},
        {"C of a CpG, allele G: the allele from all reads", Base::C, Base::G, Base::G, Tag::HomAlt{1}},
        {"C of a CpG, allele T: OB reads only", Base::C, Base::G, Base::T, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<pileup::SimpleRead> reads;
        add_reads(reads, c.reference, Strand::Unknown, 10);
        add_reads(reads, c.allele, Strand::Unknown, 10);
        PileupMetrics m = record(c.reference, Base::A, c.after, reads);
        call_all(m);
        const auto genotype = m.estimate_genotype(std::nullopt, kNovaseq);
        ASSERT_EQ(genotype.has_value(), c.expected.has_value()) << c.name;
        if (genotype) {
            EXPECT_EQ(genotype->genotype, *c.expected) << c.name << ": " << debug_string(*genotype);
        }
    }
}

TEST(EstimateGenotype, CountsReadsOfBaseNAsTheReferenceOnlyWhereTheReferenceIsN) {
    const struct {
        Base reference;
        GenotypeTag expected;
    } cases[] = {
        {Base::N, GenotypeTag::RefHet{1}},  // ten reads of the reference, ten of the allele
        {Base::C, GenotypeTag::HomAlt{1}},  // the N reads count for neither
    };
    for (const auto& c : cases) {
        std::vector<pileup::SimpleRead> reads;
        add_reads(reads, Base::N, Strand::OT, 10);
        add_reads(reads, Base::A, Strand::OT, 10);
        PileupMetrics m = record(c.reference, Base::A, Base::A, reads);
        call_all(m);
        ASSERT_EQ(m.alts.size(), 1u);
        const auto genotype = m.estimate_genotype(std::nullopt, kNovaseq);
        ASSERT_TRUE(genotype.has_value()) << types::to_string(c.reference);
        EXPECT_EQ(genotype->genotype, c.expected) << types::to_string(c.reference) << ": " << debug_string(*genotype);
    }
}

TEST(EstimateGenotype, AppliesTheScoreThreshold) {
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::A, Strand::OT, 10);
    add_reads(reads, Base::G, Strand::OT, 10);
    const struct {
        std::optional<double> score;
        std::optional<double> threshold;
        bool genotyped;
    } cases[] = {
        {0.5, 0.5, true},
        {0.49, 0.5, false},
        {std::nullopt, 0.5, false},
        {std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        PileupMetrics m = record(Base::A, Base::T, Base::T, reads);
        call_all(m, c.score);
        m.pos_metrics.extended.methylation_strand_info = {0, 0, 20, 0};  // not used once an allele is called
        EXPECT_EQ(m.estimate_genotype(c.threshold, kNovaseq).has_value(), c.genotyped);
    }
}

TEST(EstimateGenotype, CombinesTwoCalledAllelesIntoAnAltHet) {
    std::vector<pileup::SimpleRead> reads;
    add_reads(reads, Base::G, Strand::OT, 10);
    add_reads(reads, Base::T, Strand::OT, 10);
    PileupMetrics m = record(Base::A, Base::T, Base::T, reads);
    call_all(m);
    const auto genotype = m.estimate_genotype(std::nullopt, kNovaseq);
    ASSERT_TRUE(genotype.has_value());
    EXPECT_EQ(genotype->genotype, GenotypeTag(GenotypeTag::AltHet{1, 2}));
}

TEST(EstimateGenotype, KeepsTheBestSupportedAlleles) {
    using Tag = GenotypeTag;
    const struct {
        const char* name;
        Base reference;
        std::optional<Base> before;
        std::optional<Base> after;
        std::vector<std::tuple<Base, Strand, int>> reads;
        GenotypeTag expected;
    } cases[] = {
        // A heterozygous G beside a T of one read that reads as an error: the G stays in the genotype.
        {"het beside an error allele",
         Base::A,
         Base::T,
         Base::T,
         {{Base::A, Strand::OT, 8},
          {Base::A, Strand::OB, 7},
          {Base::G, Strand::OT, 8},
          {Base::G, Strand::OB, 7},
          {Base::T, Strand::OT, 1}},
         Tag::RefHet{1}},
        // The G of a CpG with alleles A and C and no G left: A is homozygous on OT, C balanced against the OB A reads
        // that may be methylated G; together they are the genotype.
        {"two alleles at the G of a CpG",
         Base::G,
         Base::C,
         Base::A,
         {{Base::A, Strand::OT, 9}, {Base::C, Strand::OT, 5}, {Base::A, Strand::OB, 9}, {Base::C, Strand::OB, 6}},
         Tag::AltHet{1, 2}},
        // The C of a CpG with alleles T and G and no C left: the OT T reads are the T allele's, not methylated
        // reference, so G is counted on OB alone.
        {"two alleles at the C of a CpG",
         Base::C,
         Base::A,
         Base::G,
         {{Base::T, Strand::OT, 10}, {Base::G, Strand::OT, 7}, {Base::G, Strand::OB, 10}, {Base::T, Strand::OB, 9}},
         Tag::AltHet{1, 2}},
        // A reference T before a G with alleles G and C: the C makes a CpG and shows as T on OT when methylated, so
        // the G is counted on OB alone.
        {"an allele beside one that makes a CpG",
         Base::T,
         Base::G,
         Base::G,
         {{Base::G, Strand::OT, 11}, {Base::T, Strand::OT, 9}, {Base::C, Strand::OB, 2}, {Base::G, Strand::OB, 8}},
         Tag::AltHet{1, 2}},
        // A reference C after a C with a G that makes a CpG and an A that shows only on OB, where the G reads as A
        // when methylated: on OT the A has no reads, and the genotype is that of the G.
        {"an allele that is the methylated form of another",
         Base::C,
         Base::C,
         Base::T,
         {{Base::G, Strand::OT, 3}, {Base::C, Strand::OT, 6}, {Base::A, Strand::OB, 7}, {Base::C, Strand::OB, 1}},
         Tag::RefHet{1}},
    };
    for (const auto& c : cases) {
        std::vector<pileup::SimpleRead> reads;
        for (const auto& [base, strand, n] : c.reads) add_reads(reads, base, strand, n);
        PileupMetrics m = record(c.reference, c.before, c.after, reads);
        call_all(m);
        const auto genotype = m.estimate_genotype(std::nullopt, kNovaseq);
        ASSERT_TRUE(genotype.has_value()) << c.name;
        EXPECT_EQ(genotype->genotype, c.expected) << c.name << ": " << debug_string(*genotype);
    }
}

}  // namespace
}  // namespace meltova::metrics
