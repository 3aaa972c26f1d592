/*
 * Tests the ML scoring step on the CPU path: `score` calls `score_segment` with an empty GPU slot,
 * and some tests call `add_ml_metrics_vec` directly. Hand-built positions check the choice of
 * forest and Platt pair per allele, the pre_ml qualification limits, threshold ties, unscored
 * alleles and their log lines, and the choice of neighbours by position and contig. Random
 * segments check that block scoring equals one `model.predict` per allele and that a reused
 * `SegmentRows` leaks nothing between segments. `failing_cut` is tested for the mean bound it
 * proves. A separate test checks that early stopping (`exact_failing_scores = false`) keeps the
 * filters and passing scores and only raises failing scores, still below the threshold. Scoring
 * without a model and on an empty segment changes nothing.
 */
#include "call/process/calc_ml/calc_ml.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/machine_learning_params.hpp"
#include "call/process/calc_ml/failing_cut.hpp"
#include "call/process/calc_ml/scoring_rules.hpp"
#include "segment_fixtures.hpp"
#include "support/log_capture.hpp"

namespace meltova::process::calc_ml {
namespace {

using calc_ml_test::allele_spec;
using calc_ml_test::at;
using calc_ml_test::kRef;
using calc_ml_test::state_with;
using metrics::FormsDenovo;
using metrics::InCpG;
using types::Base;

// Turns filter ids into strings so they compare against literal vectors.
std::vector<std::string> filters_of(const metrics::Alt& alt) {
    std::vector<std::string> out;
    for (const auto& id : alt.filters.filters.filters) out.push_back(id.str());
    return out;
}

// Platt calibration 1/(1+exp(a·mean+b)); for example a=-1, b=0, mean 0.25 gives 1/(1+e^-0.25) ≈
// 0.562.
double calibrated(double a, double b, double mean) { return 1.0 / (1.0 + std::exp(a * mean + b)); }

// Scores on the CPU through the step, as a worker without GPU forks does.
Status score(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model) {
    // An empty optional means no GPU slot, so `score_segment` scores on the CPU.
    std::optional<ml::GpuMeltovaModel> no_gpu;
    SegmentRows rows;
    return score_segment(records, model, no_gpu, rows);
}

TEST(ScoringStep, ScoresEachAlleleWithTheForestAndPlattPairOfItsKind) {
    // Forest means: cpg 0.25, denovo 0.5, others 0.75.
    const ml::MachineLearning model = state_with(ml_test::small_model({-1, 0}, {2, -1}, {4, -1}), 0.45);
    std::vector<metrics::PileupMetrics> records = {
        at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {allele_spec(Base::T), allele_spec(Base::A)}), 100),
        at(ml_test::position('G', "CCGAT", 10, InCpG::G, kRef, {allele_spec(Base::A), allele_spec(Base::C)}), 101),
        at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef, {allele_spec(Base::C, FormsDenovo::ThisBecomesC)}),
           200),
    };
    // Each allele must get the score of the forest and Platt pair of its own kind, as the expected
    // table below works out.
    ASSERT_TRUE(score(records, model).ok());

    // Worked values: cpg ≈ 0.562, denovo is exactly 0.5 (e^0 = 1), and others = 1/(1+e^2) ≈ 0.119,
    // so only others falls below 0.45.
    const double cpg = calibrated(-1, 0, 0.25);
    const double denovo = calibrated(2, -1, 0.5);
    const double others = calibrated(4, -1, 0.75);
    ASSERT_GT(cpg, 0.45);
    ASSERT_GT(denovo, 0.45);
    ASSERT_LT(others, 0.45);
    // At the CpG C, T is the CpG allele and A is scored as others; at the CpG G, A is the CpG
    // allele and C is others; the T becoming C is de novo.
    const struct {
        std::size_t record;
        std::size_t alt;
        double score;
        std::vector<std::string> filters;
    } expected[] = {
        {0, 0, cpg, {}},    {0, 1, others, {"low_ml_score"}}, {1, 0, cpg, {}}, {1, 1, others, {"low_ml_score"}},
        {2, 0, denovo, {}},
    };
    for (const auto& e : expected) {
        const metrics::Alt& alt = records[e.record].alts[e.alt];
        ASSERT_TRUE(alt.filters.ml.has_value()) << e.record << "/" << e.alt;
        EXPECT_NEAR(*alt.filters.ml, e.score, 1e-12) << e.record << "/" << e.alt;
        EXPECT_EQ(filters_of(alt), e.filters) << e.record << "/" << e.alt;
        // The step writes only scores and filters; the call stays at its default.
        EXPECT_EQ(alt.call, metrics::AltCall()) << "the step decides no calls";
    }
}

