// Scoring speed of candidate alleles on one core with a combined model of three 800-tree forests: one candidate at
// a time through `MachineLearning::predict` (row, f32 conversion, forest walk, calibration), and the batched walk of
// rows already built. Also the time to load that model from its file, and forest scoring per candidate with the
// built-in model (three 800-tree forests) on rows built from a segment shaped like 30x data, one row at a time, in
// blocks per forest, and in blocks whose rows stop once they certainly fail the default threshold (0.5); and the
// cost per row-tree walk against the rows per call.
//
//   ml_predict_bench --benchmark_filter=Predict
//   ml_predict_bench --benchmark_filter=ForestScoringPerCandidate
//   ml_predict_bench --benchmark_filter=ForestScoringPerCall

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "call/ml/builtin_model.hpp"
#include "call/ml/combined_model.hpp"
#include "call/process/calc_ml/failing_cut.hpp"
#include "grovekit/flat_forest.hpp"
#include "grovekit/forest.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "metrics/ml/predict.hpp"
#include "segment_fixtures.hpp"

namespace {

using meltova::ml::MeltovaFlatModel;

// Trees in each of the three synthetic forests that `train` fits for `state()`.
constexpr std::uint64_t kTrees = 800;
// Rows of random training data per synthetic forest: 4000 rows of 55 features is 220000 doubles.
constexpr std::size_t kTrainingRows = 4000;

// Returns `rows * n_features` values in row-major order, each uniform in [0, 1). A given seed
// always yields the same matrix, so every run trains and scores the same data.
std::vector<double> random_rows(std::size_t rows, std::size_t n_features, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> x(rows * n_features);
    for (double& v : x) v = uniform(generator);
    return x;
}

// Fits a forest to a rule with noise. The label is 1 when the first three features sum above 1.5,
// so `n_features` must be at least 3. Each label is then flipped with probability 0.1. The forest
// is returned in flat form, which is what the predict paths walk. Any fit or flatten failure
// aborts, because no benchmark can run without the model.
grovekit::FlatForest train(std::size_t n_features, std::uint64_t seed) {
    const std::vector<double> x = random_rows(kTrainingRows, n_features, seed);
    std::vector<double> y(kTrainingRows);
    // Labels get their own generator, so the noise does not consume draws from the feature stream.
    std::mt19937_64 generator(seed + 100);
    std::bernoulli_distribution noise(0.1);
    for (std::size_t row = 0; row < kTrainingRows; ++row) {
        const double* v = &x[row * n_features];
        // Comparing a bool with `!=` acts as XOR, so a true noise draw flips the rule. For
        // example, a sum of 1.8 gives 1, but with noise it becomes 0.
        y[row] = ((v[0] + v[1] + v[2] > 1.5) != noise(generator)) ? 1.0 : 0.0;
    }
    grovekit::RandomForest forest;
    forest.random_forest_parameters.n_estimators = kTrees;
    forest.random_forest_parameters.seed = seed;
    forest.random_forest_parameters.n_jobs = 0;
    forest.random_forest_parameters.decision_tree_parameters.max_features.kind = grovekit::MaxFeatures::Sqrt{};
    // With about 10% of labels flipped, these smallest split and leaf sizes let the trees grow
    // deep, which makes the walks costly.
    forest.random_forest_parameters.decision_tree_parameters.min_samples_split = 2;
    forest.random_forest_parameters.decision_tree_parameters.min_samples_leaf = 1;
    const auto fitted =
        forest.fit(grovekit::MatrixView<const double>::row_major(x.data(), kTrainingRows, n_features), y);
    if (!fitted.ok()) std::abort();
    auto flat = grovekit::FlatForest::from_forest(forest, n_features);
    if (!flat.ok()) std::abort();
    return std::move(flat).value();
}

// Built once for all benchmarks.
const meltova::ml::MachineLearning& state() {
    // A function-local static is built once, on the first call, in a thread-safe way. Every
    // benchmark calls `state()` before its timed loop, so the training of 2400 trees is never
    // timed.
    static const meltova::ml::MachineLearning machine_learning = [] {
        auto model = std::make_unique<MeltovaFlatModel>();
        // The forests take 55, 56 and 54 features. `PredictBatchedRows` builds 54-column rows
        // because it scores only `others`.
        model->cpg = train(55, 1);
        model->denovo = train(56, 2);
        model->others = train(54, 3);
        // Fixed calibration pairs, one per kind; `predict` applies the matching pair after the
        // forest walk.
        model->cpg_platt = {-12.06979, 9.636898};
        model->denovo_platt = {-10.32767, 7.727786};
        model->others_platt = {-11.66407, 9.197644};
        // Prints the shape of the `others` forest once to stderr, so timings can be read against
        // tree size and depth.
        std::fprintf(stderr, "forest meta (trees, features, max tree size, max depth): (%u, %u, %u, %u)\n",
                     model->others.meta().n_trees, model->others.meta().n_features, model->others.meta().max_tree_size,
                     model->others.meta().max_depth);
        meltova::ml::MachineLearning ml;
        ml.features = std::make_unique<meltova::ml::StandardFeatures>();
        // Default threshold; `ForestScoringPerCandidate` and `ForestScoringPerCall` pass the same
        // 0.5 to `failing_cut`.
        ml.threshold = 0.5;
        ml.model = std::move(model);
        return ml;
    }();
    return machine_learning;
}

// A few candidates of the "others" kind with varied metrics, so that walks take different paths.
std::vector<meltova::metrics::PileupMetrics> candidates() {
    // Builds 64 candidates from seed 7, so the set is the same on every run.
    std::vector<meltova::metrics::PileupMetrics> out;
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::uint32_t> count(0, 30);
    std::uniform_real_distribution<double> quality(0.0, 60.0);
    for (int i = 0; i < 64; ++i) {
        meltova::metrics::PileupMetrics m;
        m.pileup.reference_base = meltova::types::Base::A;
        m.pileup.context = {meltova::types::Base::C, meltova::types::Base::G, meltova::types::Base::A,
                            meltova::types::Base::T, meltova::types::Base::T};
        m.pos_metrics = meltova::metrics::PositionMetrics(60, {quality(generator)}, {quality(generator)}, 0,
                                                          meltova::metrics::InCpG::No);
        // Loops over a single pointer; only the reference allele's depth, quality and strand
        // counts are randomised here.
        for (auto* allele : {&m.ref_metrics}) {
            allele->base = meltova::types::Base::A;
            allele->depth = count(generator);
            allele->baseq = {quality(generator)};
            allele->strand_count = {meltova::types::Base::A, count(generator), count(generator)};
        }
        meltova::metrics::AlleleMetrics alt;
        alt.base = meltova::types::Base::T;
        alt.depth = count(generator);
        alt.baseq = {quality(generator)};
        alt.strand_count = {meltova::types::Base::T, count(generator), count(generator)};
        // Each candidate gets exactly one alternate allele, so `alts[0]` in `PredictOneCandidate`
        // always exists.
        m.alts.push_back(meltova::metrics::Alt(meltova::types::Base::T, alt));
        out.push_back(std::move(m));
    }
    return out;
}

// Each iteration scores one candidate, cycling through all 64 with `i % size`. Items processed
// therefore equals iterations.
void PredictOneCandidate(benchmark::State& bench) {
    const meltova::ml::MachineLearning& ml = state();
    const auto positions = candidates();
    std::size_t i = 0;
    for (auto _ : bench) {
        const auto& m = positions[i++ % positions.size()];
        // Both neighbour positions are null, so any features that depend on neighbours see none.
        auto prediction = ml.predict({m, m.alts[0].metrics}, nullptr, nullptr);
        benchmark::DoNotOptimize(prediction);
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()));
}
BENCHMARK(PredictOneCandidate)->Unit(benchmark::kMicrosecond);

