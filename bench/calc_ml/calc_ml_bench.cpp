// Candidate alleles scored per second by the scoring step on the CPU, one thread: a segment of positions with one
// to three alternative alleles each (about a tenth not qualifying), scored with a combined model of three random
// 800-tree forests of about 4000 nodes per tree. The records' scores and filters are reset between iterations
// outside the timing.
//
//   calc_ml_bench --benchmark_filter=CpuScoringStep

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "call/process/calc_ml/calc_ml.hpp"
#include "segment_fixtures.hpp"

namespace {

using meltova::metrics::PileupMetrics;

const meltova::ml::MachineLearning& model() {
    static const meltova::ml::MachineLearning state = [] {
        meltova::ml::MeltovaFlatModel forests = meltova::calc_ml_test::random_model();
        forests.cpg = grovekit::testing::random_flat_forest(800, 55, 2000, 40, 1);
        forests.denovo = grovekit::testing::random_flat_forest(800, 56, 2000, 40, 2);
        forests.others = grovekit::testing::random_flat_forest(800, 54, 2000, 40, 3);
        return meltova::calc_ml_test::state_with(std::move(forests), 0.5);
    }();
    return state;
}

void reset(std::vector<PileupMetrics>& records) {
    for (PileupMetrics& record : records) {
        for (meltova::metrics::Alt& alt : record.alts) alt.filters = {};
    }
}

void CpuScoringStep(benchmark::State& bench) {
    const meltova::ml::MachineLearning& ml = model();
    std::vector<PileupMetrics> records =
        meltova::calc_ml_test::random_segment(static_cast<std::size_t>(bench.range(0)), 42);
    std::optional<meltova::ml::GpuMeltovaModel> no_gpu;
    meltova::process::calc_ml::SegmentRows rows;

    if (!meltova::process::calc_ml::score_segment(records, ml, no_gpu, rows).ok()) std::abort();
    std::int64_t scored = 0;
    for (const PileupMetrics& record : records) {
        for (const meltova::metrics::Alt& alt : record.alts) scored += alt.filters.ml.has_value() ? 1 : 0;
    }

    for (auto _ : bench) {
        bench.PauseTiming();
        reset(records);
        bench.ResumeTiming();
        const auto done = meltova::process::calc_ml::score_segment(records, ml, no_gpu, rows);
        benchmark::DoNotOptimize(done.ok());
    }
    bench.SetItemsProcessed(bench.iterations() * scored);
    bench.counters["candidates"] = static_cast<double>(scored);
}
BENCHMARK(CpuScoringStep)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