TEST(ScoringStep, MarksEveryAlleleOfAPositionThatDoesNotQualify) {
    // The threshold is low, so a qualifying allele gets no filter and only the score's presence
    // matters.
    const ml::MachineLearning model = state_with(ml_test::small_model(), 0.1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases show that a depth of at least 2 is needed and that mapq must be strictly above
    // 5.0; NaN and 0 mapq fail.
    const struct {
        std::uint32_t depth;
        double mapq;
        bool qualifies;
    } cases[] = {
        {0, 60.0, false}, {1, 60.0, false}, {2, 60.0, true},    {10, 5.0, false},
        {10, nan, false}, {10, 0.0, false}, {10, 5.0001, true},
    };
    for (const auto& c : cases) {
        std::vector<metrics::PileupMetrics> records = {
            at(ml_test::position('A', "CGATT", c.depth, InCpG::No, kRef, {allele_spec(Base::T), allele_spec(Base::G)},
                                 c.mapq),
               50)};
        ASSERT_TRUE(score(records, model).ok());
        for (const metrics::Alt& alt : records[0].alts) {
            EXPECT_EQ(alt.filters.ml.has_value(), c.qualifies) << c.depth << " " << c.mapq;
            // Every allele of a position that does not qualify gets pre_ml and no score.
            EXPECT_EQ(filters_of(alt), c.qualifies ? std::vector<std::string>{} : std::vector<std::string>{"pre_ml"})
                << c.depth << " " << c.mapq;
        }
    }
}

TEST(ScoringStep, PassesAScoreThatEqualsTheThreshold) {
    const struct {
        double threshold;
        std::vector<std::string> filters;
    } cases[] = {{0.5, {}}, {0.4999, {}}, {0.5001, {"low_ml_score"}}, {1.0, {"low_ml_score"}}, {0.0, {}}};
    for (const auto& c : cases) {
        // Platt (0, 0) calibrates every mean to exactly 0.5.
        const ml::MachineLearning model = state_with(ml_test::small_model({}, {}, {0, 0}), c.threshold);
        std::vector<metrics::PileupMetrics> records = {
            at(ml_test::position('A', "CGATT", 10, InCpG::No, kRef, {allele_spec(Base::T)}), 7)};
        ASSERT_TRUE(score(records, model).ok());
        // Exact equality is sound here because e^0 is exactly 1.
        EXPECT_EQ(records[0].alts[0].filters.ml, 0.5) << c.threshold;
        EXPECT_EQ(filters_of(records[0].alts[0]), c.filters) << c.threshold;
    }
}

TEST(ScoringStep, LeavesAnAlleleWithoutPredictionUnscoredAndLogsIt) {
    // A threshold of 0.99 makes the scored neighbour at 301 fail, which proves that it went
    // through scoring.
    const ml::MachineLearning model = state_with(ml_test::small_model(), 0.99);
    std::vector<metrics::PileupMetrics> records = {
        // A NaN entropy makes a NaN column.
        at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {allele_spec(Base::T), allele_spec(Base::A)}, 60.0, 0,
                             std::numeric_limits<double>::quiet_NaN()),
           100),
        // A de novo C whose adjacent position has an A but is no G: its row cannot be built.
        at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef, {allele_spec(Base::C, FormsDenovo::ThisBecomesC)}),
           300),
        at(ml_test::position('C', "ATCGA", 10, InCpG::No, kRef, {allele_spec(Base::A)}), 301),
    };
    const std::string log =
        test_support::captured_log("meltova=debug", [&] { ASSERT_TRUE(score(records, model).ok()); });

    for (const metrics::Alt& alt : records[0].alts) {
        EXPECT_FALSE(alt.filters.ml.has_value());
        EXPECT_TRUE(filters_of(alt).empty());
    }
    EXPECT_FALSE(records[1].alts[0].filters.ml.has_value());
    EXPECT_TRUE(filters_of(records[1].alts[0]).empty());
    ASSERT_TRUE(records[2].alts[0].filters.ml.has_value()) << "the neighbour itself is scored";
    EXPECT_EQ(filters_of(records[2].alts[0]), std::vector<std::string>{"low_ml_score"});

    // Each unscored allele gets its own log line with its position and bases.
    for (const char* line :
         {"No ML prediction made pos=100 ref_base=C alt_base=T", "No ML prediction made pos=100 ref_base=C alt_base=A",
          "No ML prediction made pos=300 ref_base=T alt_base=C"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST(ScoringStep, HandsOnlyAdjacentRecordsOfTheSameContigToTheRows) {
    const ml::MachineLearning model = state_with(ml_test::small_model(), 0.1);
    // A de novo allele whose partner side holds a record with the partner's allele on the wrong reference base: its
    // row fails exactly when that record is given as the neighbour.
    const metrics::PileupMetrics becomes_c =
        at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef, {allele_spec(Base::C, FormsDenovo::ThisBecomesC)}), 10);
    const metrics::PileupMetrics becomes_g =
        at(ml_test::position('A', "TCAGC", 10, InCpG::No, kRef, {allele_spec(Base::G, FormsDenovo::ThisBecomesG)}), 10);
    const metrics::PileupMetrics wrong_g = ml_test::position('C', "ATCGA", 10, InCpG::No, kRef, {allele_spec(Base::A)});
    const metrics::PileupMetrics wrong_c = ml_test::position('G', "ATGCA", 10, InCpG::No, kRef, {allele_spec(Base::T)});
    const struct {
        const char* name;
        std::vector<metrics::PileupMetrics> records;
        std::size_t candidate;
        bool neighbour_used;
    } cases[] = {
        {"next adjacent", {becomes_c, at(wrong_g, 11)}, 0, true},
        {"next two on", {becomes_c, at(wrong_g, 12)}, 0, false},
        {"next on another contig", {becomes_c, at(wrong_g, 11, "chr2")}, 0, false},
        {"previous adjacent", {at(wrong_c, 9), becomes_g}, 1, true},
        {"previous two back", {at(wrong_c, 8), becomes_g}, 1, false},
        {"previous on another contig", {at(wrong_c, 9, "chr2"), becomes_g}, 1, false},
        {"alone at the vector's ends", {becomes_c}, 0, false},
    };
    // Each case is taken by value because scoring writes into its records.
    for (auto c : cases) {
        ASSERT_TRUE(score(c.records, model).ok()) << c.name;
        // The candidate is scored exactly when the bad record was not handed over as its
        // neighbour.
        EXPECT_EQ(c.records[c.candidate].alts[0].filters.ml.has_value(), !c.neighbour_used) << c.name;
    }
}