void PredictBatchedRows(benchmark::State& bench) {
    const meltova::ml::MachineLearning& ml = state();
    const std::size_t rows = static_cast<std::size_t>(bench.range(0));
    // Seed 11 gives the same 4096 x 54 rows each run. The copy to f32 happens before the loop,
    // because `predict_into` takes a float matrix and the conversion must not be timed.
    const std::vector<double> x64 = random_rows(rows, 54, 11);
    const std::vector<float> x(x64.begin(), x64.end());
    std::vector<double> out(rows);
    for (auto _ : bench) {
        const auto done =
            ml.model->others.predict_into(grovekit::MatrixView<const float>::row_major(x.data(), rows, 54), out);
        benchmark::DoNotOptimize(done.ok());
    }
    // Counting `rows` items per iteration makes the reported rate rows per second.
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * rows));
}
BENCHMARK(PredictBatchedRows)->Arg(4096)->Unit(benchmark::kMillisecond);

// The built-in model and the f32 rows of every candidate of a realistic segment, grouped by model kind.
struct BuiltinRows {
    // The model is loaded from the built-in bytes, not the synthetic one from `state()`.
    std::unique_ptr<const MeltovaFlatModel> model;
    // Row-major f32 rows for each kind, indexed by the kind's numeric value. `cols[k]` is that
    // kind's row width.
    std::array<std::vector<float>, 3> rows;
    // Zero-initialised, so a kind with no candidates keeps width 0, and the benchmarks treat it as
    // having 0 rows.
    std::array<std::size_t, 3> cols{};
    // Total rows across the three kinds, which is also the length of the output buffer in
    // `ForestScoringPerCandidate`.
    std::size_t candidates = 0;
};

