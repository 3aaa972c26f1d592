/*
 * Drives training from the command's parameters to a written model. train_model resolves and
 * checks the output path before reading anything, lists segments, loads the truth VCF over their
 * regions, and keeps the segments whose contig has truth. collect runs one CollectionWorker per
 * thread through ordered_channel::run_segments; each worker sends one TrainingExamples per
 * segment, weighted by its held bytes. The calling thread merges those in segment order, and the
 * merged examples go to train_and_save.
 */
#include "train/train_model.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "progress.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "sequence/segmentation_params.hpp"
#include "train/collect_examples.hpp"
#include "train/fit_models.hpp"
#include "train/model_output.hpp"
#include "train/truth_set.hpp"
#include "utils/logging.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kLogTarget = "meltova::train";

struct SegmentList {
    std::vector<sequence::SelectedRegion> regions;
    std::vector<sequence::ChunkRegion> segments;
};

// regions and segments come from the same segmentation; regions bound the truth VCF load, and an
// empty segment list is an error.
Result<SegmentList> list_segments(const TrainModelParams& params) {
    auto readers = params.reader.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to read BAM/FASTA files");
    auto chunks = readers->segments(sequence::SegmentationParams::kDefaultMaxLength,
                                    sequence::SegmentationParams::kDefaultOverlap);
    if (!chunks.ok()) return std::move(chunks).error().context("Could not fetch segments from BAM file");
    SegmentList list{chunks->regions(), chunks->collect()};
    if (list.segments.empty()) return Report("No segments found in BAM file");
    return list;
}

// Every set other than Simple gets the standard features.
std::unique_ptr<const ml::FeatureCalculator> feature_calculator(ml::MlFeatureSet set) {
    if (set == ml::MlFeatureSet::Simple) return std::make_unique<ml::SimpleFeatures>();
    return std::make_unique<ml::StandardFeatures>();
}

// What the finished segments waiting for the merge may hold, in bytes of kept rows, besides the segment in turn.
constexpr std::size_t kWaitingBytesPerWorker = std::size_t{8} << 20;
// The waiting budget is 8 MiB per worker, clamped to between 32 and 128 MiB; for example, 2
// workers get 32 MiB, 8 get 64 MiB and 24 get 128 MiB.
constexpr std::size_t kMinWaitingBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxWaitingBytes = std::size_t{128} << 20;

// The examples of one segment; none only before they are collected.
using SegmentExamples = std::optional<TrainingExamples>;

// What the collection workers share, read-only.
struct CollectionInputs {
    // References into train_model's frame, which outlives collect.
    const TrainModelParams& params;
    const TruthSet& truth;
    const ml::FeatureCalculator& features;
    // Passed to every TrainingExamples::empty, so the examples of the workers and of the merge are
    // built alike.
    const ml::FeatureCounts counts;
};

// The worker of one training thread: collects the examples of each segment it is given with its own readers,
// opened on its first segment.
class CollectionWorker {
  public:
    explicit CollectionWorker(const CollectionInputs& inputs) : inputs_(inputs), readers_(inputs.params.reader) {}

    Status run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<SegmentExamples>& out) {
        MELTOVA_SPAN(Debug, "collect_segment", log::kv("region", sequence::to_string(segment.region)));
        auto opened = readers_.get();
        if (!opened.ok()) return std::move(opened).error().context("Failed to open readers in worker thread");
        TrainingExamples examples = TrainingExamples::empty(inputs_.params.model_params, inputs_.counts);
        // Segments of contigs without truth were left out of the list.
        const ContigTruth& truth = *inputs_.truth.contig(segment.region.contig.view());
        MELTOVA_TRY(collect_training_data_from_segment(**opened, segment, out.segment(), truth, inputs_.features,
                                                       inputs_.params.seed, examples));
        // This byte count is what the examples weigh against the pipeline's waiting budget.
        const std::size_t bytes = examples.held_bytes();
        static_cast<void>(out.send(std::move(examples), bytes, true));
        return success();
    }

  private:
    const CollectionInputs& inputs_;
    sequence::ThreadReaders readers_;
};