TEST(ScoringStep, ScoresWithTheSameNeighboursAsPredict) {
    const ml::MachineLearning model = state_with(calc_ml_test::random_model(), 0.5);
    std::vector<metrics::PileupMetrics> records = calc_ml_test::random_segment(400, 5);
    const std::vector<metrics::PileupMetrics> before = records;
    SegmentRows rows;
    // Scoring is done directly on the records, while `before` keeps the unscored inputs that
    // predict receives.
    ASSERT_TRUE(add_ml_metrics_vec(records, model, rows).ok());

    std::size_t scored = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A record counts as a neighbour only when its position is exactly one away.
        const auto adjacent = [&](std::size_t j, std::uint32_t pos) {
            return before[j].pileup.pos == pos ? &before[j] : nullptr;
        };
        // The index guards keep the lookups inside the vector at its first and last records.
        const metrics::PileupMetrics* prev = i > 0 ? adjacent(i - 1, before[i].pileup.pos - 1) : nullptr;
        const metrics::PileupMetrics* next =
            i + 1 < before.size() ? adjacent(i + 1, before[i].pileup.pos + 1) : nullptr;
        for (std::size_t k = 0; k < records[i].alts.size(); ++k) {
            const std::optional<double> ml = records[i].alts[k].filters.ml;
            if (!ml) continue;
            const auto expected = model.predict({before[i], before[i].alts[k].metrics}, prev, next);
            ASSERT_TRUE(expected.has_value());
            // Exact equality: block scoring must reproduce predict bit for bit, not just within a
            // tolerance.
            EXPECT_EQ(*ml, expected->score) << i << "/" << k;
            ++scored;
        }
    }
    // Guards against a segment where too few alleles are scored to prove anything.
    EXPECT_GT(scored, 300U);
}

