#pragma once

#include <span>
#include <string>

#include "call/call_params.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// The `call` subcommand: settles the outputs, lists the segments, loads the model, starts the writer thread and
// runs the segments on a pool of worker threads whose records reach the writer in genome order.
//
// Threads: max(threads - VCF threads, 1) workers named "worker-0", "worker-1", ... (two more with `--gpu`) and
// "writer". `arguments` is the command line (program name first), written into the output headers. An output that is
// one of the inputs is refused before anything is opened; the first segment that fails (its inputs cannot be read or
// its stages fail) ends the run, which then leaves no output file.
Status call(CallParams params, std::span<const std::string> arguments);

}  // namespace meltova::call
