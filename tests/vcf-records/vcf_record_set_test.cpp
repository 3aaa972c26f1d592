/*
 * Tests to_vcf_records and VcfRecordSet::assign, which turn one position's pileup metrics into a
 * main record plus extra records, by querying the records with bcftools-style format strings and
 * comparing the text. The genotype estimator is replaced by fixed_estimate. It returns whatever
 * next_estimate holds and stores the error model it was given in asked_model, so a test sets
 * next_estimate before building a set. The test fixture clears next_estimate before each test.
 * written() bundles building, selecting records with kAll and querying, and turns a failed build
 * into a single "error: " line so failures compare like output.
 */
#include "vcf/vcf_record_set.hpp"

#include <gtest/gtest.h>

#include "records_fixture.hpp"

namespace meltova::vcf_record {
namespace {

using namespace meltova::vcf_records_testing;
using metrics::EstimatedGenotype;
using metrics::GenotypeTag;
using record_filters::RecordFilters;
using variant_calling::ErrorModel;

// The estimate the next record set is built with, and the error model the estimate was last asked for.
std::optional<EstimatedGenotype> next_estimate;
// asked_model is never reset between tests, so a test that reads it must first build a set itself.
std::optional<ErrorModel> asked_model;

// Stands in for the genotype estimator: it ignores the metrics and the optional value, records the
// model and returns next_estimate unchanged. An empty next_estimate therefore means no estimate,
// and the tests then expect GT 0/0.
std::optional<EstimatedGenotype> fixed_estimate(const PileupMetrics&, std::optional<double>, const ErrorModel& model) {
    asked_model = model;
    return next_estimate;
}

// Every estimate shares the same two probabilities, and the tests expect 0.1 to appear as GL 10
// and 0.01 as GC 20.
EstimatedGenotype estimate(GenotypeTag tag) {
    return {tag, Probability::new_panicky(0.1), Probability::new_panicky(0.01)};
}

const ErrorModel kNovaseq = ErrorModel::instrument(ErrorModel::Kind::Novaseq6000);
// Passed to to_vec to include the extra records; RecordFilters{} keeps only the main record, as
// ShowOnlyTheMainRecordWithoutAll checks.
constexpr RecordFilters kAll{true, false};
// The doubled backslashes keep backslash-t and backslash-n as two-character escapes in the format
// text, in bcftools query style.
constexpr const char* kColumns = "%POS\\t%ALT\\t%QUAL\\t%FILTER[\\t%GT]\\n";

// The bcftools columns POS, ALT, QUAL, FILTER and GT of every record of the set.
std::vector<std::string> written(const PileupMetrics& metrics, std::optional<double> threshold = std::nullopt,
                                 const ErrorModel& model = kNovaseq, const char* format = kColumns) {
    auto set = to_vcf_records(metrics, threshold, model, &fixed_estimate);
    // A failed build becomes a one-element vector holding the error's one-line text, so error
    // cases compare with EXPECT_EQ just like output lines.
    if (!set.ok()) return {"error: " + set.error().one_line()};
    // With kAll the main record comes first and the extras follow, so each set yields one line per
    // record in that order.
    const auto records = set->to_vec(kAll);
    return query({records.begin(), records.end()}, format);
}

class RecordSets : public ::testing::Test {
  protected:
    // Clears the estimate so a test that sets none takes the no-estimate path; asked_model keeps
    // whatever an earlier test stored.
    void SetUp() override { next_estimate.reset(); }
};

// A covered position with no alts gives one reference record: ALT '.', QUAL at the cap 99 and
// FILTER PASS. The second format shows AF missing, AD 10, the CpG flag set and SC5 ATCGA.
TEST_F(RecordSets, WriteACoveredCpGWithoutAltsAsOnePassingReferenceRecord) {
    EXPECT_EQ(written(position()), (std::vector<std::string>{"101\t.\t99\tPASS\t0/0"}));
    EXPECT_EQ(written(position(), std::nullopt, kNovaseq, "%INFO/AF|%INFO/AD|%INFO/CPG|%INFO/SC5[|%ML|%DP|%GL|%GC]\\n"),
              (std::vector<std::string>{".|10|1|ATCGA|.|10|99|99"}));
}

// The best real-variant score, 0.9, gives QUAL 10, the same value ml_qual(0.9) returns in
// RecordQual; the unscored G alt is written as ML 0.
TEST_F(RecordSets, TakeTheMainQualFromTheBestScoreOfTheRealVariants) {
    const auto metrics = position({alt(Base::A, AltCall::RealVariant{}, 0.9), alt(Base::G, AltCall::RealVariant{})});
    EXPECT_EQ(written(metrics), (std::vector<std::string>{"101\tA,G\t10\tPASS\t0/0"}));
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "%INFO/AD|%INFO/AF[|%ML]\\n"),
              (std::vector<std::string>{"6,2,2|0.2,0.2|0.9,0"}));
}

