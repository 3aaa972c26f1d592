// Batch scoring on the Vulkan device against the CPU walk, for one forest of production size: 800 trees of about
// 4600 nodes, 56 features, batches of 40000 rows. On a CPU Vulkan device (lavapipe) this measures the kernels'
// cost on the same cores the CPU path uses; LP_NUM_THREADS sets lavapipe's thread count.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "grovekit/flat_forest.hpp"
#include "grovekit/gpu/gpu_forest.hpp"
#include "random_flat_forest.hpp"

namespace {

// The forest, the row count and the feature count are shared by every benchmark below; kRows is
// also the capacity given to the device forest.
constexpr std::uint32_t kTrees = 800;
constexpr std::uint32_t kFeatures = 56;
constexpr std::size_t kRows = 40000;

// Holds one forest and kRows × kFeatures floats in row-major order, so row r starts at float r ×
// 56.
struct Data {
    grovekit::FlatForest forest;
    std::vector<float> rows;
};

// Built on first use and kept for the whole process, so generating the forest and rows is never
// timed.
const Data& data() {
    static const Data d{grovekit::testing::random_flat_forest(kTrees, kFeatures, 2300, 40, 7),
                        grovekit::testing::random_rows(kRows, kFeatures, 11)};
    return d;
}

// Views the first `rows` rows of the shared data without copying; rows must not exceed kRows.
grovekit::MatrixView<const float> batch(std::size_t rows) {
    return grovekit::MatrixView<const float>::row_major(data().rows.data(), rows, kFeatures);
}

// The baseline: one thread walks the whole batch with predict_into.
void BM_CpuPredictInto(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    std::vector<double> out(rows);
    for (auto _ : state) {
        if (!data().forest.predict_into(batch(rows), out).ok()) state.SkipWithError("prediction failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CpuPredictInto)->Arg(kRows)->Unit(benchmark::kMillisecond);

// Every core, blocks of 1024 rows.
void BM_CpuPredictIntoAllCores(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    std::vector<double> out(rows);
    for (auto _ : state) {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, rows, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
                // Each block views only its own rows, offset by begin × kFeatures (a block
                // starting at row 2048 starts at float 114,688), and writes a disjoint subspan of
                // out, so the blocks share no output.
                const auto part = grovekit::MatrixView<const float>::row_major(
                    data().rows.data() + r.begin() * kFeatures, r.size(), kFeatures);
                (void)data().forest.predict_into(part, std::span<double>(out).subspan(r.begin(), r.size()));
            });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CpuPredictIntoAllCores)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void gpu_batches(benchmark::State& state, bool force_staging) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    // The forest is uploaded once, before the timed loop; it is sized for kRows rows, so each
    // batch argument (256, 4096, 40000) fits.
    auto forest = grovekit::GpuForest::from_flat_forest(data().forest, kRows, {.force_staging = force_staging});
    if (!forest.ok()) {
        state.SkipWithError(forest.error().one_line().c_str());
        return;
    }
    for (auto _ : state) {
        // Each iteration submits and then collects, so it times a full round trip; a handle
        // holding no value counts as a failure.
        auto handle = forest->predict_submit(batch(rows));
        if (!handle.ok() || !handle->has_value()) {
            state.SkipWithError("submit failed");
            break;
        }
        // The handle is moved into collect, which gives the mean for each row.
        auto means = std::move(**handle).collect();
        if (!means.ok()) {
            state.SkipWithError(means.error().one_line().c_str());
            break;
        }
        benchmark::DoNotOptimize(means->data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GpuBatch(benchmark::State& state) { gpu_batches(state, false); }
// Smaller batches show the fixed cost per submission next to the full batch.
BENCHMARK(BM_GpuBatch)->Arg(256)->Arg(4096)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuBatchStaged(benchmark::State& state) { gpu_batches(state, true); }
// The same full batch with force_staging set, for comparison with the default upload path.
BENCHMARK(BM_GpuBatchStaged)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
