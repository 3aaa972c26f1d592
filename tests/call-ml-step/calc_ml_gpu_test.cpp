/*
 * Checks the GPU scoring path of the ML step against the CPU path (`add_ml_metrics_vec`) on random
 * and hand-built segments, and skips every test when no Vulkan device is found. `gpu_scored` and
 * `cpu_scored` each score with a fresh `SegmentRows`. `expect_same_scores` compares the two
 * results allele by allele, and two counters report how many alleles were scored or carry a given
 * filter. The tests cover batch splitting, leaving forks without rows alone, failed batches and
 * the CPU fallback in `score_segment`. They also check the debug log for rows that cannot be
 * built.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/process/calc_ml/calc_ml.hpp"
#include "gpu_fixtures.hpp"
#include "segment_fixtures.hpp"
#include "support/log_capture.hpp"

namespace meltova::process::calc_ml {
namespace {

using calc_ml_test::allele_spec;
using calc_ml_test::at;
using calc_ml_test::gpu_forks;
using calc_ml_test::kRef;
using calc_ml_test::random_model;
using calc_ml_test::random_segment;
using calc_ml_test::state_with;
using metrics::InCpG;
using ml_test::AlleleSpec;
using types::Base;

// f32 features and f32 tree sums on the GPU against f32 features and f64 sums on the CPU, through Platt slopes
// near 12: differences stay near 1e-6.
constexpr double kTolerance = 1e-5;

// The GPU path with rows of its own, as a new worker's.
Status gpu_scored(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model,
                  ml::GpuMeltovaModel& forks) {
    SegmentRows rows;
    // The Status is returned unchecked so that tests can assert on failures as well as on success.
    return batch_add_ml_metrics(records, model, forks, rows);
}

// The records scored on the CPU path alone.
std::vector<metrics::PileupMetrics> cpu_scored(std::vector<metrics::PileupMetrics> records,
                                               const ml::MachineLearning& model) {
    // The records are taken by value, so the caller's vector stays unscored for the GPU run, and
    // the rows are separate so neither path sees the other's blocks.
    SegmentRows rows;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(add_ml_metrics_vec(records, model, rows).ok());
    return records;
}

// Same alleles, same scores within f32 tolerance, same filters except where the score lies within the tolerance of
// the threshold.
void expect_same_scores(const std::vector<metrics::PileupMetrics>& gpu, const std::vector<metrics::PileupMetrics>& cpu,
                        double threshold) {
    // The sizes are ASSERTed because a mismatch would make the indexing below run out of range.
    ASSERT_EQ(gpu.size(), cpu.size());
    for (std::size_t i = 0; i < gpu.size(); ++i) {
        ASSERT_EQ(gpu[i].alts.size(), cpu[i].alts.size());
        for (std::size_t k = 0; k < gpu[i].alts.size(); ++k) {
            const metrics::AltFilters& g = gpu[i].alts[k].filters;
            const metrics::AltFilters& c = cpu[i].alts[k].filters;
            // Whether an allele was scored must match exactly; alleles left unscored (pre_ml or no
            // row) compare their whole filter set.
            ASSERT_EQ(g.ml.has_value(), c.ml.has_value()) << i << "/" << k;
            if (!c.ml) {
                EXPECT_EQ(g.filters, c.filters) << i << "/" << k;
                continue;
            }
            EXPECT_NEAR(*g.ml, *c.ml, kTolerance) << i << "/" << k;
            // Filters are compared only when the score is clear of the threshold: with threshold
            // 0.5 and a CPU score of 0.500004, the f32 GPU sum may land at 0.499998 and add
            // low_ml_score legitimately.
            if (std::abs(*c.ml - threshold) > kTolerance) {
                EXPECT_EQ(g.filters, c.filters) << i << "/" << k;
            }
        }
    }
}

// Counts every allele that received a score, passing or failing.
std::size_t count_scored(const std::vector<metrics::PileupMetrics>& records) {
    std::size_t scored = 0;
    for (const auto& record : records) {
        for (const auto& alt : record.alts) scored += alt.filters.ml.has_value() ? 1 : 0;
    }
    return scored;
}

// Counts the occurrences of filter `id` across all alleles of all records.
std::size_t count_filter(const std::vector<metrics::PileupMetrics>& records, std::string_view id) {
    std::size_t found = 0;
    for (const auto& record : records) {
        for (const auto& alt : record.alts) {
            for (const auto& filter : alt.filters.filters.filters) found += filter == id ? 1 : 0;
        }
    }
    return found;
}

// A fork whose forest has a width no feature row has: any batch submitted to it fails.
grovekit::GpuForest unusable_fork() {
    return calc_ml_test::fork(calc_ml_test::upload(grovekit::testing::random_flat_forest(2, 7, 3, 3, 9)), 1000);
}

class GpuScoring : public ::testing::Test {
  protected:
    // Skipping in SetUp stops the test body from running on machines without a GPU.
    void SetUp() override { SKIP_WITHOUT_GPU(); }
};

TEST_F(GpuScoring, MatchesTheCpuPath) {
    const ml::MachineLearning model = state_with(random_model(), 0.5);
    std::vector<metrics::PileupMetrics> records = random_segment(3000, 17);
    // Taken before the GPU run, because scoring writes into `records` in place.
    const std::vector<metrics::PileupMetrics> cpu = cpu_scored(records, model);
    std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model);

    ASSERT_TRUE(gpu_scored(records, model, *slot).ok());
    expect_same_scores(records, cpu, model.threshold);
    // More scored alleles than records shows that positions with several alleles are exercised.
    EXPECT_GT(count_scored(records), 3000U);
    // Both filters must appear often, so the comparison covers pre_ml and failing alleles and not
    // only passing ones.
    EXPECT_GT(count_filter(records, "pre_ml"), 100U);
    EXPECT_GT(count_filter(records, "low_ml_score"), 100U);
}

TEST_F(GpuScoring, SplitsTheRowsIntoPassesOfTheForksBatchSize) {
    const ml::MachineLearning model = state_with(random_model(), 0.5);
    // Batches of 100 rows: every forest needs several passes, and the forests need different numbers of them.
    std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model, 100);
    // Confirms that the fork really took the requested batch size before the counts below are
    // judged against it.
    ASSERT_EQ(slot->cpg.max_samples(), 100U);
    // The counts cover one row, one below, exactly at and one above the batch size, and a count
    // spanning many passes; each count also seeds its own segment.
    for (const std::size_t count : {1, 99, 100, 101, 1234}) {
        std::vector<metrics::PileupMetrics> records = random_segment(count, count);
        const std::vector<metrics::PileupMetrics> cpu = cpu_scored(records, model);
        ASSERT_TRUE(gpu_scored(records, model, *slot).ok()) << count;
        expect_same_scores(records, cpu, model.threshold);
    }
}

TEST_F(GpuScoring, SubmitsNothingToTheForksOfForestsWithoutRows) {
    const ml::MachineLearning model = state_with(random_model(), 0.5);
    // 1000 CpG candidates in batches of 400: passes of 400, 400 and 200 rows, all on the CpG fork.
    std::vector<metrics::PileupMetrics> records;
    // Positions step by two from 1000, so no candidate is adjacent to another, and the varying
    // depth keeps the rows from being identical.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        AlleleSpec spec = allele_spec(Base::T);
        spec.depth = i % 17;
        records.push_back(at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {spec}), 1000 + 2 * i));
    }
    const std::vector<metrics::PileupMetrics> cpu = cpu_scored(records, model);
    std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model, 400);
    // Both non-CpG forks fail any batch, so the run succeeds only if nothing at all is submitted
    // to them.
    slot->denovo = unusable_fork();
    slot->others = unusable_fork();

    const Status scored = gpu_scored(records, model, *slot);
    ASSERT_TRUE(scored.ok()) << scored.error().one_line();
    expect_same_scores(records, cpu, model.threshold);
    // Every one of the 1000 candidates must come back scored from the CpG fork.
    EXPECT_EQ(count_scored(records), 1000U);
}

TEST_F(GpuScoring, LeavesTheRecordsUnchangedWhenABatchFails) {
    const ml::MachineLearning model = state_with(random_model(), 0.5);
    std::vector<metrics::PileupMetrics> records = random_segment(500, 23);
    // A copy to prove that a failed run writes nothing into the records.
    const std::vector<metrics::PileupMetrics> before = records;
    std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model);
    // The random segment has rows for the others forest, so their batch fails on this fork.
    slot->others = unusable_fork();

    const Status scored = gpu_scored(records, model, *slot);
    ASSERT_FALSE(scored.ok());
    // The message shows that the failure came from the width check of the broken fork.
    EXPECT_EQ(scored.error().message(), "X.ncols()=54 must equal n_features=7");
    // No allele is scored or filtered, even by forests whose batches succeeded.
    EXPECT_EQ(records, before);
}

// A random segment followed by `cpg` CpG candidates.
std::vector<metrics::PileupMetrics> segment_with_cpg_candidates(std::size_t cpg) {
    // Candidates start 10 past the last random record and step by two, so none is adjacent to it
    // or to each other; `ot` and `position` vary so the rows differ.
    std::vector<metrics::PileupMetrics> records = random_segment(2000, 29);
    const std::uint32_t end = records.back().pileup.pos;
    for (std::uint32_t i = 0; i < cpg; ++i) {
        AlleleSpec spec = allele_spec(Base::T);
        spec.ot = i % 13;
        spec.position = (i % 7) / 7.0;
        records.push_back(at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {spec}), end + 10 + 2 * i));
    }
    return records;
}

TEST_F(GpuScoring, FallsBackToTheCpuWhenTheGpuFails) {
    const ml::MachineLearning model = state_with(random_model(), 0.5);
    // The extra CpG candidates make sure the CpG fork has a batch to hold back in the time-out
    // case.
    const std::vector<metrics::PileupMetrics> segment = segment_with_cpg_candidates(200);
    const std::vector<metrics::PileupMetrics> cpu = cpu_scored(segment, model);

    // Each case breaks a fresh slot in one way and names the error text the warning must carry.
    const struct {
        const char* name;
        void (*break_slot)(ml::GpuMeltovaModel&);
        const char* error;
    } cases[] = {
        {"submit fails", [](ml::GpuMeltovaModel& slot) { slot.others = unusable_fork(); },
         "error=X.ncols()=54 must equal n_features=7"},
        // The CpG batch is held back, so it is still waiting when a zero time-out expires.
        {"time-out",
         [](ml::GpuMeltovaModel& slot) {
             slot.cpg.set_timeout(std::chrono::nanoseconds(0));
             EXPECT_TRUE(slot.cpg.hold_batches().ok());
         },
         "error=GPU timed out during inference"},
    };
    // Every case starts from a fresh slot and a fresh copy of the segment, so no state survives
    // from the previous case.
    for (const auto& c : cases) {
        std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model);
        c.break_slot(*slot);
        std::vector<metrics::PileupMetrics> records = segment;
        // The log is captured at warn level, where the fallback warning is written.
        const std::string log = test_support::captured_log("warn", [&] {
            SegmentRows rows;
            // `score_segment` tries the GPU slot first and must still return ok after falling
            // back.
            const Status scored = score_segment(records, model, slot, rows);
            EXPECT_TRUE(scored.ok()) << c.name;
        });
        // Held batches are released after scoring so that the fork can finish them; this must
        // succeed in both cases.
        EXPECT_TRUE(slot->cpg.release_batches().ok()) << c.name;
        EXPECT_NE(log.find("failed to calculate ML score on GPU, falling back to CPU"), std::string::npos)
            << c.name << "\n"
            << log;
        EXPECT_NE(log.find(c.error), std::string::npos) << c.name << "\n" << log;
        // Exactly the CPU result: no allele marked twice.
        EXPECT_EQ(records, cpu) << c.name;
    }
}

TEST_F(GpuScoring, LogsARowThatCannotBeBuilt) {
    // With a threshold of 0.1, the neighbour record at 301 is scored.
    const ml::MachineLearning model = state_with(ml_test::small_model(), 0.1);
    // At 300, a de novo C whose next record (301) has a reference C instead of a G, so its row
    // cannot be built; 301 itself is scorable; 400 has a NaN entropy.
    std::vector<metrics::PileupMetrics> records = {
        at(ml_test::position('T', "AATGC", 10, InCpG::No, kRef,
                             {allele_spec(Base::C, metrics::FormsDenovo::ThisBecomesC)}),
           300),
        at(ml_test::position('C', "ATCGA", 10, InCpG::No, kRef, {allele_spec(Base::A)}), 301),
        at(ml_test::position('C', "ACCGA", 10, InCpG::C, kRef, {allele_spec(Base::T)}, 60.0, 0,
                             std::numeric_limits<double>::quiet_NaN()),
           400),
    };
    std::optional<ml::GpuMeltovaModel> slot = gpu_forks(*model.model);
    const std::string log =
        test_support::captured_log("meltova=debug", [&] { EXPECT_TRUE(gpu_scored(records, model, *slot).ok()); });
    // The unbuildable allele gets neither a score nor a filter.
    EXPECT_FALSE(records[0].alts[0].filters.ml.has_value());
    EXPECT_TRUE(records[0].alts[0].filters.filters.filters.empty());
    EXPECT_TRUE(records[1].alts[0].filters.ml.has_value());
    EXPECT_FALSE(records[2].alts[0].filters.ml.has_value());
    // The NaN row is likewise left unscored and unfiltered.
    EXPECT_TRUE(records[2].alts[0].filters.filters.filters.empty());
    EXPECT_NE(log.find("Failed to calculate features for ML prediction "
                       "error=Failed to calculate adjacent features for de-novo CpG\n"),
              std::string::npos)
        << log;
    // Searching only past the de novo failure line finds no second failure message, so the NaN row
    // was not logged as a feature failure.
    EXPECT_EQ(log.find("Failed to calculate features for ML prediction", log.find("de-novo CpG\n")), std::string::npos)
        << "a NaN row is skipped silently\n"
        << log;
}

}  // namespace
}  // namespace meltova::process::calc_ml