// Without scores the QUAL comes from the error model and the depth. Novaseq over 30 reads gives
// 44, a custom rate of 0.5 over 0 reads gives 3, and a rate of 0 gives the cap 99.
TEST_F(RecordSets, TakeTheMainQualFromTheErrorRateOverTheDepthWithoutScores) {
    const struct {
        ErrorModel model;
        std::uint32_t depth;
        const char* qual;
    } cases[] = {{kNovaseq, 30, "44"}, {ErrorModel::custom(0.5), 0, "3"}, {ErrorModel::custom(0.0), 10, "99"}};
    for (const auto& c : cases) {
        // The position is built with at least two reads, and then only pos_metrics.depth takes the
        // case's value, so a depth of 0 reaches the QUAL computation.
        auto metrics = position({alt(Base::T, AltCall::RealVariant{})}, std::max<std::uint32_t>(c.depth, 2));
        metrics.pos_metrics.depth = c.depth;
        EXPECT_EQ(written(metrics, std::nullopt, c.model),
                  (std::vector<std::string>{std::string("101\tT\t") + c.qual + "\tPASS\t0/0"}))
            << c.model.debug_string();
    }
}

// A read error and a methylation-evidence alt each get an extra record after the main one, the
// evidence record first although its alt is listed second. With threshold 0.5 the unscored T also
// gets low_ml_score. Both extras carry the position filter lowDp and their own alt filter, while
// the main record stays PASS. The G record's QUAL 20 comes from its 0.99 score.
TEST_F(RecordSets, GiveMethylationEvidenceAndReadErrorsRecordsOfTheirOwnWithTheirFilters) {
    auto metrics = position({alt(Base::G, AltCall::ReadError{}, 0.99, {"m_pos"}),
                             alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C}, std::nullopt, {"m_vaf"})});
    metrics.pos_filters.filters.push_back("lowDp");
    EXPECT_EQ(written(metrics, 0.5),
              (std::vector<std::string>{"101\t.\t99\tPASS\t0/0", "101\tT\t0\tlow_ml_score;lowDp;m_vaf\t0/0",
                                        "101\tG\t20\tlowDp;m_pos\t0/0"}));
    // Without a threshold and without alt filters, the evidence record gets FILTER '.' rather than
    // low_ml_score, and QUAL 0.
    const auto plain = position({alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C})});
    EXPECT_EQ(written(plain), (std::vector<std::string>{"101\t.\t99\tPASS\t0/0", "101\tT\t0\t.\t0/0"}));
}

// The threshold is inclusive: a score equal to 0.5 keeps FILTER '.', while 0.49 and a missing
// score are both marked low_ml_score.
TEST_F(RecordSets, MarkLowScoresOnlyBelowTheThreshold) {
    const struct {
        std::optional<double> score;
        const char* filter;
    } cases[] = {{0.5, "."}, {0.49, "low_ml_score"}, {std::nullopt, "low_ml_score"}};
    for (const auto& c : cases) {
        const auto metrics = position({alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C}, c.score)});
        const auto lines = written(metrics, 0.5, kNovaseq, "%FILTER\\n");
        // The first line is the main record and the second is the evidence record, whose filter is
        // checked.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.filter) << c.score.value_or(-1);
    }
}

// extras() holds records for both non-real alts, evidence T before read error A, and the default
// RecordFilters keeps the main record only. For an uncovered position even the main record is
// dropped.
TEST_F(RecordSets, ShowOnlyTheMainRecordWithoutAll) {
    const auto metrics =
        position({alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C}), alt(Base::A, AltCall::ReadError{})});
    auto set = to_vcf_records(metrics, std::nullopt, kNovaseq, &fixed_estimate);
    ASSERT_TRUE(set.ok());
    ASSERT_EQ(set->extras().size(), 2u);
    EXPECT_EQ(set->extras()[0].fixed.alts.front(), "T");
    // Records holds pointers, so these comparisons show that to_vec returns the addresses of
    // main() and extras() entries themselves.
    EXPECT_EQ(set->to_vec(RecordFilters{}), (VcfRecordSet::Records{&set->main()}));
    EXPECT_EQ(set->to_vec(kAll), (VcfRecordSet::Records{&set->main(), &set->extras()[0], &set->extras()[1]}));
    auto uncovered = metrics;
    uncovered.tags.covered = false;
    auto bare = to_vcf_records(uncovered, std::nullopt, kNovaseq, &fixed_estimate);
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare->to_vec(RecordFilters{}).empty());
}

