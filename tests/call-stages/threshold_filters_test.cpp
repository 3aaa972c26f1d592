/*
 * Checks apply_threshold_filters on hand-built positions: each case builds a PileupMetrics from a
 * PositionSpec, runs the filters with default or adjusted parameters, and compares the FILTER ids
 * left on the position and on each alternative allele. The cases pin which ids appear, the order
 * in which they follow the ids that scoring already left, and that no id is added twice. ids()
 * turns each list into strings so that whole lists compare in one expectation.
 */
#include "call/threshold_filters/threshold_filters.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_records.hpp"

namespace meltova::threshold_filters {
namespace {

using namespace call_stages_testing;

using Ids = std::vector<std::string>;

// One table row: a label for the trace, the position to build, the ids expected on the position,
// and one expected id list per alternative allele in the order of the alts.
struct ThresholdCase {
    const char* what;
    PositionSpec position;
    Ids position_ids;
    std::vector<Ids> allele_ids;
};

TEST(ThresholdFilters, AddDepthMethylationAndDeNovoIds) {
    const std::vector<ThresholdCase> cases = {
        {"depth at the minimum, no alleles", {.depth = 3}, {}, {}},
        {"depth one below the minimum, no alleles", {.depth = 2}, {"lowDp"}, {}},
        {"low-depth evidence carries lowDp once",
         {.cpg = InCpG::C, .depth = 20, .alts = {{.allele = {.base = Base::T, .depth = 2}}}},
         {},
         {{"lowDp", "m_bq_ratio"}}},
        {"neither evidence nor de novo: at most lowDp",
         {.reference = Base::A,
          .depth = 20,
          .alts = {{.allele = {.base = Base::G, .depth = 1, .frequency = 0.01}},
                   {.allele = {.base = Base::T, .depth = 10, .frequency = 0.01}}}},
         {},
         {{"lowDp"}, {}}},
        {"the position list never takes allele ids",
         {.reference = Base::A,
          .depth = 2,
          .alts = {{.allele = {.base = Base::C, .depth = 1, .frequency = 0.5, .denovo = FormsDenovo::ThisBecomesC}}}},
         {"lowDp"},
         {{"lowDp", "dnCpG_lowDp"}}},
        {"scoring ids stay first and are not repeated",
         {.cpg = InCpG::C,
          .depth = 20,
          .alts = {{.allele = {.base = Base::T, .depth = 2}, .filters = {"low_ml_score", "lowDp"}}}},
         {},
         {{"low_ml_score", "lowDp", "m_bq_ratio"}}},
    };
    // Default variant-calling parameters; the first two rows show that their minimum depth lets 3
    // pass and gives 2 the lowDp id.
    const variant_calling::VariantCallingParams variant_calling;
    for (const ThresholdCase& c : cases) {
        // The label is attached to every failed expectation inside the loop, so a failure names
        // its row.
        SCOPED_TRACE(c.what);
        PileupMetrics record = position(c.position);
        ASSERT_TRUE(apply_threshold_filters(record, variant_calling, {}, {}).ok());
        EXPECT_EQ(ids(record.pos_filters), c.position_ids);
        // None of these rows leaves the position's de novo pass flag set.
        EXPECT_FALSE(record.pos_filters.other_pos_in_denovo_passes);
        // The filters neither add nor remove alleles, so each expected list lines up with one alt
        // by its index.
        ASSERT_EQ(record.alts.size(), c.allele_ids.size());
        for (std::size_t i = 0; i < c.allele_ids.size(); ++i)
            EXPECT_EQ(ids(record.alts[i].filters.filters), c.allele_ids[i]) << i;
    }
}

TEST(ThresholdFilters, OrderTheIdsOfAFullyFilteredAllele) {
    // An allele failing every test; the de novo value is set by hand, as no real allele is both evidence and de novo.
    PileupMetrics record = position({.cpg = InCpG::C,
                                     .depth = 40,
                                     .alts = {{.allele = {.base = Base::T,
                                                          .depth = 1,
                                                          .baseq = 5,
                                                          .mapq = 10,
                                                          .frequency = 0.01,
                                                          .position_in_read = 0.95,
                                                          .denovo = FormsDenovo::ThisBecomesC},
                                               .ml = 0.1,
                                               .filters = {"pre_ml", "low_ml_score"}}}});
    methylation::ThresholdParams thresholds;
    // A maximum coverage of 0 makes the position depth of 40 too high, which is what adds m_highDp
    // to the allele.
    thresholds.m_max_coverage = 0;
    ASSERT_TRUE(apply_threshold_filters(record, {}, thresholds, {}).ok());
    EXPECT_EQ(ids(record.alts[0].filters.filters),
              (Ids{"pre_ml", "low_ml_score", "lowDp", "m_vaf", "m_bq_ratio", "m_pos", "m_highDp", "dnCpG_lowDp",
                   "dnCpG_bq", "dnCpG_mapq", "dnCpG_vaf"}));
    // The score that scoring left is kept as it was.
    EXPECT_EQ(record.alts[0].filters.ml, 0.1);
    // Depth 40 is above the minimum, and allele ids never reach the position's list, so the
    // position list stays empty.
    EXPECT_TRUE(ids(record.pos_filters).empty());
}

TEST(ThresholdFilters, UseTheVariantCallingMinimumDepth) {
    variant_calling::VariantCallingParams variant_calling;
    // Raising the minimum to 11 puts both the position depth and the allele depth of 10 one below
    // it, so both lists get lowDp.
    variant_calling.v_min_depth = 11;
    PileupMetrics record =
        position({.reference = Base::A, .depth = 10, .alts = {{.allele = {.base = Base::G, .depth = 10}}}});
    ASSERT_TRUE(apply_threshold_filters(record, variant_calling, {}, {}).ok());
    EXPECT_EQ(ids(record.pos_filters), Ids{"lowDp"});
    EXPECT_EQ(ids(record.alts[0].filters.filters), Ids{"lowDp"});
}

}  // namespace
}  // namespace meltova::threshold_filters
