#include "call/call.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "call/worker/segment_worker.hpp"
#include "call/writer/call_writer.hpp"
#include "io/formats/file_name.hpp"
#include "io/formats/vcf_format.hpp"
#include "progress.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call";

// What the finished parts waiting for the writer may weigh, in bytes of records and their reads, besides the part
// the writer takes next: room for the segments the other workers finish while one segment is slow, up to a bound
// that holds whatever the number of workers.
constexpr std::size_t kBytesInTransitPerWorker = std::size_t{8} << 20;
constexpr std::size_t kMinBytesInTransit = std::size_t{32} << 20;
constexpr std::size_t kMaxBytesInTransit = std::size_t{128} << 20;
// About what a part of formatted records holds.
constexpr std::size_t kPartBytes = kRecordsPerPart * 256;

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

Status refuse_overwritten_inputs(const CallParams& params) {
    std::vector<OutputFile> outputs;
    for (NamedOutput& output : params.outputs()) outputs.push_back(std::move(output.file));
    std::vector<std::string> inputs = {params.segments.bam_file, params.segments.fasta_file};
    if (params.ml.model) inputs.push_back(*params.ml.model);
    return refuse_output_over_input(outputs, inputs);
}

}  // namespace

Status call(CallParams params, std::span<const std::string> arguments) {
    MELTOVA_SPAN(Debug, "call");
    MELTOVA_TRY(params.figure_out_outputs());
    MELTOVA_TRY(refuse_overwritten_inputs(params));
    // Errors as those of the writers.
    MELTOVA_TRY(params.vcf.check_output_limits().context("VCF writer error"));
    MELTOVA_TRY(params.bed.check_output_limits().context("Failed to create BED writer").context("VCF writer error"));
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

    // More workers than segments would have nothing to do.
    const std::size_t workers = std::min(processing_threads(params), segments->size());
    MELTOVA_DEBUG(fmt::format("Gonna use {} threads: {} for processing, {} for writing VCF", params.total_threads,
                              workers, params.vcf.vcf_threads));
    // Segments come in parts; the parts waiting for the writer, whether for a writer slower than the workers or for
    // a slow segment ahead of them, are bounded by bytes whatever the number of workers.
    ordered_channel::PipelineShape shape;
    shape.workers = workers;
    shape.waiting_bytes = std::clamp(workers * kBytesInTransitPerWorker, kMinBytesInTransit, kMaxBytesInTransit);
    // Written parts go back to the worker that filled them, about as many as the channel holds in all.
    shape.kept_parts = (shape.waiting_bytes / kPartBytes + workers) / workers + 1;
    shape.failure_context = "Failed to process regions in parallel";
    shape.writer_context = std::string(kWriterFailure);
    MELTOVA_TRY_ASSIGN(CallWriter writer, CallWriter::open(params, *segments, arguments));
    std::vector<RecordFormatter> formatters;
    for (std::size_t index = 0; index < workers; ++index) {
        auto formatter = writer.formatter(workers);
        if (!formatter.ok()) return std::move(formatter).error().context(std::string(kWriterFailure));
        formatters.push_back(std::move(formatter).value());
    }
    const std::span<const sequence::ChunkRegion> listed(*segments);
    std::atomic<std::uint64_t> past_end{0};
    // After a failed run the writer drops its outputs instead of completing them.
    MELTOVA_TRY(ordered_channel::run_segments<FormattedPart>(
        listed, shape,
        [&](const sequence::ChunkRegion& segment) {
            return fmt::format("Failed to process segment {} of {}", sequence::to_string(segment.region),
                               sequence::quoted_path(params.segments.bam_file));
        },
        [&](std::size_t index) -> Result<SegmentWorker> {
            return SegmentWorker(params, *model, past_end, std::move(formatters[index]));
        },
        [&](ordered_channel::PartStream<FormattedPart>& parts) { return std::move(writer).run(parts); }));
    sequence::warn_reads_past_end(past_end.load());
    return success();
}

}  // namespace meltova::call