TEST(ScoringStep, BlockScoresAndFiltersEqualThoseOfOnePredictPerAllele) {
    const ml::MachineLearning model = state_with(calc_ml_test::random_model(), 0.5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        metrics::PileupMetrics record;
    } cases[] = {
        {"cpg", at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {allele_spec(Base::T)}), 100)},
        {"cpg at the G with an others allele",
         at(ml_test::position('G', "CCGAT", 10, InCpG::G, kRef, {allele_spec(Base::A), allele_spec(Base::T)}), 101)},
        {"de novo", at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef,
                                         {allele_spec(Base::C, FormsDenovo::ThisBecomesC)}),
                       200)},
        {"others", at(ml_test::position('A', "TTAGC", 10, InCpG::No, kRef, {allele_spec(Base::G)}), 202)},
        {"NaN row", at(ml_test::position('A', "TTAAC", 10, InCpG::No, kRef, {allele_spec(Base::T)}, 60.0, 0, nan),
                       204)},
        // A de novo C whose next position holds an A on a reference C instead of a G: its row cannot be built.
        {"row not built", at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef,
                                               {allele_spec(Base::C, FormsDenovo::ThisBecomesC)}),
                             300)},
        {"neighbour of the row not built",
         at(ml_test::position('C', "ATCGA", 10, InCpG::No, kRef, {allele_spec(Base::A)}), 301)},
        {"depth below 2", at(ml_test::position('C', "ACCGA", 1, InCpG::C, kRef, {allele_spec(Base::T)}), 400)},
        {"low mapq", at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef, {allele_spec(Base::G)}, 4.0), 500)},
    };
    // The cases sit at positions chosen so that 200/202 and 300/301 are pairs the neighbour rules
    // can connect.
    std::vector<metrics::PileupMetrics> records;
    for (const auto& c : cases) records.push_back(c.record);
    const std::vector<metrics::PileupMetrics> before = records;

    // The same rows object twice: blocks kept from one segment must not leak into the next.
    SegmentRows rows;
    std::vector<metrics::PileupMetrics> other = calc_ml_test::random_segment(300, 9);
    ASSERT_TRUE(add_ml_metrics_vec(other, model, rows).ok());
    ASSERT_TRUE(add_ml_metrics_vec(records, model, rows).ok());

    for (std::size_t i = 0; i < records.size(); ++i) {
        // The library's own neighbour helpers and `qualifies` decide the inputs of each single
        // predict.
        const metrics::PileupMetrics* prev = previous_neighbour(before, i);
        const metrics::PileupMetrics* next = next_neighbour(before, i);
        const bool qualifying = qualifies(before[i]);
        for (std::size_t k = 0; k < records[i].alts.size(); ++k) {
            const metrics::Alt& alt = records[i].alts[k];
            std::vector<std::string> expected_filters;
            std::optional<double> expected_score;
            if (!qualifying) {
                expected_filters.push_back("pre_ml");
            } else if (const auto single = model.predict({before[i], before[i].alts[k].metrics}, prev, next)) {
                expected_score = single->score;
                // The negated test also fails a NaN score, while a score equal to the threshold
                // passes.
                if (!(single->score >= single->threshold)) expected_filters.push_back("low_ml_score");
            }
            EXPECT_EQ(alt.filters.ml, expected_score) << cases[i].name << " allele " << k;
            EXPECT_EQ(filters_of(alt), expected_filters) << cases[i].name << " allele " << k;
        }
    }
    // Makes sure the table really holds both scored cases (cpg, de novo) and unscored ones (NaN
    // row, row not built).
    EXPECT_TRUE(records[0].alts[0].filters.ml.has_value());
    EXPECT_TRUE(records[2].alts[0].filters.ml.has_value());
    EXPECT_FALSE(records[4].alts[0].filters.ml.has_value());
    EXPECT_FALSE(records[5].alts[0].filters.ml.has_value());
}

