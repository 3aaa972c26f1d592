#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>

#include "bam/bam_rewrite_args.hpp"
#include "bam/bam_writer.hpp"
#include "bam/rewrite_mode.hpp"
#include "bam/site_readers.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"

namespace meltova::bam {

// The segments of one BAM rewrite, handed out one at a time in list order under one lock, with what every worker
// reads, the alignment reader that the workers reopen (so that they share its index), the calls and reference that
// they share, the pool of parts to fill, and the error of the first failed segment, which stops the run.
//
// Thread safety: `next_segment` and `fail` may be called from any worker; `outcome` once every worker has ended;
// the rest is read-only.
class RewriteRun {
  public:
    struct Sources {
        const sequence::AlignmentReader& alignments;
        SiteReaders& sites;
    };
    RewriteRun(std::span<const sequence::ChunkRegion> segments, const BamRewriteArgs& args, RewriteMode mode,
               Sources sources, RecordPool& pool) noexcept
        : segments_(segments), args_(args), mode_(mode), sources_(sources), pool_(pool) {}

    struct Item {
        std::size_t number;
        const sequence::ChunkRegion* segment;
        bool last;
    };
    // The next (number, segment) pair; none once the list is exhausted or the run has stopped.
    std::optional<Item> next_segment();
    // Records the error of a failed segment (the first one is kept) and stops the run.
    void fail(Report error);
    // The first error, if any.
    Status outcome() &&;

    const BamRewriteArgs& args() const noexcept { return args_; }
    RewriteMode mode() const noexcept { return mode_; }
    // The alignment reader each worker reopens for itself, and the shared calls and reference.
    const Sources& sources() const noexcept { return sources_; }
    // Where the workers take the parts they fill.
    RecordPool& pool() const noexcept { return pool_; }

  private:
    std::span<const sequence::ChunkRegion> segments_;
    const BamRewriteArgs& args_;
    RewriteMode mode_;
    Sources sources_;
    RecordPool& pool_;
    std::mutex mutex_;
    std::size_t cursor_ = 0;
    std::optional<Report> error_;
};

// The body of one worker thread: rewrites segments until the list is exhausted and sends each one's records in
// parts under its number; a failed segment fails the run, sends its failure mark in place of its next part and ends
// the thread, and so does a send that fails because the writer has ended. The thread opens its alignment reader on
// its first segment, reopened from the run's, and keeps it until it ends.
void run_rewrite_worker(RewriteRun& run, RecordSender sender);

}  // namespace meltova::bam