TEST_F(RecordSets, NumberGenotypeAllelesWithinEachRecord) {
    const auto metrics = position({alt(Base::G, AltCall::ReadError{}), alt(Base::T, AltCall::RealVariant{})});
    // HomAlt{2} names the position's second alt, T, which is the only ALT of the main record and
    // so is written 1/1. The read error G's extra record stays 0/0.
    next_estimate = estimate(GenotypeTag::HomAlt{2});
    EXPECT_EQ(written(metrics), (std::vector<std::string>{"101\tT\t40\tPASS\t1/1", "101\tG\t0\t.\t0/0"}));
    // Both records carry the estimate's GL 10 and GC 20.
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "[%GL|%GC]\\n"), (std::vector<std::string>{"10|20", "10|20"}));

    const auto three = position({alt(Base::A, AltCall::RealVariant{}), alt(Base::G, AltCall::ReadError{}),
                                 alt(Base::T, AltCall::RealVariant{})});
    // The estimate names real variants only; naming the read error G shows how the extra record counts its allele.
    const struct {
        GenotypeTag tag;
        const char* main;
        const char* extra;
    } cases[] = {{GenotypeTag::HomRef{}, "0/0", "0/0"},      {GenotypeTag::RefHet{3}, "0/2", "0/0"},
                 {GenotypeTag::RefHet{2}, "0/0", "0/1"},     {GenotypeTag::HomAlt{1}, "1/1", "0/0"},
                 {GenotypeTag::alt_het(1, 3), "1/2", "0/0"}, {GenotypeTag::alt_het(2, 3), "0/2", "0/1"},
                 {GenotypeTag::AltHet{3, 1}, "1/2", "0/0"},  {GenotypeTag::RefHet{7}, "0/0", "0/0"}};
    // In the three-alt position the main record's ALTs are A and T, numbered 1 and 2, while G's
    // extra record numbers G as 1. So RefHet{3} (T) becomes 0/2, RefHet{2} (G) is 0/0 in the main
    // record and 0/1 in the extra, and AltHet{3,1} is written 1/2. RefHet{7}, beyond the three
    // alts, leaves both records 0/0.
    for (const auto& c : cases) {
        next_estimate = estimate(c.tag);
        const auto lines = written(three, std::nullopt, kNovaseq, "[%GT]\\n");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.main) << metrics::debug_string(c.tag);
        EXPECT_EQ(lines[1], c.extra) << metrics::debug_string(c.tag);
    }
}

// The run's Miseq model changes the QUAL (38 here, against Novaseq's 44 over 30 reads in the QUAL
// test), but asked_model shows the genotype is still estimated with Novaseq.
TEST_F(RecordSets, EstimateTheGenotypeWithNovaseqWhateverTheRunsModel) {
    const auto metrics = position({alt(Base::T, AltCall::RealVariant{})}, 30);
    next_estimate = estimate(GenotypeTag::RefHet{1});
    EXPECT_EQ(written(metrics, std::nullopt, ErrorModel::instrument(ErrorModel::Kind::Miseq), "%QUAL[\t%GT\t%GL]\\n"),
              (std::vector<std::string>{"38\t0/1\t10"}));
    EXPECT_EQ(asked_model, kNovaseq);
}

// An Uncalled alt fails the whole build with a message that gives position 100 while POS is
// written as 101. An estimate naming allele 1 twice fails too, and only that message's prefix is
// checked.
TEST_F(RecordSets, FailForAnUncalledAltOrAGenotypeNamingOneAlleleTwice) {
    EXPECT_EQ(written(position({alt(Base::T, AltCall::RealVariant{}), alt(Base::G, AltCall::Uncalled{})})),
              (std::vector<std::string>{"error: Alt G at position 100 is Uncalled - this should not happen"}));
    next_estimate = estimate(GenotypeTag::AltHet{1, 1});
    const auto lines = written(position({alt(Base::T, AltCall::RealVariant{})}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error: Genotype with two different alleles expect, but got `1` twice.", 0), 0u)
        << lines[0];
}

// M5mC is written for a CpG position. With InCpG::No both M5mC and the CPG flag are missing, until
// a methylation-evidence alt brings M5mC back on the main record while its own extra record leaves
// it missing.
TEST_F(RecordSets, WriteTheMethylationCallWhereACpGOrEvidenceIsInvolved) {
    auto metrics = position();
    metrics.pos_metrics.extended.methylated = metrics::Methylated::OriginalCpG{Probability::new_panicky(0.25)};
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "[%M5mC]\\n"), (std::vector<std::string>{"0.25"}));
    metrics.pos_metrics.cpg = metrics::InCpG::No;
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "[%M5mC]|%INFO/CPG\\n"), (std::vector<std::string>{".|."}));
    metrics.alts.push_back(alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C}));
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "[%M5mC]\\n"), (std::vector<std::string>{"0.25", "."}));
}