// `failing_cut` must return a side and a mean past which every score fails, or no cut when no such
// half-line exists; with a=0 the cut is the whole axis at an infinite mean.
TEST(FailingCut, ProvesOnlyMeansWhoseScoreFailsAndSitsJustPastTheMeetingMean) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    using Side = grovekit::MeanCut::Side;
    const struct {
        ml::PlattScaling platt;
        double threshold;
        std::optional<Side> side;  // none: no cut
    } cases[] = {
        {{-11.53, 8.82}, 0.5, Side::Below},  // the score rises with the mean
        {{-11.53, 8.82}, 0.02, Side::Below}, {{-11.53, 8.82}, 0.999, Side::Below},
        {{-11.53, 8.82}, 1.0, Side::Below},                                       // only a score rounded to 1 passes
        {{-11.53, 8.82}, 0.0, std::nullopt},                                      // every score passes
        {{12.0, -6.0}, 0.5, Side::Above},                                         // the score falls as the mean rises
        {{12.0, -6.0}, 1.0, Side::Above},    {{1e-300, 0.0}, 0.5, std::nullopt},  // a slope too flat to move the score
        {{0.0, 1.0}, 0.5, Side::Below},    // a = 0: the one score 0.269 fails everywhere
        {{0.0, -1.0}, 0.5, std::nullopt},  // a = 0: the one score 0.731 passes everywhere
        {{-11.53, kInf}, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string label =
            std::to_string(c.platt.a) + ", " + std::to_string(c.platt.b) + " at " + std::to_string(c.threshold);
        const std::optional<grovekit::MeanCut> cut = failing_cut(c.platt, c.threshold);
        ASSERT_EQ(cut.has_value(), c.side.has_value()) << label;
        if (!cut) continue;
        EXPECT_EQ(cut->side, *c.side) << label;
        // `out` points away from the passing region: -1 for a Below cut, +1 for an Above cut.
        const double out = cut->side == Side::Below ? -1.0 : 1.0;
        // With a flat slope the cut carries an infinite mean, and the steps below are taken from
        // zero instead.
        if (c.platt.a == 0.0) {
            EXPECT_EQ(cut->mean, kInf) << label;
        } else {
            // Just past the cut on the other side some mean passes (the cut gives away little), for thresholds
            // a score can meet without rounding.
            if (c.threshold < 1.0) {
                // A millionth inside the cut must already pass, so the cut gives away almost
                // nothing.
                EXPECT_GE(c.platt.probability(cut->mean - out * 1e-6), c.threshold) << label;
            }
        }
        // Every distance past the cut, from zero to infinity, must give a failing score.
        for (const double step : {0.0, 1e-12, 1e-3, 1.0, 1e6, kInf}) {
            const double mean = c.platt.a == 0.0 ? out * step : cut->mean + out * step;
            EXPECT_LT(c.platt.probability(mean), c.threshold) << label << ", " << step << " past the cut";
        }
    }
    // With a threshold of 1, a mean whose score rounds to 1 is never beyond the cut.
    const ml::PlattScaling rising{-11.53, 8.82};
    // Rising scores saturate to exactly 1.0 at a mean of 10, so that mean must lie on the passing
    // side of the threshold-1 cut.
    ASSERT_EQ(rising.probability(10.0), 1.0);
    EXPECT_GT(10.0, failing_cut(rising, 1.0)->mean);
}