const BuiltinRows& builtin_rows() {
    // Built once, on the first call. Segment generation and feature calculation are therefore
    // never timed.
    static const BuiltinRows data = [] {
        BuiltinRows out;
        // No file path is given, so the model comes from the bytes embedded in the binary.
        auto loaded = meltova::call::ml::load_combined_model(std::nullopt, meltova::call::ml::builtin_model_bytes());
        if (!loaded.ok()) std::abort();
        out.model = std::make_unique<const MeltovaFlatModel>(std::move(loaded).value());
        const meltova::ml::StandardFeatures features;
        const auto segment = meltova::calc_ml_test::realistic_segment(20000, 5);
        for (std::size_t i = 0; i < segment.size(); ++i) {
            // The first position has no previous neighbour and the last has no next; both are
            // passed as null.
            const auto* prev = i > 0 ? &segment[i - 1] : nullptr;
            const auto* next = i + 1 < segment.size() ? &segment[i + 1] : nullptr;
            for (const auto& alt : segment[i].alts) {
                const meltova::ml::Candidate candidate{segment[i], alt.metrics};
                const auto kind = meltova::ml::model_kind(candidate);
                // The candidate's model kind picks the feature function, so each row matches the
                // forest that will score it.
                const auto row = kind == meltova::ml::MlModelKind::Cpg ? features.calculate_cpg(candidate, prev, next)
                                 : kind == meltova::ml::MlModelKind::DenovoCpg
                                     ? features.calculate_denovo_cpg(candidate, prev, next)
                                     : features.calculate_others(candidate, prev, next);
                // A candidate whose features cannot be calculated is dropped and not counted in
                // `candidates`.
                if (!row.ok()) continue;
                const auto k = static_cast<std::size_t>(kind);
                // Overwritten for every row, which relies on all rows of one kind having the same
                // width.
                out.cols[k] = row->size();
                out.rows[k].insert(out.rows[k].end(), row->begin(), row->end());
                ++out.candidates;
            }
        }
        // The `max(1, …)` guard avoids division by zero when a kind has no rows.
        std::fprintf(stderr, "realistic rows (cpg, denovo, others): (%zu, %zu, %zu)\n",
                     out.rows[0].size() / std::max<std::size_t>(1, out.cols[0]),
                     out.rows[1].size() / std::max<std::size_t>(1, out.cols[1]),
                     out.rows[2].size() / std::max<std::size_t>(1, out.cols[2]));
        return out;
    }();
    return data;
}

