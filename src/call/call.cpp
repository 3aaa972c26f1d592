#include "call/call.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "call/worker/segment_worker.hpp"
#include "call/writer/writer_thread.hpp"
#include "io/formats/file_name.hpp"
#include "io/formats/vcf_format.hpp"
#include "progress.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "utils/same_file.hpp"
#include "utils/worker_threads.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call";

// What the finished parts waiting for the writer may weigh, in bytes of records and their reads, besides the part
// the writer takes next: room for the segments the other workers finish while one segment is slow, up to a bound
// that holds whatever the number of workers.
constexpr std::size_t kBytesInTransitPerWorker = std::size_t{8} << 20;
constexpr std::size_t kMinBytesInTransit = std::size_t{32} << 20;
constexpr std::size_t kMaxBytesInTransit = std::size_t{128} << 20;

// Whether the score of a failing allele reaches an output, not only its filter: `--all` writes the records of
// failing alleles with their scores (FORMAT "ML", QUAL), and the record stream keeps every allele's score. Otherwise
// only alleles that pass show their scores.
bool failing_scores_shown(const CallParams& params) {
    if (params.record_filters.vcf_all) return true;
    if (!params.vcf.vcf) return false;
    const std::optional<std::string_view> name = formats::file_name(*params.vcf.vcf);
    if (!name) return false;
    const std::optional<formats::VcfLikeFormat> format = formats::VcfLikeFormat::from_file_name(*name);
    return format && format->is_message_pack();
}

Result<std::vector<sequence::ChunkRegion>> list_segments(const sequence::Readers& readers,
                                                         const sequence::SegmentationParams& segmentation) {
    MELTOVA_TRY_ASSIGN(sequence::SegmentChunks chunks,
                       readers.segments(segmentation.segment_max_length, segmentation.segment_overlap));
    std::vector<sequence::ChunkRegion> segments;
    while (std::optional<sequence::ChunkRegion> chunk = chunks.next()) segments.push_back(std::move(*chunk));
    return segments;
}

// The worker threads: the VCF threads are left to compression, and `--gpu` adds two so that CPU work goes on while
// batches wait for the device.
std::size_t processing_threads(const CallParams& params) {
    const std::size_t left =
        params.total_threads > params.vcf.vcf_threads ? params.total_threads - params.vcf.vcf_threads : 0;
    return std::max<std::size_t>(left, 1) + (params.ml.gpu ? 2 : 0);
}

// Runs the segments on `count` worker threads and waits for them. The senders end with the workers, so the writer
// sees the channel close once the run is over.
Status run_pool(SegmentRun& run, RecordSender sender, RecordPool& recycled, std::size_t count) {
    Status started = run_worker_threads(
        count, "worker-", [&](std::size_t worker) { run_worker(run, RecordSender(sender), recycled, worker); },
        [&] { run.fail(Report("the worker thread pool could not be created")); });
    if (!started.ok()) return std::move(started).error().context("Failed to create the worker thread pool");
    return std::move(run).outcome();
}

Status refuse_overwritten_inputs(const CallParams& params) {
    std::vector<std::string> outputs;
    for (const std::optional<std::string>& path : {params.vcf.vcf, params.bed.bed}) {
        if (path) outputs.push_back(*path);
    }
    std::vector<std::string> inputs = {params.segments.bam_file, params.segments.fasta_file};
    if (params.ml.model) inputs.push_back(*params.ml.model);
    return refuse_output_over_input(outputs, inputs);
}

}  // namespace

Status call(CallParams params, std::span<const std::string> arguments) {
    MELTOVA_SPAN(Debug, "call");
    MELTOVA_TRY(params.figure_out_outputs());
    MELTOVA_TRY(refuse_overwritten_inputs(params));
    params.segmentation.sanitize();

    auto readers = params.segments.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to read BAM/FASTA files");
    auto segments = list_segments(*readers, params.segmentation);
    if (!segments.ok()) return std::move(segments).error().context("Could not fetch segments from BAM file");
    if (segments->empty()) {
        MELTOVA_WARN("No segments found in BAM file, nothing to do");
        return success();
    }
    const sequence::Region& first = segments->front().region;
    if (first.end - first.start < 2) {
        MELTOVA_WARN(
            "Given range is one base long, this will not yield any results for context-specific methylation "
            "calling.",
            log::kv("region", sequence::to_string(first)));
    }

    auto model = params.ml.init();
    if (!model.ok()) return std::move(model).error().context("Failed to initialize machine learning model");
    model->exact_failing_scores = failing_scores_shown(params);
    MELTOVA_DEBUG(fmt::format("Going to process {} segments", segments->size()));
    register_signal_handler();

    const std::size_t workers = processing_threads(params);
    MELTOVA_DEBUG(fmt::format("Gonna use {} threads: {} for processing, {} for writing VCF", params.total_threads,
                              workers, params.vcf.vcf_threads));
    // Segments come in parts; the parts waiting for the writer, whether for a writer slower than the workers or for
    // a slow segment ahead of them, are bounded by bytes whatever the number of workers.
    const std::size_t bytes_in_transit =
        std::clamp(workers * kBytesInTransitPerWorker, kMinBytesInTransit, kMaxBytesInTransit);
    auto [sender, receiver] = ordered_channel::part_channel<RecordPart>(bytes_in_transit);
    // Written parts' vectors go back to the worker that filled them; the spare ones, about as many as the channel
    // holds, go round among the workers.
    const std::size_t part_bytes = kRecordsPerPart * sizeof(metrics::PileupMetrics);
    auto recycled = std::make_shared<RecordPool>(workers, bytes_in_transit / part_bytes + workers);
    MELTOVA_TRY_ASSIGN(WriterThread writer,
                       writer_thread(params, *segments, arguments, std::move(receiver), recycled));

    SegmentRun run(*segments, params, *model);
    Status processed = run_pool(run, std::move(sender), *recycled, workers);
    // The writer drains what reached it; after a failed run it drops its outputs instead of completing them.
    Status written = std::move(writer).join();
    if (!processed.ok()) {
        return std::move(processed).error().context("Failed to process regions in parallel");
    }
    return written;
}

}  // namespace meltova::call
