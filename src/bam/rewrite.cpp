#include "bam/rewrite.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bam/bam_writer.hpp"
#include "bam/rewrite_worker.hpp"
#include "bam/site_readers.hpp"
#include "bed/reader/meltova_bed_reader.hpp"
#include "progress.hpp"
#include "sequence/readers.hpp"
#include "sequence/segmentation_params.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"
#include "utils/thread_name.hpp"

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

// Runs the segments on `count` worker threads and waits for them; the senders end with the workers.
Status run_pool(RewriteRun& run, RecordSender sender, std::size_t count) {
    std::vector<std::thread> workers;
    workers.reserve(count);
    Status started = success();
    for (std::size_t index = 0; index < count; ++index) {
        try {
            workers.emplace_back([&run, sender, index]() mutable {
                set_current_thread_name(fmt::format("bam-worker-{}", index));
                run_rewrite_worker(run, std::move(sender));
            });
        } catch (const std::system_error& error) {
            started = Report(error.what()).context("Failed to create thread pool for BAM rewrite");
            break;
        }
    }
    for (std::thread& worker : workers) worker.join();
    return started;
}

}  // namespace

Status rewrite(const BamRewriteArgs& args, RewriteMode mode, std::span<const std::string> arguments) {
    MELTOVA_SPAN(Info, "rewrite", log::kv("output", args.output), log::kv("mode", to_string(mode)));
    MELTOVA_TRY(
        refuse_output_over_input({args.output}, {args.reader.bam_file, args.reader.fasta_file, args.calls_file}));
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
    // The calls are opened once here, so that a file the workers cannot read fails the run before any segment; the
    // workers share them and the reference, and reopen the alignment reader, sharing its index.
    auto calls = bed::MeltovaBedReader::open(args.calls_file);
    if (!calls.ok()) return std::move(calls).error().context("Failed to read calls from BED file " + args.calls_file);

    const std::size_t workers = std::max<std::size_t>((args.threads + 1) / 2, 1);
    const std::size_t compression_threads =
        std::clamp(args.threads / 2, kMinCompressionThreads, kMaxCompressionThreads);
    MELTOVA_DEBUG(fmt::format("Rewriting {} pieces with {} worker threads", pieces.size(), workers));
    auto [sender, receiver] = ordered_channel::part_channel<RecordPart>(kMaxWaitingBytes);
    // Written parts go back to the workers to be filled again.
    auto pool = std::make_shared<RecordPool>();
    BamWriterSettings settings;
    settings.pool = pool;
    settings.compression_threads = compression_threads;
    // Reads placed on no sequence belong to no segment; a run restricted to a region leaves them out.
    if (!args.reader.region) settings.unplaced = UnplacedReads{args.reader.bam_file, args.reader.fasta_file, mode};
    MELTOVA_TRY_ASSIGN(BamWriterThread writer,
                       BamWriterThread::start(std::move(receiver), std::move(header), args.output, pieces.size(),
                                              std::move(settings)));

    SiteReaders sites(*calls, readers->fasta);
    RewriteRun run(pieces, args, mode, {readers->bam, sites}, *pool);
    Status started = run_pool(run, std::move(sender), workers);
    // The writer drains what reached it; after a failed run it drops its output instead of completing it.
    Status written = std::move(writer).join();
    MELTOVA_TRY(std::move(started));
    MELTOVA_TRY(std::move(run).outcome().with_context([] { return "Failed to process regions in parallel"; }));
    return written;
}

}  // namespace meltova::bam
