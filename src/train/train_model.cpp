#include "train/train_model.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "ordered_channel/bounded_channel.hpp"
#include "progress.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "train/collect_examples.hpp"
#include "train/fit_models.hpp"
#include "train/model_output.hpp"
#include "train/truth_set.hpp"
#include "utils/logging.hpp"
#include "utils/worker_threads.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kLogTarget = "meltova::train";
constexpr std::uint64_t kSegmentLength = 100000;
constexpr std::uint64_t kSegmentOverlap = 200;

struct SegmentList {
    std::vector<sequence::SelectedRegion> regions;
    std::vector<sequence::ChunkRegion> segments;
};

Result<SegmentList> list_segments(const TrainModelParams& params) {
    auto readers = params.reader.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to read BAM/FASTA files");
    auto chunks = readers->segments(kSegmentLength, kSegmentOverlap);
    if (!chunks.ok()) return std::move(chunks).error().context("Could not fetch segments from BAM file");
    SegmentList list{chunks->regions(), chunks->collect()};
    if (list.segments.empty()) return Report("No segments found in BAM file");
    return list;
}

std::unique_ptr<const ml::FeatureCalculator> feature_calculator(ml::MlFeatureSet set) {
    if (set == ml::MlFeatureSet::Simple) return std::make_unique<ml::SimpleFeatures>();
    return std::make_unique<ml::StandardFeatures>();
}

// One finished segment: its examples, or why it has none.
struct SegmentExamples {
    std::size_t number = 0;  // index in the list of collected segments
    Result<TrainingExamples> examples;
};
using ExampleSender = ordered_channel::BoundedSender<SegmentExamples>;

// What the collection workers share; all read-only except the cursor and the stop flag.
struct Collection {
    const TrainModelParams& params;
    const TruthSet& truth;
    const ml::FeatureCalculator& features;
    const ml::FeatureCounts counts;
    const std::vector<sequence::ChunkRegion>& segments;
    std::atomic<std::size_t> cursor{0};
    std::atomic<bool> stop{false};
};

Result<TrainingExamples> collect_segment(Collection& run, sequence::ThreadReaders& readers, std::size_t number) {
    const sequence::ChunkRegion& segment = run.segments[number];
    MELTOVA_SPAN(Debug, "collect_segment", log::kv("region", sequence::to_string(segment.region)));
    auto opened = readers.get();
    if (!opened.ok()) return std::move(opened).error().context("Failed to open readers in worker thread");
    TrainingExamples examples = TrainingExamples::empty(run.params.model_params, run.counts);
    // Segments of contigs without truth were left out of the list.
    const ContigTruth& truth = *run.truth.contig(segment.region.contig.view());
    MELTOVA_TRY(collect_training_data_from_segment(**opened, segment, number, truth, run.features, run.params.seed,
                                                   examples));
    return examples;
}

void run_worker(Collection& run, ExampleSender sender) {
    sequence::ThreadReaders readers(run.params.reader);
    while (!run.stop.load(std::memory_order_acquire)) {
        const std::size_t number = run.cursor.fetch_add(1, std::memory_order_relaxed);
        if (number >= run.segments.size()) return;
        if (!sender.send({number, collect_segment(run, readers, number)})) return;
    }
}

std::size_t worker_count(std::size_t threads, std::size_t segments) {
    const std::size_t wanted = threads == 0 ? std::max(1U, std::thread::hardware_concurrency()) : threads;
    return std::min(wanted, segments);
}

// Runs the collection on the workers and merges their segments on the calling thread as they arrive. The merge
// keeps the examples of smallest sampling priority, so its result does not depend on the arrival order.
Result<TrainingExamples> collect(Collection& run) {
    const std::size_t workers = worker_count(run.params.threads, run.segments.size());
    auto [sender, receiver] = ordered_channel::bounded<SegmentExamples>(2 * workers);
    Status started = success();
    std::thread pool;
    try {
        pool = std::thread([&run, &started, workers, sender = std::move(sender)] {
            started = run_worker_threads(
                workers, "training-worker-", [&](std::size_t) { run_worker(run, sender); },
                [&] { run.stop.store(true, std::memory_order_release); });
        });
    } catch (const std::system_error& error) {
        return Report(error.what()).context("Failed to create the worker thread pool");
    }

    TrainingExamples merged = TrainingExamples::empty(run.params.model_params, run.counts);
    ProgressTracker progress(run.segments.size());
    std::optional<SegmentExamples> failed;
    while (std::optional<SegmentExamples> item = receiver.recv()) {
        if (!item->examples.ok()) {
            run.stop.store(true, std::memory_order_release);
            if (!failed || item->number < failed->number) failed = std::move(item);
            continue;
        }
        merged.merge(std::move(item->examples).value());
        progress.segment_done();
    }
    pool.join();
    if (!started.ok()) return std::move(started).error().context("Failed to create the worker thread pool");
    if (failed) {
        return std::move(failed->examples)
            .error()
            .context(fmt::format("Failed to collect training examples from segment {}",
                                 sequence::to_string(run.segments[failed->number].region)))
            .note("No model was written: a model trained on part of the data would be wrong without notice");
    }
    return merged;
}

void log_collected(const TrainingExamples& examples) {
    const auto& cpg = examples.of(ml::MlModelKind::Cpg);
    const auto& denovo = examples.of(ml::MlModelKind::DenovoCpg);
    const auto& other = examples.of(ml::MlModelKind::Others);
    MELTOVA_INFO("Collected training examples", log::kv("cpg", cpg.candidates), log::kv("denovo", denovo.candidates),
                 log::kv("other", other.candidates), log::kv("cpg_true", cpg.true_variants),
                 log::kv("denovo_true", denovo.true_variants), log::kv("other_true", other.true_variants));
}

}  // namespace

Status train_model(const TrainModelParams& params) {
    MELTOVA_SPAN(Info, "train_model");
    if (params.model_params.n_trees == 0) return Report("--n-trees must be at least 1");
    if (params.model_params.max_features == 0) return Report("--max-features must be at least 1");

    const std::string path = model_output_path(params.output);
    MELTOVA_TRY(prepare_output_directory(path));
    MELTOVA_TRY_ASSIGN(SegmentList list, list_segments(params));

    MELTOVA_INFO(fmt::format("Loading truth VCF from {}", params.truth));
    MELTOVA_TRY_ASSIGN(const TruthSet truth, load_truth_vcf(params.truth, list.regions));
    MELTOVA_INFO(fmt::format("Loaded {} true variants from truth VCF", truth.size()));

    std::vector<sequence::ChunkRegion> segments;
    segments.reserve(list.segments.size());
    for (sequence::ChunkRegion& segment : list.segments) {
        if (truth.contig(segment.region.contig.view()) != nullptr) segments.push_back(std::move(segment));
    }
    MELTOVA_INFO(fmt::format("Processing {} segments to collect training data", segments.size()));

    const std::unique_ptr<const ml::FeatureCalculator> features = feature_calculator(params.ml_features);
    register_signal_handler();
    Collection run{params, truth, *features, features->feature_num(), segments};
    MELTOVA_TRY_ASSIGN(TrainingExamples examples, collect(run));
    log_collected(examples);
    return train_and_save(std::move(examples), params, path);
}

}  // namespace meltova::train