// Forest scoring per candidate with an 800-tree forest: `batched` 0 walks one row at a time, 1 in blocks per forest
// with the block walk `kernel` (0 portable, 1 AVX2, 2 AVX-512), 2 as 1 with the bounded walk at the default
// threshold (`walked` is the share of the row-tree walks made).
void ForestScoringPerCandidate(benchmark::State& bench) {
    const BuiltinRows& data = builtin_rows();
    // The first argument selects the mode: 0 scores row by row, 1 in blocks, and 2 in blocks with
    // the bounded walk. Mode 2 also sets `batched`, so that mode falls back to the plain block
    // walk when a kind has no cut.
    const bool batched = bench.range(0) >= 1;
    const bool bounded = bench.range(0) == 2;
    const auto kernel = static_cast<grovekit::WalkKernel>(bench.range(1));
    // Skips the run when this CPU lacks the requested kernel. This check also applies to mode 0,
    // whose `predict_row` call is given no kernel.
    if (!grovekit::kernel_supported(kernel)) {
        bench.SkipWithError("this processor cannot run the kernel");
        return;
    }
    // The three forests fill consecutive slices of `out`: `at` advances by each kind's row count.
    std::vector<double> out(data.candidates);
    std::vector<float> scratch;
    grovekit::WalkCount walks;
    for (auto _ : bench) {
        std::size_t at = 0;
        // Reset in each iteration, so the `walked` counter reflects the last iteration only.
        walks = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto kind = static_cast<meltova::ml::MlModelKind>(k);
            const auto& forest = data.model->forest(kind);
            const std::size_t cols = data.cols[k];
            const std::size_t rows = cols == 0 ? 0 : data.rows[k].size() / cols;
            // `failing_cut` turns the kind's calibration and the 0.5 threshold into a cut for the
            // bounded walk. When it returns no value, this kind takes the `batched` branch
            // instead.
            const auto cut = meltova::process::calc_ml::failing_cut(data.model->platt(kind), 0.5);
            if (bounded && cut) {
                // Scratch only grows, to the largest need of the three forests, and is kept across
                // iterations, so after the first pass no reallocation is timed.
                scratch.resize(std::max(scratch.size(), forest.bounded_scratch_size()));
                const auto x = grovekit::MatrixView<const float>::row_major(data.rows[k].data(), rows, cols);
                const auto walked =
                    forest.predict_bounded_into(x, std::span<double>(out).subspan(at, rows), *cut, scratch, kernel);
                if (!walked.ok()) std::abort();
                // `walked` counts the row-tree walks actually made; `full` counts the walks a
                // complete pass would make.
                walks.walked += walked->walked;
                walks.full += walked->full;
            } else if (batched) {
                const auto x = grovekit::MatrixView<const float>::row_major(data.rows[k].data(), rows, cols);
                if (!forest.predict_into(x, std::span<double>(out).subspan(at, rows), kernel).ok()) std::abort();
            } else {
                for (std::size_t r = 0; r < rows; ++r) {
                    out[at + r] = forest.predict_row({data.rows[k].data() + r * cols, cols}).value();
                }
            }
            at += rows;
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * data.candidates));
    // The share of walks made. For example, 400000 walked out of 1600000 full gives 0.25.
    if (bounded) bench.counters["walked"] = static_cast<double>(walks.walked) / static_cast<double>(walks.full);
    // Counting `candidates` per iteration as an inverted rate reports the time per candidate, not
    // candidates per second.
    bench.counters["per_candidate"] =
        benchmark::Counter(static_cast<double>(data.candidates),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The kernel argument has no effect on the row-by-row `{0, 0}` run, so only the portable kernel is
// listed for it.
BENCHMARK(ForestScoringPerCandidate)
    ->ArgNames({"batched", "kernel"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond);

// Forest walks of the built-in model in calls of `rows` rows per forest, as `call` makes them (each window of
// candidates split over the three forests: about 50 to 500 rows a call): `bounded` 1 stops rows that certainly
// fail the default threshold, 0 walks every tree; `kernel` 0 portable, 1 AVX2, 2 AVX-512. `per_row_tree` is the
// time per row-tree walk made.
void ForestScoringPerCall(benchmark::State& bench) {
    const BuiltinRows& data = builtin_rows();
    const bool bounded = bench.range(0) == 1;
    const auto kernel = static_cast<grovekit::WalkKernel>(bench.range(1));
    // Rows per call. The last call of each forest may be shorter.
    const auto per_call = static_cast<std::size_t>(bench.range(2));
    if (!grovekit::kernel_supported(kernel)) {
        bench.SkipWithError("this processor cannot run the kernel");
        return;
    }
    // Sized for one call and reused by every block; the scores are overwritten because only the
    // timing matters.
    std::vector<double> out(per_call);
    std::vector<float> scratch;
    std::uint64_t walked = 0;
    for (auto _ : bench) {
        walked = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto kind = static_cast<meltova::ml::MlModelKind>(k);
            const auto& forest = data.model->forest(kind);
            const std::size_t cols = data.cols[k];
            const std::size_t rows = cols == 0 ? 0 : data.rows[k].size() / cols;
            const auto cut = meltova::process::calc_ml::failing_cut(data.model->platt(kind), 0.5);
            // Scratch is sized even when `bounded` is 0, so both modes do the same setup.
            scratch.resize(std::max(scratch.size(), forest.bounded_scratch_size()));
            for (std::size_t first = 0; first < rows; first += per_call) {
                // The final block takes the remainder. For example, 1234 rows at 500 per call are
                // scored as 500, 500 and 234.
                const std::size_t count = std::min(per_call, rows - first);
                // Points at the first row of the block inside the kind's row-major rows.
                const auto x = grovekit::MatrixView<const float>::row_major(&data.rows[k][first * cols], count, cols);
                const std::span<double> means(out.data(), count);
                if (bounded && cut) {
                    const auto done = forest.predict_bounded_into(x, means, *cut, scratch, kernel);
                    if (!done.ok()) std::abort();
                    walked += done->walked;
                } else {
                    if (!forest.predict_into(x, means, kernel).ok()) std::abort();
                    // An unbounded call walks every tree for every row. For example, 500 rows x
                    // 800 trees = 400000 walks.
                    walked += count * forest.meta().n_trees;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    // `walked` per iteration, inverted as a rate, gives the time per row-tree walk.
    bench.counters["per_row_tree"] = benchmark::Counter(
        static_cast<double>(walked), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// 2 x 3 x 7 = 42 runs. Each one scores all built-in rows once per iteration.
BENCHMARK(ForestScoringPerCall)
    ->ArgNames({"bounded", "kernel", "rows"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 16, 50, 128, 300, 500, 2048}})
    ->Unit(benchmark::kMillisecond);

// Saves the synthetic combined model to a temporary file once, outside the timed loop. It then
// times loading that file and deletes it afterwards.
void LoadCombinedModel(benchmark::State& bench) {
    const meltova::ml::MachineLearning& ml = state();
    const std::string path = (std::filesystem::temp_directory_path() / "ml_predict_bench.mpk.lz4").string();
    if (!meltova::call::ml::save_combined_model(*ml.model, path).ok()) std::abort();
    // The file size is recorded, so load time can be read against the number of bytes read.
    bench.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : bench) {
        // A path is given with no bytes, so the model is read from the file; `builtin_rows` does
        // the opposite.
        auto loaded = meltova::call::ml::load_combined_model(path, {});
        if (!loaded.ok()) std::abort();
        benchmark::DoNotOptimize(loaded);
    }
    std::filesystem::remove(path);
}
BENCHMARK(LoadCombinedModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
