#pragma once

#include "call_reads/per_read_lines.hpp"
#include "call_reads/per_read_params.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova::call_reads {

// The writer of a `per-read` run: opens the per-read BED (header line first), writes the rows of each segment as
// `parts` hands them over in segment order, and closes the file (a BGZF regular file gets its tabix index) once every
// segment came, which the caller commits once its own checks passed. A BGZF output's rows come in whole blocks, or are
// compressed here when a single worker leaves that to the writer (`bgzf::part_compression`); the writer appends the
// blocks and indexes the rows as it goes. Returns on the first failure, dropping the output, which leaves nothing at
// its path; so does a stream that ended early. Errors: "Failed to open BED file", "Failed to write BED record",
// "Failed to complete the BED output", "Failed to close BED writer", each over its cause.
//
// Thread safety: runs on the writer's thread; `params` is read only.
Result<StagedOutput> write_reads(const PerReadParams& params, ordered_channel::PartStream<PerReadLines>& parts);

}  // namespace meltova::call_reads
