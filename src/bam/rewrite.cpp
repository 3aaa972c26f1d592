#include "bam/rewrite.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bam/bam_writer.hpp"
#include "bam/rewrite_worker.hpp"
#include "bam/site_readers.hpp"
#include "bed/reader/open_calls.hpp"
#include "progress.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "sequence/segmentation_params.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::bam {

namespace {

constexpr std::string_view kLogTarget = "meltova::bam::rewrite";

// What may wait for the writer ahead of its turn, in bytes of records, whatever the number of workers. The workers
// ahead of the piece in turn can do no more than this much of the work in advance: some three pieces at 30x, which
// keeps the writer fed at 8 threads.
constexpr std::size_t kMaxWaitingBytes = std::size_t{4} << 20;
// The writer's BGZF compression threads: half the threads asked for, as compressing the output takes somewhat more
// CPU time than rewriting it, within these bounds: past the upper one, each thread's compressor state costs more
// memory than the thread brings speed. The workers get the other half, at least one.
constexpr std::size_t kMinCompressionThreads = 3;
constexpr std::size_t kMaxCompressionThreads = 6;

// The stretch a worker takes at a time. Segments are cut into pieces at the multiples of this length, so that what
// the workers finish ahead of the writer is spread over the pieces next in turn rather than over a few long segments,
// whose last reads the writer would otherwise wait for. It is the width of the windows of the BAI and tabix linear
// indexes, so that a piece's query starts at the reads of its own window and not at those of the window before.
constexpr std::uint64_t kPieceLength = std::uint64_t{1} << 14;
// The same for CRAM, which is decoded by whole containers of some 50 kb at 30x: longer pieces decode each container
// fewer times.
constexpr std::uint64_t kCramPieceLength = std::uint64_t{1} << 16;

// The segments, each cut into pieces at the multiples of `piece_length`.
Result<std::vector<sequence::ChunkRegion>> list_pieces(const sequence::Readers& readers, std::uint64_t max_length,
                                                       std::uint64_t piece_length) {
    MELTOVA_TRY_ASSIGN(sequence::SegmentChunks chunks, readers.segments(max_length, 0));
    std::vector<sequence::ChunkRegion> pieces;
    while (std::optional<sequence::ChunkRegion> chunk = chunks.next()) {
        const std::uint64_t end = chunk->region.end;
        std::uint64_t start = chunk->region.start;
        do {
            sequence::ChunkRegion piece = *chunk;
            piece.region.start = start;
            piece.region.end = std::min(end, (start / piece_length + 1) * piece_length);
            start = piece.region.end;
            pieces.push_back(std::move(piece));
        } while (start < end);
    }
    return pieces;
}

// The input header with one @PG line for this run.
std::string output_header(std::string input, std::span<const std::string> arguments) {
    while (!input.empty() && input.back() == '\n') input.pop_back();
    return fmt::format(
        "{}\n@PG\tID:meltova.rewrite_bam\tPN:meltova\tVN:{}\tCL:{}\tDS:Rewrote BAM with methylation "
        "information\n",
        input, MELTOVA_VERSION, fmt::join(arguments, " "));
}

}  // namespace

Status rewrite(const BamRewriteArgs& args, RewriteMode mode, std::span<const std::string> arguments) {
    MELTOVA_SPAN(Info, "rewrite", log::kv("output", args.output), log::kv("mode", to_string(mode)));
    MELTOVA_TRY(refuse_output_over_input({{args.output, IndexFamily::Bam}},
                                         {args.reader.bam_file, args.reader.fasta_file, args.calls_file}));
    MELTOVA_TRY(check_output_limits(args.output, IndexFamily::Bam).context("failed to create writer"));
    register_signal_handler();

    std::uint64_t max_length = args.segment_max_length;
    if (max_length == 0) {
        MELTOVA_WARN("Segment max length is 0. This is invalid. Overwriting to default value.",
                     log::kv("default", sequence::SegmentationParams::kDefaultMaxLength));
        max_length = sequence::SegmentationParams::kDefaultMaxLength;
    }
    auto readers = args.reader.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to read BAM/FASTA files");
    auto listed = list_pieces(*readers, max_length, readers->bam.is_cram() ? kCramPieceLength : kPieceLength);
    if (!listed.ok()) return std::move(listed).error().context("Could not fetch segments from BAM file");
    const std::vector<sequence::ChunkRegion> pieces = std::move(listed).value();
    std::string header = output_header(readers->bam.header_text(), arguments);
    // The calls are judged and opened once here, so that a file the workers cannot read fails the run before any
    // segment; the workers share them and the reference, and reopen the alignment reader, sharing its index.
    MELTOVA_TRY_ASSIGN(bed::MeltovaBedReader calls, bed::open_calls(args.calls_file, readers->bam));

    const std::size_t workers = std::max<std::size_t>((args.threads + 1) / 2, 1);
    const std::size_t compression_threads =
        std::clamp(args.threads / 2, kMinCompressionThreads, kMaxCompressionThreads);
    MELTOVA_DEBUG(fmt::format("Rewriting {} pieces with {} worker threads", pieces.size(), workers));
    ordered_channel::PipelineShape shape;
    shape.workers = workers;
    shape.waiting_bytes = kMaxWaitingBytes;
    // Written parts go back to the worker that filled them, about as many as the channel holds in all.
    shape.kept_parts = (kMaxWaitingBytes / std::max<std::size_t>(args.part_bytes, 1) + workers) / workers + 1;
    shape.worker_prefix = "bam-worker-";
    shape.writer_thread = "bam-writer";
    shape.failure_context = "Failed to process regions in parallel";
    shape.writer_context = "Error in BAM writer thread";
    BamWriterSettings settings;
    settings.compression_threads = compression_threads;
    // Reads placed on no sequence belong to no segment; a run restricted to a region leaves them out.
    if (!args.reader.region) settings.unplaced = UnplacedReads{args.reader.bam_file, args.reader.fasta_file, mode};

    SiteReaders sites(calls, readers->fasta);
    const RewriteInputs inputs{args, mode, readers->bam, sites, pieces.size()};
    // After a failed run the writer drops its output instead of completing it.
    return ordered_channel::run_segments<RecordPart>(
        std::span<const sequence::ChunkRegion>(pieces), shape,
        [&](const sequence::ChunkRegion& piece) {
            return fmt::format("Failed to process segment {} of {}", sequence::to_string(piece.region),
                               sequence::quoted_path(args.reader.bam_file));
        },
        [&](std::size_t) -> Result<RewriteWorker> { return RewriteWorker(inputs); },
        [&](ordered_channel::PartStream<RecordPart>& parts) {
            return write_bam(parts, header, args.output, settings);
        });
}

}  // namespace meltova::bam
