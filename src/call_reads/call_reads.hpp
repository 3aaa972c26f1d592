#pragma once

#include "call_reads/per_read_params.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The `per-read` subcommand: lists the abutting segments, checks the calls BED, starts the writer thread and runs
// the segments on a pool of worker threads whose rows reach the per-read BED in genome order.
//
// Threads: max(threads - 1, 1) workers named "worker-0", "worker-1", ... and "writer". The first segment that fails
// ends the run with its error, as do failures to open the inputs, to build the pool or to write; a failed run leaves
// no output file.
Status call_reads(PerReadParams params);

}  // namespace meltova::call_reads
