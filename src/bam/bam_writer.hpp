#pragma once

#include <optional>
#include <string>

#include "bam/rewrite_mode.hpp"
#include "bam/rewrite_region.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The reads of the input that lie on no reference sequence (unmapped, without a position), which the writer copies
// after the placed ones, annotated as reads without call sites.
struct UnplacedReads {
    std::string bam_file;
    std::string fasta_file;
    RewriteMode mode = RewriteMode::Standard;
};

// How the writer writes: the BGZF compression threads htslib runs for it, and the unplaced reads to copy, if any.
struct BamWriterSettings {
    std::size_t compression_threads = 3;
    std::optional<UnplacedReads> unplaced;
};

// The writer of a BAM rewrite: opens the output BAM ("-" is standard output) with `header_text`, compression level 1
// and the settings' compression threads, writes the parts of the segments' records as `parts` hands them over in
// segment and part order, then copies the unplaced reads and closes the file. The file is written under a temporary
// name and renamed to `output` only once closed whole; at its first error, or when the stream ended early, it
// returns and leaves nothing at `output`. Errors: "failed to set threads", "failed to create writer", "failed to set
// compression level", "failed to write record to new BAM file", "failed to complete the new BAM file", "failed to
// write the new BAM file", each over its cause.
//
// Thread safety: runs on the writer's thread.
Status write_bam(ordered_channel::PartStream<RecordPart>& parts, const std::string& header_text,
                 const std::string& output, const BamWriterSettings& settings);

}  // namespace meltova::bam