TEST(ScoringStep, StopsFailingAllelesEarlyWithTheSameFiltersAndPassingScores) {
    const std::vector<metrics::PileupMetrics> segment = calc_ml_test::realistic_segment(600, 21);
    const struct {
        const char* name;
        ml::PlattScaling platt;
        std::optional<double> threshold;  // none: the median exact score, so that about half the alleles pass
    } cases[] = {
        {"rising score", {-12.0, 6.0}, std::nullopt},
        {"falling score", {12.0, -6.0}, std::nullopt},
        {"flat failing score", {0.0, 1.0}, 0.5},
        {"flat passing score", {0.0, -1.0}, 0.5},
        {"threshold 0", {-12.0, 6.0}, 0.0},
        {"threshold 1", {-12.0, 6.0}, 1.0},  // every mean fails before the first tree
    };
    for (const auto& c : cases) {
        ml::MeltovaFlatModel forests = calc_ml_test::random_model(200);
        // The same Platt pair for all three forests makes the cases depend only on the pair's
        // shape.
        forests.cpg_platt = forests.denovo_platt = forests.others_platt = c.platt;
        ml::MachineLearning exact = state_with(std::move(forests));
        std::vector<metrics::PileupMetrics> full = segment;
        if (c.threshold) {
            exact.threshold = *c.threshold;
        } else {
            ASSERT_TRUE(score(full, exact).ok());
            std::vector<double> scores;
            for (const auto& record : full) {
                for (const auto& alt : record.alts) {
                    if (alt.filters.ml) scores.push_back(*alt.filters.ml);
                }
            }
            ASSERT_GT(scores.size(), 100U);
            // `nth_element` places the median score at size/2, and using it as the threshold makes
            // about half the alleles pass.
            std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
            exact.threshold = scores[scores.size() / 2];
            // The records are reset so that the exact run at the final threshold starts unscored.
            full = segment;
        }
        ASSERT_TRUE(score(full, exact).ok());

        ml::MachineLearning bounded = state_with(calc_ml_test::random_model(200), exact.threshold);
        // `bounded` gets a copy of exact's forests, so the two runs differ only in
        // `exact_failing_scores`.
        bounded.model = std::make_unique<const ml::MeltovaFlatModel>(*exact.model);
        // False lets scoring stop an allele once it can no longer reach the threshold.
        bounded.exact_failing_scores = false;
        std::vector<metrics::PileupMetrics> early = segment;
        ASSERT_TRUE(score(early, bounded).ok());

        std::size_t passing = 0;
        std::size_t failing = 0;
        std::size_t stopped = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            for (std::size_t k = 0; k < full[i].alts.size(); ++k) {
                const metrics::Alt& want = full[i].alts[k];
                const metrics::Alt& got = early[i].alts[k];
                const std::string where = std::string(c.name) + ", record " + std::to_string(i);
                // Early stopping must never change which alleles are filtered or scored.
                ASSERT_EQ(filters_of(got), filters_of(want)) << where;
                ASSERT_EQ(got.filters.ml.has_value(), want.filters.ml.has_value()) << where;
                if (!want.filters.ml) continue;
                // Passing alleles always run every tree, so their scores must be identical.
                if (*want.filters.ml >= exact.threshold) {
                    ++passing;
                    EXPECT_EQ(got.filters.ml, want.filters.ml) << where;
                } else {
                    ++failing;
                    // A stopped allele keeps the highest score it could still have reached.
                    EXPECT_LT(*got.filters.ml, exact.threshold) << where;
                    EXPECT_GE(*got.filters.ml, *want.filters.ml) << where;
                    if (*got.filters.ml != *want.filters.ml) ++stopped;
                }
            }
        }
        // The counts are checked only for the median thresholds, where both outcomes and real
        // stopping are expected.
        if (!c.threshold) {
            EXPECT_GT(passing, 50U) << c.name;
            EXPECT_GT(failing, 50U) << c.name;
            EXPECT_GT(stopped, 20U) << c.name;
        }
    }
}

TEST(ScoringStep, WritesNothingWithoutAModel) {
    call::ml::MachineLearningParams params;
    params.no_ml = true;
    // With `no_ml` set, `init` succeeds but holds no model.
    const Result<ml::MachineLearning> model = params.init();
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    ASSERT_EQ(model->model, nullptr);

    std::vector<metrics::PileupMetrics> records = calc_ml_test::random_segment(50, 3);
    const std::vector<metrics::PileupMetrics> before = records;
    // Both `score_segment` and `add_ml_metrics_vec` must leave the records untouched when there is
    // no model.
    ASSERT_TRUE(score(records, *model).ok());
    EXPECT_EQ(records, before);
    SegmentRows rows;
    ASSERT_TRUE(add_ml_metrics_vec(records, *model, rows).ok());
    EXPECT_EQ(records, before);
}

TEST(ScoringStep, AcceptsAnEmptySegment) {
    const ml::MachineLearning model = state_with(ml_test::small_model());
    std::vector<metrics::PileupMetrics> records;
    // An empty segment is scored successfully and stays empty.
    EXPECT_TRUE(score(records, model).ok());
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace meltova::process::calc_ml
