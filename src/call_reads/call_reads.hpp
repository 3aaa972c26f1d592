#pragma once

#include "call_reads/per_read_params.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The `per-read` subcommand: lists the abutting segments, checks the calls BED, starts the writer thread and runs
// the segments on a pool of worker threads whose rows reach the per-read BED in genome order.
//
// Threads: max(threads - 1, 1) workers named "worker-0", "worker-1", ... and "writer". A segment that fails is
// logged and written without rows; failures to open the inputs, to build the pool or to write end the run.
Status call_reads(PerReadParams params);

}  // namespace meltova::call_reads
