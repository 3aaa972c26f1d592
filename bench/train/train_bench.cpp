// `ml train`'s two costly stages on a simulated TAPS sample: the example collection of one worker (one core), in
// megabases of alignments per second, and the fit of each forest with the default options (800 trees, at most 4000
// positive and 16000 negative examples, two features per split) on all cores, calibration included.
//
//   build/release/bench/train_bench [--benchmark_filter=...]
//
// Environment: MELTOVA_TRAIN_SAMPLE  a directory of scripts/make-dataset.sh (ref.fa, aligned.bam, truth.vcf.gz);
//              without it a 1 Mb sample is simulated into a temporary directory.
//              MELTOVA_TRAIN_ROWS    a path prefix: the rows of each fit are written to {prefix}{model}.csv (features,
//              then the label), for bench/train/sklearn_reference.py.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "metrics/ml/features/standard_features.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/readers.hpp"
#include "support/simulated_sample.hpp"
#include "train/collect_examples.hpp"
#include "train/fit_models.hpp"
#include "train/truth_set.hpp"

namespace {

using namespace meltova;

// Everything the benchmarks need from a sample: readers, the selected regions, their segments, the
// truth set, and the total region length in megabases.
struct Sample {
    std::string dir;
    sequence::ReaderParams reader;
    std::vector<sequence::SelectedRegion> regions;
    std::vector<sequence::ChunkRegion> segments;
    train::TruthSet truth;
    double megabases = 0.0;
};

const Sample& sample() {
    // Loaded once, on the first call. A missing directory is simulated once per process into a
    // fixed temporary path; any failure aborts.
    static const Sample loaded = [] {
        Sample s;
        if (const char* dir = std::getenv("MELTOVA_TRAIN_SAMPLE")) {
            s.dir = dir;
        } else {
            s.dir = (std::filesystem::temp_directory_path() / "meltova-train-bench").string();
            if (test_support::simulate_sample(s.dir, "--genome-size 1000000 --contigs 2 --seed 9").status != 0) {
                std::abort();
            }
        }
        // Uses `aligned.bam` when present, and otherwise `truth.bam`.
        const bool aligned = std::filesystem::exists(s.dir + "/aligned.bam");
        s.reader.bam_file = s.dir + (aligned ? "/aligned.bam" : "/truth.bam");
        s.reader.fasta_file = s.dir + "/ref.fa";
        auto readers = s.reader.readers();
        if (!readers.ok()) std::abort();
        auto chunks = readers->segments(100000, 200);
        if (!chunks.ok()) std::abort();
        s.regions = chunks->regions();
        s.segments = chunks->collect();
        // Sums region lengths. For example, two regions of 500000 bases give 1.0 megabase.
        for (const auto& region : s.regions) s.megabases += static_cast<double>(region.end - region.start) / 1e6;
        auto truth = train::load_truth_vcf(s.dir + "/truth.vcf.gz", s.regions);
        if (!truth.ok()) std::abort();
        s.truth = std::move(truth).value();
        return s;
    }();
    return loaded;
}

// Collects examples on one thread, segment by segment in order. Segments whose contig has no truth
// are skipped. Each segment fills its own part, which is then merged into the total.
train::TrainingExamples collect(const train::ModelParameters& capacities) {
    const Sample& s = sample();
    const ml::StandardFeatures features;
    auto readers = s.reader.readers();
    train::TrainingExamples all = train::TrainingExamples::empty(capacities, features.feature_num());
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const train::ContigTruth* truth = s.truth.contig(s.segments[i].region.contig.view());
        if (truth == nullptr) continue;
        train::TrainingExamples part = train::TrainingExamples::empty(capacities, features.feature_num());
        if (!train::collect_training_data_from_segment(*readers, s.segments[i], i, *truth, features, 0, part).ok()) {
            std::abort();
        }
        all.merge(std::move(part));
    }
    return all;
}

void BM_CollectExamplesOneCore(benchmark::State& state) {
    const train::ModelParameters defaults;
    std::uint64_t candidates = 0;
    for (auto _ : state) {
        train::TrainingExamples examples = collect(defaults);
        candidates = 0;
        // Candidates summed over all three models, from the last iteration.
        for (const auto& model : examples.models) candidates += model.candidates;
        benchmark::DoNotOptimize(examples);
    }
    // Megabases per iteration as a rate gives megabases per second. With one iteration, this is
    // the sample's length divided by the collection time.
    state.counters["Mb_per_s_per_core"] =
        benchmark::Counter(sample().megabases * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_CollectExamplesOneCore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Writes one CSV line per example: the features, then 1 for positives or 0 for negatives.
// Positives come first. Each reservoir is copied, because `take_in_collection_order` consumes what
// it is called on.
void write_rows(const train::ModelExamples& examples, const std::string& path) {
    std::ofstream out(path);
    for (const auto* reservoir : {&examples.positives, &examples.negatives}) {
        const double label = reservoir == &examples.positives ? 1.0 : 0.0;
        train::ExampleReservoir copy = *reservoir;
        const auto kept = std::move(copy).take_in_collection_order();
        for (std::size_t r = 0; r < kept.origins.size(); ++r) {
            for (std::size_t c = 0; c < reservoir->width(); ++c) out << kept.rows[r * reservoir->width() + c] << ',';
            out << label << '\n';
        }
    }
}

void BM_FitDefaultForest(benchmark::State& state) {
    // Collected once and shared by the three runs, so collection is never timed.
    static const train::TrainingExamples examples = collect(train::ModelParameters{});
    const auto kind = static_cast<ml::MlModelKind>(state.range(0));
    // Indexed by the run argument 0, 1 or 2, which is also cast to the model kind.
    const char* names[] = {"cpg", "denovo", "other"};
    const char* name = names[state.range(0)];
    train::TrainModelParams params;
    // `hardware_concurrency` can return 0, so at least one thread is used.
    params.threads = std::max(1U, std::thread::hardware_concurrency());
    // The rows are written before the timed fit, so writing them is not timed.
    if (const char* prefix = std::getenv("MELTOVA_TRAIN_ROWS")) {
        write_rows(examples.of(kind), std::string(prefix) + name + ".csv");
    }
    for (auto _ : state) {
        auto fitted = train::fit_model(name, examples.of(kind), params);
        if (!fitted.ok()) state.SkipWithError(fitted.error().one_line().c_str());
        benchmark::DoNotOptimize(fitted);
    }
    const auto& model = examples.of(kind);
    // Kept examples of both labels, which is the number of rows the fit was given.
    state.counters["rows"] = static_cast<double>(model.positives.size() + model.negatives.size());
    state.counters["features"] = static_cast<double>(model.positives.width());
    state.counters["threads"] = static_cast<double>(params.threads);
    state.SetLabel(name);
}
// One run per model kind, each timed over a single fit.
BENCHMARK(BM_FitDefaultForest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
