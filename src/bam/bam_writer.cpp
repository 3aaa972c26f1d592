/*
 * Writes the rewritten records to a BAM file. It starts a htslib thread pool, stages the output,
 * writes the header and sets BGZF options, then drains the ordered part stream, appends the
 * unplaced reads read again from the input, closes the file and commits it. Write failures pass
 * through report_size_limit with the staged output. The commit comes only after hts_close
 * succeeds, so every earlier return leaves the staged file uncommitted.
 */
#include "bam/bam_writer.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bam/rewrite_region.hpp"
#include "sequence/alignment_reader.hpp"
#include "utils/errno_report.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/staged_output.hpp"
#include "utils/thread_name.hpp"

namespace meltova::bam {

namespace {

// zlib level 1 is its fastest compression, trading file size for speed.
constexpr int kCompressionLevel = 1;

// Builds the report from the current errno; callers set errno to 0 before most htslib calls so
// that an earlier value is not reported as the cause.
Report hts_failure(std::string_view what) {
    return errno_report("htslib reported an error").context(std::string(what));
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
        // -1 ends the unplaced reads normally; values below -1 are read errors.
        if (status == -1) return success();
        if (status < -1) return input.read_error(status).context("failed to read an unplaced read");
        // One record buffer is reused for every unplaced read, rewritten in place with the run's
        // mode before it is written.
        MELTOVA_TRY(rewrite_unplaced(record.get(), unplaced.mode));
        errno = 0;
        if (sam_write1(file, header, record.get()) < 0) return hts_failure("htslib could not write the record");
    }
}

}  // namespace

Status write_bam(ordered_channel::PartStream<RecordPart>& parts, const std::string& header_text,
                 const std::string& output, const BamWriterSettings& settings) {
    // Blocks leave the queue in file order: with twice as many places as threads, the threads go on compressing
    // while one block that takes longer holds back the ones done after it.
    std::optional<ChildThreadName> compression("bgzf");  // the name of the threads htslib starts here
    hts::ThreadPoolPtr pool(hts_tpool_init(static_cast<int>(settings.compression_threads)));
    if (!pool) return hts_failure("htslib could not start its threads").context("failed to set threads");
    auto staged = StagedOutput::create(output, IndexFamily::Bam);
    if (!staged.ok()) return std::move(staged).error().context("failed to create writer");
    errno = 0;
    hts::HtsFilePtr file(hts_open(staged->path().c_str(), "wb"));
    if (!file)
        return hts_failure(fmt::format("could not open {} for writing", output)).context("failed to create writer");
    hts::SamHdrPtr header(sam_hdr_parse(header_text.size(), header_text.c_str()));
    if (!header) return Report("htslib could not parse the output header").context("failed to create writer");
    errno = 0;
    if (sam_hdr_write(file.get(), header.get()) < 0) {
        return report_size_limit(*staged, hts_failure("could not write the header")).context("failed to create writer");
    }
    if (hts_set_opt(file.get(), HTS_OPT_COMPRESSION_LEVEL, kCompressionLevel) != 0) {
        return hts_failure("htslib refused the option").context("failed to set compression level");
    }
    htsThreadPool threads{pool.get(), 2 * static_cast<int>(settings.compression_threads)};
    if (hts_set_thread_pool(file.get(), &threads) != 0) {
        return hts_failure("htslib could not start its threads").context("failed to set threads");
    }
    // Ends the naming scope opened above, now that the pool is attached to the file.
    compression.reset();
    // The past-end counts of all parts are summed here and warned about once, after the stream has
    // completed.
    std::uint64_t past_end = 0;
    // `next` hands out parts in segment and part order and yields null once the stream ends,
    // whether it finished or stopped; only the first `count` records of a part are written.
    while (const RecordPart* part = parts.next()) {
        past_end += part->past_end;
        for (std::size_t index = 0; index < part->count; ++index) {
            errno = 0;
            if (sam_write1(file.get(), header.get(), part->records[index].get()) < 0) {
                return report_size_limit(*staged, hts_failure("htslib could not write the record"))
                    .context("failed to write record to new BAM file");
            }
        }
    }
    // A failed run stops handing out segments: its output is dropped, not completed.
    MELTOVA_TRY(parts.complete().with_context([] { return "failed to complete the new BAM file"; }));
    sequence::warn_reads_past_end(past_end);
    // Unplaced reads follow every placed read and are copied only after the stream completed
    // without error.
    if (settings.unplaced) {
        MELTOVA_TRY(
            report_size_limit(*staged, copy_unplaced(*settings.unplaced, file.get(), header.get())).with_context([] {
                return "failed to write record to new BAM file";
            }));
    }
    errno = 0;
    // `release` passes ownership to hts_close so the handle is not closed a second time; closing
    // flushes the last BGZF blocks, so a full disk can surface here.
    if (hts_close(file.release()) != 0) {
        return report_size_limit(*staged, hts_failure("could not finish the output"))
            .context("failed to write record to new BAM file");
    }
    // Only here does the staged file take the name `output`.
    return staged->commit().with_context([] { return "failed to write the new BAM file"; });
}

}  // namespace meltova::bam
