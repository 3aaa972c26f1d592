#include "call_reads/call_reads.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "bed/bed_format.hpp"
#include "bed/reader/open_calls.hpp"
#include "call_reads/reads_worker.hpp"
#include "call_reads/reads_writer.hpp"
#include "progress.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"

namespace meltova::call_reads {

namespace {

constexpr std::string_view kLogTarget = "meltova::call_reads";

// What may wait for the writer, in bytes of formatted rows, whatever the number of workers: room for the segments
// the other workers finish while one segment is slow; the fewer rows wait, the less memory the workers touch.
constexpr std::size_t kMaxWaitingBytes = std::size_t{4} << 20;
// Written parts go back to the worker that filled them: one being filled, one on its way back.
constexpr std::size_t kKeptParts = 2;

Result<std::vector<sequence::ChunkRegion>> list_segments(const sequence::Readers& readers, std::uint64_t max_length) {
    MELTOVA_TRY_ASSIGN(sequence::SegmentChunks chunks, readers.segments(max_length, 0));
    return chunks.collect();
}

// One thread writes; the others process, at least one.
std::size_t processing_threads(std::size_t total) { return std::max<std::size_t>(total > 1 ? total - 1 : 0, 1); }

// Reads longer than `-w` are left out by design, but never silently: a warning gives their number, and a run that
// wrote no row because of them fails.
Status check_skipped_reads(const ReadTally& tally, std::uint32_t max_read_length) {
    const std::uint64_t skipped = tally.too_long.load();
    if (skipped == 0) return success();
    const std::string message =
        fmt::format("{} reads were skipped because their sequence is longer than -w/--max-read-length ({})", skipped,
                    max_read_length);
    if (tally.rows.load() == 0) {
        return Report(message)
            .context("No read was written")
            .suggestion("Set -w/--max-read-length to the longest read length of the input");
    }
    MELTOVA_WARN(message, log::kv("skipped", skipped), log::kv("max_read_length", max_read_length));
    return success();
}

}  // namespace

Status call_reads(PerReadParams params) {
    MELTOVA_SPAN(Debug, "call_reads");
    std::vector<std::string> inputs = {params.segments.bam_file, params.segments.fasta_file};
    if (params.calls) inputs.push_back(*params.calls);
    MELTOVA_TRY(
        refuse_output_over_input({{params.bed_reads.bed, bed::index_family(params.bed_reads.format())}}, inputs));
    MELTOVA_TRY(params.bed_reads.check_output_limits().context("Failed to open BED file"));
    auto readers = params.segments.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to read BAM/FASTA files");
    auto segments = list_segments(*readers, params.segment_max_length);
    if (!segments.ok()) return std::move(segments).error().context("Could not fetch segments from BAM file");
    register_signal_handler();
    if (params.calls) {
        MELTOVA_TRY(bed::open_calls(*params.calls, readers->bam));
    }

    const std::size_t workers = processing_threads(params.total_threads);
    MELTOVA_DEBUG(
        fmt::format("Gonna use {} threads: {} for processing, {} for writing VCF", params.total_threads, workers, 1));
    ordered_channel::PipelineShape shape;
    shape.workers = workers;
    shape.waiting_bytes = kMaxWaitingBytes;
    shape.kept_parts = kKeptParts;
    shape.failure_context = "Failed to process regions in parallel";
    shape.writer_context = "writer thread error";
    ReadTally tally;
    const bgzf::TextPart::Compression compression =
        bgzf::part_compression(params.bed_reads.format() == bed::BedFormat::BedGz, workers);
    const std::span<const sequence::ChunkRegion> listed(*segments);
    // After a failed run the writer drops its output instead of completing it.
    std::optional<StagedOutput> output;
    MELTOVA_TRY(ordered_channel::run_segments<PerReadLines>(
        listed, shape,
        [&](const sequence::ChunkRegion& segment) {
            return fmt::format("Failed to process segment {} of {}", sequence::to_string(segment.region),
                               sequence::quoted_path(params.segments.bam_file));
        },
        [&](std::size_t) -> Result<ReadsWorker> { return ReadsWorker(params, tally, compression); },
        [&](ordered_channel::PartStream<PerReadLines>& parts) -> Status {
            MELTOVA_TRY_ASSIGN(StagedOutput closed, write_reads(params, parts));
            output.emplace(std::move(closed));
            return success();
        }));
    sequence::warn_reads_past_end(tally.past_end.load());
    MELTOVA_TRY(check_skipped_reads(tally, params.max_read_length));
    return output->commit().with_context([&] { return "Failed to write BED output `" + params.bed_reads.bed + "`"; });
}

}  // namespace meltova::call_reads