std::size_t worker_count(std::size_t threads, std::size_t segments) {
    // 0 threads means one per hardware thread, at least 1 even if hardware_concurrency gives 0;
    // there are never more workers than segments, so 16 threads on 5 segments give 5.
    const std::size_t wanted = threads == 0 ? std::max(1U, std::thread::hardware_concurrency()) : threads;
    return std::min(wanted, segments);
}

// Runs the collection on the workers and merges their segments on the calling thread in segment order. The merge
// keeps the examples of smallest sampling priority, so its result does not depend on the order either.
Result<TrainingExamples> collect(const CollectionInputs& inputs, std::span<const sequence::ChunkRegion> segments) {
    ordered_channel::PipelineShape shape;
    shape.workers = worker_count(inputs.params.threads, segments.size());
    shape.waiting_bytes = std::clamp(shape.workers * kWaitingBytesPerWorker, kMinWaitingBytes, kMaxWaitingBytes);
    shape.worker_prefix = "training-worker-";
    // With no writer thread, the merge closure below runs on the calling thread.
    shape.writer_thread = std::nullopt;
    TrainingExamples merged = TrainingExamples::empty(inputs.params.model_params, inputs.counts);
    Status collected = ordered_channel::run_segments<SegmentExamples>(
        segments, shape,
        [](const sequence::ChunkRegion& segment) {
            return fmt::format("Failed to collect training examples from segment {}",
                               sequence::to_string(segment.region));
        },
        [&](std::size_t) -> Result<CollectionWorker> { return CollectionWorker(inputs); },
        [&](ordered_channel::PartStream<SegmentExamples>& parts) {
            while (SegmentExamples* examples = parts.next()) {
                // An empty entry (nullopt) contributes nothing to the merge.
                if (*examples) merged.merge(std::move(**examples));
            }
            return parts.complete();
        });
    // Any failed segment discards everything merged so far.
    if (!collected.ok()) {
        return std::move(collected).error().note(
            "No model was written: a model trained on part of the data would be wrong without notice");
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
    // Checked before any file is touched.
    if (params.model_params.n_trees == 0) return Report("--n-trees must be at least 1");

    const std::string path = model_output_path(params.output);
    // The BAM, FASTA and truth paths are the inputs that the output and its folders may not
    // collide with.
    MELTOVA_TRY(
        check_model_output(params.output, path, {params.reader.bam_file, params.reader.fasta_file, params.truth}));
    MELTOVA_TRY_ASSIGN(SegmentList list, list_segments(params));

    MELTOVA_INFO(fmt::format("Loading truth VCF from {}", params.truth));
    MELTOVA_TRY_ASSIGN(const TruthSet truth, load_truth_vcf(params.truth, list.regions));
    MELTOVA_INFO(fmt::format("Loaded {} true variants from truth VCF", truth.size()));

    std::vector<sequence::ChunkRegion> segments;
    segments.reserve(list.segments.size());
    // Segments are moved out of list; list.segments is not read after this loop.
    for (sequence::ChunkRegion& segment : list.segments) {
        if (truth.contig(segment.region.contig.view()) != nullptr) segments.push_back(std::move(segment));
    }
    MELTOVA_INFO(fmt::format("Processing {} segments to collect training data", segments.size()));

    const std::unique_ptr<const ml::FeatureCalculator> features = feature_calculator(params.ml_features);
    // Installed just before collection, after the output and truth checks have passed.
    register_signal_handler();
    // features is owned by the unique_ptr above and lives until train_model returns, past the end
    // of collect.
    const CollectionInputs inputs{params, truth, *features, features->feature_num()};
    MELTOVA_TRY_ASSIGN(TrainingExamples examples, collect(inputs, segments));
    log_collected(examples);
    return train_and_save(std::move(examples), params, path);
}

}  // namespace meltova::train