// With denovo_cpg set and the alt becoming G, the main record's candidate is C to G. As a partner
// only, the candidate keeps C with no second base and CPGnovo is written; once neither tag is set
// CPGnovo is missing.
TEST_F(RecordSets, FlagDeNovoCpGsAndTheirPartners) {
    auto metrics = position({alt(Base::G, AltCall::RealVariant{})});
    metrics.alts[0].metrics.denovo = metrics::FormsDenovo::ThisBecomesG;
    metrics.tags.denovo_cpg = true;
    auto set = to_vcf_records(metrics, std::nullopt, kNovaseq, &fixed_estimate);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->main().info.denovo_cpg, (DeNovoCpGCandidate{Base::C, Base::G}));
    metrics.tags.denovo_cpg = false;
    metrics.tags.denovo_cpg_partner = true;
    metrics.alts[0].metrics.denovo = metrics::FormsDenovo::No;
    set = to_vcf_records(metrics, std::nullopt, kNovaseq, &fixed_estimate);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->main().info.denovo_cpg, (DeNovoCpGCandidate{Base::C, std::nullopt}));
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "%INFO/CPGnovo\\n"), (std::vector<std::string>{"1"}));
    metrics.tags.denovo_cpg_partner = false;
    EXPECT_EQ(written(metrics, std::nullopt, kNovaseq, "%INFO/CPGnovo\\n"), (std::vector<std::string>{"."}));
}

// One VcfRecordSet is assigned different positions in turn, with repeats, and each time it must
// query exactly like a freshly built set. So no info, filters, extras, de novo flag or methylation
// may survive from an earlier position. A failed assign must leave the set empty.
TEST_F(RecordSets, KeepNothingOfAnEarlierPositionWhenOneSetIsReused) {
    auto denovo = position({alt(Base::G, AltCall::RealVariant{}, 0.8)});
    denovo.alts[0].metrics.denovo = metrics::FormsDenovo::ThisBecomesG;
    denovo.tags.denovo_cpg = true;
    denovo.pos_metrics.extended.methylated = metrics::Methylated::OriginalCpG{Probability::new_panicky(0.5)};
    auto extras = position({alt(Base::T, AltCall::MethylationEvidenceOnly{Base::C}, 0.3),
                            alt(Base::A, AltCall::ReadError{}), alt(Base::G, AltCall::RealVariant{})});
    auto bare = position();
    bare.pos_metrics.cpg = metrics::InCpG::No;
    // Each shape is followed by every other shape at least once, so leftovers from any of them
    // would show.
    const std::vector<const PileupMetrics*> order = {&denovo, &extras, &bare, &extras, &denovo, &bare};
    const std::string columns =
        "%POS\t%REF\t%ALT\t%QUAL\t%FILTER\t%INFO/AD\t%INFO/AF\t%INFO/CPG\t%INFO/CPGnovo\t%INFO/ENT100"
        "[\t%GT\t%M5mC\t%ML\t%GL]\n";

    VcfRecordSet reused;
    for (const PileupMetrics* metrics : order) {
        next_estimate = estimate(GenotypeTag::RefHet{1});
        ASSERT_TRUE(reused.assign(*metrics, 0.5, kNovaseq, &fixed_estimate).ok());
        const auto records = reused.to_vec(kAll);
        EXPECT_EQ(query({records.begin(), records.end()}, columns), written(*metrics, 0.5, kNovaseq, columns.c_str()));
    }
    const PileupMetrics uncalled = position({alt(Base::A, AltCall::Uncalled{})});
    EXPECT_FALSE(reused.assign(uncalled, 0.5, kNovaseq, &fixed_estimate).ok());
    EXPECT_TRUE(reused.to_vec(kAll).empty());
}

// ml_qual caps 1.0 at 99 and gives 0.9 as 10; qual_from_phred turns negatives and NaN into 0 and
// rounds 2.5 up to 3.
TEST(RecordQual, ClampsAndRoundsScores) {
    EXPECT_EQ(ml_qual(1.0), 99);
    EXPECT_EQ(ml_qual(0.0), 0);
    EXPECT_EQ(ml_qual(0.9), 10);
    EXPECT_EQ(qual_from_phred(-3), 0);
    EXPECT_EQ(qual_from_phred(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(qual_from_phred(2.5), 3);
}

}  // namespace
}  // namespace meltova::vcf_record
