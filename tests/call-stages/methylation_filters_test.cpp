/*
 * Tests the methylation evidence filters. Each case places one allele at a position with a given
 * CpG role and depth and lists the filter ids that `filters::add_filters` returns. Only a T at a
 * CpG C, or an A at a CpG G, is tested. Range limits are inclusive, and NaN inputs add no ids.
 */
#include "call/methylation_filters/methylation_filters.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_records.hpp"

namespace meltova::methylation {
namespace {

using namespace call_stages_testing;

using Ids = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct EvidenceCase {
    const char* what;
    InCpG cpg;
    std::uint32_t position_depth;
    AlleleSpec allele;
    Ids expected;
};

// The allele's metrics are passed beside the record rather than added to it, so the position depth
// given here is the one the filters read.
Ids filter(const ThresholdParams& params, InCpG cpg, std::uint32_t depth, const AlleleSpec& spec) {
    const PileupMetrics record = position({.cpg = cpg, .depth = depth});
    const metrics::AlleleMetrics metrics = allele(spec);
    const metrics::Filters filters = filters::add_filters(params, {record, metrics});
    EXPECT_FALSE(filters.other_pos_in_denovo_passes);
    return ids(filters);
}

TEST(MethylationFilters, TestOnlyEvidenceAllelesAgainstStrictThresholds) {
    // Fails depth, frequency and read position at once, so an empty result shows that the allele
    // was not tested at all.
    const AlleleSpec bad{.base = Base::T, .depth = 1, .frequency = 0.01, .position_in_read = 0.95};
    const std::vector<EvidenceCase> cases = {
        {"good T at a CpG C", InCpG::C, 20, {.base = Base::T}, {}},
        {"G at a CpG C is no evidence", InCpG::C, 20, {.base = Base::G, .depth = 1, .frequency = 0.01}, {}},
        {"T at a CpG G is no evidence", InCpG::G, 20, bad, {}},
        {"T outside a reference CpG is no evidence", InCpG::No, 20, bad, {}},
        {"de novo T outside a reference CpG is no evidence",
         InCpG::No,
         20,
         {.base = Base::T, .depth = 1, .frequency = 0.01, .denovo = FormsDenovo::ThisBecomesC},
         {}},
        {"A at a CpG G is evidence",
         InCpG::G,
         20,
         {.base = Base::A, .depth = 1, .frequency = 0.05},
         {"lowDp", "m_vaf", "m_bq_ratio"}},
        {"depth at the minimum", InCpG::C, 6, {.base = Base::T, .depth = 3}, {}},
        {"depth below the minimum", InCpG::C, 4, {.base = Base::T, .depth = 2}, {"lowDp"}},
        {"depth at the maximum", InCpG::C, 1000, {.base = Base::T, .depth = 1000}, {}},
        {"depth above the maximum", InCpG::C, 1001, {.base = Base::T, .depth = 1001}, {"m_highDp"}},
        {"frequency at the minimum", InCpG::C, 20, {.base = Base::T, .frequency = 0.2}, {}},
        {"frequency below the minimum", InCpG::C, 20, {.base = Base::T, .frequency = 0.19}, {"m_vaf"}},
        {"read position at the low end", InCpG::C, 20, {.base = Base::T, .position_in_read = 0.2}, {}},
        {"read position at the high end", InCpG::C, 20, {.base = Base::T, .position_in_read = 0.8}, {}},
        {"read position below the range", InCpG::C, 20, {.base = Base::T, .position_in_read = 0.19}, {"m_pos"}},
        {"read position above the range", InCpG::C, 20, {.base = Base::T, .position_in_read = 0.81}, {"m_pos"}},
        {"read position not a number", InCpG::C, 20, {.base = Base::T, .position_in_read = kNaN}, {}},
        // (10 * 30 + 1) / (40 * 30 + 1) = 0.2506: the position's depth and quality, not the reference allele's.
        {"quality ratio below the minimum",
         InCpG::C,
         40,
         {.base = Base::T, .depth = 10, .frequency = 0.25},
         {"m_bq_ratio"}},
        {"quality ratio not a number", InCpG::C, 40, {.base = Base::T, .depth = 10, .baseq = kNaN}, {}},
    };
    for (const EvidenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Default thresholds throughout; the last test changes two of them.
        EXPECT_EQ(filter(ThresholdParams{}, c.cpg, c.position_depth, c.allele), c.expected);
    }
}

TEST(MethylationFilters, ListAllFiveIdsInTheirFixedOrder) {
    // A low depth above the maximum coverage fails both depth tests.
    ThresholdParams params;
    // With a minimum of 5, an allele depth of 2 gives "lowDp". With a maximum of 1, a depth of 40
    // gives "m_highDp". A frequency of 0.05 and a read position of 0.9 add "m_vaf" and "m_pos".
    params.m_min_depth = 5;
    params.m_max_coverage = 1;
    EXPECT_EQ(filter(params, InCpG::C, 40, {.base = Base::T, .depth = 2, .frequency = 0.05, .position_in_read = 0.9}),
              (Ids{"lowDp", "m_vaf", "m_bq_ratio", "m_pos", "m_highDp"}));
}

}  // namespace
}  // namespace meltova::methylation
