#pragma once

#include <span>
#include <string>

#include "bam/bam_rewrite_args.hpp"
#include "bam/rewrite_mode.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The `bam standard` and `bam legacy` subcommands: copies the alignments into a new BAM whose header gains one @PG
// line, with methylation tags on the reads at the call sites of the calls BED.
//
// Threads: "bam-writer", which writes the reads in genome order with threads / 2 BGZF compression threads (3 to 6),
// then copies the unplaced reads (unless a region is given), and max(threads - threads / 2, 1) workers named
// "bam-worker-0", ... that rewrite the segments (cut without overlap) piece by piece, pieces cut at the multiples of
// 16384 (65536 for CRAM). Each worker hands a piece's records over in parts of about `part_bytes` as it goes, and
// waits while the parts ahead of the writer's turn hold 4 MiB: a worker holds about one part, its alignment reader
// (which shares the index) and its buffers, the workers share the calls and reference readers, and what waits for
// the writer does not grow with the thread count. The written records are reused for later reads. An output that is
// one of the inputs and a calls BED that cannot be opened are refused before any segment; the first piece that fails
// ends the run, which then leaves no output file. `arguments` is the command line (program name first), written into
// the @PG line.
Status rewrite(const BamRewriteArgs& args, RewriteMode mode, std::span<const std::string> arguments);

}  // namespace meltova::bam
