#pragma once

#include <cstddef>
#include <optional>

#include "bam/bam_rewrite_args.hpp"
#include "bam/rewrite_mode.hpp"
#include "bam/rewrite_region.hpp"
#include "bam/site_readers.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"

namespace meltova::bam {

// What every worker of one BAM rewrite reads: the options, the mode, the alignment reader that the workers reopen
// (so that they share its index), the calls and reference that they share, and the number of segments (the reads
// at the end of the last one belong to it).
//
// Thread safety: shared read-only, but for `sites`, which locks itself.
struct RewriteInputs {
    const BamRewriteArgs& args;
    RewriteMode mode;
    const sequence::AlignmentReader& alignments;
    SiteReaders& sites;
    std::size_t segments;
};

// The worker of one `bam` thread: rewrites each segment it is given and sends its records in parts as they come. It
// opens its alignment reader on its first segment, reopened from the run's, and keeps it and its buffers for its life.
//
// Thread safety: belongs to one worker thread.
class RewriteWorker {
  public:
    explicit RewriteWorker(const RewriteInputs& inputs) : inputs_(inputs) {}

    // Errors: "Failed to open BAM in worker thread" over the cause, or the failure of `rewrite_region`.
    Status run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<RecordPart>& out);

  private:
    const RewriteInputs& inputs_;
    std::optional<sequence::AlignmentReader> alignments_;
    RegionBuffers buffers_;
};

}  // namespace meltova::bam
