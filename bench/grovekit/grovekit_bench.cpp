// Forest training and prediction at the size of one production model: 800 trees, two features tried per split,
// 20000 rows of 55 features. The data is the same as in sklearn_reference.py (a splitmix64 stream).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "grovekit/flat_forest.hpp"
#include "grovekit/forest.hpp"

namespace {

constexpr std::size_t kRows = 20000;
constexpr std::size_t kFeatures = 55;
constexpr std::uint64_t kTrees = 800;

struct Data {
    std::vector<double> x;  // row-major
    std::vector<float> x32;
    std::vector<double> y;
};

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform features; the target is 1.0 (about a fifth of the rows) when three features and a noise draw sum above 2.5.
const Data& data() {
    static const Data d = [] {
        Data out{std::vector<double>(kRows * kFeatures), std::vector<float>(kRows * kFeatures),
                 std::vector<double>(kRows)};
        std::uint64_t state = 42;
        const auto uniform = [&] { return static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53; };
        for (std::size_t r = 0; r < kRows; ++r) {
            for (std::size_t c = 0; c < kFeatures; ++c) out.x[r * kFeatures + c] = uniform();
            const double* row = &out.x[r * kFeatures];
            out.y[r] = row[0] + row[1] + row[2] + uniform() > 2.5 ? 1.0 : 0.0;
        }
        for (std::size_t i = 0; i < out.x.size(); ++i) out.x32[i] = static_cast<float>(out.x[i]);
        return out;
    }();
    return d;
}

grovekit::RandomForest untrained(std::int32_t n_jobs) {
    grovekit::RandomForest forest;
    auto& p = forest.random_forest_parameters;
    p.decision_tree_parameters.max_depth = std::nullopt;
    p.decision_tree_parameters.max_features.kind = grovekit::MaxFeatures::Value{2};
    p.decision_tree_parameters.min_samples_split = 2;
    p.decision_tree_parameters.min_samples_leaf = 1;
    p.decision_tree_parameters.random_state = 0;
    p.n_estimators = kTrees;
    p.seed = 0;
    p.n_jobs = n_jobs;
    return forest;
}

const grovekit::FlatForest& flat_forest() {
    static const grovekit::FlatForest forest = [] {
        grovekit::RandomForest trained = untrained(0);
        (void)trained.fit(grovekit::MatrixView<const double>::row_major(data().x.data(), kRows, kFeatures), data().y);
        return grovekit::FlatForest::from_forest(trained, kFeatures).value();
    }();
    return forest;
}

void BM_Fit(benchmark::State& state) {
    const auto x = grovekit::MatrixView<const double>::row_major(data().x.data(), kRows, kFeatures);
    for (auto _ : state) {
        grovekit::RandomForest forest = untrained(static_cast<std::int32_t>(state.range(0)));
        benchmark::DoNotOptimize(forest.fit(x, data().y).ok());
    }
    state.counters["threads"] =
        static_cast<double>(state.range(0) > 0 ? state.range(0) : tbb::this_task_arena::max_concurrency());
}
BENCHMARK(BM_Fit)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Rows walked one at a time through all trees (the scoring stage's call), or in blocks tree by tree; on one
// thread (argument 1) or split over all cores (argument 0).
template <bool kBatched>
void BM_Predict(benchmark::State& state) {
    const grovekit::FlatForest& forest = flat_forest();
    const std::vector<float>& rows = data().x32;
    std::vector<double> out(kRows);
    tbb::task_arena arena(state.range(0) > 0 ? static_cast<int>(state.range(0)) : tbb::task_arena::automatic);
    // Chunks of one block of the batched walk each, handed to the threads as they come free.
    constexpr std::size_t kChunk = 1024;
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<std::size_t>(0, kRows, kChunk),
                [&](const auto& range) {
                    if constexpr (kBatched) {
                        const auto x = grovekit::MatrixView<const float>::row_major(&rows[range.begin() * kFeatures],
                                                                                    range.size(), kFeatures);
                        (void)forest.predict_into(x, std::span<double>(&out[range.begin()], range.size()));
                    } else {
                        for (std::size_t r = range.begin(); r != range.end(); ++r) {
                            out[r] =
                                forest.predict_row(std::span<const float>(&rows[r * kFeatures], kFeatures)).value();
                        }
                    }
                },
                tbb::simple_partitioner{});
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["threads"] = static_cast<double>(arena.max_concurrency());
    double real_nodes = 0;
    for (const std::uint32_t size : forest.tree_sizes()) real_nodes += size;
    state.counters["nodes_per_tree"] = real_nodes / static_cast<double>(forest.meta().n_trees);
}
BENCHMARK(BM_Predict<false>)->Name("BM_PredictPerRow")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Predict<true>)->Name("BM_PredictBatched")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
