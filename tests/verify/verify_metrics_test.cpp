// Overlaps, precision and recall, the category entries and the methylation comparison.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "verify/methylation_comparison.hpp"
#include "verify/variant_metrics.hpp"

namespace meltova::verify {
namespace {

using types::Base;

// Every key sits on chr1 with reference C, so two keys built here differ only in position or in
// the alt, which defaults to T.
FullPositionKey snv(std::int64_t pos, Base alt = Base::T) { return {"chr1", pos, Base::C, alt}; }

// Every key is tagged Other: the overlap and metric tests look only at the keys, and the category
// test builds its own tagged maps.
KeySet keys(std::initializer_list<std::int64_t> positions) {
    KeySet out;
    for (const std::int64_t pos : positions) out.emplace(snv(pos), VariantCategory::Other);
    return out;
}

// The seven buckets come out in the order the next test's comment gives, so one vector comparison
// checks them all and a failure prints every count.
std::vector<std::uint64_t> counts(const VariantOverlap& o) {
    return {o.truth_only,           o.predictions_only,           o.competitor_only, o.truth_and_predictions,
            o.truth_and_competitor, o.predictions_and_competitor, o.all_three};
}

TEST(Overlap, PutsEachKeyIntoOneBucket) {
    // Order: truth_only, predictions_only, competitor_only, T∩P, T∩C, P∩C, all three.
    const KeySet p = keys({1, 2, 3, 4});
    const KeySet t = keys({1, 2, 5, 6});
    const KeySet c = keys({2, 3, 6, 7, 8});
    // With all three sets, 5 is truth only, 4 predictions only, 7 and 8 competitor only, 1 truth
    // and predictions, 6 truth and competitor, 3 predictions and competitor, and 2 is in all
    // three; each key of the union lands in exactly one bucket.
    EXPECT_EQ(counts(count_overlap(p, &t, &c)), (std::vector<std::uint64_t>{1, 1, 2, 1, 1, 1, 1}));
    // A null competitor counts as an empty set: 5 and 6 become truth only, 3 and 4 predictions
    // only, 1 and 2 truth and predictions, and every competitor bucket stays zero.
    EXPECT_EQ(counts(count_overlap(p, &t, nullptr)), (std::vector<std::uint64_t>{2, 2, 0, 2, 0, 0, 0}));
    // A null truth likewise: 1 and 4 are predictions only, 6, 7 and 8 competitor only, and 2 and 3
    // predictions and competitor.
    EXPECT_EQ(counts(count_overlap(p, nullptr, &c)), (std::vector<std::uint64_t>{0, 2, 3, 0, 0, 2, 0}));
}

TEST(Metrics, CountsMatchesOfAllFourKeyFields) {
    struct Case {
        KeySet predicted;
        KeySet truth;
        VariantMetrics expected;
    };
    // First case traced: predictions 1 to 3 against truth 2 to 5 give tp 2 (2 and 3), fp 1 (1) and
    // fn 2 (4 and 5), so precision 2/3, recall 2/4 and fn_rate 2/4. The second case shows that a
    // call at the same position with another alt is no match. The empty sides show that a zero
    // denominator gives 0 rather than NaN, with fn_rate 1 when nothing is predicted and 0 when the
    // truth is empty.
    const std::vector<Case> cases = {
        {keys({1, 2, 3}), keys({2, 3, 4, 5}), {2.0 / 3, 0.5, 2 * (2.0 / 3) * 0.5 / (2.0 / 3 + 0.5), 2, 1, 2, 0.5}},
        {{{snv(1, Base::A), VariantCategory::Other}},
         {{snv(1, Base::G), VariantCategory::Other}},
         {0.0, 0.0, 0.0, 0, 1, 1, 1.0}},
        {{}, keys({1, 2}), {0.0, 0.0, 0.0, 0, 0, 2, 1.0}},
        {keys({1}), {}, {0.0, 0.0, 0.0, 0, 1, 0, 0.0}},
        {keys({1, 2}), keys({1, 2}), {1.0, 1.0, 1.0, 2, 0, 0, 0.0}},
    };
    // Each field is checked on its own so a failure names it; EXPECT_DOUBLE_EQ allows a few units
    // in the last place, enough for f1 computed in another order.
    for (const Case& c : cases) {
        const VariantMetrics m = compute_metrics(c.predicted, c.truth);
        EXPECT_DOUBLE_EQ(m.precision, c.expected.precision);
        EXPECT_DOUBLE_EQ(m.recall, c.expected.recall);
        EXPECT_DOUBLE_EQ(m.f1, c.expected.f1);
        EXPECT_EQ(m.tp, c.expected.tp);
        EXPECT_EQ(m.fp, c.expected.fp);
        EXPECT_EQ(m.fn_count, c.expected.fn_count);
        EXPECT_DOUBLE_EQ(m.fn_rate, c.expected.fn_rate);
    }
}

// Predictions hold CpG at 1 and 2 and Other at 3; the competitor holds CpG at 1 and DeNovo at 9.
// With a truth, each of the three categories present on either side gets an entry.
TEST(Categories, GiveEachSidePrecisionAgainstTheWholeTruthAndTheirOverlap) {
    const VariantMap predictions = {
        {snv(1), VariantCategory::CpG}, {snv(2), VariantCategory::CpG}, {snv(3), VariantCategory::Other}};
    const VariantMap competitor = {{snv(1), VariantCategory::CpG}, {snv(9), VariantCategory::DeNovo}};
    // The truth keys are tagged Other, yet they match the CpG predictions at 1: each category is
    // scored against the whole truth, not against a truth split by category.
    const KeySet truth = keys({1, 3, 9});

    const auto with_truth = category_entries(split_by_category(predictions), split_by_category(competitor), &truth);
    ASSERT_EQ(with_truth.size(), 3u);
    const CategoryMetrics& cpg = with_truth.at(VariantCategory::CpG);
    ASSERT_TRUE(cpg.predictions_vs_truth && cpg.competitor_vs_truth && cpg.overlap);
    EXPECT_EQ(cpg.predictions_vs_truth->n, 2u);
    // Of the two CpG predictions, 1 is in the truth and 2 is not: tp 1, fp 1, precision 1/2. The
    // overlap compares only the CpG sides, so 2 is predictions only and 1 is shared.
    EXPECT_EQ(cpg.predictions_vs_truth->tp, 1u);
    EXPECT_EQ(cpg.predictions_vs_truth->fp, 1u);
    EXPECT_DOUBLE_EQ(cpg.predictions_vs_truth->precision, 0.5);
    EXPECT_EQ(cpg.overlap->pred_only, 1u);
    EXPECT_EQ(cpg.overlap->pred_and_comp, 1u);
    EXPECT_EQ(cpg.overlap->comp_only, 0u);
    // A category only the competitor has: its precision alone.
    const CategoryMetrics& denovo = with_truth.at(VariantCategory::DeNovo);
    // DeNovo has no predictions, so it has neither a predictions score nor an overlap; its one
    // competitor key, 9, is in the truth, which gives precision 1.
    EXPECT_FALSE(denovo.predictions_vs_truth || denovo.overlap);
    ASSERT_TRUE(denovo.competitor_vs_truth);
    EXPECT_DOUBLE_EQ(denovo.competitor_vs_truth->precision, 1.0);
    // Other exists only in the predictions, so it has no overlap either.
    EXPECT_FALSE(with_truth.at(VariantCategory::Other).overlap);

    // Without a truth only the categories both sides have remain, with their overlap.
    const auto without_truth = category_entries(split_by_category(predictions), split_by_category(competitor), nullptr);
    // Only CpG appears on both sides, so the other two categories drop out.
    ASSERT_EQ(without_truth.size(), 1u);
    EXPECT_TRUE(without_truth.at(VariantCategory::CpG).overlap);
    EXPECT_FALSE(without_truth.at(VariantCategory::CpG).predictions_vs_truth);
}

// The defaults make a CpG position that is neither de novo nor a variant; these flags decide which
// extra density grids a pair joins.
BetaRecord beta(std::int64_t pos, double value, bool cpg = true, bool cpg_novo = false, bool variant = false) {
    return BetaRecord{"chr1", pos, value, cpg, cpg_novo, variant};
}

TEST(MethylationComparison, AgreesWithPythonStatistics) {
    BetaList predictions, competitor;
    std::string xs, ys;
    for (int i = 0; i < 300; ++i) {
        // x is the fractional part of i times a constant, so it stays in [0, 1); y adds at most
        // 0.2 of sine noise and is clamped back into [0, 1].
        const double x = std::fmod(i * 0.6180339887, 1.0);
        const double y = std::clamp(x + std::sin(i * 1.7) * 0.2, 0.0, 1.0);
        predictions.push_back(beta(i, x));
        competitor.push_back(beta(i, y));
        // fmt prints each double in the shortest form that reads back to the same value, so Python
        // works on exactly the numbers the C++ side compared; that is what lets the tolerance be
        // 1e-12.
        xs += fmt::format("{},", x);
        ys += fmt::format("{},", y);
    }
    const MethylationComparison m = compare_methylation(predictions, competitor);
    // repr also prints floats that read back exactly. The shell gets the script wrapped in single
    // quotes, so the script must contain none.
    const std::string script = fmt::format(
        "import statistics as s; x=[{}]; y=[{}]; r=s.correlation(x,y); "
        "print(repr(r), repr(r*r), repr(s.fmean(abs(a-b) for a,b in zip(x,y))))",
        xs, ys);
    const auto python = test_support::run_command("/usr/bin/python3 -c '" + script + "'");
    ASSERT_EQ(python.status, 0);
    std::istringstream values(python.output);
    double r = 0, r2 = 0, mad = 0;
    // The three numbers arrive separated by spaces, in the order they were printed.
    values >> r >> r2 >> mad;
    EXPECT_NEAR(m.pearson_r, r, 1e-12);
    EXPECT_NEAR(m.r_squared, r2, 1e-12);
    EXPECT_NEAR(m.mean_abs_diff, mad, 1e-12);
    EXPECT_EQ(m.n_compared, 300u);
    ASSERT_TRUE(m.density && m.diff_histogram);
    std::uint64_t total = 0;
    // Each compared pair falls into one cell, so the cells sum to n_compared; 40000 cells are 200
    // bins a side, the range of beta_bin checked below.
    for (const std::uint32_t count : m.density->counts) total += count;
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(m.density->counts.size(), 40000u);
    EXPECT_EQ(m.diff_histogram->counts.size(), 80u);
}

TEST(MethylationComparison, KeepsTheFirstBetaOfAPositionAndCountsUnmatchedRecords) {
    // Two predictions records at position 1 (one per allele, as with `call --all`), a competitor duplicate at 2.
    const BetaList predictions = {beta(1, 0.2), beta(1, 0.9), beta(2, 0.5), beta(3, 0.5), beta(4, 0.1)};
    // If the first competitor value at 2, 0.1, were the one kept, the difference there would be
    // 0.4 and the mean 0.3. Positions 3 and 4 are predictions only, and 5 and 6 competitor only.
    const BetaList competitor = {beta(1, 0.4), beta(2, 0.1), beta(2, 0.7), beta(5, 0.3), beta(6, 0.3)};
    const MethylationComparison m = compare_methylation(predictions, competitor);
    EXPECT_EQ(m.n_compared, 2u);
    EXPECT_EQ(m.n_predictions_only, 2u);
    EXPECT_EQ(m.n_competitor_only, 2u);
    // Pairs (0.2, 0.4) and (0.5, 0.7): the last competitor record of a position is the one compared.
    EXPECT_NEAR(m.mean_abs_diff, 0.2, 1e-12);
    // Two points always lie on a line, and here both values rise together, so r is exactly 1.
    EXPECT_NEAR(m.pearson_r, 1.0, 1e-12);
}

TEST(MethylationComparison, RoutesPairsByTheirFlagsAndBinsTheEdges) {
    const BetaList predictions = {beta(1, 1.0, true, true, true), beta(2, 0.0, true, false, false),
                                  beta(3, 0.5, false, false, false)};
    const BetaList competitor = {beta(1, 1.0), beta(2, 0.0), beta(3, 0.5)};
    // The competitor records carry only default flags, so here the de novo and variant grids are
    // reached through the predictions' flags. The first pair is de novo and a variant, the second
    // is a CpG without a variant, and the third is neither and joins only the overall grid.
    const MethylationComparison m = compare_methylation(predictions, competitor);
    EXPECT_EQ(m.n_compared, 3u);
    EXPECT_EQ(m.mean_abs_diff, 0.0);
    ASSERT_TRUE(m.density_denovo && m.density_denovo_variant && m.density_cpg && m.density_cpg_no_variant);
    EXPECT_FALSE(m.density_denovo_no_variant || m.density_cpg_variant);
    // A beta of 1.0 clamps into bin 199 and 0.5 falls into bin 100; the cell index is row times
    // 200 plus column.
    EXPECT_EQ(m.density_denovo->counts[199 * 200 + 199], 1u);
    EXPECT_EQ(m.density_cpg->counts[0], 1u);
    EXPECT_EQ(m.density->counts[100 * 200 + 100], 1u);
    ASSERT_TRUE(m.diff_histogram);
    // Every difference is zero, so max_diff is 0 and all three pairs land in the first of the 80
    // difference bins.
    EXPECT_EQ(m.diff_histogram->max_diff, 0.0);
    EXPECT_EQ(m.diff_histogram->counts[0], 3u);
}

TEST(MethylationComparison, HasNoGridsWithoutAMatchAndNoCorrelationForOnePair) {
    const MethylationComparison none = compare_methylation({beta(1, 0.5)}, {beta(2, 0.5)});
    EXPECT_EQ(none.n_compared, 0u);
    // Positions 1 and 2 never pair, so no grid is built and every statistic is NaN rather than 0.
    EXPECT_FALSE(none.density || none.diff_histogram || none.density_cpg);
    EXPECT_TRUE(std::isnan(none.pearson_r) && std::isnan(none.r_squared) && std::isnan(none.mean_abs_diff));
    // A single pair has no variance, so r and R² stay NaN, while the mean difference is exactly
    // 0.5 − 0.25.
    const MethylationComparison one = compare_methylation({beta(1, 0.5)}, {beta(1, 0.25)});
    EXPECT_TRUE(std::isnan(one.pearson_r));
    EXPECT_TRUE(std::isnan(one.r_squared));
    EXPECT_EQ(one.mean_abs_diff, 0.25);
    ASSERT_TRUE(one.diff_histogram);
    // The only difference is also the largest, and it lands in the last bin, 79; with a maximum of
    // 0, as above, the pairs landed in bin 0.
    EXPECT_EQ(one.diff_histogram->counts[79], 1u);
}

// Pairs given as (predictions, competitor) betas at successive positions.
MethylationComparison compare_pairs(const std::vector<std::pair<double, double>>& pairs) {
    // Pair i gets position i on both sides with the default flags, so every pair is compared.
    BetaList predictions, competitor;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        predictions.push_back(beta(static_cast<std::int64_t>(i), pairs[i].first));
        competitor.push_back(beta(static_cast<std::int64_t>(i), pairs[i].second));
    }
    return compare_methylation(predictions, competitor);
}

TEST(MethylationComparison, LeavesTheCorrelationUndefinedWhenASideDoesNotVary) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pairs;
        double mean_abs_diff;
    };
    // 0.1 three times has a mean of 0.10000000000000002: its sum of squares is not zero.
    const Case cases[] = {
        {"every value the same", {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}, 0.0},
        {"constant predictions", {{0.1, 0.2}, {0.1, 0.6}, {0.1, 0.9}}, 0.46666666666666667},
        {"constant competitor", {{0.2, 0.1}, {0.6, 0.1}, {0.9, 0.1}}, 0.46666666666666667},
    };
    // A constant side must give NaN for r and R² even though its computed spread is not exactly
    // zero. The mean difference of the second case is (0.1 + 0.5 + 0.8) / 3, and the grids are
    // built all the same.
    for (const Case& c : cases) {
        const MethylationComparison m = compare_pairs(c.pairs);
        EXPECT_TRUE(std::isnan(m.pearson_r)) << c.name << ": " << m.pearson_r;
        EXPECT_TRUE(std::isnan(m.r_squared)) << c.name << ": " << m.r_squared;
        EXPECT_NEAR(m.mean_abs_diff, c.mean_abs_diff, 1e-12) << c.name;
        EXPECT_TRUE(m.density && m.diff_histogram) << c.name;
    }
    // Two varying pairs are enough for a defined r: they fall on a line of negative slope, which
    // gives −1 and R² 1.
    const MethylationComparison two = compare_pairs({{0.1, 0.9}, {0.2, 0.8}});
    EXPECT_NEAR(two.pearson_r, -1.0, 1e-12);
    EXPECT_NEAR(two.r_squared, 1.0, 1e-12);
}

TEST(BetaBins, TruncateAndClamp) {
    const std::vector<std::pair<double, std::size_t>> cases = {{0.0, 0},   {0.5, 100}, {0.999, 199},      {1.0, 199},
                                                               {7.0, 199}, {-0.3, 0},  {std::nan(""), 0}, {0.0049, 0}};
    // The cases show 200 bins of width 0.005. 0.5 maps to 100, 0.0049 to 0 and 0.999 truncates to
    // 199, while 1.0, 7.0, a negative value and NaN are clamped into 0 or 199.
    for (const auto& [value, bin] : cases) EXPECT_EQ(beta_bin(value), bin) << value;
}

}  // namespace
}  // namespace meltova::verify
