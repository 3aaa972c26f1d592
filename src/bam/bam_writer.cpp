#include "bam/bam_writer.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <htslib/thread_pool.h>

#include "bam/rewrite_region.hpp"
#include "progress.hpp"
#include "sequence/alignment_reader.hpp"
#include "utils/report_hook.hpp"
#include "utils/staged_output.hpp"
#include "utils/thread_name.hpp"

namespace meltova::bam {

namespace {

constexpr int kCompressionLevel = 1;

struct ThreadPoolDeleter {
    void operator()(hts_tpool* pool) const noexcept { hts_tpool_destroy(pool); }
};
using ThreadPoolPtr = std::unique_ptr<hts_tpool, ThreadPoolDeleter>;

Report hts_failure(std::string_view what) {
    Report cause = errno != 0 ? Report::from_errno(errno) : Report("htslib reported an error");
    return std::move(cause).context(std::string(what));
}

// Copies the unplaced reads of the input to `file`.
Status copy_unplaced(const UnplacedReads& unplaced, htsFile* file, sam_hdr_t* header) {
    auto opened = sequence::AlignmentReader::open(unplaced.bam_file, unplaced.fasta_file);
    if (!opened.ok()) return std::move(opened).error().context("failed to open the input for its unplaced reads");
    sequence::AlignmentReader& input = *opened;
    MELTOVA_TRY(input.fetch_unplaced());
    hts::Bam1Ptr record(bam_init1());
    if (!record) return Report("could not allocate an alignment record");
    while (true) {
        const int status = input.read(record.get());
        if (status == -1) return success();
        if (status < -1)
            return sequence::AlignmentReader::read_error(status).context("failed to read an unplaced read");
        MELTOVA_TRY(rewrite_unplaced(record.get(), unplaced.mode));
        errno = 0;
        if (sam_write1(file, header, record.get()) < 0) return hts_failure("htslib could not write the record");
    }
}

// The writing loop; the file is closed on every way out, and renamed to `output` only when whole. The receiver ends
// with it, which releases any waiting sender.
Status write_all(RecordReceiver receiver, const std::string& header_text, const std::string& output,
                 std::size_t segments, const BamWriterSettings& settings) {
    // Each block queued for compression holds its data before and after; a queue as long as there are threads keeps
    // them all busy, where htslib's default of twice as long holds twice the blocks.
    ThreadPoolPtr pool(hts_tpool_init(static_cast<int>(settings.compression_threads)));
    if (!pool) return hts_failure("htslib could not start its threads").context("failed to set threads");
    auto staged = StagedOutput::create(output);
    if (!staged.ok()) return std::move(staged).error().context("failed to create writer");
    errno = 0;
    hts::HtsFilePtr file(hts_open(staged->path().c_str(), "wb"));
    if (!file)
        return hts_failure(fmt::format("could not open {} for writing", output)).context("failed to create writer");
    hts::SamHdrPtr header(sam_hdr_parse(header_text.size(), header_text.c_str()));
    if (!header) return Report("htslib could not parse the output header").context("failed to create writer");
    errno = 0;
    if (sam_hdr_write(file.get(), header.get()) < 0) {
        return hts_failure("could not write the header").context("failed to create writer");
    }
    if (hts_set_opt(file.get(), HTS_OPT_COMPRESSION_LEVEL, kCompressionLevel) != 0) {
        return hts_failure("htslib refused the option").context("failed to set compression level");
    }
    htsThreadPool threads{pool.get(), static_cast<int>(settings.compression_threads)};
    if (hts_set_thread_pool(file.get(), &threads) != 0) {
        return hts_failure("htslib could not start its threads").context("failed to set threads");
    }
    ProgressTracker progress(segments);
    std::size_t received = 0;
    std::uint64_t past_end = 0;
    while (std::optional<ordered_channel::Part<RecordPart>> part = receiver.recv()) {
        if (part->value.failed) {
            return Report(fmt::format("segment {} failed", part->key.group + 1))
                .context("failed to complete the new BAM file");
        }
        for (std::size_t index = 0; index < part->value.count; ++index) {
            errno = 0;
            if (sam_write1(file.get(), header.get(), part->value.records[index].get()) < 0) {
                return hts_failure("htslib could not write the record")
                    .context("failed to write record to new BAM file");
            }
        }
        if (part->key.last) {
            progress.segment_done();
            ++received;
            past_end += part->value.past_end;
        }
        if (settings.pool) settings.pool->give(std::move(part->value));
    }
    // A failed run stops handing out segments: its output is dropped, not completed.
    if (received != segments) {
        return Report(fmt::format("only {} of {} segments were processed", received, segments))
            .context("failed to complete the new BAM file");
    }
    sequence::warn_reads_past_end(past_end);
    if (settings.unplaced) {
        MELTOVA_TRY(copy_unplaced(*settings.unplaced, file.get(), header.get()).with_context([] {
            return "failed to write record to new BAM file";
        }));
    }
    errno = 0;
    if (hts_close(file.release()) != 0) {
        return hts_failure("could not finish the output").context("failed to write record to new BAM file");
    }
    return staged->commit().with_context([] { return "failed to write the new BAM file"; });
}

}  // namespace

struct BamWriterThread::Outcome {
    std::optional<Status> status;  // none when an exception ended the thread
};

BamWriterThread::BamWriterThread(std::thread thread, std::shared_ptr<Outcome> outcome)
    : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

BamWriterThread::~BamWriterThread() {
    if (thread_.joinable()) thread_.detach();
}

Result<BamWriterThread> BamWriterThread::start(RecordReceiver receiver, std::string header_text, std::string output,
                                               std::size_t segments, BamWriterSettings settings) {
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread thread([receiver = std::move(receiver), header_text = std::move(header_text),
                            output = std::move(output), segments, settings = std::move(settings), outcome]() mutable {
            set_current_thread_name("bam-writer");
            try {
                outcome->status = write_all(std::move(receiver), header_text, output, segments, settings);
            } catch (...) {
                report_uncaught_exception("the BAM writer thread");
            }
        });
        return BamWriterThread(std::move(thread), std::move(outcome));
    } catch (const std::system_error& error) {
        return Report(error.what()).context("failed to spawn BAM writer thread");
    }
}

Status BamWriterThread::join() && {
    thread_.join();
    if (!outcome_->status) return Report("BAM writer thread panicked").note(bug_report_note());
    return std::move(*outcome_->status).context("Error in BAM writer thread");
}

}  // namespace meltova::bam
